// One device shared by many threads: a host may sign and verify on one handle from several
// threads at once, and the blinding each signature gets must not show in its result.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kfprov.h"
#include "token_fixture.h"

namespace {

using kftest::Bytes;

class OneDeviceThreads : public kftest::TokenTest {
protected:
    void SetUp() override {
        kftest::TokenTest::SetUp();
        Login();
        GenerateKey(1, 1024);
    }
};

Bytes Message(int m) {
    const std::string text = "message " + std::to_string(m);
    return Bytes(text.begin(), text.end());
}

// A PKCS#1 v1.5 signature depends on the key and the message only, so every signature a thread
// makes must be byte for byte the one made before the threads started, and must verify on the
// same device meanwhile. The rounds outlast the renewals of the blinding pairs.
TEST_F(OneDeviceThreads, SignaturesFromManyThreadsAreTheOnesMadeAlone) {
    constexpr int THREADS = 12, MESSAGES = 24, ROUNDS = 3;
    std::vector<Bytes> alone(MESSAGES);
    for (int m = 0; m < MESSAGES; ++m) {
        const Bytes msg = Message(m);
        alone[size_t(m)].resize(128);
        u32 len = 128;
        ASSERT_EQ(Crypt_Sign(dev, msg.data(), u32(msg.size()), KF_SIGN_SHA1_RSA, 1,
                             alone[size_t(m)].data(), &len),
                  KF_OK);
    }
    std::atomic<int> differ{0}, unverified{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < ROUNDS * MESSAGES; ++i) {
                const int m = (i + 5 * t) % MESSAGES;
                const Bytes msg = Message(m);
                Bytes sig(128);
                u32 len = 128;
                if (Crypt_Sign(dev, msg.data(), u32(msg.size()), KF_SIGN_SHA1_RSA, 1, sig.data(),
                               &len) != KF_OK ||
                    sig != alone[size_t(m)])
                    ++differ;
                if (Crypt_VerifySign(dev, msg.data(), u32(msg.size()), KF_SIGN_SHA1_RSA,
                                     KF_KEY_SOURCE_PAIR1, sig.data(), len, nullptr, 0) != KF_OK)
                    ++unverified;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(differ.load(), 0);
    EXPECT_EQ(unverified.load(), 0);
}

}  // namespace
