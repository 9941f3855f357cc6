// Montgomery products on 64-bit limbs with 128-bit intermediates, for 64-bit builds: one
// multiply instruction forms what takes four word products on 32-bit words. The words are read
// as limbs (limb j is the words 2j and 2j + 1), so the results are the words of the word
// kernel. The widths of the RSA primes and moduli (8 and 16 limbs) are unrolled.
#include <cstring>

#include "mp_mont_kernels.h"
#if defined(KF_MP_LIMBS)
#include "mp_limbs.h"
#endif

namespace kf {

#if defined(KF_MP_LIMBS)
// mp_mont8_adx.S: out = a * b / 2^512 mod m, and a * a / 2^512 mod m, for 16 words each, read as
// 8 limbs (BMI2 and ADX).
extern "C" void Mp_MontMul8Adx(u32* out, const u32* a, const u32* b, const u32* m, u64 m0inv);
extern "C" void Mp_MontSqr8Adx(u32* out, const u32* a, const u32* m, u64 m0inv);
// mp_mont16_adx.S: out = a * b / 2^1024 mod m for 32 words each, read as 16 limbs (BMI2 and
// ADX), and the square, a * a, with each cross product of the halves formed once.
extern "C" void Mp_MontMul16Adx(u32* out, const u32* a, const u32* b, const u32* m, u64 m0inv);
extern "C" void Mp_MontSquare16Adx(u32* out, const u32* a, const u32* m, u64 m0inv);
#endif

#if defined(__SIZEOF_INT128__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
namespace {

__extension__ typedef unsigned __int128 u128;

constexpr u32 MAX_LIMBS = MP_MONT_MAX_WORDS / 2;

template <u32 FW>
constexpr u32 limbsOf(u32 n) {
    return FW != 0 ? FW : n / 2;
}

// One product's state: the operands as limbs and the running sum t (F + 2 limbs).
struct Operands {
    u64 a[MAX_LIMBS], b[MAX_LIMBS], m[MAX_LIMBS], t[MAX_LIMBS + 2];
    u64 k;

    void load(const u32* a32, const u32* b32, const u32* m32, u64 m0inv, u32 F) {
        std::memcpy(a, a32, sizeof(u64) * F);
        std::memcpy(b, b32, sizeof(u64) * F);
        std::memcpy(m, m32, sizeof(u64) * F);
        for (u32 j = 0; j < F + 2; ++j) t[j] = 0;
        k = m0inv;
    }
};

// Row i of the interleaved (CIOS) form: t = (t + a * b[i] + q * m) / 2^64 with q chosen so
// the division is exact.
template <u32 FW>
inline void row(Operands& s, u32 i, u32 F) {
    F = FW != 0 ? FW : F;
    const u64 bi = s.b[i];
    u64* t = s.t;
    u128 c = 0;
    _Pragma("GCC unroll 16") for (u32 j = 0; j < F; ++j) {
        c += u128(s.a[j]) * bi + t[j];
        t[j] = u64(c);
        c >>= 64;
    }
    c += t[F];
    t[F] = u64(c);
    t[F + 1] = u64(c >> 64);
    const u64 q = t[0] * s.k;
    c = (u128(q) * s.m[0] + t[0]) >> 64;
    _Pragma("GCC unroll 16") for (u32 j = 1; j < F; ++j) {
        c += u128(q) * s.m[j] + t[j];
        t[j - 1] = u64(c);
        c >>= 64;
    }
    c += t[F];
    t[F - 1] = u64(c);
    t[F] = t[F + 1] + u64(c >> 64);
}

void finish(u32* out, Operands& s, const u32* m32, u32 F) {
    u32 t32[MP_MONT_MAX_WORDS];
    std::memcpy(t32, s.t, sizeof(u64) * F);
    Mp_MontFinalSubtract(out, t32, u32(s.t[F]), m32, 2 * F);
}

template <u32 FW>
void mulLimbs(u32* out, const u32* a, const u32* b, const u32* m, u64 m0inv, u32 n) {
    const u32 F = limbsOf<FW>(n);
    Operands s;
    s.load(a, b, m, m0inv, F);
    _Pragma("GCC unroll 16") for (u32 i = 0; i < F; ++i) row<FW>(s, i, F);
    finish(out, s, m, F);
}

// The two products' rows in turn: neither waits for the other's carries.
template <u32 FW>
void mulPairLimbs(u32* out1, const u32* a1, const u32* b1, const u32* m1, u64 k1, u32* out2,
                  const u32* a2, const u32* b2, const u32* m2, u64 k2, u32 n) {
    const u32 F = limbsOf<FW>(n);
    Operands s1, s2;
    s1.load(a1, b1, m1, k1, F);
    s2.load(a2, b2, m2, k2, F);
    _Pragma("GCC unroll 16") for (u32 i = 0; i < F; ++i) {
        row<FW>(s1, i, F);
        row<FW>(s2, i, F);
    }
    finish(out1, s1, m1, F);
    finish(out2, s2, m2, F);
}

void mul(u32* out, const u32* a, const u32* b, const u32* m, u64 k, u32 n) {
    if (n == 16) mulLimbs<8>(out, a, b, m, k, n);
    else if (n == 32) mulLimbs<16>(out, a, b, m, k, n);
    else mulLimbs<0>(out, a, b, m, k, n);
}

void mulPair(u32* out1, const u32* a1, const u32* b1, const u32* m1, u64 k1, u32* out2,
             const u32* a2, const u32* b2, const u32* m2, u64 k2, u32 n) {
    if (n == 16) mulPairLimbs<8>(out1, a1, b1, m1, k1, out2, a2, b2, m2, k2, n);
    else if (n == 32) mulPairLimbs<16>(out1, a1, b1, m1, k1, out2, a2, b2, m2, k2, n);
    else mulPairLimbs<0>(out1, a1, b1, m1, k1, out2, a2, b2, m2, k2, n);
}

const MpMontKernel LIMB_KERNEL = {mul, mulPair};

#if defined(KF_MP_LIMBS)
// At 16 words (the 512-bit primes of the private operation) the product of mp_mont8_adx.S,
// which holds the running sum in registers; at 32 words (the 1024-bit modulus of the public
// operation and the blinding) that of mp_mont16_adx.S. One array as both factors takes the
// square. A pair is two calls: the processor overlaps the end of one with the start of the
// other, and the rows of either already keep the multiplier busy.
void mulAdx(u32* out, const u32* a, const u32* b, const u32* m, u64 k, u32 n) {
    if (n == 16) {
        if (a == b) return Mp_MontSqr8Adx(out, a, m, k);
        return Mp_MontMul8Adx(out, a, b, m, k);
    }
    if (n == 32) {
        if (a == b) return Mp_MontSquare16Adx(out, a, m, k);
        return Mp_MontMul16Adx(out, a, b, m, k);
    }
    mul(out, a, b, m, k, n);
}

void mulPairAdx(u32* out1, const u32* a1, const u32* b1, const u32* m1, u64 k1, u32* out2,
                const u32* a2, const u32* b2, const u32* m2, u64 k2, u32 n) {
    if (n != 16 && n != 32) return mulPair(out1, a1, b1, m1, k1, out2, a2, b2, m2, k2, n);
    mulAdx(out1, a1, b1, m1, k1, n);
    mulAdx(out2, a2, b2, m2, k2, n);
}

const MpMontKernel LIMB_KERNEL_ADX = {mulAdx, mulPairAdx};
#endif

}  // namespace

const MpMontKernel* Mp_MontLimbKernel() { return &LIMB_KERNEL; }
#if defined(KF_MP_LIMBS)
const MpMontKernel* Mp_MontLimbKernelAdx() { return &LIMB_KERNEL_ADX; }
#else
const MpMontKernel* Mp_MontLimbKernelAdx() { return nullptr; }
#endif
#else
const MpMontKernel* Mp_MontLimbKernel() { return nullptr; }
const MpMontKernel* Mp_MontLimbKernelAdx() { return nullptr; }
#endif

}  // namespace kf
