// Modular exponentiation: left-to-right sliding window over odd powers, and the Chinese
// remainder form for RSA private keys.
#include "mp.h"
#include "secure.h"

namespace kf {
namespace {

// Number of odd powers base^1, base^3, ... kept for an exponent of eb bits; the window is
// log2(T) + 1 bits wide.
u32 tableSize(u32 eb) {
    if (eb <= 17) return 1;
    if (eb <= 32) return 2;
    if (eb <= 64) return 4;
    if (eb <= 128) return 8;
    if (eb <= 256) return 16;
    return 32;
}

u32 bitAt(const u32* e, u32 i) { return (e[i / 32] >> (i % 32)) & 1; }

// Runs the window scan of e (eb bits) into acc with the table of odd powers.
void slidingWindow(MpModContext& ctx, u32* acc, const u32* table, u32 T, const u32* e, u32 eb) {
    const u32 mm = ctx.digits;
    bool first = true;
    u32 v = 0, consumed = 0;
    for (u32 bit = eb; bit > 0; --bit) {
        v = 2 * v + bitAt(e, bit - 1);
        ++consumed;
        if (v < T && bit > 1) continue;
        // The window closes: v = odd * 2^z, and s = consumed - z squarings come first.
        u32 z = 0;
        while (v != 0 && (v & 1) == 0) {
            v >>= 1;
            ++z;
        }
        u32 s = consumed - z;
        if (first) {
            for (u32 i = 0; i < mm; ++i) acc[i] = table[(v - 1) / 2 * mm + i];
            first = false;
        } else {
            for (u32 i = 0; i < s; ++i) Mp_ModSquare(ctx, acc, acc);
            if (v != 0) Mp_ModMul(ctx, acc, acc, table + (v - 1) / 2 * mm);
        }
        for (u32 i = 0; i < z; ++i) Mp_ModSquare(ctx, acc, acc);
        v = 0;
        consumed = 0;
    }
}

}  // namespace

int Mp_ModExp(u32* out, const u32* base, const u32* e, const u32* m, u32 n) {
    if (Mp_Digits(base, n) == 0) {
        for (u32 i = 0; i < n; ++i) out[i] = 0;
        return 1;
    }
    const u32 mm = Mp_Digits(m, n);
    MpModContext ctx;
    if (mm == 0 || !Mp_ModContextCreate(ctx, m, mm)) return 0;
    const u32 eb = Mp_Bits(e, n);
    if (eb == 0) {
        Mp_ModContextFree(ctx);
        Mp_SetWord(out, 1, n);
        return 1;
    }
    const u32 T = tableSize(eb);
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * (T + 1) * mm)) {
        Mp_ModContextFree(ctx);
        return 0;
    }
    u32* table = reinterpret_cast<u32*>(scratch.data());   // entry i = base^(2i+1)
    u32* acc = table + T * mm;
    for (u32 i = 0; i < mm; ++i) table[i] = base[i];
    if (T > 1) {
        Mp_ModSquare(ctx, acc, table);
        for (u32 i = 1; i < T; ++i) Mp_ModMul(ctx, table + i * mm, table + (i - 1) * mm, acc);
    }
    slidingWindow(ctx, acc, table, T, e, eb);
    Mp_ModContextFree(ctx);
    if (!Mp_Mod(out, acc, m, mm, mm)) return 0;
    for (u32 i = mm; i < n; ++i) out[i] = 0;
    return 1;
}

int Mp_ModExpCrt(u32* out, const u32* in, const u32* p, const u32* q, const u32* dP,
                 const u32* dQ, const u32* qInv, u32 n) {
    if (n < 2 || n % 2 != 0) return 0;
    if (Mp_Digits(in, n - 1) == 0) {
        for (u32 i = 0; i < n; ++i) out[i] = 0;
        return 1;
    }
    const u32 h = n / 2;
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * 5 * h)) return 0;
    u32* m1 = reinterpret_cast<u32*>(scratch.data());
    u32* m2 = m1 + h;
    u32* t = m2 + h;
    u32* u = t + h;                                          // 2h words

    if (!Mp_Mod(m1, in, p, n - 1, h) || !Mp_ModExp(m1, m1, dP, p, h)) return 0;
    if (!Mp_Mod(m2, in, q, n - 1, h) || !Mp_ModExp(m2, m2, dQ, q, h)) return 0;
    if (Mp_Sub(t, m1, m2, h) != 0) {
        while (Mp_Add(t, t, p, h) == 0) {
        }
    }
    Mp_Mul(u, t, qInv, h);
    if (!Mp_Mod(t, u, p, 2 * h, h)) return 0;
    Mp_Mul(out, t, q, h);
    for (u32 i = 0; i < h; ++i) u[i] = m2[i];
    for (u32 i = h; i < n; ++i) u[i] = 0;
    Mp_Add(out, out, u, n);
    return 1;
}

}  // namespace kf
