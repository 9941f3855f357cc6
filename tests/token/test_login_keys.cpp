// Login, PIN change, key pairs and certificate slots through the exports.
#include <cstring>
#include <thread>

#include "token_fixture.h"

using namespace kftest;

namespace {

u32 Caps(void* dev) { return static_cast<const KfDeviceHeader*>(dev)->capabilities; }
u16 LoggedIn(void* dev) { return static_cast<const KfDeviceHeader*>(dev)->loggedIn; }

}  // namespace

TEST_F(TokenTest, LoginOnANewFile) {
    EXPECT_EQ(Crypt_Login(nullptr, INITIAL_PIN), u32(KF_ERR_NULL_HANDLE));
    EXPECT_EQ(Crypt_Login(dev, nullptr), u32(KF_ERR_BAD_ARGUMENT));
    EXPECT_EQ(Crypt_Login(dev, ""), u32(KF_ERR_WRONG_PIN));
    EXPECT_EQ(LoggedIn(dev), 0);
    ASSERT_EQ(Crypt_Login(dev, INITIAL_PIN), 0u);
    EXPECT_EQ(LoggedIn(dev), 1);
    EXPECT_EQ(Caps(dev) & (CAP_PRIVKEY1 | CAP_PRIVKEY2), 0u);
    // A second login only compares: a wrong PIN is reported, the device stays logged in.
    EXPECT_EQ(Crypt_Login(dev, "nope"), u32(KF_ERR_WRONG_PIN));
    EXPECT_EQ(LoggedIn(dev), 1);
    EXPECT_EQ(Crypt_Login(dev, INITIAL_PIN), 0u);
    EXPECT_EQ(Crypt_Logout(dev), 0u);
    EXPECT_EQ(LoggedIn(dev), 1);
}

TEST_F(TokenTest, ChangePinThenReopen) {
    const std::string longPin = "0123456789abcdefXYZW";     // 20 characters: 16 count
    ASSERT_EQ(Crypt_ChangePin(dev, INITIAL_PIN, longPin.c_str()), 0u);   // logs in first
    EXPECT_EQ(LoggedIn(dev), 1);
    Bytes before = ReadFileBytes(file);
    EXPECT_EQ(Crypt_ChangePin(dev, "wrong", "x"), u32(KF_ERR_WRONG_PIN));
    EXPECT_EQ(ReadFileBytes(file), before) << "a refused change writes nothing";

    Reopen();
    EXPECT_EQ(Crypt_Login(dev, INITIAL_PIN), u32(KF_ERR_WRONG_PIN));
    EXPECT_EQ(Crypt_Login(dev, "0123456789abcdef"), 0u);
    Reopen();
    EXPECT_EQ(Crypt_Login(dev, "0123456789abcdef-anything"), 0u);
}

TEST_F(TokenTest, DamagedFileLeavesTheDeviceOpenAndUsable) {
    Bytes bytes = ReadFileBytes(file);
    bytes[1600] ^= 1;                      // a certificate byte: covered by imageDigest only
    WriteFileBytes(file, bytes);
    Reopen();
    EXPECT_EQ(Crypt_Login(dev, INITIAL_PIN), u32(KF_ERR_FILE_DAMAGED));
    EXPECT_EQ(Crypt_ChangePin(dev, INITIAL_PIN, "new"), u32(KF_ERR_FILE_DAMAGED));
    bytes[1600] ^= 1;
    WriteFileBytes(file, bytes);
    Reopen();
    EXPECT_EQ(Crypt_Login(dev, INITIAL_PIN), 0u);
}

TEST_F(TokenTest, FailedPinChangeLeavesTheImageSealed) {
    // The save of a PIN change fails when the file's folder disappears.
    std::string moved = dir.Path("sub");
    std::filesystem::create_directory(moved);
    std::string inner = moved + "/t.key";
    std::filesystem::copy_file(file, inner);
    Crypt_CloseDevice(dev);
    char path[KF_MAX_PATH];
    std::snprintf(path, sizeof path, "%s", inner.c_str());
    ASSERT_EQ(Crypt_OpenDevice(&dev, path, 0, 0, 0), 0u);
    std::filesystem::remove_all(moved);
    EXPECT_EQ(Crypt_ChangePin(dev, INITIAL_PIN, "new"), u32(KF_ERR_FILE_WRITE));
    EXPECT_EQ(LoggedIn(dev), 0);
    // Still sealed: a login opens it as if nothing had happened.
    EXPECT_EQ(Crypt_Login(dev, INITIAL_PIN), 0u);
}

TEST_F(TokenTest, KeyGenerationRules) {
    u8 out[700];
    u32 len = sizeof out;
    EXPECT_EQ(Crypt_GenKeyPair(dev, 0x04000001, out, &len, nullptr, nullptr),
              u32(KF_ERR_NOT_LOGGED_IN));
    Login();
    struct Case {
        u32 word;
        KfResult expected;
    } refused[] = {{0x04000000, KF_ERR_INDEX_RANGE}, {0x04000003, KF_ERR_INDEX_RANGE},
                   {0x08000001, KF_ERR_RSA_FAILED},  {0x00180001, KF_ERR_RSA_FAILED},
                   {0x00780001, KF_ERR_RSA_FAILED}};
    Bytes before = ReadFileBytes(file);
    for (const Case& c : refused)
        EXPECT_EQ(Crypt_GenKeyPair(dev, c.word, out, &len, nullptr, nullptr), c.expected) << c.word;
    EXPECT_EQ(ReadFileBytes(file), before);
    EXPECT_EQ(Caps(dev), 0u);

    Bytes priv = GenerateKey(1, 1024);
    EXPECT_FALSE(priv.empty());
    EXPECT_EQ(Caps(dev), u32(CAP_PUBKEY1 | CAP_PRIVKEY1 | CAP_CERT1));

    u8 privOut[700];
    std::memset(privOut, 0xEE, sizeof privOut);
    u32 privLen = sizeof privOut;
    ASSERT_EQ(Crypt_GenKeyPair(dev, 0x04000002, nullptr, nullptr, privOut, &privLen), 0u);
    EXPECT_EQ(privLen, sizeof privOut) << "pair 2 never hands out its private key";
    EXPECT_EQ(privOut[0], 0xEE);
    EXPECT_EQ(Caps(dev), 0x3Fu);

    // Slot 2 was flagged by the key generation although it holds no certificate.
    len = sizeof out;
    EXPECT_EQ(Crypt_ReadCert(dev, 2, out, &len), 0u);
    EXPECT_EQ(len, 0u);

    // Both keys survive a reopen and a login; the empty certificate slots are no longer
    // flagged once the device is opened again.
    Reopen();
    EXPECT_EQ(Caps(dev), u32(CAP_PUBKEY1 | CAP_PUBKEY2));
    Login();
    EXPECT_EQ(Caps(dev), u32(CAP_PUBKEY1 | CAP_PUBKEY2 | CAP_PRIVKEY1 | CAP_PRIVKEY2));
}

TEST_F(TokenTest, SmallKeysAreForgottenAtReopen) {
    Login();
    GenerateKey(1, 512);
    u8 modulus[128];
    u32 len = sizeof modulus;
    ASSERT_EQ(Crypt_ReadPublicKey(dev, 1, modulus, &len), 0u);
    EXPECT_EQ(len, 128u);
    EXPECT_NE(modulus[0] & 0x80, 0) << "the 512-bit modulus fills the first 64 bytes";
    for (int i = 64; i < 128; ++i) EXPECT_EQ(modulus[i], 0) << i;

    Reopen();
    Login();
    EXPECT_EQ(Crypt_ReadPublicKey(dev, 1, modulus, &len), u32(KF_ERR_NO_PUBLIC_KEY));
    const u8 cert[] = {0x30, 0x00};
    EXPECT_EQ(Crypt_WriteCert(dev, 1, cert, sizeof cert), u32(KF_ERR_NO_PUBLIC_KEY));
}

TEST_F(TokenTest, CertificateSlots) {
    const u8 cert[] = {0x30, 0x03, 0x02, 0x01, 0x05};
    u8 out[2100];
    u32 len = sizeof out;
    EXPECT_EQ(Crypt_ReadCert(dev, 0, out, &len), u32(KF_ERR_CERT_SLOT_EMPTY));
    EXPECT_EQ(Crypt_ReadCert(dev, 3, out, &len), u32(KF_ERR_INDEX_RANGE));
    EXPECT_EQ(Crypt_WriteCert(dev, 0, cert, sizeof cert), u32(KF_ERR_NOT_LOGGED_IN));
    Login();
    EXPECT_EQ(Crypt_WriteCert(dev, 1, cert, sizeof cert), u32(KF_ERR_NO_PUBLIC_KEY));
    ASSERT_EQ(Crypt_WriteCert(dev, 0, cert, sizeof cert), 0u);
    Bytes big(2049, 0x30);
    EXPECT_EQ(Crypt_WriteCert(dev, 0, big.data(), 2049), u32(KF_ERR_BUFFER_TOO_SMALL));

    GenerateKey(1, 512);
    ASSERT_EQ(Crypt_WriteCert(dev, 0x101, cert, 3), 0u);       // low 8 bits: slot 1
    Reopen();
    len = sizeof out;
    ASSERT_EQ(Crypt_ReadCert(dev, 0, out, &len), 0u);
    EXPECT_EQ(Bytes(out, out + len), Bytes(cert, cert + sizeof cert));
    len = 2;
    EXPECT_EQ(Crypt_ReadCert(dev, 1, out, &len), u32(KF_ERR_BUFFER_TOO_SMALL));
    EXPECT_EQ(len, 3u);
}

TEST_F(TokenTest, CertificateLengthPastItsSlotIsDamage) {
    Login();
    const u8 cert[] = {0x30, 0x00};
    ASSERT_EQ(Crypt_WriteCert(dev, 0, cert, sizeof cert), 0u);
    // A hostile file: a length past the slot (reading a certificate checks no digest).
    Bytes bytes = ReadFileBytes(file);
    u32 forged = 5000;
    std::memcpy(bytes.data() + 5688, &forged, 4);
    WriteFileBytes(file, bytes);
    Reopen();
    u8 out[64];
    u32 len = sizeof out;
    EXPECT_EQ(Crypt_ReadCert(dev, 0, out, &len), u32(KF_ERR_FILE_DAMAGED));
}

TEST_F(TokenTest, TwoDevicesOnOneFileFromTwoThreads) {
    // Each thread opens the file, logs in, generates a key pair and saves; the last save wins,
    // and whichever it is, the file opens, logs in and signs with the key it holds.
    auto work = [this](u32 index) {
        void* d = nullptr;
        char path[KF_MAX_PATH];
        std::snprintf(path, sizeof path, "%s", file.c_str());
        if (Crypt_OpenDevice(&d, path, 0, 0, 0) != KF_OK) return;
        if (Crypt_Login(d, INITIAL_PIN) == KF_OK)
            Crypt_GenKeyPair(d, 1024u << 16 | index, nullptr, nullptr, nullptr, nullptr);
        Crypt_CloseDevice(d);
    };
    std::thread a(work, 1), b(work, 2);
    a.join();
    b.join();
    Reopen();
    ASSERT_EQ(Crypt_Login(dev, INITIAL_PIN), 0u);
    u32 caps = Caps(dev);
    ASSERT_NE(caps & (CAP_PRIVKEY1 | CAP_PRIVKEY2), 0u);
    u32 index = (caps & CAP_PRIVKEY1) != 0 ? 1 : 2;
    const u8 data[] = "written by two threads";
    u8 sig[128];
    u32 len = sizeof sig;
    ASSERT_EQ(Crypt_Sign(dev, data, sizeof data, KF_SIGN_SHA1_RSA, index, sig, &len), 0u);
    EXPECT_EQ(Crypt_VerifySign(dev, data, sizeof data, KF_SIGN_SHA1_RSA, index, sig, len, nullptr, 0),
              0u);
}
