// RSA keys as PKCS#1 DER (RFC 8017, appendix A.1), through the schema codec.
#include "pkcs1.h"

#include "buffer.h"
#include "der_records.h"
#include "der_schema.h"

namespace kf {
namespace {

// Converts RSA keys between separate big-endian number buffers and PKCS#1 DER. Encoding fills a
// record with lengths and pointers to the caller's buffers, without copying them, and hands it to
// X509_EncodeObject. Decoding runs the other way: X509_DecodeObject yields an object, its numbers
// are copied out through copyBlob, and DecodedObject releases it on every return path. The struct
// type constant and the record type must always be changed together, because the codec takes and
// returns untyped pointers.
const u8 EXPONENT_65537[3] = {0x01, 0x00, 0x01};

// Owns a decoded object for the length of one call; the block is wiped when released.
struct DecodedObject {
    // Starts null so that the destructor has a defined pointer to pass on even if the decode fails
    // before setting it. Do not copy this struct: both copies would release the same object.
    void* object = nullptr;
    ~DecodedObject() { ASN_FreeObject(object); }
};

KfResult copyBlob(const DerBlob& blob, u8* out, u32* outLen) {
    return Buf_CopyOut(out, outLen, blob.data, blob.length);
}

}  // namespace

// The numbers are not checked against each other here; the caller must supply a matching set.
KfResult PKCS1_EncodeRSAPrivateKey(const u8* modulus, u32 modulusLen, const u8* pubExp,
                                   u32 pubExpLen, const u8* privExp, u32 privExpLen,
                                   const u8* prime1, u32 prime1Len, const u8* prime2,
                                   u32 prime2Len, const u8* exponent1, u32 exponent1Len,
                                   const u8* exponent2, u32 exponent2Len, const u8* coefficient,
                                   u32 coefficientLen, u8* out, u32* outLen) {
    RsaPvivateKeyRec record{};
    // Version 0 marks a two-prime key in PKCS#1, which fits the record's single pair of primes.
    record.version = 0;
    record.modulus = {modulusLen, modulus};
    record.pubExp = {pubExpLen, pubExp};
    record.privExp = {privExpLen, privExp};
    record.prime1 = {prime1Len, prime1};
    record.prime2 = {prime2Len, prime2};
    record.exponent1 = {exponent1Len, exponent1};
    record.exponent2 = {exponent2Len, exponent2};
    record.coefficient = {coefficientLen, coefficient};
    return X509_EncodeObject(KF_ENCODING_DER, KF_STRUCT_RSA_PRIVATE_KEY, &record, out, outLen);
}

KfResult PKCS1_DecodeRSAPrivateKey(const u8* der, u32 derLen, u8* modulus, u32* modulusLen,
                                   u8* pubExp, u32* pubExpLen, u8* privExp, u32* privExpLen,
                                   u8* prime1, u32* prime1Len, u8* prime2, u32* prime2Len,
                                   u8* exponent1, u32* exponent1Len, u8* exponent2,
                                   u32* exponent2Len, u8* coefficient, u32* coefficientLen) {
    // Declared before the decode so that it outlives the outs table, whose value references point
    // into the decoded object.
    DecodedObject decoded;
    u32 len = derLen;
    KfResult rc = X509_DecodeObject(KF_ENCODING_DER, KF_STRUCT_RSA_PRIVATE_KEY, der, &len, DECODE_NOCOPY,
                                    &decoded.object);
    if (rc != KF_OK) return rc;
    const auto& r = *static_cast<const RsaPvivateKeyRec*>(decoded.object);
    struct Out {
        const DerBlob& value;
        u8* out;
        u32* outLen;
    } outs[] = {{r.modulus, modulus, modulusLen},       {r.pubExp, pubExp, pubExpLen},
                {r.privExp, privExp, privExpLen},       {r.prime1, prime1, prime1Len},
                {r.prime2, prime2, prime2Len},          {r.exponent1, exponent1, exponent1Len},
                {r.exponent2, exponent2, exponent2Len}, {r.coefficient, coefficient, coefficientLen}};
    // Copies in record order, modulus first, and stops at the first error. Outputs handled before
    // that keep what was written, so after a failure the caller must not use any of them as a
    // complete key.
    for (const Out& o : outs)
        if ((rc = copyBlob(o.value, o.out, o.outLen)) != KF_OK) return rc;
    return KF_OK;
}

KfResult PKCS1_EncodePublicKey(const u8* modulus, u32 modulusLen, const u8* exponent,
                               u32 exponentLen, u8* out, u32* outLen) {
    if (outLen == nullptr) return KF_OK;       // the output-buffer convention: nothing to do
    RsaPubKeyRec record{};
    record.modulus = {modulusLen, modulus};
    // A null exponent means 65537, the bytes 01 00 01, and exponentLen is then ignored.
    // CertBuild_KeyId relies on this default and counts 3 bytes for it when sizing its buffer.
    record.pubExp = exponent != nullptr ? DerBlob{exponentLen, exponent}
                                        : DerBlob{sizeof EXPONENT_65537, EXPONENT_65537};
    return X509_EncodeObject(KF_ENCODING_DER, KF_STRUCT_RSA_PUBLIC_KEY, &record, out, outLen);
}

KfResult PKCS1_DecodePublicKey(const u8* der, u32 derLen, u8* modulusOut, u32* modulusLen,
                               u8* exponentOut, u32* exponentLen) {
    DecodedObject decoded;
    u32 len = derLen;
    KfResult rc = X509_DecodeObject(KF_ENCODING_DER, KF_STRUCT_RSA_PUBLIC_KEY, der, &len, DECODE_NOCOPY,
                                    &decoded.object);
    if (rc != KF_OK) return rc;
    const auto& r = *static_cast<const RsaPubKeyRec*>(decoded.object);
    // The modulus goes first; if its copy fails, the exponent outputs are left untouched.
    if ((rc = copyBlob(r.modulus, modulusOut, modulusLen)) != KF_OK) return rc;
    return copyBlob(r.pubExp, exponentOut, exponentLen);
}

}  // namespace kf
