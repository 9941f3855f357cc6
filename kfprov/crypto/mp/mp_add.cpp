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
    u32 top = a[d - 1];
    u32 bits = 0;
    while (top != 0) {
        ++bits;
        top >>= 1;
    }
    return 32 * (d - 1) + bits;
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

void Mp_FromBytes(u32* words, const u8* bytes, u32 k) {
    for (u32 i = 0; i < (k + 3) / 4; ++i) words[i] = 0;
    for (u32 i = 0; i < k; ++i) words[i / 4] |= u32(bytes[k - 1 - i]) << (8 * (i % 4));
}

void Mp_ToBytes(const u32* words, u8* bytes, u32 k) {
    for (u32 i = 0; i < k; ++i) bytes[k - 1 - i] = u8(words[i / 4] >> (8 * (i % 4)));
}

}  // namespace kf
