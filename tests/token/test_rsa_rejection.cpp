// Decryption offers no padding oracle: every malformed block decrypts, with result 0, to a
// substitute message that depends only on the key and the ciphertext; sound blocks give their
// message. The explicit-rejection setting brings the error back.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>
#include <set>

#include "openssl_rsa.h"

using namespace kftest;

namespace {

constexpr u32 K = 128;

// typeTwo lays out 00 02 PS 00 message with psLen padding bytes of value 0x5A.
Bytes typeTwo(u32 psLen, const Bytes& message) {
    Bytes b(K, 0x5A);
    b[0] = 0x00, b[1] = 0x02;
    b[2 + psLen] = 0x00;
    std::memcpy(b.data() + 3 + psLen, message.data(), message.size());
    return b;
}

Bytes pattern(u32 len, u8 seed) {
    Bytes b(len);
    for (u32 i = 0; i < len; ++i) b[i] = static_cast<u8>(seed + 3 * i);
    return b;
}

// addTo returns a + b over K bytes, or an empty vector when the sum does not fit.
Bytes addTo(const Bytes& a, const Bytes& b) {
    Bytes sum(K);
    unsigned carry = 0;
    for (size_t i = K; i-- > 0;) {
        unsigned s = a[i] + b[i] + carry;
        sum[i] = static_cast<u8>(s);
        carry = s >> 8;
    }
    return carry != 0 ? Bytes{} : sum;
}

// The substitute as the implicit-rejection construction defines it, computed with OpenSSL's
// SHA-256 and HMAC: KDK = HMAC(SHA-256(d), c); PRF block i = HMAC(KDK, i || label || bits);
// 128 two-byte length candidates, masked, the last one below k - 10 chosen; the message is the
// end of a k-byte PRF output.
Bytes expectedSubstitute(EVP_PKEY* key, const Bytes& cipher) {
    BIGNUM* d = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d), 1);
    Bytes dBytes(K);
    BN_bn2binpad(d, dBytes.data(), K);
    BN_clear_free(d);
    u8 dHash[32], kdk[32];
    SHA256(dBytes.data(), K, dHash);
    unsigned int macLen = 32;
    HMAC(EVP_sha256(), dHash, 32, cipher.data(), K, kdk, &macLen);
    auto prf = [&](const std::string& label, size_t len) {
        Bytes out;
        for (unsigned i = 0; out.size() < len; ++i) {
            Bytes in = {static_cast<u8>(i >> 8), static_cast<u8>(i)};
            in.insert(in.end(), label.begin(), label.end());
            in.push_back(static_cast<u8>(len * 8 >> 8));
            in.push_back(static_cast<u8>(len * 8));
            u8 tag[32];
            HMAC(EVP_sha256(), kdk, 32, in.data(), in.size(), tag, &macLen);
            out.insert(out.end(), tag, tag + 32);
        }
        out.resize(len);
        return out;
    };
    Bytes candidates = prf("length", 256), message = prf("message", K);
    u32 limit = K - 10, mask = 127, len = 0;
    for (size_t i = 0; i < 128; ++i) {
        u32 c = (u32(candidates[2 * i]) << 8 | candidates[2 * i + 1]) & mask;
        if (c < limit) len = c;
    }
    return Bytes(message.end() - len, message.end());
}

class RsaRejection : public RsaKeyTest {
protected:
    KfResult decrypt(const Bytes& c, Bytes& out) {
        out.assign(K, 0xEE);
        u32 len = K;
        KfResult rc = Crypt_PrivateDecrypt(dev, c.data(), static_cast<u32>(c.size()), 1, out.data(),
                                           &len);
        out.resize(rc == KF_OK ? len : 0);
        return rc;
    }

    struct Bad {
        const char* kind;
        Bytes cipher;
        Bytes naive;      // what an unpadder that trusts the block would return, if anything
    };
    std::vector<Bad> badCiphertexts() {
        Bytes m16 = pattern(16, 1);
        Bytes type1(K, 0xFF);
        type1[0] = 0, type1[1] = 1, type1[K - 17] = 0;
        std::memcpy(type1.data() + K - 16, m16.data(), 16);
        Bytes type0(K, 0);
        std::memcpy(type0.data() + K - 16, m16.data(), 16);
        Bytes type3 = typeTwo(20, m16);
        type3[1] = 3;
        Bytes leading = typeTwo(20, m16);
        leading[0] = 1;
        Bytes noSeparator(K, 0x5A);
        noSeparator[0] = 0, noSeparator[1] = 2;
        std::vector<Bad> bad = {
            {"type 1", RawEncrypt(key.get(), type1), m16},
            {"type 0", RawEncrypt(key.get(), type0), m16},
            {"type 3", RawEncrypt(key.get(), type3), m16},
            {"first byte 01", RawEncrypt(key.get(), leading), m16},
            {"no separator", RawEncrypt(key.get(), noSeparator), {}},
            {"7 padding bytes", RawEncrypt(key.get(), typeTwo(7, pattern(K - 10, 9))), pattern(K - 10, 9)},
            {"1 padding byte", RawEncrypt(key.get(), typeTwo(1, pattern(K - 4, 7))), pattern(K - 4, 7)},
            {"no padding", RawEncrypt(key.get(), typeTwo(0, pattern(K - 3, 5))), pattern(K - 3, 5)},
            {"zero", Bytes(K, 0), {}},
            {"c = n", modulus, {}},
        };
        // c + n decrypts to the same sound block as c: only the range check refuses it.
        for (int tries = 0; tries < 500; ++tries) {
            Bytes c = Pkcs1Encrypt(key.get(), m16);
            Bytes shifted = addTo(c, modulus);
            if (shifted.empty()) continue;
            bad.push_back({"c + n", shifted, m16});
            break;
        }
        EXPECT_EQ(bad.size(), 11u) << "no ciphertext c with c + n below 2^1024 found";
        return bad;
    }
};

}  // namespace

TEST_F(RsaRejection, BadBlocksOfEveryKindGiveADeterministicSubstitute) {
    // Substitutes of at least 8 bytes must all differ. Shorter ones may meet by chance: a
    // length is uniform in 0..k-11, so two empty substitutes among eleven happen about once
    // in 250 keys.
    std::set<std::string> seen;
    size_t distinctable = 0;
    std::vector<Bad> bad = badCiphertexts();
    for (const Bad& b : bad) {
        Bytes first, again;
        ASSERT_EQ(decrypt(b.cipher, first), 0u) << b.kind;
        ASSERT_EQ(decrypt(b.cipher, again), 0u) << b.kind;
        EXPECT_EQ(ToHex(first), ToHex(again)) << b.kind << ": the same ciphertext, the same answer";
        EXPECT_LE(first.size(), K - 11) << b.kind << ": no longer than a real message can be";
        Bytes padded(K - b.cipher.size(), 0);
        padded.insert(padded.end(), b.cipher.begin(), b.cipher.end());
        EXPECT_EQ(ToHex(first), ToHex(expectedSubstitute(key.get(), padded))) << b.kind;
        if (!b.naive.empty()) {
            EXPECT_NE(ToHex(first), ToHex(b.naive)) << b.kind;
        }
        if (first.size() >= 8) {
            seen.insert(ToHex(first));
            ++distinctable;
        }
        // The ciphertext as a shorter input (leading zero bytes dropped) is the same number.
        size_t zeros = 0;
        while (zeros < b.cipher.size() && b.cipher[zeros] == 0) ++zeros;
        if (zeros > 0) {
            Bytes shorter(b.cipher.begin() + static_cast<long>(zeros), b.cipher.end());
            ASSERT_EQ(decrypt(shorter, again), 0u) << b.kind;
            EXPECT_EQ(ToHex(again), ToHex(first)) << b.kind;
        }
    }
    EXPECT_EQ(seen.size(), distinctable) << "different ciphertexts, different substitutes";

    ExplicitRejection on;
    for (const Bad& b : bad) {
        Bytes out;
        EXPECT_EQ(decrypt(b.cipher, out), u32(KF_ERR_BAD_PADDING)) << b.kind;
    }
}

TEST_F(RsaRejection, SoundBlocksGiveTheirMessage) {
    struct Good {
        Bytes cipher, message;
    };
    std::vector<Good> good;
    for (u32 len : {0u, 1u, 16u, K - 11})
        good.push_back({Pkcs1Encrypt(key.get(), pattern(len, 0x31)), pattern(len, 0x31)});
    // Exactly 8 padding bytes, and a message that starts with zero bytes.
    Bytes zeros = pattern(K - 11, 0x40);
    zeros[0] = zeros[1] = 0;
    good.push_back({RawEncrypt(key.get(), typeTwo(8, zeros)), zeros});
    for (int pass = 0; pass < 2; ++pass) {
        std::unique_ptr<ExplicitRejection> on(pass == 1 ? new ExplicitRejection : nullptr);
        for (const Good& g : good) {
            Bytes out;
            ASSERT_EQ(decrypt(g.cipher, out), 0u) << g.message.size();
            EXPECT_EQ(ToHex(out), ToHex(g.message));
        }
    }
}

// Substitutes for random ciphertexts: their lengths spread over the range of real messages
// as a uniform choice would, and the output-buffer convention holds for them as for any.
TEST_F(RsaRejection, SubstituteLengthsArePlausible) {
    std::vector<u32> lengths;
    for (int i = 0; i < 300; ++i) {
        Bytes c(K);
        ASSERT_EQ(RAND_bytes(c.data(), K), 1);
        c[0] &= 0x7F;                                   // below every 1024-bit modulus
        Bytes out;
        ASSERT_EQ(decrypt(c, out), 0u);
        lengths.push_back(static_cast<u32>(out.size()));
    }
    std::set<u32> distinct(lengths.begin(), lengths.end());
    double mean = 0;
    for (u32 l : lengths) mean += l;
    mean /= static_cast<double>(lengths.size());
    EXPECT_LE(*distinct.rbegin(), K - 11);
    EXPECT_LT(*distinct.begin(), 15u);
    EXPECT_GT(*distinct.rbegin(), 100u);
    EXPECT_GT(distinct.size(), 60u);
    EXPECT_GT(mean, 45.0);                            // uniform over 0..117: mean 58.5
    EXPECT_LT(mean, 72.0);

    // A size query, a buffer one byte short (8, nothing written) and an exact buffer.
    Bytes c = badCiphertexts()[0].cipher, full;
    ASSERT_EQ(decrypt(c, full), 0u);
    u32 len = 0;
    EXPECT_EQ(Crypt_PrivateDecrypt(dev, c.data(), K, 1, nullptr, &len), 0u);
    EXPECT_EQ(len, full.size());
    if (!full.empty()) {
        Bytes out(K, 0xEE);
        len = static_cast<u32>(full.size() - 1);
        EXPECT_EQ(Crypt_PrivateDecrypt(dev, c.data(), K, 1, out.data(), &len),
                  u32(KF_ERR_BUFFER_TOO_SMALL));
        EXPECT_EQ(len, full.size());
        EXPECT_EQ(ToHex(out), ToHex(Bytes(K, 0xEE)));
    }
    Bytes exact(full.size() + 4, 0xEE);
    len = static_cast<u32>(full.size());
    ASSERT_EQ(Crypt_PrivateDecrypt(dev, c.data(), K, 1, exact.data(), &len), 0u);
    EXPECT_EQ(ToHex(exact.data(), len), ToHex(full));
    EXPECT_EQ(ToHex(exact.data() + len, 4), "eeeeeeee") << "nothing past the message";
}

TEST_F(RsaRejection, ImportOfABadBlockGivesARandomKey) {
    const CryptFunctionList* t = nullptr;
    ASSERT_EQ(Crypt_GetFunctionList(&t), 0u);
    Bytes key24 = pattern(24, 0x11);
    Bytes type1(K, 0xFF);
    type1[0] = 0, type1[1] = 1, type1[K - 25] = 0;
    std::memcpy(type1.data() + K - 24, key24.data(), 24);
    Bytes bad = RawEncrypt(key.get(), type1), good = Pkcs1Encrypt(key.get(), key24);

    auto import = [&](const Bytes& c, Bytes& bytes) {
        void* handle = reinterpret_cast<void*>(1);
        KfResult rc = t->ImportSessionKey(dev, c.data(), K, KF_CIPHER_DES3_CBC, 1, &handle);
        bytes.clear();
        if (handle != nullptr) {
            const auto* k = static_cast<const KeyHeader*>(handle);
            bytes.assign(k->key, k->key + k->keyLength);
            t->DestroySessionKey(dev, handle);
        }
        return rc;
    };
    Bytes a, b;
    ASSERT_EQ(import(good, a), 0u);
    EXPECT_EQ(ToHex(a), ToHex(key24));
    ASSERT_EQ(import(bad, a), 0u);
    ASSERT_EQ(import(bad, b), 0u);
    EXPECT_EQ(a.size(), 24u) << "the size of a generated 3DES key";
    EXPECT_NE(ToHex(a), ToHex(key24));
    EXPECT_NE(ToHex(a), ToHex(b)) << "a fresh random key each time";

    ExplicitRejection on;
    EXPECT_EQ(import(bad, a), u32(KF_ERR_BAD_PADDING));
    EXPECT_TRUE(a.empty());
    ASSERT_EQ(import(good, a), 0u);
    EXPECT_EQ(ToHex(a), ToHex(key24));
}
