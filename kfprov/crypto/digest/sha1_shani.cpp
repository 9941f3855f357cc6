// sha1_shani.cpp - the SHA-1 compression function on the x86 SHA extensions. The functions carry
// their own target attribute, so the library stays buildable for any x86 processor, and this
// code runs only where CPUID reports the extensions.
#include "cpu_features.h"
#include "sha1_compress.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define KF_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

namespace kf {
namespace {

// Four rounds with the message words of `m` (W[4g .. 4g+3]) while the schedule advances:
// sha1msg2 finishes the words of the next group, sha1msg1 and the XOR start those of the
// groups three and two ahead. The chain of sha1rnds4 is the critical path, so each comes
// first in program order and is not held back behind schedule instructions that can wait.
// FUNC selects f and K (0: rounds 0-19, ... 3: rounds 60-79). eNext receives the current
// ABCD, from which sha1nexte derives E of the following group.
template <int FUNC>
KF_SHA_TARGET inline void fourRounds(__m128i& abcd, __m128i& e, __m128i& eNext, __m128i m,
                                     __m128i& next, __m128i& twoAhead, __m128i& threeAhead) {
    e = _mm_sha1nexte_epu32(e, m);
    eNext = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, FUNC);
    next = _mm_sha1msg2_epu32(next, m);
    threeAhead = _mm_sha1msg1_epu32(threeAhead, m);
    twoAhead = _mm_xor_si128(twoAhead, m);
}

}  // namespace

bool Sha1_HasShaExtensions() {
    const CpuFeatures& cpu = Cpu_Features();
    return cpu.sha && cpu.ssse3 && cpu.sse41;
}

KF_SHA_TARGET void Sha1_CompressShaExt(u32 h[5], const u8* p, size_t count) {
    // Message words are big-endian; the lanes of ABCD are kept in the order A in the top lane.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1b);
    __m128i e0 = _mm_set_epi32(int(h[4]), 0, 0, 0);
    __m128i e1;

    for (; count != 0; --count, p += 64) {
        const __m128i abcdSaved = abcd, eSaved = e0;
        const __m128i* q = reinterpret_cast<const __m128i*>(p);
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(q), byteSwap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(q + 1), byteSwap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(q + 2), byteSwap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(q + 3), byteSwap);

        // Rounds 0-15: the schedule starts.
        e0 = _mm_add_epi32(e0, m0);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);

        e1 = _mm_sha1nexte_epu32(e1, m1);
        e0 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
        m0 = _mm_sha1msg1_epu32(m0, m1);

        e0 = _mm_sha1nexte_epu32(e0, m2);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        m1 = _mm_sha1msg1_epu32(m1, m2);
        m0 = _mm_xor_si128(m0, m2);

        fourRounds<0>(abcd, e1, e0, m3, m0, m1, m2);    // rounds 12-15

        // Rounds 16-67: steady state, the four message registers taking turns.
        fourRounds<0>(abcd, e0, e1, m0, m1, m2, m3);    // 16-19
        fourRounds<1>(abcd, e1, e0, m1, m2, m3, m0);    // 20-23
        fourRounds<1>(abcd, e0, e1, m2, m3, m0, m1);
        fourRounds<1>(abcd, e1, e0, m3, m0, m1, m2);
        fourRounds<1>(abcd, e0, e1, m0, m1, m2, m3);
        fourRounds<1>(abcd, e1, e0, m1, m2, m3, m0);    // 36-39
        fourRounds<2>(abcd, e0, e1, m2, m3, m0, m1);    // 40-43
        fourRounds<2>(abcd, e1, e0, m3, m0, m1, m2);
        fourRounds<2>(abcd, e0, e1, m0, m1, m2, m3);
        fourRounds<2>(abcd, e1, e0, m1, m2, m3, m0);
        fourRounds<2>(abcd, e0, e1, m2, m3, m0, m1);    // 56-59
        fourRounds<3>(abcd, e1, e0, m3, m0, m1, m2);    // 60-63
        fourRounds<3>(abcd, e0, e1, m0, m1, m2, m3);    // 64-67

        // Rounds 68-79: the schedule runs out.
        e1 = _mm_sha1nexte_epu32(e1, m1);
        e0 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
        m2 = _mm_sha1msg2_epu32(m2, m1);
        m3 = _mm_xor_si128(m3, m1);

        e0 = _mm_sha1nexte_epu32(e0, m2);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
        m3 = _mm_sha1msg2_epu32(m3, m2);

        e1 = _mm_sha1nexte_epu32(e1, m3);
        e0 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);

        e0 = _mm_sha1nexte_epu32(e0, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1b));
    h[4] = u32(_mm_extract_epi32(e0, 3));
}

}  // namespace kf

#else

namespace kf {

bool Sha1_HasShaExtensions() { return false; }

void Sha1_CompressShaExt(u32 h[5], const u8* blocks, size_t count) {
    Sha1_CompressPortable(h, blocks, count);
}

}  // namespace kf

#endif
