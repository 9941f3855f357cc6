// hash_data.cpp - the one-shot digest by hash algorithm identifier.
#include "buffer.h"
#include "digest.h"

namespace kf {
namespace {

struct OneShot {
    u32 algId;
    u32 (*digest)(const u8* data, u32 len, u8* out);
};

// SM3 is not offered here: it is reachable through the streaming calls only.
// algId          digest
constexpr OneShot ONE_SHOTS[] = {
    {KF_ALG_MD5,  Md5_Digest},
    {KF_ALG_SHA1, Sha1_Digest},
};
static_assert(sizeof ONE_SHOTS / sizeof ONE_SHOTS[0] == 2);

}  // namespace

KfResult Crypt_HashData(const u8* data, u32 len, u32 hashAlg, u8* out, u32* outLen) {
    const OneShot* alg = nullptr;
    for (const OneShot& row : ONE_SHOTS)
        if (row.algId == hashAlg) alg = &row;
    if (alg == nullptr) return KF_ERR_UNSUPPORTED_ALG;
    if (data == nullptr && len != 0) return KF_ERR_BAD_ARGUMENT;

    // The digest comes first: a size query costs a full hash, as callers of this interface expect.
    u8 digest[20];
    const u32 digestLen = alg->digest(data, len, digest);
    return Buf_CopyOut(out, outLen, digest, digestLen);
}

}  // namespace kf
