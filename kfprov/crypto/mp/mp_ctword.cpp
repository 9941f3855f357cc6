// Constant-time arithmetic of a secret number with one public word: the remainder, the inverse
// modulo the word, the exact quotient. Key derivation with a one-word public exponent needs no
// more, and none of it may divide: the time of a division instruction follows its operands.
#include "mp_mont.h"
#include "mp_mont_kernels.h"

namespace kf {
namespace {

// All ones when the 64-bit difference x - y of two values below 2^63 is negative.
inline u32 negativeMask(u64 x, u64 y) { return Mp_CtBarrier(0u - u32((x - y) >> 63)); }

}  // namespace

u32 Mp_CtModWord(const u32* a, u32 n, u32 d) {
    // Division by an invariant word (Moeller and Granlund): d shifted until its top bit is set,
    // its reciprocal v = floor((2^64 - 1) / dn) - 2^32, formed once from the public d. The
    // number is fed shifted by the same amount, so the remainder comes out shifted.
    if (d == 0) return 0;
    u32 sh = 0;
    while (((d << sh) & 0x80000000u) == 0) ++sh;
    const u32 dn = d << sh;
    const u32 v = u32(~u64(0) / dn - (u64(1) << 32));
    auto step = [dn, v](u32 u1, u32 u0) {             // (u1 * 2^32 + u0) mod dn, u1 < dn
        const u64 qq = u64(v) * u1 + (u64(u1) << 32 | u0);
        const u32 q1 = u32(qq >> 32) + 1, q0 = u32(qq);
        u32 r = u0 - q1 * dn;
        r += dn & negativeMask(q0, r);                 // the estimate was one too high
        r -= dn & ~negativeMask(r, dn);                // or, rarely, one too low
        return r;
    };
    if (n == 0) return 0;
    u32 r = step(0, u32((u64(a[n - 1]) << sh) >> 32));
    for (u32 i = n; i-- > 0;) {
        const u32 below = i > 0 ? u32((u64(a[i - 1]) << sh) >> 32) : 0;
        r = step(r, u32(u64(a[i]) << sh) | below);
    }
    return r >> sh;
}

u32 Mp_CtInvModWord(u32* inv, u32 a, u32 m) {
    // Binary extended Euclid with x = u a and y = v a (mod m) kept: y stays odd, and each step
    // takes at least one bit off x and y together, so 64 steps reach x = 0, y = gcd(a, m).
    u64 x = a, y = m, u = 1, v = 0;
    for (int step = 0; step < 64; ++step) {
        const u64 odd = 0 - (x & 1);
        const u64 swap = odd & (0 - u64(negativeMask(x, y) & 1));
        u64 t = (x ^ y) & swap;
        x ^= t;
        y ^= t;
        t = (u ^ v) & swap;
        u ^= t;
        v ^= t;
        x -= y & odd;
        u -= v & odd;
        u += m & (0 - (u >> 63));                        // back into [0, m)
        x >>= 1;
        u = (u + (m & (0 - (u & 1)))) >> 1;              // u / 2 mod m, m odd
    }
    *inv = u32(v);
    return Mp_CtBarrier(0u - u32(((y ^ 1) - 1) >> 63));    // all ones when y = 1
}

void Mp_CtDivExactWord(u32* q, const u32* a, u32 d, u32 n) {
    // Hensel's division from the low word up: each quotient word is the remaining low word
    // times d^-1 mod 2^32, and its product with d is taken off the words above.
    u32 inv = d;                                         // right to 3 bits for an odd d
    for (int i = 0; i < 4; ++i) inv *= 2 - d * inv;
    u32 borrow = 0;
    for (u32 i = 0; i < n; ++i) {
        const u64 s = u64(a[i]) - borrow;
        const u32 qi = u32(s) * inv;
        q[i] = qi;
        borrow = u32((u64(qi) * d) >> 32) + u32(s >> 63);
    }
}

u32 Mp_CtLess(const u32* a, const u32* b, u32 n) {
    u64 borrow = 0;
    for (u32 i = 0; i < n; ++i) borrow = (u64(a[i]) - b[i] - borrow) >> 63;
    return Mp_CtBarrier(0u - u32(borrow));
}

void Mp_CtSwap(u32 mask, u32* a, u32* b, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        const u32 t = (a[i] ^ b[i]) & mask;
        a[i] ^= t;
        b[i] ^= t;
    }
}

}  // namespace kf
