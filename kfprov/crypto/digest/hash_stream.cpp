// hash_stream.cpp - streaming hash contexts for MD5, SHA-1 and SM3.
#include "hash_stream.h"

#include <cstring>

#include "buffer.h"
#include "platform.h"

namespace kf {
namespace {

// Runs the supported digests behind one context type. HashContext_Init picks a table row by
// algorithm and records its id in the context; updates and the final look the row up again by that
// id and call its functions, which work on the matching member of the state union. Both therefore
// need a context that HashContext_Init has completed.
void md5Init(HashContext& c) { Md5_Init(c.state.md5); }
void md5Update(HashContext& c, const u8* data, u32 len) { Md5_Update(c.state.md5, data, len); }
void md5Final(HashContext& c, u8* out) { Md5_Final(c.state.md5, out); }

void sha1Init(HashContext& c) { Sha1_Init(c.state.sha1); }
void sha1Update(HashContext& c, const u8* data, u32 len) { Sha1_Update(c.state.sha1, data, len); }
void sha1Final(HashContext& c, u8* out) { Sha1_Final(c.state.sha1, out); }

// SM3 is not streamed: an update stores the digest of its own data, replacing the last one,
// and the final hands out what is stored (zeros before the first update) and keeps it.
void sm3Init(HashContext&) {}
void sm3Update(HashContext& c, const u8* data, u32 len) { Sm3_Digest(data, len, c.state.sm3); }
void sm3Final(HashContext& c, u8* out) { std::memcpy(out, c.state.sm3, sizeof c.state.sm3); }

// The final function must write exactly digestLength bytes, since that many are delivered.
struct StreamAlg {
    u32 algId;
    u32 digestLength;
    void (*init)(HashContext& c);
    void (*update)(HashContext& c, const u8* data, u32 len);
    void (*final)(HashContext& c, u8* out);
};

// algId        digestLength  init      update      final
constexpr StreamAlg STREAM_ALGS[] = {
    {KF_ALG_MD5,  16,           md5Init,  md5Update,  md5Final},
    {KF_ALG_SHA1, 20,           sha1Init, sha1Update, sha1Final},
    {KF_ALG_SM3,  32,           sm3Init,  sm3Update,  sm3Final},
};
static_assert(sizeof STREAM_ALGS / sizeof STREAM_ALGS[0] == 3);
// Sizes the local buffer that the final functions write into, so a longer digest in the table
// needs this raised first.
constexpr u32 MAX_DIGEST = 32;

const StreamAlg* findAlg(u32 algId) {
    for (const StreamAlg& row : STREAM_ALGS)
        if (row.algId == algId) return &row;
    return nullptr;
}

}  // namespace

KfResult HashContext_Init(void* device, u32 hashAlg, HashContext** context) {
    *context = nullptr;
    // The block arrives zero-filled, which SM3 relies on because its init does nothing.
    auto* c = static_cast<HashContext*>(Platform_Alloc(sizeof(HashContext)));
    if (c == nullptr) return KF_ERR_NO_MEMORY;
    const StreamAlg* alg = findAlg(hashAlg);
    if (alg == nullptr) {
        // The block was allocated before the lookup, so an unknown algorithm has to give it back
        // here.
        Platform_Free(c, sizeof(HashContext));
        return KF_ERR_UNSUPPORTED_ALG;
    }
    alg->init(*c);
    c->digestLength = alg->digestLength;
    c->algId = hashAlg;
    c->reserved = 0;
    c->device = device;
    *context = c;
    return KF_OK;
}

void HashContext_Update(HashContext& c, const u8* data, u32 len) {
    const StreamAlg* alg = findAlg(c.algId);
    if (alg == nullptr) return;
    // For SM3 this still replaces the stored digest, with that of the empty message.
    if (data == nullptr) len = 0;
    alg->update(c, data, len);
}

KfResult HashContext_Final(HashContext& c, u8* out, u32* outLen) {
    u8 digest[MAX_DIGEST] = {};
    const StreamAlg* alg = findAlg(c.algId);
    if (alg != nullptr) alg->final(c, digest);
    // The cap keeps the copy inside the local buffer: a recorded length of 40 would deliver 32.
    const u32 needed = c.digestLength <= MAX_DIGEST ? c.digestLength : MAX_DIGEST;
    return Buf_CopyOut(out, outLen, digest, needed);
}

}  // namespace kf
