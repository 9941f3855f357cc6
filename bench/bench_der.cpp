// Decoding a certificate: ours (struct type 1, then its ToBeSigned as 0x66) beside OpenSSL's
// template codec over the same two levels (templates holding what our records hold, and
// X509_CINF for reference) and Crypto++'s BER walk over the same fields.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <openssl/asn1t.h>
#include <openssl/x509.h>

#include "cryptopp_cert.h"
#include "der_records.h"
#include "der_schema.h"

namespace {

std::vector<unsigned char> loadCert() {
    std::ifstream in(KF_BENCH_DER_DIR "/leaf.der", std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

// ---- Ours -----------------------------------------------------------------------------------

void oursDecodeCert(benchmark::State& state) {
    std::vector<unsigned char> cert = loadCert();
    for (auto _ : state) {
        void* outer = nullptr;
        u32 len = static_cast<u32>(cert.size());
        if (kf::X509_DecodeObject(KF_ENCODING_DER, KF_STRUCT_CERT, cert.data(), &len, DECODE_NOCOPY,
                                  &outer) != KF_OK) {
            state.SkipWithError("decode failed");
            break;
        }
        DerBlob tbs;
        std::memcpy(&tbs, outer, sizeof tbs);
        void* inner = nullptr;
        u32 tbsLen = tbs.length;
        if (kf::X509_DecodeObject(KF_ENCODING_DER, KF_STRUCT_TBS_CERT_EXT, tbs.data, &tbsLen,
                                  DECODE_NOCOPY, &inner) != KF_OK) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(inner);
        kf::ASN_FreeObject(inner);
        kf::ASN_FreeObject(outer);
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- OpenSSL: the outer SEQUENCE with the TBS kept whole, then X509_CINF -------------------

struct CertOuter {
    ASN1_TYPE* tbs;
    X509_ALGOR* alg;
    ASN1_BIT_STRING* sig;
};

ASN1_SEQUENCE(CertOuter) = {
    ASN1_SIMPLE(CertOuter, tbs, ASN1_ANY),
    ASN1_SIMPLE(CertOuter, alg, X509_ALGOR),
    ASN1_SIMPLE(CertOuter, sig, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(CertOuter)

// The TBSCertificate with OpenSSL's templates, holding what our record holds: names as whole
// elements, the public key as algorithm and BIT STRING, the extensions decoded.
struct KeyInfoMirror {
    X509_ALGOR* algorithm;
    ASN1_BIT_STRING* publicKey;
};
ASN1_SEQUENCE(KeyInfoMirror) = {
    ASN1_SIMPLE(KeyInfoMirror, algorithm, X509_ALGOR),
    ASN1_SIMPLE(KeyInfoMirror, publicKey, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(KeyInfoMirror)

struct TbsMirror {
    ASN1_INTEGER* version;
    ASN1_INTEGER* serial;
    X509_ALGOR* signature;
    ASN1_TYPE* issuer;
    X509_VAL* validity;
    ASN1_TYPE* subject;
    KeyInfoMirror* key;
    ASN1_BIT_STRING* issuerUid;
    ASN1_BIT_STRING* subjectUid;
    STACK_OF(X509_EXTENSION)* extensions;
};
ASN1_SEQUENCE(TbsMirror) = {
    ASN1_EXP_OPT(TbsMirror, version, ASN1_INTEGER, 0),
    ASN1_SIMPLE(TbsMirror, serial, ASN1_INTEGER),
    ASN1_SIMPLE(TbsMirror, signature, X509_ALGOR),
    ASN1_SIMPLE(TbsMirror, issuer, ASN1_ANY),
    ASN1_SIMPLE(TbsMirror, validity, X509_VAL),
    ASN1_SIMPLE(TbsMirror, subject, ASN1_ANY),
    ASN1_SIMPLE(TbsMirror, key, KeyInfoMirror),
    ASN1_IMP_OPT(TbsMirror, issuerUid, ASN1_BIT_STRING, 1),
    ASN1_IMP_OPT(TbsMirror, subjectUid, ASN1_BIT_STRING, 2),
    ASN1_EXP_SEQUENCE_OF_OPT(TbsMirror, extensions, X509_EXTENSION, 3),
} ASN1_SEQUENCE_END(TbsMirror)

// Both levels with OpenSSL's template codec; inner is the item of the TBSCertificate.
void opensslDecode(benchmark::State& state, const ASN1_ITEM* inner) {
    std::vector<unsigned char> cert = loadCert();
    for (auto _ : state) {
        const unsigned char* p = cert.data();
        auto* outer = reinterpret_cast<CertOuter*>(
            ASN1_item_d2i(nullptr, &p, static_cast<long>(cert.size()), ASN1_ITEM_rptr(CertOuter)));
        if (outer == nullptr || outer->tbs->type != V_ASN1_SEQUENCE) {
            state.SkipWithError("decode failed");
            break;
        }
        const unsigned char* t = outer->tbs->value.sequence->data;
        ASN1_VALUE* tbs = ASN1_item_d2i(nullptr, &t, outer->tbs->value.sequence->length, inner);
        if (tbs == nullptr) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(tbs);
        ASN1_item_free(tbs, inner);
        ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(outer), ASN1_ITEM_rptr(CertOuter));
    }
    state.SetItemsProcessed(state.iterations());
}

void opensslDecodeCert(benchmark::State& state) { opensslDecode(state, ASN1_ITEM_rptr(TbsMirror)); }
// X509_CINF itself also turns the public key into a key object: a reference figure.
void opensslDecodeCertCinf(benchmark::State& state) { opensslDecode(state, ASN1_ITEM_rptr(X509_CINF)); }

// ---- Crypto++: a BERSequenceDecoder walk over the certificate's fields ----------------------

void cryptoppDecodeCert(benchmark::State& state) {
    std::vector<unsigned char> cert = loadCert();
    kfbench::CryptoppCertWalk walk;
    walk.decodeAlgorithms = true;
    walk.signature = true;
    for (auto _ : state) kfbench::Cryptopp_WalkCert(cert, walk);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(oursDecodeCert)->Name("DER-decode-cert/ours");
BENCHMARK(opensslDecodeCert)->Name("DER-decode-cert/openssl");
BENCHMARK(opensslDecodeCertCinf)->Name("DER-decode-cert-X509_CINF/openssl");
BENCHMARK(cryptoppDecodeCert)->Name("DER-decode-cert/cryptopp");

}  // namespace
