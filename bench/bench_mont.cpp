// The cost of one Montgomery product of each kernel set at the widths of RSA-1024 (16 words for
// the primes, 32 for the modulus): a chain of products, each waiting for the one before, as in
// an exponentiation. Named without an implementation, so they stay out of the ratio table.
#include <benchmark/benchmark.h>

#include <string>

#include "mp_mont.h"

namespace {

using kf::u32;

// An odd modulus with its top bit set and operands below it.
struct Chain {
    u32 m[kf::MP_MONT_MAX_WORDS], x[kf::MP_MONT_MAX_WORDS], y[kf::MP_MONT_MAX_WORDS];
    u32 x2[kf::MP_MONT_MAX_WORDS];
    kf::MpMont mont;

    explicit Chain(u32 n) {
        u32 s = 0x2545F491u;
        for (u32 j = 0; j < n; ++j) {
            s = s * 1664525u + 1013904223u;
            m[j] = s;
            x[j] = s ^ 0x5A5A5A5Au;
            x2[j] = s ^ 0x3C3C3C3Cu;
            y[j] = s * 3u;
        }
        m[0] |= 1;
        m[n - 1] |= 0x80000000u;
        x[n - 1] &= 0x7FFFFFFFu;
        x2[n - 1] &= 0x7FFFFFFFu;
        y[n - 1] &= 0x7FFFFFFFu;
        kf::Mp_MontInit(mont, m, n);
    }
};

enum Shape { PRODUCT, SQUARE, PAIR };

void montChain(benchmark::State& state, kf::MpMontKernelSet set, u32 n, Shape shape) {
    const kf::MpMontKernel* k = kf::Mp_MontKernelFor(set);
    if (k == nullptr) {
        state.SkipWithError("kernel set not available");
        return;
    }
    Chain c(n);
    for (auto _ : state) {
        if (shape == PAIR) {
            k->mulPair(c.x, c.x, c.x, c.m, c.mont.m0inv, c.x2, c.x2, c.x2, c.m, c.mont.m0inv, n);
        } else {
            k->mul(c.x, c.x, shape == SQUARE ? c.x : c.y, c.m, c.mont.m0inv, n);
        }
        benchmark::DoNotOptimize(c.x);
    }
}

int registerAll() {
    const struct {
        kf::MpMontKernelSet set;
        const char* name;
    } sets[] = {{kf::MP_MONT_WORDS, "words"}, {kf::MP_MONT_LIMBS, "limbs"},
                {kf::MP_MONT_LIMBS_ADX, "adx"}};
    const struct {
        Shape shape;
        const char* name;
    } shapes[] = {{PRODUCT, "product"}, {SQUARE, "square"}, {PAIR, "pair-of-squares"}};
    for (const auto& s : sets) {
        for (u32 n : {16u, 32u}) {
            for (const auto& sh : shapes) {
                const std::string name = "Mont-" + std::to_string(n) + "w-" + s.name + "-" + sh.name;
                benchmark::RegisterBenchmark(name.c_str(), montChain, s.set, n, sh.shape);
            }
        }
    }
    return 0;
}

const int registered = registerAll();

}  // namespace
