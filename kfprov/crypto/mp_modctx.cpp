// Multiplication modulo m with a folding reduction: the top words of a product are folded
// down one word per step with the precomputed residues of R = 2^(32(n+1)), so the reduction
// needs neither an odd modulus nor a division by m per step.
#include "mp.h"

namespace kf {

int Mp_ModContextCreate(MpModContext& ctx, const u32* m, u32 n) {
    ctx = MpModContext{};
    if (n == 0 || m[n - 1] == 0) return 0;
    size_t len = sizeof(u32) * (5 * size_t(n) + 1);
    u32* block = static_cast<u32*>(Platform_Alloc(len));
    if (block == nullptr) return 0;
    ctx.block = block;
    ctx.blockLen = len;
    ctx.normModulus = block;
    ctx.rModM = block + n;
    ctx.negRModM = block + 2 * n;
    ctx.work = block + 3 * n;

    for (u32 i = 0; i < n; ++i) ctx.normModulus[i] = m[i];
    while ((ctx.normModulus[n - 1] & 0x80000000u) == 0) {
        Mp_Add(ctx.normModulus, ctx.normModulus, ctx.normModulus, n);
    }
    Mp_SetPowerOfTwo(ctx.work, 32 * (n + 1), n + 2);
    if (!Mp_Mod(ctx.rModM, ctx.work, m, n + 2, n)) {
        Mp_ModContextFree(ctx);
        return 0;
    }
    Mp_Sub(ctx.negRModM, m, ctx.rModM, n);
    ctx.digits = n;
    return 1;
}

void Mp_ModContextFree(MpModContext& ctx) {
    Platform_Free(ctx.block, ctx.blockLen);
    ctx = MpModContext{};
}

void Mp_ModReduce(MpModContext& ctx, u32* x, u32* out) {
    const u32 n = ctx.digits;
    const u32* norm = ctx.normModulus;

    // Fold: the word at i+n+1, less the pending borrow c, is worth that many times
    // 2^(32i) * (R mod m), or minus that many times 2^(32i) * (m - R mod m).
    u32 k = Mp_Digits(x, 2 * n);
    u32 c = 0;
    for (u32 pos = k >= n + 2 ? k - n - 1 : 0; pos > 0; --pos) {
        u32 i = pos - 1;
        u32 t = x[i + n + 1];
        c = c > t ? Mp_MulSubWord(x + i, c - t, ctx.rModM, n)
                  : Mp_MulSubWord(x + i, t - c, ctx.negRModM, n);
    }

    // Words 1..n below normModulus (a multiple of m shifted by one word).
    u32 top = x[n];
    x[n] = top - c;
    if (top < c) {
        while (Mp_Add(x + 1, x + 1, norm, n) == 0) {
        }
    } else if (Mp_Compare(x + 1, norm, n) >= 0) {
        Mp_Sub(x + 1, x + 1, norm, n);
    }

    // One quotient word against normModulus, corrected from below.
    u32 ntop = norm[n - 1];
    u32 q = x[n] >= ntop ? 0xFFFFFFFFu : u32(((u64(x[n]) << 32) | x[n - 1]) / ntop);
    x[n] -= Mp_MulSubWord(x, q, norm, n);
    while (x[n] != 0) x[n] += Mp_Add(x, x, norm, n);

    for (u32 i = 0; i < n; ++i) out[i] = x[i];
}

void Mp_ModMul(MpModContext& ctx, u32* out, const u32* a, const u32* b) {
    Mp_Mul(ctx.work, a, b, ctx.digits);
    Mp_ModReduce(ctx, ctx.work, out);
}

void Mp_ModSquare(MpModContext& ctx, u32* out, const u32* a) {
    Mp_Square(ctx.work, a, ctx.digits);
    Mp_ModReduce(ctx, ctx.work, out);
}

}  // namespace kf
