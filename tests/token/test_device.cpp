// Opening and creating devices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "cipher.h"
#include "device.h"
#include "key_image.h"
#include "keystore.h"
#include "keystore_support.h"
#include "prompt_fixture.h"
#include "host.h"
#include "tempdir.h"

using namespace kf;
using namespace kftest;

namespace {

// Each test gets its own directory and a path buffer of the full KF_MAX_PATH size, because
// Device_Open both reads the path and writes the chosen one back.
class Devices : public ::testing::Test {
protected:
    TempDir dir;
    char path[KF_MAX_PATH] = {};
    void SetPath(const std::string& p) { std::snprintf(path, sizeof path, "%s", p.c_str()); }
};

// Creates a key file through the device API, the prompt answering with file.
void CreateFile(const std::string& file) {
    // The script is the prompt handler only until this function returns, and its destructor then
    // clears the handler. A test that needs its own script must therefore construct it after
    // calling CreateFile.
    ScriptedPrompt script;
    script.Answer(file);
    char p[KF_MAX_PATH] = {};
    void* handle = nullptr;
    ASSERT_EQ(Device_Open(&handle, p, OPEN_CREATE), KF_OK);
    Device_Close(static_cast<DeviceContext*>(handle));
}

}  // namespace

TEST_F(Devices, NewFileHoldsZeroKeysUnderTheInitialPin) {
    // A value left in the environment would replace the built-in initial PIN this test relies on.
    kftest::UnsetEnv("KFPROV_INITIAL_PIN");
    ScriptedPrompt script;
    script.Answer(dir.Path("new.key"));
    // The suggested name differs from the prompt's answer, so the checks can tell the two apart:
    // the suggestion must reach the prompt, and the answer must end up in both path and the
    // context.
    SetPath(dir.Path("suggested.key"));
    void* handle = nullptr;
    ASSERT_EQ(Device_Open(&handle, path, OPEN_CREATE | 0x100), KF_OK);
    ASSERT_NE(handle, nullptr);
    auto* ctx = static_cast<DeviceContext*>(handle);
    EXPECT_STREQ(path, dir.Path("new.key").c_str());
    EXPECT_STREQ(ctx->filePath, path);
    EXPECT_EQ(ctx->capabilities, 0u);
    EXPECT_EQ(ctx->loggedIn, 0);
    EXPECT_EQ(ToHex(ctx->pinBuffer.bytes, 16), ToHex(PinBuffer("24681357")));
    ASSERT_EQ(script.Calls().size(), 1u);
    EXPECT_EQ(script.Calls()[0].initialName, dir.Path("suggested.key"));
    Device_Close(ctx);

    Bytes file = ReadFileBytes(dir.Path("new.key"));
    ASSERT_EQ(file.size(), IMAGE_SIZE);
    KeyImage image{};
    std::memcpy(&image, file.data(), sizeof image);
    EXPECT_EQ(image.imageLength, IMAGE_SIZE);
    EXPECT_EQ(0, std::memcmp(image.magic, "USERCERTVER1", 12));
    Bytes pinBuf = PinBuffer("24681357");
    EXPECT_EQ(ToHex(image.pinVerifier, 16), ToHex(OracleMd5(pinBuf.data(), 16)));

    // Decrypted with the image key, the protected area is 1248 zero bytes and their MD5.
    Bytes complemented = pinBuf;
    // Rebuilds the image key apart from the provider: MD5 of the complemented PIN buffer, XORed
    // with the salt. The stored verifier is the MD5 of the same buffer without the complement;
    // were both hashes equal, verifier and salt, which the file holds in the clear, would give the
    // key.
    for (u8& b : complemented) b = static_cast<u8>(~b);
    Bytes key = OracleMd5(complemented.data(), 16);
    for (int i = 0; i < 16; ++i) key[i] = static_cast<u8>(key[i] ^ image.salt[i]);
    u8 area[PROTECTED_LEN];
    u32 outLen = 0;
    Idea_EcbDecrypt(key.data(), file.data() + PROTECTED_BEGIN, PROTECTED_LEN, area, &outLen);
    Bytes zeros(PRIVATE_SLOTS_LEN, 0);
    EXPECT_EQ(Bytes(area, area + PRIVATE_SLOTS_LEN), zeros);
    EXPECT_EQ(ToHex(area + PRIVATE_SLOTS_LEN, 16), ToHex(OracleMd5(zeros.data(), zeros.size())));
    EXPECT_EQ(ToHex(image.imageDigest, 16), ToHex(OracleMd5(file.data(), DIGESTED_LEN)));
}

TEST_F(Devices, InitialPinComesFromTheEnvironmentWhenSet) {
    kftest::SetEnv("KFPROV_INITIAL_PIN", "99887766");
    CreateFile(dir.Path("env.key"));
    kftest::UnsetEnv("KFPROV_INITIAL_PIN");
    Bytes file = ReadFileBytes(dir.Path("env.key"));
    KeyImage image{};
    std::memcpy(&image, file.data(), sizeof image);
    // The built-in PIN must fail as well, which shows that the environment value replaces it.
    EXPECT_EQ(KeyStore_Unlock(image, "24681357"), KF_ERR_WRONG_PIN);
    EXPECT_EQ(KeyStore_Unlock(image, "99887766"), KF_OK);
}

TEST_F(Devices, SaltsDifferBetweenFiles) {
    CreateFile(dir.Path("a.key"));
    CreateFile(dir.Path("b.key"));
    Bytes a = ReadFileBytes(dir.Path("a.key")), b = ReadFileBytes(dir.Path("b.key"));
    // Bytes 32 to 47 are compared as the salt. Since the salt enters the image key, two files with
    // the same PIN get different keys.
    EXPECT_NE(Bytes(a.begin() + 32, a.begin() + 48), Bytes(b.begin() + 32, b.begin() + 48));
}

TEST_F(Devices, FailuresLeaveNoHandleAndThePathUnchanged) {
    struct Case {
        const char* what;
        u32 flags;
        std::string given;
    } cases[] = {
        {"create cancelled", OPEN_CREATE, "x.key"},
        {"open with empty path cancelled", 0, ""},
    };
    for (const Case& c : cases) {
        ScriptedPrompt script;
        script.Cancel();
        SetPath(c.given);
        // A non-null start value shows that a cancelled open clears the handle.
        void* handle = reinterpret_cast<void*>(1);
        EXPECT_EQ(Device_Open(&handle, path, c.flags), KF_ERR_CANCELLED) << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;
        EXPECT_STREQ(path, c.given.c_str()) << c.what;
    }
    std::memset(path, 'a', sizeof path);          // no terminator within 260 bytes
    void* handle = nullptr;
    EXPECT_EQ(Device_Open(&handle, path, 0), KF_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Device_Open(nullptr, path, 0), KF_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Device_Open(&handle, nullptr, 0), KF_ERR_BAD_ARGUMENT);
}

TEST_F(Devices, OpenWithEmptyPathReturnsTheChosenPath) {
    CreateFile(dir.Path("pick.key"));
    ScriptedPrompt script;
    // The answer lacks the extension; the returned path must have .key added to it.
    script.Answer(dir.Path("pick"));
    SetPath("");
    void* handle = nullptr;
    ASSERT_EQ(Device_Open(&handle, path, 0), KF_OK);
    EXPECT_STREQ(path, dir.Path("pick.key").c_str());
    Device_Close(static_cast<DeviceContext*>(handle));
}

TEST(DeviceCapabilities, PublicKeysNeedMoreThanOneHundredNonZeroBytes) {
    KeyImage image{};
    // 100 non-zero bytes do not count as a key and 101 do. Setting byte 127 below lifts the first
    // slot from 100 to 101.
    std::memset(image.publicKey[0], 0x11, 100);
    std::memset(image.publicKey[1], 0x22, 101);
    EXPECT_EQ(Device_Capabilities(image), u32(CAP_PUBKEY2));
    image.publicKey[0][127] = 1;
    image.certSlot[0].length = 1;
    image.certSlot[2].length = 5000;      // damaged, yet counted: only a read refuses it
    // The second certificate slot still has length 0, so its bit stays clear.
    EXPECT_EQ(Device_Capabilities(image), u32(CAP_PUBKEY1 | CAP_PUBKEY2 | CAP_CERT1 | CAP_CERT3));
}
