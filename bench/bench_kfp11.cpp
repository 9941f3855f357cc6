// The PKCS#11 module beside the token's own exports on one key file: what a program pays for
// going through the module instead of calling the token directly.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "kfprov.h"
#include "scratch_dir.h"

namespace {

// Not const: the PKCS#11 prototypes take plain pointers.
CK_UTF8CHAR PIN[] = "bench-pin-1357";
// Cryptoki takes PINs by length, without the terminating zero: 15 bytes of array give 14.
constexpr CK_ULONG PIN_LEN = sizeof PIN - 1;
// Both signing benchmarks pass sizeof DATA, which includes the terminating zero, so they sign the
// same 55 bytes.
CK_BYTE DATA[] = "a message of a few dozen bytes, signed again and again";
// The token's own login takes the PIN as text without a length, so here the terminating zero does
// count.
const char* pinText() { return reinterpret_cast<const char*>(PIN); }

// Aborts when a setup step fails, since later steps build on the earlier ones and no figure would
// mean anything.
void must(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "kfbench: %s failed\n", what);
    std::abort();
}

// A slot over a key file of its own, made by C_InitToken, with key pair 01 generated and a
// session logged in; the same file opened and logged in through the token's exports.
struct Module {
    std::string dir, file;
    // The module's function table; it points into the loaded library, which therefore stays
    // loaded.
    CK_FUNCTION_LIST_PTR p11 = nullptr;
    CK_SESSION_HANDLE session = 0;
    // The private key's handle. By the PKCS#11 rules a logout may make it invalid.
    CK_OBJECT_HANDLE key = 0;
    void* dev = nullptr;

    Module() {
        dir = BenchScratchPath("kfp11");
        // Removes what an earlier run left, so that the token is created from nothing.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        file = dir + "/token.key";
        std::string conf = dir + "/kfp11.conf";
        FILE* f = std::fopen(conf.c_str(), "w");
        must(f != nullptr, "writing the settings file");
        std::fprintf(f, "[slot]\npath = %s\nlabel = bench\n", file.c_str());
        // Closing flushes the settings to disk before the module is loaded and can look for them.
        std::fclose(f);
        setenv("KFP11_CONFIG", conf.c_str(), 1);

        // RTLD_NOW resolves every function at load time, so none is looked up during a timed call.
        // RTLD_LOCAL keeps the module's symbols from serving other libraries.
        void* lib = dlopen(KF_BENCH_KFP11, RTLD_NOW | RTLD_LOCAL);
        must(lib != nullptr, "loading the module");
        auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList"));
        must(getList != nullptr && getList(&p11) == CKR_OK, "C_GetFunctionList");
        CK_C_INITIALIZE_ARGS args{};
        // With the mutex callbacks left null, this flag tells the module to lock with the system's
        // own primitives.
        args.flags = CKF_OS_LOCKING_OK;
        must(p11->C_Initialize(&args) == CKR_OK, "C_Initialize");
        // A token label is exactly 32 bytes, padded with blanks and not zero-terminated.
        CK_UTF8CHAR label[32];
        std::memset(label, ' ', sizeof label);
        std::memcpy(label, "bench", 5);
        must(p11->C_InitToken(0, PIN, PIN_LEN, label) == CKR_OK, "C_InitToken");
        // Cryptoki requires the serial flag on every session; the read-write flag is needed to
        // store the key pair on the token.
        const CK_FLAGS rw = CKF_SERIAL_SESSION | CKF_RW_SESSION;
        must(p11->C_OpenSession(0, rw, nullptr, nullptr, &session) == CKR_OK, "C_OpenSession");
        must(p11->C_Login(session, CKU_USER, PIN, PIN_LEN) == CKR_OK, "C_Login");

        CK_MECHANISM gen = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
        CK_ULONG bits = 1024;
        // The exponent is big-endian: 01 00 01 is 65537. The id is the number that Sign_Direct
        // later passes to pick this key.
        CK_BYTE exponent[] = {1, 0, 1}, id = 1;
        CK_BBOOL yes = CK_TRUE;
        // CKA_TOKEN stores the keys in the token instead of the session, so that the direct handle
        // can find them as well.
        CK_ATTRIBUTE pubTpl[] = {{CKA_TOKEN, &yes, sizeof yes},
                                 {CKA_ID, &id, 1},
                                 {CKA_MODULUS_BITS, &bits, sizeof bits},
                                 {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent}};
        CK_ATTRIBUTE privTpl[] = {{CKA_TOKEN, &yes, sizeof yes}, {CKA_ID, &id, 1}};
        CK_OBJECT_HANDLE pub;
        must(p11->C_GenerateKeyPair(session, &gen, pubTpl, 4, privTpl, 2, &pub, &key) == CKR_OK,
             "C_GenerateKeyPair");

        char path[KF_MAX_PATH];
        std::snprintf(path, sizeof path, "%s", file.c_str());
        // Comes after key generation, so the file already holds the pair when it is opened the
        // second way.
        must(Crypt_OpenDevice(&dev, path, 0, 0, 0) == KF_OK && Crypt_Login(dev, pinText()) == KF_OK,
             "opening the key file directly");
    }
};

// Setup runs on the first call, from whichever benchmark comes first, and before that benchmark's
// loop. All four share the result.
Module& module() {
    static Module m;
    return m;
}

void Sign_Module(benchmark::State& state) {
    Module& m = module();
    CK_MECHANISM mech = {CKM_SHA1_RSA_PKCS, nullptr, 0};
    CK_BYTE sig[128];
    for (auto _ : state) {
        // Reset each time because C_Sign reads it as capacity and writes the signature's length; a
        // 1024-bit key gives 128 bytes.
        CK_ULONG len = sizeof sig;
        // C_Sign ends the operation, so each signature needs its own C_SignInit, and the figure
        // covers both calls.
        if (m.p11->C_SignInit(m.session, &mech, m.key) != CKR_OK ||
            m.p11->C_Sign(m.session, DATA, sizeof DATA, sig, &len) != CKR_OK)
            std::abort();
        benchmark::DoNotOptimize(sig);
    }
    state.SetItemsProcessed(state.iterations());
}

void Sign_Direct(benchmark::State& state) {
    Module& m = module();
    u8 sig[128];
    for (auto _ : state) {
        u32 len = sizeof sig;
        if (Crypt_Sign(m.dev, DATA, sizeof DATA, KF_SIGN_SHA1_RSA, 1, sig, &len) != KF_OK)
            std::abort();
        benchmark::DoNotOptimize(sig);
    }
    state.SetItemsProcessed(state.iterations());
}

// A login alone: C_Login beside Crypt_OpenDevice + Crypt_Login. What ends it (C_Logout, which
// closes and reopens the key file, and Crypt_CloseDevice) runs outside the timing.
void Login_Module(benchmark::State& state) {
    Module& m = module();
    // The fixture is logged in already, and a second C_Login would be refused.
    m.p11->C_Logout(m.session);
    for (auto _ : state) {
        if (m.p11->C_Login(m.session, CKU_USER, PIN, PIN_LEN) != CKR_OK) std::abort();
        state.PauseTiming();
        if (m.p11->C_Logout(m.session) != CKR_OK) std::abort();
        state.ResumeTiming();
    }
    // Restores the logged-in state. The framework may call this function several times, and each
    // call begins with a logout.
    if (m.p11->C_Login(m.session, CKU_USER, PIN, PIN_LEN) != CKR_OK) std::abort();
    state.SetItemsProcessed(state.iterations());
}

void Login_Direct(benchmark::State& state) {
    Module& m = module();
    for (auto _ : state) {
        // A separate handle, so the fixture's own login for Sign_Direct is left alone.
        void* d = nullptr;
        char path[KF_MAX_PATH];
        std::snprintf(path, sizeof path, "%s", m.file.c_str());
        if (Crypt_OpenDevice(&d, path, 0, 0, 0) != KF_OK || Crypt_Login(d, pinText()) != KF_OK)
            std::abort();
        state.PauseTiming();
        Crypt_CloseDevice(d);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Benchmarks run in the order of registration: signing comes first, while the handle from setup
// has not yet been through a logout.
BENCHMARK(Sign_Module)->Name("C_Sign-SHA1-1024/module");
BENCHMARK(Sign_Direct)->Name("C_Sign-SHA1-1024/direct");
BENCHMARK(Login_Module)->Name("C_Login/module");
BENCHMARK(Login_Direct)->Name("C_Login/direct");
