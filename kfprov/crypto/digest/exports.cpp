// exports.cpp - the C surface of the digests: the one-shot device call and the streaming calls.
#include "digest.h"
#include "hash_stream.h"

// Turns C calls on untyped pointers into calls on the digest code. The one-shot call keeps nothing
// between calls, while the streaming calls share the context that Crypt_HashInit hands back, so
// that call has to succeed before an update or a final.
extern "C" KF_API KfResult KF_CALL Crypt_Hash(void* handle, const u8* data, u32 dataLen,
                                              u32 hashAlg, u8* out, u32* outLen) {
    if (handle == nullptr) return KF_ERR_NULL_HANDLE;    // the handle is not read otherwise
    return kf::Crypt_HashData(data, dataLen, hashAlg, out, outLen);
}

extern "C" KF_API KfResult KF_CALL Crypt_HashInit(void* handle, u32 hashAlg, void** context) {
    if (context == nullptr) return KF_ERR_BAD_ARGUMENT;
    kf::HashContext* c = nullptr;
    // The context is written back whatever the result, so a failed init leaves the caller a null
    // pointer.
    const KfResult rc = kf::HashContext_Init(handle, hashAlg, &c);
    *context = c;
    return rc;
}

extern "C" KF_API KfResult KF_CALL Crypt_HashUpdate(void* context, const u8* data, u32 dataLen) {
    if (context != nullptr)
        kf::HashContext_Update(*static_cast<kf::HashContext*>(context), data, dataLen);
    return KF_OK;
}

extern "C" KF_API KfResult KF_CALL Crypt_HashFinal(void* context, u8* out, u32* outLen) {
    if (context == nullptr) return KF_ERR_BAD_ARGUMENT;
    return kf::HashContext_Final(*static_cast<kf::HashContext*>(context), out, outLen);
}
