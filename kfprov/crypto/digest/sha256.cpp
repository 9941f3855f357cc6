// sha256.cpp - SHA-256 as FIPS 180-4 defines it: running state, update, final and the one-shot
// digest, and the portable compression function.
#include "sha256.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "block_feed.h"
#include "bytes.h"
#include "platform.h"
#include "sha256_compress.h"

namespace kf {
namespace {

// FIPS 180-4 section 4.2.2: the first 32 bits of the fractional parts of the cube roots of the
// first 64 primes.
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

// FIPS 180-4 section 4.1.2.
inline u32 bigSigma0(u32 x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
inline u32 bigSigma1(u32 x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
inline u32 smallSigma0(u32 x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
inline u32 smallSigma1(u32 x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }

// The 64-word schedule kept as a ring of 16 words: from step 16 on, W[t] replaces W[t-16],
// which no later step needs.
template <int T>
inline u32 schedule(u32 w[16]) {
    if constexpr (T >= 16)
        w[T & 15] += smallSigma1(w[(T - 2) & 15]) + w[(T - 7) & 15] + smallSigma0(w[(T - 15) & 15]);
    return w[T & 15];
}

// One step with the eight words renamed instead of moved: the caller rotates the arguments by
// one place per step, so only d (the new E) and h (the new A) change. Ch and Maj take the forms
// that need one operation less.
template <int T>
inline void step(u32 a, u32 b, u32 c, u32& d, u32 e, u32 f, u32 g, u32& h, u32 w[16]) {
    const u32 t1 = h + bigSigma1(e) + (g ^ (e & (f ^ g))) + K[T] + schedule<T>(w);
    d += t1;
    h = t1 + bigSigma0(a) + ((a & b) | (c & (a | b)));
}

// Eight steps bring the names back to where they started.
template <int T>
inline void eightSteps(u32& a, u32& b, u32& c, u32& d, u32& e, u32& f, u32& g, u32& h,
                       u32 w[16]) {
    step<T + 0>(a, b, c, d, e, f, g, h, w);
    step<T + 1>(h, a, b, c, d, e, f, g, w);
    step<T + 2>(g, h, a, b, c, d, e, f, w);
    step<T + 3>(f, g, h, a, b, c, d, e, w);
    step<T + 4>(e, f, g, h, a, b, c, d, w);
    step<T + 5>(d, e, f, g, h, a, b, c, w);
    step<T + 6>(c, d, e, f, g, h, a, b, w);
    step<T + 7>(b, c, d, e, f, g, h, a, w);
}

std::atomic<bool> forcePortable{false};

}  // namespace

void Sha256_CompressPortable(u32 v[8], const u8* p, size_t count) {
    u32 a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
    for (; count != 0; --count, p += 64) {
        u32 w[16];
        for (int i = 0; i < 16; ++i) w[i] = Load32Be(p + 4 * i);

        eightSteps<0>(a, b, c, d, e, f, g, h, w);
        eightSteps<8>(a, b, c, d, e, f, g, h, w);
        eightSteps<16>(a, b, c, d, e, f, g, h, w);
        eightSteps<24>(a, b, c, d, e, f, g, h, w);
        eightSteps<32>(a, b, c, d, e, f, g, h, w);
        eightSteps<40>(a, b, c, d, e, f, g, h, w);
        eightSteps<48>(a, b, c, d, e, f, g, h, w);
        eightSteps<56>(a, b, c, d, e, f, g, h, w);

        a = v[0] += a;
        b = v[1] += b;
        c = v[2] += c;
        d = v[3] += d;
        e = v[4] += e;
        f = v[5] += f;
        g = v[6] += g;
        h = v[7] += h;
    }
}

void Sha256_ForcePortable(bool on) { forcePortable.store(on, std::memory_order_relaxed); }

void Sha256_Compress(u32 h[8], const u8* blocks, size_t count) {
    if (count == 0) return;
    Sha256_CompressPortable(h, blocks, count);
}

void Sha256_Init(Sha256State& s) {
    // FIPS 180-4 section 5.3.3.
    s.h[0] = 0x6a09e667;
    s.h[1] = 0xbb67ae85;
    s.h[2] = 0x3c6ef372;
    s.h[3] = 0xa54ff53a;
    s.h[4] = 0x510e527f;
    s.h[5] = 0x9b05688c;
    s.h[6] = 0x1f83d9ab;
    s.h[7] = 0x5be0cd19;
    s.byteCount[0] = 0;
    s.byteCount[1] = 0;
    std::memset(s.block, 0, sizeof s.block);
}

void Sha256_Update(Sha256State& s, const u8* data, u32 len) {
    if (len == 0) return;
    const u32 used = s.byteCount[0] & 63;
    const std::uint64_t count = (std::uint64_t(s.byteCount[1]) << 32 | s.byteCount[0]) + len;
    s.byteCount[0] = u32(count);
    s.byteCount[1] = u32(count >> 32);
    Block_Feed(s.block, used, data, len,
               [&s](const u8* blocks, u32 n) { Sha256_Compress(s.h, blocks, n); });
}

void Sha256_Final(Sha256State& s, u8 out[32]) {
    // FIPS 180-4 section 5.1.1: 0x80, zeros up to 56 mod 64, the bit length as 64 bits
    // big-endian.
    u8 tail[72] = {0x80};
    const u32 used = s.byteCount[0] & 63;
    const u32 padLen = used < 56 ? 56 - used : 120 - used;
    Store32Be(tail + padLen, (s.byteCount[1] << 3) | (s.byteCount[0] >> 29));
    Store32Be(tail + padLen + 4, s.byteCount[0] << 3);
    Sha256_Update(s, tail, padLen + 8);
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
