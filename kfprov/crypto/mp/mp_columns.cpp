// Column-sum kernels on plain words, and the choice of the kernels for the processor.
#include <initializer_list>

#include "cpu_features.h"
#include "mp_columns.h"
#include "mp_columns_kernel.h"

namespace kf {
namespace {

struct Words {
    using R = u64;
    static constexpr u32 LANES = 1;
    static R widen(const u32* a) { return *a; }
    static R zero() { return 0; }
    static R load(const i64* p) { return u64(*p); }
    static void store(i64* p, R v) { *p = i64(v); }
    static R splat(u32 w) { return w; }
    static R mul(R a, R b) { return u64(u32(a)) * u32(b); }
    static R add(R a, R b) { return a + b; }
    static R sub(R a, R b) { return a - b; }
    static R and_(R a, R b) { return a & b; }
    static R laneMask(u32 k) { return k == 0 ? ~R(0) : 0; }
    static R squares(const u32* a, u32 odd) { return odd != 0 ? 0 : u64(a[0]) * a[0]; }
    static R low(R a) { return a & 0xFFFFFFFFu; }
    static R high(R a) { return a >> 32; }
};

// The word kernels have no paired or limb forms: those slots stay null.
const MpColumnKernels WORD_KERNELS = {
    .mul = ColumnKernel<Words>::mul,
    .square = ColumnKernel<Words>::square,
    .fold = ColumnKernel<Words>::foldContext,
    .load = Mp_ColumnsLoad,
    .mulSub = Mp_MulSubWord,
    .add = Mp_ColumnsAdd,
};

}  // namespace

const MpColumnKernels* Mp_ColumnKernelsFor(MpKernelSet set) {
    switch (set) {
        case MP_KERNELS_WORDS: return &WORD_KERNELS;
#if defined(KF_MP_COLUMNS_X86)
        case MP_KERNELS_SSE2:
            return Cpu_Features().sse2 ? &MP_COLUMN_KERNELS_SSE2 : nullptr;
        case MP_KERNELS_AVX2:
            // Cpu_Features counts AVX2 only where the operating system saves the 256-bit registers.
            return Cpu_Features().avx2 ? &MP_COLUMN_KERNELS_AVX2 : nullptr;
#else
        case MP_KERNELS_SSE2:
        case MP_KERNELS_AVX2: return nullptr;
#endif
        case MP_KERNELS_LIMBS:
#if defined(KF_MP_LIMBS)
            return &MP_COLUMN_KERNELS_LIMBS;
#else
            return nullptr;
#endif
        case MP_KERNELS_LIMBS_ADX:
#if defined(KF_MP_LIMBS)
            return Cpu_Features().bmi2 && Cpu_Features().adx ? &MP_COLUMN_KERNELS_LIMBS_ADX
                                                              : nullptr;
#else
            return nullptr;
#endif
    }
    return nullptr;
}

const MpColumnKernels& Mp_ColumnKernels(u32 n) {
#if defined(KF_MP_LIMBS)
    if (n == 16) {
        static const MpColumnKernels& limbs = *[] {
            const MpColumnKernels* adx = Mp_ColumnKernelsFor(MP_KERNELS_LIMBS_ADX);
            return adx != nullptr ? adx : &MP_COLUMN_KERNELS_LIMBS;
        }();
        return limbs;
    }
#else
    (void)n;
#endif
    static const MpColumnKernels best = [] {
        MpColumnKernels k = WORD_KERNELS;
        for (MpKernelSet set : {MP_KERNELS_AVX2, MP_KERNELS_SSE2}) {
            if (const MpColumnKernels* v = Mp_ColumnKernelsFor(set)) {
                k = *v;
                break;
            }
        }
#if defined(KF_MP_LIMBS)
        // The products are faster on limbs at every width; the fold over vector column sums,
        // whose serial chain stays short, wins from 17 words up.
        k.mul = Mp_LimbsMul;
        k.square = Mp_LimbsSquare;
        if (Mp_ColumnKernelsFor(MP_KERNELS_LIMBS_ADX) != nullptr) k.finish = Mp_LimbsFinishAdx;
#endif
        return k;
    }();
    return best;
}

void Mp_ColumnsLoad(i64* lo, i64* hi, const u32* x, u32 n) {
    for (u32 c = 0; c < 2 * n; ++c) {
        lo[c] = x[c];
        hi[c] = 0;
    }
}

u32 Mp_ColumnsAdd(u32* x, const u32* a, u32 n) { return Mp_Add(x, x, a, n); }

}  // namespace kf
