// Multiplication modulo m with a folding reduction: the top words of a product are folded
// down one word per step with the precomputed residues of R = 2^(32(n+1)), so the reduction
// needs neither an odd modulus nor a division by m per step. The folding runs over column sums
// (mp_columns.h); the last steps work on words.
#include "mp.h"
#include "mp_columns.h"

namespace kf {

namespace {

// floor((hi * 2^32 + lo) / d) for hi < d, so that the quotient fits a word. On x86-64 the
// 32-bit divide does it; the compiler would widen it to the slower 64-bit one.
inline u32 quotientWord(u32 hi, u32 lo, u32 d) {
#if defined(__x86_64__)
    u32 q, r;
    asm("divl %[d]" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), [d] "r"(d) : "cc");
    (void)r;
    return q;
#else
    return u32(((u64(hi) << 32) | lo) / d);
#endif
}

// The end of the reduction once the top words are folded: x[0..n) and the signed top digit
// (the value over 2^(32n)) leave a value below normModulus in out.
void finishReduce(const MpModContext& ctx, u32* x, i64 top, u32* out) {
    if (ctx.kernels->finish != nullptr && ctx.kernels->finish(ctx, x, top, out)) return;
    const u32 n = ctx.digits;
    const u32* norm = ctx.normModulus;

    // Words 1..n below normModulus (a multiple of m shifted by one word).
    x[n] = u32(top);
    if (top < 0) {
        while (Mp_Add(x + 1, x + 1, norm, n) == 0) {
        }
    } else if (Mp_Compare(x + 1, norm, n) >= 0) {
        Mp_Sub(x + 1, x + 1, norm, n);
    }

    // One quotient word against normModulus, corrected from below.
    u32 ntop = norm[n - 1];
    u32 q = x[n] >= ntop ? 0xFFFFFFFFu : quotientWord(x[n], x[n - 1], ntop);
    x[n] -= ctx.kernels->mulSub(x, q, norm, n);
    while (x[n] != 0) x[n] += ctx.kernels->add(x, norm, n);

    for (u32 i = 0; i < n; ++i) out[i] = x[i];
}

// One row of ctx.limbRows from the residue r (n words), read one word up when odd.
void fillLimbRow(u64* row, const u32* r, u32 n, bool odd) {
    const u32 F = n / 2;
    u64 borrow = 0;
    for (u32 j = 0; j < F; ++j) {
        const u32 w0 = odd ? (j == 0 ? 0 : r[2 * j - 1]) : r[2 * j];
        const u32 w1 = odd ? r[2 * j] : r[2 * j + 1];
        const u64 limb = u64(w0) | u64(w1) << 32;
        row[j] = 0 - limb - borrow;
        borrow |= limb != 0;
    }
    row[F] = borrow + (odd ? r[n - 1] : 0);
}

void reduceColumns(MpModContext& ctx, u32* out) {
    i64 top = ctx.kernels->fold(ctx, ctx.work);
    finishReduce(ctx, ctx.work, top, out);
}

}  // namespace

int Mp_ModContextCreate(MpModContext& ctx, const u32* m, u32 n) {
    ctx = MpModContext{};
    if (n == 0 || m[n - 1] == 0) return 0;
    // Column sums first, on a cache-line boundary, with lo[c] and hi[c + 1] aligned for c a
    // multiple of 4 (the kernels' blocks); then the word arrays. The residues and the kernels'
    // scratch have zero words on both sides (mp_columns.h).
    constexpr size_t LINE = 64;
    const size_t span = (MP_COLUMN_SPAN(n) + 3) / 4 * 4, padded = n + 2 * size_t(MP_COLUMN_PAD);
    const size_t rowsLen = n % 2 == 0 ? 6 * size_t(MP_LIMB_ROW(n)) : 0;
    size_t len = LINE + sizeof(i64) * (2 * span + 4) + sizeof(u64) * rowsLen +
                 sizeof(u32) * (n + 3 * padded + 2 * size_t(n) + 1);
    void* block = Platform_Alloc(len);
    if (block == nullptr) return 0;
    ctx.block = block;
    ctx.blockLen = len;
    uintptr_t base = reinterpret_cast<uintptr_t>(block);
    ctx.lo = reinterpret_cast<i64*>((base + LINE - 1) / LINE * LINE);
    ctx.hi = ctx.lo + span + 3;
    u64* rows = reinterpret_cast<u64*>(ctx.hi + span + 1);
    ctx.normModulus = reinterpret_cast<u32*>(rows + rowsLen);
    ctx.rModM = ctx.normModulus + n + MP_COLUMN_PAD;
    ctx.negRModM = ctx.rModM + padded;
    ctx.pad = ctx.negRModM + n + MP_COLUMN_PAD;
    ctx.work = ctx.pad + padded;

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
    if (rowsLen != 0) {
        ctx.limbRows = rows;
        const u32 R = MP_LIMB_ROW(n);
        fillLimbRow(rows, ctx.negRModM, n, false);
        fillLimbRow(rows + R, ctx.rModM, n, false);
        fillLimbRow(rows + 2 * R, ctx.negRModM, n, true);
        fillLimbRow(rows + 3 * R, ctx.rModM, n, true);
        // normModulus itself (factor 0), then as a row to subtract.
        for (u32 j = 0; j < R - 1; ++j) {
            rows[4 * R + j] = u64(ctx.normModulus[2 * j]) | u64(ctx.normModulus[2 * j + 1]) << 32;
        }
        rows[5 * R - 1] = 0;
        fillLimbRow(rows + 5 * R, ctx.normModulus, n, false);
    }
    ctx.digits = n;
    ctx.kernels = &Mp_ColumnKernels(n);
    return 1;
}

void Mp_ModContextFree(MpModContext& ctx) {
    Platform_Free(ctx.block, ctx.blockLen);
    ctx = MpModContext{};
}

void Mp_ModReduce(MpModContext& ctx, u32* x, u32* out) {
    ctx.kernels->load(ctx.lo, ctx.hi, x, ctx.digits);
    i64 top = ctx.kernels->fold(ctx, x);
    finishReduce(ctx, x, top, out);
}

void Mp_ModMul(MpModContext& ctx, u32* out, const u32* a, const u32* b) {
    ctx.kernels->mul(ctx.lo, ctx.hi, a, b, ctx.digits, ctx.pad);
    reduceColumns(ctx, out);
}

void Mp_ModSquare(MpModContext& ctx, u32* out, const u32* a) {
    ctx.kernels->square(ctx.lo, ctx.hi, a, ctx.digits, ctx.pad);
    reduceColumns(ctx, out);
}

void Mp_ModMulPair(MpModContext& c1, u32* out1, const u32* a1, const u32* b1, MpModContext& c2,
                   u32* out2, const u32* a2, const u32* b2) {
    const MpColumnKernels* k = c1.kernels;
    if (k != c2.kernels || c1.digits != c2.digits || k->foldPair == nullptr) {
        if (b1 == nullptr) Mp_ModSquare(c1, out1, a1);
        else Mp_ModMul(c1, out1, a1, b1);
        if (b2 == nullptr) Mp_ModSquare(c2, out2, a2);
        else Mp_ModMul(c2, out2, a2, b2);
        return;
    }
    if (k->productPair == nullptr || !k->productPair(c1, a1, b1, c2, a2, b2)) {
        if (b1 == nullptr) k->square(c1.lo, c1.hi, a1, c1.digits, c1.pad);
        else k->mul(c1.lo, c1.hi, a1, b1, c1.digits, c1.pad);
        if (b2 == nullptr) k->square(c2.lo, c2.hi, a2, c2.digits, c2.pad);
        else k->mul(c2.lo, c2.hi, a2, b2, c2.digits, c2.pad);
    }
    i64 top[2];
    k->foldPair(c1, c2, top);
    finishReduce(c1, c1.work, top[0], out1);
    finishReduce(c2, c2.work, top[1], out2);
}

}  // namespace kf
