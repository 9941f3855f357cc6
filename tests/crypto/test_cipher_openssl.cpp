// OpenSSL as the oracle for triple DES in CBC mode and RC4 on random keys, IVs and data.
// (OpenSSL here has no IDEA; IDEA rests on the published vectors.)
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "cipher_helpers.h"
#include "cipher.h"

namespace {

using kftest::Bytes;
using kftest::ToHex;

// opensslCrypt runs an EVP cipher without padding over in.
Bytes opensslCrypt(const EVP_CIPHER* cipher, const Bytes& key, const Bytes* iv, const Bytes& in, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // EVP_CipherUpdate may write up to a block more than its input, hence the spare room; the
    // resize below trims it.
    Bytes out(in.size() + 16);
    int len = 0, fin = 0;
    // The cipher is set first without a key, because the key length must be fixed before the key
    // bytes are read; RC4 would otherwise take its default 16. With padding off, the output is as
    // long as the input, which must then be whole blocks for a block cipher.
    bool ok = ctx && EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())) == 1 &&
              EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv ? iv->data() : nullptr, encrypt) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &len, in.data(), int(in.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, out.data() + len, &fin) == 1;
    // Freeing a null context is allowed, so this runs whichever step failed.
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_TRUE(ok) << "OpenSSL failed";
    out.resize(size_t(len + fin));
    return out;
}

TEST(CipherOracle, TripleDesCbcMatchesOpenSsl) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-EDE3-CBC", nullptr);
    ASSERT_NE(cipher, nullptr);
    for (uint32_t t = 0; t < 60; ++t) {
        Bytes key = kftest::RandomBytes(24, 1000 + t), iv = kftest::RandomBytes(8, 2000 + t);
        // The product is taken before the remainder: t = 12 gives 85 blocks (680 bytes), and t =
        // 13 wraps to 2 blocks (16 bytes).
        Bytes pt = kftest::RandomBytes(8 * (1 + t * 7 % 90), 3000 + t);
        Bytes ct(pt.size()), back(pt.size()), ivCopy = iv;
        kf::Des3_Cbc(pt.data(), ct.data(), int(pt.size()), ivCopy.data(), key.data(), 1);
        EXPECT_EQ(ToHex(ct), ToHex(opensslCrypt(cipher, key, &iv, pt, true))) << "case " << t;
        Bytes theirs = opensslCrypt(cipher, key, &iv, pt, true);
        // Decrypting OpenSSL's ciphertext tests decryption apart from our own encryption. ivCopy
        // is reused, so an IV changed by the first call would spoil the first block here.
        kf::Des3_Cbc(theirs.data(), back.data(), int(theirs.size()), ivCopy.data(), key.data(), 0);
        EXPECT_EQ(back, pt) << "case " << t;
    }
    EVP_CIPHER_free(cipher);
}

TEST(CipherOracle, Rc4MatchesOpenSsl) {
    // RC4 sits in OpenSSL 3's legacy provider.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading a provider explicitly turns off the automatic loading of the default one, so it is
    // loaded by hand to keep the ordinary algorithms available.
    OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    ASSERT_NE(legacy, nullptr);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    ASSERT_NE(cipher, nullptr);
    uint32_t t = 0;
    for (size_t keyLen : {1u, 5u, 7u, 16u, 32u, 100u, 255u, 256u}) {
        for (size_t len : {1u, 255u, 256u, 257u, 3000u}) {
            Bytes key = kftest::RandomBytes(keyLen, 4000 + t), data = kftest::RandomBytes(len, 5000 + t);
            ++t;
            // The expected bytes must be computed first, because Rc4_Apply overwrites data in
            // place.
            Bytes want = opensslCrypt(cipher, key, nullptr, data, true);
            kf::Rc4_Apply(data.data(), int(len), key.data(), u32(keyLen));
            EXPECT_EQ(ToHex(data), ToHex(want)) << "key " << keyLen << " bytes, data " << len;
        }
    }
    // The cipher came from the legacy provider, so it is released before the providers are
    // unloaded.
    EVP_CIPHER_free(cipher);
    OSSL_PROVIDER_unload(deflt);
    OSSL_PROVIDER_unload(legacy);
}

}  // namespace
