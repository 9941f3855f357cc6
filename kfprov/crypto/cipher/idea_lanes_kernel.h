// idea_lanes_kernel.h - the IDEA vector kernel, written once over a vector-operations type and
// compiled in one file per instruction set (idea_sse2.cpp, idea_avx2.cpp).
//
// Each 16-bit lane carries one block: a pass loads four registers of blocks, transposes them
// so that register j holds word j of every block, runs the rounds lane-wise and transposes
// back. The transposes only use unpacks within 128-bit halves, so a 256-bit register is two
// 128-bit passes side by side and both instruction sets share the code.
#pragma once

#include <cstddef>
#include <cstring>

#include "cipher.h"
#include "platform.h"

namespace kf {
namespace {  // every instruction set's file gets its own copy

template <class V>
struct IdeaLanesKernel {
    using R = typename V::R;
    static constexpr size_t REG_BYTES = sizeof(R);
    static constexpr size_t GROUP = 4 * REG_BYTES / 8;  // blocks per pass

    // Broadcast subkeys, with the two values the multiplication needs for each.
    struct Keys {
        R k[52];
        R kIsZero[52];
        R oneMinusK[52];
    };

    // mul is Idea_Mul on every lane with subkey i (see idea_mul.h for the reduction).
    static R mul(R a, const Keys& keys, int i) {
        const R zero = V::zero();
        R lo = V::mullo(a, keys.k[i]);
        R hi = V::mulhi(a, keys.k[i]);
        R r = V::sub(lo, hi);
        R noBorrow = V::cmpeq(V::subsu(hi, lo), zero);
        r = V::add(r, V::andnot(noBorrow, V::set1(1)));
        // A zero product left r = 0; those lanes take 1 - a - k instead.
        R productZero = V::or_(V::cmpeq(a, zero), keys.kIsZero[i]);
        return V::or_(r, V::and_(productZero, V::sub(keys.oneMinusK[i], a)));
    }

    static R byteSwap16(R v) { return V::or_(V::shl8(v), V::shr8(v)); }

    // crypt runs the schedule over the blocks in b[0..3].
    static void crypt(R b[4], const Keys& keys) {
        for (int i = 0; i < 4; ++i) b[i] = byteSwap16(b[i]);
        R t0 = V::unpacklo16(b[0], b[1]), t1 = V::unpackhi16(b[0], b[1]);
        R t2 = V::unpacklo16(b[2], b[3]), t3 = V::unpackhi16(b[2], b[3]);
        R u0 = V::unpacklo16(t0, t1), u1 = V::unpackhi16(t0, t1);
        R u2 = V::unpacklo16(t2, t3), u3 = V::unpackhi16(t2, t3);
        R x1 = V::unpacklo64(u0, u2), x2 = V::unpackhi64(u0, u2);
        R x3 = V::unpacklo64(u1, u3), x4 = V::unpackhi64(u1, u3);

        for (int k = 0; k < 48; k += 6) {
            x1 = mul(x1, keys, k);
            x2 = V::add(x2, keys.k[k + 1]);
            x3 = V::add(x3, keys.k[k + 2]);
            x4 = mul(x4, keys, k + 3);
            R s0 = mul(V::xor_(x1, x3), keys, k + 4);
            R s1 = mul(V::add(V::xor_(x2, x4), s0), keys, k + 5);
            s0 = V::add(s0, s1);
            x1 = V::xor_(x1, s1);
            x4 = V::xor_(x4, s0);
            R swapped = V::xor_(x2, s0);
            x2 = V::xor_(x3, s1);
            x3 = swapped;
        }
        R y1 = mul(x1, keys, 48), y2 = V::add(x3, keys.k[49]);
        R y3 = V::add(x2, keys.k[50]), y4 = mul(x4, keys, 51);

        R a0 = V::unpacklo16(y1, y2), a1 = V::unpacklo16(y3, y4);
        R a2 = V::unpackhi16(y1, y2), a3 = V::unpackhi16(y3, y4);
        b[0] = V::unpacklo32(a0, a1);
        b[1] = V::unpackhi32(a0, a1);
        b[2] = V::unpacklo32(a2, a3);
        b[3] = V::unpackhi32(a2, a3);
        for (int i = 0; i < 4; ++i) b[i] = byteSwap16(b[i]);
    }

    static size_t run(const u8* in, u8* out, size_t blocks, const IdeaSchedule& s, u8 chain[8]) {
        size_t groups = blocks / GROUP;
        if (groups == 0) return 0;
        Keys keys;
        for (int i = 0; i < 52; ++i) {
            keys.k[i] = V::set1(s.k[i]);
            keys.kIsZero[i] = V::cmpeq(keys.k[i], V::zero());
            keys.oneMinusK[i] = V::set1(u16(1 - s.k[i]));
        }
        for (size_t g = 0; g < groups; ++g, in += 4 * REG_BYTES, out += 4 * REG_BYTES) {
            R b[4], prev[4];
            for (size_t i = 0; i < 4; ++i) b[i] = V::load(in + i * REG_BYTES);
            if (chain) {
                // Every ciphertext byte is read before the first store: in may equal out.
                u8 first[REG_BYTES];
                std::memcpy(first, chain, 8);
                std::memcpy(first + 8, in, REG_BYTES - 8);
                prev[0] = V::load(first);
                for (size_t i = 1; i < 4; ++i) prev[i] = V::load(in + i * REG_BYTES - 8);
                std::memcpy(chain, in + 4 * REG_BYTES - 8, 8);
            }
            crypt(b, keys);
            if (chain)
                for (int i = 0; i < 4; ++i) b[i] = V::xor_(b[i], prev[i]);
            for (size_t i = 0; i < 4; ++i) V::store(out + i * REG_BYTES, b[i]);
        }
        Platform_Wipe(&keys, sizeof keys);
        return groups * GROUP;
    }
};

}  // namespace
}  // namespace kf
