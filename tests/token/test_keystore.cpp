// The key-file format byte for byte: sealing, unlocking, loading and saving.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <csignal>
#include <cstring>
#include <memory>

#include "cipher.h"
#include "device.h"
#include "host.h"
#include "key_image.h"
#include "keystore.h"
#include "keystore_support.h"
#include "pin.h"
#include "pkcs1.h"
#include "prompt_fixture.h"
#include "rsa.h"
#include "tempdir.h"

using namespace kf;
using namespace kftest;

namespace {

constexpr const char* PIN = "1234abcd";

// An open image with recognisable content in every area.
KeyImage SampleImage() {
    // Zeroed first: the tests compare whole images byte by byte, so fields not set here must hold
    // known values.
    KeyImage image{};
    image.imageLength = IMAGE_SIZE;
    std::memcpy(image.magic, "USERCERTVER1", 12);
    // Sixteen different bytes, A0 to AF, so a salt byte skipped or taken out of order would give
    // another key.
    for (int i = 0; i < 16; ++i) image.salt[i] = static_cast<u8>(0xA0 + i);
    // The private slot lies in the area that sealing encrypts, the certificate slot below outside
    // it, so the sample can show both treatments.
    image.privateKeySlot[0].length = 3;
    std::memcpy(image.privateKeySlot[0].der, "\x30\x01\x00", 3);
    image.certSlot[2].length = 2;
    std::memcpy(image.certSlot[2].data, "\x30\x00", 2);
    return image;
}

// Derives the file key apart from the keystore code: MD5 over the complemented 16-byte PIN buffer,
// then XOR with the salt. The stored verifier is MD5 over the same buffer without the complement,
// so the verifier in the file is not the key, nor the key before salting.
Bytes ImageKey(const std::string& pin, const u8 salt[16]) {
    Bytes complemented = PinBuffer(pin);
    for (u8& b : complemented) b = static_cast<u8>(~b);
    Bytes key = OracleMd5(complemented.data(), 16);
    for (int i = 0; i < 16; ++i) key[i] = static_cast<u8>(key[i] ^ salt[i]);
    return key;
}

// Copies the whole structure, so comparing two copies also catches a change in a field the test
// does not name.
Bytes ImageCopy(const KeyImage& image) {
    const u8* p = ImageBytes(image);
    return Bytes(p, p + sizeof image);
}

// A 1024-bit key whose exponent1 and coefficient have 63 bytes, not the 64 of their window:
// generated keys almost never have a short field, so only a fixed key shows that unpacking
// right-aligns them (a left-aligned value is 256 times too large).
struct FixedKey {
    // Big-endian hex digits, two for a byte: 256 for the modulus and the private exponent, 128 for
    // a full half-size field and 126 for the two short ones.
    const char* modulus;
    const char* privExp;
    const char* prime1;
    const char* prime2;
    const char* exponent1;
    const char* exponent2;
    const char* coefficient;
};
constexpr FixedKey SHORT_FIELDS_KEY = {
    "b928a456c6afcfb070b983675d2591c6fcda7cb2d69eee3e976e574046caf95b661038d3dcc931b5775c047a74ac"
    "eee34ecfd60e749d7b8bc7ea4b5679b0876affc62486f642517c776f1107ef96798f7af36e38002a3a4de930d1b2"
    "e7b5dfa0e388dd333bc3c8e80c20daf3f2af9330234407988c552bd2cfa2cc7b5211607b",
    "b0f21c0b29993e5b997e500b69c2cb8b647cd00a807c25a5ff455d7079b6e391eaf9b9b50e1bdfbb51b3c83bd660"
    "a572e91049ba4acb6d13ea1b07a03e6eeb193fcdfd27f1fe07c7aef55f79a0137ec2d8be207597d26e182d7052d8"
    "0b3434b67e338e5e870da81e9c3eca5d80ba5af017fe027750ba9cd567e1448f06beca81",
    "df648051cf3f5eb81a961f2b44ab4c63bf752752d902844f25c99f9aa2534707e1fc5804fa2262b27bc7fddeddec"
    "086be127954647139f9d64b0e21be9a21661",
    "d42f759a2c9ea244dedfe66155547dd2edefebba8d49063d0ad58c7e0ec67009e625681c2cf69c5185567d8823c3"
    "fa08e017adbd7099a4ab0d935a820612ec5b",
    "f6f322e74d33c081c4e22f92a556b81b8c8af5ed9ff8284b567a8cf5647cab090bc8e98496ff6c1be2ba32eb2c68"
    "c0e6810041046f8e41e4bc6acd8a0dbc21",
    "c838e88e4d607bdae53cfe5606812e2226286996a5cfacb5594dddbeee0e4e96e8b78fa056c577086dfc0984b7cb"
    "2c5bc7aa50661ca4bf00325543e8c1f68555",
    "54dd414815a90af6d530927f19fdcd1c6df00bf868c1c5b4b2231787eed7a9b68767809320891f0a77f25957427a"
    "a3400b6c2c146af46e095c65e186c7a1e6",
};

// The value right-aligned in a window of the given width, as the key record holds it.
Bytes InWindow(const Bytes& value, size_t window) {
    // The value must not be longer than the window, because the subtraction is unsigned and would
    // wrap. A 63-byte value in a window of 64 gets one zero byte in front.
    Bytes field(window - value.size(), 0);
    field.insert(field.end(), value.begin(), value.end());
    return field;
}

}  // namespace

TEST(KeyStoreSeal, SealedImageHasTheDocumentedBytes) {
    KeyImage open = SampleImage();
    KeyImage sealed = open;
    // Sealing works in place, so the open image is kept apart as the reference for the plaintext.
    KeyStore_Seal(sealed, PIN);

    Bytes pinBuf = PinBuffer(PIN);
    EXPECT_EQ(ToHex(sealed.pinVerifier, 16), ToHex(OracleMd5(pinBuf.data(), 16)));
    // The digest is recomputed over the sealed bytes, which means it covers ciphertext: damage can
    // be found before any PIN has been tried.
    EXPECT_EQ(ToHex(sealed.imageDigest, 16),
              ToHex(OracleMd5(ImageBytes(sealed), DIGESTED_LEN)));
    // Everything outside the protected area stays in the clear.
    EXPECT_EQ(0, std::memcmp(&sealed.certSlot, &open.certSlot, sizeof open.certSlot));
    EXPECT_EQ(0, std::memcmp(open.publicKey, sealed.publicKey, sizeof open.publicKey));

    // The salt is taken from the open image, so this also fails if sealing changes the salt.
    Bytes key = ImageKey(PIN, open.salt);
    u8 area[PROTECTED_LEN];
    u32 outLen = 0;
    // Decryption gives back the full length: the area is whole cipher blocks and no padding is
    // stripped from it.
    Idea_EcbDecrypt(key.data(), ImageBytes(sealed) + PROTECTED_BEGIN, PROTECTED_LEN, area, &outLen);
    EXPECT_EQ(outLen, PROTECTED_LEN);
    EXPECT_EQ(0, std::memcmp(area, ImageBytes(open) + PROTECTED_BEGIN, PRIVATE_SLOTS_LEN));
    // Behind the slots, inside the encrypted area, lies the MD5 of the plaintext slots. It is
    // checked against the open image, so it must have been taken before encryption.
    EXPECT_EQ(ToHex(area + PRIVATE_SLOTS_LEN, 16),
              ToHex(OracleMd5(ImageBytes(open) + PROTECTED_BEGIN, PRIVATE_SLOTS_LEN)));
}

// Unlock decrypts in place, so a refusal must leave the sealed bytes as they were; otherwise a
// later try with the right PIN would start from garbage. The cases also fix the order of the
// checks: the image digest comes before the PIN.
TEST(KeyStoreUnlock, RightPinOpensWrongPinAndDamageLeaveTheImageAlone) {
    KeyImage open = SampleImage();
    KeyImage sealed = open;
    KeyStore_Seal(sealed, PIN);

    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*damage)(KeyImage&);
        const char* pin;
        KfResult expected;
    } cases[] = {
        {"wrong PIN", [](KeyImage&) {}, "1234abce", KF_ERR_WRONG_PIN},
        {"empty PIN", [](KeyImage&) {}, "", KF_ERR_WRONG_PIN},
        // Certificates are not encrypted, yet the image digest covers them.
        {"certificate byte", [](KeyImage& i) { i.certSlot[2].data[0] ^= 1; }, PIN,
         KF_ERR_FILE_DAMAGED},
        {"damage beats a wrong PIN", [](KeyImage& i) { i.reserved[0] = 1; }, "nope",
         KF_ERR_FILE_DAMAGED},
        {"magic (covered by the digest)", [](KeyImage& i) { i.magic[0] = 'X'; }, PIN,
         KF_ERR_FILE_DAMAGED},
    };
    for (const Case& c : cases) {
        KeyImage image = sealed;
        c.damage(image);
        // Taken after the damage, so the comparison asks whether Unlock changed anything, not
        // whether the image is still sound.
        Bytes before = ImageCopy(image);
        EXPECT_EQ(KeyStore_Unlock(image, c.pin), c.expected) << c.what;
        EXPECT_EQ(ImageCopy(image), before) << c.what;
    }

    // The same image goes through a wrong PIN and then the right one, as when a user mistypes and
    // tries again.
    KeyImage image = sealed;
    ASSERT_EQ(KeyStore_Unlock(image, "1234abce"), KF_ERR_WRONG_PIN);
    ASSERT_EQ(KeyStore_Unlock(image, PIN), KF_OK);
    // The comparison stops at the end of the slots, because sealing puts a digest behind them that
    // the open sample never had.
    EXPECT_EQ(0, std::memcmp(ImageBytes(image) + PROTECTED_BEGIN, ImageBytes(open) + PROTECTED_BEGIN,
                             PRIVATE_SLOTS_LEN));
}

// The sealing PIN has 19 characters. A PIN with just the first 16 opens the image, and so does one
// with another 17th character, while 15 characters give a different buffer and are refused.
TEST(KeyStoreUnlock, PinsAgreeingInSixteenCharactersAreOne) {
    KeyImage sealed = SampleImage();
    KeyStore_Seal(sealed, "0123456789abcdefXYZ");
    // Each try needs its own sealed copy, since a successful unlock turns the image into
    // plaintext.
    KeyImage a = sealed, b = sealed;
    EXPECT_EQ(KeyStore_Unlock(a, "0123456789abcdef"), KF_OK);
    EXPECT_EQ(KeyStore_Unlock(b, "0123456789abcdefQ"), KF_OK);
    KeyImage c = sealed;
    EXPECT_EQ(KeyStore_Unlock(c, "0123456789abcde"), KF_ERR_WRONG_PIN);
}

TEST(KeyStoreUnlock, PrivateSlotLengthPastItsSlotIsDamage) {
    KeyImage open = SampleImage();
    // One past the limit is the smallest length that must be refused.
    open.privateKeySlot[1].length = PRIVATE_DER_MAX + 1;
    KeyImage sealed = open;
    KeyStore_Seal(sealed, PIN);   // digests valid: only the length is wrong
    Bytes before = ImageCopy(sealed);
    // The length lies in the encrypted area, so it can be read only after decryption with the
    // right PIN. The refusal must still leave the sealed bytes in the caller's image, as the
    // comparison below demands.
    EXPECT_EQ(KeyStore_Unlock(sealed, PIN), KF_ERR_FILE_DAMAGED);
    EXPECT_EQ(ImageCopy(sealed), before);
}

class KeyStoreFiles : public ::testing::Test {
protected:
    // The temporary folder gives each test its own files, so none sees a key file or a lock left
    // by another.
    TempDir dir;
    ScriptedPrompt prompt;
    // Both input and output: Load and Save read the file name here and write back the one chosen
    // at the prompt, hence a full KF_MAX_PATH buffer instead of a constant string.
    char path[KF_MAX_PATH] = {};

    // The copy is cut to the buffer and always terminated.
    void SetPath(const std::string& p) { std::snprintf(path, sizeof path, "%s", p.c_str()); }
    // Writes a valid sealed sample, with optional bytes appended after the image, without going
    // through KeyStore_Save.
    void WriteSealed(const std::string& file, Bytes extra = {}) {
        KeyImage image = SampleImage();
        KeyStore_Seal(image, PIN);
        Bytes bytes(sizeof image + extra.size());
        std::memcpy(bytes.data(), &image, sizeof image);
        // With nothing to append the copy is skipped, since the data pointer of an empty vector
        // may be null.
        if (!extra.empty()) std::memcpy(bytes.data() + sizeof image, extra.data(), extra.size());
        WriteFileBytes(file, bytes);
    }
};

TEST_F(KeyStoreFiles, LoadByPathAsksNothingAndIgnoresTrailingBytes) {
    std::string file = dir.Path("a.key");
    WriteSealed(file, Bytes(100, 0xEE));
    SetPath(file);
    KeyImage image{};
    EXPECT_EQ(KeyStore_Load(image, path), KF_OK);
    EXPECT_TRUE(prompt.Calls().empty());
    // The unlock shows that the image proper was read whole and that the 100 extra bytes did not
    // enter its digest.
    EXPECT_EQ(KeyStore_Unlock(image, PIN), KF_OK);
}

// A path that fails leads to one prompt, and the answer gets one try: if it fails too, its error
// is returned without asking again. An empty path goes straight to the prompt.
TEST_F(KeyStoreFiles, LoadAsksOnceWhenTheFileCannotBeRead) {
    std::string shortFile = dir.Path("short.key");
    Bytes bytes(IMAGE_SIZE - 1, 0);
    // 7756 is 0x1E4C, stored low byte first at the start of the file. The length field is
    // therefore right, and the missing byte alone makes the file bad.
    bytes[0] = 0x4C, bytes[1] = 0x1E;      // imageLength 7756, yet one byte short
    WriteFileBytes(shortFile, bytes);
    std::string wrongLength = dir.Path("wrong.key");
    // Here the size is right and the length field is zero, so the field itself must be checked.
    WriteFileBytes(wrongLength, Bytes(IMAGE_SIZE, 0));

    struct Case {
        std::string given, answer;
        bool cancel;
        KfResult expected;
        // An answer replaces the path even when its file cannot be loaded; a cancel leaves the
        // given path standing.
        std::string pathAfter;
    } cases[] = {
        {"", "", true, KF_ERR_CANCELLED, ""},
        {shortFile, shortFile, false, KF_ERR_FILE_FORMAT, shortFile},
        {wrongLength, wrongLength, false, KF_ERR_FILE_FORMAT, wrongLength},
        {dir.Path("none.key"), dir.Path("also-none.key"), false, KF_ERR_FILE_OPEN,
         dir.Path("also-none.key")},
        {shortFile, "", true, KF_ERR_CANCELLED, shortFile},
    };
    for (const Case& c : cases) {
        // A fresh script for each case, so the count of calls starts at zero.
        ScriptedPrompt script;
        if (c.cancel) script.Cancel(); else script.Answer(c.answer);
        SetPath(c.given);
        KeyImage image{};
        EXPECT_EQ(KeyStore_Load(image, path), c.expected) << c.given;
        // Must stop the test on failure, because the next lines read the first call.
        ASSERT_EQ(script.Calls().size(), 1u) << c.given;
        EXPECT_EQ(script.Calls()[0].mode, u32(PROMPT_OPEN));
        EXPECT_EQ(script.Calls()[0].initialName, c.given);
        EXPECT_STREQ(path, c.pathAfter.c_str());
    }
}

TEST_F(KeyStoreFiles, SaveAsksInCreateModeAndForAnEmptyPath) {
    KeyImage image = SampleImage();
    {
        ScriptedPrompt script;
        script.Answer(dir.Path("chosen"));          // no extension: ".key" is added
        SetPath(dir.Path("given.key"));
        // In create mode the user is asked although a path is given; that path only becomes the
        // suggested name, and the answer is where the file goes.
        ASSERT_EQ(KeyStore_Save(image, path, PIN, OPEN_CREATE | 0x1), KF_OK);
        ASSERT_EQ(script.Calls().size(), 1u);
        EXPECT_EQ(script.Calls()[0].mode, u32(PROMPT_CREATE));
        EXPECT_EQ(script.Calls()[0].initialName, dir.Path("given.key"));
        // The title reaches the handler in the process code page: UTF-8 under the C locale
        // of POSIX, GBK (B4B4 BDA8 D6A4 CAE9 CEC4 BCFE) on Windows.
        EXPECT_EQ(script.Calls()[0].title, kftest::ThreadLocale::FIXED
                                               ? "\xB4\xB4\xBD\xA8\xD6\xA4\xCA\xE9\xCE\xC4\xBC\xFE"
                                               : "创建证书文件");
        // The caller's buffer receives the name with the added extension, so a later save without
        // create mode writes to the same file.
        EXPECT_STREQ(path, dir.Path("chosen.key").c_str());
        EXPECT_EQ(ReadFileBytes(path).size(), IMAGE_SIZE);
    }
    {
        ScriptedPrompt script;
        script.Cancel();
        SetPath("");
        EXPECT_EQ(KeyStore_Save(image, path, PIN, 0), KF_ERR_CANCELLED);
        ASSERT_EQ(script.Calls().size(), 1u);
        EXPECT_EQ(script.Calls()[0].mode, u32(PROMPT_SAVE));
        // With no path to suggest, the prompt starts from a pattern. After a cancel the path must
        // still be empty and not hold that pattern.
        EXPECT_EQ(script.Calls()[0].initialName, "*.key");
        EXPECT_STREQ(path, "");
    }
    {
        ScriptedPrompt script;   // a save to a named file asks nothing
        SetPath(dir.Path("given.key"));
        EXPECT_EQ(KeyStore_Save(image, path, PIN, 0), KF_OK);
        EXPECT_TRUE(script.Calls().empty());
    }
    {
        // Only the last component's extension counts: a dot in a folder name does not.
        std::filesystem::create_directory(dir.Path("folder.d"));
        ScriptedPrompt script;
        // A search for the last dot in the whole string would find the one in "folder.d" and take
        // the name as already having an extension.
        script.Answer(dir.Path("folder.d/name"));
        SetPath("");
        ASSERT_EQ(KeyStore_Save(image, path, PIN, 0), KF_OK);
        EXPECT_STREQ(path, dir.Path("folder.d/name.key").c_str());
    }
    {
        ScriptedPrompt script;   // an unterminated answer is no answer
        // KF_MAX_PATH letters fill the buffer to its last byte and leave no room for the
        // terminator.
        script.Answer(std::string(KF_MAX_PATH, 'a'));
        SetPath("");
        EXPECT_EQ(KeyStore_Save(image, path, PIN, 0), KF_ERR_CANCELLED);
    }
}

// The image stays open for use after a save, so sealing must happen on a copy. Only the new PIN's
// verifier is carried back to memory.
TEST_F(KeyStoreFiles, SaveUpdatesOnlyThePinVerifierOfTheImageInMemory) {
    KeyImage image = SampleImage();
    KeyImage before = image;
    SetPath(dir.Path("k.key"));
    ASSERT_EQ(KeyStore_Save(image, path, "new-pin", 0), KF_OK);
    Bytes pinBuf = PinBuffer("new-pin");
    EXPECT_EQ(ToHex(image.pinVerifier, 16), ToHex(OracleMd5(pinBuf.data(), 16)));
    // The one permitted change is copied into the reference, so that the whole images can then be
    // compared.
    std::memcpy(before.pinVerifier, image.pinVerifier, 16);
    EXPECT_EQ(ImageCopy(image), ImageCopy(before));    // protected area still plaintext

    Bytes file = ReadFileBytes(path);
    KeyImage loaded{};
    // The file is read past KeyStore_Load, so the unlock below judges the bytes on disk
    // themselves.
    std::memcpy(&loaded, file.data(), sizeof loaded);
    EXPECT_EQ(KeyStore_Unlock(loaded, "new-pin"), KF_OK);

#ifndef _WIN32   // Windows files have no mode bits: a new file takes its folder's access list
    struct stat st {};
    ASSERT_EQ(::stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);      // a new key file is its owner's alone
    // A mode other than the default 0600, so keeping the mode can be told apart from creating the
    // file anew.
    ASSERT_EQ(::chmod(path, 0640), 0);
    ASSERT_EQ(KeyStore_Save(image, path, "new-pin", 0), KF_OK);
    ASSERT_EQ(::stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);      // a replace keeps the file's mode
#endif
}

// A save that fails must cost nothing: the old file can still be read, and memory keeps its old
// PIN verifier, because the new one belongs to a file that was never completed.
TEST_F(KeyStoreFiles, FailedWriteLeavesThePreviousFileWholeAndTheImageUnchanged) {
    std::string file = dir.Path("keep.key");
    WriteSealed(file);
    Bytes previous = ReadFileBytes(file);

    KeyImage image = SampleImage();
    KeyImage before = image;
    SetPath(file);
#ifdef _WIN32
    // A reader that does not share deletion keeps the file from being replaced.
    auto reader = std::make_unique<kftest::HeldOpen>(file);
    KfResult rc = KeyStore_Save(image, path, "other", 0);
    // Closed before the checks below read the file and list its folder.
    reader.reset();
#else
    // A file-size limit below the image size makes the write fail half-way.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process. Ignored, it lets the write past the limit return an
    // error, which is the path under test.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard limit stays as it was, so the old value can be put
    // back without privileges.
    struct rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, once the limit is lifted, because the limit applies to
    // every file this process writes, test reports included.
    KfResult rc = KeyStore_Save(image, path, "other", 0);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
#endif

    EXPECT_EQ(rc, KF_ERR_FILE_WRITE);
    EXPECT_EQ(ReadFileBytes(file), previous);
    EXPECT_EQ(ImageCopy(image), ImageCopy(before));
    EXPECT_STREQ(path, file.c_str());
    int entries = 0;
    // A lock file may remain beside the key file, so it is not counted; the key file itself is the
    // one entry expected.
    for (const auto& e : std::filesystem::directory_iterator(dir.Dir()))
        entries += e.path().extension() != ".lock";
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";

    // A missing folder gives the same write error as an interrupted write, and no question to the
    // user.
    SetPath(dir.Path("no-such-folder/x.key"));
    EXPECT_EQ(KeyStore_Save(image, path, PIN, 0), KF_ERR_FILE_WRITE);
}

TEST(KeyStoreUnpack, ShortFieldsAreRightAlignedInTheirWindows) {
    const FixedKey& k = SHORT_FIELDS_KEY;
    const Bytes n = FromHex(k.modulus), d = FromHex(k.privExp), p = FromHex(k.prime1),
                q = FromHex(k.prime2), dp = FromHex(k.exponent1), dq = FromHex(k.exponent2),
                qinv = FromHex(k.coefficient);
    // These sizes guard the test itself: with a key whose fields all fill their windows, the
    // alignment checks below would pass whatever the unpacking did.
    ASSERT_EQ(n.size(), 128u);
    ASSERT_EQ(d.size(), 128u);
    ASSERT_EQ(dp.size(), 63u);
    ASSERT_EQ(qinv.size(), 63u);
    const u8 e[3] = {0x01, 0x00, 0x01};

    auto ctx = std::make_unique<DeviceContext>();
    KfPrivateKeySlot& slot = ctx->image.privateKeySlot[0];
    u32 derLen = sizeof slot.der;
    // By DER rules the two short fields differ once encoded. exponent1 begins with F6 and needs a
    // zero sign byte, making 64 content bytes; the coefficient begins with 54 and stays at 63.
    // Unpacking has to bring both to the same window.
    ASSERT_EQ(PKCS1_EncodeRSAPrivateKey(n.data(), 128, e, 3, d.data(), 128, p.data(), 64,
                                        q.data(), 64, dp.data(), 63, dq.data(), 64, qinv.data(),
                                        63, slot.der, &derLen),
              KF_OK);
    slot.length = derLen;
    ASSERT_EQ(KeyStore_UnpackPrivateKeys(*ctx), KF_OK);

    const RsaPrivateKeyRecord& key = ctx->privateKeys[0];
    EXPECT_EQ(key.bits, 1024);
    // The public exponent has a window as wide as the modulus: 125 zero bytes, then 01 00 01.
    EXPECT_EQ(Bytes(key.pubExp, key.pubExp + 128), InWindow(Bytes(e, e + 3), 128));
    EXPECT_EQ(Bytes(key.exponent1, key.exponent1 + 64), InWindow(dp, 64));
    EXPECT_EQ(Bytes(key.exponent2, key.exponent2 + 64), dq);
    EXPECT_EQ(Bytes(key.coefficient, key.coefficient + 64), InWindow(qinv, 64));
    EXPECT_NE(ctx->capabilities & CAP_PRIVKEY1, 0u);

    // And the unpacked key works: the private operation undoes the public one.
    u8 message[128] = {0x00, 0x01, 0x02, 0x03};
    // The message begins with 00 and the modulus with B9, so the number is below the modulus, as
    // RSA needs to give it back unchanged.
    for (size_t i = 4; i < sizeof message; ++i) message[i] = static_cast<u8>(i * 7);
    u8 cipher[128];
    u32 len = sizeof message;
    ASSERT_EQ(RSA_PublicOperation(message, cipher, &len, n.data(), 128, nullptr, 0), KF_OK);
    u8 back[128];
    u32 backLen = sizeof back;
    ASSERT_EQ(RSA_PrivateOperationWithKey(cipher, len, back, &backLen, key), KF_OK);
    EXPECT_EQ(Bytes(back, back + backLen), Bytes(message, message + sizeof message));
}
