/*
 * Hashes a message with SHA-256, either in pieces or in one call. A state must go through
 * Sha256_Init, then Sha256_Update for each piece, then Sha256_Final, which wipes it, so another
 * message needs a new Init. Whole 64-byte blocks are compressed straight from the caller's data;
 * only an incomplete block waits in s.block, and byteCount[0] % 64 is how much of it is filled.
 */
#include "sha256.h"

#include <cstring>

#include "bytes.h"
#include "platform.h"

namespace kf {
namespace {

constexpr u32 K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline u32 rotr(u32 x, unsigned n) { return Rotl32(x, 32 - n); }

void compress(u32 h[8], const u8 block[64]) {
    u32 w[64];
    for (int i = 0; i < 16; ++i) w[i] = Load32Be(block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        u32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        u32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // k holds the eighth working word, since h already names the chaining array.
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        u32 t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        u32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: each word takes its neighbour's old value, so e must read d before d
        // is overwritten, and a comes last.
        k = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
    // The first 16 words of w are a copy of the message block.
    Platform_Wipe(w, sizeof w);
}

}  // namespace

void Sha256_Init(Sha256State& s) {
    static constexpr u32 IV[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(s.h, IV, sizeof IV);
    s.byteCount[0] = s.byteCount[1] = 0;
    std::memset(s.block, 0, sizeof s.block);
}

void Sha256_Update(Sha256State& s, const u8* data, u32 len) {
    u32 used = s.byteCount[0] % 64;
    u32 low = s.byteCount[0] + len;
    // A sum below the old count means it wrapped: 0xFFFFFFF0 + 0x20 gives 0x10, and the carry goes
    // to the high word.
    if (low < s.byteCount[0]) ++s.byteCount[1];
    s.byteCount[0] = low;
    if (used != 0) {
        u32 take = len < 64 - used ? len : 64 - used;
        std::memcpy(s.block + used, data, take);
        data += take, len -= take, used += take;
        if (used < 64) return;
        compress(s.h, s.block);
    }
    for (; len >= 64; data += 64, len -= 64) compress(s.h, data);
    if (len != 0) std::memcpy(s.block, data, len);
}

void Sha256_Final(Sha256State& s, u8 out[32]) {
    u32 used = s.byteCount[0] % 64;
    // Bytes times 8 across two words: 0x20000000 bytes give bitsHigh 1 and bitsLow 0.
    u32 bitsHigh = s.byteCount[1] << 3 | s.byteCount[0] >> 29, bitsLow = s.byteCount[0] << 3;
    s.block[used++] = 0x80;
    // The length needs the last 8 bytes. With 55 bytes pending, used is now 56 and one block is
    // enough; with 56 it is 57, so this block is zero-filled and the length goes into a second.
    if (used > 56) {
        std::memset(s.block + used, 0, 64 - used);
        compress(s.h, s.block);
        used = 0;
    }
    std::memset(s.block + used, 0, 56 - used);
    Store32Be(s.block + 56, bitsHigh);
    Store32Be(s.block + 60, bitsLow);
    compress(s.h, s.block);
    for (int i = 0; i < 8; ++i) Store32Be(out + 4 * i, s.h[i]);
    Platform_Wipe(&s, sizeof s);
}

u32 Sha256_Digest(const u8* data, u32 len, u8 out[32]) {
    Sha256State s;
    Sha256_Init(s);
    Sha256_Update(s, data, len);
    Sha256_Final(s, out);
    return 32;
}

}  // namespace kf
