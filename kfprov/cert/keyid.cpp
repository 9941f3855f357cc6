// Key identifiers of RSA public keys.
#include "cert_build.h"
#include "digest.h"
#include "pkcs1.h"
#include "secure.h"

namespace kf {

// RFC 5280 4.2.1.2, method 1: the SHA-1 of the subjectPublicKey contents, which for RSA is the
// DER RSAPublicKey.
KfResult CertBuild_KeyId(const u8* modulus, u32 modulusLen, const u8* exponent, u32 exponentLen,
                         u8 keyId[20]) {
    if (modulus == nullptr || keyId == nullptr) return KF_ERR_BAD_ARGUMENT;
    if (exponent == nullptr) exponentLen = 3;
    if (modulusLen > 0x3FFFFFFFu || exponentLen > 0x3FFFFFFFu) return KF_ERR_BAD_ARGUMENT;
    Scratch area;
    u32 len = modulusLen + exponentLen + 50;
    if (!area.alloc(len)) return KF_ERR_NO_MEMORY;
    if (KfResult rc =
            PKCS1_EncodePublicKey(modulus, modulusLen, exponent, exponentLen, area.data(), &len);
        rc != KF_OK)
        return rc;
    Sha1_Digest(area.data(), len, keyId);
    return KF_OK;
}

}  // namespace kf
