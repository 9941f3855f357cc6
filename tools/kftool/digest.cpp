// Streaming digests and HMAC-SHA-1 for kftool, over the provider's hash exports.
#include "digest.h"

#include <cstring>
#include <memory>

#include "stream.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kftool {

// Resolves the three exports before creating the context. update and final call the stored
// pointers unchecked, so they may run only after this has returned true.
bool Hash::init(const Provider& p, u32 alg) {
    auto initFn = p.sym<KfResult(KF_CALL*)(void*, u32, void**)>("Crypt_HashInit");
    update_ = p.sym<decltype(update_)>("Crypt_HashUpdate");
    final_ = p.sym<decltype(final_)>("Crypt_HashFinal");
    if (initFn == nullptr || update_ == nullptr || final_ == nullptr ||
        initFn(nullptr, alg, &ctx_) != KF_OK)
        return false;
#if defined(__SANITIZE_ADDRESS__)
    // The provider never releases a context: the leak checker is told that it stays on purpose.
    __lsan_ignore_object(ctx_);
#endif
    return true;
}

void Hash::update(const u8* data, size_t len) {
    // The provider takes u32 lengths: a larger buffer goes in slices.
    while (len != 0) {
        // A buffer of PIECE + 5 bytes takes two calls, PIECE bytes and then 5; an empty one makes
        // no call.
        u32 n = len > PIECE ? static_cast<u32>(PIECE) : static_cast<u32>(len);
        update_(ctx_, data, n);
        data += n;
        len -= n;
    }
}

bool Hash::final(u8 out[32], u32& len) {
    // len enters the call as 32, the size of out, and holds the digest's length afterwards.
    len = 32;
    return final_(ctx_, out, &len) == KF_OK;
}

bool DigestFile(const Provider& p, const std::string& path, u32 alg, const char* what, u8 out[32],
                u32& len, std::string& message, int& code) {
    InFile in;
    if (!in.open(path, message)) {
        code = EXIT_NOT_FOUND;
        return false;
    }
    Hash h;
    if (!h.init(p, alg)) {
        message = "the provider has no streaming hash";
        code = EXIT_OTHER;
        return false;
    }
    std::unique_ptr<u8[]> buf(new u8[PIECE]);
    Progress progress(what, in.size());
    for (size_t n; (n = in.read(buf.get(), PIECE)) != 0;) {
        h.update(buf.get(), n);
        progress.advance(n);
    }
    // A read of 0 bytes ends the loop at the end of the file and on an error alike; only this test
    // keeps the digest of a partly read file from being returned.
    if (in.failed()) {
        message = "cannot read " + path;
        code = EXIT_IO;
        return false;
    }
    if (!h.final(out, len)) {
        message = "the digest failed";
        code = EXIT_OTHER;
        return false;
    }
    return true;
}

// key_ starts zeroed, so the 20 key bytes plus 44 zeros form the 64-byte block HMAC needs. It is
// kept because final derives the outer pad from it.
bool Hmac::init(const Provider& p, const u8 key[20]) {
    std::memcpy(key_, key, 20);
    if (!inner_.init(p, KF_ALG_SHA1) || !outer_.init(p, KF_ALG_SHA1)) return false;
    u8 pad[64];
    // Bytes 20 to 63 of the pad are plain 0x36, since the key is zero there.
    for (int i = 0; i < 64; ++i) pad[i] = static_cast<u8>(key_[i] ^ 0x36);
    inner_.update(pad, sizeof pad);
    Wipe(pad, sizeof pad);
    return true;
}

// Hashes the outer pad followed by the inner digest. Afterwards inner_ no longer holds its pad, so
// another message needs init again.
bool Hmac::final(u8 out[20]) {
    u8 digest[32], pad[64];
    u32 len = 0;
    if (!inner_.final(digest, len) || len != 20) return false;
    for (int i = 0; i < 64; ++i) pad[i] = static_cast<u8>(key_[i] ^ 0x5c);
    outer_.update(pad, sizeof pad);
    outer_.update(digest, 20);
    Wipe(pad, sizeof pad);
    // digest is reused for the result: the inner value has already gone into outer_.
    bool ok = outer_.final(digest, len) && len == 20;
    if (ok) std::memcpy(out, digest, 20);
    return ok;
}

}  // namespace kftool
