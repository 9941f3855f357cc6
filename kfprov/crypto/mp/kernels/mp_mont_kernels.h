// mp_mont_kernels.h - what the Montgomery kernels share (mp_mont.cpp, mp_mont_limbs.cpp).
#pragma once

#include "mp_mont.h"

namespace kf {

// Mp_CtBarrier returns x, which the compiler can no longer reason about: a mask through it is
// used as data, never turned into a branch.
u32 Mp_CtBarrier(u32 x);
// Mp_MontFinalSubtract sets out (n words) = t - m when t (n words below top * 2^(32n), t < 2m)
// is at least m, else t, in constant time.
void Mp_MontFinalSubtract(u32* out, const u32* t, u32 top, const u32* m, u32 n);

// The kernels on 64-bit limbs, or null where the build has none.
const MpMontKernel* Mp_MontLimbKernel();
const MpMontKernel* Mp_MontLimbKernelAdx();

}  // namespace kf
