// sha256_shani.cpp - the SHA-256 compression function on the x86 SHA extensions. The functions
// carry their own target attribute, so the library stays buildable for any x86 processor, and
// this code runs only where CPUID reports the extensions.
#include "cpu_features.h"
#include "sha256_compress.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define KF_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))
#define KF_SHA_INLINE inline __attribute__((always_inline))

namespace kf {
namespace {

// The schedule work that a group of four rounds carries beside them.
enum : int {
    MSG2 = 1,    // finish W of the next group (sha256msg2, after adding W[t-7])
    MSG1 = 2,    // start W of the group three ahead (sha256msg1)
};

// Rounds 4G .. 4G+3 with cur = W[4G .. 4G+3]. sha256rnds2 runs two rounds on the low two words
// of its third operand, so the sum W + K goes in twice, its high half moved down for the
// second. `next` is W[4G+4 ..] in the making (it received sha256msg1 three groups ago) and
// `prev` is W[4G-4 ..], which becomes the start of W[4G+12 ..]. The rnds2 chain is the
// critical path, so each stands first and the schedule fills the gaps.
template <int G, int WORK>
KF_SHA_TARGET KF_SHA_INLINE void fourRounds(__m128i& abef, __m128i& cdgh, __m128i cur,
                                            __m128i& next, __m128i& prev) {
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(SHA256_K + 4 * G));
    __m128i wk = _mm_add_epi32(cur, k);
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    if constexpr ((WORK & MSG2) != 0) {
        // W[t-7] for the next group's four words: W[4G+1 .. 4G+4] from prev's top and cur.
        next = _mm_add_epi32(next, _mm_alignr_epi8(cur, prev, 4));
        next = _mm_sha256msg2_epu32(next, cur);
    }
    wk = _mm_shuffle_epi32(wk, 0x0e);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
    if constexpr ((WORK & MSG1) != 0) prev = _mm_sha256msg1_epu32(prev, cur);
}

}  // namespace

bool Sha256_HasShaExtensions() {
    const CpuFeatures& cpu = Cpu_Features();
    return cpu.sha && cpu.ssse3 && cpu.sse41;
}

KF_SHA_TARGET void Sha256_CompressShaExt(u32 h[8], const u8* p, size_t count) {
    // Message words are big-endian: reverse the bytes of each 32-bit lane.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

    // sha256rnds2 keeps the state as ABEF and CDGH (A and C in the top lanes).
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);

    for (; count != 0; --count, p += 64) {
        const __m128i abefSaved = abef, cdghSaved = cdgh;
        const __m128i* q = reinterpret_cast<const __m128i*>(p);
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(q), byteSwap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(q + 1), byteSwap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(q + 2), byteSwap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(q + 3), byteSwap);

        // The four message registers take turns: group G reads m[G % 4].
        fourRounds<0, 0>(abef, cdgh, m0, m1, m3);
        fourRounds<1, MSG1>(abef, cdgh, m1, m2, m0);
        fourRounds<2, MSG1>(abef, cdgh, m2, m3, m1);
        fourRounds<3, MSG2 | MSG1>(abef, cdgh, m3, m0, m2);
        fourRounds<4, MSG2 | MSG1>(abef, cdgh, m0, m1, m3);
        fourRounds<5, MSG2 | MSG1>(abef, cdgh, m1, m2, m0);
        fourRounds<6, MSG2 | MSG1>(abef, cdgh, m2, m3, m1);
        fourRounds<7, MSG2 | MSG1>(abef, cdgh, m3, m0, m2);
        fourRounds<8, MSG2 | MSG1>(abef, cdgh, m0, m1, m3);
        fourRounds<9, MSG2 | MSG1>(abef, cdgh, m1, m2, m0);
        fourRounds<10, MSG2 | MSG1>(abef, cdgh, m2, m3, m1);
        fourRounds<11, MSG2 | MSG1>(abef, cdgh, m3, m0, m2);
        fourRounds<12, MSG2 | MSG1>(abef, cdgh, m0, m1, m3);
        fourRounds<13, MSG2>(abef, cdgh, m1, m2, m0);
        fourRounds<14, MSG2>(abef, cdgh, m2, m3, m1);
        fourRounds<15, 0>(abef, cdgh, m3, m0, m2);

        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(feba, dchg, 0xf0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}

}  // namespace kf

#else

namespace kf {

bool Sha256_HasShaExtensions() { return false; }

void Sha256_CompressShaExt(u32 h[8], const u8* blocks, size_t count) {
    Sha256_CompressPortable(h, blocks, count);
}

}  // namespace kf

#endif
