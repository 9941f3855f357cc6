// mp_mont.h - constant-time Montgomery arithmetic for the private RSA operation.
//
// Everything here runs the same instructions and touches the same addresses whatever the
// values of its operands: loops have fixed counts, choices are made with masks, tables are
// read whole. Only word counts, which follow from the key size, steer the work. The moduli are
// odd; numbers are arrays of u32 as elsewhere (least significant word first), of an even word
// count n, and R = 2^(32n) for every kernel, so all kernels give the same words.
#pragma once

#include "mp.h"

namespace kf {

// The widest modulus the Montgomery code takes: 2048 bits.
enum { MP_MONT_MAX_WORDS = 64 };

// A kernel: out = a * b / R mod m for n words (n even) with a * b < R * m, out below m. m0inv
// is -m^-1 mod 2^64. out may be a or b. mulPair does two such products at once, so that the
// processor overlaps them.
struct MpMontKernel {
    void (*mul)(u32* out, const u32* a, const u32* b, const u32* m, u64 m0inv, u32 n);
    void (*mulPair)(u32* out1, const u32* a1, const u32* b1, const u32* m1, u64 m0inv1,
                    u32* out2, const u32* a2, const u32* b2, const u32* m2, u64 m0inv2, u32 n);
};

enum MpMontKernelSet {
    MP_MONT_WORDS,       // 32-bit words: every target
    MP_MONT_LIMBS,       // 64-bit limbs with 128-bit products (64-bit builds)
    MP_MONT_LIMBS_ADX,   // the 8- and 16-limb forms with MULX, ADCX and ADOX
    MP_MONT_AUTO         // the fastest the processor has (the default)
};

// Mp_MontKernelFor returns the kernel of one set, or null when this build or the processor
// lacks it. Mp_MontKernel returns the kernel in use; Mp_MontUseKernel picks another set for
// the whole process (MP_MONT_AUTO: back to the default) and returns false when that set is
// missing. The override exists for tests that must run every kernel; with ignoreCpu it takes
// a set the processor does not report (for a tool that hides what the processor has).
const MpMontKernel* Mp_MontKernelFor(MpMontKernelSet set);
const MpMontKernel& Mp_MontKernel();
bool Mp_MontUseKernel(MpMontKernelSet set, bool ignoreCpu = false);

// One odd modulus of n words with its Montgomery constant.
struct MpMont {
    const u32* m = nullptr;
    u32 n = 0;
    u64 m0inv = 0;
    const MpMontKernel* kernel = nullptr;
};

// Mp_MontInit fills mont for the odd modulus m (n words, n even), in constant time.
void Mp_MontInit(MpMont& mont, const u32* m, u32 n);
// Mp_MontMul is the kernel's product for mont.
inline void Mp_MontMul(const MpMont& mont, u32* out, const u32* a, const u32* b) {
    mont.kernel->mul(out, a, b, mont.m, mont.m0inv, mont.n);
}
// Mp_MontReduce sets out (n words) = t / R mod m for t (2n words) below R * m. t is destroyed.
void Mp_MontReduce(const MpMont& mont, u32* out, u32* t);

// Mp_CtSelect sets out = mask ? a : b over n words; mask is all ones or zero.
void Mp_CtSelect(u32* out, u32 mask, const u32* a, const u32* b, u32 n);
// Mp_CtMul sets out (2n words) = a * b with no step that depends on the values.
void Mp_CtMul(u32* out, const u32* a, const u32* b, u32 n);

// Mp_ModExpOdd is Mp_ModExp for an odd modulus, by Montgomery products: the same result for
// the same arguments. Its steps follow e and the base, so it is for public values (and for
// candidates of the prime search). r2, when not null, is R^2 mod m for R = 2^(32W), W the
// significant length of m rounded up to even; null: computed here. Returns 0 for a zero
// modulus or when memory is short.
int Mp_ModExpOdd(u32* out, const u32* base, const u32* e, const u32* m, u32 n, const u32* r2);
// Mp_MontWidth returns the width the Montgomery form of m (n words) takes: its significant
// length rounded up to even.
u32 Mp_MontWidth(const u32* m, u32 n);
// Mp_MontR2 sets r2 (W words) = R^2 mod m, R = 2^(32W), for m of mLen words below R (at most
// 66 words). Returns 0 for a zero m, a W over 64 or when memory is short.
int Mp_MontR2(u32* r2, const u32* m, u32 mLen, u32 W);

// The private CRT exponentiation in constant time, for the two odd primes p, q of h words (h
// even) with their product N = p * q (2h words), nR2 = R_N^2 mod N, R_N = 2^(64h), and
// N0inv N's Montgomery constant. c (2h words) is below N. out (2h words) = m2 + q * ((m1 - m2)
// * qInv mod p) with m1 = c^dP mod p and m2 = c^dQ mod q: Garner's form, so for a consistent
// key c^d mod N. The exponents are read over all their 32h bits. Returns 0 when memory is
// short.
int Mp_ModExpCrtCt(u32* out, const u32* c, const u32* p, const u32* q, const u32* dP,
                   const u32* dQ, const u32* qInv, const u32* nR2, u32 h);

// Mp_ModExpCt sets out = base^e mod m (n words, n even) with the fixed windows and whole table
// reads of the private operation, for an odd m of exactly mBits bits (a public figure, at least
// 2) and a base below m; e is read over all its 32n bits (e = 0 gives 1, for a zero base too).
// R mod m and R^2 mod m are formed by doublings and Montgomery squarings, not by a division.
// Returns 0 when n or mBits is out of range or memory is short.
int Mp_ModExpCt(u32* out, const u32* base, const u32* e, const u32* m, u32 mBits, u32 n);

// ---- One public word (mp_ctword.cpp) --------------------------------------------------------
// For key derivation with a one-word public exponent: no branch, no memory index and no
// division instruction depends on the multi-word operands or the results; only the public
// word steers the work formed from it.

// Mp_CtModWord returns a mod d for a (n words) and d >= 1 (0 for d = 0).
u32 Mp_CtModWord(const u32* a, u32 n, u32 d);
// Mp_CtInvModWord sets *inv = a^-1 mod m for an odd m >= 3 and a below m, and returns all ones
// when gcd(a, m) = 1; zero otherwise (*inv is then meaningless).
u32 Mp_CtInvModWord(u32* inv, u32 a, u32 m);
// Mp_CtDivExactWord sets q = a / d (n words) for an odd d that divides a. q may be a.
void Mp_CtDivExactWord(u32* q, const u32* a, u32 d, u32 n);
// Mp_CtLess returns all ones when a < b (n words each), else zero.
u32 Mp_CtLess(const u32* a, const u32* b, u32 n);
// Mp_CtSwap exchanges a and b (n words each) when mask is all ones; zero leaves them.
void Mp_CtSwap(u32 mask, u32* a, u32* b, u32 n);

}  // namespace kf
