// pkcs1.h - PKCS#1 (RFC 8017, appendix A.1) RSA key encodings in DER.
#pragma once

#include "kfprov.h"

namespace kf {

// PKCS1_EncodeRSAPrivateKey encodes a two-prime RSAPrivateKey (version 0) from the eight
// values in this order into (out, outLen). Results of the DER encoder (0, 2, 8, 56, 60).
KfResult PKCS1_EncodeRSAPrivateKey(const u8* modulus, u32 modulusLen, const u8* pubExp,
                                   u32 pubExpLen, const u8* privExp, u32 privExpLen,
                                   const u8* prime1, u32 prime1Len, const u8* prime2,
                                   u32 prime2Len, const u8* exponent1, u32 exponent1Len,
                                   const u8* exponent2, u32 exponent2Len, const u8* coefficient,
                                   u32 coefficientLen, u8* out, u32* outLen);

// PKCS1_DecodeRSAPrivateKey decodes an RSAPrivateKey and copies its eight values (minimal
// length, big-endian) to their output pairs in order, stopping at the first failing copy. The
// version is not returned. Results of the DER decoder, or of the first failing copy (8).
KfResult PKCS1_DecodeRSAPrivateKey(const u8* der, u32 derLen, u8* modulus, u32* modulusLen,
                                   u8* pubExp, u32* pubExpLen, u8* privExp, u32* privExpLen,
                                   u8* prime1, u32* prime1Len, u8* prime2, u32* prime2Len,
                                   u8* exponent1, u32* exponent1Len, u8* exponent2,
                                   u32* exponent2Len, u8* coefficient, u32* coefficientLen);

// PKCS1_EncodePublicKey encodes an RSAPublicKey; a null exponent stands for 65537 (01 00 01,
// exponentLen ignored). Results of the DER encoder.
KfResult PKCS1_EncodePublicKey(const u8* modulus, u32 modulusLen, const u8* exponent,
                               u32 exponentLen, u8* out, u32* outLen);

// PKCS1_DecodePublicKey decodes an RSAPublicKey and copies the modulus, then the exponent,
// stopping at the first failing copy. Results of the DER decoder, or 8.
KfResult PKCS1_DecodePublicKey(const u8* der, u32 derLen, u8* modulusOut, u32* modulusLen,
                               u8* exponentOut, u32* exponentLen);

}  // namespace kf
