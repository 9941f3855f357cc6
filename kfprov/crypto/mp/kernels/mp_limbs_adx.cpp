// The 16-word product, square and reduction end of the limb kernels with MULX, ADOX and ADCX
// (x86-64 processors with BMI2 and ADX), on the rows of mp_limbs.h.
#include <cstring>
#include <utility>

#include "mp_limbs.h"

namespace kf {

using limbs::rowAddAdx;
using limbs::wordPair;

namespace {

// The 16-word product and square with the ADX rows, into 16 limbs: row by row (operand
// scanning), each row a multiply-add whose two carry chains run side by side and whose carry
// limb opens the next position. The square forms each cross product once (row r of it lands
// at position 2r + 1 and carries into position r + 8, which no row before it reached), then
// doubles them and adds the squares in one pass. A row waits for the one before it through the
// limbs they share, so two products go faster with their rows in turn.
struct ProductRows16 {
    u64* t;
    const u32* a;
    const u32* b;    // null for the square of a

    void start() const {
        for (u32 j = 0; j < 8; ++j) t[j] = 0;
        t[15] = 0;
    }

    template <u32 R>
    void row() const {
        u64 last;
        const u64 w = wordPair(a + 2 * R);
        if (b != nullptr) {
            // The rows read the operands from their assembly only.
            t[R + 8] = rowAddAdx<8>(t + R, w, reinterpret_cast<const u64*>(b), 0, last);
        } else if constexpr (R < 7) {
            t[R + 8] = rowAddAdx<7 - R>(t + 2 * R + 1, w, reinterpret_cast<const u64*>(a) + R + 1,
                                        0, last);
        }
    }

    // t = 2t + the squares: the doubling in the carry flag, the squares in the overflow flag.
    void end() const {
        if (b != nullptr) return;
#define KF_SQUARE_LIMB(i)                                                    \
    "movq " #i "*8(%[a]), %%rdx\n\t"                                        \
    "mulxq %%rdx, %[lo], %[hi]\n\t"                                         \
    "movq (2*" #i ")*8(%[t]), %[v]\n\t"                                     \
    "adcxq %[v], %[v]\n\t"                                                  \
    "adoxq %[lo], %[v]\n\t"                                                 \
    "movq %[v], (2*" #i ")*8(%[t])\n\t"                                     \
    "movq (2*" #i "+1)*8(%[t]), %[v]\n\t"                                   \
    "adcxq %[v], %[v]\n\t"                                                  \
    "adoxq %[hi], %[v]\n\t"                                                 \
    "movq %[v], (2*" #i "+1)*8(%[t])\n\t"
        u64 lo, hi, v, zero;
        asm volatile("xorl %k[zero], %k[zero]\n\t" KF_SQUARE_LIMB(0) KF_SQUARE_LIMB(1)
                         KF_SQUARE_LIMB(2) KF_SQUARE_LIMB(3) KF_SQUARE_LIMB(4) KF_SQUARE_LIMB(5)
                             KF_SQUARE_LIMB(6) KF_SQUARE_LIMB(7)
                     : [lo] "=&r"(lo), [hi] "=&r"(hi), [v] "=&r"(v), [zero] "=&r"(zero)
                     : [t] "r"(t), [a] "r"(a)
                     : "rdx", "cc", "memory");
#undef KF_SQUARE_LIMB
    }
};

template <u32... R>
void productRows16(const ProductRows16& p, std::integer_sequence<u32, R...>) {
    p.start();
    (p.row<R>(), ...);
    p.end();
}

template <u32... R>
void productRows16Pair(const ProductRows16& p, const ProductRows16& q,
                       std::integer_sequence<u32, R...>) {
    p.start();
    q.start();
    ((p.row<R>(), q.row<R>()), ...);
    p.end();
    q.end();
}

// The end of the reduction at 16 or 32 words with the ADX row. The words the word form leaves
// are z mod normModulus for the value z = x + top * 2^(32n) the fold left: the one value below
// normModulus that is congruent to z modulo it (either step of the word form ends in the one
// value of its range). Here the quotient comes at once from the top limbs, z's top two over
// normModulus's top one, which is the exact quotient unless z / normModulus lies within about
// 2^-30 of a whole number; one row takes its multiple away, and the rare value the estimate
// missed is put right by whole additions or subtractions. No branch depends on the data
// otherwise.
template <u32 F>
void finishAdx(const MpModContext& ctx, u32* x, i64 top, u32* out) {
    constexpr u32 n = 2 * F, R = MP_LIMB_ROW(n);
    const u64* normRows = ctx.limbRows + 4 * R;    // normModulus to add, then to subtract
    const u64 ntop = normRows[F - 1];
    const u64 zt = wordPair(x + n - 2);

    // floor((top : zt) / ntop) for the signed top (|top| <= 2^32), made non-negative by adding
    // 2^34 ntop; the high part stays below ntop, so the 64-bit divide cannot overflow.
    constexpr u64 OFFSET = u64(1) << 34;
    const u64 low = zt + (ntop << 34);
    const u64 high = u64(top) + (ntop >> 30) + (low < zt ? 1 : 0);
    u64 q, rem;
    asm("divq %[d]" : "=a"(q), "=d"(rem) : "a"(low), "d"(high), [d] "r"(ntop) : "cc");
    const i64 quotient = i64(q - OFFSET);

    // z -= quotient * normModulus: subtract |quotient| times it, or add it for a negative
    // quotient; the top limb is then zero unless the estimate missed. The row reads and
    // writes x as limbs from its assembly only.
    const u64 neg = u64(quotient >> 63);
    const u64 w = (u64(quotient) ^ neg) - neg;
    const u64* row = normRows + (~neg & R);
    u64 last;
    u64 zTop = rowAddAdx<F>(reinterpret_cast<u64*>(x), w, row, u64(top) - w * row[F], last);
    if (zTop != 0 || last >= ntop) {
        const u32* norm = ctx.normModulus;
        while (i64(zTop) < 0) zTop += Mp_Add(x, x, norm, n);
        while (zTop != 0 || Mp_Compare(x, norm, n) >= 0) zTop -= Mp_Sub(x, x, norm, n);
    }
    std::memcpy(out, x, sizeof(u32) * n);
}

}  // namespace

void Mp_LimbsProductAdx16(u64* t, const u32* a, const u32* b) {
    productRows16({t, a, b}, std::make_integer_sequence<u32, 8>{});
}

void Mp_LimbsProductPairAdx16(u64* t1, const u32* a1, const u32* b1, u64* t2, const u32* a2,
                              const u32* b2) {
    productRows16Pair({t1, a1, b1}, {t2, a2, b2}, std::make_integer_sequence<u32, 8>{});
}

// Both products of Mp_ModMulPair at 16 words, their rows in turn.
int Mp_LimbsProductPairAdx(MpModContext& c1, const u32* a1, const u32* b1, MpModContext& c2,
                           const u32* a2, const u32* b2) {
    if (c1.digits != 16 || c2.digits != 16) return 0;
    Mp_LimbsProductPairAdx16(reinterpret_cast<u64*>(c1.lo), a1, b1, reinterpret_cast<u64*>(c2.lo),
                             a2, b2);
    return 1;
}

int Mp_LimbsFinishAdx(const MpModContext& ctx, u32* x, i64 top, u32* out) {
    if (ctx.limbRows == nullptr) return 0;
    if (ctx.digits == 16) finishAdx<8>(ctx, x, top, out);
    else if (ctx.digits == 32) finishAdx<16>(ctx, x, top, out);
    else return 0;
    return 1;
}

}  // namespace kf
