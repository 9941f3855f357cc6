// digest.h - kftool's streaming digests over the provider's hash contexts, files of any size
// fed to them in pieces, and HMAC-SHA-1 for the integrity check of sealed files.
#pragma once

#include <string>

#include "tool.h"

namespace kftool {

// Hash is one provider hash context (MD5 or SHA-1 stream; SM3 takes one update only). The
// provider never releases a context, so a command makes a few and reuses them.
class Hash {
public:
    bool init(const Provider& p, u32 alg);
    void update(const u8* data, size_t len);
    // final writes the digest and its length; SHA-1 starts over afterwards.
    bool final(u8 out[32], u32& len);

private:
    KfResult(KF_CALL* update_)(void*, const u8*, u32) = nullptr;
    KfResult(KF_CALL* final_)(void*, u8*, u32*) = nullptr;
    void* ctx_ = nullptr;
};

// DigestFile streams the file at path through alg (MD5 or SHA-1) and stores the digest; on
// failure message says why and code holds the exit code.
bool DigestFile(const Provider& p, const std::string& path, u32 alg, const char* what, u8 out[32],
                u32& len, std::string& message, int& code);

// Hmac is HMAC-SHA-1 (RFC 2104) over the provider's SHA-1.
class Hmac {
public:
    Hmac() = default;
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;
    ~Hmac() { Wipe(key_, sizeof key_); }
    bool init(const Provider& p, const u8 key[20]);
    void update(const u8* data, size_t len) { inner_.update(data, len); }
    bool final(u8 out[20]);

private:
    Hash inner_, outer_;
    u8 key_[64] = {};
};

}  // namespace kftool
