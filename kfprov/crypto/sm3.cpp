// sm3.cpp - SM3 as GB/T 32905-2016 defines it, over a whole message in one call.
//
// The compression keeps the eight words in registers and renames them from round to round
// instead of moving them; the message expansion runs one step ahead of the round that needs
// it, in a ring of 16 words, and every round constant is an immediate.
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "digest.h"
#include "platform.h"

namespace kf {
namespace {

// The round constants T[j] <<< (j mod 32), folded at compile time.
constexpr u32 roundConstant(int j) {
    const u32 t = j < 16 ? 0x79cc4519u : 0x7a879d8au;
    const unsigned n = unsigned(j) % 32;
    return n == 0 ? t : (t << n) | (t >> (32 - n));
}

// GB/T 32905 4.4, 5.3.3: the permutations P0 and P1.
inline u32 p0(u32 x) { return x ^ Rotl32(x, 9) ^ Rotl32(x, 17); }
inline u32 p1(u32 x) { return x ^ Rotl32(x, 15) ^ Rotl32(x, 23); }

// GB/T 32905 5.3.2: W[j] = P1(W[j-16] ^ W[j-9] ^ (W[j-3] <<< 15)) ^ (W[j-13] <<< 7) ^ W[j-6],
// written over W[j-16] in the ring.
template <int J>
inline void expand(u32 w[16]) {
    w[J & 15] = p1(w[J & 15] ^ w[(J - 9) & 15] ^ Rotl32(w[(J - 3) & 15], 15)) ^
                Rotl32(w[(J - 13) & 15], 7) ^ w[(J - 6) & 15];
}

// GB/T 32905 5.3.3, round J, with the words renamed: the caller rotates (a, b, c, d) and
// (e, f, g, h) by one place per round, so a round writes only b (B <<< 9), d (the new A),
// f (F <<< 19) and h (the new E). W'[J] = W[J] ^ W[J+4], so W[J+4] is expanded first.
template <int J>
inline void sm3Round(u32 a, u32& b, u32 c, u32& d, u32 e, u32& f, u32 g, u32& h, u32 w[16]) {
    if constexpr (J >= 12) expand<J + 4>(w);
    constexpr u32 T = roundConstant(J);
    const u32 wj = w[J & 15], wj4 = w[(J + 4) & 15];
    const u32 a12 = Rotl32(a, 12);
    const u32 ss1 = Rotl32(a12 + T + e, 7);
    const u32 ss2 = ss1 ^ a12;
    u32 ff, gg;
    if constexpr (J < 16) {
        ff = a ^ b ^ c;
        gg = e ^ f ^ g;
    } else {
        ff = (a & b) | (c & (a | b));
        gg = g ^ (e & (f ^ g));
    }
    d = ff + d + ss2 + (wj ^ wj4);
    h = p0(gg + h + ss1 + wj);
    b = Rotl32(b, 9);
    f = Rotl32(f, 19);
}

void compress(u32 v[8], const u8* p, size_t count) {
    u32 a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
    for (; count != 0; --count, p += 64) {
        u32 w[16];
        for (int i = 0; i < 16; ++i) w[i] = Load32Be(p + 4 * i);

        sm3Round<0>(a, b, c, d, e, f, g, h, w);
        sm3Round<1>(d, a, b, c, h, e, f, g, w);
        sm3Round<2>(c, d, a, b, g, h, e, f, w);
        sm3Round<3>(b, c, d, a, f, g, h, e, w);
        sm3Round<4>(a, b, c, d, e, f, g, h, w);
        sm3Round<5>(d, a, b, c, h, e, f, g, w);
        sm3Round<6>(c, d, a, b, g, h, e, f, w);
        sm3Round<7>(b, c, d, a, f, g, h, e, w);
        sm3Round<8>(a, b, c, d, e, f, g, h, w);
        sm3Round<9>(d, a, b, c, h, e, f, g, w);
        sm3Round<10>(c, d, a, b, g, h, e, f, w);
        sm3Round<11>(b, c, d, a, f, g, h, e, w);
        sm3Round<12>(a, b, c, d, e, f, g, h, w);
        sm3Round<13>(d, a, b, c, h, e, f, g, w);
        sm3Round<14>(c, d, a, b, g, h, e, f, w);
        sm3Round<15>(b, c, d, a, f, g, h, e, w);

        sm3Round<16>(a, b, c, d, e, f, g, h, w);
        sm3Round<17>(d, a, b, c, h, e, f, g, w);
        sm3Round<18>(c, d, a, b, g, h, e, f, w);
        sm3Round<19>(b, c, d, a, f, g, h, e, w);
        sm3Round<20>(a, b, c, d, e, f, g, h, w);
        sm3Round<21>(d, a, b, c, h, e, f, g, w);
        sm3Round<22>(c, d, a, b, g, h, e, f, w);
        sm3Round<23>(b, c, d, a, f, g, h, e, w);
        sm3Round<24>(a, b, c, d, e, f, g, h, w);
        sm3Round<25>(d, a, b, c, h, e, f, g, w);
        sm3Round<26>(c, d, a, b, g, h, e, f, w);
        sm3Round<27>(b, c, d, a, f, g, h, e, w);
        sm3Round<28>(a, b, c, d, e, f, g, h, w);
        sm3Round<29>(d, a, b, c, h, e, f, g, w);
        sm3Round<30>(c, d, a, b, g, h, e, f, w);
        sm3Round<31>(b, c, d, a, f, g, h, e, w);
        sm3Round<32>(a, b, c, d, e, f, g, h, w);
        sm3Round<33>(d, a, b, c, h, e, f, g, w);
        sm3Round<34>(c, d, a, b, g, h, e, f, w);
        sm3Round<35>(b, c, d, a, f, g, h, e, w);
        sm3Round<36>(a, b, c, d, e, f, g, h, w);
        sm3Round<37>(d, a, b, c, h, e, f, g, w);
        sm3Round<38>(c, d, a, b, g, h, e, f, w);
        sm3Round<39>(b, c, d, a, f, g, h, e, w);
        sm3Round<40>(a, b, c, d, e, f, g, h, w);
        sm3Round<41>(d, a, b, c, h, e, f, g, w);
        sm3Round<42>(c, d, a, b, g, h, e, f, w);
        sm3Round<43>(b, c, d, a, f, g, h, e, w);
        sm3Round<44>(a, b, c, d, e, f, g, h, w);
        sm3Round<45>(d, a, b, c, h, e, f, g, w);
        sm3Round<46>(c, d, a, b, g, h, e, f, w);
        sm3Round<47>(b, c, d, a, f, g, h, e, w);
        sm3Round<48>(a, b, c, d, e, f, g, h, w);
        sm3Round<49>(d, a, b, c, h, e, f, g, w);
        sm3Round<50>(c, d, a, b, g, h, e, f, w);
        sm3Round<51>(b, c, d, a, f, g, h, e, w);
        sm3Round<52>(a, b, c, d, e, f, g, h, w);
        sm3Round<53>(d, a, b, c, h, e, f, g, w);
        sm3Round<54>(c, d, a, b, g, h, e, f, w);
        sm3Round<55>(b, c, d, a, f, g, h, e, w);
        sm3Round<56>(a, b, c, d, e, f, g, h, w);
        sm3Round<57>(d, a, b, c, h, e, f, g, w);
        sm3Round<58>(c, d, a, b, g, h, e, f, w);
        sm3Round<59>(b, c, d, a, f, g, h, e, w);
        sm3Round<60>(a, b, c, d, e, f, g, h, w);
        sm3Round<61>(d, a, b, c, h, e, f, g, w);
        sm3Round<62>(c, d, a, b, g, h, e, f, w);
        sm3Round<63>(b, c, d, a, f, g, h, e, w);

        a = v[0] ^= a;
        b = v[1] ^= b;
        c = v[2] ^= c;
        d = v[3] ^= d;
        e = v[4] ^= e;
        f = v[5] ^= f;
        g = v[6] ^= g;
        h = v[7] ^= h;
    }
}

}  // namespace

u32 Sm3_Digest(const u8* data, u32 len, u8 out[32]) {
    u32 v[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};
    const u32 whole = len / 64, rest = len % 64;
    if (whole != 0) compress(v, data, whole);

    // GB/T 32905 5.2: the message, 0x80, zeros, and the bit length as 64 bits big-endian, in
    // ((len + 72) / 64) * 64 bytes in all; the tail therefore takes one block or two. The bit
    // length is carried in full, so every u32 length gives the standard digest.
    u8 tail[128] = {};
    if (rest != 0) std::memcpy(tail, data + size_t(whole) * 64, rest);
    tail[rest] = 0x80;
    const u32 tailLen = rest < 56 ? 64 : 128;
    const std::uint64_t bits = std::uint64_t(len) << 3;
    Store32Be(tail + tailLen - 8, u32(bits >> 32));
    Store32Be(tail + tailLen - 4, u32(bits));
    compress(v, tail, tailLen / 64);
    Platform_Wipe(tail, sizeof tail);

    for (int i = 0; i < 8; ++i) Store32Be(out + 4 * i, v[i]);
    return 32;
}

}  // namespace kf
