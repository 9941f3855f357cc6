/*
 * Gives the RSA tests a second implementation to hold the token against. The fixture logs in, has
 * the token generate key pair 1 and loads the returned DER into OpenSSL, so both sides work with
 * the same key. The digest wrappers let OpenSSL hash and pad, while the raw and PKCS#1 calls share
 * one helper and differ only in direction and padding mode.
 */
#include "openssl_rsa.h"

#include <openssl/rsa.h>

namespace kftest {

PKey PrivateKeyFromDer(const Bytes& der) {
    // d2i_PrivateKey advances the pointer it is given, hence the local copy. It returns null for
    // DER it cannot parse, which SetUp catches.
    const u8* p = der.data();
    return PKey(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())),
                EVP_PKEY_free);
}

bool OpenSslVerify(EVP_PKEY* key, const EVP_MD* md, const Bytes& data, const Bytes& sig) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, sig.data(), sig.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

Bytes OpenSslSign(EVP_PKEY* key, const EVP_MD* md, const Bytes& data) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t len = 0;
    EVP_DigestSignInit(ctx, nullptr, md, nullptr, key);
    EVP_DigestSign(ctx, nullptr, &len, data.data(), data.size());
    Bytes sig(len);
    EVP_DigestSign(ctx, sig.data(), &len, data.data(), data.size());
    EVP_MD_CTX_free(ctx);
    // The call with a null buffer yields only an upper bound; the second sets the length really
    // written.
    sig.resize(len);
    return sig;
}

namespace {

Bytes rawOperation(EVP_PKEY* key, const Bytes& block, bool priv, int padding) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EXPECT_EQ(priv ? EVP_PKEY_sign_init(ctx) : EVP_PKEY_encrypt_init(ctx), 1);
    EVP_PKEY_CTX_set_rsa_padding(ctx, padding);
    Bytes out(static_cast<size_t>(EVP_PKEY_get_size(key)));
    size_t len = out.size();
    // Without padding the block must be as long as the modulus, 128 bytes for a 1024-bit key, and
    // below it as a number. A refusal fails the test, yet the buffer is still returned.
    int rc = priv ? EVP_PKEY_sign(ctx, out.data(), &len, block.data(), block.size())
                  : EVP_PKEY_encrypt(ctx, out.data(), &len, block.data(), block.size());
    EXPECT_EQ(rc, 1) << "OpenSSL refused the block " << ToHex(block);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

}  // namespace

Bytes RawSign(EVP_PKEY* key, const Bytes& block) {
    return rawOperation(key, block, true, RSA_NO_PADDING);
}
Bytes RawEncrypt(EVP_PKEY* key, const Bytes& block) {
    return rawOperation(key, block, false, RSA_NO_PADDING);
}
Bytes Pkcs1Encrypt(EVP_PKEY* key, const Bytes& message) {
    return rawOperation(key, message, false, RSA_PKCS1_PADDING);
}

void RsaKeyTest::SetUp() {
    TokenTest::SetUp();
    Login();
    privDer = GenerateKey(1, 1024, &pubDer);
    key = PrivateKeyFromDer(privDer);
    ASSERT_NE(key, nullptr);
    modulus.resize(128);
    u32 len = 128;
    ASSERT_EQ(Crypt_ReadPublicKey(dev, 1, modulus.data(), &len), 0u);
}

}  // namespace kftest
