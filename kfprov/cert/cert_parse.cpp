// Certificate fields by item number (the items of Cert_GetCertInfo).
#include <cstring>

#include "buffer.h"
#include "cert_ext.h"
#include "cert_oids.h"
#include "cert_parse.h"
#include "der_alg.h"
#include "der_schema.h"
#include "ecc.h"
#include "names.h"
#include "pkcs1.h"

namespace kf {

// Decodes a certificate in two steps and serves single fields of it by item number.
// CertParse_Decode fills a ParsedCert, first from the outer Certificate and then from the signed
// part found inside it. CertParse_Item looks the item up in two tables, one of readers for plain
// fields and one that pairs an item with an extension OID and a reader for its value. The records
// are shallow copies, so the caller's DER and the ParsedCert must both outlive every read; the
// decoder's blocks are released here, with the ParsedCert.
AsnObject::~AsnObject() { ASN_FreeObject(object_); }

// Leaves pc.tbs unfilled, so only pc.cert may be read after this call. derLen is a by-value
// parameter, so whatever the decoder stores through its address stays local.
KfResult CertParse_DecodeOuter(const u8* der, u32 derLen, ParsedCert& pc) {
    if (der == nullptr) return KF_ERR_BAD_ARGUMENT;
    if (KfResult rc = X509_DecodeObject(KF_ENCODING_DER, KF_STRUCT_CERT, der, &derLen,
                                        DECODE_NOCOPY, pc.certObject.slot());
        rc != KF_OK)
        return rc;
    // Only the top-level record is copied; pointers inside it still lead to where the decoder set
    // them, which is why certObject keeps the block.
    std::memcpy(&pc.cert, pc.certObject.get(), sizeof pc.cert);
    return KF_OK;
}

KfResult CertParse_Decode(const u8* der, u32 derLen, ParsedCert& pc) {
    if (KfResult rc = CertParse_DecodeOuter(der, derLen, pc); rc != KF_OK) return rc;
    // A certificate without its signed part decodes to an empty record, refused here.
    const DerBlob& signedPart = pc.cert.toBeSigned;
    if (signedPart.length == 0 || signedPart.data == nullptr) return KF_ERR_DER_MALFORMED;
    // The decoder wants a pointer to the length, and signedPart is a const view into pc.cert, so
    // it gets a copy.
    u32 len = signedPart.length;
    if (KfResult rc = X509_DecodeObject(KF_ENCODING_DER, KF_STRUCT_TBS_CERT_EXT, signedPart.data,
                                        &len, DECODE_NOCOPY, pc.tbsObject.slot());
        rc != KF_OK)
        return rc;
    std::memcpy(&pc.tbs, pc.tbsObject.get(), sizeof pc.tbs);
    return KF_OK;
}

// Writes *value only on a match, as a view that shares the certificate's bytes. Callers must test
// the result first.
bool CertParse_Extension(const ParsedCert& pc, const char* oid, DerBlob* value) {
    const DerArray& list = pc.tbs.extensions.list;
    const u8* items = static_cast<const u8*>(list.items);
    for (u32 i = 0; i < list.count; ++i) {
        ExtensionRec e;
        // The list is addressed as raw bytes, so each record is copied into a local before its
        // fields are used. An entry without an OID is passed over.
        std::memcpy(&e, items + i * sizeof(ExtensionRec), sizeof e);
        if (e.extnID != nullptr && std::strcmp(e.extnID, oid) == 0) {
            *value = e.extnValue;
            return true;
        }
    }
    return false;
}

// Any algorithm other than rsaEncryption, a missing OID included, takes the EC path, where key
// bits that do not start with 04 give KF_ERR_BAD_PADDING.
KfResult CertParse_KeyValue(const ParsedCert& pc, u8* out, u32* outLen) {
    const DerBitString& key = pc.tbs.pkInfo.publicKey;
    const char* oid = pc.tbs.pkInfo.algorithm.algorithm;
    if (oid != nullptr && std::strcmp(oid, OID_RSA_ENCRYPTION) == 0)
        return PKCS1_DecodePublicKey(key.data, key.length, out, outLen, nullptr, nullptr);
    return Ecc_DecodePublicKey(key.data, key.length, out, outLen);
}

namespace {

// The value goes out in the machine's own byte order: on a little-endian machine the number 2
// starts with the byte 02.
KfResult copyNumber(u32 value, u8* out, u32* outLen) {
    return Buf_CopyOut(out, outLen, &value, sizeof value);
}

// An algorithm that is absent or not in the OID table is an error, so an id of 0 is not handed out
// in its place.
KfResult copyAlgorithmId(const char* oid, u8* out, u32* outLen) {
    u32 id = 0;
    if (oid == nullptr) return KF_ERR_UNKNOWN_OID;
    if (KfResult rc = Alg_OidToId(oid, &id); rc != KF_OK) return rc;
    return copyNumber(id, out, outLen);
}

KfResult copyTime(const DateTime& t, u8* out, u32* outLen) {
    u8 slot[8] = {};
    // Seven bytes of the DateTime are copied and the eighth stays zero, so a time item is 8 bytes
    // long.
    std::memcpy(slot, &t, 7);
    return Buf_CopyOut(out, outLen, slot, sizeof slot);
}

KfResult copyName(const DerBlob& der, u8* out, u32* outLen) {
    // out holds a whole RdnName whatever *outLen says; the length always reports its size.
    *outLen = KF_RDN_NAME_SIZE;
    // A size query ends here, before the DER is looked at, so it succeeds even for a name that
    // would not decode.
    if (out == nullptr) return KF_OK;
    if (der.data == nullptr) return KF_ERR_BAD_ARGUMENT;
    // Decoding goes through a local because out is a plain byte pointer with no promise of RdnName
    // alignment.
    RdnName name;
    KfResult rc = Name_Decode(der.data, der.length, name);
    std::memcpy(out, &name, sizeof name);
    return rc;
}

using ExtensionReader = KfResult (*)(const DerBlob&, u8*, u32*);

KfResult copyExtension(const ParsedCert& pc, const char* oid, ExtensionReader read, u8* out,
                       u32* outLen) {
    DerBlob value{};
    // An absent extension is a success with length 0, so callers tell it apart by the length and
    // not by the result.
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
    {CERT_ITEM_CRL_URL,          OID_CRL_DIST_POINTS,       CertExt_CrlUrl},
    {CERT_ITEM_OCSP_URL,         OID_AUTHORITY_INFO_ACCESS, CertExt_OcspUrl},
    {CERT_ITEM_AUTHORITY_KEY_ID, OID_AUTHORITY_KEY_ID,      CertExt_AuthorityKeyId},
    {CERT_ITEM_SUBJECT_KEY_ID,   OID_SUBJECT_KEY_ID,        CertExt_SubjectKeyId},
    {CERT_ITEM_UPN,              OID_SUBJECT_ALT_NAME,      CertExt_Upn},
    {CERT_ITEM_OU_EXTENSION,     OID_OU_EXTENSION,          CertExt_OuText},
};

KfResult copyBits(const DerBitString& b, u8* out, u32* outLen) {
    return Buf_CopyOut(out, outLen, b.data, b.length);
}

KfResult copyBlob(const DerBlob& b, u8* out, u32* outLen) {
    return Buf_CopyOut(out, outLen, b.data, b.length);
}

using ItemReader = KfResult (*)(const ParsedCert&, u8*, u32*);

struct FieldItem {
    u32 item;
    ItemReader read;
};

// The lambdas capture nothing and so convert to plain function pointers. Names are served in two
// forms, raw DER and decoded RdnName; the key likewise, as its raw bits or, through
// CertParse_KeyValue, as the bare modulus or point.
const FieldItem FIELD_ITEMS[] = {
    {CERT_ITEM_VERSION,       [](const ParsedCert& pc, u8* o, u32* l) { return copyNumber(pc.tbs.version, o, l); }},
    {CERT_ITEM_SERIAL,        [](const ParsedCert& pc, u8* o, u32* l) { return copyBlob(pc.tbs.serialNum, o, l); }},
    {CERT_ITEM_SIGNATURE_ALG, [](const ParsedCert& pc, u8* o, u32* l) { return copyAlgorithmId(pc.tbs.signAlgId.algorithm, o, l); }},
    {CERT_ITEM_ISSUER_DER,    [](const ParsedCert& pc, u8* o, u32* l) { return copyBlob(pc.tbs.issuer, o, l); }},
    {CERT_ITEM_NOT_BEFORE,    [](const ParsedCert& pc, u8* o, u32* l) { return copyTime(pc.tbs.vilidity.notBefore, o, l); }},
    {CERT_ITEM_NOT_AFTER,     [](const ParsedCert& pc, u8* o, u32* l) { return copyTime(pc.tbs.vilidity.notAfter, o, l); }},
    {CERT_ITEM_SUBJECT_DER,   [](const ParsedCert& pc, u8* o, u32* l) { return copyBlob(pc.tbs.subject, o, l); }},
    {CERT_ITEM_PUBLIC_KEY,    [](const ParsedCert& pc, u8* o, u32* l) { return copyBits(pc.tbs.pkInfo.publicKey, o, l); }},
    {CERT_ITEM_ISSUER_UID,    [](const ParsedCert& pc, u8* o, u32* l) { return copyBits(pc.tbs.issuerUid, o, l); }},
    {CERT_ITEM_SUBJECT_UID,   [](const ParsedCert& pc, u8* o, u32* l) { return copyBits(pc.tbs.subjectUid, o, l); }},
    {CERT_ITEM_ISSUER_NAME,   [](const ParsedCert& pc, u8* o, u32* l) { return copyName(pc.tbs.issuer, o, l); }},
    {CERT_ITEM_SUBJECT_NAME,  [](const ParsedCert& pc, u8* o, u32* l) { return copyName(pc.tbs.subject, o, l); }},
    {CERT_ITEM_KEY_VALUE,     CertParse_KeyValue},
    // The key bits are read as an RSAPublicKey whatever the key algorithm.
    {CERT_ITEM_RSA_EXPONENT,  [](const ParsedCert& pc, u8* o, u32* l) {
         const DerBitString& key = pc.tbs.pkInfo.publicKey;
         // The null modulus pair asks for the exponent alone, the mirror of the call in
         // CertParse_KeyValue.
         return PKCS1_DecodePublicKey(key.data, key.length, nullptr, nullptr, o, l); }},
    {CERT_ITEM_KEY_ALG,       [](const ParsedCert& pc, u8* o, u32* l) { return copyAlgorithmId(pc.tbs.pkInfo.algorithm.algorithm, o, l); }},
    {CERT_ITEM_KEY_PARAMS,    [](const ParsedCert& pc, u8* o, u32* l) { return copyBlob(pc.tbs.pkInfo.algorithm.algparams, o, l); }},
    {CERT_ITEM_PUBLIC_KEY2,   [](const ParsedCert& pc, u8* o, u32* l) { return copyBits(pc.tbs.pkInfo.publicKey, o, l); }},
};

}  // namespace

// Requires a non-null outLen, since copyName and copyExtension store through it unchecked. An item
// found in neither table gives KF_ERR_BAD_ARGUMENT.
KfResult CertParse_Item(const ParsedCert& pc, u32 item, u8* out, u32* outLen) {
    for (const FieldItem& f : FIELD_ITEMS)
        if (f.item == item) return f.read(pc, out, outLen);
    for (const ExtensionItem& e : EXTENSION_ITEMS)
        if (e.item == item) return copyExtension(pc, e.oid, e.read, out, outLen);
    return KF_ERR_BAD_ARGUMENT;
}

}  // namespace kf
