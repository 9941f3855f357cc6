// RSA key generation and the raw operations: the published PKCS#1 v1.5 encryption vectors on
// every build; on 64-bit builds OpenSSL checks the keys we generate and repeats our raw
// operations, and the primes are found again in the search order with OpenSSL's primality test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "mp.h"
#include "mp_mont.h"
#include "rsa.h"
#include "rsa_blinding.h"
#include "hex.h"
#include "pkcs1.h"

#ifdef KF_HAVE_OPENSSL
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#endif

using namespace kf;
using kftest::Bytes;
using kftest::ToHex;

namespace {

// ---- The published vectors ------------------------------------------------------------------

// One key of RSA Laboratories' pkcs1v15crypt-vectors.txt with its examples: EM = 00 02 || seed
// || 00 || message encrypts to `encryption`.
struct VectorKey {
    std::string name;
    Bytes n, e, d, p, q, dP, dQ, qInv;
    struct Example {
        Bytes em, encryption;
    };
    std::vector<Example> examples;
};

// The file (CRLF lines) lists "# Label:" lines, each followed by hex lines up to a blank or
// '#' line.
std::vector<VectorKey> LoadCryptVectors() {
    std::ifstream in(std::string(KF_VECTORS_DIR) + "/asymmetric/RSA/pkcs1v15crypt-vectors.txt");
    std::vector<VectorKey> keys;
    std::string line, label;
    Bytes value, message, seed;
    int exponents = 0;
    auto finish = [&]() {
        if (label.empty() || keys.empty()) return;
        VectorKey& k = keys.back();
        if (label == "Modulus") k.n = value;
        else if (label == "Public exponent") k.e = value;
        else if (label == "Exponent") (exponents++ % 2 == 0 ? k.e : k.d) = value;
        else if (label == "Prime 1") k.p = value;
        else if (label == "Prime 2") k.q = value;
        else if (label == "Prime exponent 1") k.dP = value;
        else if (label == "Prime exponent 2") k.dQ = value;
        else if (label == "Coefficient") k.qInv = value;
        else if (label == "Message") message = value;
        else if (label == "Seed") seed = value;
        else if (label == "Encryption") {
            Bytes em{0x00, 0x02};
            em.insert(em.end(), seed.begin(), seed.end());
            em.push_back(0x00);
            em.insert(em.end(), message.begin(), message.end());
            k.examples.push_back({em, value});
        }
        label.clear();
    };
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.rfind("# Example ", 0) == 0 && line.find("RSA key pair") != std::string::npos) {
            finish();
            keys.push_back({line.substr(2)});
            exponents = 0;
        } else if (line.rfind("# ", 0) == 0 && line.back() == ':') {
            finish();
            label = line.substr(2, line.size() - 3);
            value.clear();
        } else if (!label.empty() && !line.empty() && line[0] != '#') {
            Bytes part = kftest::FromHex(line);
            value.insert(value.end(), part.begin(), part.end());
        } else {
            finish();
        }
    }
    finish();
    return keys;
}

// v left-padded with zeros to len bytes (v must fit).
Bytes LeftPad(const Bytes& v, size_t len) {
    Bytes out(len - v.size(), 0);
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

TEST(RsaVectors, PublishedEncryptionVectors) {
    std::vector<VectorKey> keys = LoadCryptVectors();
    ASSERT_EQ(keys.size(), 15u) << "pkcs1v15crypt-vectors.txt of python3-cryptography-vectors";
    int privateKeys = 0;
    for (const VectorKey& k : keys) {
        ASSERT_EQ(k.examples.size(), 20u) << k.name;
        const u32 L = u32(k.n.size());
        // Our records hold the CRT values in L / 2 bytes: the keys of 1025..1031 bits have
        // 65-byte primes and are used for the public operation only.
        const bool crt = k.p.size() <= L / 2 && k.q.size() <= L / 2;
        privateKeys += crt ? 1 : 0;
        for (const auto& ex : k.examples) {
            Bytes out(L);
            u32 ioLen = u32(ex.em.size());
            ASSERT_EQ(RSA_PublicOperation(ex.em.data(), out.data(), &ioLen, k.n.data(), L,
                                          k.e.data(), u32(k.e.size())), 0u);
            EXPECT_EQ(ioLen, L);
            EXPECT_EQ(ToHex(out), ToHex(ex.encryption)) << k.name;
            if (!crt) continue;
            ioLen = L;
            ASSERT_EQ(RSA_PrivateOperation(ex.encryption.data(), out.data(), &ioLen,
                                           LeftPad(k.p, L / 2).data(), LeftPad(k.q, L / 2).data(),
                                           LeftPad(k.dP, L / 2).data(), LeftPad(k.dQ, L / 2).data(),
                                           LeftPad(k.qInv, L / 2).data(), L), 0u);
            EXPECT_EQ(ToHex(out), ToHex(ex.em)) << k.name;
        }
    }
    EXPECT_EQ(privateKeys, 8);
}

// ---- Generated keys ---------------------------------------------------------------------------

const u8 E65537[3] = {0x01, 0x00, 0x01};

TEST(RsaKeyGen, RecordLayoutOfGeneratedKeys) {
    for (u16 bits : {u16(1024), u16(512)}) {
        RsaPublicKeyRecord pub;
        RsaPrivateKeyRecord priv;
        std::memset(&pub, 0xAA, sizeof pub);
        std::memset(&priv, 0xAA, sizeof priv);
        pub.bits = bits;
        ASSERT_EQ(RSA_GenerateKeyPair(pub, priv), 0u) << bits;
        const u32 L = bits / 8u, h = L / 2;
        EXPECT_EQ(pub.bits, bits);
        EXPECT_EQ(priv.bits, bits);
        EXPECT_GE(priv.modulus[0], 0x80) << "a modulus of exactly 8L bits";
        EXPECT_EQ(std::memcmp(pub.modulus, priv.modulus, L), 0);
        for (const u8* exp : {pub.pubExp, priv.pubExp}) {
            EXPECT_EQ(Bytes(exp, exp + L), LeftPad(Bytes(E65537, E65537 + 3), L));
        }
        // p > q, both with their two top bits set; every field zero past its value.
        EXPECT_GT(std::memcmp(priv.prime1, priv.prime2, h), 0);
        EXPECT_GE(priv.prime2[0], 0xC0);
        auto zeroFrom = [](const u8* f, size_t from, size_t size) {
            for (size_t i = from; i < size; ++i)
                if (f[i] != 0) return false;
            return true;
        };
        EXPECT_TRUE(zeroFrom(pub.modulus, L, 256) && zeroFrom(pub.pubExp, L, 256));
        EXPECT_TRUE(zeroFrom(priv.privExp, L, 256) && zeroFrom(priv.modulus, L, 256));
        for (const u8* f : {priv.prime1, priv.prime2, priv.exponent1, priv.exponent2,
                            priv.coefficient}) {
            EXPECT_TRUE(zeroFrom(f, h, 128));
        }
    }
}

TEST(RsaKeyGen, SizesOutsideTheRangeAreRefused) {
    struct Case {
        u16 bits;
        KfResult rc;
        u16 bitsAfter;      // 0: the records are left as they were
    };
    const Case cases[] = {
        {24, KF_ERR_RSA_FAILED, 24},       // L = 3: below 32 bits
        {120, KF_ERR_RSA_FAILED, 120},     // one-word primes get no search attempt
        {1032, KF_ERR_RSA_FAILED, 0},      // above 1024 bits: refused, nothing written
        {2048, KF_ERR_RSA_FAILED, 0},
    };
    for (const Case& c : cases) {
        RsaPublicKeyRecord pub;
        RsaPrivateKeyRecord priv;
        std::memset(&pub, 0xAA, sizeof pub);
        std::memset(&priv, 0xAA, sizeof priv);
        pub.bits = c.bits;
        EXPECT_EQ(RSA_GenerateKeyPair(pub, priv), c.rc) << c.bits;
        if (c.bitsAfter != 0) {
            // Cleared but for bits.
            EXPECT_EQ(pub.bits, c.bitsAfter);
            EXPECT_EQ(priv.bits, c.bitsAfter);
            EXPECT_EQ(pub.modulus[0] | priv.privExp[0] | priv.coefficient[127], 0) << c.bits;
        } else {
            EXPECT_EQ(pub.modulus[0], 0xAA) << c.bits;
            EXPECT_EQ(priv.bits, 0xAAAA) << c.bits;
        }
    }
    // 135 bits are taken as 128: two 64-bit primes with only their top bit forced.
    RsaPublicKeyRecord pub{};
    RsaPrivateKeyRecord priv{};
    pub.bits = 135;
    ASSERT_EQ(RSA_GenerateKeyPair(pub, priv), 0u);
    EXPECT_EQ(priv.bits, 128);
    EXPECT_GE(priv.prime2[0], 0x80);
    EXPECT_GE(priv.modulus[0], 0x40) << "127 or 128 bits";
}

TEST(RsaKeyGen, ExponentsThatGiveNoKeyAreRefused) {
    for (Bytes e : {Bytes{0x01}, Bytes{0x01, 0x00, 0x00}, Bytes{0x00}}) {
        u32 seed[32] = {1, 2, 3};
        u8 buf[7][128];
        EXPECT_EQ(RSA_GenerateKey(seed, buf[0], buf[1], buf[2], buf[3], buf[4], buf[5], buf[6],
                                  64, e.data(), u32(e.size())), u32(KF_ERR_RSA_FAILED))
            << ToHex(e);
    }
}

// ---- Raw operations: edge cases ---------------------------------------------------------------

TEST(RsaRawOps, EdgeCases) {
    // The 1024-bit key of the published vectors' example 1 (left-padded CRT values).
    std::vector<VectorKey> keys = LoadCryptVectors();
    ASSERT_FALSE(keys.empty());
    const VectorKey& k = keys[0];
    const u32 L = 128;
    Bytes out(L + 8, 0xEE);

    // Longer than the modulus: 60, nothing written.
    Bytes longIn(L + 1, 1);
    u32 ioLen = L + 1;
    EXPECT_EQ(RSA_PublicOperation(longIn.data(), out.data(), &ioLen, k.n.data(), L, nullptr, 0),
              u32(KF_ERR_BAD_ARGUMENT));
    EXPECT_EQ(ioLen, L + 1);
    EXPECT_EQ(RSA_PrivateOperation(longIn.data(), out.data(), &ioLen, k.p.data(), k.q.data(),
                                   k.dP.data(), k.dQ.data(), k.qInv.data(), L),
              u32(KF_ERR_BAD_ARGUMENT));
    EXPECT_EQ(out[0], 0xEE);

    // An input equal to n gives L zero bytes.
    ioLen = L;
    ASSERT_EQ(RSA_PublicOperation(k.n.data(), out.data(), &ioLen, k.n.data(), L, nullptr, 0), 0u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + L), Bytes(L, 0));

    // No exponent means 65537; a short input is a small number; out may be in.
    Bytes in{0x12, 0x34}, a(L), b(L);
    ioLen = 2;
    ASSERT_EQ(RSA_PublicOperation(in.data(), a.data(), &ioLen, k.n.data(), L, nullptr, 0), 0u);
    ioLen = 2;
    ASSERT_EQ(RSA_PublicOperation(in.data(), b.data(), &ioLen, k.n.data(), L, E65537, 3), 0u);
    EXPECT_EQ(a, b);
    Bytes inPlace = LeftPad(in, L);
    ioLen = L;
    ASSERT_EQ(RSA_PublicOperation(inPlace.data(), inPlace.data(), &ioLen, k.n.data(), L, E65537, 3), 0u);
    EXPECT_EQ(inPlace, a);

    // The private operation always gives L bytes, left-padded: 1^d = 1.
    Bytes one{0x01};
    ioLen = 1;
    ASSERT_EQ(RSA_PrivateOperation(one.data(), out.data(), &ioLen, k.p.data(), k.q.data(),
                                   k.dP.data(), k.dQ.data(), k.qInv.data(), L), 0u);
    EXPECT_EQ(ioLen, L);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + L), LeftPad(one, L));

    // A zero key fails with 33 and leaves out and *outLen alone.
    RsaPrivateKeyRecord zero{};
    zero.bits = 1024;
    u32 outLen = 77;
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(RSA_PrivateOperationWithKey(in.data(), 2, out.data(), &outLen, zero),
              u32(KF_ERR_RSA_FAILED));
    EXPECT_EQ(outLen, 77u);
    EXPECT_EQ(out[0], 0xEE);
    // A key record whose bits exceed its fields is refused.
    zero.bits = 4096;
    EXPECT_EQ(RSA_PrivateOperationWithKey(in.data(), 2, out.data(), &outLen, zero),
              u32(KF_ERR_RSA_FAILED));
    // A zero modulus fails the public operation.
    Bytes zeroN(L, 0);
    ioLen = 2;
    EXPECT_EQ(RSA_PublicOperation(in.data(), out.data(), &ioLen, zeroN.data(), L, nullptr, 0),
              u32(KF_ERR_RSA_FAILED));
    EXPECT_EQ(ioLen, 2u);
}

// ---- Blinding from many threads -----------------------------------------------------------

struct KeyPair {
    RsaPublicKeyRecord pub{};
    RsaPrivateKeyRecord priv{};
};

// count key pairs of 512 bits: quick to make, and their private operations are blinded.
std::vector<KeyPair> MakeKeys(int count) {
    std::vector<KeyPair> keys(static_cast<size_t>(count));
    for (KeyPair& k : keys) {
        k.pub.bits = 512;
        EXPECT_EQ(RSA_GenerateKeyPair(k.pub, k.priv), 0u);
    }
    return keys;
}

// One private operation on an input made from seed, checked two ways: the public operation
// takes the result back to the input, and the unblinded operation on the CRT values alone gives
// the same bytes.
bool PrivateOperationChecks(const KeyPair& k, u32 seed) {
    const u32 L = k.pub.bits / 8u;
    Bytes in(L), out(L), back(L), plain(L);
    for (u32 j = 1; j < L; ++j) in[j] = u8(j * 31 + seed);
    u32 len = L;
    if (RSA_PrivateOperationWithKey(in.data(), L, out.data(), &len, k.priv) != 0) return false;
    len = L;
    RSA_PublicOperation(out.data(), back.data(), &len, k.pub.modulus, L, nullptr, 0);
    len = L;
    RSA_PrivateOperation(in.data(), plain.data(), &len, k.priv.prime1, k.priv.prime2,
                         k.priv.exponent1, k.priv.exponent2, k.priv.coefficient, L);
    return back == in && plain == out;
}

// Many threads on one key: every result must check, across the renewals of the blinding pairs
// (more operations than one chain lasts).
TEST(RsaBlinding, ThreadsOnOneKeyGetTheUnblindedResults) {
    const std::vector<KeyPair> keys = MakeKeys(1);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i)
                if (!PrivateOperationChecks(keys[0], u32(i * 7 + t * 131))) ++wrong;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The store keeps 16 moduli; 20 used in turn by some threads while the others sign with one
// key replace entries all the time, and an entry replaced under an operation would give that
// operation the pair or R^2 of another modulus.
constexpr int MORE_KEYS_THAN_KEPT = 24;

TEST(RsaBlinding, MoreModuliThanTheStoreKeepsInTurnWhileOthersSign) {
    const std::vector<KeyPair> keys = MakeKeys(MORE_KEYS_THAN_KEPT);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 20; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                const size_t k = t % 5 == 0 ? 0 : size_t(1 + (i + t) % (MORE_KEYS_THAN_KEPT - 1));
                if (!PrivateOperationChecks(keys[k], u32(i * 7 + t * 131))) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The pairs themselves, from threads on one modulus and threads cycling through more moduli
// than the store keeps: each pair is (r^e R, r^-1 R) of the modulus asked about, so that
// (r^-1)^e times r^e is 1; R^2 mod n comes with it; and no pair is handed out twice.
TEST(RsaBlinding, PairsBelongToTheirModulusAndNeverRepeat) {
    const std::vector<KeyPair> keys = MakeKeys(MORE_KEYS_THAN_KEPT);
    constexpr u32 L = 64, N = L / 4;
    constexpr int THREADS = 20, CALLS = 150;
    std::vector<std::vector<std::string>> handedOut(THREADS);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < CALLS; ++i) {
                const size_t k = t % 5 == 0 ? 0 : size_t(1 + (i + t) % (MORE_KEYS_THAN_KEPT - 1));
                u32 n[N], e[N], nR2[N], r2[N], a[N], b[N], rInv[N], x[N], product[N];
                const u32 one[N] = {1};
                Mp_FromBytes(n, keys[k].pub.modulus, L);
                Mp_FromBytes(e, keys[k].pub.pubExp, L);
                MpMont mont;
                Mp_MontInit(mont, n, N);
                if (Rsa_Blinding(mont, e, nR2, a, b) != KF_OK || !Mp_MontR2(r2, n, N, N)) {
                    ++wrong;
                    continue;
                }
                Mp_MontMul(mont, rInv, b, one);                       // r^-1
                Mp_ModExpOdd(x, rInv, e, n, N, nullptr);              // r^-e
                Mp_MontMul(mont, product, x, a);                      // r^-e r^e
                if (std::memcmp(nR2, r2, sizeof r2) != 0 ||
                    std::memcmp(product, one, sizeof one) != 0)
                    ++wrong;
                handedOut[size_t(t)].push_back(std::to_string(k) + ":" +
                                               ToHex(Bytes(reinterpret_cast<u8*>(a),
                                                           reinterpret_cast<u8*>(a + N))));
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    std::vector<std::string> all;
    for (const auto& v : handedOut) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a pair handed out twice";
    EXPECT_EQ(all.size(), size_t(THREADS * CALLS));
}

TEST(RsaRandom, ChainsAndFeedsExtraBack) {
    u8 a[37], b[37], extra[16] = {}, before[16] = {};
    std::memset(a, 0, sizeof a);
    std::memset(b, 0, sizeof b);
    ASSERT_EQ(RSA_RandomBytes(nullptr, sizeof a, a), 0u);
    ASSERT_EQ(RSA_RandomBytes(extra, sizeof b, b), 0u);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    EXPECT_NE(std::memcmp(extra, before, sizeof extra), 0) << "the chaining value is XORed in";
    u8 untouched[4] = {9, 9, 9, 9};
    EXPECT_EQ(RSA_RandomBytes(nullptr, 0, untouched), 0u);
    EXPECT_EQ(untouched[0], 9);
}

#ifndef _WIN32
// A forked child must not draw its parent's key seeds: children forked from one process in the
// same second would otherwise generate the same private key.
TEST(RsaRandom, ForkedChildrenDrawTheirOwnSeeds) {
    u8 parent[32];
    ASSERT_EQ(RSA_RandomBytes(nullptr, sizeof parent, parent), 0u);   // the state is filled
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    constexpr int CHILDREN = 3;
    for (int c = 0; c < CHILDREN; ++c) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            u8 drawn[32];
            bool ok = RSA_RandomBytes(nullptr, sizeof drawn, drawn) == 0 &&
                      ::write(fds[1], drawn, sizeof drawn) == static_cast<ssize_t>(sizeof drawn);
            ::_exit(ok ? 0 : 1);
        }
    }
    ::close(fds[1]);
    u8 again[32];
    ASSERT_EQ(RSA_RandomBytes(nullptr, sizeof again, again), 0u);
    std::vector<Bytes> seen{Bytes(again, again + sizeof again)};
    u8 drawn[32];
    while (::read(fds[0], drawn, sizeof drawn) == static_cast<ssize_t>(sizeof drawn))
        seen.emplace_back(drawn, drawn + sizeof drawn);
    ::close(fds[0]);
    for (int c = 0; c < CHILDREN; ++c) {
        int status = 0;
        ASSERT_GT(::wait(&status), 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(seen.size(), size_t(CHILDREN + 1));
    for (size_t i = 0; i < seen.size(); ++i)
        for (size_t j = i + 1; j < seen.size(); ++j)
            EXPECT_NE(seen[i], seen[j]) << "draws " << i << " and " << j << " are the same";
}
#endif

#ifdef KF_HAVE_OPENSSL

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
Bn ToBn(const u8* p, size_t len) { return Bn(BN_bin2bn(p, int(len), nullptr)); }

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The key as OpenSSL reads it from our PKCS#1 DER.
Pkey ToPkey(const RsaPrivateKeyRecord& k) {
    const u32 L = k.bits / 8u, h = L / 2;
    u8 der[700];
    u32 len = sizeof der;
    if (PKCS1_EncodeRSAPrivateKey(k.modulus, L, k.pubExp, L, k.privExp, L, k.prime1, h, k.prime2,
                                  h, k.exponent1, h, k.exponent2, h, k.coefficient, h, der,
                                  &len) != 0) {
        return nullptr;
    }
    const unsigned char* p = der;
    return Pkey(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, long(len)));
}

// Raw RSA by OpenSSL: the private operation (decrypt without padding) or the public one.
Bytes OpenSslRaw(EVP_PKEY* key, const Bytes& in, bool isPrivate) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    Bytes out(in.size());
    size_t len = out.size();
    bool ok = (isPrivate ? EVP_PKEY_decrypt_init(ctx) : EVP_PKEY_encrypt_init(ctx)) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
              (isPrivate ? EVP_PKEY_decrypt(ctx, out.data(), &len, in.data(), in.size())
                         : EVP_PKEY_encrypt(ctx, out.data(), &len, in.data(), in.size())) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return Bytes();
    out.resize(len);
    return out;
}

TEST(RsaOracle, OpenSslAcceptsGeneratedKeysAndRepeatsTheirOperations) {
    BN_CTX* bc = BN_CTX_new();
    for (u16 bits : {u16(1024), u16(512), u16(1024), u16(512)}) {
        RsaPublicKeyRecord pub{};
        RsaPrivateKeyRecord priv{};
        pub.bits = bits;
        ASSERT_EQ(RSA_GenerateKeyPair(pub, priv), 0u);
        const u32 L = bits / 8u, h = L / 2;
        Pkey key = ToPkey(priv);
        ASSERT_TRUE(key) << "OpenSSL reads the DER key";
        EVP_PKEY_CTX* check = EVP_PKEY_CTX_new(key.get(), nullptr);
        EXPECT_EQ(EVP_PKEY_check(check), 1) << "OpenSSL's consistency check of the key";
        EVP_PKEY_CTX_free(check);

        Bn n = ToBn(priv.modulus, L), e = ToBn(priv.pubExp, L), d = ToBn(priv.privExp, L);
        Bn p = ToBn(priv.prime1, h), q = ToBn(priv.prime2, h), qInv = ToBn(priv.coefficient, h);
        EXPECT_EQ(BN_num_bits(n.get()), int(bits));
        EXPECT_GT(BN_cmp(p.get(), q.get()), 0);
        Bn t(BN_new()), pm1(BN_dup(p.get())), qm1(BN_dup(q.get())), g(BN_new()), lcm(BN_new());
        BN_mod_mul(t.get(), qInv.get(), q.get(), p.get(), bc);
        EXPECT_TRUE(BN_is_one(t.get())) << "qInv * q = 1 (mod p)";
        BN_sub_word(pm1.get(), 1);
        BN_sub_word(qm1.get(), 1);
        BN_gcd(g.get(), pm1.get(), qm1.get(), bc);
        BN_mul(lcm.get(), pm1.get(), qm1.get(), bc);
        BN_div(lcm.get(), nullptr, lcm.get(), g.get(), bc);
        BN_mod_mul(t.get(), e.get(), d.get(), lcm.get(), bc);
        EXPECT_TRUE(BN_is_one(t.get())) << "e * d = 1 (mod lcm(p - 1, q - 1))";

        for (int round = 0; round < 8; ++round) {
            Bytes in(L);
            for (u32 i = 0; i < L; ++i) in[i] = u8(i * 29 + round * 101 + 7);
            in[0] = round == 0 ? 0 : u8(priv.modulus[0] - 1);      // below n
            Bytes ours(L);
            u32 len = L;
            ASSERT_EQ(RSA_PrivateOperationWithKey(in.data(), L, ours.data(), &len, priv), 0u);
            EXPECT_EQ(len, L);
            EXPECT_EQ(ToHex(ours), ToHex(OpenSslRaw(key.get(), in, true))) << "private " << bits;
            len = L;
            ASSERT_EQ(RSA_PublicOperation(in.data(), ours.data(), &len, pub.modulus, L, nullptr, 0), 0u);
            EXPECT_EQ(ToHex(ours), ToHex(OpenSslRaw(key.get(), in, false))) << "public " << bits;
        }
    }
    BN_CTX_free(bc);
}

// The first prime of the search from a seed half, with OpenSSL's primality test, the seed altered
// as the search alters it (top bits, bits 0 and 11 of word 0, 16-bit flips per attempt).
Bn SearchPrime(std::vector<u32> seed, BN_CTX* ctx) {
    const u32 w = u32(seed.size());
    seed[w - 1] |= w > 2 ? 0xC0000000u : 0x80000000u;
    seed[0] &= ~0x801u;
    for (u32 k = 1; k <= 2 * w - 2; ++k) {
        seed[k / 2] ^= (k & 1) != 0 ? 0xFFFF0000u : 0x0000FFFFu;
        for (u32 i = 1; i < 1024; i += 2) {
            std::vector<u8> be(4 * w);
            for (u32 j = 0; j < w; ++j) {
                u32 v = seed[j] + (j == 0 ? i : 0);
                for (u32 b = 0; b < 4; ++b) be[4 * w - 1 - 4 * j - b] = u8(v >> (8 * b));
            }
            Bn c = ToBn(be.data(), be.size());
            if (BN_check_prime(c.get(), ctx, nullptr) == 1) return c;
        }
    }
    return nullptr;
}

TEST(RsaOracle, KeyGenerationDrawsThePrimesOfItsSeed) {
    BN_CTX* bc = BN_CTX_new();
    // e = 3 refuses about three draws in four (3 divides p - 1 or q - 1), so the redraw runs.
    const Bytes e3{0x03};
    for (u32 L : {128u, 64u}) {
        for (const Bytes& e : {Bytes(E65537, E65537 + 3), e3}) {
            const u32 w = L / 8, h = L / 2;
            u32 seed[32];
            for (u32 i = 0; i < 32; ++i) seed[i] = 0x9E3779B9u * (i + 1) ^ (L << 8) ^ e.back();
            std::vector<u32> half1(seed, seed + w), half2(seed + w, seed + 2 * w);
            u8 f[7][128];
            ASSERT_EQ(RSA_GenerateKey(seed, f[0], f[1], f[2], f[3], f[4], f[5], f[6], L, e.data(),
                                      u32(e.size())), 0u);
            Bn p = ToBn(f[2], h), q = ToBn(f[3], h), n = ToBn(f[1], L), d = ToBn(f[0], L);
            Bn e1 = ToBn(e.data(), e.size());
            if (e == Bytes(E65537, E65537 + 3)) {
                // No redraw: the two primes are the first of the two seed halves.
                Bn a = SearchPrime(half1, bc), b = SearchPrime(half2, bc);
                if (BN_cmp(a.get(), b.get()) < 0) std::swap(a, b);
                EXPECT_EQ(BN_cmp(p.get(), a.get()), 0) << L;
                EXPECT_EQ(BN_cmp(q.get(), b.get()), 0) << L;
            }
            // Whatever was drawn, d inverts e.
            Bn phi(BN_new()), pm1(BN_dup(p.get())), qm1(BN_dup(q.get())), t(BN_new());
            BN_sub_word(pm1.get(), 1);
            BN_sub_word(qm1.get(), 1);
            BN_mul(phi.get(), pm1.get(), qm1.get(), bc);
            BN_mod_mul(t.get(), e1.get(), d.get(), phi.get(), bc);
            EXPECT_TRUE(BN_is_one(t.get())) << "e = " << ToHex(e) << " L = " << L;
            BN_mul(t.get(), p.get(), q.get(), bc);
            EXPECT_EQ(BN_cmp(t.get(), n.get()), 0);
        }
    }
    BN_CTX_free(bc);
}

#endif  // KF_HAVE_OPENSSL

}  // namespace
