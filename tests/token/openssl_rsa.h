// openssl_rsa.h - a logged-in token with key pair 1 and the same key in OpenSSL, which checks
// what the token makes and makes what the token must read.
#pragma once

#include <openssl/evp.h>

#include <memory>

#include "host.h"
#include "token_fixture.h"

namespace kftest {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PKey PrivateKeyFromDer(const Bytes& der);
bool OpenSslVerify(EVP_PKEY* key, const EVP_MD* md, const Bytes& data, const Bytes& sig);
Bytes OpenSslSign(EVP_PKEY* key, const EVP_MD* md, const Bytes& data);
// RawSign / RawEncrypt: the bare private / public operation on a k-byte block built by hand.
Bytes RawSign(EVP_PKEY* key, const Bytes& block);
Bytes RawEncrypt(EVP_PKEY* key, const Bytes& block);
// Pkcs1Encrypt: OpenSSL's own PKCS#1 v1.5 encryption.
Bytes Pkcs1Encrypt(EVP_PKEY* key, const Bytes& message);

// What a host sees of a session key.
struct KeyHeader {
    u32 algId;
    u32 keyLength;
    u8 key[32];
};

// ExplicitRejection switches the decryptor to the explicit error for its lifetime.
struct ExplicitRejection {
    ExplicitRejection() { SetEnv("KFPROV_RSA_EXPLICIT_REJECTION", "1"); }
    ~ExplicitRejection() { UnsetEnv("KFPROV_RSA_EXPLICIT_REJECTION"); }
};

class RsaKeyTest : public TokenTest {
protected:
    Bytes privDer, pubDer, modulus;
    PKey key{nullptr, EVP_PKEY_free};
    void SetUp() override;
};

}  // namespace kftest
