// The constant-time Montgomery arithmetic: every kernel against the word kernel and a reference
// built on the division (out * R = a * b mod m), on every build; the constant-time CRT
// exponentiation against OpenSSL's BIGNUM on 64-bit builds, with every kernel.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "mp.h"
#include "mp_mont.h"
#include "mp_support.h"

using kf::u32;
using kf::u64;
using mptest::Num;
using mptest::Operands;

namespace {

const kf::MpMontKernelSet kSets[] = {kf::MP_MONT_WORDS, kf::MP_MONT_LIMBS, kf::MP_MONT_LIMBS_ADX};

// Restores the default kernel when a test that forced one ends.
struct KernelGuard {
    ~KernelGuard() { kf::Mp_MontUseKernel(kf::MP_MONT_AUTO); }
};

Num Mod(const Num& a, const Num& m) {
    Num out(m.size());
    EXPECT_EQ(kf::Mp_Mod(out.data(), a.data(), m.data(), u32(a.size()), u32(m.size())), 1);
    return out;
}

// x * R mod m, R = 2^(32n).
Num TimesR(const Num& x, const Num& m) {
    Num wide(2 * m.size(), 0);
    std::copy(x.begin(), x.end(), wide.begin() + long(m.size()));
    return Mod(wide, m);
}

Num Product(const Num& a, const Num& b) {
    Num out(2 * a.size());
    kf::Mp_CtMul(out.data(), a.data(), b.data(), u32(a.size()));
    return out;
}

// Odd moduli of the shapes that stress the final subtraction and the carries: all ones, a top
// word of one, a single word above zero words, random.
Num Modulus(Operands& ops, u32 n, int shape) {
    Num m = shape == 0 ? Num(n, 0xFFFFFFFFu) : ops.Make(n, n);
    if (shape == 1) m[n - 1] = 1;
    if (shape == 2) {
        m.assign(n, 0);
        m[n - 1] = 0x80000000u;
    }
    m[0] |= 1;
    return m;
}

TEST(MpMont, EveryKernelMatchesTheWordKernelAndTheReference) {
    Operands ops(21);
    const kf::MpMontKernel* words = kf::Mp_MontKernelFor(kf::MP_MONT_WORDS);
    for (kf::MpMontKernelSet set : kSets) {
        const kf::MpMontKernel* k = kf::Mp_MontKernelFor(set);
        if (k == nullptr) continue;
        for (u32 n : {2u, 4u, 6u, 16u, 32u, 64u}) {
            for (int round = 0; round < 16; ++round) {
                const Num m = Modulus(ops, n, round % 4);
                kf::MpMont mont;
                kf::Mp_MontInit(mont, m.data(), n);
                mont.kernel = k;
                // Operands below m, the largest among them.
                Num a = Mod(ops.Any(n), m), b = Mod(ops.Any(n), m);
                if (round % 5 == 0) {
                    a = m;
                    a[0] -= 1;
                    b = a;
                }
                Num out(n), sq(n), ref(n), p1(n), p2(n);
                kf::Mp_MontMul(mont, out.data(), a.data(), b.data());
                kf::Mp_MontMul(mont, sq.data(), a.data(), a.data());
                EXPECT_EQ(TimesR(out, m), Mod(Product(a, b), m)) << "set " << set << " n=" << n;
                EXPECT_EQ(TimesR(sq, m), Mod(Product(a, a), m)) << "set " << set << " n=" << n;
                EXPECT_LT(kf::Mp_Compare(out.data(), m.data(), n), 0);
                words->mul(ref.data(), a.data(), b.data(), m.data(), mont.m0inv, n);
                EXPECT_EQ(out, ref);
                // In place, and paired with a square in a second modulus.
                const Num m2 = Modulus(ops, n, 3);
                const Num c = Mod(ops.Any(n), m2);
                kf::MpMont mont2;
                kf::Mp_MontInit(mont2, m2.data(), n);
                p1 = a;
                p2 = c;
                k->mulPair(p1.data(), p1.data(), b.data(), m.data(), mont.m0inv, p2.data(),
                           p2.data(), p2.data(), m2.data(), mont2.m0inv, n);
                EXPECT_EQ(p1, out);
                EXPECT_EQ(TimesR(p2, m2), Mod(Product(c, c), m2));
                // A reduction of a 2n-word value below R * m.
                Num t = Product(a, ops.Any(n)), red(n);
                Num expect = Mod(t, m);
                kf::Mp_MontReduce(mont, red.data(), t.data());
                EXPECT_EQ(TimesR(red, m), expect);
            }
        }
    }
}

// Odd numbers of n words with the top bit set.
Num Odd(Operands& ops, u32 n) {
    Num x(n);
    for (u32& w : x) w = ops.Word();
    x[0] |= 1;
    x[n - 1] |= 0x80000000u;
    return x;
}

// A number below m whose 64-bit limbs are each 0, 1, 2, 2^64 - 3 ... 2^64 - 1 or random: such
// limbs make the products' halves and the sums of a row land on carries.
Num NearCarries(Operands& ops, const Num& m) {
    Num x(m.size());
    for (u32 j = 0; j < x.size(); j += 2) {
        const unsigned pick = ops.Below(7);
        const std::uint64_t limb = pick < 3   ? pick
                                   : pick < 6 ? ~std::uint64_t(0) - (pick - 3)
                                              : std::uint64_t(ops.Word()) << 32 | ops.Word();
        x[j] = u32(limb);
        x[j + 1] = u32(limb >> 32);
    }
    return Mod(x, m);
}

// Where the carries and the final subtraction of the widths of RSA-1024 are tight: moduli with
// the top bit set and runs of all-ones limbs (the running sum then reaches past the limb above
// the modulus), against operands 0, 1, m - 2, m - 1, R mod m, a random one and some of limbs
// near carries. Among the products: m - 1 times R mod m, whose result is m - 1, and for the
// composite modulus f * g the factors, whose sum before the final subtraction is m itself.
// Each value is also squared (one array for both factors, which may take a kernel of its
// own), and R - 1, above m, multiplied by 1 and m - 1.
TEST(MpMont, TightCarriesAndFinalSubtractionOnEveryKernel) {
    Operands ops(77);
    const kf::MpMontKernel* words = kf::Mp_MontKernelFor(kf::MP_MONT_WORDS);
    for (u32 n : {16u, 32u}) {
        const Num f = Odd(ops, n / 2), g = Odd(ops, n / 2);
        Num allOnes(n, 0xFFFFFFFFu), onesAbove = allOnes, oneBit(n, 0);
        onesAbove[0] = ops.Word() | 1;
        onesAbove[1] = ops.Word();
        oneBit[0] = 1;
        oneBit[n - 1] = 0x80000000u;
        const Num composite = Product(f, g);
        for (const Num& m : {allOnes, onesAbove, oneBit, Odd(ops, n), composite}) {
            Num unit(n, 0);
            unit[0] = 1;
            Num mm1 = m, mm2 = m;
            mm1[0] -= 1;
            mm2[0] -= 2;
            std::vector<Num> values = {Num(n, 0), unit, mm2, mm1, TimesR(unit, m),
                                       Mod(ops.Any(n), m)};
            for (int i = 0; i < 10; ++i) values.push_back(NearCarries(ops, m));
            if (m == composite) {
                values.push_back(mptest::Widen(f, n));
                values.push_back(mptest::Widen(g, n));
            }
            kf::MpMont mont;
            kf::Mp_MontInit(mont, m.data(), n);
            for (kf::MpMontKernelSet set : kSets) {
                const kf::MpMontKernel* k = kf::Mp_MontKernelFor(set);
                if (k == nullptr) continue;
                for (const Num& a : values) {
                    for (const Num& b : values) {
                        Num out(n), ref(n), p1(n), p2(n);
                        k->mul(out.data(), a.data(), b.data(), m.data(), mont.m0inv, n);
                        words->mul(ref.data(), a.data(), b.data(), m.data(), mont.m0inv, n);
                        ASSERT_EQ(TimesR(out, m), Mod(Product(a, b), m)) << "set " << set
                                                                         << " n=" << n;
                        ASSERT_LT(kf::Mp_Compare(out.data(), m.data(), n), 0);
                        ASSERT_EQ(out, ref) << "set " << set << " n=" << n;
                        k->mulPair(p1.data(), a.data(), b.data(), m.data(), mont.m0inv,
                                   p2.data(), b.data(), a.data(), m.data(), mont.m0inv, n);
                        ASSERT_EQ(p1, out) << "set " << set << " n=" << n;
                        ASSERT_EQ(p2, out) << "set " << set << " n=" << n;
                    }
                    // The square: one array for both factors, in place.
                    Num sq = a, ref(n);
                    words->mul(ref.data(), a.data(), a.data(), m.data(), mont.m0inv, n);
                    k->mul(sq.data(), sq.data(), sq.data(), m.data(), mont.m0inv, n);
                    ASSERT_EQ(sq, ref) << "square, set " << set << " n=" << n;
                }
                // R - 1, above m, times factors small enough for the product to stay below R m:
                // the sum before the final subtraction then passes R.
                const Num rAbove(n, 0xFFFFFFFFu);
                for (const Num* b : {&unit, &mm1}) {
                    Num out(n), ref(n);
                    k->mul(out.data(), rAbove.data(), b->data(), m.data(), mont.m0inv, n);
                    words->mul(ref.data(), rAbove.data(), b->data(), m.data(), mont.m0inv, n);
                    ASSERT_EQ(out, ref) << "R - 1, set " << set << " n=" << n;
                    ASSERT_LT(kf::Mp_Compare(out.data(), m.data(), n), 0);
                }
            }
        }
    }
}

// Mp_ModExpOdd against the division-based Mp_ModExp on every kernel: the public exponents
// (where the last product takes the plain base), even ones and one (which end with the
// conversion out of Montgomery form), and exponents long enough for the windows; the modulus
// of the public operation (32 significant words of 34) among them, with R^2 given or not.
TEST(MpMont, ModExpOddMatchesModExpOnEveryKernel) {
    KernelGuard guard;
    Operands ops(65537);
    for (kf::MpMontKernelSet set : kSets) {
        if (!kf::Mp_MontUseKernel(set)) continue;
        for (const auto& [n, mm] : {std::pair<u32, u32>{34, 32}, {16, 16}, {64, 63}}) {
            Num m = ops.Make(n, mm);
            m[0] |= 1;
            if (n == 34) m[mm - 1] |= 0x80000000u;
            const u32 W = kf::Mp_MontWidth(m.data(), n);
            Num r2(W);
            ASSERT_EQ(kf::Mp_MontR2(r2.data(), m.data(), mm, W), 1);
            Num below(m), one(n, 0);
            below[0] -= 1;
            one[0] = 1;
            for (u32 e : {1u, 2u, 3u, 17u, 65536u, 65537u, 0xFFFFFFFFu}) {
                Num ew(n, 0);
                ew[0] = e;
                for (const Num& base : {one, below, m, Mod(ops.Any(n), m)}) {
                    Num expect(n), out(n), withR2(n);
                    ASSERT_EQ(kf::Mp_ModExp(expect.data(), base.data(), ew.data(), m.data(), n), 1);
                    ASSERT_EQ(kf::Mp_ModExpOdd(out.data(), base.data(), ew.data(), m.data(), n,
                                               nullptr), 1);
                    ASSERT_EQ(kf::Mp_ModExpOdd(withR2.data(), base.data(), ew.data(), m.data(), n,
                                               r2.data()), 1);
                    EXPECT_EQ(out, expect) << "set " << set << " n=" << n << " e=" << e;
                    EXPECT_EQ(withR2, expect) << "set " << set << " n=" << n << " e=" << e;
                }
            }
            for (int round = 0; round < 2; ++round) {
                Num ew = ops.Make(n, 3);
                ew[0] = round == 0 ? ew[0] | 1 : ew[0] & ~1u;
                const Num base = Mod(ops.Any(n), m);
                Num expect(n), out(n);
                ASSERT_EQ(kf::Mp_ModExp(expect.data(), base.data(), ew.data(), m.data(), n), 1);
                ASSERT_EQ(kf::Mp_ModExpOdd(out.data(), base.data(), ew.data(), m.data(), n,
                                           r2.data()), 1);
                EXPECT_EQ(out, expect) << "set " << set << " n=" << n << " windows";
            }
        }
    }
}

TEST(MpMont, SelectionAndOverride) {
    KernelGuard guard;
    EXPECT_TRUE(kf::Mp_MontUseKernel(kf::MP_MONT_WORDS));
    EXPECT_EQ(&kf::Mp_MontKernel(), kf::Mp_MontKernelFor(kf::MP_MONT_WORDS));
    EXPECT_TRUE(kf::Mp_MontUseKernel(kf::MP_MONT_AUTO));
    EXPECT_EQ(&kf::Mp_MontKernel(), kf::Mp_MontKernelFor(kf::MP_MONT_AUTO));
    Num a{1, 2}, out(4, 0xEE);
    kf::Mp_CtSelect(out.data(), 0xFFFFFFFFu, a.data(), Num{3, 4}.data(), 2);
    kf::Mp_CtSelect(out.data() + 2, 0, a.data(), Num{3, 4}.data(), 2);
    EXPECT_EQ(out, (Num{1, 2, 3, 4}));
}

// The fixed-window exponentiation against the sliding-window one, on every kernel: moduli of
// a full top word and of a zero top word (the nine-word primes over ten words), exponents of
// every shape including 0, 1 and m - 2 (the inverse by Fermat's theorem).
TEST(MpMont, ConstantTimeExponentiationMatchesModExp) {
    KernelGuard guard;
    Operands ops(77);
    for (kf::MpMontKernelSet set : kSets) {
        if (!kf::Mp_MontUseKernel(set)) continue;
        for (u32 n : {2u, 10u, 16u, 32u}) {
            for (u32 mBits : {32 * n, 32 * n - 1, 32 * n - 32, 32 * n - 37}) {
                for (int round = 0; round < 4; ++round) {
                    Num m = ops.Make(n, (mBits + 31) / 32);
                    m[(mBits - 1) / 32] &= (2u << ((mBits - 1) % 32)) - 1;
                    m[(mBits - 1) / 32] |= 1u << ((mBits - 1) % 32);
                    m[0] |= 1;
                    const Num base = Mod(ops.Any(n), m);
                    Num e = ops.Any(n);
                    if (round == 1) e.assign(n, 0);
                    if (round == 2) e = Num(n, 0), e[0] = 1;
                    if (round == 3) {
                        e = m;
                        e[0] -= 2;                  // m is odd and above 2: no borrow
                    }
                    Num out(n, 0xEE), expect(n);
                    ASSERT_EQ(kf::Mp_ModExpCt(out.data(), base.data(), e.data(), m.data(), mBits,
                                              n), 1);
                    ASSERT_EQ(kf::Mp_ModExp(expect.data(), base.data(), e.data(), m.data(), n), 1);
                    EXPECT_EQ(out, expect) << "set " << set << " n=" << n << " bits=" << mBits
                                           << " round " << round;
                }
            }
        }
    }
    Num m(4, 0xFFFFFFFFu), out(4);
    EXPECT_EQ(kf::Mp_ModExpCt(out.data(), m.data(), m.data(), m.data(), 128, 3), 0) << "odd n";
    EXPECT_EQ(kf::Mp_ModExpCt(out.data(), m.data(), m.data(), m.data(), 129, 4), 0) << "mBits";
}

// The one-word arithmetic of key derivation against the division: remainders by divisors of
// every size (one, powers of two, the top bit alone, all ones), inverses modulo odd words
// prime and composite, exact quotients of multiples.
TEST(MpCtWord, RemainderInverseAndExactQuotient) {
    Operands ops(3);
    const u32 divisors[] = {1,          2,           3,          7,
                            65537,      0x80000000u, 0x80000001u, 0xFFFFFFFFu,
                            0x00012345u, ops.Word() | 1, ops.Word() & ~1u, ops.Word() >> 7 | 1};
    for (u32 d : divisors) {
        for (u32 n : {1u, 2u, 17u, 34u}) {
            for (int round = 0; round < 8; ++round) {
                const Num a = ops.Any(n);
                u32 r = 0;
                ASSERT_EQ(kf::Mp_Mod(&r, a.data(), &d, n, 1), 1);
                EXPECT_EQ(kf::Mp_CtModWord(a.data(), n, d), r) << d << " n=" << n;
            }
        }
        if (d < 3 || d % 2 == 0) continue;
        for (u32 a : {0u, 1u, 2u, 3u, d - 1, d / 3, ops.Word() % d, ops.Word() % d}) {
            u32 inv = 0xEE;
            const u32 ok = kf::Mp_CtInvModWord(&inv, a, d);
            u32 x = a, y = d;
            while (y != 0) x = std::exchange(y, x % y);
            EXPECT_EQ(ok, x == 1 ? 0xFFFFFFFFu : 0u) << a << " mod " << d;
            if (x == 1) {
                EXPECT_EQ(u64(a) * inv % d, 1u) << a << " mod " << d;
            }
        }
        for (u32 n : {1u, 2u, 34u}) {
            Num q = ops.Any(n);
            q.back() = 0;                           // the multiple fits n words
            Num a(n);
            kf::Mp_MulWord(a.data(), q.data(), d, n);
            kf::Mp_CtDivExactWord(a.data(), a.data(), d, n);
            EXPECT_EQ(a, q) << d << " n=" << n;
        }
    }
    Num a{5, 0, 7}, b{5, 1, 7};
    EXPECT_EQ(kf::Mp_CtLess(a.data(), b.data(), 3), 0xFFFFFFFFu);
    EXPECT_EQ(kf::Mp_CtLess(b.data(), a.data(), 3), 0u);
    EXPECT_EQ(kf::Mp_CtLess(a.data(), a.data(), 3), 0u);
    kf::Mp_CtSwap(0, a.data(), b.data(), 3);
    EXPECT_EQ(a, (Num{5, 0, 7}));
    kf::Mp_CtSwap(0xFFFFFFFFu, a.data(), b.data(), 3);
    EXPECT_EQ(a, (Num{5, 1, 7}));
    EXPECT_EQ(b, (Num{5, 0, 7}));
}

#ifdef KF_HAVE_OPENSSL

using BnPtr = std::unique_ptr<BIGNUM, mptest::BnFree>;
BnPtr Bn(const Num& a) { return BnPtr(mptest::ToBn(a)); }

TEST(MpMontOracle, CrtMatchesBignumOnEveryKernel) {
    KernelGuard guard;
    BN_CTX* bc = BN_CTX_new();
    for (int bits : {128, 256, 512, 1024}) {
        BnPtr p(BN_new()), q(BN_new());
        ASSERT_EQ(BN_generate_prime_ex(p.get(), bits, 0, nullptr, nullptr, nullptr), 1);
        ASSERT_EQ(BN_generate_prime_ex(q.get(), bits - 3, 0, nullptr, nullptr, nullptr), 1);
        const u32 h = u32((bits + 63) / 64 * 2), n = 2 * h;
        BnPtr N(BN_new()), d(BN_new()), pm1(BN_dup(p.get())), qm1(BN_dup(q.get()));
        BN_mul(N.get(), p.get(), q.get(), bc);
        BN_sub_word(pm1.get(), 1);
        BN_sub_word(qm1.get(), 1);
        BnPtr dP(BN_new()), dQ(BN_new()), qInv(BN_mod_inverse(nullptr, q.get(), p.get(), bc));
        BnPtr r2(BN_new()), two(BN_new());
        BN_set_word(two.get(), 2);
        BN_set_word(r2.get(), u32(64 * n));
        BN_mod_exp(r2.get(), two.get(), r2.get(), N.get(), bc);          // R^2 mod N
        Operands ops(5 + unsigned(bits));
        for (kf::MpMontKernelSet set : kSets) {
            if (!kf::Mp_MontUseKernel(set)) continue;
            for (int round = 0; round < 6; ++round) {
                Num dn = ops.Make(n, n);
                BN_mod(d.get(), Bn(dn).get(), N.get(), bc);
                BN_mod(dP.get(), d.get(), pm1.get(), bc);
                BN_mod(dQ.get(), d.get(), qm1.get(), bc);
                BnPtr in(BN_new()), expect(BN_new());
                BN_mod(in.get(), Bn(ops.Any(n)).get(), N.get(), bc);
                if (round == 0) BN_zero(in.get());
                if (round == 1) BN_sub(in.get(), N.get(), BN_value_one());
                BN_mod_exp(expect.get(), in.get(), d.get(), N.get(), bc);
                Num out(n);
                ASSERT_EQ(kf::Mp_ModExpCrtCt(out.data(), mptest::FromBn(in.get(), n).data(),
                                             mptest::FromBn(p.get(), h).data(),
                                             mptest::FromBn(q.get(), h).data(),
                                             mptest::FromBn(dP.get(), h).data(),
                                             mptest::FromBn(dQ.get(), h).data(),
                                             mptest::FromBn(qInv.get(), h).data(),
                                             mptest::FromBn(r2.get(), n).data(), h),
                          1);
                EXPECT_EQ(out, mptest::FromBn(expect.get(), n)) << bits << " set " << set;
            }
        }
    }
    BN_CTX_free(bc);
}

#endif

}  // namespace
