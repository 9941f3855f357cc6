// Small-prime table, Fermat and Solovay-Strassen tests, and the incremental prime search.
#include <array>
#include <cstdint>

#include "mp.h"
#include "mp_mont.h"
#include "secure.h"

namespace kf {
namespace {

// The odd primes 3..1021: the ten primes up to 31, then every odd number from 37 to 1023 that
// none of them divides (37 * 37 > 1023, so those are exactly the primes). Built by the compiler,
// so concurrent first uses share a finished table.
constexpr std::array<u32, MP_SMALL_PRIME_COUNT> buildSmallPrimes() {
    std::array<u32, MP_SMALL_PRIME_COUNT> t{};
    constexpr u32 seedPrimes[10] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31};
    u32 count = 0;
    for (u32 p : seedPrimes) t[count++] = p;
    for (u32 c = 37; c <= 1023; c += 2) {
        bool composite = false;
        for (u32 p : seedPrimes) composite = composite || c % p == 0;
        if (!composite) t[count++] = c;
    }
    return t;
}
constexpr std::array<u32, MP_SMALL_PRIME_COUNT> kSmallPrimes = buildSmallPrimes();
static_assert(kSmallPrimes[0] == 3 && kSmallPrimes[MP_SMALL_PRIME_COUNT - 1] == 1021);

// The primes from 1031 up to SIEVE_LIMIT, for a second sieve pass. A candidate with such a
// factor is composite: the tests below refuse it (short of a pseudoprime to all eight bases
// with a factor there, which would make a broken key), and excluding it spares their
// exponentiations, where the search spends its time: about three candidates in ten that pass
// the table's sieve fail here.
constexpr u32 SIEVE_LIMIT = 1u << 14;
constexpr u32 SIEVE_PRIME_COUNT = 1900 - 172;     // the primes below 2^14, less those to 1021

constexpr std::array<u16, SIEVE_PRIME_COUNT> buildSievePrimes() {
    std::array<bool, SIEVE_LIMIT> composite{};
    for (u32 i = 2; i * i < SIEVE_LIMIT; ++i) {
        if (composite[i]) continue;
        for (u32 j = i * i; j < SIEVE_LIMIT; j += i) composite[j] = true;
    }
    std::array<u16, SIEVE_PRIME_COUNT> t{};
    u32 count = 0;
    for (u32 c = 1025; c < SIEVE_LIMIT; c += 2) {
        if (!composite[c]) t[count++] = u16(c);
    }
    return t;
}
constexpr std::array<u16, SIEVE_PRIME_COUNT> kSievePrimes = buildSievePrimes();
static_assert(kSievePrimes[0] == 1031 && kSievePrimes[SIEVE_PRIME_COUNT - 1] == 16381);
static_assert(SIEVE_PRIME_COUNT % 2 == 0);

constexpr u32 FERMAT_BASE = 1155;            // 3 * 5 * 7 * 11
constexpr u32 SS_ROUNDS = 7;                 // the bases 3, 5, 7, 11, 13, 17, 19
constexpr u32 WINDOW = 1024;                 // offsets sieved per attempt

u32 modWord(const u32* a, u32 len, u32 p) {
    u64 r = 0;
    for (u32 i = len; i > 0; --i) r = ((r << 32) | a[i - 1]) % p;
    return u32(r);
}

// x = x * c mod m (n words) for m with the top bit of word n - 1 set: the product's top word
// over m's gives the quotient or up to two more (Knuth's estimate), corrected by adding m.
void mulWordMod(u32* x, u32 c, const u32* m, u32 n) {
    const u32 top = Mp_MulWord(x, x, c, n);
    u64 q = ((u64(top) << 32) | x[n - 1]) / m[n - 1];
    if (q > 0xFFFFFFFFu) q = 0xFFFFFFFFu;
    std::int64_t hi = std::int64_t(top) - std::int64_t(Mp_MulSubWord(x, u32(q), m, n));
    while (hi < 0) hi += Mp_Add(x, x, m, n);
}

// out = b^e mod m (n words) for a one-word base, as the tests take them: squarings by
// Montgomery products and, per window of e, one product with a power of b that fits a word,
// instead of a product of full numbers. The candidates are public, so the steps may follow
// them. For an even n up to the Montgomery width and m with its top bit set (R mod m = R - m);
// false otherwise, and the caller takes the general exponentiation.
bool smallBasePower(u32* out, u32 b, const u32* e, const u32* m, u32 n) {
    if (n == 0 || n % 2 != 0 || n > MP_MONT_MAX_WORDS || (m[n - 1] >> 31) == 0 || b < 2) {
        return false;
    }
    u32 k = 1;                                   // window bits: b^(2^k - 1) must fit a word
    while (k < 4) {
        u64 v = 1;
        for (u32 i = 0; i < (2u << k) - 1 && v <= 0xFFFFFFFFu; ++i) v *= b;
        if (v > 0xFFFFFFFFu) break;
        ++k;
    }
    u32 power[16] = {1};
    for (u32 v = 1; v < (1u << k); ++v) power[v] = power[v - 1] * b;
    const u32 eb = Mp_Bits(e, n);
    u32 x[MP_MONT_MAX_WORDS], unit[MP_MONT_MAX_WORDS] = {1};
    u64 borrow = 0;
    for (u32 i = 0; i < n; ++i) {                // R mod m = R - m, as m > R / 2
        const u64 d = 0 - u64(m[i]) - borrow;
        x[i] = u32(d);
        borrow = (d >> 32) & 1;
    }
    if (eb == 0) {
        Mp_SetWord(out, 1, n);
        return true;
    }
    MpMont mont;
    Mp_MontInit(mont, m, n);
    auto bits = [e](u32 pos, u32 width) {        // bits pos .. pos + width - 1 of e
        u32 v = 0;
        for (u32 i = width; i-- > 0;) v = 2 * v + ((e[(pos + i) / 32] >> ((pos + i) % 32)) & 1);
        return v;
    };
    u32 pos = (eb - 1) / k * k;
    mulWordMod(x, power[bits(pos, eb - pos)], m, n);
    while (pos > 0) {
        pos -= k;
        for (u32 i = 0; i < k; ++i) Mp_MontMul(mont, x, x, x);
        if (const u32 v = bits(pos, k); v != 0) mulWordMod(x, power[v], m, n);
    }
    Mp_MontMul(mont, out, x, unit);
    return true;
}

}  // namespace

u32 Mp_SmallPrimes() { return MP_SMALL_PRIME_COUNT; }
const u32* Mp_SmallPrimeTable() { return kSmallPrimes.data(); }

int Mp_FermatTest(const u32* n, u32 len) {
    if (len == 0) return 0;
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * 3 * len)) return 0;
    u32* exp = reinterpret_cast<u32*>(scratch.data());
    u32* base = exp + len;
    u32* r = base + len;
    for (u32 i = 0; i < len; ++i) exp[i] = n[i];
    exp[0] -= 1;                             // n is odd: no borrow
    base[0] = FERMAT_BASE;
    const bool odd = (n[0] & 1) != 0;
    if (!(odd && smallBasePower(r, FERMAT_BASE, exp, n, len)) &&
        !(odd ? Mp_ModExpOdd(r, base, exp, n, len, nullptr) : Mp_ModExp(r, base, exp, n, len)))
        return 0;
    return Mp_Digits(r, len) == 1 && r[0] == 1 ? 1 : 0;
}

int Mp_SolovayStrassenTest(const u32* n, u32 len, u32 rounds) {
    if (len == 0 || rounds > MP_SMALL_PRIME_COUNT) return 0;
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * 5 * len)) return 0;
    u32* exp = reinterpret_cast<u32*>(scratch.data());   // (n - 1) / 2
    u32* base = exp + len;
    u32* r = base + len;
    u32* nMinus1 = r + len;
    u32* nw = nMinus1 + len;
    for (u32 i = 0; i < len; ++i) exp[i] = nMinus1[i] = n[i];
    Mp_ShiftRight(exp, len, 1);
    nMinus1[0] -= 1;
    // The rounds share one modulus: its Montgomery constant is formed once.
    u32 r2[MP_MONT_MAX_WORDS];
    const bool odd = (n[0] & 1) != 0 && Mp_MontR2(r2, n, len, Mp_MontWidth(n, len));
    for (u32 round = 0; round < rounds; ++round) {
        u32 b = kSmallPrimes[round];
        for (u32 i = 0; i < len; ++i) nw[i] = n[i];
        int j = Mp_Jacobi(b, nw, len);
        Mp_SetWord(base, b, len);
        if (!(odd && smallBasePower(r, b, exp, n, len)) &&
            !(odd ? Mp_ModExpOdd(r, base, exp, n, len, r2) : Mp_ModExp(r, base, exp, n, len)))
            return 0;
        int v = 2;
        if (Mp_Digits(r, len) == 1 && r[0] == 1) v = 1;
        else if (Mp_Compare(r, nMinus1, len) == 0) v = -1;
        if (j != v) return 0;
    }
    return 1;
}

int Mp_GeneratePrime(u32* out, u32* seed, u32 w) {
    if (w == 0) return 0;
    seed[w - 1] |= w > 2 ? 0xC0000000u : 0x80000000u;
    seed[0] &= ~0x801u;                      // even, and word 0 + offset never carries
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * w + WINDOW)) return 0;
    u32* candidate = reinterpret_cast<u32*>(scratch.data());
    u8* excluded = scratch.data() + sizeof(u32) * w;

    for (u32 k = 1; k + 2 <= 2 * w; ++k) {
        seed[k / 2] ^= (k & 1) != 0 ? 0xFFFF0000u : 0x0000FFFFu;
        for (u32 i = 0; i < WINDOW; ++i) excluded[i] = (i & 1) == 0 ? 1 : 0;
        for (u32 p : kSmallPrimes) {
            u32 r = modWord(seed, w, p);
            for (u32 i = p - r; i < WINDOW; i += p) excluded[i] = 1;
        }
        // Two primes below 2^16 at a time: one remainder of the seed by their product. Each
        // excludes at most one offset of the window.
        for (u32 j = 0; j < SIEVE_PRIME_COUNT; j += 2) {
            const u32 p1 = kSievePrimes[j], p2 = kSievePrimes[j + 1];
            const u32 r = modWord(seed, w, p1 * p2);
            const u32 i1 = p1 - r % p1, i2 = p2 - r % p2;
            if (i1 < WINDOW) excluded[i1] = 1;
            if (i2 < WINDOW) excluded[i2] = 1;
        }
        for (u32 i = 1; i < WINDOW; i += 2) {
            if (excluded[i] != 0) continue;
            for (u32 j = 0; j < w; ++j) candidate[j] = seed[j];
            candidate[0] += i;
            if (Mp_FermatTest(candidate, w) && Mp_SolovayStrassenTest(candidate, w, SS_ROUNDS)) {
                for (u32 j = 0; j < w; ++j) out[j] = candidate[j];
                return 1;
            }
        }
    }
    return 0;
}

}  // namespace kf
