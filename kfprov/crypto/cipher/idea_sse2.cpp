// idea_sse2.cpp - the IDEA lane kernel with SSE2: eight blocks per pass. Built with SSE2
// enabled (the i386 baseline lacks it) and called only after IdeaLanes_Sse2 checked the
// processor.
#include <emmintrin.h>

#include "idea_lanes.h"
#include "idea_lanes_kernel.h"

namespace kf {
namespace {

// Maps the operations the shared IDEA kernel needs onto 128-bit intrinsics and exports the
// resulting kernel as a plain function. Each operation is stateless, and one register holds eight
// 16-bit lanes, so the four registers of a pass take 64 bytes. The exported function adds no step
// of its own around run.
struct Sse2 {
    using R = __m128i;
    static R load(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const R*>(p)); }
    static void store(u8* p, R v) { _mm_storeu_si128(reinterpret_cast<R*>(p), v); }
    static R zero() { return _mm_setzero_si128(); }
    static R set1(u16 x) { return _mm_set1_epi16(static_cast<short>(x)); }
    static R add(R a, R b) { return _mm_add_epi16(a, b); }
    static R sub(R a, R b) { return _mm_sub_epi16(a, b); }
    // Saturation stands in for an unsigned compare: hi - lo stops at 0 exactly when hi <= lo. With
    // lo = 3 and hi = 5 it leaves 2, which mul reads as a borrow.
    static R subsu(R a, R b) { return _mm_subs_epu16(a, b); }
    static R mullo(R a, R b) { return _mm_mullo_epi16(a, b); }
    static R mulhi(R a, R b) { return _mm_mulhi_epu16(a, b); }
    static R cmpeq(R a, R b) { return _mm_cmpeq_epi16(a, b); }
    static R and_(R a, R b) { return _mm_and_si128(a, b); }
    // The first operand is the one inverted, so swapping the arguments would add the borrow
    // correction in the wrong lanes.
    static R andnot(R a, R b) { return _mm_andnot_si128(a, b); }
    static R or_(R a, R b) { return _mm_or_si128(a, b); }
    static R xor_(R a, R b) { return _mm_xor_si128(a, b); }
    static R shl8(R a) { return _mm_slli_epi16(a, 8); }
    static R shr8(R a) { return _mm_srli_epi16(a, 8); }
    static R unpacklo16(R a, R b) { return _mm_unpacklo_epi16(a, b); }
    static R unpackhi16(R a, R b) { return _mm_unpackhi_epi16(a, b); }
    static R unpacklo32(R a, R b) { return _mm_unpacklo_epi32(a, b); }
    static R unpackhi32(R a, R b) { return _mm_unpackhi_epi32(a, b); }
    static R unpacklo64(R a, R b) { return _mm_unpacklo_epi64(a, b); }
    static R unpackhi64(R a, R b) { return _mm_unpackhi_epi64(a, b); }
};

}  // namespace

size_t IdeaKernel_Sse2(const u8* in, u8* out, size_t blocks, const IdeaSchedule& s, u8 chain[8]) {
    return IdeaLanesKernel<Sse2>::run(in, out, blocks, s, chain);
}

}  // namespace kf
