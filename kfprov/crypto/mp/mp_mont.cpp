// Constant-time Montgomery products on 32-bit words (little-endian targets: word pairs are read
// as limbs), the choice of kernel, and the private CRT
// exponentiation built on them: fixed windows, a table read whole for every window, the input
// brought into range by Montgomery reductions instead of a division, and Garner's
// recombination with masked corrections.
#include <atomic>
#include <cstring>

#include "cpu_features.h"
#include "mp_mont.h"
#include "mp_mont_kernels.h"
#include "secure.h"

namespace kf {
namespace {

void mulWords(u32* out, const u32* a, const u32* b, const u32* m, u64 m0inv, u32 n) {
    u32 t[MP_MONT_MAX_WORDS + 2] = {};
    const u32 k = u32(m0inv);
    for (u32 i = 0; i < n; ++i) {
        const u32 bi = b[i];
        u64 c = 0;
        for (u32 j = 0; j < n; ++j) {
            c += u64(a[j]) * bi + t[j];
            t[j] = u32(c);
            c >>= 32;
        }
        c += t[n];
        t[n] = u32(c);
        t[n + 1] = u32(c >> 32);
        const u32 q = t[0] * k;
        c = (u64(q) * m[0] + t[0]) >> 32;
        for (u32 j = 1; j < n; ++j) {
            c += u64(q) * m[j] + t[j];
            t[j - 1] = u32(c);
            c >>= 32;
        }
        c += t[n];
        t[n - 1] = u32(c);
        t[n] = t[n + 1] + u32(c >> 32);
    }
    Mp_MontFinalSubtract(out, t, t[n], m, n);
}

void mulPairWords(u32* out1, const u32* a1, const u32* b1, const u32* m1, u64 k1, u32* out2,
                  const u32* a2, const u32* b2, const u32* m2, u64 k2, u32 n) {
    mulWords(out1, a1, b1, m1, k1, n);
    mulWords(out2, a2, b2, m2, k2, n);
}

const MpMontKernel WORD_KERNEL = {mulWords, mulPairWords};

const MpMontKernel* bestKernel() {
    for (MpMontKernelSet set : {MP_MONT_LIMBS_ADX, MP_MONT_LIMBS}) {
        if (const MpMontKernel* k = Mp_MontKernelFor(set)) return k;
    }
    return &WORD_KERNEL;
}

std::atomic<const MpMontKernel*> chosen{nullptr};

// The window of the exponentiation: 16 powers, each window read as 4 bits. Five bits take
// fewer products, but reading the table whole costs more than they save.
constexpr u32 WINDOW = 4;
constexpr u32 TABLE = 1u << WINDOW;

// All ones when a equals b, else zero, without a branch.
inline u32 equalMask(u32 a, u32 b) {
    return Mp_CtBarrier(0u - u32((u64(a ^ b) - 1) >> 63));
}

// out = table[v] (n words each, n even), every entry read, in word pairs; the widths of the
// RSA primes are fixed at compile time, so the loops unroll and stay in registers.
template <u32 NW>
void lookupWords(u32* out, const u32* table, u32 v, u32 n) {
    constexpr u32 PAIRS = NW != 0 ? NW / 2 : MP_MONT_MAX_WORDS / 2;
    const u32 P = NW != 0 ? NW / 2 : n / 2;
    u64 acc[PAIRS] = {};
    for (u32 i = 0; i < TABLE; ++i) {
        const u64 mask = u64(0) - u64(equalMask(i, v) & 1);
        const u32* entry = table + i * 2 * P;
        _Pragma("GCC unroll 16") for (u32 j = 0; j < P; ++j) {
            u64 e;
            std::memcpy(&e, entry + 2 * j, sizeof e);
            acc[j] |= e & mask;
        }
    }
    std::memcpy(out, acc, sizeof(u64) * P);
}

void lookup(u32* out, const u32* table, u32 v, u32 n) {
    if (n == 16) lookupWords<16>(out, table, v, n);
    else if (n == 32) lookupWords<32>(out, table, v, n);
    else lookupWords<0>(out, table, v, n);
}

// The `width` bits of e (n words) from bit pos up; the position is public.
u32 windowAt(const u32* e, u32 n, u32 pos, u32 width) {
    const u32 word = pos / 32, shift = pos % 32;
    u64 v = e[word];
    if (word + 1 < n) v |= u64(e[word + 1]) << 32;
    return u32(v >> shift) & ((1u << width) - 1);
}

// x1 = base1^e1 and x2 = base2^e2 in Montgomery form (n words each, bases and the results of
// the kernel), the two exponentiations step for step side by side. one is R mod m for each.
// tables holds 2 * TABLE * n words.
void expPair(u32* x1, const u32* base1, const u32* e1, const MpMont& m1, const u32* one1,
             u32* x2, const u32* base2, const u32* e2, const MpMont& m2, const u32* one2,
             u32* tables, u32* t1, u32* t2) {
    const u32 n = m1.n;
    const MpMontKernel& k = *m1.kernel;
    u32* T1 = tables;
    u32* T2 = tables + TABLE * n;
    for (u32 j = 0; j < n; ++j) {
        T1[j] = one1[j];
        T2[j] = one2[j];
        T1[n + j] = base1[j];
        T2[n + j] = base2[j];
    }
    for (u32 i = 2; i < TABLE; ++i) {
        k.mulPair(T1 + i * n, T1 + (i - 1) * n, base1, m1.m, m1.m0inv, T2 + i * n,
                  T2 + (i - 1) * n, base2, m2.m, m2.m0inv, n);
    }
    const u32 bits = 32 * n;
    u32 pos = (bits - 1) / WINDOW * WINDOW;
    lookup(x1, T1, windowAt(e1, n, pos, bits - pos), n);
    lookup(x2, T2, windowAt(e2, n, pos, bits - pos), n);
    while (pos > 0) {
        pos -= WINDOW;
        for (u32 s = 0; s < WINDOW; ++s) {
            k.mulPair(x1, x1, x1, m1.m, m1.m0inv, x2, x2, x2, m2.m, m2.m0inv, n);
        }
        lookup(t1, T1, windowAt(e1, n, pos, WINDOW), n);
        lookup(t2, T2, windowAt(e2, n, pos, WINDOW), n);
        k.mulPair(x1, x1, t1, m1.m, m1.m0inv, x2, x2, t2, m2.m, m2.m0inv, n);
    }
}

// The constants of one prime from nR2 = R^4 mod N (R = 2^(32n), p | N): r3 = R^3 mod p,
// r2 = R^2 mod p, one = R mod p, and the base c R mod p from c (2n words, below N). t holds 2n
// words of scratch.
void primeConstants(const MpMont& mont, const u32* nR2, const u32* c, const u32* unit, u32* r3,
                    u32* r2, u32* one, u32* base, u32* t) {
    const u32 n = mont.n;
    for (u32 j = 0; j < 2 * n; ++j) t[j] = nR2[j];
    Mp_MontReduce(mont, r3, t);
    Mp_MontMul(mont, r2, r3, unit);
    Mp_MontMul(mont, one, r2, unit);
    for (u32 j = 0; j < 2 * n; ++j) t[j] = c[j];
    Mp_MontReduce(mont, base, t);                 // c / R mod p
    Mp_MontMul(mont, base, base, r3);             // c R mod p
}

}  // namespace

u32 Mp_CtBarrier(u32 x) {
#if defined(__GNUC__)
    asm("" : "+r"(x));   // the compiler cannot know the mask and turn its use into a branch
#endif
    return x;
}

void Mp_MontFinalSubtract(u32* out, const u32* t, u32 top, const u32* m, u32 n) {
    u32 d[MP_MONT_MAX_WORDS];
    u64 borrow = 0;
    for (u32 j = 0; j < n; ++j) {
        const u64 v = u64(t[j]) - m[j] - borrow;
        d[j] = u32(v);
        borrow = v >> 63;
    }
    // t below m when the subtraction borrows past the top word.
    const u32 keep = Mp_CtBarrier(0u - u32((u64(top) - borrow) >> 63));
    Mp_CtSelect(out, keep, t, d, n);
}

void Mp_CtSelect(u32* out, u32 mask, const u32* a, const u32* b, u32 n) {
    for (u32 j = 0; j < n; ++j) out[j] = (a[j] & mask) | (b[j] & ~mask);
}

void Mp_CtMul(u32* out, const u32* a, const u32* b, u32 n) {
    for (u32 i = 0; i < 2 * n; ++i) out[i] = 0;
    for (u32 i = 0; i < n; ++i) out[i + n] = Mp_MulAddWord(out + i, a[i], b, n);
}

const MpMontKernel* Mp_MontKernelFor(MpMontKernelSet set) {
    switch (set) {
        case MP_MONT_WORDS: return &WORD_KERNEL;
        case MP_MONT_LIMBS: return Mp_MontLimbKernel();
        case MP_MONT_LIMBS_ADX:
            return Cpu_Features().bmi2 && Cpu_Features().adx ? Mp_MontLimbKernelAdx() : nullptr;
        case MP_MONT_AUTO: return bestKernel();
    }
    return nullptr;
}

const MpMontKernel& Mp_MontKernel() {
    const MpMontKernel* k = chosen.load(std::memory_order_acquire);
    if (k == nullptr) {
        k = bestKernel();
        chosen.store(k, std::memory_order_release);
    }
    return *k;
}

bool Mp_MontUseKernel(MpMontKernelSet set, bool ignoreCpu) {
    const MpMontKernel* k =
        ignoreCpu && set == MP_MONT_LIMBS_ADX ? Mp_MontLimbKernelAdx() : Mp_MontKernelFor(set);
    if (k == nullptr) return false;
    chosen.store(k, std::memory_order_release);
    return true;
}

void Mp_MontInit(MpMont& mont, const u32* m, u32 n) {
    // Newton's iteration for m^-1 mod 2^64: an odd m is its own inverse mod 8, and every step
    // doubles the bits that are right.
    const u64 m0 = u64(m[0]) | u64(m[1]) << 32;
    u64 x = m0;
    for (int i = 0; i < 5; ++i) x *= 2 - m0 * x;
    mont.m = m;
    mont.n = n;
    mont.m0inv = 0 - x;
    mont.kernel = &Mp_MontKernel();
}

void Mp_MontReduce(const MpMont& mont, u32* out, u32* t) {
    const u32 n = mont.n, k = u32(mont.m0inv);
    u32 top = 0;
    for (u32 i = 0; i < n; ++i) {
        u64 c = Mp_MulAddWord(t + i, t[i] * k, mont.m, n);
        for (u32 j = i + n; j < 2 * n; ++j) {
            c += t[j];
            t[j] = u32(c);
            c >>= 32;
        }
        top += u32(c);
    }
    Mp_MontFinalSubtract(out, t + n, top, mont.m, n);
}

u32 Mp_MontWidth(const u32* m, u32 n) {
    const u32 mm = Mp_Digits(m, n);
    return mm + mm % 2;
}

int Mp_MontR2(u32* r2, const u32* m, u32 mLen, u32 W) {
    if (W == 0 || W > MP_MONT_MAX_WORDS || mLen > MP_MONT_MAX_WORDS + 2) return 0;
    u32 power[2 * MP_MONT_MAX_WORDS + 1], rem[MP_MONT_MAX_WORDS + 2];
    Mp_SetPowerOfTwo(power, 64 * W, 2 * W + 1);
    if (!Mp_Mod(rem, power, m, 2 * W + 1, mLen)) return 0;
    for (u32 j = 0; j < W; ++j) r2[j] = j < mLen ? rem[j] : 0;   // below m, so within W words
    return 1;
}

int Mp_ModExpOdd(u32* out, const u32* base, const u32* e, const u32* m, u32 n, const u32* r2) {
    const u32 mm = Mp_Digits(m, n), W = mm + mm % 2;
    if (mm == 0) return 0;
    if (W > MP_MONT_MAX_WORDS) return Mp_ModExp(out, base, e, m, n);
    if (Mp_Digits(base, n) == 0) {
        for (u32 i = 0; i < n; ++i) out[i] = 0;
        return 1;
    }
    const u32 eb = Mp_Bits(e, n);
    if (eb == 0) {
        Mp_SetWord(out, 1, n);
        return 1;
    }
    constexpr u32 MAX = MP_MONT_MAX_WORDS;
    u32 mw[MAX], r2w[MAX], unit[MAX];
    // The base, its Montgomery form and the power: for an encryption they hold the padded
    // message, so they are wiped on return.
    u32 work[3 * MAX];
    u32 *b = work, *bR = work + W, *x = work + 2 * W;
    const WipeOnExit wipe(work, sizeof(u32) * 3 * W);
    for (u32 j = 0; j < W; ++j) {
        mw[j] = j < mm ? m[j] : 0;
        b[j] = j < mm ? base[j] : 0;     // the words of base above m's length are not used
        unit[j] = j == 0 ? 1 : 0;
    }
    if (r2 != nullptr) {
        for (u32 j = 0; j < W; ++j) r2w[j] = r2[j];
    } else if (!Mp_MontR2(r2w, mw, W, W)) {
        return 0;
    }
    MpMont mont;
    Mp_MontInit(mont, mw, W);
    Mp_MontMul(mont, bR, b, r2w);                     // base R mod m
    // The last step leaves the power in Montgomery form unless it is a product by the plain
    // base (b < R and x < m, so the kernel takes it), which gives base^e mod m at once.
    bool plainResult = false;
    if (eb <= 32) {
        for (u32 j = 0; j < W; ++j) x[j] = bR[j];
        for (u32 bit = eb - 1; bit-- > 0;) {
            Mp_MontMul(mont, x, x, x);
            if (((e[bit / 32] >> (bit % 32)) & 1) != 0) {
                plainResult = bit == 0;
                Mp_MontMul(mont, x, x, plainResult ? b : bR);
            }
        }
    } else {
        // Fixed 4-bit windows over the odd and even powers.
        Scratch scratch;
        if (!scratch.alloc(sizeof(u32) * 16 * W)) return 0;
        u32* table = reinterpret_cast<u32*>(scratch.data());
        Mp_MontMul(mont, table, r2w, unit);           // R mod m
        for (u32 j = 0; j < W; ++j) table[W + j] = bR[j];
        for (u32 i = 2; i < 16; ++i) Mp_MontMul(mont, table + i * W, table + (i - 1) * W, bR);
        const u32 ew = (eb + 31) / 32;
        u32 pos = (eb - 1) / 4 * 4;
        const u32* first = table + windowAt(e, ew, pos, eb - pos) * W;
        for (u32 j = 0; j < W; ++j) x[j] = first[j];
        while (pos > 0) {
            pos -= 4;
            for (int s = 0; s < 4; ++s) Mp_MontMul(mont, x, x, x);
            const u32 v = windowAt(e, ew, pos, 4);
            if (v != 0) Mp_MontMul(mont, x, x, table + v * W);
        }
    }
    if (!plainResult) Mp_MontMul(mont, x, x, unit);
    for (u32 j = 0; j < mm; ++j) out[j] = x[j];
    for (u32 j = mm; j < n; ++j) out[j] = 0;
    return 1;
}

int Mp_ModExpCrtCt(u32* out, const u32* c, const u32* p, const u32* q, const u32* dP,
                   const u32* dQ, const u32* qInv, const u32* nR2, u32 h) {
    if (h == 0 || h % 2 != 0 || h > MP_MONT_MAX_WORDS) return 0;
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * (2 * TABLE + 16) * h)) return 0;
    u32* tables = reinterpret_cast<u32*>(scratch.data());
    u32* w = tables + 2 * TABLE * h;
    u32 *unit = w, *r3p = w + h, *r2p = w + 2 * h, *oneP = w + 3 * h, *baseP = w + 4 * h;
    u32 *r3q = w + 5 * h, *r2q = w + 6 * h, *oneQ = w + 7 * h, *baseQ = w + 8 * h;
    u32 *x1 = w + 9 * h, *x2 = w + 10 * h, *t1 = w + 11 * h, *t2 = w + 12 * h;
    u32* t = w + 13 * h;                                      // 2h words
    unit[0] = 1;

    MpMont mp, mq;
    Mp_MontInit(mp, p, h);
    Mp_MontInit(mq, q, h);
    primeConstants(mp, nR2, c, unit, r3p, r2p, oneP, baseP, t);
    primeConstants(mq, nR2, c, unit, r3q, r2q, oneQ, baseQ, t);
    expPair(x1, baseP, dP, mp, oneP, x2, baseQ, dQ, mq, oneQ, tables, t1, t2);

    // m2 = c^dQ mod q; h' = (m1 - m2) qInv mod p with m1 still in Montgomery form, m2 taken
    // into it; out = m2 + q h'.
    u32* m2 = t1;
    Mp_MontMul(mq, m2, x2, unit);
    Mp_MontMul(mp, t2, m2, r2p);
    const u32 borrow = Mp_Sub(x1, x1, t2, h);
    for (u32 j = 0; j < h; ++j) t2[j] = p[j] & (0u - borrow);
    Mp_Add(x1, x1, t2, h);
    Mp_MontMul(mp, x1, x1, qInv);
    Mp_CtMul(out, q, x1, h);
    for (u32 j = 0; j < h; ++j) t[j] = m2[j];
    for (u32 j = h; j < 2 * h; ++j) t[j] = 0;
    Mp_Add(out, out, t, 2 * h);
    return 1;
}

int Mp_ModExpCt(u32* out, const u32* base, const u32* e, const u32* m, u32 mBits, u32 n) {
    if (n == 0 || n % 2 != 0 || n > MP_MONT_MAX_WORDS || mBits < 2 || mBits > 32 * n) return 0;
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * (TABLE + 3) * n)) return 0;
    u32* table = reinterpret_cast<u32*>(scratch.data());
    u32 *x = table + TABLE * n, *t = x + n, *unit = t + n;
    unit[0] = 1;
    MpMont mont;
    Mp_MontInit(mont, m, n);

    // R mod m: 2^(mBits - 1) is below m; doubled up to 2^(32n), less m where it reaches m.
    const u32 bits = 32 * n;
    u32* one = table;
    Mp_SetPowerOfTwo(one, mBits - 1, n);
    auto twice = [&](u32* v) { Mp_MontFinalSubtract(v, v, Mp_Add(v, v, v, n), m, n); };
    for (u32 i = mBits - 1; i < bits; ++i) twice(one);
    // R^2 mod m: with 32n = k 2^s (k odd), R 2^k by k more doublings, then s Montgomery
    // squarings, each of which doubles the power of two: R 2^(k 2^s) = R^2.
    u32 s = 0;
    while ((bits >> s) % 2 == 0) ++s;
    for (u32 j = 0; j < n; ++j) x[j] = one[j];
    for (u32 i = 0; i < bits >> s; ++i) twice(x);
    for (u32 i = 0; i < s; ++i) Mp_MontMul(mont, x, x, x);

    Mp_MontMul(mont, table + n, base, x);              // base R mod m
    for (u32 i = 2; i < TABLE; ++i) {
        Mp_MontMul(mont, table + i * n, table + (i - 1) * n, table + n);
    }
    u32 pos = (bits - 1) / WINDOW * WINDOW;
    lookup(x, table, windowAt(e, n, pos, bits - pos), n);
    while (pos > 0) {
        pos -= WINDOW;
        for (u32 i = 0; i < WINDOW; ++i) Mp_MontMul(mont, x, x, x);
        lookup(t, table, windowAt(e, n, pos, WINDOW), n);
        Mp_MontMul(mont, x, x, t);
    }
    Mp_MontMul(mont, out, x, unit);
    return 1;
}

}  // namespace kf
