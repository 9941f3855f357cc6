// The column-sum kernels with SSE2: two 64-bit columns per register. Called only after
// Mp_ColumnKernelsFor checked the processor.
#include <emmintrin.h>

#include "mp_columns_kernel.h"

namespace kf {
namespace {

// Lanes k and up set.
alignas(16) const i64 LANE_MASK[3][2] = {{-1, -1},
                                          {0, -1},
                                          {0, 0}};

struct Sse2 {
    using R = __m128i;
    static constexpr u32 LANES = 2;
    static R widen(const u32* a) {
        return _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const R*>(a)), _mm_setzero_si128());
    }
    static R zero() { return _mm_setzero_si128(); }
    static R load(const i64* p) { return _mm_loadu_si128(reinterpret_cast<const R*>(p)); }
    static void store(i64* p, R v) { _mm_storeu_si128(reinterpret_cast<R*>(p), v); }
    static R splat(u32 w) { return _mm_set1_epi32(int(w)); }
    static R mul(R a, R b) { return _mm_mul_epu32(a, b); }
    static R add(R a, R b) { return _mm_add_epi64(a, b); }
    static R sub(R a, R b) { return _mm_sub_epi64(a, b); }
    static R and_(R a, R b) { return _mm_and_si128(a, b); }
    static R laneMask(u32 k) { return load(LANE_MASK[k]); }
    // Two columns from 2i: the square of a[0] in the even one.
    static R squares(const u32* a, u32 odd) {
        R x = _mm_cvtsi32_si128(int(odd != 0 ? 0 : a[0]));
        return _mm_mul_epu32(x, x);
    }
    static R low(R a) { return _mm_and_si128(a, _mm_set1_epi64x(0xFFFFFFFFll)); }
    static R high(R a) { return _mm_srli_epi64(a, 32); }
};

}  // namespace

const MpColumnKernels MP_COLUMN_KERNELS_SSE2 = {
    .mul = ColumnKernel<Sse2>::mul,
    .square = ColumnKernel<Sse2>::square,
    .fold = ColumnKernel<Sse2>::foldContext,
    .load = Mp_ColumnsLoad,
    .mulSub = Mp_MulSubWord,
    .add = Mp_ColumnsAdd,
};

}  // namespace kf
