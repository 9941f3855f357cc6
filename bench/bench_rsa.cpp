// RSA-1024 with e = 65537: the raw private operation (CRT, blinded), the raw public operation and key
// generation, ours beside OpenSSL, Botan and Crypto++.
//
// Each operation takes its input from a ring of distinct messages, as a signer sees distinct
// digests: one message over and over would let the processor learn the branches that depend on
// the data and flatter the code that has them.
//
// Key generation times vary with the distance to the next prime, so its figure is the median
// over a fixed number of runs, reported as keys per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <botan/auto_rng.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "rsa.h"

namespace {

// Compares raw RSA operations and key generation across four libraries. Each library has a key
// made on first use and kept for the process, so generation never falls inside the loop of a
// private or public benchmark. Those loops walk through a ring of prepared messages, one per
// iteration, and report items per second. Key generation instead goes through reportMedian, which
// times each run itself and depends on the fixed iteration count given at registration.
constexpr unsigned BITS = 1024;
// The length in bytes of the modulus, of each message and of each result: 128.
constexpr unsigned L = BITS / 8;
// An odd count has a true middle: after sorting, index 20 has 20 runs on either side.
constexpr int KEYGEN_RUNS = 41;

// The ring takes 1024 * 128 bytes, which is 128 KiB. Longer runs start again at the first message.
constexpr unsigned MESSAGES = 1024;

// Messages below every modulus (their top byte is zero), one after the other in one buffer;
// message(k) is the k-th, round the ring.
std::vector<unsigned char> messages() {
    std::vector<unsigned char> m(MESSAGES * L);
    unsigned x = 0x9E3779B9u;
    for (auto& b : m) {
        x = x * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat quickly; the lowest
        // one merely alternates.
        b = static_cast<unsigned char>(x >> 24);
    }
    // The numbers are big-endian, so a zero first byte keeps each below 2^1016, while a 1024-bit
    // modulus is at least 2^1023. Raw RSA refuses or garbles input that is not below the modulus.
    for (unsigned k = 0; k < MESSAGES; ++k) m[k * L] = 0;
    return m;
}

// Returns a pointer into ring, which must outlive its use. k may grow without limit: 1025 wraps to
// message 1, at offset 128.
const unsigned char* message(const std::vector<unsigned char>& ring, size_t k) {
    return ring.data() + (k % MESSAGES) * L;
}

// Calls generate once per iteration and publishes the median under the counter name that
// SetItemsProcessed uses elsewhere, so key generation can be read beside the other rows. At least
// one iteration must run, as the median is taken from the collected times.
template <class F>
void reportMedian(benchmark::State& state, F&& generate) {
    std::vector<double> seconds;
    for (auto _ : state) {
        // Timed by hand because the framework keeps only the total, from which no median can be
        // formed.
        auto t0 = std::chrono::steady_clock::now();
        generate();
        auto t1 = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    std::sort(seconds.begin(), seconds.end());
    // For 41 runs this is element 20. One very long prime search moves a mean but hardly a median.
    double median = seconds[seconds.size() / 2];
    // A median of 0.02 s gives 50 keys per second and, below, 20 ms.
    state.counters["items_per_second"] = 1.0 / median;
    state.counters["median_ms"] = median * 1e3;
}

// ---- ours -------------------------------------------------------------------------------------

kf::RsaPrivateKeyRecord& ourKey() {
    static kf::RsaPrivateKeyRecord priv = [] {
        kf::RsaPublicKeyRecord pub{};
        kf::RsaPrivateKeyRecord k{};
        pub.bits = BITS;
        kf::RSA_GenerateKeyPair(pub, k);
        return k;
    }();
    return priv;
}

void oursPrivate(benchmark::State& state) {
    // Fetched before the loop, so a first call that has to generate the key costs no measured
    // time.
    const auto& k = ourKey();
    auto ring = messages();
    std::vector<unsigned char> out(L);
    size_t n = 0;
    for (auto _ : state) {
        // Goes in by pointer, so it is set to the full buffer size again before every call.
        u32 len = L;
        if (kf::RSA_PrivateOperationWithKey(message(ring, n++), L, out.data(), &len, k) != 0) {
            state.SkipWithError("private operation failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void oursPublic(benchmark::State& state) {
    const auto& k = ourKey();
    auto ring = messages();
    std::vector<unsigned char> out(L);
    size_t n = 0;
    for (auto _ : state) {
        u32 len = L;
        // The modulus is read from the private record; the loop is otherwise the same as in
        // oursPrivate.
        if (kf::RSA_PublicOperation(message(ring, n++), out.data(), &len, k.modulus, L, nullptr,
                                    0) != 0) {
            state.SkipWithError("public operation failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void oursKeygen(benchmark::State& state) {
    reportMedian(state, [] {
        kf::RsaPublicKeyRecord pub{};
        kf::RsaPrivateKeyRecord priv{};
        pub.bits = BITS;
        kf::RSA_GenerateKeyPair(pub, priv);
        // Passing the address makes the record count as used, so generating it can't be optimized
        // away.
        benchmark::DoNotOptimize(&priv);
    });
}

// ---- OpenSSL ----------------------------------------------------------------------------------

EVP_PKEY* opensslGenerate() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, BITS);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    return key;
}

EVP_PKEY* opensslKey() {
    // Generated once and held until the process ends, so contexts can be made from it at any time.
    static EVP_PKEY* key = opensslGenerate();
    return key;
}

// Without padding, decryption is the bare private operation and encryption the bare public one, so
// one loop serves both.
void opensslRaw(benchmark::State& state, bool isPrivate) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(opensslKey(), nullptr);
    if (isPrivate) EVP_PKEY_decrypt_init(ctx);
    else EVP_PKEY_encrypt_init(ctx);
    // Must follow the init call, which fixes the operation that the padding applies to. With no
    // padding the input has to be exactly 128 bytes and below the modulus.
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
    auto ring = messages();
    std::vector<unsigned char> out(L);
    size_t n = 0;
    for (auto _ : state) {
        // Read as the output's capacity and overwritten with the length produced, hence set again
        // each time.
        size_t len = out.size();
        const unsigned char* in = message(ring, n++);
        int ok = isPrivate ? EVP_PKEY_decrypt(ctx, out.data(), &len, in, L)
                           : EVP_PKEY_encrypt(ctx, out.data(), &len, in, L);
        if (ok != 1) state.SkipWithError("OpenSSL raw RSA failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    EVP_PKEY_CTX_free(ctx);
}

void opensslPrivate(benchmark::State& state) { opensslRaw(state, true); }
void opensslPublic(benchmark::State& state) { opensslRaw(state, false); }
void opensslKeygen(benchmark::State& state) {
    // Freeing the key falls inside the measured time, as the destructors of the other libraries'
    // keys do.
    reportMedian(state, [] { EVP_PKEY_free(opensslGenerate()); });
}

// ---- Botan ------------------------------------------------------------------------------------

Botan::AutoSeeded_RNG& botanRng() {
    // Static so that seeding happens once and is not charged to each operation.
    static Botan::AutoSeeded_RNG rng;
    return rng;
}

Botan::RSA_PrivateKey& botanKey() {
    static Botan::RSA_PrivateKey key(botanRng(), BITS);
    return key;
}

void botanPrivate(benchmark::State& state) {
    // "Raw" selects no padding, which leaves the bare private operation. The generator is handed
    // over for blinding.
    Botan::PK_Decryptor_EME dec(botanKey(), botanRng(), "Raw");
    auto ring = messages();
    size_t n = 0;
    for (auto _ : state) {
        // Returns a new buffer on each call, so its allocation is part of the figure, unlike in
        // the loops that reuse out.
        auto out = dec.decrypt(message(ring, n++), L);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void botanPublic(benchmark::State& state) {
    Botan::PK_Encryptor_EME enc(botanKey(), botanRng(), "Raw");
    auto ring = messages();
    size_t n = 0;
    for (auto _ : state) {
        // Encryption takes the generator in every call, as padding schemes in general need it; raw
        // mode adds no random bytes.
        auto out = enc.encrypt(message(ring, n++), L, botanRng());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void botanKeygen(benchmark::State& state) {
    reportMedian(state, [] {
        // The key is local to the lambda, so every run searches for new primes, drawing on the
        // shared generator.
        Botan::RSA_PrivateKey key(botanRng(), BITS);
        benchmark::DoNotOptimize(&key);
    });
}

// ---- Crypto++ ---------------------------------------------------------------------------------

CryptoPP::AutoSeededRandomPool& cryptoppRng() {
    static CryptoPP::AutoSeededRandomPool rng;
    return rng;
}

// Made on first use and returned by non-const reference; both Crypto++ loops work on this one
// object.
CryptoPP::InvertibleRSAFunction& cryptoppKey() {
    static CryptoPP::InvertibleRSAFunction key = [] {
        CryptoPP::InvertibleRSAFunction k;
        k.Initialize(cryptoppRng(), BITS);
        return k;
    }();
    return key;
}

// Turns the ring's bytes into integers before any timing starts. The results stay integers too, so
// the Crypto++ figures contain no conversion from or to bytes.
std::vector<CryptoPP::Integer> cryptoppMessages() {
    auto ring = messages();
    std::vector<CryptoPP::Integer> out;
    for (unsigned k = 0; k < MESSAGES; ++k) out.emplace_back(message(ring, k), L);
    return out;
}

void cryptoppPrivate(benchmark::State& state) {
    auto& key = cryptoppKey();
    auto xs = cryptoppMessages();
    size_t n = 0;
    for (auto _ : state) {
        // The generator supplies the random blinding value, so each call draws fresh random data.
        CryptoPP::Integer y = key.CalculateInverse(cryptoppRng(), xs[n++ % MESSAGES]);
        benchmark::DoNotOptimize(&y);
    }
    state.SetItemsProcessed(state.iterations());
}

void cryptoppPublic(benchmark::State& state) {
    auto& key = cryptoppKey();
    auto xs = cryptoppMessages();
    size_t n = 0;
    for (auto _ : state) {
        // The public operation has nothing secret to blind and needs no generator.
        CryptoPP::Integer y = key.ApplyFunction(xs[n++ % MESSAGES]);
        benchmark::DoNotOptimize(&y);
    }
    state.SetItemsProcessed(state.iterations());
}

void cryptoppKeygen(benchmark::State& state) {
    reportMedian(state, [] {
        CryptoPP::InvertibleRSAFunction k;
        // Fills in the whole key, primes included, from the shared generator.
        k.Initialize(cryptoppRng(), BITS);
        benchmark::DoNotOptimize(&k);
    });
}

}  // namespace

BENCHMARK(oursPrivate)->Name("RSA1024-private/ours");
BENCHMARK(opensslPrivate)->Name("RSA1024-private/openssl");
BENCHMARK(botanPrivate)->Name("RSA1024-private/botan");
BENCHMARK(cryptoppPrivate)->Name("RSA1024-private/cryptopp");
BENCHMARK(oursPublic)->Name("RSA1024-public/ours");
BENCHMARK(opensslPublic)->Name("RSA1024-public/openssl");
BENCHMARK(botanPublic)->Name("RSA1024-public/botan");
BENCHMARK(cryptoppPublic)->Name("RSA1024-public/cryptopp");
// The fixed count replaces the framework's own choice, which would vary with speed and change how
// many samples the median rests on. Wall-clock time matches the steady clock used in reportMedian.
BENCHMARK(oursKeygen)->Name("RSA1024-keygen/ours")->Iterations(KEYGEN_RUNS)->UseRealTime();
BENCHMARK(opensslKeygen)->Name("RSA1024-keygen/openssl")->Iterations(KEYGEN_RUNS)->UseRealTime();
BENCHMARK(botanKeygen)->Name("RSA1024-keygen/botan")->Iterations(KEYGEN_RUNS)->UseRealTime();
BENCHMARK(cryptoppKeygen)->Name("RSA1024-keygen/cryptopp")->Iterations(KEYGEN_RUNS)->UseRealTime();
