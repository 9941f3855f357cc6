// The certificate parsers behind the Cert_Get* exports: the outer layer (length, signed part and
// signature), fields by item and by info type, many fields in one call, the subject public key.
#include <cstring>

#include "buffer.h"
#include "cert_ext.h"
#include "cert_info.h"
#include "cert_oids.h"
#include "cert_parse.h"
#include "der_alg.h"
#include "der_header.h"
#include "der_time.h"
#include "names.h"
#include "pkcs1.h"
#include "secure.h"

namespace kf {
namespace {

// The scratch buffer of CertInfo_ByType. It must hold at least a whole RdnName, because serveRow
// copies one out of it.
constexpr u32 WORK_SIZE = 1000;
constexpr u32 OU_TEXT_SIZE = 64;
// This marker and NOT_NAME share a byte with the RdnFieldIndex values, so neither may equal a real
// field index.
constexpr u32 NO_FIELD = 0xFE;        // an info type of a name with no field: refused with 60
constexpr u32 NOT_NAME = 0xFF;
// Marks info types with no meaning, which CertInfo_ByType refuses with KF_ERR_INDEX_RANGE. No real
// item code may be 0.
constexpr u32 NO_ITEM = 0;

// One row tells which item to fetch, which kind to report and, for names, which field to pick.
// INFO_TYPES is indexed by info type, so a row's position is its meaning: type 9 is the issuer's
// RDN_CN and type 27 the subject's. Inserting a row would shift every type after it.
struct InfoRow {
    u8 item;
    u8 kind;
    u8 field;                          // RdnFieldIndex for the name items
};

constexpr u8 K1 = CERT_KIND_NUMBER, K2 = CERT_KIND_BYTES, K3 = CERT_KIND_TEXT;
constexpr u8 NN = NOT_NAME, NF = NO_FIELD;
constexpr u8 ISSUER = CERT_ITEM_ISSUER_NAME, SUBJECT = CERT_ITEM_SUBJECT_NAME;

// Info types 0 to 42.
constexpr InfoRow INFO_TYPES[43] = {
    {CERT_ITEM_VERSION, K1, NN},   {CERT_ITEM_SERIAL, K2, NN},  {CERT_ITEM_SIGNATURE_ALG, K1, NN},
    {NO_ITEM, 0, NN},              {NO_ITEM, 0, NN},
    // 5 to 20: issuer fields
    {ISSUER, K3, RDN_C},  {ISSUER, K3, RDN_O},  {ISSUER, K3, RDN_OU}, {ISSUER, K3, RDN_ST},
    {ISSUER, K3, RDN_CN}, {ISSUER, K3, RDN_L},  {ISSUER, K3, RDN_T},  {ISSUER, K3, RDN_SN},
    {ISSUER, K3, RDN_G},  {ISSUER, K3, RDN_I},  {ISSUER, K3, RDN_E},  {ISSUER, K3, NF},
    {ISSUER, K3, NF},     {ISSUER, K3, NF},     {ISSUER, K3, NF},     {ISSUER, K3, NF},
    // 21, 22: validity as text
    {CERT_ITEM_NOT_BEFORE, K3, NN}, {CERT_ITEM_NOT_AFTER, K3, NN},
    // 23 to 38: subject fields
    {SUBJECT, K3, RDN_C},  {SUBJECT, K3, RDN_O},  {SUBJECT, K3, RDN_OU}, {SUBJECT, K3, RDN_ST},
    {SUBJECT, K3, RDN_CN}, {SUBJECT, K3, RDN_L},  {SUBJECT, K3, RDN_T},  {SUBJECT, K3, RDN_SN},
    {SUBJECT, K3, RDN_G},  {SUBJECT, K3, RDN_I},  {SUBJECT, K3, RDN_E},  {SUBJECT, K3, NF},
    {SUBJECT, K3, NF},     {SUBJECT, K3, NF},     {SUBJECT, K3, NF},     {SUBJECT, K3, NF},
    // 39 to 42
    {CERT_ITEM_PUBLIC_KEY, K2, NN}, {NO_ITEM, 0, NN}, {CERT_ITEM_ISSUER_UID, K2, NN},
    {CERT_ITEM_SUBJECT_UID, K2, NN},
};

KfResult copyTextOut(const char* text, u32 len, u8* out, u32* outLen) {
    bool write = false;
    // The NUL is part of the size, so a 10-character field needs 11 bytes. A pure size query
    // leaves write false and returns here.
    if (KfResult rc = Buf_CheckOut(out, outLen, len + 1, write); rc != KF_OK || !write) return rc;
    std::memcpy(out, text, len);
    out[len] = 0;
    return KF_OK;
}

// Turns the raw item in work into what the caller gets: one field of a decoded name, a date as
// text, or the bytes unchanged.
KfResult serveRow(const InfoRow& row, const u8* work, u32 workLen, u8* out, u32* outLen) {
    // Must come first: NO_FIELD also differs from NOT_NAME and would otherwise be used as an index
    // into RDN_FIELDS.
    if (row.field == NO_FIELD) return KF_ERR_BAD_ARGUMENT;
    if (row.field != NOT_NAME) {
        RdnName name;
        // work is a plain byte buffer, so the record is copied into a properly aligned variable
        // before its fields are used.
        std::memcpy(&name, work, sizeof name);
        const char* text = Rdn_Field(name, row.field);
        // The field's width bounds the search, leaving room for its NUL: a width of 64 yields at
        // most 63 characters.
        u32 len = static_cast<u32>(strnlen(text, RDN_FIELDS[row.field].width - 1));
        return copyTextOut(text, len, out, outLen);
    }
    if (row.item == CERT_ITEM_NOT_BEFORE || row.item == CERT_ITEM_NOT_AFTER) {
        DateTime t;
        std::memcpy(&t, work, sizeof t);
        char text[ATIME_LEN + 1];
        DateTime_ToText(t, text, false);
        // The length is ATIME_LEN + 1 for each date, closing NUL included.
        return Buf_CopyOut(out, outLen, text, sizeof text);
    }
    return Buf_CopyOut(out, outLen, work, workLen);
}

KfResult algorithmIdOf(const char* oid, u32* id) {
    // A null OID is turned away before Alg_OidToId and gives the same error as an algorithm that
    // is not known.
    if (oid == nullptr) return KF_ERR_UNKNOWN_OID;
    return Alg_OidToId(oid, id);
}

// The subject, with an empty organizational unit taken from the private OU extension.
KfResult readSubject(const ParsedCert& pc, RdnName& subject) {
    if (KfResult rc = Name_Decode(pc.tbs.subject.data, pc.tbs.subject.length, subject);
        rc != KF_OK)
        return rc;
    // An organizational unit in the name itself wins, and the extension is then not read.
    if (Rdn_Field(subject, RDN_OU)[0] != '\0') return KF_OK;
    u8 text[OU_TEXT_SIZE] = {};
    u32 len = sizeof text;
    // An error from the extension fails the whole subject, though the name was already decoded
    // into the caller's record.
    if (KfResult rc = CertParse_Item(pc, CERT_ITEM_OU_EXTENSION, text, &len); rc != KF_OK)
        return rc;
    // A length of 0 means there is no text to take over, and the field stays empty.
    if (len != 0) Rdn_SetField(subject, RDN_OU, reinterpret_cast<const char*>(text));
    return KF_OK;
}

}  // namespace

// Adds header and content length: 30 82 03 00 has a 4-byte header and 0x300 = 768 content bytes,
// giving 772. No buffer size is passed in, so the caller must make sure the header bytes are
// readable. Null input, another tag or an invalid length gives 0.
u32 CertInfo_Length(const u8* der) {
    if (der == nullptr || der[0] != DER_TAG_SEQUENCE) return 0;
    u32 tag = 0, contentLength = 0;
    u32 headerLength = DER_ReadHeader(der, &tag, &contentLength);
    if (contentLength == DER_LENGTH_INVALID) return 0;
    return headerLength + contentLength;
}

// Only the outer layer is parsed; the signed part is handed out as it stands, with its fields
// undecoded.
KfResult CertInfo_DecodeCertificate(const u8* der, u32 derLen, u8* tbsOut, u32* tbsLen,
                                    u32* signatureAlgId, u8* signatureOut, u32* signatureLen) {
    ParsedCert pc;
    if (KfResult rc = CertParse_DecodeOuter(der, derLen, pc); rc != KF_OK) return rc;
    const CertRec& c = pc.cert;
    if (KfResult rc = Buf_CopyOut(tbsOut, tbsLen, c.toBeSigned.data, c.toBeSigned.length);
        rc != KF_OK)
        return rc;
    if (KfResult rc = Buf_CopyOut(signatureOut, signatureLen, c.signature.data,
                                  c.signature.length);
        rc != KF_OK)
        return rc;
    u32 id = 0;
    // The algorithm is resolved last, so an unknown one is reported after both buffers have been
    // filled. It is checked even when signatureAlgId is null.
    if (c.signAlgId.algorithm == nullptr) return KF_ERR_UNKNOWN_OID;
    if (KfResult rc = Alg_OidToId(c.signAlgId.algorithm, &id); rc != KF_OK) return rc;
    if (signatureAlgId != nullptr) *signatureAlgId = id;
    return KF_OK;
}

KfResult CertInfo_Item(const u8* der, u32 derLen, u32 item, u8* out, u32* outLen) {
    // With nowhere to put a length, the call succeeds without parsing, so KF_OK says nothing about
    // the certificate here.
    if (outLen == nullptr) return KF_OK;
    ParsedCert pc;
    if (KfResult rc = CertParse_Decode(der, derLen, pc); rc != KF_OK) return rc;
    return CertParse_Item(pc, item, out, outLen);
}

KfResult CertInfo_ByType(const u8* der, u32 derLen, u32 infoType, u32* valueKind, u8* out,
                         u32* outLen) {
    // The range test must precede the table lookup. Types 3, 4 and 40 are inside the range but
    // have no item, and are refused the same way as 43.
    if (infoType >= sizeof INFO_TYPES / sizeof INFO_TYPES[0] ||
        INFO_TYPES[infoType].item == NO_ITEM)
        return KF_ERR_INDEX_RANGE;
    if (outLen == nullptr) return KF_OK;
    const InfoRow& row = INFO_TYPES[infoType];
    Scratch work;
    if (!work.alloc(WORK_SIZE)) return KF_ERR_NO_MEMORY;
    u32 workLen = WORK_SIZE;
    // The item goes to scratch memory first because a name or date arrives as a record that
    // serveRow still has to convert. The caller's buffer and length are used only by serveRow.
    if (KfResult rc = CertInfo_Item(der, derLen, row.item, work.data(), &workLen); rc != KF_OK)
        return rc;
    if (KfResult rc = serveRow(row, work.data(), workLen, out, outLen); rc != KF_OK) return rc;
    // Written only on success, so after an error the caller's variable keeps its old value.
    if (valueKind != nullptr) *valueKind = row.kind;
    return KF_OK;
}

// Parses once and fills the outputs whose pointers are set, in the order below. The first error
// ends the call, and outputs written before it keep their new values.
KfResult CertInfo_Many(const u8* der, u32 derLen, const CertInfoOutputs& o) {
    ParsedCert pc;
    if (KfResult rc = CertParse_Decode(der, derLen, pc); rc != KF_OK) return rc;
    const TBSCertRec& t = pc.tbs;
    if (o.version != nullptr) *o.version = t.version;
    if (o.serialLen != nullptr)
        if (KfResult rc = Buf_CopyOut(o.serialOut, o.serialLen, t.serialNum.data,
                                      t.serialNum.length);
            rc != KF_OK)
            return rc;
    u32 id = 0;
    if (o.signatureAlgId != nullptr) {
        if (KfResult rc = algorithmIdOf(t.signAlgId.algorithm, &id); rc != KF_OK) return rc;
        *o.signatureAlgId = id;
    }
    if (o.issuer != nullptr)
        if (KfResult rc = Name_Decode(t.issuer.data, t.issuer.length, *o.issuer); rc != KF_OK)
            return rc;
    if (o.notBefore != nullptr) std::memcpy(o.notBefore, &t.vilidity.notBefore, sizeof(DateTime));
    if (o.notAfter != nullptr) std::memcpy(o.notAfter, &t.vilidity.notAfter, sizeof(DateTime));
    // Goes through readSubject, so an empty organizational unit can be filled from the extension;
    // the issuer above is decoded as it stands.
    if (o.subject != nullptr)
        if (KfResult rc = readSubject(pc, *o.subject); rc != KF_OK) return rc;
    if (o.publicKeyAlgId != nullptr) {
        if (KfResult rc = algorithmIdOf(t.pkInfo.algorithm.algorithm, &id); rc != KF_OK)
            return rc;
        *o.publicKeyAlgId = id;
    }
    // The buffer pointer switches this output on, so a null buffer skips the key instead of asking
    // for its size.
    if (o.publicKeyOut != nullptr)
        if (KfResult rc = CertParse_KeyValue(pc, o.publicKeyOut, o.publicKeyLen); rc != KF_OK)
            return rc;
    if (o.subjectUniqueId != nullptr) {
        // Bounded: the id bytes cut to the documented size, then a NUL.
        u32 n = t.subjectUid.length < KF_SUBJECT_UID_SIZE - 1 ? t.subjectUid.length
                                                               : KF_SUBJECT_UID_SIZE - 1;
        if (n != 0) std::memcpy(o.subjectUniqueId, t.subjectUid.data, n);
        o.subjectUniqueId[n] = '\0';
    }
    if (o.crlUrl == nullptr) return KF_OK;
    // Cleared before the lookup, so a certificate without the extension leaves an empty string and
    // the call succeeds.
    o.crlUrl[0] = '\0';
    DerBlob value{};
    if (!CertParse_Extension(pc, OID_CRL_DIST_POINTS, &value)) return KF_OK;
    // The buffer must have KF_CRL_URL_SIZE bytes. A URL that does not fit with its NUL makes the
    // whole call return KF_ERR_OID_LENGTH, after the other outputs were written.
    u32 len = KF_CRL_URL_SIZE;
    return CertExt_CrlUrl(value, reinterpret_cast<u8*>(o.crlUrl), &len);
}

KfResult CertInfo_PublicKey(const u8* der, u32 derLen, u32* algId, u8* keyOut, u32* keyLen) {
    ParsedCert pc;
    if (KfResult rc = CertParse_Decode(der, derLen, pc); rc != KF_OK) return rc;
    u32 id = 0;
    if (KfResult rc = algorithmIdOf(pc.tbs.pkInfo.algorithm.algorithm, &id); rc != KF_OK)
        return rc;
    // Set before the key is copied, so the algorithm is known even when the key buffer turns out
    // too small.
    if (algId != nullptr) *algId = id;
    return CertParse_KeyValue(pc, keyOut, keyLen);
}

KfResult CertInfo_RsaPublicKey(const u8* der, u32 derLen, u8* modulusOut, u32* modulusLen,
                               u8* exponentOut, u32* exponentLen) {
    ParsedCert pc;
    if (KfResult rc = CertParse_Decode(der, derLen, pc); rc != KF_OK) return rc;
    const char* oid = pc.tbs.pkInfo.algorithm.algorithm;
    // PKCS1_DecodePublicKey expects an RSA key structure, so other key types are turned away by
    // their OID before their bytes reach it.
    if (oid == nullptr || std::strcmp(oid, OID_RSA_ENCRYPTION) != 0) return KF_ERR_NOT_RSA_KEY;
    const DerBitString& key = pc.tbs.pkInfo.publicKey;
    // The bit string's content is itself DER, a SEQUENCE of modulus and exponent, and is split
    // into the two outputs here.
    return PKCS1_DecodePublicKey(key.data, key.length, modulusOut, modulusLen, exponentOut,
                                   exponentLen);
}

}  // namespace kf
