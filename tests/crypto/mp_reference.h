// mp_reference.h - the folding reduction word by word, the reference that the column-sum
// kernels must match exactly (tests and the fuzz target).
#pragma once

#include <cstdint>
#include <vector>

#include "mp.h"

namespace mptest {

using Num = std::vector<std::uint32_t>;
using kf::u32;

// The folding reduction word by word, each step a full Mp_MulSubWord: the reference for the
// column-sum form, which must reach the same words, not merely a congruent value.
inline Num ReferenceReduce(const kf::MpModContext& ctx, Num x) {
    const u32 n = ctx.digits;
    x.resize(2 * n + 1, 0);
    u32 k = kf::Mp_Digits(x.data(), 2 * n), c = 0;
    for (int i = int(k) - int(n) - 2; i >= 0; --i) {
        u32 t = x[u32(i) + n + 1];
        c = c > t ? kf::Mp_MulSubWord(x.data() + i, c - t, ctx.rModM, n)
                  : kf::Mp_MulSubWord(x.data() + i, t - c, ctx.negRModM, n);
    }
    u32 top = x[n];
    x[n] = top - c;
    if (top < c) {
        while (kf::Mp_Add(x.data() + 1, x.data() + 1, ctx.normModulus, n) == 0) {
        }
    } else if (kf::Mp_Compare(x.data() + 1, ctx.normModulus, n) >= 0) {
        kf::Mp_Sub(x.data() + 1, x.data() + 1, ctx.normModulus, n);
    }
    u32 ntop = ctx.normModulus[n - 1];
    u32 q = x[n] >= ntop ? 0xFFFFFFFFu : u32(((kf::u64(x[n]) << 32) | x[n - 1]) / ntop);
    x[n] -= kf::Mp_MulSubWord(x.data(), q, ctx.normModulus, n);
    while (x[n] != 0) x[n] += kf::Mp_Add(x.data(), x.data(), ctx.normModulus, n);
    x.resize(n);
    return x;
}

}  // namespace mptest
