// The token's RSA operations through the exports, beside OpenSSL's EVP calls on the same key.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kfprov.h"
#include "scratch_dir.h"

namespace {

// Times signing, verification, login, certificate writes and PIN changes through the Crypt_
// exports, with OpenSSL signing and verifying under the same key for comparison. The benchmarks
// share one token made on first use, except SignThreads_Devices, which builds key files of its
// own. New key files are opened with an empty path and get their name from answerWith, which
// copies out the string registered with it. Setup comes before each timed loop, and the item
// counts become the rates the report prints.
int KF_CALL answerWith(void* name, u32, const char*, const char*, char* path) {
    std::snprintf(path, KF_MAX_PATH, "%s", static_cast<const char*>(name));
    return 0;
}

// A key file with a 1024-bit pair 1 in a scratch folder, logged in, and the same key in OpenSSL.
struct Token {
    std::string file;
    void* dev = nullptr;
    EVP_PKEY* key = nullptr;

    Token() {
        file = BenchScratchPath("token.key");
        std::filesystem::remove(file);
        Crypt_SetFilePrompt(answerWith, const_cast<char*>(file.c_str()));
        char path[KF_MAX_PATH] = "";
        if (Crypt_OpenDevice(&dev, path, 0, 0, OPEN_CREATE) != KF_OK ||
            Crypt_Login(dev, "24681357") != KF_OK)
            std::abort();
        // A 1024-bit RSA private key in DER takes about 610 bytes, so 700 hold it; privLen goes in
        // as the capacity and comes back as the length d2i_PrivateKey reads.
        std::vector<u8> priv(700);
        u32 privLen = static_cast<u32>(priv.size());
        // The high half of 0x04000001 is the size, 0x0400 = 1024 bits, and the low half the pair
        // number, 1, which the signing calls name again.
        if (Crypt_GenKeyPair(dev, 0x04000001, nullptr, nullptr, priv.data(), &privLen) != KF_OK)
            std::abort();
        // d2i_PrivateKey advances the pointer it is given, hence a separate p.
        const u8* p = priv.data();
        key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, privLen);
        if (key == nullptr) std::abort();
    }
};

// C++ builds the static once and makes other callers wait, so the fifteen threads of
// SignThreads_OneDevice can arrive together and still get one token.
Token& token() {
    static Token t;
    return t;
}

// sizeof counts the closing NUL, so the message is 55 bytes, the longest that SHA-1 pads into a
// single 64-byte block (55 + 1 + 8).
const u8 DATA[] = "a message of a few dozen bytes, signed again and again";

void Sign_Ours(benchmark::State& state) {
    Token& t = token();
    u8 sig[128];
    for (auto _ : state) {
        // len is the buffer's capacity going in and the signature's length coming out, so it is
        // set again each pass; 1024 bits make 128 bytes.
        u32 len = sizeof sig;
        if (Crypt_Sign(t.dev, DATA, sizeof DATA, KF_SIGN_SHA1_RSA, 1, sig, &len) != KF_OK) std::abort();
        benchmark::DoNotOptimize(sig);
    }
    state.SetItemsProcessed(state.iterations());
}

void Sign_OpenSsl(benchmark::State& state) {
    Token& t = token();
    u8 sig[128];
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        size_t len = sizeof sig;
        // EVP_DigestSign finishes the context, so every signature needs its own init; the
        // context's allocation alone stays outside the timing.
        EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, t.key);
        EVP_DigestSign(ctx, sig, &len, DATA, sizeof DATA);
        benchmark::DoNotOptimize(sig);
    }
    EVP_MD_CTX_free(ctx);
    state.SetItemsProcessed(state.iterations());
}

void Verify_Ours(benchmark::State& state) {
    Token& t = token();
    u8 sig[128];
    u32 len = sizeof sig;
    Crypt_Sign(t.dev, DATA, sizeof DATA, KF_SIGN_SHA1_RSA, 1, sig, &len);
    for (auto _ : state) {
        if (Crypt_VerifySign(t.dev, DATA, sizeof DATA, KF_SIGN_SHA1_RSA, 1, sig, len, nullptr, 0) !=
            KF_OK)
            std::abort();
    }
    state.SetItemsProcessed(state.iterations());
}

void Verify_OpenSsl(benchmark::State& state) {
    Token& t = token();
    u8 sig[128];
    size_t len = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, t.key);
    EVP_DigestSign(ctx, sig, &len, DATA, sizeof DATA);
    for (auto _ : state) {
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, t.key);
        if (EVP_DigestVerify(ctx, sig, len, DATA, sizeof DATA) != 1) std::abort();
    }
    EVP_MD_CTX_free(ctx);
    state.SetItemsProcessed(state.iterations());
}

// A login: open the file, check the PIN, decrypt the private area, unpack both keys.
void Login_Ours(benchmark::State& state) {
    Token& t = token();
    for (auto _ : state) {
        void* d = nullptr;
        char path[KF_MAX_PATH];
        std::snprintf(path, sizeof path, "%s", t.file.c_str());
        if (Crypt_OpenDevice(&d, path, 0, 0, 0) != KF_OK || Crypt_Login(d, "24681357") != KF_OK)
            std::abort();
        Crypt_CloseDevice(d);
    }
    state.SetItemsProcessed(state.iterations());
}

// A certificate write: every save seals the image and replaces the file on disk.
void WriteCert_Ours(benchmark::State& state) {
    Token& t = token();
    std::vector<u8> cert(1200, 0x30);
    for (auto _ : state) {
        cert[7] = static_cast<u8>(state.iterations());
        if (Crypt_WriteCert(t.dev, 0, cert.data(), static_cast<u32>(cert.size())) != KF_OK)
            std::abort();
    }
    state.SetItemsProcessed(state.iterations());
}

// A PIN change and back: two saves per iteration, counted as two operations.
void ChangePin_Ours(benchmark::State& state) {
    Token& t = token();
    for (auto _ : state) {
        // The second call restores the first PIN, which the next pass gives as the old one and
        // signerDevice, first used after this benchmark, logs in with.
        if (Crypt_ChangePin(t.dev, "24681357", "another PIN") != KF_OK ||
            Crypt_ChangePin(t.dev, "another PIN", "24681357") != KF_OK)
            std::abort();
    }
    state.SetItemsProcessed(2 * state.iterations());
}

// Sizes the device tables and sets the thread count, so thread_index() runs from 0 to 14 and stays
// inside them.
constexpr int SIGNERS = 15;

// Many devices of one key file signing at once, one device per thread.
void* signerDevice(int index) {
    static void* devices[SIGNERS] = {};
    // The initialiser runs once while other threads wait, so all devices are open and logged in
    // before one is handed out; afterwards the array is only read.
    static bool ready = [] {
        Token& t = token();
        for (void*& d : devices) {
            char path[KF_MAX_PATH];
            std::snprintf(path, sizeof path, "%s", t.file.c_str());
            if (Crypt_OpenDevice(&d, path, 0, 0, 0) != KF_OK || Crypt_Login(d, "24681357") != KF_OK)
                std::abort();
        }
        return true;
    }();
    (void)ready;
    return devices[index];
}

void SignThreads_Ours(benchmark::State& state) {
    void* dev = signerDevice(static_cast<int>(state.thread_index()));
    u8 sig[128];
    for (auto _ : state) {
        u32 len = sizeof sig;
        if (Crypt_Sign(dev, DATA, sizeof DATA, KF_SIGN_SHA1_RSA, 1, sig, &len) != KF_OK) std::abort();
        benchmark::DoNotOptimize(sig);
    }
    state.SetItemsProcessed(state.iterations());
}

// Fifteen threads signing at once: all on the one device, or each on a device of its own with a
// key of its own, so that the devices share nothing.
struct Devices {
    std::vector<void*> devs;

    Devices() {
        for (int i = 0; i < SIGNERS; ++i) {
            const std::string file = BenchScratchPath("thread-" + std::to_string(i) + ".key");
            std::filesystem::remove(file);
            Crypt_SetFilePrompt(answerWith, const_cast<char*>(file.c_str()));
            char path[KF_MAX_PATH] = "";
            void* dev = nullptr;
            if (Crypt_OpenDevice(&dev, path, 0, 0, OPEN_CREATE) != KF_OK ||
                Crypt_Login(dev, "24681357") != KF_OK ||
                Crypt_GenKeyPair(dev, 0x04000001, nullptr, nullptr, nullptr, nullptr) != KF_OK)
                std::abort();
            devs.push_back(dev);
        }
    }
};

void signFrom(benchmark::State& state, void* dev) {
    u8 data[64] = {}, sig[128];
    // The thread index fills the top byte, so thread 3 signs 0x03000001, 0x03000002 and so on; the
    // threads' messages stay apart for the first 16,777,215 signatures each.
    u32 n = u32(state.thread_index()) << 24;
    for (auto _ : state) {
        std::memcpy(data, &++n, sizeof n);    // a distinct message each time
        u32 len = sizeof sig;
        if (Crypt_Sign(dev, data, sizeof data, KF_SIGN_SHA1_RSA, 1, sig, &len) != KF_OK)
            std::abort();
        benchmark::DoNotOptimize(sig);
    }
    state.SetItemsProcessed(state.iterations());
}

void SignThreads_OneDevice(benchmark::State& state) { signFrom(state, token().dev); }

void SignThreads_Devices(benchmark::State& state) {
    static Devices devices;
    signFrom(state, devices.devs[size_t(state.thread_index())]);
}

}  // namespace

// Both rows share the name before the slash, which lets the report pair them. Real time is used
// because CPU time leaves out what a thread spends blocked.
BENCHMARK(SignThreads_OneDevice)->Name("Crypt_Sign-15-threads/one-device")->Threads(SIGNERS)->UseRealTime();
BENCHMARK(SignThreads_Devices)->Name("Crypt_Sign-15-threads/15-devices")->Threads(SIGNERS)->UseRealTime();
BENCHMARK(Sign_Ours)->Name("Crypt_Sign-SHA1/ours");
BENCHMARK(Sign_OpenSsl)->Name("Crypt_Sign-SHA1/openssl");
BENCHMARK(Verify_Ours)->Name("Crypt_VerifySign-SHA1/ours");
BENCHMARK(Verify_OpenSsl)->Name("Crypt_VerifySign-SHA1/openssl");
BENCHMARK(Login_Ours)->Name("Crypt_Login-vs-one-sign/ours");
// OpenSSL's signing runs again under the login's name, so the ratio reads as logins per OpenSSL
// signature.
BENCHMARK(Sign_OpenSsl)->Name("Crypt_Login-vs-one-sign/openssl");
BENCHMARK(WriteCert_Ours)->Name("Crypt_WriteCert/ours")->UseRealTime();
BENCHMARK(ChangePin_Ours)->Name("Crypt_ChangePin/ours")->UseRealTime();
BENCHMARK(SignThreads_Ours)->Name("Crypt_Sign-15-devices/ours")->Threads(SIGNERS)->UseRealTime();
