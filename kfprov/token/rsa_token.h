// rsa_token.h - signing, verification and RSA encryption with the token's keys or an outside
// public key.
#pragma once

#include "bulk.h"
#include "device.h"

namespace kf {

// Crypt_HashAlgOfSignAlg maps a signature algorithm to the hash it implies; an unknown one
// stores itself and gives 57.
KfResult Crypt_HashAlgOfSignAlg(u32 signAlg, u32* hashAlg);

// Crypt_GetKeyModulus finds the modulus of a key source under the output-buffer convention.
// Results: 0, 2, 8, 47, 60 unknown source, and the certificate and key decoders' results.
KfResult Crypt_GetKeyModulus(const DeviceContext& ctx, u32 keySource, const u8* keyData,
                             u32 keyDataLen, u8* modulusOut, u32* modulusLen);

// PKCS1_EncodeDigestInfo / PKCS1_DecodeDigestInfo: the DigestInfo of PKCS#1 v1.5 (RFC 8017
// section 9.2) with a NULL parameter. Decoding maps the OID back to its id (unknown: id 0 and
// 58, after the digest was copied out).
KfResult PKCS1_EncodeDigestInfo(const u8* hash, u32 hashLen, u32 hashAlg, u8* out, u32* outLen);
KfResult PKCS1_DecodeDigestInfo(const u8* der, u32 derLen, u32* hashAlg, u8* digestOut,
                                u32* digestLen);

// Token_CheckPrivateKey: 88 key index not 1 or 2, 37 not logged in, 45 no private key there.
KfResult Token_CheckPrivateKey(const DeviceContext& ctx, u32 keyIndex);

// Token_MessageOrSubstitute finishes a decryption: block (k bytes, the private operation's
// result for the k-byte ciphertext cipher, k at most 256) receives at its start the message
// of a sound type 2 block or, for any other block or a ciphertext not below the modulus, the
// substitute message keyed by the private exponent and the ciphertext; *messageLen its length.
// Returns the all-ones mask for a sound block, else 0. No branch and no memory index depends
// on the block, the ciphertext or the key.
u32 Token_MessageOrSubstitute(const RsaPrivateKeyRecord& key, const u8* cipher, u8* block, u32 k,
                              u32* messageLen);

// The device operations; see their declarations in kfprov.h.
KfResult Token_SignHash(const DeviceContext& ctx, const u8* hash, u32 hashLen, u32 signAlg,
                        u32 keyIndex, u8* signature, u32* signatureLen);
KfResult Token_Sign(const DeviceContext& ctx, const u8* data, u32 dataLen, u32 signAlg,
                    u32 keyIndex, u8* signature, u32* signatureLen);
KfResult Token_VerifySign(const DeviceContext& ctx, const u8* data, u32 dataLen, u32 signAlg,
                          u32 keySource, const u8* signature, u32 signatureLen,
                          const u8* keyData, u32 keyDataLen);
KfResult Token_PublicEncrypt(const DeviceContext& ctx, const u8* in, u32 inLen, u32 keySource,
                             u8* out, u32* outLen, const u8* keyData, u32 keyDataLen);
KfResult Token_PrivateDecrypt(const DeviceContext& ctx, const u8* in, u32 inLen, u32 keyIndex,
                              u8* out, u32* outLen);
// Token_ImportSessionKey decrypts a wrapped session key. A block that is not a sound type 2
// block of at most 32 bytes gives a random key of the algorithm's generated length (or 10
// when explicit rejection is set). The handle is null on every failure.
KfResult Token_ImportSessionKey(const DeviceContext& ctx, const u8* in, u32 inLen, u32 algId,
                                u32 keyIndex, SessionKey** sessionKey);

}  // namespace kf
