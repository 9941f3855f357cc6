// Known-answer tests of MD5, SHA-1, SHA-256 and SM3: the published suites in tests/data/digest/
// and the NIST CAVS and OSCCA files of the cryptography vectors package, through every internal
// layer (one-shot, streamed in pieces, Crypt_HashData) and every form of the compression
// functions.
#include <gtest/gtest.h>

#include <string>

#include "digest_support.h"
#include "vectors.h"

namespace {

using kftest::Bytes;
using kftest::DigestAlg;

struct FileAlg {
    const char* file;
    DigestAlg alg;
    bool streams;       // Init/Update/Final exist (not for SM3)
    bool dispatched;    // Crypt_HashData knows the algorithm (MD5 and SHA-1 only)
};
constexpr FileAlg HOUSE_FILES[] = {
    {"digest/md5.txt",    DigestAlg::MD5,    true,  true},
    {"digest/sha1.txt",   DigestAlg::SHA1,   true,  true},
    {"digest/sha256.txt", DigestAlg::SHA256, true,  false},
    {"digest/sm3.txt",    DigestAlg::SM3,    false, false},
};

// checkEveryLayer expects the digest `expected` of m from every layer that offers alg.
void checkEveryLayer(const FileAlg& f, const Bytes& m, const std::string& expected,
                     const std::string& where) {
    EXPECT_EQ(kftest::ToHex(kftest::DigestOf(f.alg, m)), expected) << where << " one-shot";
    if (f.dispatched) {
        EXPECT_EQ(kftest::ToHex(kftest::HashDataOf(f.alg, m)), expected) << where << " HashData";
    }
    if (!f.streams) return;
    for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65)})
        EXPECT_EQ(kftest::ToHex(kftest::StreamedDigestOf(f.alg, m, piece)), expected)
            << where << " in pieces of " << piece;
}

Bytes repeated(const Bytes& unit, unsigned long count) {
    Bytes m;
    m.reserve(unit.size() * count);
    for (unsigned long i = 0; i < count; ++i) m.insert(m.end(), unit.begin(), unit.end());
    return m;
}

TEST(Digests, HouseVectors) {
    for (const FileAlg& f : HOUSE_FILES) {
        for (kftest::VectorCase& v : kftest::LoadVectors(f.file)) {
            Bytes m = v.TakeHex("In");
            if (v.Has("Repeat")) m = repeated(m, v.TakeNumber("Repeat"));
            const std::string expected = kftest::ToHex(v.TakeHex("Out"));
            kftest::ForEachForm([&] { checkEveryLayer(f, m, expected, v.Where()); });
            v.Finish();
        }
    }
}

// The files of the cryptography vectors package: "Len" (bits), "Msg", "MD"; Len = 0 carries a
// placeholder byte in Msg.
constexpr FileAlg PACKAGE_FILES[] = {
    {"hashes/MD5/rfc-1321.txt",        DigestAlg::MD5,    true,  true},
    {"hashes/SHA1/SHA1ShortMsg.rsp",   DigestAlg::SHA1,   true,  true},
    {"hashes/SHA1/SHA1LongMsg.rsp",    DigestAlg::SHA1,   true,  true},
    {"hashes/SHA2/SHA256ShortMsg.rsp", DigestAlg::SHA256, true,  false},
    {"hashes/SHA2/SHA256LongMsg.rsp",  DigestAlg::SHA256, true,  false},
    {"hashes/SM3/oscca.txt",           DigestAlg::SM3,    false, false},
};

TEST(Digests, PackageVectors) {
    for (const FileAlg& f : PACKAGE_FILES) {
        const std::string path = std::string(KF_VECTORS_DIR) + "/" + f.file;
        auto cases = kftest::LoadRspVectors(path);
        ASSERT_FALSE(cases.empty()) << "missing " << path << " (python3-cryptography-vectors)";
        for (kftest::VectorCase& v : cases) {
            const unsigned long bits = v.TakeNumber("Len");
            Bytes m = v.TakeHex("Msg");
            ASSERT_EQ(bits % 8, 0u) << v.Where();
            m.resize(bits / 8);
            const std::string expected = kftest::ToHex(v.TakeHex("MD"));
            kftest::ForEachForm([&] { checkEveryLayer(f, m, expected, v.Where()); });
            v.Finish();
        }
    }
}

// NIST SHAVS 6.4, the Monte Carlo test: each checkpoint is 1000 chained digests of the three
// previous digests; 100 checkpoints in all.
TEST(Digests, MonteCarlo) {
    struct MonteFile {
        const char* file;
        DigestAlg alg;
    };
    constexpr MonteFile FILES[] = {
        {"hashes/SHA1/SHA1Monte.rsp",   DigestAlg::SHA1},
        {"hashes/SHA2/SHA256Monte.rsp", DigestAlg::SHA256},
    };
    for (const MonteFile& f : FILES) {
        const std::string path = std::string(KF_VECTORS_DIR) + "/" + f.file;
        auto cases = kftest::LoadRspVectors(path);
        ASSERT_FALSE(cases.empty()) << "missing " << path << " (python3-cryptography-vectors)";
        ASSERT_TRUE(cases[0].Has("Seed"));
        const Bytes seed = cases[0].TakeHex("Seed");
        cases[0].Finish();
        kftest::ForEachForm([&] {
            Bytes md = seed;
            for (size_t j = 1; j < cases.size(); ++j) {
                kftest::VectorCase v = cases[j];
                Bytes m0 = md, m1 = md, m2 = md;
                for (int i = 3; i < 1003; ++i) {
                    Bytes m = m0;
                    m.insert(m.end(), m1.begin(), m1.end());
                    m.insert(m.end(), m2.begin(), m2.end());
                    m0 = m1;
                    m1 = m2;
                    m2 = kftest::DigestOf(f.alg, m);
                }
                md = m2;
                EXPECT_EQ(v.TakeNumber("COUNT"), j - 1) << v.Where();
                EXPECT_EQ(kftest::ToHex(md), kftest::ToHex(v.TakeHex("MD"))) << v.Where();
                v.Finish();
            }
        });
    }
}

// The streaming calls take null data with a length of 0, and a finished state holds nothing
// of the message.
TEST(Digests, Sha256NullInputAndWipe) {
    const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    u8 out[32];
    EXPECT_EQ(kf::Sha256_Digest(nullptr, 0, out), 32u);
    EXPECT_EQ(kftest::ToHex(out, 32), empty);

    kf::Sha256State s;
    kf::Sha256_Init(s);
    const u8 secret[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    kf::Sha256_Update(s, secret, sizeof secret);
    kf::Sha256_Update(s, nullptr, 0);
    kf::Sha256_Final(s, out);
    const Bytes raw(reinterpret_cast<const u8*>(&s), reinterpret_cast<const u8*>(&s) + sizeof s);
    EXPECT_EQ(raw, Bytes(sizeof s, 0));
    u8 want[32];
    kf::Sha256_Digest(secret, sizeof secret, want);
    EXPECT_EQ(kftest::ToHex(out, 32), kftest::ToHex(want, 32));
}

// Makes visible when this machine cannot test an accelerated form.
TEST(Digests, AcceleratedFormsPresent) {
    if (!kf::Sha1_HasShaExtensions()) GTEST_SKIP() << "no SHA extensions: portable SHA-1 only";
    if (!kf::Sha256_HasShaExtensions()) GTEST_SKIP() << "no SHA extensions: portable SHA-256 only";
    if (!kf::Sm3_HasVectorForm()) GTEST_SKIP() << "no SSSE3 and BMI2: portable SM3 only";
    SUCCEED();
}

}  // namespace
