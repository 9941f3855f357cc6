// Remainder by schoolbook division in base 2^32, and quotient with remainder by long division
// in base 256 (Knuth, TAOCP vol. 2, 4.3.1, algorithm D).
#include "mp.h"
#include "secure.h"

namespace kf {
namespace {

// Quotient digit estimate for a window whose top two words are (x1, x0) and a divisor whose
// top two words are (d1, d0). With an unnormalised divisor the second divisor word keeps the
// estimate within two of the true digit.
u32 estimateDigit(u32 x1, u32 x0, u32 d1, u32 d0) {
    if (d0 != 0 && d1 < 0x80000000u) {
        u64 x = (u64(x1) << 32) | x0;
        u64 d = (u64(d1) << 32) | d0;
        if (d <= x) return 0xFFFFFFFFu;
        // floor(x * 2^32 / d) by shift and subtract; x < d < 2^63 keeps 2x within 64 bits.
        u32 q = 0;
        for (int step = 0; step < 32; ++step) {
            x <<= 1;
            q <<= 1;
            if (x >= d) {
                x -= d;
                q |= 1;
            }
        }
        return q;
    }
    if (d1 <= x1) return 0xFFFFFFFFu;
    return u32(((u64(x1) << 32) | x0) / d1);
}

void copyWords(u32* out, const u32* in, u32 n) {
    for (u32 i = 0; i < n; ++i) out[i] = in[i];
}

void clearWords(u32* out, u32 n) {
    for (u32 i = 0; i < n; ++i) out[i] = 0;
}

}  // namespace

int Mp_Mod(u32* out, const u32* a, const u32* m, u32 aLen, u32 mLen) {
    u32 ma = Mp_Digits(a, aLen);
    u32 mm = Mp_Digits(m, mLen);
    if (mm == 0) return 0;
    if (mm > ma) {
        // a < m: the remainder is a itself (a fits, as ma < mm <= mLen).
        for (u32 i = 0; i < mLen; ++i) out[i] = i < ma ? a[i] : 0;
        return 1;
    }
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * (ma + 1 + 2 * (mm + 1)))) return 0;
    u32* rem = reinterpret_cast<u32*>(scratch.data());   // ma + 1 words, the top one zero
    u32* div = rem + ma + 1;                              // mm + 1 words, the top one zero
    u32* t = div + mm + 1;                                // mm + 1 words
    copyWords(rem, a, ma);
    copyWords(div, m, mm);
    const u32 d1 = m[mm - 1];
    const u32 d0 = mm >= 2 ? m[mm - 2] : 0;

    u32 i = ma - mm;
    for (;;) {
        u32* window = rem + i;                            // mm + 1 words
        u32 q = estimateDigit(window[mm], window[mm - 1], d1, d0);
        if (q == 0) q = 1;
        Mp_MulWord(t, div, q, mm + 1);
        while (Mp_Compare(t, window, mm + 1) > 0) Mp_Sub(t, t, div, mm + 1);
        Mp_Sub(window, window, t, mm + 1);
        if (Mp_Compare(window, div, mm + 1) >= 0) continue;   // the estimate was short
        if (i == 0) break;
        --i;
    }
    copyWords(out, rem, mm);
    clearWords(out + mm, mLen - mm);
    return 1;
}

namespace {

u32 byteAt(const u32* words, u32 j) { return (words[j / 4] >> (8 * (j % 4))) & 0xFF; }

// Index of the highest non-zero byte of a (n words) plus one; 0 for zero.
u32 byteLength(const u32* a, u32 n) {
    u32 d = Mp_Digits(a, n);
    if (d == 0) return 0;
    u32 len = 4 * d;
    while (byteAt(a, len - 1) == 0) --len;
    return len;
}

// Propagates a borrow word into a[0..n).
void subBorrow(u32* a, u32 n, u32 borrow) {
    for (u32 i = 0; i < n && borrow != 0; ++i) {
        u32 o = a[i];
        a[i] = o - borrow;
        borrow = o < borrow ? 1 : 0;
    }
}

}  // namespace

int Mp_DivMod(u32* q, u32* r, const u32* a, const u32* b, u32 aLen, u32 bLen) {
    const u32 W = (aLen > bLen ? aLen : bLen) + 2;
    u32 bBytes = byteLength(b, bLen);
    if (bBytes == 0) return 0;
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * 4 * W)) return 0;
    u32* an = reinterpret_cast<u32*>(scratch.data());    // f * a, reduced to the remainder
    u32* bn = an + W;                                     // f * b, later b itself
    u32* quot = bn + W;
    u32* prod = quot + W;

    const u32 t = bBytes - 1;
    const u32 f = 256 / (byteAt(b, t) + 1);               // makes byte t of f * b at least 128
    an[aLen] = Mp_MulWord(an, a, f, aLen);
    bn[bLen] = Mp_MulWord(bn, b, f, bLen);
    const u32 d = byteAt(bn, t);
    const u32 bnDigits = Mp_Digits(bn, W);
    const u32 u1 = byteLength(an, W);                      // u + 1

    for (u32 j = u1; j > t; --j) {
        u32 aj = byteAt(an, j), aj1 = byteAt(an, j - 1);
        u32 est = aj == d ? 255 : (aj * 256 + aj1) / d;
        u32 shift = j - t - 1;                             // in bytes
        u32 ws = shift / 4, w = 1u << (8 * (shift % 4));
        if (est != 0) {
            u32 len = W - ws < bnDigits ? W - ws : bnDigits;
            u32 borrow = Mp_MulSubWord(an + ws, est * w, bn, len);
            subBorrow(an + ws + len, W - ws - len, borrow);
            while ((an[W - 1] & 0x80000000u) != 0) {       // overshot: add f * b back
                Mp_MulAddWord(an + ws, w, bn, W - ws);
                --est;
            }
        }
        for (u32 k = W - 1; k > 0; --k) quot[k] = (quot[k] << 8) | (quot[k - 1] >> 24);
        quot[0] = (quot[0] << 8) | est;
    }

    // The remainder from the unnormalised operands: a - quot * b over W words.
    clearWords(bn, W);
    copyWords(bn, b, bLen);
    clearWords(an, W);
    copyWords(an, a, aLen);
    Mp_MulLow(prod, quot, bn, W);
    Mp_Sub(an, an, prod, W);
    copyWords(q, quot, aLen);
    copyWords(r, an, bLen);
    return 1;
}

}  // namespace kf
