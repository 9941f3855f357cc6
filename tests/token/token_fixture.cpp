// The token fixture: a fresh key file under the initial PIN, opened through the exports.
#include "token_fixture.h"

#include <cstring>

#include "host.h"

namespace kftest {
namespace {

// Stands in for the user at the file prompt: name is the pointer registered with
// Crypt_SetFilePrompt, and the path is cut to fit KF_MAX_PATH.
int KF_CALL answerWith(void* name, u32, const char*, const char*, char* path) {
    std::snprintf(path, KF_MAX_PATH, "%s", static_cast<const char*>(name));
    return 0;
}

}  // namespace

void TokenTest::SetUp() {
    kftest::UnsetEnv("KFPROV_INITIAL_PIN");
    file = dir.Path("token.key");
    // The prompt holds a pointer into file's own buffer, so file must not be reassigned until
    // TearDown clears the prompt.
    Crypt_SetFilePrompt(answerWith, const_cast<char*>(file.c_str()));
    char path[KF_MAX_PATH] = "";
    ASSERT_EQ(Crypt_OpenDevice(&dev, path, 0, 0, OPEN_CREATE), 0u);
}

void TokenTest::TearDown() {
    Crypt_CloseDevice(dev);
    Crypt_SetFilePrompt(nullptr, nullptr);
}

void TokenTest::Reopen() {
    Crypt_CloseDevice(dev);
    // If the open below fails, dev no longer holds the handle just closed, so TearDown does not
    // close it a second time.
    dev = nullptr;
    char path[KF_MAX_PATH];
    std::snprintf(path, sizeof path, "%s", file.c_str());
    ASSERT_EQ(Crypt_OpenDevice(&dev, path, 0, 0, 0), 0u);
}

void TokenTest::Login() { ASSERT_EQ(Crypt_Login(dev, INITIAL_PIN), 0u); }

Bytes TokenTest::GenerateKey(u32 index, u32 bits, Bytes* publicKeyDer) {
    Bytes pub(300), priv(700);
    u32 pubLen = static_cast<u32>(pub.size()), privLen = static_cast<u32>(priv.size());
    // The size goes in the upper 16 bits and the pair in the lower: 1024 bits for pair 1 is
    // 0x04000001.
    EXPECT_EQ(Crypt_GenKeyPair(dev, bits << 16 | index, pub.data(), &pubLen, priv.data(), &privLen),
              0u);
    pub.resize(pubLen);
    priv.resize(index == 1 ? privLen : 0);
    if (publicKeyDer != nullptr) *publicKeyDer = pub;
    return priv;
}

}  // namespace kftest
