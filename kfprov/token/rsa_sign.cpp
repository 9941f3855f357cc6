// The RSA token operations: sign, verify, public encryption, private decryption.
#include <cstring>

#include "buffer.h"
#include "digest.h"
#include "pkcs1_pad.h"
#include "rsa.h"
#include "rsa_token.h"
#include "secure.h"

namespace kf {
namespace {

constexpr u32 SIGNATURE_LEN = 128;     // the token's keys are 1024-bit
constexpr u32 DIGEST_INFO_MAX = 100;
constexpr u32 DIGEST_MAX = 20;         // the longest digest the provider computes
// Verification and encryption take the modulus from the chosen key source and allow up to 2048
// bits, while signing is fixed to SIGNATURE_LEN.
constexpr u32 MODULUS_MAX = 256;

// One row ties a signature algorithm to the hash it implies; hashAlg 0 means the algorithm names
// no hash.
struct SignAlg {
    u32 signAlg;
    u32 hashAlg;
};
// signAlg  hash implied
constexpr SignAlg SIGN_ALGS[] = {
    {KF_SIGN_RSA,          0},
    {KF_SIGN_MD5_RSA,      KF_ALG_MD5},
    {KF_SIGN_SHA1_RSA,     KF_ALG_SHA1},
    {KF_SIGN_GBEC_SHA1,    KF_ALG_SHA1},
    {KF_SIGN_EC_SHA1,      KF_ALG_SHA1},
    {KF_SIGN_GBEC_SHA256,  KF_ALG_SHA256},
    {KF_SIGN_EC_SHA256,    KF_ALG_SHA256},
    {KF_SIGN_SHA512,       KF_ALG_SHA512},
    {KF_SIGN_EC_SHA512,    KF_ALG_SHA512},
    {KF_SIGN_GBEC_SM3,     KF_ALG_SM3},
};

// The index is tested first because the shift below and the callers' privateKeys[keyIndex - 1]
// both rely on it being 1 or 2.
KfResult checkPrivateKey(const DeviceContext& ctx, u32 keyIndex) {
    if (keyIndex != 1 && keyIndex != 2) return KF_ERR_INDEX_RANGE;
    if (ctx.loggedIn == 0) return KF_ERR_NOT_LOGGED_IN;
    // The two key bits are neighbours: index 1 tests CAP_PRIVKEY1 itself, index 2 the next higher
    // bit.
    if ((ctx.capabilities & (u32(CAP_PRIVKEY1) << (keyIndex - 1))) == 0) return KF_ERR_NO_PRIVATE_KEY;
    return KF_OK;
}

// signBlock: DigestInfo, type 1 padding, private operation straight into signature.
KfResult signBlock(const DeviceContext& ctx, const u8* hash, u32 hashLen, u32 hashAlg,
                   u32 keyIndex, u8* signature) {
    u8 info[DIGEST_INFO_MAX];
    u32 infoLen = sizeof info;
    if (KfResult rc = PKCS1_EncodeDigestInfo(hash, hashLen, hashAlg, info, &infoLen); rc != KF_OK)
        return rc;
    u8 block[SIGNATURE_LEN];
    u32 blockLen = sizeof block;
    // Type 1 padding needs infoLen + 4 <= 128. The largest info, 100 bytes, still leaves 128 - 100
    // - 3 = 25 bytes of 0xFF.
    if (KfResult rc = PKCS1_PadBlock(info, infoLen, 1, SIGNATURE_LEN, block, &blockLen); rc != KF_OK)
        return rc;
    const RsaPrivateKeyRecord& key = ctx.privateKeys[keyIndex - 1];
    // A key other than 1024 bits would not produce the 128 bytes the caller made room for.
    if (key.bits != 8 * SIGNATURE_LEN) return KF_ERR_BAD_ARGUMENT;
    // The length stays local; Token_SignHash reports the signature length to its caller.
    u32 outLen = SIGNATURE_LEN;
    return RSA_PrivateOperationWithKey(block, blockLen, signature, &outLen, key);
}

// signatureBlockSound: 00 01, then 0xFF bytes up to a 00 found before the last two bytes.
bool signatureBlockSound(const u8* block, u32 L) {
    // Refusing L below 4 first also keeps L - 2 in the loop bound from wrapping around.
    if (L < 4 || block[0] != 0x00 || block[1] != 0x01) return false;
    // With L = 128 the separator may stand at index 2 to 125, so at least two bytes follow it. A
    // block of 0xFF without a separator runs out of the loop and is refused.
    for (u32 i = 2; i < L - 2; ++i) {
        if (block[i] == 0x00) return true;
        if (block[i] != 0xFF) return false;
    }
    return false;
}

}  // namespace

// hashAlg must not be null, as it is written on both paths. Success with hash id 0 is possible
// (KF_SIGN_RSA), so callers must test the result and not the id.
KfResult Crypt_HashAlgOfSignAlg(u32 signAlg, u32* hashAlg) {
    for (const SignAlg& row : SIGN_ALGS) {
        if (row.signAlg == signAlg) {
            *hashAlg = row.hashAlg;
            return KF_OK;
        }
    }
    // 0x1045 implies a hash (0x260) that has no object identifier: no DigestInfo can name it.
    *hashAlg = signAlg;
    return KF_ERR_UNSUPPORTED_ALG;
}

// Errors are carried in rc instead of returned at once, so that a bad key index, a missing login
// or an unsupported algorithm still passes the line that stores the signature length.
KfResult Token_SignHash(const DeviceContext& ctx, const u8* hash, u32 hashLen, u32 signAlg,
                        u32 keyIndex, u8* signature, u32* signatureLen) {
    u32 hashAlg = 0;
    KfResult rc = checkPrivateKey(ctx, keyIndex);
    if (rc == KF_OK) rc = Crypt_HashAlgOfSignAlg(signAlg, &hashAlg);
    if (rc == KF_OK) {
        // The size negotiation is the one exit that reports a length of its own.
        bool writeNow = false;
        rc = Buf_CheckOut(signature, signatureLen, SIGNATURE_LEN, writeNow);
        // Here *signatureLen stays as Buf_CheckOut left it; falling through would overwrite it
        // with 128.
        if (!writeNow) return rc;
        if (hash == nullptr && hashLen != 0) rc = KF_ERR_BAD_ARGUMENT;
        else rc = signBlock(ctx, hash, hashLen, hashAlg, keyIndex, signature);
    }
    if (signatureLen != nullptr) *signatureLen = SIGNATURE_LEN;
    return rc;
}

// Hashes the data and leaves the login and key checks to Token_SignHash. An unsupported algorithm
// is therefore reported before a missing login, and a pure size query still needs data that can be
// hashed.
KfResult Token_Sign(const DeviceContext& ctx, const u8* data, u32 dataLen, u32 signAlg,
                    u32 keyIndex, u8* signature, u32* signatureLen) {
    if (keyIndex != 1 && keyIndex != 2) return KF_ERR_INDEX_RANGE;
    u32 hashAlg = 0;
    if (KfResult rc = Crypt_HashAlgOfSignAlg(signAlg, &hashAlg); rc != KF_OK) return rc;
    u8 digest[DIGEST_MAX];
    u32 digestLen = sizeof digest;
    if (KfResult rc = Crypt_HashData(data, dataLen, hashAlg, digest, &digestLen); rc != KF_OK)
        return rc;
    return Token_SignHash(ctx, digest, digestLen, signAlg, keyIndex, signature, signatureLen);
}

// Recovers the DigestInfo from the signature with the public key and compares its digest first
// with data itself, then with the hash of data. signAlg only has to be a known one: the hash
// computed is the one named inside the signature.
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

    u8 block[MODULUS_MAX];
    // The signature's length goes in through blockLen; the checks that follow work on the modulus
    // length L.
    u32 blockLen = signatureLen;
    if (KfResult rc = RSA_PublicOperation(signature, block, &blockLen, modulus, L, nullptr, 0); rc != KF_OK)
        return rc;
    // PKCS1_UnpadBlock accepts types 0 and 2 as well, so this check is what restricts signatures
    // to type 1.
    if (!signatureBlockSound(block, L)) return KF_ERR_MALFORMED_SIGNATURE;

    u8 info[DIGEST_INFO_MAX];
    u32 infoLen = sizeof info;
    // The signature must be at least two bytes longer than the DigestInfo: 35 bytes of info need a
    // signatureLen of 37 or more.
    if (PKCS1_UnpadBlock(block, L, nullptr, info, &infoLen) != KF_OK || infoLen + 1 >= signatureLen)
        return KF_ERR_MALFORMED_SIGNATURE;
    u8 digest[DIGEST_MAX];
    u32 digestLen = sizeof digest;
    u32 sigHashAlg = 0;
    KfResult decoded = PKCS1_DecodeDigestInfo(info, infoLen, &sigHashAlg, digest, &digestLen);
    // Only an unknown algorithm OID leaves a usable digest behind; every other failure means
    // there is nothing to compare with.
    if (decoded != KF_OK && decoded != KF_ERR_UNKNOWN_OID) return KF_ERR_MALFORMED_SIGNATURE;

    // The caller may pass the finished hash as data, for instance 20 bytes equal to the signed
    // SHA-1 digest. A match under an unknown OID still returns KF_ERR_UNKNOWN_OID, not KF_OK.
    if (dataLen == digestLen && std::memcmp(data, digest, digestLen) == 0) return decoded;
    // From here data must be hashed, which an unknown OID makes impossible.
    if (decoded != KF_OK) return KF_ERR_MALFORMED_SIGNATURE;
    u8 computed[DIGEST_MAX];
    u32 computedLen = sizeof computed;
    if (KfResult rc = Crypt_HashData(data, dataLen, sigHashAlg, computed, &computedLen); rc != KF_OK)
        return rc;
    if (computedLen != digestLen) return KF_ERR_MALFORMED_SIGNATURE;
    // Only a digest of the right length with different bytes counts as a bad signature; a length
    // mismatch was reported as malformed above.
    return std::memcmp(computed, digest, digestLen) == 0 ? KF_OK : KF_ERR_BAD_SIGNATURE;
}

KfResult Token_PublicEncrypt(const DeviceContext& ctx, const u8* in, u32 inLen, u32 keySource,
                             u8* out, u32* outLen, const u8* keyData, u32 keyDataLen) {
    u8 modulus[MODULUS_MAX];
    u32 L = sizeof modulus;
    if (KfResult rc = Crypt_GetKeyModulus(ctx, keySource, keyData, keyDataLen, modulus, &L); rc != KF_OK)
        return rc;
    bool writeNow = false;
    // Checked before padding, so a size query draws no random bytes and needs no valid input.
    KfResult rc = Buf_CheckOut(out, outLen, L, writeNow);
    if (!writeNow) return rc;
    u8 block[MODULUS_MAX];
    u32 blockLen = L;
    // Padding is built in the local block, so a failure here returns before the RSA operation
    // writes to out. The random bytes make equal inputs encrypt differently.
    if ((rc = PKCS1_PadBlock(in, inLen, 2, L, block, &blockLen)) != KF_OK) return rc;
    *outLen = L;
    return RSA_PublicOperation(block, out, &blockLen, modulus, L, nullptr, 0);
}

KfResult Token_PrivateDecrypt(const DeviceContext& ctx, const u8* in, u32 inLen, u32 keyIndex,
                              u8* out, u32* outLen) {
    if (KfResult rc = checkPrivateKey(ctx, keyIndex); rc != KF_OK) return rc;
    if (in == nullptr && inLen != 0) return KF_ERR_BAD_ARGUMENT;
    // The decrypted block gets its own buffer with room for the largest modulus, so out receives
    // only the unpadded message.
    Wiped<u8[MODULUS_MAX]> block;
    u32 blockLen = MODULUS_MAX;
    const RsaPrivateKeyRecord& key = ctx.privateKeys[keyIndex - 1];
    if (KfResult rc = RSA_PrivateOperationWithKey(in, inLen, *block, &blockLen, key); rc != KF_OK)
        return rc;
    return PKCS1_UnpadBlock(*block, blockLen, nullptr, out, outLen);
}

}  // namespace kf
