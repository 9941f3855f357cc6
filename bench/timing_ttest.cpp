// Timing leakage of the private RSA operation: Welch's t-test between two classes of inputs
// whose timings must not differ, the classes interleaved in a random order so that drift in
// the machine's load falls on both alike. |t| above 4.5 is evidence of a difference.
//
//   sign, fixed vs random    Crypt_Sign of one fixed message against distinct random ones
//   sign, two keys           Crypt_Sign with key pair 1 against key pair 2, random messages
//   raw, fixed vs random     the private operation on one fixed value against random values
//   raw, two keys            the private operation with two keys on random values
//   decrypt, good vs bad     Crypt_PrivateDecrypt of valid type-2 blocks against random ones
//
// Usage: kftiming [samples per class] (default 100000). Each figure is printed for all samples
// and with the slowest 1 % of the pooled samples left out (interrupts, migrations).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "rsa.h"
#include "kfprov.h"
#include "scratch_dir.h"

namespace {

constexpr u32 L = 128;
constexpr u32 POOL = 1024;   // distinct inputs per class, used round the ring

int KF_CALL answerWith(void* name, u32, const char*, const char*, char* path) {
    std::snprintf(path, KF_MAX_PATH, "%s", static_cast<const char*>(name));
    return 0;
}

// Welch's t of two samples.
double welch(const std::vector<double>& a, const std::vector<double>& b) {
    auto moments = [](const std::vector<double>& x, double& mean, double& var) {
        mean = 0;
        for (double v : x) mean += v;
        mean /= double(x.size());
        var = 0;
        for (double v : x) var += (v - mean) * (v - mean);
        var /= double(x.size() - 1);
    };
    double ma, va, mb, vb;
    moments(a, ma, va);
    moments(b, mb, vb);
    return (ma - mb) / std::sqrt(va / double(a.size()) + vb / double(b.size()));
}

// Runs op(class, index) for `samples` of each class in a random order and prints |t|.
void measure(const char* name, u32 samples, const std::function<void(int, u32)>& op) {
    std::vector<int> order(2 * size_t(samples));
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i % 2);
    std::mt19937_64 rng(0x5EED);
    std::shuffle(order.begin(), order.end(), rng);
    for (u32 i = 0; i < 200; ++i) op(int(i % 2), i);                // warm-up
    std::vector<double> t[2];
    u32 index[2] = {0, 0};
    for (int c : order) {
        const auto t0 = std::chrono::steady_clock::now();
        op(c, index[c]++);
        const auto t1 = std::chrono::steady_clock::now();
        t[c].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::vector<double> pooled(t[0]);
    pooled.insert(pooled.end(), t[1].begin(), t[1].end());
    std::nth_element(pooled.begin(), pooled.begin() + long(pooled.size() * 99 / 100),
                     pooled.end());
    const double cut = pooled[pooled.size() * 99 / 100];
    std::vector<double> c0, c1;
    for (double v : t[0]) if (v <= cut) c0.push_back(v);
    for (double v : t[1]) if (v <= cut) c1.push_back(v);
    std::printf("%-26s |t| = %6.2f   below the 99th percentile |t| = %6.2f   (median %.1f us)\n",
                name, std::fabs(welch(t[0], t[1])), std::fabs(welch(c0, c1)),
                pooled[pooled.size() / 2]);
    std::fflush(stdout);
}

struct Device {
    void* dev = nullptr;
    std::string file;

    Device() {
        file = BenchScratchPath("timing.key");
        std::filesystem::remove(file);
        Crypt_SetFilePrompt(answerWith, const_cast<char*>(file.c_str()));
        char path[KF_MAX_PATH] = "";
        if (Crypt_OpenDevice(&dev, path, 0, 0, OPEN_CREATE) != KF_OK ||
            Crypt_Login(dev, "24681357") != KF_OK ||
            Crypt_GenKeyPair(dev, 0x04000001, nullptr, nullptr, nullptr, nullptr) != KF_OK ||
            Crypt_GenKeyPair(dev, 0x04000002, nullptr, nullptr, nullptr, nullptr) != KF_OK)
            std::abort();
    }
    ~Device() {
        Crypt_CloseDevice(dev);
        std::filesystem::remove(file);
    }
};

std::vector<u8> randomBytes(size_t n, std::mt19937_64& rng) {
    std::vector<u8> v(n);
    for (auto& b : v) b = u8(rng());
    return v;
}

kf::RsaPrivateKeyRecord generateKey() {
    kf::RsaPublicKeyRecord pub{};
    kf::RsaPrivateKeyRecord priv{};
    pub.bits = 1024;
    if (kf::RSA_GenerateKeyPair(pub, priv) != KF_OK) std::abort();
    return priv;
}

}  // namespace

int main(int argc, char** argv) {
    const u32 samples = argc > 1 ? u32(std::strtoul(argv[1], nullptr, 10)) : 100000;
    std::mt19937_64 rng(14);
    Device d;
    u8 sig[L];
    const std::vector<u8> fixed(64, 0x5A), messages = randomBytes(64 * POOL, rng);

    measure("sign, fixed vs random", samples, [&](int c, u32 i) {
        const u8* m = c == 0 ? fixed.data() : messages.data() + 64 * (i % POOL);
        u32 len = L;
        Crypt_Sign(d.dev, m, 64, KF_SIGN_SHA1_RSA, 1, sig, &len);
    });
    measure("sign, two keys", samples, [&](int c, u32 i) {
        u32 len = L;
        Crypt_Sign(d.dev, messages.data() + 64 * (i % POOL), 64, KF_SIGN_SHA1_RSA, u32(c + 1), sig,
                   &len);
    });

    const kf::RsaPrivateKeyRecord key1 = generateKey(), key2 = generateKey();
    std::vector<u8> values = randomBytes(L * POOL, rng), fixedValue(L, 0x33);
    for (u32 k = 0; k < POOL; ++k) values[k * L] = 0;    // below every 1024-bit modulus
    fixedValue[0] = 0;
    u8 out[L];
    measure("raw, fixed vs random", samples, [&](int c, u32 i) {
        const u8* v = c == 0 ? fixedValue.data() : values.data() + L * (i % POOL);
        u32 len = L;
        kf::RSA_PrivateOperationWithKey(v, L, out, &len, key1);
    });
    measure("raw, two keys", samples, [&](int c, u32 i) {
        u32 len = L;
        kf::RSA_PrivateOperationWithKey(values.data() + L * (i % POOL), L, out, &len,
                                        c == 0 ? key1 : key2);
    });

    // Good blocks: session-key-sized messages encrypted under pair 1. Bad: random values below
    // the modulus, which are valid type-2 blocks with a chance of about 2^-16.
    std::vector<u8> good(L * POOL), bad = values;
    for (u32 k = 0; k < POOL; ++k) {
        u32 len = L;
        if (Crypt_PublicEncrypt(d.dev, messages.data() + 64 * k, 24, 1, good.data() + L * k, &len,
                                nullptr, 0) != KF_OK)
            std::abort();
    }
    measure("decrypt, good vs bad", samples, [&](int c, u32 i) {
        const u8* in = (c == 0 ? good : bad).data() + L * (i % POOL);
        u32 len = L;
        Crypt_PrivateDecrypt(d.dev, in, L, 1, out, &len);
    });
    return 0;
}
