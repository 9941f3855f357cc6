// Single-word products and schoolbook multiplication and squaring.
#include <cstdint>

#include "mp.h"

namespace kf {

using i64 = std::int64_t;

u32 Mp_MulWord(u32* out, const u32* a, u32 w, u32 n) {
    u64 carry = 0;
    for (u32 i = 0; i < n; ++i) {
        u64 p = u64(a[i]) * w + carry;
        out[i] = u32(p);
        carry = p >> 32;
    }
    return u32(carry);
}

u32 Mp_MulAddWord(u32* out, u32 w, const u32* a, u32 n) {
    u64 carry = 0;
    for (u32 i = 0; i < n; ++i) {
        u64 p = u64(a[i]) * w + out[i] + carry;   // at most 2^64 - 1
        out[i] = u32(p);
        carry = p >> 32;
    }
    return u32(carry);
}

u32 Mp_MulSubWord(u32* out, u32 w, const u32* a, u32 n) {
    // Word i takes out[i] - low(a[i] * w) - high(a[i-1] * w) and a signed carry of -2..0, so
    // the carry chain is one addition and one shift per word; the products stay off it.
    i64 carry = 0;
    u32 highBefore = 0;
    for (u32 i = 0; i < n; ++i) {
        u64 p = u64(a[i]) * w;
        i64 v = i64(out[i]) - i64(u32(p)) - i64(highBefore) + carry;
        out[i] = u32(v);
        carry = v >> 32;
        highBefore = u32(p >> 32);
    }
    return u32(i64(highBefore) - carry);
}

void Mp_Mul(u32* out, const u32* a, const u32* b, u32 n) {
    for (u32 i = 0; i < 2 * n; ++i) out[i] = 0;
    u32 t = Mp_Digits(b, n);
    if (t == 0) return;
    for (u32 i = 0; i < n; ++i) {
        if (a[i] == 0) continue;                   // the row adds nothing, its carry is 0
        out[i + t] = Mp_MulAddWord(out + i, a[i], b, t);
    }
}

void Mp_MulLow(u32* out, const u32* a, const u32* b, u32 n) {
    for (u32 i = 0; i < n; ++i) out[i] = 0;
    u32 t = Mp_Digits(b, n);
    if (t == 0) return;
    for (u32 i = 0; i < n; ++i) {
        if (a[i] == 0) continue;
        if (i < n - t) {
            out[i + t] = Mp_MulAddWord(out + i, a[i], b, t);
        } else {
            Mp_MulAddWord(out + i, a[i], b, n - i);   // the part above 2^(32n) is dropped
        }
    }
}

void Mp_Square(u32* out, const u32* a, u32 n) {
    for (u32 i = 0; i < 2 * n; ++i) out[i] = 0;
    u32 t = Mp_Digits(a, n);
    if (t == 0) return;
    // The cross products a[k] * a[j], k < j, once ...
    for (u32 k = 0; k + 1 < t; ++k) {
        out[k + t] = Mp_MulAddWord(out + 2 * k + 1, a[k], a + k + 1, t - k - 1);
    }
    // ... doubled, then the squares on the diagonal. The square fits 2t words.
    Mp_Add(out, out, out, 2 * t);
    u64 carry = 0;
    for (u32 i = 0; i < t; ++i) {
        u64 p = u64(a[i]) * a[i];
        u64 lo = u64(out[2 * i]) + u32(p) + carry;
        out[2 * i] = u32(lo);
        u64 hi = u64(out[2 * i + 1]) + (p >> 32) + (lo >> 32);
        out[2 * i + 1] = u32(hi);
        carry = hi >> 32;
    }
}

}  // namespace kf
