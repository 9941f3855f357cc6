// Products and the folding reduction on 64-bit limbs with 128-bit intermediates, for x86-64,
// where one multiply instruction forms what takes four word products elsewhere. Operands are
// read as limbs (limb j is the words 2j and 2j + 1) and the product is formed column by column
// with a three-limb accumulator. It leaves either as exact word columns (lo[c] the word, hi[c]
// zero) for the column folds, or as n limbs in lo for the limb fold, whose every step is the
// word-by-word step on exact limbs: the multiplier is the exact signed top digit, so the words
// after every step are the same.
//
// The widths RSA uses (16 and 32 words) are compiled with a fixed width and fully unrolled;
// any other width runs the same code with the width known only at run time. Where the
// processor has ADX, the 16-word products and the end of the reduction come from
// mp_limbs_adx.cpp.
#include <cstring>

#include "mp_limbs.h"

namespace kf {

using limbs::rowAddAdx;
using limbs::u128;
using limbs::rowSub;
using limbs::wordPair;

namespace {

// Limb j of an n-word number; the top limb of an odd width holds one word.
inline u64 limbOf(const u32* a, u32 j, u32 n) {
    return 2 * j + 1 < n ? wordPair(a + 2 * j) : a[2 * j];
}

// NW is the word count when fixed at compile time, 0 when it is known only at run time.
template <u32 NW>
constexpr u32 widthOf(u32 n) {
    return NW != 0 ? NW : n;
}

// The three-limb column accumulator (c2:c1:c0) of product scanning.
struct Column {
    u128 low = 0;   // c1:c0
    u64 top = 0;    // c2

    void add(u64 x, u64 y) {
        const u128 p = u128(x) * y;
        low += p;
        top += low < p;
    }
    // Emits c0 and shifts the accumulator down one limb.
    u64 next() {
        const u64 out = u64(low);
        low = (low >> 64) | (u128(top) << 64);
        top = 0;
        return out;
    }
};

// Limb k of the product as the word columns 2k and 2k + 1; for an odd width the last limb
// holds the one word 2n - 1 (the product fits 2n words).
// With LIMBS the limb itself is stored (lo read as limbs) instead.
template <bool LIMBS>
inline void emitLimb(i64* lo, u32 k, u64 v, u32 n) {
    if constexpr (LIMBS) {
        reinterpret_cast<u64*>(lo)[k] = v;
    } else {
        if (2 * k < 2 * n) lo[2 * k] = i64(u32(v));
        if (2 * k + 1 < 2 * n) lo[2 * k + 1] = i64(v >> 32);
    }
}

void clearColumns(i64* hi, u32 n) {
    for (u32 c = 0; c < 2 * n; ++c) hi[c] = 0;
}

// lo[0..2n) = a * b, column by column.
template <u32 NW, bool LIMBS>
void mulLimbs(i64* lo, const u32* a, const u32* b, u32 n) {
    n = widthOf<NW>(n);
    const u32 N = (n + 1) / 2;
    Column acc;
    _Pragma("GCC unroll 64") for (u32 k = 0; k + 1 < 2 * N; ++k) {
        const u32 iFirst = k < N ? 0 : k - N + 1, iLast = k < N ? k : N - 1;
        _Pragma("GCC unroll 64") for (u32 i = iFirst; i <= iLast; ++i) {
            acc.add(limbOf(a, i, n), limbOf(b, k - i, n));
        }
        emitLimb<LIMBS>(lo, k, acc.next(), n);
    }
    emitLimb<LIMBS>(lo, 2 * N - 1, acc.next(), n);
}

// lo[0..2n) = a * a: each column's cross products once, doubled, then its square.
template <u32 NW, bool LIMBS>
void squareLimbs(i64* lo, const u32* a, u32 n) {
    n = widthOf<NW>(n);
    const u32 N = (n + 1) / 2;
    Column acc;
    _Pragma("GCC unroll 64") for (u32 k = 0; k + 1 < 2 * N; ++k) {
        const u32 iFirst = k < N ? 0 : k - N + 1;
        Column cross;
        _Pragma("GCC unroll 64") for (u32 i = iFirst; 2 * i < k; ++i) {
            cross.add(limbOf(a, i, n), limbOf(a, k - i, n));
        }
        cross.top = cross.top << 1 | u64(cross.low >> 127);
        cross.low <<= 1;
        if (k % 2 == 0) {
            const u64 d = limbOf(a, k / 2, n);
            cross.add(d, d);
        }
        // The column below leaves at most two limbs of carry.
        const u128 sum = cross.low + acc.low;
        acc.top = cross.top + (sum < acc.low);
        acc.low = sum;
        emitLimb<LIMBS>(lo, k, acc.next(), n);
    }
    emitLimb<LIMBS>(lo, 2 * N - 1, acc.next(), n);
}


// One fold step at word position i, with the top word i + n even or odd (ODD_TOP), subtracts
// w * r * 2^(32i) from the limbs starting at Xb (limb floor(i / 2)): rs is r, or r one word
// lower for an odd i, so that its limbs line up with Xb, and F = floor((n + i % 2) / 2) of them
// are full. Returns the next multiplier, the signed digit at word i + n.
// With an even top word the row has F limbs and a carry word that lands in the low half of
// Xb[F]; with an odd top word the row has F + 1 limbs, its top limb below 2^32, and the digit
// is the high half of Xb[F] with the borrow out of it.
// With a fixed width, top is Xb[F] as the step before left it and last receives the new
// Xb[F - 1], so that they pass between steps in registers.
template <bool ODD_TOP, u32 FW>
i64 foldStep(u64* Xb, u32 w, const u32* rs, u32 F, u64 top, u64& last) {
    u64 owed = 0;   // what the row still takes from limb F: its carry word and the borrow
    if constexpr (FW != 0) {
        owed = rowSub<FW>(Xb, w, rs, last);
        F = FW;
    } else {
        top = Xb[F];
        for (u32 j = 0; j < F; ++j) {
            const u128 p = u128(u64(w)) * wordPair(rs + 2 * j) + owed;
            const u64 x = Xb[j], low = u64(p);
            Xb[j] = x - low;
            owed = u64(p >> 64) + (x < low);
        }
    }
    if (!ODD_TOP) return i64(u32(top)) - i64(owed);
    const u64 topRow = u64(w) * wordPair(rs + 2 * F) + owed, d = top - topRow;
    Xb[F] = d;
    return i64(d >> 32) - (top < topRow ? i64(1) << 32 : 0);
}

// The row and its multiplier for the signed digit e: |e| times negRModM for e >= 0, rModM
// for e < 0.
inline const u32* rowFor(i64 e, const u32* rModM, const u32* negRModM, u32& w) {
    const u64 neg = u64(e >> 63);
    w = u32((u64(e) ^ neg) - neg);
    const uintptr_t a = reinterpret_cast<uintptr_t>(rModM);
    const uintptr_t b = reinterpret_cast<uintptr_t>(negRModM);
    return reinterpret_cast<const u32*>(b ^ (neg & (a ^ b)));
}

// One step of the 16-word fold with the ADX row, as foldStep with a fixed width: e is the
// step's multiplier, rows the context's limb rows.
template <bool ODD_TOP>
inline i64 foldStepAdx(u64* Xb, i64 e, const u64* rows, u64 top, u64& last) {
    constexpr u32 F = 8, R = MP_LIMB_ROW(16);
    const u64 neg = u64(e >> 63);                    // negRModM for e >= 0, rModM below
    const u64 w = (u64(e) ^ neg) - neg;
    const u64* row = rows + (ODD_TOP ? 2 * R : 0) + (neg & R);
    // The step takes w * factor from limb F and gives back the limb its row carried out;
    // the parts that do not wait for the row are formed first. With an even top word the
    // factor is 0 or 1, and the digit is the low half of limb F after it.
    if (!ODD_TOP) {
        const u64 wf = w & (0 - row[F]);
        return i64(rowAddAdx<8>(Xb, w, row, u64(i64(u32(top)) - i64(wf)), last));
    }
    // With an odd top word limb F takes the top word's product too: it becomes top - wf + c,
    // c the limb the row carries out, and the digit is that 65-bit signed value over its low
    // half. The part above the low half of top - wf is formed before the row ends, so only
    // two additions and a shift wait for c.
    const u64 wf = w * row[F], t = top - wf;
    const i64 above = i64((top < wf ? ~u64(0) << 32 : 0) | t >> 32);
    const u64 c = rowAddAdx<8>(Xb, w, row, 0, last);
    Xb[F] = t + c;
    return above + i64((u64(u32(t)) + c) >> 32);
}

// The fold of K products of one fixed width at once: the K folds take their steps in turn, so
// that the processor overlaps their rows, whose carry chains bound the time of a single fold.
// Even widths: even positions have an even top word, odd ones an odd top word.
// With ADX (16 words only) the steps use the limb rows of each context.
template <u32 NW, bool ADX, u32 K>
void foldLimbsFixed(u64* const (&X)[K], MpModContext* const (&ctx)[K], i64 (&e)[K]) {
    static_assert(NW % 8 == 0, "the rows go in blocks of four limbs");
    static_assert(!ADX || NW == 16, "the ADX row has eight limbs");
    constexpr u32 F = NW / 2;
    u64 last[K];
    const u64* rows[K];
    u32 w;
    _Pragma("GCC unroll 4") for (u32 k = 0; k < K; ++k) {
        e[k] = i64(X[k][NW - 1] >> 32);
        rows[k] = ctx[k]->limbRows;
    }
    // The positions from NW - 2 down to 0: each even one, then the odd one below it (none
    // below 0).
    auto evenStep = [&](u32 i) {
        _Pragma("GCC unroll 4") for (u32 k = 0; k < K; ++k) {
            u64* Xb = X[k] + i / 2;
            if constexpr (ADX) {
                e[k] = foldStepAdx<false>(Xb, e[k], rows[k], Xb[F], last[k]);
            } else {
                const u32* r = rowFor(e[k], ctx[k]->rModM, ctx[k]->negRModM, w);
                e[k] = foldStep<false, F>(Xb, w, r, F, Xb[F], last[k]);
            }
        }
    };
    auto oddStep = [&](u32 i) {
        _Pragma("GCC unroll 4") for (u32 k = 0; k < K; ++k) {
            u64* Xb = X[k] + (i - 1) / 2;
            if constexpr (ADX) {
                e[k] = foldStepAdx<true>(Xb, e[k], rows[k], last[k], last[k]);
            } else {
                const u32* r = rowFor(e[k], ctx[k]->rModM, ctx[k]->negRModM, w);
                e[k] = foldStep<true, F>(Xb, w, r - 1, F, last[k], last[k]);
            }
        }
    };
    _Pragma("GCC unroll 16") for (u32 i = NW - 2; i > 0; i -= 2) {
        evenStep(i);
        oddStep(i);
    }
    evenStep(0);
}

template <u32 NW, bool ADX = false>
i64 foldLimbs(u64* X, MpModContext& ctx) {
    if constexpr (NW != 0) {
        i64 e[1];
        foldLimbsFixed<NW, ADX, 1>({X}, {&ctx}, e);
        return e[0];
    }
    const u32 n = ctx.digits;
    const u32 *rModM = ctx.rModM, *negRModM = ctx.negRModM;
    i64 e = i64(X[n - 1] >> 32);                                // word 2n - 1
    u32 w;
    u64 unused;
    for (u32 i = n - 1; i-- > 0;) {
        const u32* r = rowFor(e, rModM, negRModM, w);
        const u32 s = i % 2, F = (n + s) / 2;
        if ((n + s) % 2 == 0) e = foldStep<false, 0>(X + i / 2, w, r - s, F, 0, unused);
        else e = foldStep<true, 0>(X + i / 2, w, r - s, F, 0, unused);
    }
    return e;
}

}  // namespace

void Mp_LimbsMul(i64* lo, i64* hi, const u32* a, const u32* b, u32 n, u32*) {
    if (n == 16) mulLimbs<16, false>(lo, a, b, n);
    else if (n == 32) mulLimbs<32, false>(lo, a, b, n);
    else mulLimbs<0, false>(lo, a, b, n);
    clearColumns(hi, n);
}

void Mp_LimbsSquare(i64* lo, i64* hi, const u32* a, u32 n, u32*) {
    if (n == 16) squareLimbs<16, false>(lo, a, n);
    else if (n == 32) squareLimbs<32, false>(lo, a, n);
    else squareLimbs<0, false>(lo, a, n);
    clearColumns(hi, n);
}

namespace {

// The product area as n limbs, for the limb fold.
void limbsMul(i64* lo, i64*, const u32* a, const u32* b, u32 n, u32*) {
    if (n == 16) mulLimbs<16, true>(lo, a, b, n);
    else if (n == 32) mulLimbs<32, true>(lo, a, b, n);
    else mulLimbs<0, true>(lo, a, b, n);
}

void limbsSquare(i64* lo, i64*, const u32* a, u32 n, u32*) {
    if (n == 16) squareLimbs<16, true>(lo, a, n);
    else if (n == 32) squareLimbs<32, true>(lo, a, n);
    else squareLimbs<0, true>(lo, a, n);
}

void limbsMulAdx(i64* lo, i64* hi, const u32* a, const u32* b, u32 n, u32* pad) {
    if (n == 16) Mp_LimbsProductAdx16(reinterpret_cast<u64*>(lo), a, b);
    else limbsMul(lo, hi, a, b, n, pad);
}

void limbsSquareAdx(i64* lo, i64* hi, const u32* a, u32 n, u32* pad) {
    if (n == 16) Mp_LimbsProductAdx16(reinterpret_cast<u64*>(lo), a, nullptr);
    else limbsSquare(lo, hi, a, n, pad);
}

template <bool ADX>
i64 limbsFold(MpModContext& ctx, u32* x) {
    const u32 n = ctx.digits;
    u64* X = reinterpret_cast<u64*>(ctx.lo);
    i64 top;
    if (n == 16) top = foldLimbs<16, ADX>(X, ctx);
    else if (n == 32) top = foldLimbs<32>(X, ctx);
    else top = foldLimbs<0>(X, ctx);
    // Limbs are word pairs in memory order (x86-64 is little-endian): whole limbs are copied,
    // so the limb reads of mulSub and add find them in single stores.
    if (n % 2 == 0) std::memcpy(x, X, sizeof(u32) * n);
    else for (u32 c = 0; c < n; ++c) x[c] = u32(X[c / 2] >> (32 * (c % 2)));
    return top;
}

template <bool ADX>
void limbsFoldPair(MpModContext& a, MpModContext& b, i64 top[2]) {
    const u32 n = a.digits;
    if (n != 16) {
        top[0] = limbsFold<ADX>(a, a.work);
        top[1] = limbsFold<ADX>(b, b.work);
        return;
    }
    u64* XA = reinterpret_cast<u64*>(a.lo);
    u64* XB = reinterpret_cast<u64*>(b.lo);
    i64 e[2];
    foldLimbsFixed<16, ADX, 2>({XA, XB}, {&a, &b}, e);
    std::memcpy(a.work, XA, sizeof(u32) * n);
    std::memcpy(b.work, XB, sizeof(u32) * n);
    top[0] = e[0];
    top[1] = e[1];
}

// With ADX the reduction's end at 16 words comes from the kernels' finish, which never calls
// this.
u32 limbsMulSub(u32* x, u32 w, const u32* a, u32 n) {
    u64 last;
    if (n == 16) return u32(rowSub<8>(reinterpret_cast<u64*>(x), w, a, last));
    return Mp_MulSubWord(x, w, a, n);
}

u32 limbsAdd(u32* x, const u32* a, u32 n) {
    if (n != 16) return Mp_Add(x, x, a, n);
    u32 carry;
    asm volatile(
        "movq 0(%[a]), %%rax\n\taddq %%rax, 0(%[x])\n\t"
        "movq 8(%[a]), %%rax\n\tadcq %%rax, 8(%[x])\n\t"
        "movq 16(%[a]), %%rax\n\tadcq %%rax, 16(%[x])\n\t"
        "movq 24(%[a]), %%rax\n\tadcq %%rax, 24(%[x])\n\t"
        "movq 32(%[a]), %%rax\n\tadcq %%rax, 32(%[x])\n\t"
        "movq 40(%[a]), %%rax\n\tadcq %%rax, 40(%[x])\n\t"
        "movq 48(%[a]), %%rax\n\tadcq %%rax, 48(%[x])\n\t"
        "movq 56(%[a]), %%rax\n\tadcq %%rax, 56(%[x])\n\t"
        "movl $0, %[c]\n\t"
        "adcl $0, %[c]\n\t"
        : [c] "=&r"(carry)
        : [x] "r"(x), [a] "r"(a)
        : "rax", "cc", "memory");
    return carry;
}

void limbsLoad(i64* lo, i64*, const u32* x, u32 n) {
    u64* X = reinterpret_cast<u64*>(lo);
    for (u32 j = 0; j < n; ++j) X[j] = wordPair(x + 2 * j);
}

}  // namespace

const MpColumnKernels MP_COLUMN_KERNELS_LIMBS = {
    .mul = limbsMul,
    .square = limbsSquare,
    .fold = limbsFold<false>,
    .foldPair = limbsFoldPair<false>,
    .load = limbsLoad,
    .mulSub = limbsMulSub,
    .add = limbsAdd,
};
const MpColumnKernels MP_COLUMN_KERNELS_LIMBS_ADX = {
    .mul = limbsMulAdx,
    .square = limbsSquareAdx,
    .productPair = Mp_LimbsProductPairAdx,
    .fold = limbsFold<true>,
    .foldPair = limbsFoldPair<true>,
    .load = limbsLoad,
    .mulSub = limbsMulSub,
    .add = limbsAdd,
    .finish = Mp_LimbsFinishAdx,
};

}  // namespace kf
