// hash_stream.h - the streaming hash context behind Crypt_HashInit, Crypt_HashUpdate and
// Crypt_HashFinal.
#pragma once

#include "digest.h"

namespace kf {

#pragma pack(push, 4)
// HashContext is one zero-filled Platform_Alloc block of sizeof(HashContext) bytes; its
// address is the caller's handle. No operation of the provider releases it.
struct HashContext {
    void* device;            // the handle given to Crypt_HashInit, stored and never read
    u32 algId;               // KF_ALG_MD5, KF_ALG_SHA1 or KF_ALG_SM3
    u32 digestLength;        // 16, 20 or 32
    u32 reserved;            // always 0
    union {
        Md5State md5;
        Sha1State sha1;
        u8 sm3[32];          // the SM3 digest of the data of the last update; zero before it
        u8 bytes[92];
    } state;
};
#pragma pack(pop)
static_assert(sizeof(HashContext) == sizeof(void*) + 12 + 92);

// HashContext_Init allocates a context for hashAlg into *context (null on failure).
// Results: 0; 2 no memory; 57 any algorithm but MD5, SHA-1 and SM3.
KfResult HashContext_Init(void* device, u32 hashAlg, HashContext** context);

// HashContext_Update feeds data: MD5 and SHA-1 continue their message; SM3 replaces the
// stored digest with that of this data alone. A null data pointer counts as no data.
void HashContext_Update(HashContext& c, const u8* data, u32 len);

// HashContext_Final finishes the digest and delivers it under the output-buffer convention
// (results 0, 8); the digest is finished also for a size query and for result 8. Afterwards
// an MD5 context is spent, a SHA-1 context holds an empty message, an SM3 context is kept.
KfResult HashContext_Final(HashContext& c, u8* out, u32* outLen);

}  // namespace kf
