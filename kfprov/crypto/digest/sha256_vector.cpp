// sha256_vector.cpp - the SHA-256 compression with its message schedule in SSE registers: four
// words of W + K per step, computed a few steps ahead of the scalar steps that read them, so the
// schedule runs on the vector units beside the steps. For processors without the SHA
// extensions. The functions carry their own target attribute and run only where CPUID reports
// SSSE3 and BMI2 (rorx for the scalar rotations).
#include "cpu_features.h"
#include "sha256_compress.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "sha256_round.h"

#define KF_SHA256_TARGET __attribute__((target("ssse3,bmi2")))

namespace kf {
namespace {

template <int N>
KF_SHA256_TARGET KF_SHA256_INLINE __m128i rotr(__m128i x) {
    return _mm_or_si128(_mm_srli_epi32(x, N), _mm_slli_epi32(x, 32 - N));
}

// FIPS 180-4 section 4.1.2, four lanes at once.
KF_SHA256_TARGET KF_SHA256_INLINE __m128i smallSigma0(__m128i x) {
    return _mm_xor_si128(_mm_xor_si128(rotr<7>(x), rotr<18>(x)), _mm_srli_epi32(x, 3));
}
KF_SHA256_TARGET KF_SHA256_INLINE __m128i smallSigma1(__m128i x) {
    return _mm_xor_si128(_mm_xor_si128(rotr<17>(x), rotr<19>(x)), _mm_srli_epi32(x, 10));
}

KF_SHA256_TARGET KF_SHA256_INLINE __m128i load(const u32* w) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(w));
}
KF_SHA256_TARGET KF_SHA256_INLINE void store(u32* w, __m128i x) {
    _mm_store_si128(reinterpret_cast<__m128i*>(w), x);
}

// FIPS 180-4 6.2.2 step 1 for W[t .. t+3] from x0..x3 = W[t-16 .. t-1]. Lanes 2 and 3 need
// W[t] and W[t+1] (as W[t+2-2], W[t+3-2]), so sigma1 is added in two halves: first of W[t-2]
// and W[t-1] into lanes 0 and 1, then of the finished lanes 0 and 1 into lanes 2 and 3
// (sigma1 of zero is zero, so the empty lanes add nothing).
KF_SHA256_TARGET KF_SHA256_INLINE __m128i nextWords(__m128i x0, __m128i x1, __m128i x2,
                                                    __m128i x3) {
    const __m128i w15 = _mm_alignr_epi8(x1, x0, 4);    // W[t-15 .. t-12]
    const __m128i w7 = _mm_alignr_epi8(x3, x2, 4);     // W[t-7 .. t-4]
    __m128i r = _mm_add_epi32(_mm_add_epi32(x0, w7), smallSigma0(w15));
    r = _mm_add_epi32(r, smallSigma1(_mm_srli_si128(x3, 8)));
    return _mm_add_epi32(r, smallSigma1(_mm_slli_si128(r, 8)));
}

// Before steps 4Q .. 4Q+3: schedule W[4Q+16 .. 4Q+19] (needed four quads later) and store
// W + K of steps 4Q .. 4Q+3.
template <int Q>
KF_SHA256_TARGET KF_SHA256_INLINE void prepare(u32 w[64], u32 wk[64]) {
    if constexpr (Q + 4 < 16)
        store(w + 4 * Q + 16, nextWords(load(w + 4 * Q), load(w + 4 * Q + 4), load(w + 4 * Q + 8),
                                        load(w + 4 * Q + 12)));
    store(wk + 4 * Q, _mm_add_epi32(load(w + 4 * Q), load(SHA256_K + 4 * Q)));
    // The steps read their words back from memory, as operands of their additions; without
    // the barrier the compiler extracts them from the vector registers lane by lane instead.
    __asm__ __volatile__("" : : "r"(w), "r"(wk) : "memory");
}

// Eight steps with their words prepared; the names come back to where they started.
template <int Q>
KF_SHA256_TARGET KF_SHA256_INLINE void eightSteps(u32& a, u32& b, u32& c, u32& d, u32& e,
                                                  u32& f, u32& g, u32& h, u32 w[64], u32 wk[64]) {
    constexpr int T = 4 * Q;
    prepare<Q>(w, wk);
    Sha256_Step(a, b, c, d, e, f, g, h, wk[T]);
    Sha256_Step(h, a, b, c, d, e, f, g, wk[T + 1]);
    Sha256_Step(g, h, a, b, c, d, e, f, wk[T + 2]);
    Sha256_Step(f, g, h, a, b, c, d, e, wk[T + 3]);
    prepare<Q + 1>(w, wk);
    Sha256_Step(e, f, g, h, a, b, c, d, wk[T + 4]);
    Sha256_Step(d, e, f, g, h, a, b, c, wk[T + 5]);
    Sha256_Step(c, d, e, f, g, h, a, b, wk[T + 6]);
    Sha256_Step(b, c, d, e, f, g, h, a, wk[T + 7]);
}

}  // namespace

bool Sha256_HasVectorForm() {
    const CpuFeatures& cpu = Cpu_Features();
    return cpu.ssse3 && cpu.bmi2;
}

KF_SHA256_TARGET void Sha256_CompressVector(u32 v[8], const u8* p, size_t count) {
    // Message words are big-endian: reverse the bytes of each 32-bit lane.
    const __m128i byteSwap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    alignas(16) u32 w[64];
    alignas(16) u32 wk[64];
    u32 a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
    for (; count != 0; --count, p += 64) {
        const __m128i* q = reinterpret_cast<const __m128i*>(p);
        for (int i = 0; i < 4; ++i)
            store(w + 4 * i, _mm_shuffle_epi8(_mm_loadu_si128(q + i), byteSwap));

        eightSteps<0>(a, b, c, d, e, f, g, h, w, wk);
        eightSteps<2>(a, b, c, d, e, f, g, h, w, wk);
        eightSteps<4>(a, b, c, d, e, f, g, h, w, wk);
        eightSteps<6>(a, b, c, d, e, f, g, h, w, wk);
        eightSteps<8>(a, b, c, d, e, f, g, h, w, wk);
        eightSteps<10>(a, b, c, d, e, f, g, h, w, wk);
        eightSteps<12>(a, b, c, d, e, f, g, h, w, wk);
        eightSteps<14>(a, b, c, d, e, f, g, h, w, wk);

        a = v[0] += a;
        b = v[1] += b;
        c = v[2] += c;
        d = v[3] += d;
        e = v[4] += e;
        f = v[5] += f;
        g = v[6] += g;
        h = v[7] += h;
    }
}

}  // namespace kf

#else

namespace kf {

bool Sha256_HasVectorForm() { return false; }

void Sha256_CompressVector(u32 h[8], const u8* blocks, size_t count) {
    Sha256_CompressPortable(h, blocks, count);
}

}  // namespace kf

#endif
