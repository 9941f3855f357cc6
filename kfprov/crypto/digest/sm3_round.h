// sm3_round.h - one round of the SM3 compression function (GB/T 32905-2016 5.3.3), shared by
// the portable and the vector forms of the compression.
#pragma once

#include "bytes.h"
#include "kfprov.h"

// The 64 rounds must fold into one straight-line body with the eight words in registers; a
// round left out of line would pass them through memory.
#define KF_SM3_INLINE inline __attribute__((always_inline))

namespace kf {

// GB/T 32905 5.3.1: the round constants T[j] <<< (j mod 32), folded at compile time.
constexpr u32 Sm3_RoundConstant(int j) {
    const u32 t = j < 16 ? 0x79cc4519u : 0x7a879d8au;
    const unsigned n = unsigned(j) % 32;
    return n == 0 ? t : (t << n) | (t >> (32 - n));
}

// GB/T 32905 4.4: the permutations P0 and P1.
KF_SM3_INLINE u32 Sm3_P0(u32 x) { return x ^ Rotl32(x, 9) ^ Rotl32(x, 17); }
KF_SM3_INLINE u32 Sm3_P1(u32 x) { return x ^ Rotl32(x, 15) ^ Rotl32(x, 23); }

// Sm3_RoundWith runs one round with w = W[j], wp = W'[j] = W[j] ^ W[j+4] and t = T[j] <<< j;
// LATE selects the functions of rounds 16 to 63. The words are renamed instead of moved: the
// caller rotates (a, b, c, d) and (e, f, g, h) by one place per round, so a round writes only b
// (B <<< 9), d (the new A), f (F <<< 19) and h (the new E).
template <bool LATE>
KF_SM3_INLINE void Sm3_RoundWith(u32 a, u32& b, u32 c, u32& d, u32 e, u32& f, u32 g, u32& h,
                                 u32 w, u32 wp, u32 t) {
    // E is the last word of a round to be ready, so it enters SS1 last and alone: the sum
    // (A <<< 12) + T is kept out of the compiler's reassociation, which would otherwise fold the
    // three terms into one three-operand LEA with a slower path from E.
    const u32 a12 = Rotl32(a, 12);
    u32 a12t = a12 + t;
    __asm__("" : "+r"(a12t));
    const u32 ss1 = Rotl32(a12t + e, 7);
    const u32 ss2 = ss1 ^ a12;
    u32 ff, gg;
    if constexpr (!LATE) {
        ff = a ^ b ^ c;
        gg = e ^ f ^ g;
    } else {
        ff = (a & b) | (c & (a | b));
        gg = g ^ (e & (f ^ g));
    }
    d = ff + d + ss2 + wp;
    h = Sm3_P0(gg + h + ss1 + w);
    b = Rotl32(b, 9);
    f = Rotl32(f, 19);
}

// Sm3_Round runs round J with its constant folded in.
template <int J>
KF_SM3_INLINE void Sm3_Round(u32 a, u32& b, u32 c, u32& d, u32 e, u32& f, u32 g, u32& h, u32 w,
                             u32 wp) {
    Sm3_RoundWith<(J >= 16)>(a, b, c, d, e, f, g, h, w, wp, Sm3_RoundConstant(J));
}

}  // namespace kf
