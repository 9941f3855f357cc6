// Word counts, comparison, addition, subtraction, shifts and byte-string conversion.
#include "mp.h"

namespace kf {

u32 Mp_Digits(const u32* a, u32 n) {
    while (n > 0 && a[n - 1] == 0) --n;
    return n;
}

u32 Mp_Bits(const u32* a, u32 n) {
    u32 d = Mp_Digits(a, n);
    if (d == 0) return 0;
    return 32 * d - u32(__builtin_clz(a[d - 1]));   // the top word is not zero
}

int Mp_Compare(const u32* a, const u32* b, u32 n) {
    while (n > 0) {
        --n;
        if (a[n] != b[n]) return a[n] > b[n] ? 1 : -1;
    }
    return 0;
}

void Mp_SetWord(u32* out, u32 w, u32 n) {
    if (n == 0) return;
    out[0] = w;
    u32 fill = (w & 0x80000000u) != 0 ? 0xFFFFFFFFu : 0;
    for (u32 i = 1; i < n; ++i) out[i] = fill;
}

void Mp_SetPowerOfTwo(u32* out, u32 k, u32 n) {
    for (u32 i = 0; i < n; ++i) out[i] = 0;
    if (k / 32 < n) out[k / 32] = 1u << (k % 32);
}

u32 Mp_Add(u32* out, const u32* a, const u32* b, u32 n) {
    u64 carry = 0;
    for (u32 i = 0; i < n; ++i) {
        u64 s = u64(a[i]) + b[i] + carry;
        out[i] = u32(s);
        carry = s >> 32;
    }
    return u32(carry);
}

u32 Mp_Sub(u32* out, const u32* a, const u32* b, u32 n) {
    u64 borrow = 0;
    for (u32 i = 0; i < n; ++i) {
        u64 d = u64(a[i]) - b[i] - borrow;
        out[i] = u32(d);
        borrow = (d >> 32) & 1;
    }
    return u32(borrow);
}

void Mp_ShiftRight(u32* a, u32 n, u32 s) {
    if (n == 0) return;
    for (u32 i = 0; i + 1 < n; ++i) a[i] = (a[i] >> s) | (a[i + 1] << (32 - s));
    a[n - 1] >>= s;
}

// Whole words go four bytes at a time (the compiler makes one load or store with a byte swap
// of each), the short top word byte by byte. The steps follow k only: secrets pass through.
void Mp_FromBytes(u32* words, const u8* bytes, u32 k) {
    const u32 whole = k / 4, rest = k % 4;
    for (u32 i = 0; i < whole; ++i) {
        const u8* p = bytes + (k - 4 * i - 4);
        words[i] = u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]);
    }
    if (rest != 0) {
        u32 top = 0;
        for (u32 j = 0; j < rest; ++j) top = top << 8 | bytes[j];
        words[whole] = top;
    }
}

void Mp_ToBytes(const u32* words, u8* bytes, u32 k) {
    const u32 whole = k / 4, rest = k % 4;
    for (u32 i = 0; i < whole; ++i) {
        u8* p = bytes + (k - 4 * i - 4);
        const u32 w = words[i];
        p[0] = u8(w >> 24);
        p[1] = u8(w >> 16);
        p[2] = u8(w >> 8);
        p[3] = u8(w);
    }
    for (u32 j = 0; j < rest; ++j) bytes[rest - 1 - j] = u8(words[whole] >> (8 * j));
}

}  // namespace kf
