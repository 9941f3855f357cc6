// md5.cpp - MD5 as RFC 1321 defines it: running state, update, final and the one-shot digest.
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "block_feed.h"
#include "digest.h"
#include "platform.h"

namespace kf {
namespace {

// RFC 1321 3.4. The forms of F and G below are the standard equivalents that need one
// operation less; G is split into two independent additions so both terms can be summed in
// parallel with the step before.
inline u32 stepF(u32 a, u32 b, u32 c, u32 d, u32 x, u32 t, unsigned s) {
    return b + Rotl32(a + x + t + (d ^ (b & (c ^ d))), s);
}
inline u32 stepG(u32 a, u32 b, u32 c, u32 d, u32 x, u32 t, unsigned s) {
    return b + Rotl32(a + x + t + (~d & c) + (d & b), s);
}
inline u32 stepH(u32 a, u32 b, u32 c, u32 d, u32 x, u32 t, unsigned s) {
    return b + Rotl32(a + x + t + (b ^ c ^ d), s);
}
inline u32 stepI(u32 a, u32 b, u32 c, u32 d, u32 x, u32 t, unsigned s) {
    return b + Rotl32(a + x + t + (c ^ (b | ~d)), s);
}

// compress runs the 64 steps of RFC 1321 3.4 over each of `count` 64-byte blocks.
void compress(u32 h[4], const u8* p, size_t count) {
    u32 a = h[0], b = h[1], c = h[2], d = h[3];
    for (; count != 0; --count, p += 64) {
        const u32 x0 = Load32Le(p), x1 = Load32Le(p + 4), x2 = Load32Le(p + 8);
        const u32 x3 = Load32Le(p + 12), x4 = Load32Le(p + 16), x5 = Load32Le(p + 20);
        const u32 x6 = Load32Le(p + 24), x7 = Load32Le(p + 28), x8 = Load32Le(p + 32);
        const u32 x9 = Load32Le(p + 36), x10 = Load32Le(p + 40), x11 = Load32Le(p + 44);
        const u32 x12 = Load32Le(p + 48), x13 = Load32Le(p + 52), x14 = Load32Le(p + 56);
        const u32 x15 = Load32Le(p + 60);
        const u32 a0 = a, b0 = b, c0 = c, d0 = d;

        // Round 1
        a = stepF(a, b, c, d, x0, 0xd76aa478, 7);
        d = stepF(d, a, b, c, x1, 0xe8c7b756, 12);
        c = stepF(c, d, a, b, x2, 0x242070db, 17);
        b = stepF(b, c, d, a, x3, 0xc1bdceee, 22);
        a = stepF(a, b, c, d, x4, 0xf57c0faf, 7);
        d = stepF(d, a, b, c, x5, 0x4787c62a, 12);
        c = stepF(c, d, a, b, x6, 0xa8304613, 17);
        b = stepF(b, c, d, a, x7, 0xfd469501, 22);
        a = stepF(a, b, c, d, x8, 0x698098d8, 7);
        d = stepF(d, a, b, c, x9, 0x8b44f7af, 12);
        c = stepF(c, d, a, b, x10, 0xffff5bb1, 17);
        b = stepF(b, c, d, a, x11, 0x895cd7be, 22);
        a = stepF(a, b, c, d, x12, 0x6b901122, 7);
        d = stepF(d, a, b, c, x13, 0xfd987193, 12);
        c = stepF(c, d, a, b, x14, 0xa679438e, 17);
        b = stepF(b, c, d, a, x15, 0x49b40821, 22);

        // Round 2
        a = stepG(a, b, c, d, x1, 0xf61e2562, 5);
        d = stepG(d, a, b, c, x6, 0xc040b340, 9);
        c = stepG(c, d, a, b, x11, 0x265e5a51, 14);
        b = stepG(b, c, d, a, x0, 0xe9b6c7aa, 20);
        a = stepG(a, b, c, d, x5, 0xd62f105d, 5);
        d = stepG(d, a, b, c, x10, 0x02441453, 9);
        c = stepG(c, d, a, b, x15, 0xd8a1e681, 14);
        b = stepG(b, c, d, a, x4, 0xe7d3fbc8, 20);
        a = stepG(a, b, c, d, x9, 0x21e1cde6, 5);
        d = stepG(d, a, b, c, x14, 0xc33707d6, 9);
        c = stepG(c, d, a, b, x3, 0xf4d50d87, 14);
        b = stepG(b, c, d, a, x8, 0x455a14ed, 20);
        a = stepG(a, b, c, d, x13, 0xa9e3e905, 5);
        d = stepG(d, a, b, c, x2, 0xfcefa3f8, 9);
        c = stepG(c, d, a, b, x7, 0x676f02d9, 14);
        b = stepG(b, c, d, a, x12, 0x8d2a4c8a, 20);

        // Round 3
        a = stepH(a, b, c, d, x5, 0xfffa3942, 4);
        d = stepH(d, a, b, c, x8, 0x8771f681, 11);
        c = stepH(c, d, a, b, x11, 0x6d9d6122, 16);
        b = stepH(b, c, d, a, x14, 0xfde5380c, 23);
        a = stepH(a, b, c, d, x1, 0xa4beea44, 4);
        d = stepH(d, a, b, c, x4, 0x4bdecfa9, 11);
        c = stepH(c, d, a, b, x7, 0xf6bb4b60, 16);
        b = stepH(b, c, d, a, x10, 0xbebfbc70, 23);
        a = stepH(a, b, c, d, x13, 0x289b7ec6, 4);
        d = stepH(d, a, b, c, x0, 0xeaa127fa, 11);
        c = stepH(c, d, a, b, x3, 0xd4ef3085, 16);
        b = stepH(b, c, d, a, x6, 0x04881d05, 23);
        a = stepH(a, b, c, d, x9, 0xd9d4d039, 4);
        d = stepH(d, a, b, c, x12, 0xe6db99e5, 11);
        c = stepH(c, d, a, b, x15, 0x1fa27cf8, 16);
        b = stepH(b, c, d, a, x2, 0xc4ac5665, 23);

        // Round 4
        a = stepI(a, b, c, d, x0, 0xf4292244, 6);
        d = stepI(d, a, b, c, x7, 0x432aff97, 10);
        c = stepI(c, d, a, b, x14, 0xab9423a7, 15);
        b = stepI(b, c, d, a, x5, 0xfc93a039, 21);
        a = stepI(a, b, c, d, x12, 0x655b59c3, 6);
        d = stepI(d, a, b, c, x3, 0x8f0ccc92, 10);
        c = stepI(c, d, a, b, x10, 0xffeff47d, 15);
        b = stepI(b, c, d, a, x1, 0x85845dd1, 21);
        a = stepI(a, b, c, d, x8, 0x6fa87e4f, 6);
        d = stepI(d, a, b, c, x15, 0xfe2ce6e0, 10);
        c = stepI(c, d, a, b, x6, 0xa3014314, 15);
        b = stepI(b, c, d, a, x13, 0x4e0811a1, 21);
        a = stepI(a, b, c, d, x4, 0xf7537e82, 6);
        d = stepI(d, a, b, c, x11, 0xbd3af235, 10);
        c = stepI(c, d, a, b, x2, 0x2ad7d2bb, 15);
        b = stepI(b, c, d, a, x9, 0xeb86d391, 21);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    h[0] = a;
    h[1] = b;
    h[2] = c;
    h[3] = d;
}

// The bit count is carried modulo 2^64 (RFC 1321 3.2), so any u32 length per call is exact.
u32 bufferedBytes(const Md5State& s) { return (s.bitCount[0] >> 3) & 63; }

void addBits(Md5State& s, u32 len) {
    const std::uint64_t bits =
        (std::uint64_t(s.bitCount[1]) << 32 | s.bitCount[0]) + (std::uint64_t(len) << 3);
    s.bitCount[0] = u32(bits);
    s.bitCount[1] = u32(bits >> 32);
}

}  // namespace

void Md5_Init(Md5State& s) {
    s.h[0] = 0x67452301;
    s.h[1] = 0xefcdab89;
    s.h[2] = 0x98badcfe;
    s.h[3] = 0x10325476;
    s.bitCount[0] = 0;
    s.bitCount[1] = 0;
    std::memset(s.block, 0, sizeof s.block);
}

void Md5_Update(Md5State& s, const u8* data, u32 len) {
    if (len == 0) return;
    u32 used = bufferedBytes(s);
    addBits(s, len);
    Block_Feed(s.block, used, data, len,
               [&s](const u8* blocks, u32 n) { compress(s.h, blocks, n); });
}

void Md5_Final(Md5State& s, u8 out[16]) {
    // RFC 1321 3.1, 3.2: 0x80, zeros up to 56 mod 64, then the bit count little-endian.
    u8 tail[72] = {0x80};
    const u32 used = bufferedBytes(s);
    const u32 padLen = used < 56 ? 56 - used : 120 - used;
    Store32Le(tail + padLen, s.bitCount[0]);
    Store32Le(tail + padLen + 4, s.bitCount[1]);
    Md5_Update(s, tail, padLen + 8);
    for (int i = 0; i < 4; ++i) Store32Le(out + 4 * i, s.h[i]);
    // The state is spent: wipe it as RFC 1321's reference does, so no message bytes linger.
    Platform_Wipe(&s, sizeof s);
}

u32 Md5_Digest(const u8* data, u32 len, u8 out[16]) {
    Md5State s;
    Md5_Init(s);
    Md5_Update(s, data, len);
    Md5_Final(s, out);
    return 16;
}

}  // namespace kf
