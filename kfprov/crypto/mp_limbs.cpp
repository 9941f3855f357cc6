// Products and the folding reduction on 64-bit limbs with 128-bit intermediates, for x86-64,
// where one multiply instruction forms what takes four word products elsewhere. Operands are
// read as limbs (limb j is the words 2j and 2j + 1) and the product is formed column by column
// with a three-limb accumulator. It leaves either as exact word columns (lo[c] the word, hi[c]
// zero) for the column folds, or as n limbs in lo for the limb fold, whose every step is the
// word-by-word step on exact limbs: the multiplier is the exact signed top digit, so the words
// after every step are the same.
//
// The widths RSA uses (16 and 32 words) are compiled with a fixed width and fully unrolled;
// any other width runs the same code with the width known only at run time.
#include <cstring>
#include <utility>

#include "mp_columns.h"

namespace kf {
namespace {

__extension__ typedef unsigned __int128 u128;

inline u64 wordPair(const u32* p) { return u64(p[0]) | u64(p[1]) << 32; }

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


// The row of a fixed-width fold step: Xb[0..F) -= w * rs[0..F) (limbs), returning what the row
// still takes from limb F (its carry word and the borrow). In blocks of four limbs: the
// products, their sum (one carry chain) and its subtraction (one borrow chain); both chains end
// in the high word of the block's top product, which stays below 2^32 + 2 and starts the next
// block, so no flag crosses a block or a multiply. The last block leaves its top limb in h0
// too, for the next step, which would otherwise wait for it to come back from memory.
#define KF_ROW_BLOCK(c0, c1, c2, c3) KF_ROW_PRODUCTS(c0, c1, c2, c3)         \
    "sbbq %%rax, " #c3 "*8(%[x])\n\t"                                        \
    "adcq $0, %%rdx\n\t"                                                     \
    "movq %%rdx, %[owed]\n\t"
#define KF_ROW_LAST(c0, c1, c2, c3) KF_ROW_PRODUCTS(c0, c1, c2, c3)          \
    "movq " #c3 "*8(%[x]), %[h0]\n\t"                                        \
    "sbbq %%rax, %[h0]\n\t"                                                  \
    "movq %[h0], " #c3 "*8(%[x])\n\t"                                        \
    "adcq $0, %%rdx\n\t"                                                     \
    "movq %%rdx, %[owed]\n\t"
#define KF_ROW_PRODUCTS(c0, c1, c2, c3)                                      \
    "movq " #c0 "*8(%[r]), %%rax\n\t"                                        \
    "mulq %[w]\n\t"                                                          \
    "movq %%rax, %[l0]\n\t"                                                  \
    "movq %%rdx, %[h0]\n\t"                                                  \
    "movq " #c1 "*8(%[r]), %%rax\n\t"                                        \
    "mulq %[w]\n\t"                                                          \
    "movq %%rax, %[l1]\n\t"                                                  \
    "movq %%rdx, %[h1]\n\t"                                                  \
    "movq " #c2 "*8(%[r]), %%rax\n\t"                                        \
    "mulq %[w]\n\t"                                                          \
    "movq %%rax, %[l2]\n\t"                                                  \
    "movq %%rdx, %[h2]\n\t"                                                  \
    "movq " #c3 "*8(%[r]), %%rax\n\t"                                        \
    "mulq %[w]\n\t"                                                          \
    "addq %[owed], %[l0]\n\t"                                                \
    "adcq %[h0], %[l1]\n\t"                                                  \
    "adcq %[h1], %[l2]\n\t"                                                  \
    "adcq %[h2], %%rax\n\t"                                                  \
    "adcq $0, %%rdx\n\t"                                                     \
    "subq %[l0], " #c0 "*8(%[x])\n\t"                                        \
    "sbbq %[l1], " #c1 "*8(%[x])\n\t"                                        \
    "sbbq %[l2], " #c2 "*8(%[x])\n\t"

#define KF_ROW_OPERANDS                                                      \
    : [owed] "+&r"(owed), [l0] "=&r"(l0), [l1] "=&r"(l1), [l2] "=&r"(l2),     \
      [h0] "=&r"(h0), [h1] "=&r"(h1), [h2] "=&r"(h2)                         \
    : [x] "r"(Xb), [r] "r"(rs), [w] "r"(u64(w))                              \
    : "rax", "rdx", "cc", "memory"

// rowSub also sets last to the new Xb[F - 1].
template <u32 F>
u64 rowSub(u64* Xb, u32 w, const u32* rs, u64& last);

template <>
inline u64 rowSub<8>(u64* Xb, u32 w, const u32* rs, u64& last) {
    u64 owed = 0, l0, l1, l2, h0, h1, h2;
    asm volatile(KF_ROW_BLOCK(0, 1, 2, 3) KF_ROW_LAST(4, 5, 6, 7) KF_ROW_OPERANDS);
    last = h0;
    return owed;
}

template <>
inline u64 rowSub<16>(u64* Xb, u32 w, const u32* rs, u64& last) {
    u64 owed = 0, l0, l1, l2, h0, h1, h2;
    asm volatile(KF_ROW_BLOCK(0, 1, 2, 3) KF_ROW_BLOCK(4, 5, 6, 7) KF_ROW_BLOCK(8, 9, 10, 11)
                     KF_ROW_LAST(12, 13, 14, 15) KF_ROW_OPERANDS);
    last = h0;
    return owed;
}

#undef KF_ROW_BLOCK
#undef KF_ROW_LAST
#undef KF_ROW_PRODUCTS
#undef KF_ROW_OPERANDS

// The 8-limb row with MULX, ADOX and ADCX (BMI2 and ADX), whose two carry chains run side by
// side: the sum of the products in the overflow flag and the subtraction, as the addition of
// the complement with a carry in, in the carry flag. Each limb costs one step of each chain,
// so the row's latency is about its length instead of two chains per block one after the
// other. It leaves the same limbs and the same owed word as rowSub<8>.
#define KF_ADX_LIMB(j, hiPrev, hiCur)                                        \
    "mulxq " #j "*8(%[r]), %[lo], %[" #hiCur "]\n\t"                        \
    "adoxq %[" #hiPrev "], %[lo]\n\t"                                       \
    "notq %[lo]\n\t"                                                        \
    "adcxq " #j "*8(%[x]), %[lo]\n\t"                                       \
    "movq %[lo], " #j "*8(%[x])\n\t"

inline u64 rowSubAdx8(u64* Xb, u32 w, const u32* rs, u64& last) {
    u64 lo, ha, hb, zero;
    asm volatile(
        "xorl %k[zero], %k[zero]\n\t"   // clears both flags
        "stc\n\t"                       // the +1 of the complement
        "mulxq 0(%[r]), %[lo], %[ha]\n\t"
        "notq %[lo]\n\t"
        "adcxq 0(%[x]), %[lo]\n\t"
        "movq %[lo], 0(%[x])\n\t"
        KF_ADX_LIMB(1, ha, hb) KF_ADX_LIMB(2, hb, ha) KF_ADX_LIMB(3, ha, hb)
        KF_ADX_LIMB(4, hb, ha) KF_ADX_LIMB(5, ha, hb) KF_ADX_LIMB(6, hb, ha)
        KF_ADX_LIMB(7, ha, hb)
        "adoxq %[zero], %[hb]\n\t"      // the product's top limb
        "sbbq $-1, %[hb]\n\t"           // and the borrow: carry clear means one was taken
        : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [zero] "=&r"(zero)
        : [x] "r"(Xb), [r] "r"(rs), "d"(u64(w))
        : "cc", "memory");
    last = lo;
    return hb;
}

#undef KF_ADX_LIMB

// The row of the fold with MULX, ADOX and ADCX: Xb[0..F) += w * row[0..F), the row one
// of the context's limb rows, so the subtraction of the residue is an addition and needs no
// complement per limb. Returns bias plus the limb carried out; last receives the new
// Xb[F - 1].
#define KF_ADX_ADD_LIMB(j, hiPrev, hiCur)                                    \
    "mulxq " #j "*8(%[r]), %[lo], %[" #hiCur "]\n\t"                        \
    "adoxq %[" #hiPrev "], %[lo]\n\t"                                       \
    "adcxq " #j "*8(%[x]), %[lo]\n\t"                                       \
    "movq %[lo], " #j "*8(%[x])\n\t"

#define KF_ADX_ADD_FIRST                                                     \
    "xorl %k[zero], %k[zero]\n\t" /* clears both flags */                   \
    "mulxq 0(%[r]), %[lo], %[ha]\n\t"                                       \
    "adcxq 0(%[x]), %[lo]\n\t"                                              \
    "movq %[lo], 0(%[x])\n\t"
#define KF_ADX_ADD_LAST(h)                                                   \
    "adoxq %[bias], %[" #h "]\n\t" /* the top product's high limb, both carries */ \
    "adcxq %[zero], %[" #h "]\n\t"
#define KF_ADX_ADD_OPERANDS                                                  \
    : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [zero] "=&r"(zero)     \
    : [x] "r"(Xb), [r] "r"(row), "d"(w), [bias] "r"(bias)                    \
    : "cc", "memory"
// A row of K limbs; the last high limb is in ha for an odd K, in hb for an even one.
#define KF_ADX_ROW(limbs, h)                                                 \
    {                                                                        \
        u64 lo, ha, hb, zero;                                                \
        asm volatile(KF_ADX_ADD_FIRST limbs KF_ADX_ADD_LAST(h) KF_ADX_ADD_OPERANDS); \
        last = lo;                                                           \
        return h;                                                            \
    }
#define KF_ADX_LIMBS_2 KF_ADX_ADD_LIMB(1, ha, hb)
#define KF_ADX_LIMBS_3 KF_ADX_LIMBS_2 KF_ADX_ADD_LIMB(2, hb, ha)
#define KF_ADX_LIMBS_4 KF_ADX_LIMBS_3 KF_ADX_ADD_LIMB(3, ha, hb)
#define KF_ADX_LIMBS_5 KF_ADX_LIMBS_4 KF_ADX_ADD_LIMB(4, hb, ha)
#define KF_ADX_LIMBS_6 KF_ADX_LIMBS_5 KF_ADX_ADD_LIMB(5, ha, hb)
#define KF_ADX_LIMBS_7 KF_ADX_LIMBS_6 KF_ADX_ADD_LIMB(6, hb, ha)
#define KF_ADX_LIMBS_8 KF_ADX_LIMBS_7 KF_ADX_ADD_LIMB(7, ha, hb)
#define KF_ADX_LIMBS_9 KF_ADX_LIMBS_8 KF_ADX_ADD_LIMB(8, hb, ha)
#define KF_ADX_LIMBS_10 KF_ADX_LIMBS_9 KF_ADX_ADD_LIMB(9, ha, hb)
#define KF_ADX_LIMBS_11 KF_ADX_LIMBS_10 KF_ADX_ADD_LIMB(10, hb, ha)
#define KF_ADX_LIMBS_12 KF_ADX_LIMBS_11 KF_ADX_ADD_LIMB(11, ha, hb)
#define KF_ADX_LIMBS_13 KF_ADX_LIMBS_12 KF_ADX_ADD_LIMB(12, hb, ha)
#define KF_ADX_LIMBS_14 KF_ADX_LIMBS_13 KF_ADX_ADD_LIMB(13, ha, hb)
#define KF_ADX_LIMBS_15 KF_ADX_LIMBS_14 KF_ADX_ADD_LIMB(14, hb, ha)
#define KF_ADX_LIMBS_16 KF_ADX_LIMBS_15 KF_ADX_ADD_LIMB(15, ha, hb)

// The row of K limbs: 1 to 8, and 16.
template <u32 K>
u64 rowAddAdx(u64* Xb, u64 w, const u64* row, u64 bias, u64& last);

#define KF_ADX_ROW_ARGS u64* Xb, u64 w, const u64* row, u64 bias, u64& last
template <> inline u64 rowAddAdx<1>(KF_ADX_ROW_ARGS) KF_ADX_ROW("", ha)
template <> inline u64 rowAddAdx<2>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_2, hb)
template <> inline u64 rowAddAdx<3>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_3, ha)
template <> inline u64 rowAddAdx<4>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_4, hb)
template <> inline u64 rowAddAdx<5>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_5, ha)
template <> inline u64 rowAddAdx<6>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_6, hb)
template <> inline u64 rowAddAdx<7>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_7, ha)
template <> inline u64 rowAddAdx<8>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_8, hb)
template <> inline u64 rowAddAdx<16>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_16, hb)
#undef KF_ADX_ROW_ARGS
#undef KF_ADX_ROW
#undef KF_ADX_LIMBS_2
#undef KF_ADX_LIMBS_3
#undef KF_ADX_LIMBS_4
#undef KF_ADX_LIMBS_5
#undef KF_ADX_LIMBS_6
#undef KF_ADX_LIMBS_7
#undef KF_ADX_LIMBS_8
#undef KF_ADX_LIMBS_9
#undef KF_ADX_LIMBS_10
#undef KF_ADX_LIMBS_11
#undef KF_ADX_LIMBS_12
#undef KF_ADX_LIMBS_13
#undef KF_ADX_LIMBS_14
#undef KF_ADX_LIMBS_15
#undef KF_ADX_LIMBS_16
#undef KF_ADX_ADD_FIRST
#undef KF_ADX_ADD_LAST
#undef KF_ADX_ADD_OPERANDS
#undef KF_ADX_ADD_LIMB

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
    const uintptr_t a = reinterpret_cast<uintptr_t>(rModM), b = reinterpret_cast<uintptr_t>(negRModM);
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
    // With an odd top word limb F takes the top word's product too, and the digit is the
    // signed value over its low half: (hi:d) is the new limb as a 65-bit signed number.
    // The digit is (top - wf + c) >> 32 over 65 bits: the part above the low half of top - wf
    // is formed before the row ends, so only two additions and a shift wait for c.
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
    // Positions NW - 2 down to 0: an even one, then (but after 0) the odd one below it.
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

// The 16-word product and square with the ADX rows, into 16 limbs: row by row (operand
// scanning), each row a multiply-add whose two carry chains run side by side and whose carry
// limb opens the next position. The square forms each cross product once (row r of it lands
// at position 2r + 1 and carries into position r + 8, which no row before it reached), then
// doubles them and adds the squares in one pass. A row waits for the one before it through the
// limbs they share, so two products go faster with their rows in turn.
struct ProductRows16 {
    u64* t;
    const u32* a;
    const u32* b;    // null for the square of a

    void start() const {
        for (u32 j = 0; j < 8; ++j) t[j] = 0;
        t[15] = 0;
    }

    template <u32 R>
    void row() const {
        u64 last;
        const u64 w = wordPair(a + 2 * R);
        if (b != nullptr) {
            // The rows read the operands from their assembly only.
            t[R + 8] = rowAddAdx<8>(t + R, w, reinterpret_cast<const u64*>(b), 0, last);
        } else if constexpr (R < 7) {
            t[R + 8] = rowAddAdx<7 - R>(t + 2 * R + 1, w, reinterpret_cast<const u64*>(a) + R + 1,
                                        0, last);
        }
    }

    // t = 2t + the squares: the doubling in the carry flag, the squares in the overflow flag.
    void end() const {
        if (b != nullptr) return;
#define KF_SQUARE_LIMB(i)                                                    \
    "movq " #i "*8(%[a]), %%rdx\n\t"                                        \
    "mulxq %%rdx, %[lo], %[hi]\n\t"                                         \
    "movq (2*" #i ")*8(%[t]), %[v]\n\t"                                     \
    "adcxq %[v], %[v]\n\t"                                                  \
    "adoxq %[lo], %[v]\n\t"                                                 \
    "movq %[v], (2*" #i ")*8(%[t])\n\t"                                     \
    "movq (2*" #i "+1)*8(%[t]), %[v]\n\t"                                   \
    "adcxq %[v], %[v]\n\t"                                                  \
    "adoxq %[hi], %[v]\n\t"                                                 \
    "movq %[v], (2*" #i "+1)*8(%[t])\n\t"
        u64 lo, hi, v, zero;
        asm volatile("xorl %k[zero], %k[zero]\n\t" KF_SQUARE_LIMB(0) KF_SQUARE_LIMB(1)
                         KF_SQUARE_LIMB(2) KF_SQUARE_LIMB(3) KF_SQUARE_LIMB(4) KF_SQUARE_LIMB(5)
                             KF_SQUARE_LIMB(6) KF_SQUARE_LIMB(7)
                     : [lo] "=&r"(lo), [hi] "=&r"(hi), [v] "=&r"(v), [zero] "=&r"(zero)
                     : [t] "r"(t), [a] "r"(a)
                     : "rdx", "cc", "memory");
#undef KF_SQUARE_LIMB
    }
};

template <u32... R>
void productRows16(const ProductRows16& p, std::integer_sequence<u32, R...>) {
    p.start();
    (p.row<R>(), ...);
    p.end();
}

template <u32... R>
void productRows16Pair(const ProductRows16& p, const ProductRows16& q,
                       std::integer_sequence<u32, R...>) {
    p.start();
    q.start();
    ((p.row<R>(), q.row<R>()), ...);
    p.end();
    q.end();
}

void productAdx16(u64* t, const u32* a, const u32* b) {
    productRows16({t, a, b}, std::make_integer_sequence<u32, 8>{});
}

void limbsMulAdx(i64* lo, i64* hi, const u32* a, const u32* b, u32 n, u32* pad) {
    if (n == 16) productAdx16(reinterpret_cast<u64*>(lo), a, b);
    else limbsMul(lo, hi, a, b, n, pad);
}

void limbsSquareAdx(i64* lo, i64* hi, const u32* a, u32 n, u32* pad) {
    if (n == 16) productAdx16(reinterpret_cast<u64*>(lo), a, nullptr);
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

template <bool ADX>
u32 limbsMulSub(u32* x, u32 w, const u32* a, u32 n) {
    u64 last;
    if (n == 16 && ADX) return u32(rowSubAdx8(reinterpret_cast<u64*>(x), w, a, last));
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

// The end of the reduction at 16 or 32 words with the ADX row. The words the word form leaves
// are z mod normModulus for the value z = x + top * 2^(32n) the fold left: the one value below
// normModulus that is congruent to z modulo it (either step of the word form ends in the one
// value of its range). Here the quotient comes at once from the top limbs, z's top two over
// normModulus's top one, which is the exact quotient unless z / normModulus lies within about
// 2^-30 of a whole number; one row takes its multiple away, and the rare value the estimate
// missed is put right by whole additions or subtractions. No branch depends on the data
// otherwise.
template <u32 F>
void finishAdx(const MpModContext& ctx, u32* x, i64 top, u32* out) {
    constexpr u32 n = 2 * F, R = MP_LIMB_ROW(n);
    const u64* normRows = ctx.limbRows + 4 * R;    // normModulus to add, then to subtract
    const u64 ntop = normRows[F - 1];
    const u64 zt = wordPair(x + n - 2);

    // floor((top : zt) / ntop) for the signed top (|top| <= 2^32), made non-negative by adding
    // 2^34 ntop; the high part stays below ntop, so the 64-bit divide cannot overflow.
    constexpr u64 OFFSET = u64(1) << 34;
    const u64 low = zt + (ntop << 34);
    const u64 high = u64(top) + (ntop >> 30) + (low < zt ? 1 : 0);
    u64 q, rem;
    asm("divq %[d]" : "=a"(q), "=d"(rem) : "a"(low), "d"(high), [d] "r"(ntop) : "cc");
    const i64 quotient = i64(q - OFFSET);

    // z -= quotient * normModulus: subtract |quotient| times it, or add it for a negative
    // quotient; the top limb is then zero unless the estimate missed. The row reads and
    // writes x as limbs from its assembly only.
    const u64 neg = u64(quotient >> 63);
    const u64 w = (u64(quotient) ^ neg) - neg;
    const u64* row = normRows + (~neg & R);
    u64 last;
    u64 zTop = rowAddAdx<F>(reinterpret_cast<u64*>(x), w, row, u64(top) - w * row[F], last);
    if (zTop != 0 || last >= ntop) {
        const u32* norm = ctx.normModulus;
        while (i64(zTop) < 0) zTop += Mp_Add(x, x, norm, n);
        while (zTop != 0 || Mp_Compare(x, norm, n) >= 0) zTop -= Mp_Sub(x, x, norm, n);
    }
    std::memcpy(out, x, sizeof(u32) * n);
}

// Both products of Mp_ModMulPair at 16 words, their rows in turn.
int limbsProductPairAdx(MpModContext& c1, const u32* a1, const u32* b1, MpModContext& c2,
                        const u32* a2, const u32* b2) {
    if (c1.digits != 16 || c2.digits != 16) return 0;
    productRows16Pair({reinterpret_cast<u64*>(c1.lo), a1, b1},
                      {reinterpret_cast<u64*>(c2.lo), a2, b2},
                      std::make_integer_sequence<u32, 8>{});
    return 1;
}

int limbsFinishAdx(const MpModContext& ctx, u32* x, i64 top, u32* out) {
    if (ctx.limbRows == nullptr) return 0;
    if (ctx.digits == 16) finishAdx<8>(ctx, x, top, out);
    else if (ctx.digits == 32) finishAdx<16>(ctx, x, top, out);
    else return 0;
    return 1;
}

void limbsLoad(i64* lo, i64*, const u32* x, u32 n) {
    u64* X = reinterpret_cast<u64*>(lo);
    for (u32 j = 0; j < n; ++j) X[j] = wordPair(x + 2 * j);
}

}  // namespace

int Mp_LimbsFinishAdx(const MpModContext& ctx, u32* x, i64 top, u32* out) {
    return limbsFinishAdx(ctx, x, top, out);
}

const MpColumnKernels MP_COLUMN_KERNELS_LIMBS = {
    limbsMul, limbsSquare, nullptr, limbsFold<false>, limbsFoldPair<false>, limbsLoad,
    limbsMulSub<false>, limbsAdd, nullptr};
const MpColumnKernels MP_COLUMN_KERNELS_LIMBS_ADX = {
    limbsMulAdx, limbsSquareAdx, limbsProductPairAdx, limbsFold<true>, limbsFoldPair<true>,
    limbsLoad, limbsMulSub<true>, limbsAdd, limbsFinishAdx};

}  // namespace kf
