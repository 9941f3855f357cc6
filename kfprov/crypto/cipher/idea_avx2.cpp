// idea_avx2.cpp - the IDEA lane kernel with AVX2: sixteen blocks per pass. Built with AVX2
// enabled and called only after IdeaLanes_Avx2 checked the processor and the
// operating system.
#include <immintrin.h>

#include "idea_lanes.h"
#include "idea_lanes_kernel.h"

namespace kf {
namespace {

// Maps the operations the shared IDEA kernel needs onto 256-bit intrinsics and exports the
// resulting kernel as a plain function. The operations keep no state; their arithmetic treats a
// register as sixteen independent 16-bit lanes that wrap modulo 2^16. IdeaKernel_Avx2 hands its
// arguments to run unchanged, so chaining and block counting happen there.
struct Avx2 {
    using R = __m256i;
    static R load(const u8* p) { return _mm256_loadu_si256(reinterpret_cast<const R*>(p)); }
    static void store(u8* p, R v) { _mm256_storeu_si256(reinterpret_cast<R*>(p), v); }
    static R zero() { return _mm256_setzero_si256(); }
    static R set1(u16 x) { return _mm256_set1_epi16(static_cast<short>(x)); }
    static R add(R a, R b) { return _mm256_add_epi16(a, b); }
    static R sub(R a, R b) { return _mm256_sub_epi16(a, b); }
    static R subsu(R a, R b) { return _mm256_subs_epu16(a, b); }
    static R mullo(R a, R b) { return _mm256_mullo_epi16(a, b); }
    // The high half must come from an unsigned product: 0xFFFF * 0xFFFF gives 0xFFFE here, where a
    // signed multiply would give 0 and spoil the reduction in mul.
    static R mulhi(R a, R b) { return _mm256_mulhi_epu16(a, b); }
    static R cmpeq(R a, R b) { return _mm256_cmpeq_epi16(a, b); }
    static R and_(R a, R b) { return _mm256_and_si256(a, b); }
    static R andnot(R a, R b) { return _mm256_andnot_si256(a, b); }
    static R or_(R a, R b) { return _mm256_or_si256(a, b); }
    static R xor_(R a, R b) { return _mm256_xor_si256(a, b); }
    static R shl8(R a) { return _mm256_slli_epi16(a, 8); }
    static R shr8(R a) { return _mm256_srli_epi16(a, 8); }
    static R unpacklo16(R a, R b) { return _mm256_unpacklo_epi16(a, b); }
    static R unpackhi16(R a, R b) { return _mm256_unpackhi_epi16(a, b); }
    static R unpacklo32(R a, R b) { return _mm256_unpacklo_epi32(a, b); }
    static R unpackhi32(R a, R b) { return _mm256_unpackhi_epi32(a, b); }
    static R unpacklo64(R a, R b) { return _mm256_unpacklo_epi64(a, b); }
    static R unpackhi64(R a, R b) { return _mm256_unpackhi_epi64(a, b); }
};

}  // namespace

size_t IdeaKernel_Avx2(const u8* in, u8* out, size_t blocks, const IdeaSchedule& s, u8 chain[8]) {
    // Only whole passes run: 35 blocks give 32 done, and the last three are left to the caller.
    return IdeaLanesKernel<Avx2>::run(in, out, blocks, s, chain);
}

}  // namespace kf
