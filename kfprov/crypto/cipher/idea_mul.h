// idea_mul.h - IDEA's multiplication modulo 65537, 16-bit value 0 standing for 65536.
#pragma once

#include "kfprov.h"

namespace kf {

// Idea_Mul multiplies without division and without a branch on the operands. For a, b not
// zero, p = a * b = hi * 2^16 + lo is congruent to lo - hi, plus 65537 when that is negative
// (lo == hi cannot occur, 65537 being prime); modulo 2^16 the correction is + 1, the borrow.
// When a or b is 0 (65536 = -1), p is 0, so is that difference, and the product is -b or -a,
// i.e. 1 - a - b, merged in under a mask.
inline u16 Idea_Mul(u32 a, u32 b) {
    u32 p = a * b;
    u32 lo = p & 0xFFFF, hi = p >> 16;
    u32 r = lo - hi + u32(lo < hi);
    u32 zeroMask = 0u - u32(p == 0);
    return u16(r | ((1 - a - b) & zeroMask));
}

}  // namespace kf
