// Arbitrary moduli and values through the modular reduction: every instruction set's column
// kernels must reach the words of the word-by-word fold, paired products must be the single
// ones, and the two divisions must agree. For an odd modulus of an even word count every
// Montgomery kernel (up to 64 words) must give the word kernel's words, below the modulus, and
// the fixed-window exponentiation the sliding-window one's. The one-word remainder, inverse
// and exact quotient must agree with the division.
// Input: a byte choosing the word count n (1..66), then the modulus (n words) and the value
// (2n words), little-endian, missing bytes zero.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "../tests/crypto/mp_reference.h"
#include "mp.h"
#include "mp_columns.h"
#include "mp_mont.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using mptest::Num;
    if (size == 0) return 0;
    const kf::u32 n = 1 + data[0] % 66;
    Num words(3 * n, 0);
    std::memcpy(words.data(), data + 1, std::min(size - 1, 4 * words.size()));
    Num m(words.begin(), words.begin() + n), x(words.begin() + n, words.end());
    if (m[n - 1] == 0) m[n - 1] = 1;

    for (kf::MpKernelSet set : {kf::MP_KERNELS_WORDS, kf::MP_KERNELS_SSE2, kf::MP_KERNELS_AVX2,
                               kf::MP_KERNELS_LIMBS, kf::MP_KERNELS_LIMBS_ADX}) {
        const kf::MpColumnKernels* kernels = kf::Mp_ColumnKernelsFor(set);
        if (kernels == nullptr) continue;
        kf::MpModContext ctx;
        if (!kf::Mp_ModContextCreate(ctx, m.data(), n)) std::abort();
        ctx.kernels = kernels;
        Num expect = mptest::ReferenceReduce(ctx, x);
        std::memcpy(ctx.work, x.data(), 4 * x.size());
        Num out(n);
        kf::Mp_ModReduce(ctx, ctx.work, out.data());
        if (out != expect) std::abort();

        // The value's halves as factors: their product and the square of one, paired in two
        // contexts of the same modulus, against the single operations.
        kf::MpModContext other;
        if (!kf::Mp_ModContextCreate(other, m.data(), n)) std::abort();
        other.kernels = kernels;
        const kf::u32* a = x.data();
        const kf::u32* b = x.data() + n;
        Num mul(n), square(n), pairMul(n), pairSquare(n);
        kf::Mp_ModMul(ctx, mul.data(), a, b);
        kf::Mp_ModSquare(ctx, square.data(), b);
        kf::Mp_ModMulPair(ctx, pairMul.data(), a, b, other, pairSquare.data(), b, nullptr);
        if (pairMul != mul || pairSquare != square) std::abort();
        kf::Mp_ModContextFree(other);
        kf::Mp_ModContextFree(ctx);
    }

    if (n % 2 == 0 && n <= 64 && (m[0] & 1) != 0) {
        // The value's halves taken below m as the two factors.
        Num a(n), b(n), expect(n), expectSquare(n), out(n), square(n), pairSquare(n), pairOut(n);
        kf::Mp_Mod(a.data(), x.data(), m.data(), n, n);
        kf::Mp_Mod(b.data(), x.data() + n, m.data(), n, n);
        kf::MpMont mont;
        kf::Mp_MontInit(mont, m.data(), n);
        const kf::MpMontKernel* words = kf::Mp_MontKernelFor(kf::MP_MONT_WORDS);
        words->mul(expect.data(), a.data(), b.data(), m.data(), mont.m0inv, n);
        words->mul(expectSquare.data(), a.data(), a.data(), m.data(), mont.m0inv, n);
        if (kf::Mp_Compare(expect.data(), m.data(), n) >= 0) std::abort();
        for (kf::MpMontKernelSet set : {kf::MP_MONT_LIMBS, kf::MP_MONT_LIMBS_ADX}) {
            const kf::MpMontKernel* k = kf::Mp_MontKernelFor(set);
            if (k == nullptr) continue;
            k->mul(out.data(), a.data(), b.data(), m.data(), mont.m0inv, n);
            k->mul(square.data(), a.data(), a.data(), m.data(), mont.m0inv, n);
            k->mulPair(pairOut.data(), a.data(), b.data(), m.data(), mont.m0inv,
                       pairSquare.data(), a.data(), a.data(), m.data(), mont.m0inv, n);
            // A square (one array for both factors) may take a kernel of its own.
            if (out != expect || pairOut != expect || square != expectSquare ||
                pairSquare != expectSquare) {
                std::abort();
            }
        }
        // The fixed-window exponentiation against the sliding-window one (small widths: the
        // exponent has all of n's bits). 0^0 is 1 there, 0 for the sliding window.
        const kf::u32 mBits = kf::Mp_Bits(m.data(), n);
        const bool zeroToZero = kf::Mp_Digits(a.data(), n) == 0 && kf::Mp_Digits(b.data(), n) == 0;
        if (n <= 16 && mBits >= 2 && !zeroToZero) {
            if (!kf::Mp_ModExpCt(out.data(), a.data(), b.data(), m.data(), mBits, n) ||
                !kf::Mp_ModExp(expect.data(), a.data(), b.data(), m.data(), n) || out != expect) {
                std::abort();
            }
        }
    }

    // The one-word arithmetic of key derivation: the remainder by m's low word against the
    // division, its inverse, and the exact quotient of a multiple.
    const kf::u32 d = m[0] == 0 ? 1 : m[0];
    kf::u32 rd = 0;
    if (!kf::Mp_Mod(&rd, x.data(), &d, 2 * n, 1) || kf::Mp_CtModWord(x.data(), 2 * n, d) != rd) {
        std::abort();
    }
    if (d % 2 != 0 && d >= 3) {
        kf::u32 inv = 0, g = d, h = rd;
        const kf::u32 ok = kf::Mp_CtInvModWord(&inv, rd, d);
        while (h != 0) g = std::exchange(h, g % h);
        if (ok != (g == 1 ? 0xFFFFFFFFu : 0u) || (g == 1 && kf::u64(rd) * inv % d != 1)) {
            std::abort();
        }
        Num multiple(2 * n + 1), quotient(2 * n + 1);
        multiple[2 * n] = kf::Mp_MulWord(multiple.data(), x.data(), d, 2 * n);
        kf::Mp_CtDivExactWord(quotient.data(), multiple.data(), d, 2 * n + 1);
        if (!std::equal(x.begin(), x.end(), quotient.begin()) || quotient[2 * n] != 0) {
            std::abort();
        }
    }

    Num r1(n), q(2 * n), r2(n);
    if (!kf::Mp_Mod(r1.data(), x.data(), m.data(), 2 * n, n)) std::abort();
    if (!kf::Mp_DivMod(q.data(), r2.data(), x.data(), m.data(), 2 * n, n)) std::abort();
    if (r1 != r2 || kf::Mp_Compare(r1.data(), m.data(), n) >= 0) std::abort();
    return 0;
}
