// Verification of PKCS#1 v1.5 signatures (RFC 8017 section 8.2.2).
//
// The recovered block is not parsed: the block a signer makes for the digest it carries is
// built and compared byte for byte. A verifier that tolerates bytes after the DigestInfo,
// other length forms, odd parameters or an encoding of its own lets a forger hide in them the
// freedom a small public exponent needs, and a signature value at or above the modulus is a
// second encoding of the same signature.
#include <cstring>

#include "digest.h"
#include "pkcs1_pad.h"
#include "rsa.h"
#include "rsa_token.h"

namespace kf {
namespace {

constexpr u32 DIGEST_INFO_MAX = 100;
constexpr u32 DIGEST_MAX = 20;         // the digest area: longer digests cannot be compared
constexpr u32 MODULUS_MAX = 256;

struct SignedHash {
    u32 hashAlg;
    u32 digestLen;      // 0: any length, for digests signed under the "NONE" identifier
};
// hash id       digest bytes
constexpr SignedHash SIGNED_HASHES[] = {
    {0,             0},
    {KF_ALG_MD5,    16},
    {KF_ALG_SHA1,   20},
    {KF_ALG_SHA256, 32},
    {KF_ALG_SHA512, 64},
    {KF_ALG_SM3,    32},
};

// digestInfo builds the DER DigestInfo of (digest, hashAlg), with a NULL parameter or, when
// withNull is false, without one (RFC 8017 section 9.2, note 1). Both are short enough for
// one-byte lengths, so dropping the NULL shortens the two SEQUENCEs by two bytes each.
KfResult digestInfo(const u8* digest, u32 digestLen, u32 hashAlg, bool withNull, u8* out,
                    u32* outLen) {
    if (KfResult rc = PKCS1_EncodeDigestInfo(digest, digestLen, hashAlg, out, outLen); rc != KF_OK)
        return rc;
    if (withNull) return KF_OK;
    // 30 L 30 L' 06 n OID 05 00 04 m digest
    u32 nullAt = 4 + 2 + out[5];
    std::memmove(out + nullAt, out + nullAt + 2, *outLen - nullAt - 2);
    *outLen -= 2;
    out[1] = static_cast<u8>(out[1] - 2);
    out[3] = static_cast<u8>(out[3] - 2);
    return KF_OK;
}

// matchBlock reports whether block (L bytes) is exactly 00 01 FF.. 00 DigestInfo for the row
// and parameter form, with at least 8 bytes of FF; *digestLen receives the digest's length,
// which ends the block.
bool matchBlock(const u8* block, u32 L, const SignedHash& row, bool withNull, u32* digestLen) {
    if (row.digestLen > DIGEST_MAX) return false;
    // The DigestInfo's bytes before its digest, measured on a stand-in digest.
    const u8 standIn[DIGEST_MAX] = {};
    u32 standInLen = row.digestLen != 0 ? row.digestLen : 1;
    u8 info[DIGEST_INFO_MAX];
    u32 prefixLen = sizeof info;
    if (digestInfo(standIn, standInLen, row.hashAlg, withNull, info, &prefixLen) != KF_OK)
        return false;
    prefixLen -= standInLen;
    // The first zero after the type byte ends the padding and fixes the DigestInfo's length.
    u32 sep = 2;
    while (sep < L && block[sep] != 0) ++sep;
    if (sep < 2 + PKCS1_MIN_PADDING || sep >= L) return false;
    u32 infoLen = L - sep - 1;
    if (infoLen < prefixLen) return false;
    u32 len = row.digestLen != 0 ? row.digestLen : infoLen - prefixLen;
    if (len > DIGEST_MAX || prefixLen + len != infoLen) return false;

    u8 expected[MODULUS_MAX];
    u32 builtLen = sizeof info;
    if (digestInfo(block + L - len, len, row.hashAlg, withNull, info, &builtLen) != KF_OK ||
        builtLen != infoLen)
        return false;
    expected[0] = 0x00;
    expected[1] = 0x01;
    std::memset(expected + 2, 0xFF, sep - 2);
    expected[sep] = 0x00;
    std::memcpy(expected + sep + 1, info, infoLen);
    if (std::memcmp(expected, block, L) != 0) return false;
    *digestLen = len;
    return true;
}

// belowModulus: the L-byte big-endian signature value is smaller than n.
bool belowModulus(const u8* s, const u8* n, u32 L) {
    for (u32 i = 0; i < L; ++i)
        if (s[i] != n[i]) return s[i] < n[i];
    return false;
}

}  // namespace

KfResult Token_VerifySign(const DeviceContext& ctx, const u8* data, u32 dataLen, u32 signAlg,
                          u32 keySource, const u8* signature, u32 signatureLen,
                          const u8* keyData, u32 keyDataLen) {
    u32 hashAlg = 0;
    if (KfResult rc = Crypt_HashAlgOfSignAlg(signAlg, &hashAlg); rc != KF_OK) return rc;
    if (signature == nullptr || (data == nullptr && dataLen != 0)) return KF_ERR_BAD_ARGUMENT;
    u8 modulus[MODULUS_MAX];
    u32 L = sizeof modulus;
    if (KfResult rc = Crypt_GetKeyModulus(ctx, keySource, keyData, keyDataLen, modulus, &L); rc != KF_OK)
        return rc;
    if (signatureLen > L) return KF_ERR_BAD_ARGUMENT;
    // A signature is exactly as long as the modulus, and below it.
    if (signatureLen != L || !belowModulus(signature, modulus, L)) return KF_ERR_MALFORMED_SIGNATURE;

    u8 block[MODULUS_MAX];
    u32 blockLen = signatureLen;
    if (KfResult rc = RSA_PublicOperation(signature, block, &blockLen, modulus, L, nullptr, 0); rc != KF_OK)
        return rc;

    // signAlg 1 ("RSA") names no hash and takes the one the signature carries.
    const SignedHash* found = nullptr;
    u32 digestLen = 0;
    for (const SignedHash& row : SIGNED_HASHES) {
        if (hashAlg != 0 && row.hashAlg != hashAlg) continue;
        if (matchBlock(block, L, row, true, &digestLen) || matchBlock(block, L, row, false, &digestLen)) {
            found = &row;
            break;
        }
    }
    if (found == nullptr) return KF_ERR_MALFORMED_SIGNATURE;
    const u8* digest = block + L - digestLen;

    // The caller passes either the digest itself or the data it was taken from.
    if (dataLen == digestLen && (digestLen == 0 || std::memcmp(data, digest, digestLen) == 0))
        return KF_OK;
    u8 computed[DIGEST_MAX];
    u32 computedLen = sizeof computed;
    if (KfResult rc = Crypt_HashData(data, dataLen, found->hashAlg, computed, &computedLen); rc != KF_OK)
        return rc;
    if (computedLen != digestLen) return KF_ERR_MALFORMED_SIGNATURE;
    return std::memcmp(computed, digest, digestLen) == 0 ? KF_OK : KF_ERR_BAD_SIGNATURE;
}

}  // namespace kf
