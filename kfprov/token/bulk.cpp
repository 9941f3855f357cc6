// Bulk encryption with raw key bytes and the session-key objects.
#include "bulk.h"

#include <cstring>

#include "buffer.h"
#include "cipher.h"
#include "device.h"
#include "platform.h"
#include "random.h"
#include "secure.h"

namespace kf {
namespace {

enum class Cipher { None, Rc4, Des3Cbc, IdeaCbc, IdeaEcb };

struct BulkAlg {
    u32 id;
    Cipher cipher;
    u32 keyBytes;        // key bytes the cipher reads (RC4: the key length given, at least 1)
    u32 generatedLen;
    u32 derivedLen;
};

// Identifiers outside the table: no cipher, 32-byte generated and 16-byte derived keys.
constexpr BulkAlg OTHER = {0, Cipher::None, 0, 32, 16};
constexpr BulkAlg BULK_ALGS[] = {
    // id                 cipher           keyBytes  generated  derived
    {KF_CIPHER_RC4,       Cipher::Rc4,      1,       16,        16},
    {KF_CIPHER_DES3_ECB,  Cipher::None,     0,       24,        24},
    {KF_CIPHER_DES3_CBC,  Cipher::Des3Cbc,  24,      24,        24},
    {KF_CIPHER_IDEA_ECB,  Cipher::None,     0,       16,        16},
    {KF_CIPHER_IDEA_CBC,  Cipher::IdeaCbc,  16,      16,        16},
    {KF_CIPHER_SSF33,     Cipher::IdeaEcb,  16,      16,        16},
};

const BulkAlg& bulkAlg(u32 id) {
    for (const BulkAlg& a : BULK_ALGS)
        if (a.id == id) return a;
    return OTHER;
}

// The checks common to both directions: a cipher exists and has the key it needs.
KfResult checkCall(const BulkAlg& alg, const u8* in, u32 inLen, const u8* key, u32 keyLen) {
    if (alg.cipher == Cipher::None) return KF_ERR_UNSUPPORTED_ALG;
    if (key == nullptr || keyLen < alg.keyBytes) return KF_ERR_BAD_ARGUMENT;
    if (in == nullptr && inLen != 0) return KF_ERR_BAD_ARGUMENT;
    return KF_OK;
}

const u8 ZERO_IV[8] = {};

// blockCrypt runs the block cipher in place over len bytes (a multiple of 8).
void blockCrypt(Cipher cipher, u8* data, u32 len, const u8* key, bool encrypt) {
    int n = static_cast<int>(len);
    u32 dir = encrypt ? 1 : 0;
    switch (cipher) {
        case Cipher::Des3Cbc: Des3_Cbc(data, data, n, ZERO_IV, key, dir); break;
        case Cipher::IdeaCbc: Idea_Cbc(data, data, n, ZERO_IV, key, dir); break;
        case Cipher::IdeaEcb: Idea_Ecb(data, data, n, key, dir); break;
        case Cipher::Rc4:
        case Cipher::None: break;
    }
}

// rc4 copies the input out by the convention, then applies the key stream in place.
KfResult rc4(const u8* in, u32 inLen, u8* out, u32* outLen, const u8* key, u32 keyLen) {
    bool writeNow = false;
    KfResult rc = Buf_CheckOut(out, outLen, inLen, writeNow);
    if (!writeNow) return rc;
    if (inLen != 0) std::memmove(out, in, inLen);
    Rc4_Apply(out, static_cast<int>(inLen), key, keyLen);
    return KF_OK;
}

}  // namespace

KfResult Bulk_Encrypt(const u8* in, u32 inLen, u32 algId, u8* out, u32* outLen, const u8* key,
                      u32 keyLen) {
    const BulkAlg& alg = bulkAlg(algId);
    if (KfResult rc = checkCall(alg, in, inLen, key, keyLen); rc != KF_OK) return rc;
    if (alg.cipher == Cipher::Rc4) return rc4(in, inLen, out, outLen, key, keyLen);

    u32 pad = 8 - inLen % 8;
    if (inLen > 0x7FFFFFF0u) return KF_ERR_BAD_ARGUMENT;   // the ciphers count in int
    u32 needed = inLen + pad;
    bool writeNow = false;
    KfResult rc = Buf_CheckOut(out, outLen, needed, writeNow);
    if (!writeNow) return rc;
    if (inLen != 0) std::memmove(out, in, inLen);
    std::memset(out + inLen, static_cast<int>(pad), pad);
    blockCrypt(alg.cipher, out, needed, key, /*encrypt=*/true);
    return KF_OK;
}

KfResult Bulk_Decrypt(const u8* in, u32 inLen, u32 algId, u8* out, u32* outLen, const u8* key,
                      u32 keyLen) {
    const BulkAlg& alg = bulkAlg(algId);
    if (KfResult rc = checkCall(alg, in, inLen, key, keyLen); rc != KF_OK) return rc;
    if (alg.cipher == Cipher::Rc4) return rc4(in, inLen, out, outLen, key, keyLen);

    // Padding always adds at least one byte, so a ciphertext is at least one whole block.
    if (inLen == 0 || inLen % 8 != 0 || inLen > 0x7FFFFFF8u) return KF_ERR_BAD_PADDING;
    Scratch work;
    if (!work.alloc(inLen)) return KF_ERR_NO_MEMORY;
    std::memcpy(work.data(), in, inLen);
    blockCrypt(alg.cipher, work.data(), inLen, key, /*encrypt=*/false);

    u8 pad = work.data()[inLen - 1];
    if (pad > 8) return KF_ERR_BAD_PADDING;
    for (u32 i = 0; i < pad; ++i)
        if (work.data()[inLen - 1 - i] != pad) return KF_ERR_BAD_PADDING;
    return Buf_CopyOut(out, outLen, work.data(), inLen - pad);
}

KfResult Session_FromBytes(u32 algId, const u8* bytes, u32 len, SessionKey** out) {
    if (out == nullptr) return KF_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (len > sizeof(SessionKey::key)) return KF_ERR_BAD_PADDING;
    if (bytes == nullptr && len != 0) return KF_ERR_BAD_ARGUMENT;
    auto* key = static_cast<SessionKey*>(Platform_Alloc(sizeof(SessionKey)));
    if (key == nullptr) return KF_ERR_NO_MEMORY;
    key->algId = algId;
    key->keyLength = len;
    if (len != 0) std::memcpy(key->key, bytes, len);
    *out = key;
    return KF_OK;
}

KfResult Session_Generate(u32 algId, SessionKey** out) {
    if (out == nullptr) return KF_ERR_BAD_ARGUMENT;
    *out = nullptr;
    Wiped<u8[32]> bytes;
    u32 len = bulkAlg(algId).generatedLen;
    if (KfResult rc = Token_Random(*bytes, len); rc != KF_OK) return rc;
    return Session_FromBytes(algId, *bytes, len, out);
}

KfResult Session_Derive(u32 algId, const u8* keyBytes, SessionKey** out) {
    if (out == nullptr) return KF_ERR_BAD_ARGUMENT;
    *out = nullptr;
    if (keyBytes == nullptr) return KF_ERR_BAD_ARGUMENT;
    return Session_FromBytes(algId, keyBytes, bulkAlg(algId).derivedLen, out);
}

void Session_Destroy(SessionKey* key) { Platform_Free(key, sizeof(SessionKey)); }

}  // namespace kf
