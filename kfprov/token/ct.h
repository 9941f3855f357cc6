// ct.h - masks and selections for code whose branches and memory accesses must not depend on
// secret data. A mask is all ones (true) or zero (false).
#pragma once

#include "kfprov.h"

namespace kf {

// Ct_Barrier hides a value from the optimiser, so that a mask is not turned back into a
// comparison and a branch.
inline u32 Ct_Barrier(u32 x) {
    __asm__("" : "+r"(x));
    return x;
}
inline u32 Ct_IsZero(u32 x) { return Ct_Barrier(0u - ((~x & (x - 1)) >> 31)); }
inline u32 Ct_Eq(u32 a, u32 b) { return Ct_IsZero(a ^ b); }
// Ct_Lt: a < b, unsigned.
inline u32 Ct_Lt(u32 a, u32 b) { return Ct_Barrier(0u - ((a ^ ((a ^ b) | ((a - b) ^ b))) >> 31)); }
inline u32 Ct_Select(u32 mask, u32 a, u32 b) { return (mask & a) | (~mask & b); }
inline u8 Ct_SelectU8(u32 mask, u8 a, u8 b) { return static_cast<u8>(Ct_Select(mask, a, b)); }

}  // namespace kf
