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
#include "sha256_round.h"

namespace kf {
namespace {

// FIPS 180-4 section 4.1.2.
inline u32 smallSigma0(u32 x) { return Sha256_Rotr(x, 7) ^ Sha256_Rotr(x, 18) ^ (x >> 3); }
inline u32 smallSigma1(u32 x) { return Sha256_Rotr(x, 17) ^ Sha256_Rotr(x, 19) ^ (x >> 10); }

// The 64-word schedule kept as a ring of 16 words: from step 16 on, W[t] replaces W[t-16],
// which no later step needs.
template <int T>
KF_SHA256_INLINE u32 schedule(u32 w[16]) {
    if constexpr (T >= 16)
        w[T & 15] += smallSigma1(w[(T - 2) & 15]) + w[(T - 7) & 15] + smallSigma0(w[(T - 15) & 15]);
    return w[T & 15];
}

template <int T>
KF_SHA256_INLINE void step(u32 a, u32 b, u32 c, u32& d, u32 e, u32 f, u32 g, u32& h, u32 w[16]) {
    Sha256_Step(a, b, c, d, e, f, g, h, schedule<T>(w) + SHA256_K[T]);
}

// Eight steps bring the names back to where they started.
template <int T>
KF_SHA256_INLINE void eightSteps(u32& a, u32& b, u32& c, u32& d, u32& e, u32& f, u32& g, u32& h,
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

std::atomic<int> formLimit{SHA256_FORM_BEST};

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

void Sha256_LimitForm(Sha256Form form) { formLimit.store(form, std::memory_order_relaxed); }

void Sha256_Compress(u32 h[8], const u8* blocks, size_t count) {
    if (count == 0) return;
    const int limit = formLimit.load(std::memory_order_relaxed);
    if (limit <= SHA256_FORM_BEST && Sha256_HasShaExtensions())
        Sha256_CompressShaExt(h, blocks, count);
    else if (limit <= SHA256_FORM_VECTOR && Sha256_HasVectorForm())
        Sha256_CompressVector(h, blocks, count);
    else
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
