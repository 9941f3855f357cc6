// Verification accepts exactly the PKCS#1 v1.5 block of a DER DigestInfo, for the hash that
// signAlg names, from a signature value below the modulus; OpenSSL judges the same inputs.
#include <openssl/rsa.h>

#include <cstring>

#include "openssl_rsa.h"

using namespace kftest;

namespace {

constexpr u32 K = 128;

// block lays out 00 01 FF.. 00 content; the padding fills what content leaves.
Bytes block(const Bytes& content) {
    Bytes b(K, 0xFF);
    b[0] = 0x00, b[1] = 0x01;
    b[K - 1 - content.size()] = 0x00;
    std::memcpy(b.data() + K - content.size(), content.data(), content.size());
    return b;
}

Bytes cat(const char* hex, const Bytes& tail, const char* after = "") {
    Bytes b = FromHex(hex), a = FromHex(after);
    b.insert(b.end(), tail.begin(), tail.end());
    b.insert(b.end(), a.begin(), a.end());
    return b;
}

Bytes digestOf(const EVP_MD* md, const Bytes& data) {
    Bytes d(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), d.data(), &len, md, nullptr);
    d.resize(len);
    return d;
}

// OpenSSL's verdict on a signature over a digest it is told the hash of.
bool openSslAccepts(EVP_PKEY* key, const EVP_MD* md, const Bytes& digest, const Bytes& sig) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    bool ok = EVP_PKEY_verify_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_CTX_set_signature_md(ctx, md) == 1 &&
              EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

class StrictVerify : public RsaKeyTest {
protected:
    Bytes data = FromText("one message, many encodings of its signature");
    KfResult verify(const Bytes& d, u32 signAlg, const Bytes& sig) {
        return Crypt_VerifySign(dev, d.data(), static_cast<u32>(d.size()), signAlg, 1, sig.data(),
                                static_cast<u32>(sig.size()), nullptr, 0);
    }
};

}  // namespace

TEST_F(StrictVerify, OnlyTheExactBlockOfTheNamedHashVerifies) {
    Bytes sha1 = digestOf(EVP_sha1(), data), md5 = digestOf(EVP_md5(), data);
    Bytes sha1Info = cat("3021300906052b0e03021a05000414", sha1);
    Bytes flipped = sha1Info;
    flipped.back() ^= 1;
    Bytes fe = block(sha1Info);
    fe[10] = 0xFE;
    Bytes type2 = block(sha1Info);
    type2[1] = 0x02;
    // md: the hash of the data that the block carries (what OpenSSL is asked to check). OpenSSL
    // gives the token's verdict except where signAlg 1 names no hash and where parameters are
    // absent, a form PKCS#1 allows and OpenSSL refuses.
    enum Md { SHA1, MD5 };
    struct Case {
        const char* kind;
        Bytes block;
        u32 signAlg;
        Md md;
        KfResult rc;
        bool openSslRefuses = false;
    } cases[] = {
        {"SHA-1, NULL parameters", block(sha1Info), KF_SIGN_SHA1_RSA, SHA1, KF_OK},
        {"SHA-1 under GBECSHA1", block(sha1Info), KF_SIGN_GBEC_SHA1, SHA1, KF_OK},
        {"SHA-1 under \"RSA\"", block(sha1Info), KF_SIGN_RSA, SHA1, KF_OK},
        {"MD5, NULL parameters", block(cat("3020300c06082a864886f70d020505000410", md5)), KF_SIGN_MD5_RSA, MD5, KF_OK},
        {"MD5 under \"RSA\"", block(cat("3020300c06082a864886f70d020505000410", md5)), KF_SIGN_RSA, MD5, KF_OK},
        {"SHA-1, parameters absent", block(cat("301f300706052b0e03021a0414", sha1)), KF_SIGN_SHA1_RSA, SHA1, KF_OK, true},
        {"another digest", block(flipped), KF_SIGN_SHA1_RSA, SHA1, KF_ERR_BAD_SIGNATURE},
        {"MD5 DigestInfo, SHA1withRSA asked", block(cat("3020300c06082a864886f70d020505000410", md5)), KF_SIGN_SHA1_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
        {"SHA-1 DigestInfo, MD5withRSA asked", block(sha1Info), KF_SIGN_MD5_RSA, MD5, KF_ERR_MALFORMED_SIGNATURE},
        {"garbage after the DigestInfo", block(cat("3021300906052b0e03021a05000414", sha1, "dead")), KF_SIGN_SHA1_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
        {"trailing bytes in the SEQUENCE", block(cat("3023300906052b0e03021a05000414", sha1, "0000")), KF_SIGN_SHA1_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
        {"trailing bytes in the AlgorithmIdentifier", block(cat("3023300b06052b0e03021a05000000 0414", sha1)), KF_SIGN_SHA1_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
        {"non-empty NULL", block(cat("3022300a06052b0e03021a0501000414", sha1)), KF_SIGN_SHA1_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
        {"parameters not NULL", block(cat("3021300906052b0e03021a04000414", sha1)), KF_SIGN_SHA1_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
        {"long-form outer length", block(cat("308121300906052b0e03021a05000414", sha1)), KF_SIGN_SHA1_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
        {"long-form AlgorithmIdentifier length", block(cat("30223081 0906052b0e03021a05000414", sha1)), KF_SIGN_SHA1_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
        {"long-form digest length", block(cat("3022300906052b0e03021a0500048114", sha1)), KF_SIGN_SHA1_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
        {"non-minimal OID", block(cat("3022300a06062b0e0302801a05000414", sha1)), KF_SIGN_SHA1_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
        {"19-byte digest", block(cat("3020300906052b0e03021a05000413", Bytes(sha1.begin(), sha1.end() - 1))), KF_SIGN_SHA1_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
        {"bare digest, no DigestInfo", block(sha1), KF_SIGN_SHA1_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
        {"unknown OID under \"RSA\"", block(cat("3021300906052b0e03021b05000414", sha1)), KF_SIGN_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
        {"padding byte FE", fe, KF_SIGN_SHA1_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
        {"block type 2", type2, KF_SIGN_SHA1_RSA, SHA1, KF_ERR_MALFORMED_SIGNATURE},
    };
    for (const Case& c : cases) {
        Bytes sig = RawSign(key.get(), c.block);
        EXPECT_EQ(verify(data, c.signAlg, sig), c.rc) << c.kind;
        // The digest in place of the data passes the same block check.
        Bytes digest = c.md == MD5 ? md5 : sha1;
        EXPECT_EQ(verify(digest, c.signAlg, sig) == KF_OK, c.rc == KF_OK) << c.kind << " (digest)";
        if (c.signAlg != KF_SIGN_RSA) {
            EXPECT_EQ(openSslAccepts(key.get(), c.md == MD5 ? EVP_md5() : EVP_sha1(), digest, sig),
                      c.rc == KF_OK && !c.openSslRefuses) << c.kind << ": OpenSSL disagrees";
        }
    }
}

// The signature value itself: exactly k bytes, below the modulus.
TEST_F(StrictVerify, TheSignatureValueIsBelowTheModulusAndAsLongAsIt) {
    Bytes sig = OpenSslSign(key.get(), EVP_sha1(), data);
    ASSERT_EQ(verify(data, KF_SIGN_SHA1_RSA, sig), 0u);

    // s + n is the same value modulo n; find a signature for which it fits in k bytes.
    bool tried = false;
    for (int i = 0; i < 4000 && !tried; ++i) {
        Bytes msg = FromText("s + n " + std::to_string(i));
        Bytes s = OpenSslSign(key.get(), EVP_sha1(), msg), sum(K);
        unsigned carry = 0;
        for (size_t j = K; j-- > 0;) {
            unsigned t = s[j] + modulus[j] + carry;
            sum[j] = static_cast<u8>(t);
            carry = t >> 8;
        }
        if (carry != 0) continue;
        tried = true;
        EXPECT_EQ(verify(msg, KF_SIGN_SHA1_RSA, s), 0u);
        EXPECT_EQ(verify(msg, KF_SIGN_SHA1_RSA, sum), u32(KF_ERR_MALFORMED_SIGNATURE)) << "s + n";
        EXPECT_FALSE(openSslAccepts(key.get(), EVP_sha1(), digestOf(EVP_sha1(), msg), sum));
    }
    EXPECT_TRUE(tried) << "no signature s with s + n below 2^1024";
    EXPECT_EQ(verify(data, KF_SIGN_SHA1_RSA, modulus), u32(KF_ERR_MALFORMED_SIGNATURE)) << "s = n";

    // A signature whose value has a leading zero byte, sent without it.
    for (int i = 0; i < 4000; ++i) {
        Bytes msg = FromText("leading zero " + std::to_string(i));
        Bytes s = OpenSslSign(key.get(), EVP_sha1(), msg);
        if (s[0] != 0) continue;
        ASSERT_EQ(verify(msg, KF_SIGN_SHA1_RSA, s), 0u);
        Bytes shorter(s.begin() + 1, s.end());
        EXPECT_EQ(verify(msg, KF_SIGN_SHA1_RSA, shorter), u32(KF_ERR_MALFORMED_SIGNATURE));
        EXPECT_FALSE(openSslAccepts(key.get(), EVP_sha1(), digestOf(EVP_sha1(), msg), shorter));
        return;
    }
    ADD_FAILURE() << "no signature with a leading zero byte in 4000";
}

// What the token signs, it verifies: every signature algorithm it can sign with, given the
// data where it can hash it and the digest itself always.
TEST_F(StrictVerify, EveryTokenSignatureStillVerifies) {
    struct Case {
        u32 signAlg;
        const EVP_MD* md;     // null: signed as a hash the caller computed
    } cases[] = {{KF_SIGN_MD5_RSA, EVP_md5()}, {KF_SIGN_SHA1_RSA, EVP_sha1()},
                 {KF_SIGN_GBEC_SHA1, EVP_sha1()}, {KF_SIGN_EC_SHA1, EVP_sha1()},
                 {KF_SIGN_RSA, nullptr}};
    for (const Case& c : cases) {
        Bytes digest = digestOf(c.md != nullptr ? c.md : EVP_sha1(), data);
        Bytes sig(K);
        u32 len = K;
        if (c.md != nullptr) {
            ASSERT_EQ(Crypt_Sign(dev, data.data(), static_cast<u32>(data.size()), c.signAlg, 1,
                                 sig.data(), &len), 0u) << c.signAlg;
            EXPECT_EQ(verify(data, c.signAlg, sig), 0u) << c.signAlg;
            EXPECT_EQ(verify(data, KF_SIGN_RSA, sig), 0u) << c.signAlg << " under \"RSA\"";
        } else {
            ASSERT_EQ(Crypt_SignHash(dev, digest.data(), static_cast<u32>(digest.size()), c.signAlg,
                                     1, sig.data(), &len), 0u);
        }
        EXPECT_EQ(verify(digest, c.signAlg, sig), 0u) << c.signAlg << " (digest)";
    }
}
