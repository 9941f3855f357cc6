// HMAC-SHA-256: the key-derivation and pseudo-random function of RSA implicit rejection.
#include "hmac_sha256.h"

#include <cstring>

#include "platform.h"
#include "secure.h"

namespace kf {

void Hmac_Init(HmacSha256& h, const u8* key, u32 keyLen) {
    Wiped<u8[64]> pad;
    // A key of exactly 64 bytes is used as it is. A 65-byte key becomes its 32-byte digest, and
    // the bytes of the block behind a short key or digest must be zero.
    if (keyLen > 64) Sha256_Digest(key, keyLen, *pad);
    else if (keyLen != 0) std::memcpy(*pad, key, keyLen);
    for (u8& b : *pad) b = static_cast<u8>(b ^ 0x36);
    Sha256_Init(h.inner);
    Sha256_Update(h.inner, *pad, 64);
    // XOR with 0x6A turns the inner pad into the outer one without reading the key again: a zero
    // key byte goes from 0x36 to 0x5C.
    for (u8& b : *pad) b = static_cast<u8>(b ^ (0x36 ^ 0x5C));
    Sha256_Init(h.outer);
    Sha256_Update(h.outer, *pad, 64);
}

void Hmac_Update(HmacSha256& h, const u8* data, u32 len) { Sha256_Update(h.inner, data, len); }

void Hmac_Final(HmacSha256& h, u8 out[32]) {
    Wiped<u8[32]> innerTag;
    Sha256_Final(h.inner, *innerTag);
    Sha256_Update(h.outer, *innerTag, 32);
    Sha256_Final(h.outer, out);
    // After the wipe the state holds no key, so another message needs Hmac_Init first.
    Platform_Wipe(&h, sizeof h);
}

void Hmac_Sha256(const u8* key, u32 keyLen, const u8* data, u32 len, u8 out[32]) {
    HmacSha256 h;
    Hmac_Init(h, key, keyLen);
    Hmac_Update(h, data, len);
    Hmac_Final(h, out);
}

}  // namespace kf
