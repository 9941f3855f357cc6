// The extended Euclidean algorithm and the Jacobi symbol.
#include "mp.h"
#include "secure.h"

namespace kf {

int Mp_ExtGcd(u32* g, u32* x, u32* y, const u32* a, const u32* b, u32 n) {
    if (n == 0 || a[n - 1] != 0 || b[n - 1] != 0) return 0;
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * 9 * n)) return 0;
    u32* w = reinterpret_cast<u32*>(scratch.data());
    // Invariants: x1 * a + y1 * b = r1 and x2 * a + y2 * b = r2 (two's complement over n words;
    // |x| <= b and |y| <= a keep bit 31 of the top word for the sign).
    u32 *r1 = w, *x1 = w + n, *y1 = w + 2 * n;
    u32 *r2 = w + 3 * n, *x2 = w + 4 * n, *y2 = w + 5 * n;
    u32 *quot = w + 6 * n, *rem = w + 7 * n, *prod = w + 8 * n;
    for (u32 i = 0; i < n; ++i) {
        r1[i] = a[i];
        r2[i] = b[i];
    }
    x1[0] = 1;
    y2[0] = 1;
    while (Mp_Digits(r2, n) != 0) {
        if (!Mp_DivMod(quot, rem, r1, r2, n, n)) return 0;
        u32** pairs[3][2] = {{&r1, &r2}, {&x1, &x2}, {&y1, &y2}};
        for (auto& pair : pairs) {
            u32*& v1 = *pair[0];
            u32*& v2 = *pair[1];
            Mp_MulLow(prod, quot, v2, n);      // v1 - quot * v2 becomes the new v2
            Mp_Sub(v1, v1, prod, n);
            u32* keep = v1;
            v1 = v2;
            v2 = keep;
        }
    }
    for (u32 i = 0; i < n; ++i) {
        g[i] = r1[i];
        x[i] = x1[i];
        y[i] = y1[i];
    }
    if ((x[n - 1] & 0x80000000u) != 0) Mp_Add(x, x, b, n);
    if ((y[n - 1] & 0x80000000u) != 0) Mp_Add(y, y, a, n);
    return 1;
}

namespace {

// n mod a for a multi-word n and a one-word a.
u32 modWord(const u32* n, u32 len, u32 a) {
    u64 r = 0;
    for (u32 i = len; i > 0; --i) r = ((r << 32) | n[i - 1]) % a;
    return u32(r);
}

}  // namespace

int Mp_Jacobi(u32 a, u32* nw, u32 len) {
    if (len == 0 || (nw[0] & 1) == 0) return 0;
    const u32 n8 = nw[0] & 7;                  // n mod 8
    if (a == 0) return Mp_Digits(nw, len) == 1 && nw[0] == 1 ? 1 : 0;
    int s = 1;
    while ((a & 3) == 0) a >>= 2;
    if ((a & 1) == 0) {
        a >>= 1;
        if (n8 == 3 || n8 == 5) s = -s;
    }
    if (a == 1) return s;
    if ((a & 3) == 3 && (n8 & 3) == 3) s = -s;
    // (n / a) with n reduced modulo a, in place.
    u32 x = modWord(nw, len, a);
    for (u32 i = 0; i < len; ++i) nw[i] = 0;
    nw[0] = x;
    u32 y = a;
    if (x == 0) return 0;
    for (;;) {
        while ((x & 3) == 0) x >>= 2;
        if ((x & 1) == 0) {
            x >>= 1;
            if ((y & 7) == 3 || (y & 7) == 5) s = -s;
        }
        if (x == 1) return s;
        if (x < y) {
            u32 keep = x;
            x = y;
            y = keep;
            if ((x & 3) == 3 && (y & 3) == 3) s = -s;
        }
        x %= y;
        if (x == 0) return 0;
    }
}

}  // namespace kf
