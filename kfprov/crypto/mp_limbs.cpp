// Products on 64-bit limbs with 128-bit intermediates, for x86-64, where one multiply
// instruction forms what takes four word products elsewhere: the operands are read as limbs
// (limb j is the words 2j and 2j + 1), the product is formed column by column with a
// three-limb accumulator, and each limb leaves as two exact word columns (lo[c] the word,
// hi[c] zero) for the column fold.
//
// The widths RSA uses (16 and 32 words) are compiled with a fixed width and fully unrolled;
// any other width runs the same code with the width known only at run time.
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
inline void emitLimb(i64* lo, u32 k, u64 v, u32 n) {
    if (2 * k < 2 * n) lo[2 * k] = i64(u32(v));
    if (2 * k + 1 < 2 * n) lo[2 * k + 1] = i64(v >> 32);
}

void clearColumns(i64* hi, u32 n) {
    for (u32 c = 0; c < 2 * n; ++c) hi[c] = 0;
}

// lo[0..2n) = a * b, column by column.
template <u32 NW>
void mulLimbs(i64* lo, const u32* a, const u32* b, u32 n) {
    n = widthOf<NW>(n);
    const u32 N = (n + 1) / 2;
    Column acc;
    _Pragma("GCC unroll 64") for (u32 k = 0; k + 1 < 2 * N; ++k) {
        const u32 iFirst = k < N ? 0 : k - N + 1, iLast = k < N ? k : N - 1;
        _Pragma("GCC unroll 64") for (u32 i = iFirst; i <= iLast; ++i) {
            acc.add(limbOf(a, i, n), limbOf(b, k - i, n));
        }
        emitLimb(lo, k, acc.next(), n);
    }
    emitLimb(lo, 2 * N - 1, acc.next(), n);
}

// lo[0..2n) = a * a: each column's cross products once, doubled, then its square.
template <u32 NW>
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
        emitLimb(lo, k, acc.next(), n);
    }
    emitLimb(lo, 2 * N - 1, acc.next(), n);
}

}  // namespace

void Mp_LimbsMul(i64* lo, i64* hi, const u32* a, const u32* b, u32 n, u32*) {
    if (n == 16) mulLimbs<16>(lo, a, b, n);
    else if (n == 32) mulLimbs<32>(lo, a, b, n);
    else mulLimbs<0>(lo, a, b, n);
    clearColumns(hi, n);
}

void Mp_LimbsSquare(i64* lo, i64* hi, const u32* a, u32 n, u32*) {
    if (n == 16) squareLimbs<16>(lo, a, n);
    else if (n == 32) squareLimbs<32>(lo, a, n);
    else squareLimbs<0>(lo, a, n);
    clearColumns(hi, n);
}

}  // namespace kf
