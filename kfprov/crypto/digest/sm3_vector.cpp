// sm3_vector.cpp - the SM3 compression with its message expansion in SSE registers: four words
// of W and of W' per step, computed a few rounds ahead of the scalar rounds that read them, so
// the expansion runs on the vector units beside the rounds. The functions carry their own
// target attribute and run only where CPUID reports SSSE3 and BMI2 (rorx for the rotations).
#include "cpu_features.h"
#include "sm3_compress.h"
#include "sm3_round.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define KF_SM3_TARGET __attribute__((target("ssse3,bmi2")))

namespace kf {
namespace {

KF_SM3_TARGET KF_SM3_INLINE __m128i rotl(__m128i x, int n) {
    return _mm_or_si128(_mm_slli_epi32(x, n), _mm_srli_epi32(x, 32 - n));
}

KF_SM3_TARGET KF_SM3_INLINE __m128i p1(__m128i x) {
    return _mm_xor_si128(_mm_xor_si128(x, rotl(x, 15)), rotl(x, 23));
}

KF_SM3_TARGET KF_SM3_INLINE __m128i load(const u32* w) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(w));
}
KF_SM3_TARGET KF_SM3_INLINE void store(u32* w, __m128i x) {
    _mm_store_si128(reinterpret_cast<__m128i*>(w), x);
}

// GB/T 32905 5.3.2 for W[j .. j+3] from x0..x3 = W[j-16 .. j-1]. Lane 3 needs W[j] itself
// (as W[j+3-3]), so it is first computed without that term; P1 is linear over XOR, so adding
// P1(W[j] <<< 15) to lane 3 afterwards completes it.
KF_SM3_TARGET KF_SM3_INLINE __m128i nextWords(__m128i x0, __m128i x1, __m128i x2, __m128i x3) {
    const __m128i w9 = _mm_alignr_epi8(x2, x1, 12);     // W[j-9 .. j-6]
    const __m128i w13 = _mm_alignr_epi8(x1, x0, 12);    // W[j-13 .. j-10]
    const __m128i w6 = _mm_alignr_epi8(x3, x2, 8);      // W[j-6 .. j-3]
    const __m128i w3 = _mm_srli_si128(x3, 4);           // W[j-3 .. j-1], 0
    __m128i r = p1(_mm_xor_si128(_mm_xor_si128(x0, w9), rotl(w3, 15)));
    r = _mm_xor_si128(_mm_xor_si128(r, rotl(w13, 7)), w6);
    const __m128i missing = rotl(_mm_slli_si128(r, 12), 15);   // W[j] <<< 15 in lane 3
    return _mm_xor_si128(r, p1(missing));
}

// Before rounds 4Q .. 4Q+3: expand W[4Q+16 .. 4Q+19] (needed three quads later) and form
// W'[4Q .. 4Q+3] = W[4Q ..] ^ W[4Q+4 ..].
template <int Q>
KF_SM3_TARGET KF_SM3_INLINE void prepare(u32 w[68], u32 wp[64]) {
    if constexpr (Q + 4 <= 16)
        store(w + 4 * Q + 16, nextWords(load(w + 4 * Q), load(w + 4 * Q + 4), load(w + 4 * Q + 8),
                                        load(w + 4 * Q + 12)));
    store(wp + 4 * Q, _mm_xor_si128(load(w + 4 * Q), load(w + 4 * Q + 4)));
    // The rounds read the words back from memory, as operands of their additions; without
    // the barrier the compiler extracts them from the vector registers lane by lane instead.
    __asm__ __volatile__("" : : "r"(w), "r"(wp) : "memory");
}

}  // namespace

bool Sm3_HasVectorForm() {
    const CpuFeatures& cpu = Cpu_Features();
    return cpu.ssse3 && cpu.bmi2;
}

KF_SM3_TARGET void Sm3_CompressVector(u32 v[8], const u8* p, size_t count) {
    // Message words are big-endian: reverse the bytes of each 32-bit lane.
    const __m128i byteSwap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    alignas(16) u32 w[68];
    alignas(16) u32 wp[64];
    u32 a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
    for (; count != 0; --count, p += 64) {
        const __m128i* q = reinterpret_cast<const __m128i*>(p);
        for (int i = 0; i < 4; ++i)
            store(w + 4 * i, _mm_shuffle_epi8(_mm_loadu_si128(q + i), byteSwap));

        prepare<0>(w, wp);
        Sm3_Round<0>(a, b, c, d, e, f, g, h, w[0], wp[0]);
        Sm3_Round<1>(d, a, b, c, h, e, f, g, w[1], wp[1]);
        Sm3_Round<2>(c, d, a, b, g, h, e, f, w[2], wp[2]);
        Sm3_Round<3>(b, c, d, a, f, g, h, e, w[3], wp[3]);

        prepare<1>(w, wp);
        Sm3_Round<4>(a, b, c, d, e, f, g, h, w[4], wp[4]);
        Sm3_Round<5>(d, a, b, c, h, e, f, g, w[5], wp[5]);
        Sm3_Round<6>(c, d, a, b, g, h, e, f, w[6], wp[6]);
        Sm3_Round<7>(b, c, d, a, f, g, h, e, w[7], wp[7]);

        prepare<2>(w, wp);
        Sm3_Round<8>(a, b, c, d, e, f, g, h, w[8], wp[8]);
        Sm3_Round<9>(d, a, b, c, h, e, f, g, w[9], wp[9]);
        Sm3_Round<10>(c, d, a, b, g, h, e, f, w[10], wp[10]);
        Sm3_Round<11>(b, c, d, a, f, g, h, e, w[11], wp[11]);

        prepare<3>(w, wp);
        Sm3_Round<12>(a, b, c, d, e, f, g, h, w[12], wp[12]);
        Sm3_Round<13>(d, a, b, c, h, e, f, g, w[13], wp[13]);
        Sm3_Round<14>(c, d, a, b, g, h, e, f, w[14], wp[14]);
        Sm3_Round<15>(b, c, d, a, f, g, h, e, w[15], wp[15]);

        prepare<4>(w, wp);
        Sm3_Round<16>(a, b, c, d, e, f, g, h, w[16], wp[16]);
        Sm3_Round<17>(d, a, b, c, h, e, f, g, w[17], wp[17]);
        Sm3_Round<18>(c, d, a, b, g, h, e, f, w[18], wp[18]);
        Sm3_Round<19>(b, c, d, a, f, g, h, e, w[19], wp[19]);

        prepare<5>(w, wp);
        Sm3_Round<20>(a, b, c, d, e, f, g, h, w[20], wp[20]);
        Sm3_Round<21>(d, a, b, c, h, e, f, g, w[21], wp[21]);
        Sm3_Round<22>(c, d, a, b, g, h, e, f, w[22], wp[22]);
        Sm3_Round<23>(b, c, d, a, f, g, h, e, w[23], wp[23]);

        prepare<6>(w, wp);
        Sm3_Round<24>(a, b, c, d, e, f, g, h, w[24], wp[24]);
        Sm3_Round<25>(d, a, b, c, h, e, f, g, w[25], wp[25]);
        Sm3_Round<26>(c, d, a, b, g, h, e, f, w[26], wp[26]);
        Sm3_Round<27>(b, c, d, a, f, g, h, e, w[27], wp[27]);

        prepare<7>(w, wp);
        Sm3_Round<28>(a, b, c, d, e, f, g, h, w[28], wp[28]);
        Sm3_Round<29>(d, a, b, c, h, e, f, g, w[29], wp[29]);
        Sm3_Round<30>(c, d, a, b, g, h, e, f, w[30], wp[30]);
        Sm3_Round<31>(b, c, d, a, f, g, h, e, w[31], wp[31]);

        prepare<8>(w, wp);
        Sm3_Round<32>(a, b, c, d, e, f, g, h, w[32], wp[32]);
        Sm3_Round<33>(d, a, b, c, h, e, f, g, w[33], wp[33]);
        Sm3_Round<34>(c, d, a, b, g, h, e, f, w[34], wp[34]);
        Sm3_Round<35>(b, c, d, a, f, g, h, e, w[35], wp[35]);

        prepare<9>(w, wp);
        Sm3_Round<36>(a, b, c, d, e, f, g, h, w[36], wp[36]);
        Sm3_Round<37>(d, a, b, c, h, e, f, g, w[37], wp[37]);
        Sm3_Round<38>(c, d, a, b, g, h, e, f, w[38], wp[38]);
        Sm3_Round<39>(b, c, d, a, f, g, h, e, w[39], wp[39]);

        prepare<10>(w, wp);
        Sm3_Round<40>(a, b, c, d, e, f, g, h, w[40], wp[40]);
        Sm3_Round<41>(d, a, b, c, h, e, f, g, w[41], wp[41]);
        Sm3_Round<42>(c, d, a, b, g, h, e, f, w[42], wp[42]);
        Sm3_Round<43>(b, c, d, a, f, g, h, e, w[43], wp[43]);

        prepare<11>(w, wp);
        Sm3_Round<44>(a, b, c, d, e, f, g, h, w[44], wp[44]);
        Sm3_Round<45>(d, a, b, c, h, e, f, g, w[45], wp[45]);
        Sm3_Round<46>(c, d, a, b, g, h, e, f, w[46], wp[46]);
        Sm3_Round<47>(b, c, d, a, f, g, h, e, w[47], wp[47]);

        prepare<12>(w, wp);
        Sm3_Round<48>(a, b, c, d, e, f, g, h, w[48], wp[48]);
        Sm3_Round<49>(d, a, b, c, h, e, f, g, w[49], wp[49]);
        Sm3_Round<50>(c, d, a, b, g, h, e, f, w[50], wp[50]);
        Sm3_Round<51>(b, c, d, a, f, g, h, e, w[51], wp[51]);

        prepare<13>(w, wp);
        Sm3_Round<52>(a, b, c, d, e, f, g, h, w[52], wp[52]);
        Sm3_Round<53>(d, a, b, c, h, e, f, g, w[53], wp[53]);
        Sm3_Round<54>(c, d, a, b, g, h, e, f, w[54], wp[54]);
        Sm3_Round<55>(b, c, d, a, f, g, h, e, w[55], wp[55]);

        prepare<14>(w, wp);
        Sm3_Round<56>(a, b, c, d, e, f, g, h, w[56], wp[56]);
        Sm3_Round<57>(d, a, b, c, h, e, f, g, w[57], wp[57]);
        Sm3_Round<58>(c, d, a, b, g, h, e, f, w[58], wp[58]);
        Sm3_Round<59>(b, c, d, a, f, g, h, e, w[59], wp[59]);

        prepare<15>(w, wp);
        Sm3_Round<60>(a, b, c, d, e, f, g, h, w[60], wp[60]);
        Sm3_Round<61>(d, a, b, c, h, e, f, g, w[61], wp[61]);
        Sm3_Round<62>(c, d, a, b, g, h, e, f, w[62], wp[62]);
        Sm3_Round<63>(b, c, d, a, f, g, h, e, w[63], wp[63]);

        a = v[0] ^= a;
        b = v[1] ^= b;
        c = v[2] ^= c;
        d = v[3] ^= d;
        e = v[4] ^= e;
        f = v[5] ^= f;
        g = v[6] ^= g;
        h = v[7] ^= h;
    }
}

}  // namespace kf

#else

namespace kf {

bool Sm3_HasVectorForm() { return false; }

void Sm3_CompressVector(u32 v[8], const u8* blocks, size_t count) {
    Sm3_CompressPortable(v, blocks, count);
}

}  // namespace kf

#endif
