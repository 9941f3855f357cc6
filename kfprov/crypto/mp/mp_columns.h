// mp_columns.h - products and the folding reduction over column sums whose carries are not yet
// propagated, the fast form behind Mp_ModMul, Mp_ModSquare and Mp_ModReduce.
//
// A value is held as V = sum over c of (lo[c] + hi[c]) * 2^(32c) with signed 64-bit entries:
// lo[c] collects the low halves of the word products landing in column c, hi[c] the high halves
// of those landing in column c - 1. Keeping them apart lets every inner loop run without a
// carry chain (and be vectorised); carries are propagated only where a digit must be exact.
// Every column stays below 2^41 in magnitude for moduli up to 64 words.
//
// The reduction's multiplier at position i is the digit of the current value at word i+n+1,
// floor(V / 2^(32(i+n+1))): the eliminated word less the pending borrow of the word-by-word
// form. Over column sums it is the top column plus the carry the columns below send into it,
// taken exactly, so every multiplier and the value after every step are those of the
// word-by-word reduction.
#pragma once

#include <cstdint>

#include "mp.h"

namespace kf {

using i64 = std::int64_t;

// Layout the kernels rely on: lo and hi hold MP_COLUMN_SPAN(n) entries; rModM and negRModM
// (and the pad area of n + 2 * MP_COLUMN_PAD words) have MP_COLUMN_PAD zero words on each side.
enum { MP_COLUMN_PAD = 4 };
constexpr u32 MP_COLUMN_SPAN(u32 n) { return 2 * n + 2 * MP_COLUMN_PAD; }

// The limb rows of a context of even width n, F = n / 2 limbs: four rows of MP_LIMB_ROW(n)
// limbs, for a step whose top word is even the rows of negRModM and rModM, then the same for
// an odd top word, where the step reads the residue one word up (a zero word below it). A row
// is the F limbs of 2^(64F) - r, r the residue as the step reads it taken modulo 2^(64F), and
// then its factor: 1 when that r is not zero, plus for the odd rows the residue's top word,
// which the limbs leave out. Subtracting w times the residue is then adding w times the limbs,
// after which the step owes w * factor less the limb the addition carried out. Two more rows
// hold normModulus: as it is (factor 0), and as a row to subtract like the residues.
constexpr u32 MP_LIMB_ROW(u32 n) { return n / 2 + 1; }

struct MpColumnKernels {
    // mul sets the 2n columns to a * b (n words each); square to a * a. pad is scratch.
    void (*mul)(i64* lo, i64* hi, const u32* a, const u32* b, u32 n, u32* pad);
    void (*square)(i64* lo, i64* hi, const u32* a, u32 n, u32* pad);
    // productPair forms the products of two contexts of one width at once, each a square when
    // its b is null, as mul and square would; it returns 0, having done nothing, for a width
    // it has no form for. Null where the set has none at all.
    int (*productPair)(MpModContext& c1, const u32* a1, const u32* b1, MpModContext& c2,
                       const u32* a2, const u32* b2);
    // fold folds the 2n columns of ctx down to n + 1 and propagates the carries: x[0..n)
    // receives the low n words, the return value is the signed top digit (the value over
    // 2^(32n), rounded down).
    i64 (*fold)(MpModContext& ctx, u32* x);
    // foldPair is fold for two contexts of one length at once, into their work areas, with
    // their top digits in top[0] and top[1]; null where the set has no interleaved form.
    void (*foldPair)(MpModContext& a, MpModContext& b, i64 top[2]);
    // load sets the product area to the 2n words x[0..2n), in the form the fold reads.
    void (*load)(i64* lo, i64* hi, const u32* x, u32 n);
    // mulSub and add are Mp_MulSubWord(x, w, a, n) and Mp_Add(x, x, a, n) for the words the
    // fold left in x: the last steps of the reduction.
    u32 (*mulSub)(u32* x, u32 w, const u32* a, u32 n);
    u32 (*add)(u32* x, const u32* a, u32 n);
    // finish is the whole end of the reduction after the fold, from the words x[0..n) (which
    // it may destroy) and the top digit to out, with the result of the steps above. It
    // returns 0, having done nothing, for a width it has no form for; null for none at all.
    int (*finish)(const MpModContext& ctx, u32* x, i64 top, u32* out);
};

enum MpKernelSet {
    MP_KERNELS_WORDS,
    MP_KERNELS_SSE2,
    MP_KERNELS_AVX2,
    MP_KERNELS_LIMBS,
    MP_KERNELS_LIMBS_ADX   // the limb kernels with MULX, ADCX and ADOX for the 16-word rows
};

// Mp_ColumnKernelsFor returns the kernels of one instruction set, or null when the processor
// (or this build) lacks it. MP_KERNELS_LIMBS works on exact 64-bit limbs throughout (x86-64).
// Mp_ColumnKernels returns the fastest for n words, chosen once: on x86-64 the limb kernels
// (with ADX where the processor has it) for 16 words, where the fold's carry chains are short, and otherwise the limb products with
// the best vector fold over column sums.
const MpColumnKernels* Mp_ColumnKernelsFor(MpKernelSet set);
const MpColumnKernels& Mp_ColumnKernels(u32 n);

// Mp_ColumnsLoad sets the 2n columns to the words x[0..2n); Mp_ColumnsAdd is Mp_Add(x, x, a, n).
void Mp_ColumnsLoad(i64* lo, i64* hi, const u32* x, u32 n);
u32 Mp_ColumnsAdd(u32* x, const u32* a, u32 n);

// The kernels of each instruction set (mp_columns_sse2.cpp, mp_columns_avx2.cpp).
extern const MpColumnKernels MP_COLUMN_KERNELS_SSE2;
extern const MpColumnKernels MP_COLUMN_KERNELS_AVX2;

// The kernels on 64-bit limbs (mp_limbs.cpp, x86-64 only). Mp_LimbsMul and Mp_LimbsSquare
// leave exact word columns for the column folds: lo[c] the word c of the product, hi[c] zero.
void Mp_LimbsMul(i64* lo, i64* hi, const u32* a, const u32* b, u32 n, u32* pad);
void Mp_LimbsSquare(i64* lo, i64* hi, const u32* a, u32 n, u32* pad);
// Mp_LimbsFinishAdx is the limb kernels' finish with ADX, for 16 and 32 words; the other
// kernels may borrow it where the processor has ADX.
int Mp_LimbsFinishAdx(const MpModContext& ctx, u32* x, i64 top, u32* out);
extern const MpColumnKernels MP_COLUMN_KERNELS_LIMBS;
extern const MpColumnKernels MP_COLUMN_KERNELS_LIMBS_ADX;

}  // namespace kf
