// Extension values built from the caller's key identifiers and URLs, and the fixed ones of the
// profiles (RFC 5280 4.2.1): key identifiers, CRL distribution point, authority information
// access, key usage, basic constraints, extended key usage.
#include <cstring>

#include "cert_oids.h"
#include "der_codec.h"
#include "der_header.h"
#include "der_schema.h"
#include "extensions.h"

namespace kf {
namespace {


constexpr u32 KEY_ID_LEN = 20;
constexpr u32 GN_URL = 7;           // GeneralName selector of uniformResourceIdentifier [6]
constexpr u32 DIST_FULL_NAME = 1;   // DistributionPointName selector of fullName [0]

// Encodes the record as the struct type at the free end of the area and commits a non-empty
// encoding.
KfResult encodeValue(ExtArea& area, u32 structType, const void* record, const char* oid,
                     u32 spare) {
    u32 room = 0;
    u8* at = Ext_Room(area, &room);
    u32 len = room;
    if (KfResult rc = X509_EncodeObject(KF_ENCODING_DER, structType, record, at, &len);
        rc != KF_OK)
        return rc;
    if (len != 0) Ext_Commit(area, oid, len, spare);
    return KF_OK;
}

DerBlob textBlob(const char* text) {
    return DerBlob{static_cast<u32>(std::strlen(text)), reinterpret_cast<const u8*>(text)};
}

}  // namespace

void Ext_Commit(ExtArea& area, const char* oid, u32 len, u32 spare) {
    ExtensionRec& e = area.entries[area.count++];
    e.extnID = oid;
    e.critical = 0;
    e.extnValue = DerBlob{len, area.bytes + area.used};
    u32 next = area.used + len + spare;
    area.used = next < EXT_AREA_SIZE ? next : EXT_AREA_SIZE;
}

KfResult Ext_AuthorityKeyId(ExtArea& area, const u8 keyId[20]) {
    CAkeyId2Rec rec{};
    rec.keyId = DerBlob{KEY_ID_LEN, keyId};
    return encodeValue(area, KF_STRUCT_AUTH_KEY_ID2, &rec, OID_AUTHORITY_KEY_ID, EXT_SPARE);
}

KfResult Ext_SubjectKeyId(ExtArea& area, const u8 keyId[20]) {
    u32 room = 0;
    u8* at = Ext_Room(area, &room);
    u32 len = room;
    if (KfResult rc = DER_EncodePrimitive(DER_TAG_OCTET_STRING, keyId, KEY_ID_LEN, at, &len); rc != KF_OK)
        return rc;
    Ext_Commit(area, OID_SUBJECT_KEY_ID, len, EXT_SPARE);
    return KF_OK;
}

KfResult Ext_CrlDistPoint(ExtArea& area, const char* url) {
    GeneralNameRec name{};
    name.selector = GN_URL;
    name.text = textBlob(url);
    CrlDistPointRec point{};
    point.distPoint.selector = DIST_FULL_NAME;
    point.distPoint.names = DerArray{1, &name};
    DerArray points{1, &point};
    return encodeValue(area, KF_STRUCT_CRL_DIST_POINTS, &points, OID_CRL_DIST_POINTS, EXT_SPARE);
}

KfResult Ext_OcspAccess(ExtArea& area, const char* url) {
    AccessDescRec desc{};
    desc.accessMethod = OID_AD_OCSP;
    desc.accessLocation.selector = GN_URL;
    desc.accessLocation.text = textBlob(url);
    DerArray descs{1, &desc};
    return encodeValue(area, KF_STRUCT_AUTH_INFO_ACCESS, &descs, OID_AUTHORITY_INFO_ACCESS,
                       EXT_SPARE);
}

KfResult Ext_KeyUsage(ExtArea& area, u8 bits, u8 unusedBits) {
    u32 room = 0;
    u8* at = Ext_Room(area, &room);
    // RFC 5280 4.2.1.3: KeyUsage ::= BIT STRING, here one byte of flags.
    DerBitString value{1, &bits, unusedBits};
    u32 len = room;
    if (KfResult rc = DER_EncodeBitString(DER_TAG_BIT_STRING, &value, at, &len); rc != KF_OK) return rc;
    Ext_Commit(area, OID_KEY_USAGE, len, 0);
    return KF_OK;
}

KfResult Ext_BasicConstraints(ExtArea& area, bool cA) {
    Constraints2Rec rec{};
    rec.cA = cA ? 1 : 0;
    return encodeValue(area, KF_STRUCT_BASIC_CONSTRAINTS, &rec, OID_BASIC_CONSTRAINTS, 0);
}

KfResult Ext_ExtKeyUsage(ExtArea& area, const char* const* oids, u32 count) {
    OidItem items[8] = {};
    if (count > 8) return KF_ERR_BAD_ARGUMENT;
    for (u32 i = 0; i < count; ++i) items[i].oid = oids[i];
    DerArray list{count, items};
    return encodeValue(area, KF_STRUCT_EXT_KEY_USAGE, &list, OID_EXT_KEY_USAGE, 0);
}

}  // namespace kf
