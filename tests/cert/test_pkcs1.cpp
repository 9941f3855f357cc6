// RSA keys as PKCS#1 DER, with OpenSSL's encodings as the oracle where it is available.
#include <gtest/gtest.h>

#include <cstring>

#include "hex.h"
#include "pkcs1.h"

#ifdef KF_HAVE_OPENSSL
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#endif

using namespace kf;
using namespace kftest;

TEST(Pkcs1PublicKey, SignByteAndSizeNegotiation) {
    // 0xC3 has its top bit set, so the encoder has to put a 00 before the modulus.
    Bytes modulus(128, 0xC3);
    u8 der[200];
    u32 len = sizeof der;
    // A null exponent selects 01 00 01, and the length of 99 given with it must be ignored.
    ASSERT_EQ(PKCS1_EncodeRSAPublicKey(modulus.data(), 128, nullptr, 99, der, &len), 0u);
    // SEQUENCE { INTEGER 00 || modulus (129 bytes), INTEGER 01 00 01 }
    Bytes expected = FromHex("30818902818100");
    // The outer length 0x89 is 137: 3 header bytes and 129 content bytes for the modulus, plus 5
    // for the exponent.
    expected.insert(expected.end(), modulus.begin(), modulus.end());
    Bytes e = FromHex("0203010001");
    expected.insert(expected.end(), e.begin(), e.end());
    EXPECT_EQ(ToHex(der, len), ToHex(expected));

    u8 m[256], x[8];
    std::memset(x, 0xEE, sizeof x);
    // 64 is too small for the modulus while x has room, so the error can only come from the first
    // output.
    u32 mLen = 64, xLen = sizeof x;
    EXPECT_EQ(PKCS1_DecodeRSAPublicKey(der, len, m, &mLen, x, &xLen), u32(KF_ERR_BUFFER_TOO_SMALL));
    EXPECT_EQ(mLen, 128u);
    EXPECT_EQ(xLen, sizeof x);
    EXPECT_EQ(x[0], 0xEE) << "the exponent is not touched after the modulus failed";
    mLen = sizeof m;
    ASSERT_EQ(PKCS1_DecodeRSAPublicKey(der, len, m, &mLen, x, &xLen), 0u);
    EXPECT_EQ(Bytes(m, m + mLen), modulus);
    EXPECT_EQ(ToHex(x, xLen), "010001");

    // Malformed keys are refused, never read past their end.
    for (const char* hex : {"300602010002", "3106020101020101", "30"}) {
        // In turn: a SEQUENCE that claims 6 bytes but has 4, well-formed integers under a SET tag,
        // and a tag with no length.
        Bytes in = FromHex(hex);
        // Both lengths are reset on each pass because the calls overwrite them.
        mLen = sizeof m, xLen = sizeof x;
        EXPECT_NE(PKCS1_DecodeRSAPublicKey(in.data(), static_cast<u32>(in.size()), m, &mLen, x, &xLen),
                  0u) << hex;
    }
}

#ifdef KF_HAVE_OPENSSL
namespace {

Bytes BigNumBytes(const EVP_PKEY* key, const char* name) {
    // Starting from null makes OpenSSL allocate the number, which this function then frees. The
    // result is big-endian without leading zeros, the form in which the PKCS1 functions take and
    // return values.
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

}  // namespace

TEST(Pkcs1Oracle, KeysEncodeAsOpenSslEncodesThem) {
    for (int bits : {512, 1024, 2048}) {
        EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
        ASSERT_NE(key, nullptr);
        const char* names[8] = {OSSL_PKEY_PARAM_RSA_N,          OSSL_PKEY_PARAM_RSA_E,
                                OSSL_PKEY_PARAM_RSA_D,          OSSL_PKEY_PARAM_RSA_FACTOR1,
                                OSSL_PKEY_PARAM_RSA_FACTOR2,    OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                OSSL_PKEY_PARAM_RSA_EXPONENT2,  OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
        // The names follow the field order of RSAPrivateKey, which is also the argument order of
        // both calls below, so one index serves for input, output and comparison.
        Bytes v[8];
        for (int i = 0; i < 8; ++i) v[i] = BigNumBytes(key, names[i]);

        // The first call, with null, returns the size. The second writes the DER and moves p past
        // it, so expected.data() itself is not passed.
        int privLen = i2d_PrivateKey(key, nullptr);
        Bytes expected(static_cast<size_t>(privLen));
        u8* p = expected.data();
        i2d_PrivateKey(key, &p);
        Bytes ours(2000);
        u32 len = static_cast<u32>(ours.size());
        ASSERT_EQ(PKCS1_EncodeRSAPrivateKey(
                      v[0].data(), u32(v[0].size()), v[1].data(), u32(v[1].size()), v[2].data(),
                      u32(v[2].size()), v[3].data(), u32(v[3].size()), v[4].data(), u32(v[4].size()),
                      v[5].data(), u32(v[5].size()), v[6].data(), u32(v[6].size()), v[7].data(),
                      u32(v[7].size()), ours.data(), &len), 0u);
        EXPECT_EQ(ToHex(ours.data(), len), ToHex(expected)) << bits;

        u8 out[8][512];
        u32 outLen[8];
        for (u32& l : outLen) l = 512;
        // Decoding starts from OpenSSL's bytes, not from ours, so a mistake shared by our encoder
        // and decoder cannot cancel out.
        ASSERT_EQ(PKCS1_DecodeRSAPrivateKey(expected.data(), u32(expected.size()), out[0], &outLen[0],
                                            out[1], &outLen[1], out[2], &outLen[2], out[3], &outLen[3],
                                            out[4], &outLen[4], out[5], &outLen[5], out[6], &outLen[6],
                                            out[7], &outLen[7]), 0u);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(ToHex(out[i], outLen[i]), ToHex(v[i])) << bits << " " << i;

        int pubLen = i2d_PublicKey(key, nullptr);
        Bytes pubExpected(static_cast<size_t>(pubLen));
        p = pubExpected.data();
        i2d_PublicKey(key, &p);
        // len still holds the size of the private key and has to become the capacity again.
        len = static_cast<u32>(ours.size());
        ASSERT_EQ(PKCS1_EncodeRSAPublicKey(v[0].data(), u32(v[0].size()), v[1].data(),
                                           u32(v[1].size()), ours.data(), &len), 0u);
        EXPECT_EQ(ToHex(ours.data(), len), ToHex(pubExpected)) << bits;
        EVP_PKEY_free(key);
    }
}
#endif
