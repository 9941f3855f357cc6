// The column-sum kernels with AVX2: four 64-bit columns per register. Built with AVX2 enabled
// and called only after Mp_ColumnKernelsFor checked the processor and the operating system.
#include <immintrin.h>

#include "mp_columns_kernel.h"

namespace kf {
namespace {

// Lanes k and up set.
alignas(32) const i64 LANE_MASK[5][4] = {{-1, -1, -1, -1},
                                          {0, -1, -1, -1},
                                          {0, 0, -1, -1},
                                          {0, 0, 0, -1},
                                          {0, 0, 0, 0}};

struct Avx2 {
    using R = __m256i;
    static constexpr u32 LANES = 4;
    static R widen(const u32* a) {
        return _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
    }
    static R zero() { return _mm256_setzero_si256(); }
    static R load(const i64* p) { return _mm256_loadu_si256(reinterpret_cast<const R*>(p)); }
    static void store(i64* p, R v) { _mm256_storeu_si256(reinterpret_cast<R*>(p), v); }
    static R splat(u32 w) { return _mm256_set1_epi32(int(w)); }
    static R mul(R a, R b) { return _mm256_mul_epu32(a, b); }
    static R add(R a, R b) { return _mm256_add_epi64(a, b); }
    static R sub(R a, R b) { return _mm256_sub_epi64(a, b); }
    static R and_(R a, R b) { return _mm256_and_si256(a, b); }
    static R laneMask(u32 k) { return load(LANE_MASK[k]); }
    // Four columns from an even column 2i: the squares of a[0] and a[1] in lanes 0 and 2.
    static R squares(const u32* a, u32 odd) {
        (void)odd;                       // blocks of four columns start at even columns
        __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
        R x = _mm256_cvtepu32_epi64(_mm_unpacklo_epi32(two, _mm_setzero_si128()));
        return _mm256_mul_epu32(x, x);
    }
    static R low(R a) { return _mm256_and_si256(a, _mm256_set1_epi64x(0xFFFFFFFFll)); }
    static R high(R a) { return _mm256_srli_epi64(a, 32); }
};

}  // namespace

const MpColumnKernels MP_COLUMN_KERNELS_AVX2 = {
    .mul = ColumnKernel<Avx2>::mul,
    .square = ColumnKernel<Avx2>::square,
    .fold = ColumnKernel<Avx2>::foldContext,
    .load = Mp_ColumnsLoad,
    .mulSub = Mp_MulSubWord,
    .add = Mp_ColumnsAdd,
};

}  // namespace kf
