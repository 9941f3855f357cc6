// digest.h - MD5 (RFC 1321), SHA-1 (FIPS 180-1) and SM3 (GB/T 32905), and the one-shot
// dispatcher by algorithm identifier.
#pragma once

#include "kfprov.h"

namespace kf {

// The running states fit the 92-byte state area of a streaming hash context.
struct Md5State {
    u32 h[4];
    u32 bitCount[2];     // message length in bits, low word first
    u8 block[64];
};
struct Sha1State {
    u32 h[5];
    u32 byteCount[2];    // message length in bytes, low word first
    u8 block[64];
};
static_assert(sizeof(Md5State) == 88 && sizeof(Sha1State) == 92);

void Md5_Init(Md5State& s);
// Md5_Update takes any u32 length; the 64-bit bit count stays exact.
void Md5_Update(Md5State& s, const u8* data, u32 len);
// Md5_Final writes the digest; the state is spent (wiped) afterwards.
void Md5_Final(Md5State& s, u8 out[16]);
// Md5_Digest returns 16, the digest length.
u32 Md5_Digest(const u8* data, u32 len, u8 out[16]);

void Sha1_Init(Sha1State& s);
void Sha1_Update(Sha1State& s, const u8* data, u32 len);
// Sha1_Final writes the digest and puts the state back to that of an empty message.
void Sha1_Final(Sha1State& s, u8 out[20]);
// Sha1_Digest returns 20, the digest length.
u32 Sha1_Digest(const u8* data, u32 len, u8 out[20]);

// Sm3_Digest hashes a whole message in one call; returns 32. The bit length is carried in 64
// bits, so every u32 length gives the standard digest.
u32 Sm3_Digest(const u8* data, u32 len, u8 out[32]);

// Crypt_HashData: MD5 (0x210) or SHA-1 (0x220) under the output-buffer convention. The digest
// is computed before the output is negotiated. Results: 0, 8, 57; 60 for null data with a
// non-zero length.
KfResult Crypt_HashData(const u8* data, u32 len, u32 hashAlg, u8* out, u32* outLen);

}  // namespace kf
