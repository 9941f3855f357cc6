// sha256_round.h - one step of the SHA-256 compression function (FIPS 180-4 6.2.2), shared by
// the portable and the vector forms of the compression.
#pragma once

#include "bytes.h"
#include "kfprov.h"

// The 64 steps must fold into one straight-line body with the eight words in registers; a
// step left out of line would pass them through memory.
#define KF_SHA256_INLINE inline __attribute__((always_inline))

namespace kf {

KF_SHA256_INLINE u32 Sha256_Rotr(u32 x, unsigned n) { return Rotl32(x, 32 - n); }

// FIPS 180-4 section 4.1.2.
KF_SHA256_INLINE u32 Sha256_BigSigma0(u32 x) {
    return Sha256_Rotr(x, 2) ^ Sha256_Rotr(x, 13) ^ Sha256_Rotr(x, 22);
}
KF_SHA256_INLINE u32 Sha256_BigSigma1(u32 x) {
    return Sha256_Rotr(x, 6) ^ Sha256_Rotr(x, 11) ^ Sha256_Rotr(x, 25);
}

// Sha256_Step runs one step with wk = W[t] + K[t]. The eight words are renamed instead of
// moved: the caller rotates the arguments by one place per step, so only d (the new E) and h
// (the new A) change. Ch and Maj take the forms that need one operation less.
KF_SHA256_INLINE void Sha256_Step(u32 a, u32 b, u32 c, u32& d, u32 e, u32 f, u32 g, u32& h,
                                  u32 wk) {
    const u32 t1 = h + Sha256_BigSigma1(e) + (g ^ (e & (f ^ g))) + wk;
    d += t1;
    h = t1 + Sha256_BigSigma0(a) + ((a & b) | (c & (a | b)));
}

}  // namespace kf
