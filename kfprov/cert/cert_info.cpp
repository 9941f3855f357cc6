// Certificate fields by item number (the items of Cert_GetCertInfo).
#include <cstring>

#include "buffer.h"
#include "cert_parse.h"
#include "der_alg.h"
#include "der_schema.h"
#include "ecc.h"
#include "names.h"
#include "pkcs1.h"

namespace kf {

AsnObject::~AsnObject() { ASN_FreeObject(object_); }

KfResult CertParse_DecodeOuter(const u8* der, u32 derLen, ParsedCert& pc) {
    if (der == nullptr) return KF_ERR_BAD_ARGUMENT;
    if (KfResult rc = X509_DecodeObject(KF_ENCODING_DER, KF_STRUCT_CERT, der, &derLen,
                                        DECODE_NOCOPY, pc.certObject.slot());
        rc != KF_OK)
        return rc;
    std::memcpy(&pc.cert, pc.certObject.get(), sizeof pc.cert);
    return KF_OK;
}

KfResult CertParse_Decode(const u8* der, u32 derLen, ParsedCert& pc) {
    if (KfResult rc = CertParse_DecodeOuter(der, derLen, pc); rc != KF_OK) return rc;
    // A certificate without its signed part decodes to an empty record, refused here.
    const DerBlob& signedPart = pc.cert.toBeSigned;
    if (signedPart.length == 0 || signedPart.data == nullptr) return KF_ERR_DER_MALFORMED;
    u32 len = signedPart.length;
    if (KfResult rc = X509_DecodeObject(KF_ENCODING_DER, KF_STRUCT_TBS_CERT_EXT, signedPart.data,
                                        &len, DECODE_NOCOPY, pc.tbsObject.slot());
        rc != KF_OK)
        return rc;
    std::memcpy(&pc.tbs, pc.tbsObject.get(), sizeof pc.tbs);
    return KF_OK;
}

bool CertParse_Extension(const ParsedCert& pc, const char* oid, DerBlob* value) {
    const DerArray& list = pc.tbs.extensions.list;
    const u8* items = static_cast<const u8*>(list.items);
    for (u32 i = 0; i < list.count; ++i) {
        ExtensionRec e;
        std::memcpy(&e, items + i * sizeof(ExtensionRec), sizeof e);
        if (e.extnID != nullptr && std::strcmp(e.extnID, oid) == 0) {
            *value = e.extnValue;
            return true;
        }
    }
    return false;
}

KfResult CertParse_KeyValue(const ParsedCert& pc, u8* out, u32* outLen) {
    const DerBitString& key = pc.tbs.pkInfo.publicKey;
    const char* oid = pc.tbs.pkInfo.algorithm.algorithm;
    if (oid != nullptr && std::strcmp(oid, OID_RSA_ENCRYPTION) == 0)
        return PKCS1_DecodePublicKey(key.data, key.length, out, outLen, nullptr, nullptr);
    return Ecc_DecodePublicKey(key.data, key.length, out, outLen);
}

namespace {

KfResult copyNumber(u32 value, u8* out, u32* outLen) {
    return Buf_CopyOut(out, outLen, &value, sizeof value);
}

KfResult copyAlgorithmId(const char* oid, u8* out, u32* outLen) {
    u32 id = 0;
    if (oid == nullptr) return KF_ERR_UNKNOWN_OID;
    if (KfResult rc = Alg_OidToId(oid, &id); rc != KF_OK) return rc;
    return copyNumber(id, out, outLen);
}

KfResult copyTime(const DateTime& t, u8* out, u32* outLen) {
    u8 slot[8] = {};
    std::memcpy(slot, &t, 7);
    return Buf_CopyOut(out, outLen, slot, sizeof slot);
}

KfResult copyName(const DerBlob& der, u8* out, u32* outLen) {
    // out holds a whole RdnName whatever *outLen says; the length always reports its size.
    *outLen = KF_RDN_NAME_SIZE;
    if (out == nullptr) return KF_OK;
    if (der.data == nullptr) return KF_ERR_BAD_ARGUMENT;
    RdnName name;
    KfResult rc = Name_Decode(der.data, der.length, name);
    std::memcpy(out, &name, sizeof name);
    return rc;
}

using ExtensionReader = KfResult (*)(const DerBlob&, u8*, u32*);

KfResult copyExtension(const ParsedCert& pc, const char* oid, ExtensionReader read, u8* out,
                       u32* outLen) {
    DerBlob value{};
    if (!CertParse_Extension(pc, oid, &value)) {
        *outLen = 0;
        return KF_OK;
    }
    return read(value, out, outLen);
}

struct ExtensionItem {
    u32 item;
    const char* oid;
    ExtensionReader read;
};

constexpr ExtensionItem EXTENSION_ITEMS[] = {
    {CERT_ITEM_CRL_URL,          OID_CRL_DIST_POINTS,   CertExt_CrlUrl},
    {CERT_ITEM_OCSP_URL,         "1.3.6.1.5.5.7.1.1",   CertExt_OcspUrl},
    {CERT_ITEM_AUTHORITY_KEY_ID, "2.5.29.35",           CertExt_AuthorityKeyId},
    {CERT_ITEM_SUBJECT_KEY_ID,   "2.5.29.14",           CertExt_SubjectKeyId},
    {CERT_ITEM_UPN,              "2.5.29.17",           CertExt_Upn},
    {CERT_ITEM_OU_EXTENSION,     OID_OU_EXTENSION,      CertExt_OuText},
};

KfResult copyBits(const DerBitString& b, u8* out, u32* outLen) {
    return Buf_CopyOut(out, outLen, b.data, b.length);
}

KfResult copyBlob(const DerBlob& b, u8* out, u32* outLen) {
    return Buf_CopyOut(out, outLen, b.data, b.length);
}

}  // namespace

KfResult CertParse_Item(const ParsedCert& pc, u32 item, u8* out, u32* outLen) {
    const TBSCertRec& t = pc.tbs;
    switch (item) {
    case CERT_ITEM_VERSION: return copyNumber(t.version, out, outLen);
    case CERT_ITEM_SERIAL: return copyBlob(t.serialNum, out, outLen);
    case CERT_ITEM_SIGNATURE_ALG: return copyAlgorithmId(t.signAlgId.algorithm, out, outLen);
    case CERT_ITEM_ISSUER_DER: return copyBlob(t.issuer, out, outLen);
    case CERT_ITEM_NOT_BEFORE: return copyTime(t.vilidity.notBefore, out, outLen);
    case CERT_ITEM_NOT_AFTER: return copyTime(t.vilidity.notAfter, out, outLen);
    case CERT_ITEM_SUBJECT_DER: return copyBlob(t.subject, out, outLen);
    case CERT_ITEM_PUBLIC_KEY:
    case CERT_ITEM_PUBLIC_KEY2: return copyBits(t.pkInfo.publicKey, out, outLen);
    case CERT_ITEM_ISSUER_UID: return copyBits(t.issuerUid, out, outLen);
    case CERT_ITEM_SUBJECT_UID: return copyBits(t.subjectUid, out, outLen);
    case CERT_ITEM_ISSUER_NAME: return copyName(t.issuer, out, outLen);
    case CERT_ITEM_SUBJECT_NAME: return copyName(t.subject, out, outLen);
    case CERT_ITEM_KEY_VALUE: return CertParse_KeyValue(pc, out, outLen);
    case CERT_ITEM_RSA_EXPONENT:
        return PKCS1_DecodePublicKey(t.pkInfo.publicKey.data, t.pkInfo.publicKey.length,
                                       nullptr, nullptr, out, outLen);
    case CERT_ITEM_KEY_ALG: return copyAlgorithmId(t.pkInfo.algorithm.algorithm, out, outLen);
    case CERT_ITEM_KEY_PARAMS: return copyBlob(t.pkInfo.algorithm.algparams, out, outLen);
    default: break;
    }
    for (const ExtensionItem& e : EXTENSION_ITEMS)
        if (e.item == item) return copyExtension(pc, e.oid, e.read, out, outLen);
    return KF_ERR_BAD_ARGUMENT;
}

}  // namespace kf
