// Decryption of PKCS#1 v1.5 type 2 blocks with implicit rejection.
//
// A decryptor that tells a caller whether a ciphertext held a well-formed block is a padding
// oracle: a few thousand queries recover any message sent under the key. So a bad block does
// not fail: it yields a substitute message, derived from the private key and the ciphertext,
// that the caller cannot tell from a real one without the key. The same ciphertext always
// gives the same substitute, so repeating a query teaches nothing either. The work done and
// the memory touched are the same for good and bad blocks.
#include <cstring>

#include "bulk.h"
#include "ct.h"
#include "hmac_sha256.h"
#include "pkcs1_pad.h"
#include "platform.h"
#include "random.h"
#include "rsa.h"
#include "rsa_token.h"
#include "secure.h"

namespace kf {
namespace {

constexpr u32 BLOCK_MAX = 256;
constexpr u32 LENGTH_CANDIDATES = 128;
constexpr u32 SESSION_KEY_MAX = sizeof(SessionKey::key);
constexpr const char* EXPLICIT_REJECTION = "KFPROV_RSA_EXPLICIT_REJECTION";

bool explicitRejection() {
    char value[8];
    return Platform_Environment(EXPLICIT_REJECTION, value, sizeof value) &&
           std::strcmp(value, "1") == 0;
}

// rejectionPrf fills out with HMAC-SHA-256 in counter mode under the key-derivation key: block
// i is HMAC(kdk, I2OSP(i, 2) || label || I2OSP(8 * len, 2)).
void rejectionPrf(const u8 kdk[32], const char* label, u8* out, u32 len) {
    const u8 bits[2] = {static_cast<u8>(len >> 5), static_cast<u8>(len << 3)};
    Wiped<u8[32]> tag;
    for (u32 i = 0, done = 0; done < len; ++i, done += 32) {
        const u8 counter[2] = {static_cast<u8>(i >> 8), static_cast<u8>(i)};
        HmacSha256 h;
        Hmac_Init(h, kdk, 32);
        Hmac_Update(h, counter, 2);
        Hmac_Update(h, reinterpret_cast<const u8*>(label), static_cast<u32>(std::strlen(label)));
        Hmac_Update(h, bits, 2);
        Hmac_Final(h, *tag);
        std::memcpy(out + done, *tag, len - done < 32 ? len - done : 32);
    }
}

// substituteMessage writes the k-byte pseudo-random block whose last bytes are the substitute
// message and returns the message's length, below k - 10 like a real message's. The key is
// HMAC-SHA-256 under SHA-256 of the private exponent over the ciphertext (k bytes).
u32 substituteMessage(const RsaPrivateKeyRecord& key, u32 k, const u8* cipher, u8* out) {
    Wiped<u8[32]> exponentHash, kdk;
    Sha256_Digest(key.privExp, k, *exponentHash);
    Hmac_Sha256(*exponentHash, 32, cipher, k, *kdk);
    Wiped<u8[2 * LENGTH_CANDIDATES]> candidates;
    rejectionPrf(*kdk, "length", *candidates, sizeof *candidates);
    rejectionPrf(*kdk, "message", out, k);
    // The last candidate below the limit wins; the mask keeps most candidates in range.
    u32 limit = k - 2 - PKCS1_MIN_PADDING;
    u32 mask = limit;
    mask |= mask >> 1, mask |= mask >> 2, mask |= mask >> 4, mask |= mask >> 8;
    u32 len = 0;
    for (u32 i = 0; i < LENGTH_CANDIDATES; ++i) {
        u32 candidate = (u32((*candidates)[2 * i]) << 8 | (*candidates)[2 * i + 1]) & mask;
        len = Ct_Select(Ct_Lt(candidate, limit), candidate, len);
    }
    return len;
}

// belowModulus compares two k-byte big-endian numbers without a branch on either.
u32 belowModulus(const u8* c, const u8* n, u32 k) {
    u32 less = 0, equal = ~0u;
    for (u32 i = 0; i < k; ++i) {
        less |= equal & Ct_Lt(c[i], n[i]);
        equal &= Ct_Eq(c[i], n[i]);
    }
    return less;
}

struct Decrypted {
    u8 message[BLOCK_MAX];      // from the first byte
    u32 len;
    u32 good;                   // mask: the block was a sound type 2 block
};

// decryptBlock runs the private operation and leaves either the block's message or the
// substitute in d, chosen by mask. Results: 0, 2, 33, 60 (from the private operation); 10
// when the key is too short to carry a type 2 block.
KfResult decryptBlock(const RsaPrivateKeyRecord& key, const u8* in, u32 inLen, Decrypted& d) {
    u32 k = key.bits / 8u;
    if (k < 3 + PKCS1_MIN_PADDING || k > BLOCK_MAX) return KF_ERR_BAD_PADDING;
    if (inLen > k) return KF_ERR_BAD_ARGUMENT;
    // The substitute is keyed by the ciphertext as a k-byte string.
    Wiped<u8[BLOCK_MAX]> cipher;
    if (inLen != 0) std::memcpy(*cipher + (k - inLen), in, inLen);
    u32 blockLen = BLOCK_MAX;
    if (KfResult rc = RSA_PrivateOperationWithKey(*cipher, k, d.message, &blockLen, key); rc != KF_OK)
        return rc;
    d.good = Token_MessageOrSubstitute(key, *cipher, d.message, k, &d.len);
    return KF_OK;
}

// copyOut hands the message out by the output-buffer convention without a branch on its
// length: every byte of the caller's buffer up to the block size is rewritten, with its own
// value where the message does not reach.
KfResult copyOut(const Decrypted& d, u32 k, u8* out, u32* outLen) {
    if (outLen == nullptr) return KF_OK;
    if (out == nullptr) {
        *outLen = d.len;
        return KF_OK;
    }
    u32 fits = ~Ct_Lt(*outLen, d.len);
    u32 reach = *outLen < k ? *outLen : k;
    for (u32 i = 0; i < reach; ++i) out[i] = Ct_SelectU8(fits & Ct_Lt(i, d.len), d.message[i], out[i]);
    *outLen = d.len;
    return Ct_Select(fits, KF_OK, KF_ERR_BUFFER_TOO_SMALL);
}

}  // namespace

u32 Token_MessageOrSubstitute(const RsaPrivateKeyRecord& key, const u8* cipher, u8* block, u32 k,
                              u32* messageLen) {
    u32 realLen = 0;
    u32 good = PKCS1_CheckTypeTwo(block, k, &realLen) & belowModulus(cipher, key.modulus, k);
    Wiped<u8[BLOCK_MAX]> substitute;
    u32 substituteLen = substituteMessage(key, k, cipher, *substitute);
    for (u32 i = 0; i < k; ++i) block[i] = Ct_SelectU8(good, block[i], (*substitute)[i]);
    *messageLen = Ct_Select(good, realLen, substituteLen);
    PKCS1_MoveToFront(block, k, *messageLen);
    return good;
}

KfResult Token_PrivateDecrypt(const DeviceContext& ctx, const u8* in, u32 inLen, u32 keyIndex,
                              u8* out, u32* outLen) {
    if (KfResult rc = Token_CheckPrivateKey(ctx, keyIndex); rc != KF_OK) return rc;
    if (in == nullptr && inLen != 0) return KF_ERR_BAD_ARGUMENT;
    const RsaPrivateKeyRecord& key = ctx.privateKeys[keyIndex - 1];
    Wiped<Decrypted> d;
    if (KfResult rc = decryptBlock(key, in, inLen, *d); rc != KF_OK) return rc;
    if (explicitRejection() && d->good == 0) return KF_ERR_BAD_PADDING;
    return copyOut(*d, key.bits / 8u, out, outLen);
}

KfResult Token_ImportSessionKey(const DeviceContext& ctx, const u8* in, u32 inLen, u32 algId,
                                u32 keyIndex, SessionKey** sessionKey) {
    if (sessionKey == nullptr) return KF_ERR_BAD_ARGUMENT;
    *sessionKey = nullptr;
    if (KfResult rc = Token_CheckPrivateKey(ctx, keyIndex); rc != KF_OK) return rc;
    if (in == nullptr && inLen != 0) return KF_ERR_BAD_ARGUMENT;
    Wiped<Decrypted> d;
    if (KfResult rc = decryptBlock(ctx.privateKeys[keyIndex - 1], in, inLen, *d); rc != KF_OK)
        return rc;
    u32 usable = d->good & ~Ct_Lt(SESSION_KEY_MAX, d->len);
    if (explicitRejection()) {
        if (d->good == 0 || usable == 0) return KF_ERR_BAD_PADDING;
        return Session_FromBytes(algId, d->message, d->len, sessionKey);
    }
    // A block that is bad, or too long for a session key, gives a fresh random key of the
    // algorithm's size: the caller learns nothing until the key fails to decrypt its data.
    Wiped<u8[SESSION_KEY_MAX]> bytes;
    u32 randomLen = Session_GeneratedLength(algId);
    if (KfResult rc = Token_Random(*bytes, randomLen); rc != KF_OK) return rc;
    for (u32 i = 0; i < SESSION_KEY_MAX; ++i)
        (*bytes)[i] = Ct_SelectU8(usable, d->message[i], (*bytes)[i]);
    return Session_FromBytes(algId, *bytes, Ct_Select(usable, d->len, randomLen), sessionKey);
}

}  // namespace kf
