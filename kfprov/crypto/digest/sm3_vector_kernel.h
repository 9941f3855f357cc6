// sm3_vector_kernel.h - the SM3 compression with its message expansion in SSE registers, written
// once over a rotation type and compiled in one file per instruction set (sm3_vector.cpp,
// sm3_vector_avx512.cpp). The including file defines KF_SM3_TARGET, the target attribute of
// every function here, and includes this header only on x86.
//
// Four words of W and of W' are computed per step, a few rounds ahead of the scalar rounds that
// read them, so the expansion runs on the vector units beside the rounds.
#pragma once

#include <immintrin.h>

#include <cstddef>

#include "sm3_round.h"

namespace kf {
namespace {  // every instruction set's file gets its own copy

// T[j] <<< (j mod 32) for every round, for the loops that cannot fold them.
constexpr struct Sm3Constants {
    u32 t[64];
    constexpr Sm3Constants() : t() {
        for (int j = 0; j < 64; ++j) t[j] = Sm3_RoundConstant(j);
    }
} SM3_CONSTANTS;
constexpr const u32* Sm3_T = SM3_CONSTANTS.t;

template <class V>
struct Sm3VectorKernel {
    template <int N>
    KF_SM3_TARGET KF_SM3_INLINE static __m128i rotl(__m128i x) { return V::template rotl<N>(x); }

    KF_SM3_TARGET KF_SM3_INLINE static __m128i p1(__m128i x) {
        return _mm_xor_si128(_mm_xor_si128(x, rotl<15>(x)), rotl<23>(x));
    }

    // P1(x <<< 15) = (x <<< 15) ^ (x <<< 30) ^ (x <<< 6): three rotations side by side and two
    // levels of XOR, where a rotation followed by P1 would be two rotations and two XORs deep.
    KF_SM3_TARGET KF_SM3_INLINE static __m128i p1Rotl15(__m128i x) {
        return _mm_xor_si128(_mm_xor_si128(rotl<15>(x), rotl<30>(x)), rotl<6>(x));
    }

    KF_SM3_TARGET KF_SM3_INLINE static __m128i load(const u32* w) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(w));
    }
    KF_SM3_TARGET KF_SM3_INLINE static void store(u32* w, __m128i x) {
        _mm_store_si128(reinterpret_cast<__m128i*>(w), x);
    }

    // GB/T 32905 5.3.2 for W[j .. j+3] from x0..x3 = W[j-16 .. j-1]. P1 is linear over XOR, so
    // W[j] = P1(W[j-16] ^ W[j-9]) ^ (W[j-13] <<< 7) ^ W[j-6] ^ P1(W[j-3] <<< 15), and only the
    // last term waits on the words made just before. Those terms chain one quad to the next,
    // and the rounds wait on that chain when it is longer than their own: it is kept to a
    // shift, P1(. <<< 15) and an XOR, twice. Lane 3 needs W[j] itself (as W[j+3-3]), so it is
    // first computed without that term and then completed with P1(W[j] <<< 15).
    KF_SM3_TARGET KF_SM3_INLINE static __m128i nextWords(__m128i x0, __m128i x1, __m128i x2,
                                                         __m128i x3) {
        const __m128i w9 = _mm_alignr_epi8(x2, x1, 12);     // W[j-9 .. j-6]
        const __m128i w13 = _mm_alignr_epi8(x1, x0, 12);    // W[j-13 .. j-10]
        const __m128i w6 = _mm_alignr_epi8(x3, x2, 8);      // W[j-6 .. j-3]
        const __m128i w3 = _mm_srli_si128(x3, 4);           // W[j-3 .. j-1], 0
        const __m128i early =
            _mm_xor_si128(_mm_xor_si128(p1(_mm_xor_si128(x0, w9)), rotl<7>(w13)), w6);
        const __m128i r = _mm_xor_si128(early, p1Rotl15(w3));
        return _mm_xor_si128(r, p1Rotl15(_mm_slli_si128(r, 12)));   // W[j] into lane 3
    }

    // Before rounds 4Q .. 4Q+3, with x0..x3 = W[4Q .. 4Q+15] and w, wp at W[4Q+16], W'[4Q]:
    // expand W[4Q+16 .. 4Q+19] (needed three quads later; the last three quads expand words no
    // round reads, which costs less than a branch), form W'[4Q .. 4Q+3] = W[4Q ..] ^ W[4Q+4 ..]
    // and move the four quads on by one. The quads stay in registers from one expansion to the
    // next: read back from memory, each would add a store's forwarding delay to the chain.
    KF_SM3_TARGET KF_SM3_INLINE static void prepare(__m128i& x0, __m128i& x1, __m128i& x2,
                                                    __m128i& x3, u32* w, u32* wp) {
        const __m128i next = nextWords(x0, x1, x2, x3);
        store(w, next);
        store(wp, _mm_xor_si128(x0, x1));
        x0 = x1;
        x1 = x2;
        x2 = x3;
        x3 = next;
        // The rounds read the words back from memory, as operands of their additions; without
        // the barrier the compiler extracts them from the vector registers lane by lane instead.
        __asm__ __volatile__("" : : "r"(w), "r"(wp) : "memory");
    }

    // The rounds' state and the message quads the expansion works on.
    struct State {
        u32 a, b, c, d, e, f, g, h;
        __m128i x0, x1, x2, x3;
    };

    // Four rounds 4Q .. 4Q+3 with w, wp and t at their first words; the names come back to
    // where they started after four rounds.
    template <bool LATE>
    KF_SM3_TARGET KF_SM3_INLINE static void fourRounds(State& s, u32* w, u32* wp, const u32* t) {
        prepare(s.x0, s.x1, s.x2, s.x3, w + 16, wp);
        Sm3_RoundWith<LATE>(s.a, s.b, s.c, s.d, s.e, s.f, s.g, s.h, w[0], wp[0], t[0]);
        Sm3_RoundWith<LATE>(s.d, s.a, s.b, s.c, s.h, s.e, s.f, s.g, w[1], wp[1], t[1]);
        Sm3_RoundWith<LATE>(s.c, s.d, s.a, s.b, s.g, s.h, s.e, s.f, w[2], wp[2], t[2]);
        Sm3_RoundWith<LATE>(s.b, s.c, s.d, s.a, s.f, s.g, s.h, s.e, w[3], wp[3], t[3]);
    }

    template <bool LATE>
    KF_SM3_TARGET KF_SM3_INLINE static void sixteenRounds(State& s, u32* w, u32* wp,
                                                          const u32* t) {
        fourRounds<LATE>(s, w, wp, t);
        fourRounds<LATE>(s, w + 4, wp + 4, t + 4);
        fourRounds<LATE>(s, w + 8, wp + 8, t + 8);
        fourRounds<LATE>(s, w + 12, wp + 12, t + 12);
    }

    // The rounds run as two loops over quads rather than one straight body of 64: unrolled,
    // the body is too large for the processor's cache of decoded instructions, so its speed
    // depended on where the linker and the loader placed it and on what else ran on the core.
    KF_SM3_TARGET static void compress(u32 v[8], const u8* p, size_t count) {
        // Message words are big-endian: reverse the bytes of each 32-bit lane.
        const __m128i byteSwap =
            _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
        alignas(16) u32 w[80];
        alignas(16) u32 wp[64];
        State s;
        s.a = v[0], s.b = v[1], s.c = v[2], s.d = v[3];
        s.e = v[4], s.f = v[5], s.g = v[6], s.h = v[7];
        for (; count != 0; --count, p += 64) {
            const __m128i* q = reinterpret_cast<const __m128i*>(p);
            s.x0 = _mm_shuffle_epi8(_mm_loadu_si128(q), byteSwap);
            s.x1 = _mm_shuffle_epi8(_mm_loadu_si128(q + 1), byteSwap);
            s.x2 = _mm_shuffle_epi8(_mm_loadu_si128(q + 2), byteSwap);
            s.x3 = _mm_shuffle_epi8(_mm_loadu_si128(q + 3), byteSwap);
            store(w, s.x0);
            store(w + 4, s.x1);
            store(w + 8, s.x2);
            store(w + 12, s.x3);

            sixteenRounds<false>(s, w, wp, Sm3_T);
#pragma GCC unroll 1
            for (int j = 16; j < 64; j += 16) sixteenRounds<true>(s, w + j, wp + j, Sm3_T + j);

            s.a = v[0] ^= s.a;
            s.b = v[1] ^= s.b;
            s.c = v[2] ^= s.c;
            s.d = v[3] ^= s.d;
            s.e = v[4] ^= s.e;
            s.f = v[5] ^= s.f;
            s.g = v[6] ^= s.g;
            s.h = v[7] ^= s.h;
        }
    }
};

}  // namespace
}  // namespace kf
