// rsa_pubkey.h - the PKCS#1 RSAPublicKey (RFC 8017 A.1.1) as the certificate code needs it.
#pragma once

#include "kfprov.h"

namespace kf {

// CertRsa_EncodePublicKey encodes SEQUENCE { modulus, publicExponent } under the output-buffer
// convention; a null exponent means 65537. Results of the schema encoder.
KfResult CertRsa_EncodePublicKey(const u8* modulus, u32 modulusLen, const u8* exponent,
                                 u32 exponentLen, u8* out, u32* outLen);

// CertRsa_DecodePublicKey decodes an RSAPublicKey and copies the modulus, then the exponent,
// each by the output-buffer convention (a null length skips it), stopping at the first failure.
KfResult CertRsa_DecodePublicKey(const u8* der, u32 derLen, u8* modulusOut, u32* modulusLen,
                                 u8* exponentOut, u32* exponentLen);

}  // namespace kf
