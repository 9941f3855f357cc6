// The TBSCertificate and the Certificate (RFC 5280 4.1) from the caller's parts.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "cert_build.h"
#include "cert_oids.h"
#include "der_alg.h"
#include "der_header.h"
#include "der_records.h"
#include "der_schema.h"

namespace kf {
namespace {

// Builds an X.509 certificate in two steps, filling a record each time and handing it to
// X509_EncodeObject. CertBuild_Tbs gathers the names, validity, key and extensions into the part
// that gets signed. CertBuild_Certificate then wraps those encoded bytes with the signature and
// its algorithm. The records point into the caller's buffers, so these must stay valid until the
// call returns.
constexpr u8 NULL_PARAMS[2] = {DER_TAG_NULL, 0x00};
constexpr u32 KEY_KIND_EC = 2;          // key kinds 0 and 1 are RSA

// The caller's parts are single DER elements whose length is read from their own header; they
// are copied as they are. An indefinite length has no end to copy up to.
KfResult elementAt(const u8* der, DerBlob* element) {
    if (der == nullptr) return KF_ERR_BAD_ARGUMENT;
    u32 tag = 0, contentLength = 0;
    // For 30 03 02 01 05 the header takes 2 bytes and the content 3, so the element spans 5. No
    // buffer length comes in, so the caller must pass a complete element.
    u32 headerLength = DER_ReadHeader(der, &tag, &contentLength);
    if (contentLength == DER_LENGTH_INVALID) return KF_ERR_DER_LENGTH;
    *element = DerBlob{headerLength + contentLength, der};
    return KF_OK;
}

SignAlgIdRec algorithmWithNull(const char* oid) {
    return SignAlgIdRec{oid, DerBlob{sizeof NULL_PARAMS, NULL_PARAMS}};
}

}  // namespace

KfResult CertBuild_Tbs(const TbsInput& in, u8* out, u32* outLen) {
    if (outLen == nullptr) return KF_OK;
    if (in.serialNumber == nullptr || in.serialNumberLen == 0 || in.notBefore == nullptr ||
        in.notAfter == nullptr)
        return KF_ERR_BAD_ARGUMENT;
    const char* signOid = Alg_IdToOid(in.algorithms & 0xFFFFu);
    if (signOid == nullptr) return KF_ERR_UNKNOWN_OID;
    TBSCertRec rec{};
    // The first bad part decides the result, with the key checked last. A null extensionsDer fails
    // like a null name.
    for (auto [der, blob] : {std::pair{in.issuerDer, &rec.issuer},
                             std::pair{in.subjectDer, &rec.subject},
                             std::pair{in.extensionsDer, &rec.extensions.whole}})
        if (KfResult rc = elementAt(der, blob); rc != KF_OK) return rc;
    DerBlob key{};
    if (KfResult rc = elementAt(in.publicKeyDer, &key); rc != KF_OK) return rc;
    rec.version = in.version;
    rec.serialNum = DerBlob{in.serialNumberLen, in.serialNumber};
    rec.signAlgId = algorithmWithNull(signOid);
    std::memcpy(&rec.vilidity.notBefore, in.notBefore, sizeof(DateTime));
    std::memcpy(&rec.vilidity.notAfter, in.notAfter, sizeof(DateTime));
    // The high half of algorithms is the key kind, the low half the signature id: 0x00020001
    // shifts down to 2, an EC key, and 0x00010001 to 1, RSA.
    bool ec = (in.algorithms >> 16) >= KEY_KIND_EC;
    rec.pkInfo.algorithm = algorithmWithNull(ec ? OID_EC_PUBLIC_KEY : OID_RSA_ENCRYPTION);
    rec.pkInfo.publicKey = DerBitString{key.length, key.data, 0};
    // Null and empty both leave subjectUid zeroed by rec{}; otherwise the text goes in without its
    // terminator.
    if (in.subjectUniqueId != nullptr && in.subjectUniqueId[0] != '\0')
        rec.subjectUid = DerBitString{static_cast<u32>(std::strlen(in.subjectUniqueId)),
                                      reinterpret_cast<const u8*>(in.subjectUniqueId), 0};
    return X509_EncodeObject(KF_ENCODING_DER, KF_STRUCT_TBS_CERT, &rec, out, outLen);
}

KfResult CertBuild_Certificate(const u8* tbs, u32 tbsLen, u32 signatureAlgId, const u8* signature,
                               u32 signatureLen, u8* out, u32* outLen) {
    if (outLen == nullptr) return KF_OK;
    if (tbs == nullptr || tbsLen == 0 || signature == nullptr || signatureLen == 0)
        return KF_ERR_BAD_ARGUMENT;
    const char* oid = Alg_IdToOid(signatureAlgId);
    if (oid == nullptr) return KF_ERR_UNKNOWN_OID;
    CertRec rec{};
    // The TBS bytes go in as given, since the signature covers exactly this encoding.
    rec.toBeSigned = DerBlob{tbsLen, tbs};
    rec.signAlgId = algorithmWithNull(oid);
    rec.signature = DerBitString{signatureLen, signature, 0};
    return X509_EncodeObject(KF_ENCODING_DER, KF_STRUCT_CERT, &rec, out, outLen);
}

}  // namespace kf
