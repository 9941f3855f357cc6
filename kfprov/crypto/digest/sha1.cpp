// sha1.cpp - SHA-1 as FIPS 180-1 defines it: running state, update, final and the one-shot
// digest, and the portable compression function.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "block_feed.h"
#include "digest.h"
#include "sha1_compress.h"

namespace kf {
namespace {

// FIPS 180-1 section 7, with the 80-word schedule kept as a ring of 16 words: from step 16 on,
// W[t] = S^1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]) replaces W[t-16], which no later step needs.
template <int T>
inline u32 schedule(u32 w[16]) {
    if constexpr (T >= 16)
        w[T & 15] = Rotl32(w[(T - 3) & 15] ^ w[(T - 8) & 15] ^ w[(T - 14) & 15] ^ w[T & 15], 1);
    return w[T & 15];
}

// One step with the five words renamed instead of moved: the caller rotates the arguments, so
// only e (the new A) and b (S^30) change. f and K follow FIPS 180-1 sections 5 and 6; the
// choice and majority functions take the forms that need one operation less.
template <int T>
inline void step(u32 a, u32& b, u32 c, u32 d, u32& e, u32 w[16]) {
    u32 f, k;
    if constexpr (T < 20) {
        f = d ^ (b & (c ^ d));
        k = 0x5a827999;
    } else if constexpr (T < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
    } else if constexpr (T < 60) {
        f = (b & c) | (d & (b | c));
        k = 0x8f1bbcdc;
    } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
    }
    e += Rotl32(a, 5) + f + k + schedule<T>(w);
    b = Rotl32(b, 30);
}

std::atomic<bool> forcePortable{false};

}  // namespace

void Sha1_CompressPortable(u32 h[5], const u8* p, size_t count) {
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (; count != 0; --count, p += 64) {
        u32 w[16];
        for (int i = 0; i < 16; ++i) w[i] = Load32Be(p + 4 * i);
        const u32 a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;

        step<0>(a, b, c, d, e, w);
        step<1>(e, a, b, c, d, w);
        step<2>(d, e, a, b, c, w);
        step<3>(c, d, e, a, b, w);
        step<4>(b, c, d, e, a, w);
        step<5>(a, b, c, d, e, w);
        step<6>(e, a, b, c, d, w);
        step<7>(d, e, a, b, c, w);
        step<8>(c, d, e, a, b, w);
        step<9>(b, c, d, e, a, w);
        step<10>(a, b, c, d, e, w);
        step<11>(e, a, b, c, d, w);
        step<12>(d, e, a, b, c, w);
        step<13>(c, d, e, a, b, w);
        step<14>(b, c, d, e, a, w);
        step<15>(a, b, c, d, e, w);
        step<16>(e, a, b, c, d, w);
        step<17>(d, e, a, b, c, w);
        step<18>(c, d, e, a, b, w);
        step<19>(b, c, d, e, a, w);

        step<20>(a, b, c, d, e, w);
        step<21>(e, a, b, c, d, w);
        step<22>(d, e, a, b, c, w);
        step<23>(c, d, e, a, b, w);
        step<24>(b, c, d, e, a, w);
        step<25>(a, b, c, d, e, w);
        step<26>(e, a, b, c, d, w);
        step<27>(d, e, a, b, c, w);
        step<28>(c, d, e, a, b, w);
        step<29>(b, c, d, e, a, w);
        step<30>(a, b, c, d, e, w);
        step<31>(e, a, b, c, d, w);
        step<32>(d, e, a, b, c, w);
        step<33>(c, d, e, a, b, w);
        step<34>(b, c, d, e, a, w);
        step<35>(a, b, c, d, e, w);
        step<36>(e, a, b, c, d, w);
        step<37>(d, e, a, b, c, w);
        step<38>(c, d, e, a, b, w);
        step<39>(b, c, d, e, a, w);

        step<40>(a, b, c, d, e, w);
        step<41>(e, a, b, c, d, w);
        step<42>(d, e, a, b, c, w);
        step<43>(c, d, e, a, b, w);
        step<44>(b, c, d, e, a, w);
        step<45>(a, b, c, d, e, w);
        step<46>(e, a, b, c, d, w);
        step<47>(d, e, a, b, c, w);
        step<48>(c, d, e, a, b, w);
        step<49>(b, c, d, e, a, w);
        step<50>(a, b, c, d, e, w);
        step<51>(e, a, b, c, d, w);
        step<52>(d, e, a, b, c, w);
        step<53>(c, d, e, a, b, w);
        step<54>(b, c, d, e, a, w);
        step<55>(a, b, c, d, e, w);
        step<56>(e, a, b, c, d, w);
        step<57>(d, e, a, b, c, w);
        step<58>(c, d, e, a, b, w);
        step<59>(b, c, d, e, a, w);

        step<60>(a, b, c, d, e, w);
        step<61>(e, a, b, c, d, w);
        step<62>(d, e, a, b, c, w);
        step<63>(c, d, e, a, b, w);
        step<64>(b, c, d, e, a, w);
        step<65>(a, b, c, d, e, w);
        step<66>(e, a, b, c, d, w);
        step<67>(d, e, a, b, c, w);
        step<68>(c, d, e, a, b, w);
        step<69>(b, c, d, e, a, w);
        step<70>(a, b, c, d, e, w);
        step<71>(e, a, b, c, d, w);
        step<72>(d, e, a, b, c, w);
        step<73>(c, d, e, a, b, w);
        step<74>(b, c, d, e, a, w);
        step<75>(a, b, c, d, e, w);
        step<76>(e, a, b, c, d, w);
        step<77>(d, e, a, b, c, w);
        step<78>(c, d, e, a, b, w);
        step<79>(b, c, d, e, a, w);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
        e += e0;
    }
    h[0] = a;
    h[1] = b;
    h[2] = c;
    h[3] = d;
    h[4] = e;
}

void Sha1_ForcePortable(bool on) { forcePortable.store(on, std::memory_order_relaxed); }

void Sha1_Compress(u32 h[5], const u8* blocks, size_t count) {
    if (count == 0) return;
    if (Sha1_HasShaExtensions() && !forcePortable.load(std::memory_order_relaxed))
        Sha1_CompressShaExt(h, blocks, count);
    else
        Sha1_CompressPortable(h, blocks, count);
}

void Sha1_Init(Sha1State& s) {
    s.h[0] = 0x67452301;
    s.h[1] = 0xefcdab89;
    s.h[2] = 0x98badcfe;
    s.h[3] = 0x10325476;
    s.h[4] = 0xc3d2e1f0;
    s.byteCount[0] = 0;
    s.byteCount[1] = 0;
    std::memset(s.block, 0, sizeof s.block);
}

void Sha1_Update(Sha1State& s, const u8* data, u32 len) {
    if (len == 0) return;
    u32 used = s.byteCount[0] & 63;
    const std::uint64_t count = (std::uint64_t(s.byteCount[1]) << 32 | s.byteCount[0]) + len;
    s.byteCount[0] = u32(count);
    s.byteCount[1] = u32(count >> 32);
    Block_Feed(s.block, used, data, len,
               [&s](const u8* blocks, u32 n) { Sha1_Compress(s.h, blocks, n); });
}

void Sha1_Final(Sha1State& s, u8 out[20]) {
    // FIPS 180-1 section 4: 0x80, zeros up to 56 mod 64, the bit length as 64 bits big-endian.
    u8 tail[72] = {0x80};
    const u32 used = s.byteCount[0] & 63;
    const u32 padLen = used < 56 ? 56 - used : 120 - used;
    Store32Be(tail + padLen, (s.byteCount[1] << 3) + (s.byteCount[0] >> 29));
    Store32Be(tail + padLen + 4, s.byteCount[0] << 3);
    Sha1_Update(s, tail, padLen + 8);
    for (int i = 0; i < 5; ++i) Store32Be(out + 4 * i, s.h[i]);
    // The state continues as that of an empty message.
    Sha1_Init(s);
}

u32 Sha1_Digest(const u8* data, u32 len, u8 out[20]) {
    Sha1State s;
    Sha1_Init(s);
    Sha1_Update(s, data, len);
    Sha1_Final(s, out);
    return 20;
}

}  // namespace kf
