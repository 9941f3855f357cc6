// mp_support.h - operands for the multi-precision tests: numbers as word vectors, random
// operands shaped to stress carries and estimates, and conversions to OpenSSL's BIGNUM.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#ifdef KF_HAVE_OPENSSL
#include <openssl/bn.h>
#endif

namespace mptest {

using Num = std::vector<std::uint32_t>;

// Random numbers of n words with `digits` significant words, in one of several shapes:
// uniform words, all ones, sparse words, a small top word, or long runs of zeros and ones.
class Operands {
public:
    explicit Operands(std::uint64_t seed) : rng_(seed) {}

    Num Make(std::uint32_t n, std::uint32_t digits) {
        Num a(n, 0);
        if (digits == 0) return a;
        unsigned shape = Below(5);
        for (std::uint32_t i = 0; i < digits; ++i) {
            switch (shape) {
                case 0: a[i] = Word(); break;
                case 1: a[i] = 0xFFFFFFFFu; break;
                case 2: a[i] = Below(4) == 0 ? Word() : 0; break;
                case 3: a[i] = Word(); break;
                default: a[i] = Below(2) == 0 ? 0xFFFFFFFFu : (Below(2) == 0 ? 0 : Word()); break;
            }
        }
        std::uint32_t top = shape == 3 ? 1 + Below(7) : Word();
        a[digits - 1] = top == 0 ? 1 : top;
        return a;
    }
    // A number of n words with 1..n significant words.
    Num Any(std::uint32_t n) { return Make(n, 1 + Below(n)); }
    std::uint32_t Word() { return static_cast<std::uint32_t>(rng_()); }
    unsigned Below(unsigned k) { return static_cast<unsigned>(rng_() % k); }

private:
    std::mt19937_64 rng_;
};

inline Num Widen(const Num& a, std::size_t n) {
    Num r(a);
    r.resize(n, 0);
    return r;
}

#ifdef KF_HAVE_OPENSSL
struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};

inline BIGNUM* ToBn(const std::uint32_t* a, std::size_t n) {
    std::vector<unsigned char> le(4 * n);
    for (std::size_t i = 0; i < n; ++i)
        for (unsigned k = 0; k < 4; ++k) le[4 * i + k] = static_cast<unsigned char>(a[i] >> (8 * k));
    return BN_lebin2bn(le.data(), static_cast<int>(le.size()), nullptr);
}
inline BIGNUM* ToBn(const Num& a) { return ToBn(a.data(), a.size()); }

// FromBn returns b over n words; b must fit.
inline Num FromBn(const BIGNUM* b, std::size_t n) {
    std::vector<unsigned char> le(4 * n);
    if (BN_bn2lebinpad(b, le.data(), static_cast<int>(le.size())) < 0) return Num();
    Num r(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (unsigned k = 0; k < 4; ++k) r[i] |= std::uint32_t(le[4 * i + k]) << (8 * k);
    return r;
}
#endif

}  // namespace mptest
