// Run under Valgrind's memcheck: the key derivation from two chosen primes, with the primes
// marked undefined, so that memcheck reports every branch and every memory address that
// depends on them. There must be none. The primes come from the prime search of a fixed seed
// (which may branch on its candidates, and runs before the marking); the derived key must be
// the one RSA_GenerateKey makes from that seed, whichever order the primes come in. What is
// public by design is marked defined where it leaves: the result and the key written.
//
// Usage: ct_keygen words|limbs|adx. The kernel set is forced on even where the processor the
// tool shows lacks it; a set this build does not have exits with 77 (skipped).
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>

#include "ct_support.h"
#include "rsa.h"

namespace {

int failures = 0;

void check(bool ok, const char* what, kf::u32 L) {
    if (!ok) {
        std::fprintf(stderr, "ct_keygen: %s (L = %u)\n", what, L);
        ++failures;
    }
}

const kf::u8 E65537[3] = {0x01, 0x00, 0x01};

// The seven fields of a key, as RSA_GenerateKey writes them.
struct Key {
    kf::u8 f[7][128];
};

// A key of L bytes from a fixed seed, and the same key derived from its primes in both orders
// with the primes secret.
void deriveFromSecretPrimes(kf::u32 L, kf::u32 salt) {
    kf::u32 seed[32];
    for (kf::u32 i = 0; i < 32; ++i) seed[i] = 0x9E3779B9u * (i + 1) ^ salt;
    Key want{};
    check(kf::RSA_GenerateKey(seed, want.f[0], want.f[1], want.f[2], want.f[3], want.f[4],
                              want.f[5], want.f[6], L, E65537, 3) == 0,
          "RSA_GenerateKey", L);
    for (int swapped = 0; swapped < 2; ++swapped) {
        kf::u8 a[64], b[64];
        std::memcpy(a, want.f[swapped != 0 ? 3 : 2], L / 2);
        std::memcpy(b, want.f[swapped != 0 ? 2 : 3], L / 2);
        VALGRIND_MAKE_MEM_UNDEFINED(a, sizeof a);
        VALGRIND_MAKE_MEM_UNDEFINED(b, sizeof b);
        Key got{};
        KfResult rc = kf::RSA_DeriveKey(a, b, got.f[0], got.f[1], got.f[2], got.f[3], got.f[4],
                                        got.f[5], got.f[6], L, E65537, 3);
        VALGRIND_MAKE_MEM_DEFINED(&rc, sizeof rc);
        VALGRIND_MAKE_MEM_DEFINED(&got, sizeof got);
        check(rc == 0, "RSA_DeriveKey", L);
        check(std::memcmp(&got, &want, sizeof got) == 0, "the key of the seed", L);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (int rc = cttest::UseKernelSet(argc, argv, "ct_keygen"); rc != 0) return rc;
    // The token's 1024-bit keys (16-word primes, the kernels' fixed width), and 576 bits: the
    // nine-word primes are taken over ten words.
    deriveFromSecretPrimes(128, 1);
    deriveFromSecretPrimes(72, 2);
    return failures == 0 ? 0 : 1;
}
