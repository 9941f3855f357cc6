// mp_limbs.h - the assembly rows of the 64-bit limb kernels (x86-64), shared by mp_limbs.cpp
// (products and the fold) and mp_limbs_adx.cpp (the pieces that need MULX, ADOX and ADCX).
//
// A row adds or subtracts w times a run of limbs to or from the limbs at Xb, with its carry
// chains inside one assembly statement, as no flag may cross from one statement to the next.
#pragma once

#include "mp_columns.h"

namespace kf {
namespace limbs {

__extension__ typedef unsigned __int128 u128;

inline u64 wordPair(const u32* p) { return u64(p[0]) | u64(p[1]) << 32; }

// The row of a fixed-width fold step: Xb[0..F) -= w * rs[0..F) (limbs), returning what the row
// still takes from limb F (its carry word and the borrow). In blocks of four limbs: the
// products, their sum (one carry chain) and its subtraction (one borrow chain); both chains end
// in the high word of the block's top product, which stays below 2^32 + 2 and starts the next
// block, so no flag crosses a block or a multiply. The last block leaves its top limb in h0
// too, for the next step, which would otherwise wait for it to come back from memory.
#define KF_ROW_BLOCK(c0, c1, c2, c3) KF_ROW_PRODUCTS(c0, c1, c2, c3)         \
    "sbbq %%rax, " #c3 "*8(%[x])\n\t"                                        \
    "adcq $0, %%rdx\n\t"                                                     \
    "movq %%rdx, %[owed]\n\t"
#define KF_ROW_LAST(c0, c1, c2, c3) KF_ROW_PRODUCTS(c0, c1, c2, c3)          \
    "movq " #c3 "*8(%[x]), %[h0]\n\t"                                        \
    "sbbq %%rax, %[h0]\n\t"                                                  \
    "movq %[h0], " #c3 "*8(%[x])\n\t"                                        \
    "adcq $0, %%rdx\n\t"                                                     \
    "movq %%rdx, %[owed]\n\t"
#define KF_ROW_PRODUCTS(c0, c1, c2, c3)                                      \
    "movq " #c0 "*8(%[r]), %%rax\n\t"                                        \
    "mulq %[w]\n\t"                                                          \
    "movq %%rax, %[l0]\n\t"                                                  \
    "movq %%rdx, %[h0]\n\t"                                                  \
    "movq " #c1 "*8(%[r]), %%rax\n\t"                                        \
    "mulq %[w]\n\t"                                                          \
    "movq %%rax, %[l1]\n\t"                                                  \
    "movq %%rdx, %[h1]\n\t"                                                  \
    "movq " #c2 "*8(%[r]), %%rax\n\t"                                        \
    "mulq %[w]\n\t"                                                          \
    "movq %%rax, %[l2]\n\t"                                                  \
    "movq %%rdx, %[h2]\n\t"                                                  \
    "movq " #c3 "*8(%[r]), %%rax\n\t"                                        \
    "mulq %[w]\n\t"                                                          \
    "addq %[owed], %[l0]\n\t"                                                \
    "adcq %[h0], %[l1]\n\t"                                                  \
    "adcq %[h1], %[l2]\n\t"                                                  \
    "adcq %[h2], %%rax\n\t"                                                  \
    "adcq $0, %%rdx\n\t"                                                     \
    "subq %[l0], " #c0 "*8(%[x])\n\t"                                        \
    "sbbq %[l1], " #c1 "*8(%[x])\n\t"                                        \
    "sbbq %[l2], " #c2 "*8(%[x])\n\t"

#define KF_ROW_OPERANDS                                                      \
    : [owed] "+&r"(owed), [l0] "=&r"(l0), [l1] "=&r"(l1), [l2] "=&r"(l2),     \
      [h0] "=&r"(h0), [h1] "=&r"(h1), [h2] "=&r"(h2)                         \
    : [x] "r"(Xb), [r] "r"(rs), [w] "r"(u64(w))                              \
    : "rax", "rdx", "cc", "memory"

// rowSub also sets last to the new Xb[F - 1].
template <u32 F>
u64 rowSub(u64* Xb, u32 w, const u32* rs, u64& last);

template <>
inline u64 rowSub<8>(u64* Xb, u32 w, const u32* rs, u64& last) {
    u64 owed = 0, l0, l1, l2, h0, h1, h2;
    asm volatile(KF_ROW_BLOCK(0, 1, 2, 3) KF_ROW_LAST(4, 5, 6, 7) KF_ROW_OPERANDS);
    last = h0;
    return owed;
}

template <>
inline u64 rowSub<16>(u64* Xb, u32 w, const u32* rs, u64& last) {
    u64 owed = 0, l0, l1, l2, h0, h1, h2;
    asm volatile(KF_ROW_BLOCK(0, 1, 2, 3) KF_ROW_BLOCK(4, 5, 6, 7) KF_ROW_BLOCK(8, 9, 10, 11)
                     KF_ROW_LAST(12, 13, 14, 15) KF_ROW_OPERANDS);
    last = h0;
    return owed;
}

#undef KF_ROW_BLOCK
#undef KF_ROW_LAST
#undef KF_ROW_PRODUCTS
#undef KF_ROW_OPERANDS

// The row of the fold with MULX, ADOX and ADCX (BMI2 and ADX): Xb[0..F) += w * row[0..F), the
// sum of the products in the overflow flag and the addition in the carry flag, side by side,
// so the row's latency is about its length. The row is one of the context's limb rows, so the
// subtraction of the residue is an addition and needs no complement per limb. Returns bias
// plus the limb carried out; last receives the new Xb[F - 1].
#define KF_ADX_ADD_LIMB(j, hiPrev, hiCur)                                    \
    "mulxq " #j "*8(%[r]), %[lo], %[" #hiCur "]\n\t"                        \
    "adoxq %[" #hiPrev "], %[lo]\n\t"                                       \
    "adcxq " #j "*8(%[x]), %[lo]\n\t"                                       \
    "movq %[lo], " #j "*8(%[x])\n\t"

#define KF_ADX_ADD_FIRST                                                     \
    "xorl %k[zero], %k[zero]\n\t" /* clears both flags */                   \
    "mulxq 0(%[r]), %[lo], %[ha]\n\t"                                       \
    "adcxq 0(%[x]), %[lo]\n\t"                                              \
    "movq %[lo], 0(%[x])\n\t"
#define KF_ADX_ADD_LAST(h)                                                   \
    "adoxq %[bias], %[" #h "]\n\t" /* the top product's high limb, both carries */ \
    "adcxq %[zero], %[" #h "]\n\t"
#define KF_ADX_ADD_OPERANDS                                                  \
    : [lo] "=&r"(lo), [ha] "=&r"(ha), [hb] "=&r"(hb), [zero] "=&r"(zero)     \
    : [x] "r"(Xb), [r] "r"(row), "d"(w), [bias] "r"(bias)                    \
    : "cc", "memory"
// A row of K limbs; the last high limb is in ha for an odd K, in hb for an even one.
#define KF_ADX_ROW(limbs, h)                                                 \
    {                                                                        \
        u64 lo, ha, hb, zero;                                                \
        asm volatile(KF_ADX_ADD_FIRST limbs KF_ADX_ADD_LAST(h) KF_ADX_ADD_OPERANDS); \
        last = lo;                                                           \
        return h;                                                            \
    }
#define KF_ADX_LIMBS_2 KF_ADX_ADD_LIMB(1, ha, hb)
#define KF_ADX_LIMBS_3 KF_ADX_LIMBS_2 KF_ADX_ADD_LIMB(2, hb, ha)
#define KF_ADX_LIMBS_4 KF_ADX_LIMBS_3 KF_ADX_ADD_LIMB(3, ha, hb)
#define KF_ADX_LIMBS_5 KF_ADX_LIMBS_4 KF_ADX_ADD_LIMB(4, hb, ha)
#define KF_ADX_LIMBS_6 KF_ADX_LIMBS_5 KF_ADX_ADD_LIMB(5, ha, hb)
#define KF_ADX_LIMBS_7 KF_ADX_LIMBS_6 KF_ADX_ADD_LIMB(6, hb, ha)
#define KF_ADX_LIMBS_8 KF_ADX_LIMBS_7 KF_ADX_ADD_LIMB(7, ha, hb)
#define KF_ADX_LIMBS_9 KF_ADX_LIMBS_8 KF_ADX_ADD_LIMB(8, hb, ha)
#define KF_ADX_LIMBS_10 KF_ADX_LIMBS_9 KF_ADX_ADD_LIMB(9, ha, hb)
#define KF_ADX_LIMBS_11 KF_ADX_LIMBS_10 KF_ADX_ADD_LIMB(10, hb, ha)
#define KF_ADX_LIMBS_12 KF_ADX_LIMBS_11 KF_ADX_ADD_LIMB(11, ha, hb)
#define KF_ADX_LIMBS_13 KF_ADX_LIMBS_12 KF_ADX_ADD_LIMB(12, hb, ha)
#define KF_ADX_LIMBS_14 KF_ADX_LIMBS_13 KF_ADX_ADD_LIMB(13, ha, hb)
#define KF_ADX_LIMBS_15 KF_ADX_LIMBS_14 KF_ADX_ADD_LIMB(14, hb, ha)
#define KF_ADX_LIMBS_16 KF_ADX_LIMBS_15 KF_ADX_ADD_LIMB(15, ha, hb)

// The row of K limbs: 1 to 8, and 16.
template <u32 K>
u64 rowAddAdx(u64* Xb, u64 w, const u64* row, u64 bias, u64& last);

#define KF_ADX_ROW_ARGS u64* Xb, u64 w, const u64* row, u64 bias, u64& last
template <> inline u64 rowAddAdx<1>(KF_ADX_ROW_ARGS) KF_ADX_ROW("", ha)
template <> inline u64 rowAddAdx<2>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_2, hb)
template <> inline u64 rowAddAdx<3>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_3, ha)
template <> inline u64 rowAddAdx<4>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_4, hb)
template <> inline u64 rowAddAdx<5>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_5, ha)
template <> inline u64 rowAddAdx<6>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_6, hb)
template <> inline u64 rowAddAdx<7>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_7, ha)
template <> inline u64 rowAddAdx<8>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_8, hb)
template <> inline u64 rowAddAdx<16>(KF_ADX_ROW_ARGS) KF_ADX_ROW(KF_ADX_LIMBS_16, hb)
#undef KF_ADX_ROW_ARGS
#undef KF_ADX_ROW
#undef KF_ADX_LIMBS_2
#undef KF_ADX_LIMBS_3
#undef KF_ADX_LIMBS_4
#undef KF_ADX_LIMBS_5
#undef KF_ADX_LIMBS_6
#undef KF_ADX_LIMBS_7
#undef KF_ADX_LIMBS_8
#undef KF_ADX_LIMBS_9
#undef KF_ADX_LIMBS_10
#undef KF_ADX_LIMBS_11
#undef KF_ADX_LIMBS_12
#undef KF_ADX_LIMBS_13
#undef KF_ADX_LIMBS_14
#undef KF_ADX_LIMBS_15
#undef KF_ADX_LIMBS_16
#undef KF_ADX_ADD_FIRST
#undef KF_ADX_ADD_LAST
#undef KF_ADX_ADD_OPERANDS
#undef KF_ADX_ADD_LIMB

}  // namespace limbs

// The pieces of mp_limbs_adx.cpp the limb kernels call, with ADX only.
// Mp_LimbsProductAdx16 sets the 16 limbs t to a * b (16 words each), or to a * a for a null b.
void Mp_LimbsProductAdx16(u64* t, const u32* a, const u32* b);
// Mp_LimbsProductPairAdx16 forms both, t1 = a1 * b1 and t2 = a2 * b2 (each a square for a null
// b), their rows in turn.
void Mp_LimbsProductPairAdx16(u64* t1, const u32* a1, const u32* b1, u64* t2, const u32* a2,
                              const u32* b2);
// Mp_LimbsProductPairAdx forms the two products of a pair at 16 words (as the kernels'
// productPair); 0 for other widths.
int Mp_LimbsProductPairAdx(MpModContext& c1, const u32* a1, const u32* b1, MpModContext& c2,
                           const u32* a2, const u32* b2);

}  // namespace kf
