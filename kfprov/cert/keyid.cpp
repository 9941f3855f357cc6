// RSA public keys in DER and the key identifiers made from them.
#include <cstring>

#include "buffer.h"
#include "der_records.h"
#include "der_schema.h"
#include "digest.h"
#include "cert_build.h"
#include "rsa_pubkey.h"
#include "secure.h"

namespace kf {
namespace {

constexpr u8 EXPONENT_65537[3] = {0x01, 0x00, 0x01};

}  // namespace

KfResult CertRsa_EncodePublicKey(const u8* modulus, u32 modulusLen, const u8* exponent,
                                 u32 exponentLen, u8* out, u32* outLen) {
    RsaPubKeyRec key{};
    key.modulus = DerBlob{modulusLen, modulus};
    key.pubExp = exponent == nullptr ? DerBlob{3, EXPONENT_65537} : DerBlob{exponentLen, exponent};
    return X509_EncodeObject(KF_ENCODING_DER, KF_STRUCT_RSA_PUBLIC_KEY, &key, out, outLen);
}

KfResult CertRsa_DecodePublicKey(const u8* der, u32 derLen, u8* modulusOut, u32* modulusLen,
                                 u8* exponentOut, u32* exponentLen) {
    void* object = nullptr;
    if (KfResult rc = X509_DecodeObject(KF_ENCODING_DER, KF_STRUCT_RSA_PUBLIC_KEY, der, &derLen,
                                        DECODE_NOCOPY, &object);
        rc != KF_OK)
        return rc;
    RsaPubKeyRec key;
    std::memcpy(&key, object, sizeof key);
    KfResult rc = Buf_CopyOut(modulusOut, modulusLen, key.modulus.data, key.modulus.length);
    if (rc == KF_OK)
        rc = Buf_CopyOut(exponentOut, exponentLen, key.pubExp.data, key.pubExp.length);
    ASN_FreeObject(object);
    return rc;
}

// RFC 5280 4.2.1.2, method 1: the SHA-1 of the subjectPublicKey contents, which for RSA is the
// DER RSAPublicKey.
KfResult CertBuild_KeyId(const u8* modulus, u32 modulusLen, const u8* exponent, u32 exponentLen,
                        u8 keyId[20]) {
    if (modulus == nullptr || keyId == nullptr) return KF_ERR_BAD_ARGUMENT;
    if (exponent == nullptr) exponentLen = 3;
    if (modulusLen > 0x7FFFFFFFu - 50 - exponentLen) return KF_ERR_BAD_ARGUMENT;
    Scratch area;
    u32 len = modulusLen + exponentLen + 50;
    if (!area.alloc(len)) return KF_ERR_NO_MEMORY;
    if (KfResult rc = CertRsa_EncodePublicKey(modulus, modulusLen, exponent, exponentLen,
                                              area.data(), &len);
        rc != KF_OK)
        return rc;
    Sha1_Digest(area.data(), len, keyId);
    return KF_OK;
}

}  // namespace kf
