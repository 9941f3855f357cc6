// hmac_sha256.h - HMAC-SHA-256 (RFC 2104, FIPS 198-1).
#pragma once

#include "sha256.h"

namespace kf {

struct HmacSha256 {
    Sha256State inner;
    Sha256State outer;
};

// Hmac_Init keys the state; a key longer than the 64-byte block is hashed first.
void Hmac_Init(HmacSha256& h, const u8* key, u32 keyLen);
void Hmac_Update(HmacSha256& h, const u8* data, u32 len);
// Hmac_Final writes the 32-byte tag and wipes the state.
void Hmac_Final(HmacSha256& h, u8 out[32]);
// Hmac_Sha256 is the one-shot form.
void Hmac_Sha256(const u8* key, u32 keyLen, const u8* data, u32 len, u8 out[32]);

}  // namespace kf
