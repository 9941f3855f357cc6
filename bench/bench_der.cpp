// Decoding a certificate: ours (struct type 1, then its ToBeSigned as 0x66) beside OpenSSL's
// template codec over the same two levels (templates holding what our records hold, and
// X509_CINF for reference) and Crypto++'s BER walk over the same fields.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <crypto++/asn.h>
#include <crypto++/filters.h>
#include <crypto++/integer.h>
#include <openssl/asn1t.h>
#include <openssl/x509.h>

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

void skipAlgorithm(CryptoPP::BufferedTransformation& in) {
    CryptoPP::BERSequenceDecoder alg(in);
    CryptoPP::OID oid;
    oid.BERDecode(alg);
    if (!alg.EndReached()) CryptoPP::BERDecodeNull(alg);
    alg.MessageEnd();
}

void cryptoppWalk(const std::vector<unsigned char>& cert) {
    using namespace CryptoPP;
    ArraySource src(cert.data(), cert.size(), true);
    BERSequenceDecoder certSeq(src);
    BERSequenceDecoder tbs(certSeq);
    byte next = 0;
    if (tbs.Peek(next) && next == 0xA0) {
        BERGeneralDecoder version(tbs, 0xA0);
        word32 v = 0;
        BERDecodeUnsigned<word32>(version, v, INTEGER, 0, 2);
        version.MessageEnd();
    }
    Integer serial;
    serial.BERDecode(tbs);
    skipAlgorithm(tbs);
    SecByteBlock issuer, subject, time, key, value, sig;
    {
        BERSequenceDecoder name(tbs);
        name.SkipAll();
        name.MessageEnd();
    }
    {
        BERSequenceDecoder validity(tbs);
        BERDecodeTextString(validity, time, UTC_TIME);
        BERDecodeTextString(validity, time, UTC_TIME);
        validity.MessageEnd();
    }
    {
        BERSequenceDecoder name(tbs);
        name.SkipAll();
        name.MessageEnd();
    }
    unsigned int unused = 0;
    {
        BERSequenceDecoder spki(tbs);
        skipAlgorithm(spki);
        BERDecodeBitString(spki, key, unused);
        spki.MessageEnd();
    }
    if (!tbs.EndReached() && tbs.Peek(next) && next == 0xA3) {
        BERGeneralDecoder wrapper(tbs, 0xA3);
        BERSequenceDecoder exts(wrapper);
        while (!exts.EndReached()) {
            BERSequenceDecoder ext(exts);
            OID id;
            id.BERDecode(ext);
            if (ext.Peek(next) && next == BOOLEAN) {
                byte header[3];
                ext.Get(header, sizeof header);
            }
            BERDecodeOctetString(ext, value);
            ext.MessageEnd();
        }
        exts.MessageEnd();
        wrapper.MessageEnd();
    }
    tbs.MessageEnd();
    skipAlgorithm(certSeq);
    BERDecodeBitString(certSeq, sig, unused);
    certSeq.MessageEnd();
}

void cryptoppDecodeCert(benchmark::State& state) {
    std::vector<unsigned char> cert = loadCert();
    for (auto _ : state) cryptoppWalk(cert);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(oursDecodeCert)->Name("DER-decode-cert/ours");
BENCHMARK(opensslDecodeCert)->Name("DER-decode-cert/openssl");
BENCHMARK(opensslDecodeCertCinf)->Name("DER-decode-cert-X509_CINF/openssl");
BENCHMARK(cryptoppDecodeCert)->Name("DER-decode-cert/cryptopp");

}  // namespace
