// mp.h - unsigned multi-precision arithmetic on fixed-width arrays of 32-bit words.
//
// A number is an array of u32, least significant word first, with no length, sign or capacity
// of its own: every operation is told the word count(s) it works on, and the words above the
// value are zero. Only the extended Euclidean algorithm uses signed values (two's complement
// over its width, bit 31 of the top word set for a negative value). Word products and two-word
// quotients are formed with 64-bit intermediates.
//
// Operations that can fail return 1 on success and 0 on failure (a scratch allocation failed,
// or a modulus or divisor was zero); their outputs are then meaningless. Scratch blocks come
// from Platform_Alloc and are wiped when they are released, as they may hold private values.
#pragma once

#include "platform.h"

namespace kf {

// ---- Words, comparison, addition (mp_add.cpp) -----------------------------------------------

// Mp_Digits returns the significant length of a over n words: the index of its highest
// non-zero word plus one, 0 for the value zero.
u32 Mp_Digits(const u32* a, u32 n);
// Mp_Bits returns the bit length of a over n words (0 for zero).
u32 Mp_Bits(const u32* a, u32 n);
// Mp_Compare returns -1, 0 or 1 as a is below, equal to or above b (both n words).
int Mp_Compare(const u32* a, const u32* b, u32 n);
// Mp_SetWord sets out (n words) to w, sign-extended: the words above are 0xFFFFFFFF when bit 31
// of w is set.
void Mp_SetWord(u32* out, u32 w, u32 n);
// Mp_SetPowerOfTwo sets out (n words) to 2^k; k must be below 32n.
void Mp_SetPowerOfTwo(u32* out, u32 k, u32 n);
// Mp_Add sets out = a + b over n words and returns the carry (0/1). out may be a or b.
u32 Mp_Add(u32* out, const u32* a, const u32* b, u32 n);
// Mp_Sub sets out = a - b over n words and returns the borrow (0/1). out may be a or b.
u32 Mp_Sub(u32* out, const u32* a, const u32* b, u32 n);
// Mp_ShiftRight shifts a (n words) right by s bits in place, 1 <= s <= 31.
void Mp_ShiftRight(u32* a, u32 n, u32 s);

// Mp_FromBytes converts the big-endian string bytes[0..k) into words: byte k-1 becomes bits 0-7
// of word 0. It writes the (k + 3) / 4 words that hold the string, the top one zero-extended;
// the caller provides them and keeps the words above zero.
void Mp_FromBytes(u32* words, const u8* bytes, u32 k);
// Mp_ToBytes writes the low k bytes of words, most significant first: the string keeps its
// leading zero bytes and loses any byte above k. It reads (k + 3) / 4 words.
void Mp_ToBytes(const u32* words, u8* bytes, u32 k);

// ---- Products (mp_mul.cpp) ------------------------------------------------------------------

// Mp_MulWord sets out = a * w over n words and returns the carry word. out may be a.
u32 Mp_MulWord(u32* out, const u32* a, u32 w, u32 n);
// Mp_MulAddWord adds a * w to out over n words and returns the carry word. out must not
// overlap a unless it is a itself.
u32 Mp_MulAddWord(u32* out, u32 w, const u32* a, u32 n);
// Mp_MulSubWord subtracts a * w from out over n words and returns the borrow word, so that
// out_before - a * w = out_after - borrow * 2^(32n). The same aliasing rule as Mp_MulAddWord.
u32 Mp_MulSubWord(u32* out, u32 w, const u32* a, u32 n);
// Mp_Mul sets out (2n words) = a * b (n words each). out must not overlap a or b.
void Mp_Mul(u32* out, const u32* a, const u32* b, u32 n);
// Mp_MulLow sets out (n words) = a * b mod 2^(32n). out must not overlap a or b.
void Mp_MulLow(u32* out, const u32* a, const u32* b, u32 n);
// Mp_Square sets out (2n words) = a * a. out must not overlap a.
void Mp_Square(u32* out, const u32* a, u32 n);

// ---- Division (mp_div.cpp) ------------------------------------------------------------------

// Mp_Mod sets out (mLen words) = a mod m, a over aLen words. Returns 0 when m is zero or the
// scratch block cannot be had. out may be a.
int Mp_Mod(u32* out, const u32* a, const u32* m, u32 aLen, u32 mLen);
// Mp_DivMod sets q (aLen words) = floor(a / b) and r (bLen words) = a - q * b. Long division
// in base 256 on the byte images; slow, meant for key generation. Returns 0 when b is zero or
// the scratch block cannot be had. q and r must not overlap a or b.
int Mp_DivMod(u32* q, u32* r, const u32* a, const u32* b, u32 aLen, u32 bLen);

// ---- Modular multiplication (mp_modctx.cpp) -------------------------------------------------

struct MpColumnKernels;

// MpModContext prepares multiplication modulo one m of `digits` significant words. Its arrays
// live in one scratch block owned by the record; release it with Mp_ModContextFree.
struct MpModContext {
    u32 digits = 0;               // n, the significant length of m
    u32* normModulus = nullptr;   // n words: m * 2^s, with bit 31 of word n-1 set
    u32* rModM = nullptr;         // n words: R mod m, R = 2^(32(n+1))
    u32* negRModM = nullptr;      // n words: m - (R mod m)
    u32* work = nullptr;          // 2n+1 words: the product area the reduction works on
    std::int64_t* lo = nullptr;   // column sums: the product before its carries are
    std::int64_t* hi = nullptr;   //   propagated (mp_columns.h)
    u32* pad = nullptr;           // scratch words for the column kernels
    u64* limbRows = nullptr;      // even n: the fold's rows as limbs, in the form the limb
                                  //   kernels add (mp_columns.h); null for an odd n
    const MpColumnKernels* kernels = nullptr;   // the product and fold code for this processor
    void* block = nullptr;        // the scratch block holding all of the above
    size_t blockLen = 0;          // its size in bytes
};

// Mp_ModContextCreate prepares ctx for the modulus m (n words). Returns 0 when n is 0, word n-1
// of m is zero or memory is short; ctx then owns nothing.
int Mp_ModContextCreate(MpModContext& ctx, const u32* m, u32 n);
// Mp_ModContextFree wipes and releases the context's block; a released context is fine.
void Mp_ModContextFree(MpModContext& ctx);
// Mp_ModReduce sets out (n words) to a value congruent to x modulo m and below normModulus
// (not necessarily below m). x is the 2n-word work area of ctx and is destroyed.
void Mp_ModReduce(MpModContext& ctx, u32* x, u32* out);
// Mp_ModMul sets out = a * b reduced as by Mp_ModReduce; a, b are n words below 2^(32n).
// out may be a or b.
void Mp_ModMul(MpModContext& ctx, u32* out, const u32* a, const u32* b);
// Mp_ModSquare sets out = a * a reduced as by Mp_ModReduce. out may be a.
void Mp_ModSquare(MpModContext& ctx, u32* out, const u32* a);
// Mp_ModMulPair carries out two independent products, out1 = a1 * b1 in c1 and out2 = a2 * b2
// in c2, each a squaring when its b is null, with the results of Mp_ModMul and Mp_ModSquare.
// For two moduli of one length their reductions run interleaved, so that the processor
// overlaps the two carry chains.
void Mp_ModMulPair(MpModContext& c1, u32* out1, const u32* a1, const u32* b1, MpModContext& c2,
                   u32* out2, const u32* a2, const u32* b2);

// ---- Exponentiation (mp_modexp.cpp) ---------------------------------------------------------

// Mp_ModExp sets out = base^e mod m, all n words, by a left-to-right sliding window over odd
// powers. Only the low words of base up to the significant length of m are used. A zero base
// gives 0 (even for e = 0); e = 0 with a non-zero base gives 1, unreduced. Returns 0 for a zero
// modulus or when memory is short. out may be base.
int Mp_ModExp(u32* out, const u32* base, const u32* e, const u32* m, u32 n);
// Mp_ModExpCrt sets out (n words) = in^d mod p*q by the Chinese remainder theorem (Garner's
// form m2 + q * ((m1 - m2) * qInv mod p)). n is even; p, q, dP, dQ, qInv fit in n/2 words and
// in fits in n-1 words. Returns 0 when a step fails (zero prime, memory short).
int Mp_ModExpCrt(u32* out, const u32* in, const u32* p, const u32* q, const u32* dP,
                 const u32* dQ, const u32* qInv, u32 n);

// ---- Number theory (mp_gcd.cpp) -------------------------------------------------------------

// Mp_ExtGcd sets g = gcd(a, b), x with x * a = g (mod b) and y with y * b = g (mod a), all n
// words. Returns 0 unless word n-1 of both a and b is zero (the room for signed values), or
// when memory is short.
int Mp_ExtGcd(u32* g, u32* x, u32* y, const u32* a, const u32* b, u32 n);
// Mp_Jacobi returns the Jacobi symbol (a / n) as -1, 0 or 1, with n odd; an even n gives 0.
// nw holds n over len words and is destroyed.
int Mp_Jacobi(u32 a, u32* nw, u32 len);

// ---- Primes (mp_prime.cpp) ------------------------------------------------------------------

enum { MP_SMALL_PRIME_COUNT = 171 };

// Mp_SmallPrimes returns the number of entries of the small-prime table (the odd primes from 3
// to 1021, increasing), and Mp_SmallPrimeTable its entries.
u32 Mp_SmallPrimes();
const u32* Mp_SmallPrimeTable();
// Mp_FermatTest returns 1 when 1155^(n-1) mod n = 1 for the odd n of len words, else 0 (also
// when memory is short).
int Mp_FermatTest(const u32* n, u32 len);
// Mp_SolovayStrassenTest returns 1 when the odd n passes `rounds` rounds (at most the table's
// size) with the bases 3, 5, 7, ... of the small-prime table, else 0.
int Mp_SolovayStrassenTest(const u32* n, u32 len, u32 rounds);
// Mp_GeneratePrime searches a probable prime of w words from seed (w words, altered in place:
// top bits set, 16-bit halves flipped per attempt), writes it to out and returns 1; 0 when
// 2w - 2 attempts found none (at once for w < 2).
int Mp_GeneratePrime(u32* out, u32* seed, u32 w);

}  // namespace kf
