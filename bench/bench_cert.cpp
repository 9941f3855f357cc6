// Reading a typical certificate's version, serial, issuer and subject, validity, public key and
// CRL URL: ours in one Cert_GetCertInfoEx2 call, beside OpenSSL (d2i_X509 and its accessors)
// and Crypto++ (a BER walk over the same fields).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <crypto++/integer.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "cryptopp_cert.h"
#include "kfprov.h"

namespace {

// Times three ways of pulling the same fields out of one DER certificate. Each benchmark loads the
// bytes before its loop, so file reading stays out of the timing, then parses the certificate anew
// on every iteration. The two peers write names into arrays of 13 strings that live across
// iterations, and some results go to DoNotOptimize so that the work can't be dropped. The
// benchmarks share nothing but the input file.
std::vector<unsigned char> loadCert() {
    std::ifstream in(KF_BENCH_CERT_DIR "/rsa_wide.der", std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

void oursInfo(benchmark::State& state) {
    std::vector<unsigned char> cert = loadCert();
    u32 len = static_cast<u32>(cert.size());
    for (auto _ : state) {
        // The lengths match the buffers below and go in by pointer, so they are set again on every
        // iteration. 512 key bytes are room for a 4096-bit modulus.
        u32 version = 0, serialLen = 32, keyLen = 512;
        u8 serial[32], key[512];
        RdnName issuer, subject;
        DateTime notBefore, notAfter;
        char crl[KF_CRL_URL_SIZE];
        if (Cert_GetCertInfoEx(cert.data(), len, &version, serial, &serialLen, nullptr, &issuer,
                               &notBefore, &notAfter, nullptr, &subject, key, &keyLen,
                               crl) != KF_OK) {
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(subject);
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(crl);
    }
    state.SetItemsProcessed(state.iterations());
}

// The name's attributes as texts, as an RdnName holds them.
void opensslNameTexts(const X509_NAME* name, std::string* texts) {
    // The bound of 13 matches the callers' arrays: a name with 15 entries fills texts[0] to
    // texts[12] and its last two are left out.
    for (int i = 0; i < X509_NAME_entry_count(name) && i < 13; ++i) {
        const ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
        // Must start as null: ASN1_STRING_to_UTF8 allocates the text itself. On failure it returns
        // a negative count and the pointer stays null, which OPENSSL_free accepts.
        unsigned char* utf8 = nullptr;
        int n = ASN1_STRING_to_UTF8(&utf8, s);
        if (n >= 0) texts[i].assign(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
        OPENSSL_free(utf8);
    }
}

void opensslInfo(benchmark::State& state) {
    std::vector<unsigned char> cert = loadCert();
    std::string issuer[13], subject[13];
    for (auto _ : state) {
        // d2i_X509 moves p past what it has read, so each iteration needs a fresh pointer to the
        // start.
        const unsigned char* p = cert.data();
        X509* x = d2i_X509(nullptr, &p, static_cast<long>(cert.size()));
        if (x == nullptr) {
            state.SkipWithError("decode failed");
            break;
        }
        // Zero-based, as encoded: a v3 certificate gives 2.
        long version = X509_get_version(x);
        BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
        opensslNameTexts(X509_get_issuer_name(x), issuer);
        opensslNameTexts(X509_get_subject_name(x), subject);
        struct tm notBefore {}, notAfter {};
        ASN1_TIME_to_tm(X509_get0_notBefore(x), &notBefore);
        ASN1_TIME_to_tm(X509_get0_notAfter(x), &notAfter);
        // Null asks EVP_PKEY_get_bn_param to allocate the number, which is then ours to free.
        BIGNUM* n = nullptr;
        EVP_PKEY_get_bn_param(X509_get0_pubkey(x), "n", &n);
        // BN_bn2bin takes no buffer size, so the modulus may have at most 4096 bits; a 2048-bit
        // one fills 256 bytes.
        unsigned char modulus[512];
        int modulusLen = BN_bn2bin(n, modulus);
        auto* cdp = static_cast<CRL_DIST_POINTS*>(
            X509_get_ext_d2i(x, NID_crl_distribution_points, nullptr, nullptr));
        // Points into cdp, so it is valid only until cdp is freed below.
        const char* url = nullptr;
        if (cdp != nullptr && sk_DIST_POINT_num(cdp) > 0) {
            DIST_POINT* dp = sk_DIST_POINT_value(cdp, 0);
            // Type 0 is the full-name form of a distribution point; only then is the fullname
            // member of the union the one in use.
            if (dp->distpoint != nullptr && dp->distpoint->type == 0) {
                GENERAL_NAME* g = sk_GENERAL_NAME_value(dp->distpoint->name.fullname, 0);
                if (g->type == GEN_URI)
                    url = reinterpret_cast<const char*>(
                        ASN1_STRING_get0_data(g->d.uniformResourceIdentifier));
            }
        }
        benchmark::DoNotOptimize(version);
        benchmark::DoNotOptimize(modulusLen);
        benchmark::DoNotOptimize(url);
        // Only what was allocated for us is freed one by one. The names, times and public key
        // belong to x and go with it.
        CRL_DIST_POINTS_free(cdp);
        BN_free(n);
        BN_free(serial);
        X509_free(x);
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- Crypto++: a BER walk that keeps the same fields ----------------------------------------

void cryptoppInfo(benchmark::State& state) {
    std::vector<unsigned char> cert = loadCert();
    std::string issuer[13], subject[13], url;
    for (auto _ : state) {
        CryptoPP::Integer modulus;
        kfbench::CryptoppCertWalk walk;
        // The walk is new each time but writes to the same strings, so their storage can be
        // reused.
        walk.issuer = issuer;
        walk.subject = subject;
        walk.modulus = &modulus;
        walk.crlUrl = &url;
        kfbench::Cryptopp_WalkCert(cert, walk);
        benchmark::DoNotOptimize(modulus);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(oursInfo)->Name("CERT-info/ours");
BENCHMARK(opensslInfo)->Name("CERT-info/openssl");
BENCHMARK(cryptoppInfo)->Name("CERT-info/cryptopp");

}  // namespace
