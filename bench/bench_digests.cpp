// Digest throughput on 8 KiB messages, one thread: ours beside OpenSSL, Botan 2 and Crypto++.
// Every implementation hashes a whole message per iteration (init, update, final); the peers
// reuse their context objects so that only the hashing is measured.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1

#include <benchmark/benchmark.h>
#include <botan/hash.h>
#include <crypto++/md5.h>
#include <crypto++/sha.h>
#include <crypto++/sm3.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "digest.h"
#include "sha1_compress.h"
#include "sha256.h"
#include "sha256_compress.h"
#include "sm3_compress.h"

namespace {

// Hashes one fixed message over and over with each library and reports bytes per second. Every
// benchmark fetches the shared message before its loop, repeats a full digest, and ends in finish,
// which does the byte count. The variants that hold our code to a slower form change a setting
// around the ordinary loop and put it back afterwards. With 64-byte blocks, as all four digests
// have, a message is 128 blocks and its padding fills a 129th.
constexpr size_t MESSAGE_LEN = 8192;

// Built on the first call and shared from then on. Callers fetch it before their loop, which keeps
// the filling out of the timing.
const std::vector<std::uint8_t>& message() {
    static const std::vector<std::uint8_t> m = [] {
        std::vector<std::uint8_t> v(MESSAGE_LEN);
        // The cast keeps the low byte: 7, 138, then 269 - 256 = 13. As 131 is odd, each run of 256
        // bytes holds every value once.
        for (size_t i = 0; i < v.size(); ++i) v[i] = std::uint8_t(i * 131 + 7);
        return v;
    }();
    return m;
}

void finish(benchmark::State& state) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(MESSAGE_LEN));
}

// The digest function is a template argument, so each instance is a plain benchmark function that
// BENCHMARK can take.
template <u32 (*Digest)(const u8*, u32, u8*)>
void ours(benchmark::State& state) {
    const auto& m = message();
    // Room for the longest digests used here, SHA-256 and SM3; MD5 fills 16 bytes and SHA-1 fills
    // 20.
    u8 out[32];
    for (auto _ : state) {
        Digest(m.data(), u32(m.size()), out);
        benchmark::DoNotOptimize(out);
    }
    finish(state);
}

// The portable compression functions, for comparison with the accelerated forms.
void oursSha1Portable(benchmark::State& state) {
    // Set outside the timed loop and cleared after it, so that later benchmarks get the usual
    // choice again.
    kf::Sha1_ForcePortable(true);
    ours<kf::Sha1_Digest>(state);
    kf::Sha1_ForcePortable(false);
}

void oursSha256Limited(benchmark::State& state, kf::Sha256Form form) {
    // Every path must end with SHA256_FORM_BEST again, or the limit could carry over into the next
    // SHA-256 row.
    kf::Sha256_LimitForm(form);
    ours<kf::Sha256_Digest>(state);
    kf::Sha256_LimitForm(kf::SHA256_FORM_BEST);
}

void oursSm3Limited(benchmark::State& state, kf::Sm3Form form) {
    kf::Sm3_LimitForm(form);
    ours<kf::Sm3_Digest>(state);
    kf::Sm3_LimitForm(kf::SM3_FORM_BEST);
}

void openssl(benchmark::State& state, const EVP_MD* md) {
    const auto& m = message();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    for (auto _ : state) {
        // Starts a new message in the same context; needed each time because the final call ends
        // the previous one.
        EVP_DigestInit_ex(ctx.get(), md, nullptr);
        EVP_DigestUpdate(ctx.get(), m.data(), m.size());
        EVP_DigestFinal_ex(ctx.get(), out, &n);
        benchmark::DoNotOptimize(out);
    }
    finish(state);
}

void botan(benchmark::State& state, const char* name) {
    const auto& m = message();
    auto hash = Botan::HashFunction::create_or_throw(name);
    std::vector<std::uint8_t> out(hash->output_length());
    for (auto _ : state) {
        hash->update(m.data(), m.size());
        // final also resets the object, so the next update begins a fresh message without an init
        // call.
        hash->final(out.data());
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}

template <class Hash>
void cryptopp(benchmark::State& state) {
    const auto& m = message();
    Hash hash;
    CryptoPP::byte out[Hash::DIGESTSIZE];
    for (auto _ : state) {
        // Updates, finishes and restarts the hash in one call.
        hash.CalculateDigest(out, m.data(), m.size());
        benchmark::DoNotOptimize(out);
    }
    finish(state);
}

BENCHMARK(ours<kf::Md5_Digest>)->Name("MD5/ours");
// The second argument only forms a default name, which Name replaces; the third is passed on to
// the function.
BENCHMARK_CAPTURE(openssl, md5, EVP_md5())->Name("MD5/openssl");
BENCHMARK_CAPTURE(botan, md5, "MD5")->Name("MD5/botan");
BENCHMARK(cryptopp<CryptoPP::Weak::MD5>)->Name("MD5/cryptopp");

BENCHMARK(ours<kf::Sha1_Digest>)->Name("SHA-1/ours");
BENCHMARK_CAPTURE(openssl, sha1, EVP_sha1())->Name("SHA-1/openssl");
BENCHMARK_CAPTURE(botan, sha1, "SHA-1")->Name("SHA-1/botan");
BENCHMARK(cryptopp<CryptoPP::SHA1>)->Name("SHA-1/cryptopp");
BENCHMARK(oursSha1Portable)->Name("SHA-1-portable/ours");

BENCHMARK(ours<kf::Sha256_Digest>)->Name("SHA-256/ours");
BENCHMARK_CAPTURE(openssl, sha256, EVP_sha256())->Name("SHA-256/openssl");
BENCHMARK_CAPTURE(botan, sha256, "SHA-256")->Name("SHA-256/botan");
BENCHMARK(cryptopp<CryptoPP::SHA256>)->Name("SHA-256/cryptopp");
// The form rows have no peers; they are to be read against the SHA-256/ours row.
BENCHMARK_CAPTURE(oursSha256Limited, ssse3, kf::SHA256_FORM_VECTOR)->Name("SHA-256-ssse3/ours");
BENCHMARK_CAPTURE(oursSha256Limited, portable, kf::SHA256_FORM_PORTABLE)
    ->Name("SHA-256-portable/ours");

BENCHMARK(ours<kf::Sm3_Digest>)->Name("SM3/ours");
BENCHMARK_CAPTURE(openssl, sm3, EVP_sm3())->Name("SM3/openssl");
BENCHMARK_CAPTURE(botan, sm3, "SM3")->Name("SM3/botan");
BENCHMARK(cryptopp<CryptoPP::SM3>)->Name("SM3/cryptopp");
BENCHMARK_CAPTURE(oursSm3Limited, ssse3, kf::SM3_FORM_VECTOR)->Name("SM3-ssse3/ours");
BENCHMARK_CAPTURE(oursSm3Limited, portable, kf::SM3_FORM_PORTABLE)->Name("SM3-portable/ours");

}  // namespace
