// OpenSSL as the oracle of MD5, SHA-1, SHA-256 and SM3 on random messages: every length across
// the first blocks, longer random lengths, inputs at every alignment, and random split points.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "digest_support.h"

namespace {

using kftest::Bytes;
using kftest::DigestAlg;

// Both tests take the expected hex digest from EVP_Digest, by way of mdOf and oracle, and compare
// it with the project's digest inside ForEachForm. The generators have fixed seeds, so a failing
// message can be produced again. SM3 is compared in one piece only; the streamed test lists just
// the other three algorithms.
const EVP_MD* mdOf(DigestAlg alg) {
    switch (alg) {
    case DigestAlg::MD5: return EVP_md5();
    case DigestAlg::SHA1: return EVP_sha1();
    case DigestAlg::SHA256: return EVP_sha256();
    case DigestAlg::SM3: return EVP_sm3();
    }
    return nullptr;
}

// EVP_Digest stores the real digest length in n, so the hex covers 16 bytes for MD5 and 32 for
// SHA-256, not the whole buffer.
std::string oracle(DigestAlg alg, const u8* m, size_t len) {
    u8 out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EXPECT_EQ(EVP_Digest(m, len, out, &n, mdOf(alg), nullptr), 1);
    return kftest::ToHex(out, n);
}

// Gives 341 lengths: 0 to 300 in order, which crosses several 64-byte block ends and the step from
// 55 to 56 bytes where padding needs another block, then 40 random ones.
std::vector<size_t> testLengths(std::mt19937& rng) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    std::uniform_int_distribution<size_t> big(301, 40000);
    for (int i = 0; i < 40; ++i) lengths.push_back(big(rng));
    return lengths;
}

Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = u8(rng());
    return b;
}

constexpr DigestAlg ALL[] = {DigestAlg::MD5, DigestAlg::SHA1, DigestAlg::SHA256, DigestAlg::SM3};

TEST(DigestsOracle, RandomMessagesOneShot) {
    std::mt19937 rng(20240321);
    for (size_t len : testLengths(rng)) {
        // Three spare bytes in front let the same message start at every 4-byte alignment.
        const Bytes buf = randomBytes(rng, len + 3);
        for (DigestAlg alg : ALL) {
            for (size_t offset = 0; offset < 4; ++offset) {
                const Bytes m(buf.begin() + long(offset), buf.begin() + long(offset + len));
                const std::string want = oracle(alg, buf.data() + offset, len);
                // The check itself prints no position, so this trace is what identifies a failing
                // case.
                SCOPED_TRACE("length " + std::to_string(len) + " offset " + std::to_string(offset));
                auto check = [&] { EXPECT_EQ(kftest::ToHex(kftest::DigestOf(alg, m)), want); };
                kftest::ForEachForm(check);
            }
        }
    }
}

TEST(DigestsOracle, RandomSplitsStreamed) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const Bytes m = randomBytes(rng, std::uniform_int_distribution<size_t>(0, 3000)(rng));
        for (DigestAlg alg : {DigestAlg::MD5, DigestAlg::SHA1, DigestAlg::SHA256}) {
            const std::string want = oracle(alg, m.data(), m.size());
            auto check = [&] {
                std::uniform_int_distribution<size_t> pieceLen(0, 200);
                // Split points come from the generator that also makes the messages, so adding a
                // draw here changes every later message. A piece may have length 0.
                const Bytes got = kftest::StreamedDigestOf(alg, m, [&] { return pieceLen(rng); });
                EXPECT_EQ(kftest::ToHex(got), want) << "length " << m.size();
            };
            kftest::ForEachForm(check);
        }
    }
}

}  // namespace
