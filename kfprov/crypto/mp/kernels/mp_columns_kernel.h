// mp_columns_kernel.h - the column-sum product and fold, written once over a vector-operations
// type V and compiled in one file per instruction set (mp_columns.cpp for plain words,
// mp_columns_sse2.cpp, mp_columns_avx2.cpp).
//
// V has V::LANES (at most MP_COLUMN_PAD) 64-bit lanes and: R zero(), R widen(const u32*)
// (LANES words, zero-extended), R load(const i64*), store(i64*, R), R splat(u32), R mul(R, R)
// (low 32 x low 32 bits of each lane), R add(R, R), sub(R, R), and_(R, R), low(R), high(R) (the
// two 32-bit halves of each lane), R laneMask(k) (lanes k and up all ones, k <= LANES) and
// R squares(a, odd) (for a block of columns starting at an even column 2i, or at an odd one
// when odd is 1: lane t holds a[t/2]^2 where column i*2 + t is even, else 0).
#pragma once

#include "mp_columns.h"

namespace kf {
namespace {  // every instruction set's file gets its own copy

constexpr u32 CARRY_GUARD = 1024;
constexpr i64 COLUMN_WORD = i64(1) << 32;

inline i64 columnAt(const i64* lo, const i64* hi, u32 c) { return lo[c] + hi[c]; }

// The carry column c sends up when it holds s: the columns 0..c together divided by
// 2^(32(c+1)), rounded down. The columns below move s by at most about 2^9 (each is below
// 2^41), so s alone decides unless its low word is within CARRY_GUARD of a multiple of 2^32.
// The exact carry, propagated from column 0; taken rarely, so kept out of the callers' loops.
[[gnu::noinline, gnu::cold]] i64 columnCarryExact(const i64* lo, const i64* hi, u32 c, i64 s) {
    i64 carry = 0;
    for (u32 k = 0; k < c; ++k) carry = (columnAt(lo, hi, k) + carry) >> 32;
    return (s + carry) >> 32;
}

inline i64 columnCarryOut(const i64* lo, const i64* hi, u32 c, i64 s) {
    u32 low = u32(s);
    if (low >= CARRY_GUARD && low <= 0xFFFFFFFFu - CARRY_GUARD) [[likely]] return s >> 32;
    return columnCarryExact(lo, hi, c, s);
}

template <class V>
struct ColumnKernel {
    using R = typename V::R;
    static constexpr u32 L = V::LANES;

    // Column scanning: for each block of L columns, the low and high halves of every word
    // product landing in it are summed in registers and stored once. bp is b with at least
    // L - 1 zero words on each side, so the lanes past either end multiply by zero.
    static void product(i64* lo, i64* hi, const u32* a, const u32* bp, u32 n) {
        for (u32 c = 0; c < 2 * n; c += L) {
            R accLo = V::zero(), accHi = V::zero();
            const u32 iFirst = c + 1 > n ? c + 1 - n : 0;
            const u32 iLast = c + L - 1 < n - 1 ? c + L - 1 : n - 1;
            const u32* b = bp + c - iFirst;
            for (const u32 *ai = a + iFirst, *end = a + iLast + 1; ai != end; ++ai, --b) {
                R p = V::mul(V::splat(*ai), V::widen(b));
                accLo = V::add(accLo, V::low(p));
                accHi = V::add(accHi, V::high(p));
            }
            V::store(lo + c, accLo);
            V::store(hi + c + 1, accHi);
        }
        hi[0] = 0;
    }

    // The square row by row: the cross products a[k] * a[k+1..n) once each, in blocks of L
    // columns aligned to multiples of L (every row meets the stores of the rows before it at
    // the same boundaries; the lanes of a row's first block before its first column are
    // masked off), then every column doubled and the squares a[i] * a[i] added. ap is a with
    // at least L - 1 zero words on each side.
    static void squareRows(i64* lo, i64* hi, const u32* ap, u32 n) {
        const u32 span = (2 * n + L) / L * L;
        for (u32 c = 0; c < span; c += L) {
            V::store(lo + c, V::zero());
            V::store(hi + c + 1, V::zero());
        }
        hi[0] = 0;
        for (u32 k = 0; k + 1 < n; ++k) {
            const u32 first = 2 * k + 1, c0 = first - first % L;
            const R w = V::splat(ap[k]);
            i64* l = lo + c0;
            i64* h = hi + c0 + 1;
            const u32* src = ap + c0 - k;
            R p = V::mul(w, V::and_(V::widen(src), V::laneMask(first - c0)));
            for (const i64* end = lo + k + n;;) {
                V::store(l, V::add(V::load(l), V::low(p)));
                V::store(h, V::add(V::load(h), V::high(p)));
                l += L;
                h += L;
                src += L;
                if (l >= end) break;
                p = V::mul(w, V::widen(src));
            }
        }
        for (u32 c = 0; c < 2 * n; c += L) {
            const R sq = V::squares(ap + c / 2, c % 2);
            const R l = V::load(lo + c), h = V::load(hi + c + 1);
            V::store(lo + c, V::add(V::add(l, l), V::low(sq)));
            V::store(hi + c + 1, V::add(V::add(h, h), V::high(sq)));
        }
    }

    static void copyPadded(u32* pad, const u32* b, u32 n) {
        for (u32 i = 0; i < n; ++i) pad[MP_COLUMN_PAD + i] = b[i];
    }

    static void mul(i64* lo, i64* hi, const u32* a, const u32* b, u32 n, u32* pad) {
        copyPadded(pad, b, n);
        product(lo, hi, a, pad + MP_COLUMN_PAD, n);
    }

    static void square(i64* lo, i64* hi, const u32* a, u32 n, u32* pad) {
        copyPadded(pad, a, n);
        squareRows(lo, hi, pad + MP_COLUMN_PAD, n);
    }

    // Subtracts the row w * r at position i for the products j < jEnd in blocks of L columns
    // aligned to multiples of L, so every row meets the stores of the rows before it at the
    // same boundaries. Lanes before position i multiply by the zero words before r; lanes at
    // or past jEnd land only in columns the caller no longer reads from memory.
    static void subRow(i64* lo, i64* hi, const u32* r, u32 w, u32 i, u32 jEnd) {
        const R wv = V::splat(w);
        const u32 skew = i % L;
        i64* l = lo + (i - skew);
        i64* h = hi + (i - skew) + 1;
        const u32* rp = r - skew;
        for (u32 chunks = (skew + jEnd + L - 1) / L; chunks > 0; --chunks) {
            R p = V::mul(wv, V::widen(rp));
            V::store(l, V::sub(V::load(l), V::low(p)));
            V::store(h, V::sub(V::load(h), V::high(p)));
            l += L;
            h += L;
            rp += L;
        }
    }

    // Folds with every column in memory; for n < 4.
    static void foldInMemory(i64* lo, i64* hi, const u32* rModM, const u32* negRModM, u32 n) {
        for (u32 pos = n - 1; pos > 0; --pos) {
            const u32 i = pos - 1, top = i + n + 1;
            const i64 s0 = columnAt(lo, hi, top), s1 = columnAt(lo, hi, top - 1);
            const i64 s2 = columnAt(lo, hi, top - 2);
            const i64 e = s0 + ((s1 + columnCarryOut(lo, hi, top - 2, s2)) >> 32);
            lo[top - 1] += (s0 - e) * COLUMN_WORD;
            const u32* r = e > 0 ? negRModM : rModM;
            const u32 w = e > 0 ? u32(e) : u32(-e);
            for (u32 j = 0; j < n && e != 0; ++j) {
                u64 p = u64(w) * r[j];
                lo[i + j] -= i64(u32(p));
                hi[i + j + 1] -= i64(p >> 32);
            }
        }
    }

    // subRows subtracts the row (wA, rA) at position i and the row (wB, rB) at position i - 1
    // in one pass, as subRow does for one.
    static void subRows(i64* lo, i64* hi, const u32* rA, u32 wA, const u32* rB, u32 wB, u32 i,
                        u32 jEnd) {
        const R wa = V::splat(wA), wb = V::splat(wB);
        const u32 skew = (i - 1) % L;
        i64* l = lo + (i - 1 - skew);
        i64* h = hi + (i - 1 - skew) + 1;
        const u32* pa = rA - skew - 1;
        const u32* pb = rB - skew;
        for (u32 chunks = (skew + 1 + jEnd + L - 1) / L; chunks > 0; --chunks) {
            R p = V::mul(wa, V::widen(pa)), q = V::mul(wb, V::widen(pb));
            V::store(l, V::sub(V::load(l), V::add(V::low(p), V::low(q))));
            V::store(h, V::sub(V::load(h), V::add(V::high(p), V::high(q))));
            l += L;
            h += L;
            pa += L;
            pb += L;
        }
    }

    // The fold keeps the three top columns in registers (t0 the top), so that one step waits
    // for the next only through a few scalar products; the rest of each row is vector work
    // beside it, two rows per pass. A column leaves memory for the registers as it becomes the
    // third from the top (m3, with the top products of the pending row taken off) and is not
    // read from memory again; vector lanes may still write it. n >= 4.
    struct Cache {
        i64 t0, t1, t2;
    };

    // One step at the position whose top column is `top`: the multiplier from the cache; the
    // row it selects (|e| times negRModM for e >= 0, rModM for e < 0) in (r, w); and the cache
    // moved down one column with the row's top products subtracted, m3 entering as the third.
    // The memory columns below top - 2 must be exact if the carry has to be taken from them.
    static void step(Cache& c, i64 m3, const i64* lo, const i64* hi, u32 top, const u32* rModM,
                     const u32* negRModM, u32 n, const u32*& r, u32& w) {
        const i64 e = c.t0 + ((c.t1 + columnCarryOut(lo, hi, top - 2, c.t2)) >> 32);
        const i64 t1 = c.t1 + (c.t0 - e) * COLUMN_WORD;
        // Selected without a branch: the sign is as likely one way as the other.
        const u64 neg = u64(e >> 63);
        w = u32((u64(e) ^ neg) - neg);
        const uintptr_t rp = reinterpret_cast<uintptr_t>(rModM);
        const uintptr_t np = reinterpret_cast<uintptr_t>(negRModM);
        r = reinterpret_cast<const u32*>(np ^ (neg & (rp ^ np)));
        const u32* rt = r + (n - 3);                       // the row's top three words
        const u64 p1 = u64(w) * rt[2], p2 = u64(w) * rt[1], p3 = u64(w) * rt[0];
        c.t0 = t1 - i64(p1 >> 32);
        c.t1 = c.t2 - i64(u32(p1)) - i64(p2 >> 32);
        c.t2 = m3 - i64(u32(p2)) - i64(p3 >> 32);
    }

    static bool carryIsLocal(i64 t2) {
        u32 low = u32(t2);
        return low >= CARRY_GUARD && low <= 0xFFFFFFFFu - CARRY_GUARD;
    }

    static void foldCached(i64* lo, i64* hi, const u32* rModM, const u32* negRModM, u32 n) {
        const u32 jEnd = n - 2;
        Cache c{columnAt(lo, hi, 2 * n - 1), columnAt(lo, hi, 2 * n - 2),
                columnAt(lo, hi, 2 * n - 3)};
        for (u32 pos = n - 1; pos > 0; pos -= 2) {
            const u32 i = pos - 1, top = i + n + 1;
            const i64* lt = lo + top;                      // the top column's entries
            const i64* ht = hi + top;
            const u32* rA;
            u32 wA;
            step(c, lt[-3] + ht[-3], lo, hi, top, rModM, negRModM, n, rA, wA);
            if (i == 0) {
                subRow(lo, hi, rA, wA, i, jEnd);
                break;
            }
            // The next position's third column, less what the row at i puts into it.
            const u32* rt = rA + (n - 4);
            const u64 p3 = u64(wA) * rt[1], p4 = u64(wA) * rt[0];
            const i64 m3 = lt[-4] + ht[-4] - i64(u32(p3)) - i64(p4 >> 32);
            if (!carryIsLocal(c.t2)) {
                subRow(lo, hi, rA, wA, i, jEnd);  // the exact carry reads the memory columns
                wA = 0;
            }
            const u32* rB;
            u32 wB;
            step(c, m3, lo, hi, top - 1, rModM, negRModM, n, rB, wB);
            subRows(lo, hi, rA, wA, rB, wB, i, jEnd);
        }
        // The cached columns n, n - 1, n - 2 go back to memory.
        lo[n] = c.t0;
        lo[n - 1] = c.t1;
        lo[n - 2] = c.t2;
        hi[n] = hi[n - 1] = hi[n - 2] = 0;
    }

    static i64 fold(i64* lo, i64* hi, const u32* rModM, const u32* negRModM, u32 n, u32* x) {
        if (n >= 4) foldCached(lo, hi, rModM, negRModM, n);
        else foldInMemory(lo, hi, rModM, negRModM, n);
        i64 carry = 0;
        for (u32 c = 0; c < n; ++c) {
            i64 v = columnAt(lo, hi, c) + carry;
            x[c] = u32(v);
            carry = v >> 32;
        }
        return columnAt(lo, hi, n) + carry;
    }

    static i64 foldContext(MpModContext& ctx, u32* x) {
        return fold(ctx.lo, ctx.hi, ctx.rModM, ctx.negRModM, ctx.digits, x);
    }
};

}  // namespace
}  // namespace kf
