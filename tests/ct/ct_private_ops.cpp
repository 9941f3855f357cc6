// Run under Valgrind's memcheck: the private key and the inputs of Crypt_Sign, Crypt_SignHash
// and Crypt_PrivateDecrypt are marked undefined, so memcheck reports every branch and every
// memory address that depends on them. The private operation must give none. What is public by
// design is marked defined again where it leaves: the signature, and the decrypted block's
// results.
//
// Usage: ct_private_ops words|limbs|adx. The kernel set is forced on even where the processor
// the tool shows lacks it; a set this build does not have exits with 77 (skipped).
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ct_support.h"
#include "device.h"
#include "kfprov.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "ct_private_ops: %s\n", what);
        ++failures;
    }
}

int KF_CALL answerWith(void* name, kf::u32, const char*, const char*, char* path) {
    std::snprintf(path, KF_MAX_PATH, "%s", static_cast<const char*>(name));
    return 0;
}

// The key's secret fields; bits, modulus and public exponent stay public.
void markKeySecret(kf::RsaPrivateKeyRecord& key) {
    VALGRIND_MAKE_MEM_UNDEFINED(key.privExp, sizeof key.privExp);
    VALGRIND_MAKE_MEM_UNDEFINED(key.prime1, sizeof key.prime1);
    VALGRIND_MAKE_MEM_UNDEFINED(key.prime2, sizeof key.prime2);
    VALGRIND_MAKE_MEM_UNDEFINED(key.exponent1, sizeof key.exponent1);
    VALGRIND_MAKE_MEM_UNDEFINED(key.exponent2, sizeof key.exponent2);
    VALGRIND_MAKE_MEM_UNDEFINED(key.coefficient, sizeof key.coefficient);
}

// The kernels of both widths on their own, with the modulus and the operands secret: the
// blinding squares and multiplies values of its own (r^e and r^-1 are secrets the operations
// above do not mark), and at 16 words the modulus is a prime. Products, squares (one array
// for both factors) and pairs.
void checkKernels() {
    for (kf::u32 n : {16u, 32u}) {
        kf::u32 m[32], a[32], b[32], out[32], out2[32];
        kf::u32 s = 0x2545F491u;
        for (kf::u32 j = 0; j < n; ++j) {
            s = s * 1664525u + 1013904223u;
            m[j] = s;
            a[j] = s ^ 0x5A5A5A5Au;
            b[j] = s * 3u;
        }
        m[0] |= 1;
        m[n - 1] |= 0x80000000u;
        a[n - 1] &= 0x7FFFFFFFu;
        b[n - 1] &= 0x7FFFFFFFu;
        VALGRIND_MAKE_MEM_UNDEFINED(m, sizeof m);
        VALGRIND_MAKE_MEM_UNDEFINED(a, sizeof a);
        VALGRIND_MAKE_MEM_UNDEFINED(b, sizeof b);
        kf::MpMont mont;
        kf::Mp_MontInit(mont, m, n);
        const kf::MpMontKernel& k = *mont.kernel;
        k.mul(out, a, b, m, mont.m0inv, n);
        k.mul(a, a, a, m, mont.m0inv, n);
        k.mulPair(out, out, b, m, mont.m0inv, out2, a, a, m, mont.m0inv, n);
        VALGRIND_MAKE_MEM_DEFINED(out, sizeof out);
        VALGRIND_MAKE_MEM_DEFINED(out2, sizeof out2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (int rc = cttest::UseKernelSet(argc, argv, "ct_private_ops"); rc != 0) return rc;
    const std::string set = argv[1];
    checkKernels();

    const auto dir = std::filesystem::temp_directory_path() /
                     ("kf_ct_" + std::to_string(std::rand()) + "_" + set);
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "ct.key").string();
    Crypt_SetFilePrompt(answerWith, const_cast<char*>(file.c_str()));
    void* dev = nullptr;
    char path[KF_MAX_PATH] = "";
    check(Crypt_OpenDevice(&dev, path, 0, 0, OPEN_CREATE) == 0, "open");
    check(Crypt_Login(dev, "24681357") == 0, "login");
    kf::u8 pub[300];
    kf::u32 pubLen = sizeof pub;
    check(Crypt_GenKeyPair(dev, 1024u << 16 | 1, pub, &pubLen, nullptr, nullptr) == 0, "keygen");
    auto* ctx = static_cast<kf::DeviceContext*>(dev);
    markKeySecret(ctx->privateKeys[0]);

    // Sign: data and digest secret, the signature public once made.
    kf::u8 data[100], sig[128], sig2[128];
    for (unsigned i = 0; i < sizeof data; ++i) data[i] = kf::u8(i * 7 + 1);
    VALGRIND_MAKE_MEM_UNDEFINED(data, sizeof data);
    kf::u32 sigLen = sizeof sig;
    KfResult rc = Crypt_Sign(dev, data, sizeof data, 6, 1, sig, &sigLen);
    VALGRIND_MAKE_MEM_DEFINED(sig, sizeof sig);
    check(rc == 0 && sigLen == 128, "Crypt_Sign");

    kf::u8 hash[20];
    for (unsigned i = 0; i < sizeof hash; ++i) hash[i] = kf::u8(0xA5 ^ i);
    VALGRIND_MAKE_MEM_UNDEFINED(hash, sizeof hash);
    sigLen = sizeof sig2;
    rc = Crypt_SignHash(dev, hash, sizeof hash, 6, 1, sig2, &sigLen);
    VALGRIND_MAKE_MEM_DEFINED(sig2, sizeof sig2);
    check(rc == 0 && sigLen == 128, "Crypt_SignHash");

    // Decrypt a block made under the public key; the ciphertext is marked secret too.
    VALGRIND_MAKE_MEM_DEFINED(data, sizeof data);
    check(Crypt_VerifySign(dev, data, sizeof data, 6, 1, sig, 128, nullptr, 0) == 0, "verify");
    kf::u8 secret[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    kf::u8 ct[128], plain[128];
    kf::u32 ctLen = sizeof ct, plainLen = sizeof plain;
    check(Crypt_PublicEncrypt(dev, secret, sizeof secret, 1, ct, &ctLen, nullptr, 0) == 0,
          "encrypt");
    VALGRIND_MAKE_MEM_UNDEFINED(ct, sizeof ct);
    rc = Crypt_PrivateDecrypt(dev, ct, ctLen, 1, plain, &plainLen);
    VALGRIND_MAKE_MEM_DEFINED(&rc, sizeof rc);
    VALGRIND_MAKE_MEM_DEFINED(&plainLen, sizeof plainLen);
    VALGRIND_MAKE_MEM_DEFINED(plain, sizeof plain);
    check(rc == 0 && plainLen == sizeof secret && std::memcmp(plain, secret, sizeof secret) == 0,
          "Crypt_PrivateDecrypt");

    // A changed ciphertext decrypts to a bad block almost surely: the implicit rejection takes
    // the same path, so it is checked the same way.
    VALGRIND_MAKE_MEM_DEFINED(ct, sizeof ct);
    ct[64] ^= 0x5A;
    plainLen = sizeof plain;
    VALGRIND_MAKE_MEM_UNDEFINED(ct, sizeof ct);
    rc = Crypt_PrivateDecrypt(dev, ct, ctLen, 1, plain, &plainLen);
    VALGRIND_MAKE_MEM_DEFINED(&rc, sizeof rc);
    VALGRIND_MAKE_MEM_DEFINED(&plainLen, sizeof plainLen);
    check(rc == 0, "Crypt_PrivateDecrypt of a bad block");

    Crypt_CloseDevice(dev);
    Crypt_SetFilePrompt(nullptr, nullptr);
    std::filesystem::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
