// Multi-precision arithmetic: algebraic identities on every build, OpenSSL's BIGNUM as the
// oracle on 64-bit builds, and the edge cases of the operations' contracts.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "mp.h"
#include "mp_columns.h"
#include "mp_reference.h"
#include "mp_support.h"

using kf::u32;
using mptest::Num;
using mptest::Operands;
using mptest::Widen;

namespace {

// The word counts the RSA code works with: 512-bit primes (16) and their working width (17),
// 1024-bit moduli (32) and the raw operations' widths (34, 36), 2048-bit moduli (64, 66).
const u32 kWidths[] = {1, 2, 3, 16, 17, 32, 34, 36, 64, 66};
// And for the reduction, the sizes where its code paths change (4 and 10 words).
const u32 kFoldWidths[] = {1, 2, 3, 4, 5, 9, 10, 11, 16, 17, 32, 34, 36, 64, 66};

Num Mul(const Num& a, const Num& b) {
    Num out(2 * a.size());
    kf::Mp_Mul(out.data(), a.data(), b.data(), u32(a.size()));
    return out;
}

// Schoolbook a * b one word product at a time: the reference for the fast product paths.
Num NaiveMul(const Num& a, const Num& b) {
    Num out(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i) {
        kf::u64 carry = 0;
        for (size_t j = 0; j < b.size(); ++j) {
            kf::u64 t = kf::u64(a[i]) * b[j] + out[i + j] + carry;
            out[i + j] = u32(t);
            carry = t >> 32;
        }
        for (size_t k = i + b.size(); carry != 0; ++k) {
            kf::u64 t = kf::u64(out[k]) + carry;
            out[k] = u32(t);
            carry = t >> 32;
        }
    }
    return out;
}

Num ModOf(const Num& a, const Num& m) {
    Num out(m.size());
    EXPECT_EQ(kf::Mp_Mod(out.data(), a.data(), m.data(), u32(a.size()), u32(m.size())), 1);
    return out;
}

// Bit-by-bit square and multiply with full products and Mp_Mod: a reference for the window
// scan and the folding reduction that shares neither.
Num NaiveModExp(const Num& base, const Num& e, const Num& m) {
    const size_t n = m.size();
    Num acc(n, 0);
    acc[0] = 1;
    acc = ModOf(acc, m);
    Num b = ModOf(base, m);
    for (u32 bit = kf::Mp_Bits(e.data(), u32(e.size())); bit > 0; --bit) {
        acc = ModOf(Mul(acc, acc), m);
        if ((e[(bit - 1) / 32] >> ((bit - 1) % 32)) & 1) acc = ModOf(Mul(acc, b), m);
    }
    return acc;
}

TEST(MpProducts, MatchSchoolbookReference) {
    Operands ops(1);
    for (u32 n : kWidths) {
        for (int round = 0; round < 40; ++round) {
            Num a = ops.Any(n), b = ops.Any(n);
            Num expect = NaiveMul(a, b);
            EXPECT_EQ(Mul(a, b), expect) << "n=" << n;
            Num sq(2 * n);
            kf::Mp_Square(sq.data(), a.data(), n);
            EXPECT_EQ(sq, NaiveMul(a, a)) << "n=" << n;
            Num low(n);
            kf::Mp_MulLow(low.data(), a.data(), b.data(), n);
            EXPECT_EQ(low, Widen(expect, n)) << "n=" << n;
        }
    }
}

TEST(MpProducts, SingleWordRowsReturnTheirCarry) {
    // All-ones operands carry out of every word.
    const Num ones(8, 0xFFFFFFFFu);
    // (2^256 - 1) + (2^256 - 1)(2^32 - 1) = (2^32 - 1) * 2^256 + (2^256 - 2^32)
    Num out = ones;
    EXPECT_EQ(kf::Mp_MulAddWord(out.data(), 0xFFFFFFFFu, ones.data(), 8), 0xFFFFFFFFu);
    Num expect(8, 0xFFFFFFFFu);
    expect[0] = 0;
    EXPECT_EQ(out, expect);
    // 0 - (2^256 - 1)(2^32 - 1) = (2^32 - 1) - (2^32 - 1) * 2^256
    Num zero(8, 0);
    EXPECT_EQ(kf::Mp_MulSubWord(zero.data(), 0xFFFFFFFFu, ones.data(), 8), 0xFFFFFFFFu);
    Num rest(8, 0);
    rest[0] = 0xFFFFFFFFu;
    EXPECT_EQ(zero, rest);
    Num m(4);
    EXPECT_EQ(kf::Mp_MulWord(m.data(), ones.data(), 2, 4), 1u);
    EXPECT_EQ(m, (Num{0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
}

TEST(MpDivision, QuotientAndRemainderSatisfyDivision) {
    Operands ops(2);
    for (u32 aLen : kWidths) {
        for (u32 bLen : {1u, 2u, 16u, 17u, 33u}) {
            for (int round = 0; round < 12; ++round) {
                Num a = ops.Any(aLen), b = ops.Any(bLen);
                Num q(aLen), r(bLen);
                ASSERT_EQ(kf::Mp_DivMod(q.data(), r.data(), a.data(), b.data(), aLen, bLen), 1);
                // q * b + r == a, r < b, and Mp_Mod agrees with the byte-wise division.
                const u32 w = std::max(aLen, bLen);
                Num back = NaiveMul(Widen(q, w), Widen(b, w));
                Num rw = Widen(r, back.size());
                EXPECT_EQ(kf::Mp_Add(back.data(), back.data(), rw.data(), u32(back.size())), 0u);
                EXPECT_EQ(back, Widen(a, back.size())) << aLen << "/" << bLen;
                EXPECT_LT(kf::Mp_Compare(r.data(), b.data(), bLen), 0);
                EXPECT_EQ(ModOf(a, b), r) << aLen << "/" << bLen;
            }
        }
    }
}

TEST(MpDivision, EdgeCases) {
    Num a{5, 7, 0}, m{1, 0, 0, 9}, out(4, 0xAAAAAAAAu);
    // A divisor longer than the dividend leaves the dividend.
    EXPECT_EQ(kf::Mp_Mod(out.data(), a.data(), m.data(), 3, 4), 1);
    EXPECT_EQ(out, (Num{5, 7, 0, 0}));
    // A zero modulus fails.
    Num zero(4, 0);
    EXPECT_EQ(kf::Mp_Mod(out.data(), a.data(), zero.data(), 3, 4), 0);
    // One-word divisor: (7 * 2^32 + 5) mod 3 = (7 + 5) mod 3 = 0; mod 10 = 30064771077 mod 10.
    Num three{3};
    EXPECT_EQ(ModOf(a, three), Num{0});
    Num ten{10};
    EXPECT_EQ(ModOf(a, ten), Num{u32((7ull << 32 | 5) % 10)});
    // Quotient of a dividend below the divisor is 0 and the remainder the dividend.
    Num q(3), r(4);
    EXPECT_EQ(kf::Mp_DivMod(q.data(), r.data(), a.data(), m.data(), 3, 4), 1);
    EXPECT_EQ(q, Num(3, 0));
    EXPECT_EQ(r, (Num{5, 7, 0, 0}));
}

// 2^(32n - 1): R is a multiple of it, so one of the fold's rows is zero.
Num PowerOfTwoModulus(u32 n) {
    Num m(n, 0);
    m[n - 1] = 0x80000000u;
    return m;
}

TEST(MpModContext, ReductionMatchesWordByWordFoldingOnEveryKernel) {
    for (kf::MpKernelSet set : {kf::MP_KERNELS_WORDS, kf::MP_KERNELS_SSE2, kf::MP_KERNELS_AVX2,
                               kf::MP_KERNELS_LIMBS, kf::MP_KERNELS_LIMBS_ADX}) {
        const kf::MpColumnKernels* kernels = kf::Mp_ColumnKernelsFor(set);
        if (kernels == nullptr) continue;
        Operands ops(3);
        for (u32 n : kFoldWidths) {
            for (int round = 0; round < 40; ++round) {
                Num m = ops.Make(n, n);             // any modulus, odd or even
                if (round == 0) m = PowerOfTwoModulus(n);   // R mod m = 0: a zero row
                if (round == 1) m.assign(n, 0xFFFFFFFFu);
                kf::MpModContext ctx;
                ASSERT_EQ(kf::Mp_ModContextCreate(ctx, m.data(), n), 1);
                ctx.kernels = kernels;
                Num a = ops.Any(n), b = ops.Any(n);
                Num x = round % 4 == 0 ? ops.Any(2 * n) : Mul(a, b);
                Num expect = mptest::ReferenceReduce(ctx, x);
                Num norm(ctx.normModulus, ctx.normModulus + n);
                EXPECT_LT(kf::Mp_Compare(expect.data(), norm.data(), n), 0);
                EXPECT_EQ(ModOf(expect, m), ModOf(x, m)) << "n=" << n;

                for (u32 i = 0; i < 2 * n; ++i) ctx.work[i] = x[i];
                Num out(n);
                kf::Mp_ModReduce(ctx, ctx.work, out.data());
                EXPECT_EQ(out, expect) << "reduce n=" << n << " set=" << set;
                kf::Mp_ModMul(ctx, out.data(), a.data(), b.data());
                EXPECT_EQ(out, mptest::ReferenceReduce(ctx, Mul(a, b))) << "mul n=" << n << " set=" << set;
                kf::Mp_ModSquare(ctx, out.data(), a.data());
                EXPECT_EQ(out, mptest::ReferenceReduce(ctx, Mul(a, a))) << "square n=" << n << " set=" << set;
                kf::Mp_ModContextFree(ctx);
            }
        }
    }
    kf::MpModContext ctx;
    Num top0{5, 0};
    EXPECT_EQ(kf::Mp_ModContextCreate(ctx, top0.data(), 2), 0);
    EXPECT_EQ(kf::Mp_ModContextCreate(ctx, top0.data(), 0), 0);
}

// Paired products are the single ones, for two moduli of one width (interleaved on the limb
// kernels) and of two widths or kernels (one after the other), squarings and products mixed.
TEST(MpModContext, PairedProductsMatchSingleOnes) {
    for (kf::MpKernelSet set : {kf::MP_KERNELS_WORDS, kf::MP_KERNELS_AVX2, kf::MP_KERNELS_LIMBS,
                               kf::MP_KERNELS_LIMBS_ADX}) {
        const kf::MpColumnKernels* kernels = kf::Mp_ColumnKernelsFor(set);
        if (kernels == nullptr) continue;
        Operands ops(11);
        for (auto [n1, n2] : {std::pair{16u, 16u}, {32u, 32u}, {5u, 5u}, {16u, 17u}}) {
            for (int round = 0; round < 24; ++round) {
                Num m1 = round == 0 ? PowerOfTwoModulus(n1) : ops.Make(n1, n1);
                Num m2 = round == 1 ? PowerOfTwoModulus(n2) : ops.Make(n2, n2);
                kf::MpModContext c1, c2;
                ASSERT_EQ(kf::Mp_ModContextCreate(c1, m1.data(), n1), 1);
                ASSERT_EQ(kf::Mp_ModContextCreate(c2, m2.data(), n2), 1);
                c1.kernels = c2.kernels = kernels;
                Num a1 = ops.Any(n1), b1 = ops.Any(n1), a2 = ops.Any(n2), b2 = ops.Any(n2);
                const bool square1 = round % 2 == 0, square2 = round % 3 == 0;
                Num expect1(n1), expect2(n2), out1(n1), out2(n2);
                if (square1) kf::Mp_ModSquare(c1, expect1.data(), a1.data());
                else kf::Mp_ModMul(c1, expect1.data(), a1.data(), b1.data());
                if (square2) kf::Mp_ModSquare(c2, expect2.data(), a2.data());
                else kf::Mp_ModMul(c2, expect2.data(), a2.data(), b2.data());
                kf::Mp_ModMulPair(c1, out1.data(), a1.data(), square1 ? nullptr : b1.data(), c2,
                                  out2.data(), a2.data(), square2 ? nullptr : b2.data());
                EXPECT_EQ(out1, expect1) << "n=" << n1 << " set=" << set;
                EXPECT_EQ(out2, expect2) << "n=" << n2 << " set=" << set;
                // In place, as the exponentiation uses them.
                kf::Mp_ModSquare(c1, expect1.data(), a1.data());
                kf::Mp_ModMul(c2, expect2.data(), a2.data(), b2.data());
                kf::Mp_ModMulPair(c1, a1.data(), a1.data(), nullptr, c2, a2.data(), a2.data(),
                                  b2.data());
                EXPECT_EQ(a1, expect1) << "in place n=" << n1 << " set=" << set;
                EXPECT_EQ(a2, expect2) << "in place n=" << n2 << " set=" << set;
                kf::Mp_ModContextFree(c1);
                kf::Mp_ModContextFree(c2);
            }
        }
    }
}

// The end of the reduction on values next to a multiple of normModulus, where an estimated
// quotient is one off: z = k * normModulus + d over n words and a signed top digit must leave
// d modulo normModulus.
TEST(MpModContext, FinishTakesTheRemainderNextToMultiples) {
#if !defined(__SIZEOF_INT128__)
    GTEST_SKIP() << "no 128-bit integers";
#else
    const kf::MpColumnKernels* kernels = kf::Mp_ColumnKernelsFor(kf::MP_KERNELS_LIMBS_ADX);
    if (kernels == nullptr || kernels->finish == nullptr) GTEST_SKIP() << "no ADX";
    Operands ops(5);
    const std::int64_t ks[] = {-(std::int64_t(1) << 32), -0x80000005LL, -2, -1, 0, 1, 2, 0x12345,
                               0xFFFFFFFFLL};
    for (int round = 0; round < 8; ++round) {
        const u32 n = round % 2 == 0 ? 16 : 32;
        Num m = round < 2 ? PowerOfTwoModulus(n) : ops.Make(n, n);
        kf::MpModContext ctx;
        ASSERT_EQ(kf::Mp_ModContextCreate(ctx, m.data(), n), 1);
        ctx.kernels = kernels;
        const u32* norm = ctx.normModulus;
        for (std::int64_t k : ks) {
            for (int d = -2; d <= 2; ++d) {
                Num z(n + 2);
                __int128 carry = d;
                for (u32 j = 0; j < n + 2; ++j) {
                    const __int128 v = (j < n ? __int128(k) * norm[j] : 0) + carry;
                    z[j] = u32(v);
                    carry = v >> 32;
                }
                const std::int64_t top = std::int64_t(kf::u64(z[n]) | kf::u64(z[n + 1]) << 32);
                if (top < -(std::int64_t(1) << 32) || top > 0xFFFFFFFFLL) continue;
                Num expect(n, 0), out(n);
                expect[0] = u32(d >= 0 ? d : 0);
                if (d < 0) {
                    Num minus(n, 0);
                    minus[0] = u32(-d);
                    kf::Mp_Sub(expect.data(), norm, minus.data(), n);
                }
                Num x(z.begin(), z.begin() + n);
                ASSERT_EQ(kernels->finish(ctx, x.data(), top, out.data()), 1);
                EXPECT_EQ(out, expect) << "n=" << n << " k=" << k << " d=" << d;
            }
        }
        kf::Mp_ModContextFree(ctx);
    }
#endif
}

// A 2n-word value whose column sums, after the first fold step, put the second step's carry
// on a word boundary: the columns below the third from the top are negative (a carry of -1 or
// -2 into it), that column is a multiple of 2^32, and the one above ends one short of a word.
// A carry read from the top columns alone is then one too high and changes the multiplier.
Num BoundaryValue(const kf::MpModContext& ctx) {
    const u32 n = ctx.digits, e1 = 0x87654321u;
    Num lo(n + 1, 0), hi(n + 1, 0);                  // halves of e1 * negRModM[j]
    for (u32 j = 0; j < n; ++j) {
        kf::u64 p = kf::u64(e1) * ctx.negRModM[j];
        lo[j] = u32(p);
        hi[j] = u32(p >> 32);
    }
    // Column c after the first step (x[c] = 0 below the top): x[c] - lo[c-n+2] - hi[c-n+1].
    auto sub = [&](u32 c) {
        std::int64_t v = 0;
        if (c >= n - 2 && c - (n - 2) < n) v += lo[c - (n - 2)];
        if (c >= n - 1 && c - (n - 1) < n) v += hi[c - (n - 1)];
        return v;
    };
    Num x(2 * n, 0);
    x[2 * n - 1] = e1;
    x[2 * n - 2] = 0x01234567u;
    std::int64_t carry = 0;
    for (u32 c = 0; c + 4 < 2 * n; ++c) carry = (-sub(c) + carry) >> 32;
    EXPECT_LT(carry, 0);
    x[2 * n - 4] = u32(sub(2 * n - 4));
    std::int64_t k1 = ((std::int64_t(x[2 * n - 4]) - sub(2 * n - 4)) + carry) >> 32;
    x[2 * n - 3] = u32(sub(2 * n - 3) - 1 - k1);
    return x;
}

TEST(MpModContext, ReductionTakesTheExactCarryAtAWordBoundary) {
    for (kf::MpKernelSet set : {kf::MP_KERNELS_WORDS, kf::MP_KERNELS_SSE2, kf::MP_KERNELS_AVX2,
                               kf::MP_KERNELS_LIMBS, kf::MP_KERNELS_LIMBS_ADX}) {
        const kf::MpColumnKernels* kernels = kf::Mp_ColumnKernelsFor(set);
        if (kernels == nullptr) continue;
        for (u32 n : {3u, 4u, 5u, 8u, 10u, 16u, 32u}) {
            // A small top word: normModulus = m * 2^27, so a wrong multiplier shows in the words.
            Num m(n, 0x9ABCDEF1u);
            m[n - 1] = 0x11;
            kf::MpModContext ctx;
            ASSERT_EQ(kf::Mp_ModContextCreate(ctx, m.data(), n), 1);
            ctx.kernels = kernels;
            Num x = BoundaryValue(ctx);
            Num expect = mptest::ReferenceReduce(ctx, x);
            for (u32 i = 0; i < 2 * n; ++i) ctx.work[i] = x[i];
            Num out(n);
            kf::Mp_ModReduce(ctx, ctx.work, out.data());
            EXPECT_EQ(out, expect) << "n=" << n << " set=" << set;
            kf::Mp_ModContextFree(ctx);
        }
    }
}

TEST(MpModExp, MatchesSquareAndMultiplyReference) {
    Operands ops(4);
    // Exponent lengths on both sides of every table-size step (17/18, 32/33, ... 256/257).
    const u32 expBits[] = {1, 2, 17, 18, 32, 33, 64, 65, 128, 129, 256, 257, 600};
    for (u32 n : {1u, 2u, 3u, 16u, 17u, 32u}) {
        for (u32 eb : expBits) {
            Num m = ops.Make(n, n);
            Num base = ops.Any(n);                  // may exceed m
            Num e(std::max<u32>(n, (eb + 31) / 32), 0);
            for (u32 i = 0; i < eb; ++i) {
                if (ops.Below(2) != 0 || i + 1 == eb) e[i / 32] |= 1u << (i % 32);
            }
            Num mw = Widen(m, e.size()), bw = Widen(base, e.size());
            Num out(e.size());
            ASSERT_EQ(kf::Mp_ModExp(out.data(), bw.data(), e.data(), mw.data(), u32(e.size())), 1);
            EXPECT_EQ(out, Widen(NaiveModExp(base, e, m), e.size())) << "n=" << n << " eb=" << eb;
        }
    }
}

TEST(MpModExp, EdgeCases) {
    Num zero(2, 0), one{1, 0}, m{7, 0}, e{5, 0}, out(2, 0xAAAAAAAAu);
    // Base 0 gives 0, even for e = 0.
    EXPECT_EQ(kf::Mp_ModExp(out.data(), zero.data(), zero.data(), m.data(), 2), 1);
    EXPECT_EQ(out, zero);
    // e = 0 with a non-zero base gives 1, unreduced even for m = 1.
    Num base{3, 0};
    EXPECT_EQ(kf::Mp_ModExp(out.data(), base.data(), zero.data(), one.data(), 2), 1);
    EXPECT_EQ(out, one);
    // A zero modulus fails.
    EXPECT_EQ(kf::Mp_ModExp(out.data(), base.data(), e.data(), zero.data(), 2), 0);
    // Words of base above the modulus's length are not used: (3 + 2^32)^5 mod 7 = 3^5 mod 7.
    Num high{3, 1};
    EXPECT_EQ(kf::Mp_ModExp(out.data(), high.data(), e.data(), m.data(), 2), 1);
    EXPECT_EQ(out, (Num{243 % 7, 0}));
    // out may be base.
    Num inplace{3, 0};
    EXPECT_EQ(kf::Mp_ModExp(inplace.data(), inplace.data(), e.data(), m.data(), 2), 1);
    EXPECT_EQ(inplace, (Num{243 % 7, 0}));
}

TEST(MpNumberTheory, ExtGcdGivesBezoutCoefficients) {
    Operands ops(5);
    for (u32 n : {2u, 3u, 17u, 34u}) {
        for (int round = 0; round < 25; ++round) {
            Num a = ops.Any(n - 1), b = ops.Any(n - 1);
            a.push_back(0);
            b.push_back(0);
            Num g(n), x(n), y(n);
            ASSERT_EQ(kf::Mp_ExtGcd(g.data(), x.data(), y.data(), a.data(), b.data(), n), 1);
            // g divides a and b; x * a = g (mod b); y * b = g (mod a).
            EXPECT_EQ(ModOf(a, g), Num(n, 0));
            EXPECT_EQ(ModOf(b, g), Num(n, 0));
            EXPECT_EQ(ModOf(Mul(x, a), Widen(b, 2 * n)), ModOf(Widen(g, 2 * n), Widen(b, 2 * n)));
            EXPECT_EQ(ModOf(Mul(y, b), Widen(a, 2 * n)), ModOf(Widen(g, 2 * n), Widen(a, 2 * n)));
        }
    }
    // Operands without a free top word are refused.
    Num full{1, 1}, half{1, 0}, g(2), x(2), y(2);
    EXPECT_EQ(kf::Mp_ExtGcd(g.data(), x.data(), y.data(), full.data(), half.data(), 2), 0);
    EXPECT_EQ(kf::Mp_ExtGcd(g.data(), x.data(), y.data(), half.data(), full.data(), 2), 0);
}

TEST(MpNumberTheory, JacobiSymbolCases) {
    struct Case {
        u32 a;
        Num n;
        int expect;
    };
    const Case cases[] = {
        {3, {9, 0}, 0},             // a divides n
        {5, {15, 0}, 0},
        {3, {10, 0}, 0},            // even n
        {2, {7, 0}, 1},             // 7 = 7 mod 8
        {2, {11, 0}, -1},           // 11 = 3 mod 8
        {3, {7, 0}, -1},            // both 3 mod 4
        {5, {21, 0}, 1},
        {19, {45, 0}, 1},           // (19/45) = (19/9)(19/5) = 1 * 1
        {8, {15, 0}, 1},            // factors 4 removed, then (2/15) = 1
        {1001, {9907, 0}, -1},      // the classic worked example
        {0, {1, 0}, 1},
        {0, {9, 0}, 0},
    };
    for (const Case& c : cases) {
        Num nw = c.n;
        EXPECT_EQ(kf::Mp_Jacobi(c.a, nw.data(), u32(nw.size())), c.expect) << c.a << "/" << c.n[0];
    }
}

TEST(MpPrimes, SmallPrimeTable) {
    ASSERT_EQ(kf::Mp_SmallPrimes(), 171u);
    const u32* t = kf::Mp_SmallPrimeTable();
    EXPECT_EQ(t[0], 3u);
    EXPECT_EQ(t[6], 19u);
    EXPECT_EQ(t[170], 1021u);
    for (u32 i = 0; i < 171; ++i) {
        for (u32 d = 2; d * d <= t[i]; ++d) EXPECT_NE(t[i] % d, 0u) << t[i];
        if (i > 0) {
            EXPECT_LT(t[i - 1], t[i]);
        }
    }
}

TEST(MpPrimes, FermatAndSolovayStrassen) {
    struct Case {
        Num n;
        int fermat, ss;
    };
    const Case cases[] = {
        {{1000003}, 1, 1},
        {{0xFFFFFFFBu}, 1, 1},                 // 2^32 - 5
        {{0xFFFFFFC5u, 0xFFFFFFFFu}, 1, 1},    // 2^64 - 59
        {{1000003u * 3}, 0, 0},                // shares a factor with the Fermat base
        {{29341}, 1, 0},                       // Carmichael numbers prime to 1155: Fermat passes,
        {{46657}, 1, 0},                       // Solovay-Strassen does not
        {{162401}, 1, 0},
        {{1000003u * 13}, 0, 0},               // Jacobi (13 / n) = 0 in the fifth round
        // Two words with the top bit set take the products by the base's powers: a product of
        // two primes, and a Carmichael number (6k+1)(12k+1)(18k+1), k = 192451, that is an
        // Euler pseudoprime to all seven bases.
        {{0x00000055u, 0xFFFFFFEAu}, 0, 0},
        {{0xD6A01009u, 0x803314BAu}, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kf::Mp_FermatTest(c.n.data(), u32(c.n.size())), c.fermat) << c.n[0];
        EXPECT_EQ(kf::Mp_SolovayStrassenTest(c.n.data(), u32(c.n.size()), 7), c.ss) << c.n[0];
    }
}

TEST(MpPrimes, GeneratePrimeSetsTopBitsAndStaysInTheAlteredWindow) {
    Operands ops(6);
    for (u32 w : {2u, 3u, 4u, 16u}) {
        for (int round = 0; round < 3; ++round) {
            Num seed = ops.Make(w, w), out(w, 0);
            ASSERT_EQ(kf::Mp_GeneratePrime(out.data(), seed.data(), w), 1);
            u32 topBits = w > 2 ? 0xC0000000u : 0x80000000u;
            EXPECT_EQ(out[w - 1] & topBits, topBits);
            EXPECT_EQ(out[w - 1], seed[w - 1]);    // the window of the seed as left by the search
            for (u32 i = 1; i < w; ++i) EXPECT_EQ(out[i], seed[i]);
            EXPECT_GT(out[0], seed[0]);
            EXPECT_LT(out[0] - seed[0], 1024u);
            EXPECT_EQ(kf::Mp_FermatTest(out.data(), w), 1);
        }
    }
    // No attempt for fewer than two words; w = 0 touches nothing.
    Num seed{0x12345678u}, out{0};
    EXPECT_EQ(kf::Mp_GeneratePrime(out.data(), seed.data(), 0), 0);
    EXPECT_EQ(seed, Num{0x12345678u});
    EXPECT_EQ(kf::Mp_GeneratePrime(out.data(), seed.data(), 1), 0);
}

#ifdef KF_HAVE_OPENSSL

Num ModExp(const Num& base, const Num& e, const Num& m) {
    Num out(m.size());
    EXPECT_EQ(kf::Mp_ModExp(out.data(), base.data(), e.data(), m.data(), u32(m.size())), 1);
    return out;
}

using BnPtr = std::unique_ptr<BIGNUM, mptest::BnFree>;
BnPtr Bn(const Num& a) { return BnPtr(mptest::ToBn(a)); }

struct BnCtx {
    BN_CTX* ctx = BN_CTX_new();
    ~BnCtx() { BN_CTX_free(ctx); }
};

TEST(MpOracle, ProductsAndRemaindersMatchBignum) {
    Operands ops(7);
    BnCtx bc;
    for (u32 n : kWidths) {
        for (int round = 0; round < 30; ++round) {
            Num a = ops.Any(n), b = ops.Any(n);
            BnPtr r(BN_new());
            BN_mul(r.get(), Bn(a).get(), Bn(b).get(), bc.ctx);
            EXPECT_EQ(Mul(a, b), mptest::FromBn(r.get(), 2 * n));
            BN_sqr(r.get(), Bn(a).get(), bc.ctx);
            Num sq(2 * n);
            kf::Mp_Square(sq.data(), a.data(), n);
            EXPECT_EQ(sq, mptest::FromBn(r.get(), 2 * n));

            Num m = ops.Any(n);
            Num wide = ops.Any(2 * n);
            BnPtr q(BN_new());
            BN_div(q.get(), r.get(), Bn(wide).get(), Bn(m).get(), bc.ctx);
            EXPECT_EQ(ModOf(wide, m), mptest::FromBn(r.get(), n)) << "n=" << n;
            Num qq(2 * n), rr(n);
            ASSERT_EQ(kf::Mp_DivMod(qq.data(), rr.data(), wide.data(), m.data(), 2 * n, n), 1);
            EXPECT_EQ(qq, mptest::FromBn(q.get(), 2 * n));
            EXPECT_EQ(rr, mptest::FromBn(r.get(), n));
        }
    }
}

TEST(MpOracle, ModExpMatchesBignum) {
    Operands ops(8);
    BnCtx bc;
    for (u32 n : {1u, 2u, 16u, 17u, 32u, 34u, 64u}) {
        for (int round = 0; round < 6; ++round) {
            Num m = ops.Any(n), base = ops.Any(n), e = ops.Any(n);
            if (round == 0) e = Widen(Num{65537}, n);
            BnPtr r(BN_new());
            BN_mod_exp(r.get(), Bn(base).get(), Bn(e).get(), Bn(m).get(), bc.ctx);
            // Mp_ModExp uses the words of base up to m's length: reduce the oracle's base alike.
            Num low = base;
            for (u32 i = kf::Mp_Digits(m.data(), n); i < n; ++i) low[i] = 0;
            BN_mod_exp(r.get(), Bn(low).get(), Bn(e).get(), Bn(m).get(), bc.ctx);
            EXPECT_EQ(ModExp(base, e, m), mptest::FromBn(r.get(), n)) << "n=" << n;
        }
    }
}

TEST(MpOracle, CrtMatchesBignum) {
    BnCtx bc;
    for (int bits : {256, 512, 1024}) {
        BnPtr p(BN_new()), q(BN_new());
        ASSERT_EQ(BN_generate_prime_ex(p.get(), bits, 0, nullptr, nullptr, nullptr), 1);
        ASSERT_EQ(BN_generate_prime_ex(q.get(), bits, 0, nullptr, nullptr, nullptr), 1);
        if (BN_cmp(p.get(), q.get()) < 0) BN_swap(p.get(), q.get());
        const u32 h = u32(bits / 32 + 1), n = 2 * h;
        BnPtr pq(BN_new()), d(BN_new()), pm1(BN_dup(p.get())), qm1(BN_dup(q.get()));
        BN_mul(pq.get(), p.get(), q.get(), bc.ctx);
        BN_sub_word(pm1.get(), 1);
        BN_sub_word(qm1.get(), 1);
        BnPtr dP(BN_new()), dQ(BN_new()), qInv(BN_mod_inverse(nullptr, q.get(), p.get(), bc.ctx));
        Operands ops(9 + unsigned(bits));
        for (int round = 0; round < 8; ++round) {
            Num dn = ops.Make(n - 2, n - 2);
            BN_mod(d.get(), Bn(dn).get(), pq.get(), bc.ctx);
            BN_mod(dP.get(), d.get(), pm1.get(), bc.ctx);
            BN_mod(dQ.get(), d.get(), qm1.get(), bc.ctx);
            Num in = ops.Any(n - 2);
            in.resize(n, 0);
            BnPtr expect(BN_new()), inm(BN_new());
            BN_mod(inm.get(), Bn(in).get(), pq.get(), bc.ctx);
            BN_mod_exp(expect.get(), inm.get(), d.get(), pq.get(), bc.ctx);
            Num out(n);
            ASSERT_EQ(kf::Mp_ModExpCrt(out.data(), in.data(), mptest::FromBn(p.get(), h).data(),
                                       mptest::FromBn(q.get(), h).data(),
                                       mptest::FromBn(dP.get(), h).data(),
                                       mptest::FromBn(dQ.get(), h).data(),
                                       mptest::FromBn(qInv.get(), h).data(), n),
                      1);
            EXPECT_EQ(out, mptest::FromBn(expect.get(), n)) << bits;
        }
    }
}

TEST(MpOracle, InversesAndJacobiMatchBignum) {
    Operands ops(10);
    BnCtx bc;
    for (u32 n : {3u, 17u, 34u}) {
        for (int round = 0; round < 20; ++round) {
            Num a = Widen(ops.Any(n - 1), n), b = Widen(ops.Any(n - 1), n);
            b[0] |= 1;
            Num g(n), x(n), y(n);
            ASSERT_EQ(kf::Mp_ExtGcd(g.data(), x.data(), y.data(), a.data(), b.data(), n), 1);
            BnPtr bg(BN_new());
            BN_gcd(bg.get(), Bn(a).get(), Bn(b).get(), bc.ctx);
            EXPECT_EQ(g, mptest::FromBn(bg.get(), n));
            if (BN_is_one(bg.get())) {
                BnPtr inv(BN_mod_inverse(nullptr, Bn(a).get(), Bn(b).get(), bc.ctx));
                EXPECT_EQ(x, mptest::FromBn(inv.get(), n));
            }
            u32 base = ops.Below(4) == 0 ? kf::Mp_SmallPrimeTable()[ops.Below(7)] : ops.Word();
            Num nw = b;
            BnPtr bb(BN_new());
            BN_set_word(bb.get(), base);
            EXPECT_EQ(kf::Mp_Jacobi(base, nw.data(), n), BN_kronecker(bb.get(), Bn(b).get(), bc.ctx))
                << base;
        }
    }
}

// The search order: the first odd offset of the first attempt's window that is prime, with
// OpenSSL deciding primality, the seed altered as the search alters it.
Num OracleSearch(Num seed, u32 w, BN_CTX* ctx) {
    seed[w - 1] |= w > 2 ? 0xC0000000u : 0x80000000u;
    seed[0] &= ~0x801u;
    for (u32 k = 1; k <= 2 * w - 2; ++k) {
        seed[k / 2] ^= (k & 1) != 0 ? 0xFFFF0000u : 0x0000FFFFu;
        for (u32 i = 1; i < 1024; i += 2) {
            Num c = seed;
            c[0] += i;
            if (BN_check_prime(Bn(c).get(), ctx, nullptr) == 1) return c;
        }
    }
    return Num();
}

TEST(MpOracle, GeneratePrimeFindsTheFirstPrimeInSearchOrder) {
    Operands ops(11);
    BnCtx bc;
    for (u32 w : {2u, 4u, 16u}) {
        for (int round = 0; round < 4; ++round) {
            Num seed = ops.Make(w, w), out(w);
            Num expect = OracleSearch(seed, w, bc.ctx);
            ASSERT_EQ(kf::Mp_GeneratePrime(out.data(), seed.data(), w), 1);
            EXPECT_EQ(out, expect) << "w=" << w;
        }
    }
}

#endif  // KF_HAVE_OPENSSL

}  // namespace
