// sha256.h - SHA-256 as FIPS 180-4 defines it: running state, update, final and the one-shot
// digest.
#pragma once

#include "kfprov.h"

namespace kf {

struct Sha256State {
    u32 h[8];
    u32 byteCount[2];    // message length in bytes, low word first
    u8 block[64];
};

void Sha256_Init(Sha256State& s);
// Sha256_Update takes any u32 length; null data with a length of 0 is fine. The 64-bit byte
// count stays exact.
void Sha256_Update(Sha256State& s, const u8* data, u32 len);
// Sha256_Final writes the digest; the state is spent (wiped) afterwards, so no message bytes
// linger in it. Call Sha256_Init before using it again.
void Sha256_Final(Sha256State& s, u8 out[32]);
// Sha256_Digest returns 32, the digest length.
u32 Sha256_Digest(const u8* data, u32 len, u8 out[32]);

}  // namespace kf
