// der_records.h - the records of the schema table, as callers fill and read them.
//
// Every record is 4-byte packed, so a member starts at the previous member's start plus its size
// rounded up to 4. The sizes are expressions of the value forms; pointers keep their native
// width P. With P = 4 every size is that of the 32-bit image (the schema table asserts them).
#pragma once

#include "kfprov.h"

namespace kf {

constexpr u16 P = sizeof(void*);
constexpr u16 SZ_U32 = 4;            // numbers, truth values, NULL, CHOICE selectors
constexpr u16 SZ_OID = P;            // pointer to dotted text
constexpr u16 SZ_TIME = 8;           // DateTime in its 8-byte slot
constexpr u16 SZ_BLOB = 4 + P;       // DerBlob
constexpr u16 SZ_BITS = 8 + P;       // DerBitString
constexpr u16 SZ_ARRAY = 4 + P;      // DerArray

static_assert(sizeof(DateTime) == SZ_TIME && sizeof(DerBlob) == SZ_BLOB &&
              sizeof(DerBitString) == SZ_BITS && sizeof(DerArray) == SZ_ARRAY);

// Record sizes, each the sum of its members (a CHOICE: selector + largest alternative).
constexpr u16 SZ_SIGN_ALG_ID = SZ_OID + SZ_BLOB;
constexpr u16 SZ_CERT = SZ_BLOB + SZ_SIGN_ALG_ID + SZ_BITS;
constexpr u16 SZ_VILIDITY = 2 * SZ_TIME;
constexpr u16 SZ_PK_INFO = SZ_SIGN_ALG_ID + SZ_BITS;
constexpr u16 SZ_TBS_CERT = SZ_U32 + SZ_BLOB + SZ_SIGN_ALG_ID + SZ_BLOB + SZ_VILIDITY + SZ_BLOB +
                            SZ_PK_INFO + 2 * SZ_BITS + SZ_ARRAY;
constexpr u16 SZ_EXTENSION = SZ_OID + SZ_U32 + SZ_BLOB;
constexpr u16 SZ_TBS_CERT_LIST = SZ_U32 + SZ_SIGN_ALG_ID + SZ_BLOB + 2 * SZ_TIME + 2 * SZ_ARRAY;
constexpr u16 SZ_CRL_ENTRY = SZ_BLOB + SZ_TIME + SZ_BLOB;
constexpr u16 SZ_TBS_CERT_REQ = SZ_U32 + SZ_BLOB + SZ_PK_INFO + SZ_ARRAY;
constexpr u16 SZ_ATTRIBUTE = SZ_OID + SZ_ARRAY;
constexpr u16 SZ_RSA_PUB_KEY = 2 * SZ_BLOB;
constexpr u16 SZ_RSA_PRIVATE_KEY = SZ_U32 + 8 * SZ_BLOB;
constexpr u16 SZ_OTHER_NAME = SZ_OID + SZ_BLOB;
constexpr u16 SZ_EDI_PARTY = SZ_OID + SZ_BLOB;
// Every GeneralName alternative gets the room of the largest alternative record (otherName).
constexpr u16 SZ_GENERAL_NAME_ALT = SZ_OTHER_NAME;
constexpr u16 SZ_GENERAL_NAME = SZ_U32 + SZ_GENERAL_NAME_ALT;
constexpr u16 SZ_ATTR_VALUE = SZ_U32 + SZ_BLOB;
constexpr u16 SZ_RDN_ATTR = SZ_OID + SZ_ATTR_VALUE;
constexpr u16 SZ_DIGEST = SZ_SIGN_ALG_ID + SZ_BLOB;
// pathLen's slot is a u32 in the node list, but its value is a DerBlob: the record has room.
constexpr u16 SZ_CONSTRAINTS2 = SZ_U32 + SZ_BLOB;
constexpr u16 SZ_CA_KEY_ID = 3 * SZ_BLOB;
constexpr u16 SZ_CA_KEY_ID2 = SZ_BLOB + SZ_ARRAY + SZ_BLOB;
constexpr u16 SZ_ACCESS_DESC = SZ_OID + SZ_GENERAL_NAME;
constexpr u16 SZ_DIST_POINT = SZ_U32 + SZ_ARRAY;
constexpr u16 SZ_CRL_DIST_POINT = SZ_DIST_POINT + SZ_BITS + SZ_ARRAY;
constexpr u16 SZ_RESP_BYTES = SZ_OID + SZ_BLOB;
constexpr u16 SZ_OCSP_RESP = SZ_U32 + SZ_RESP_BYTES;
constexpr u16 SZ_CERT_ID = SZ_SIGN_ALG_ID + 3 * SZ_BLOB;
constexpr u16 SZ_REQ_CERT = SZ_CERT_ID + SZ_BLOB;
constexpr u16 SZ_TBS_OCSP_REQ = SZ_U32 + SZ_GENERAL_NAME + 2 * SZ_ARRAY;
constexpr u16 SZ_SIGNATURE = SZ_SIGN_ALG_ID + SZ_BITS + SZ_ARRAY;
constexpr u16 SZ_OCSP_REQ = SZ_BLOB + SZ_SIGNATURE;
constexpr u16 SZ_RESPONDER_ID = SZ_U32 + SZ_BLOB;
constexpr u16 SZ_TBS_OCSP_RESP = SZ_U32 + SZ_RESPONDER_ID + SZ_TIME + 2 * SZ_ARRAY;
constexpr u16 SZ_REVOKED = SZ_TIME + SZ_U32;
constexpr u16 SZ_CERT_STATUS = SZ_U32 + SZ_REVOKED;
constexpr u16 SZ_RESPONSE = SZ_CERT_ID + SZ_CERT_STATUS + 2 * SZ_TIME + SZ_BLOB;
constexpr u16 SZ_OCSP_BASE_RESP = SZ_BLOB + SZ_SIGN_ALG_ID + SZ_BITS + SZ_ARRAY;
constexpr u16 SZ_ECC_SIGN = 2 * SZ_BLOB;
constexpr u16 SZ_ECC_ENCED = 4 * SZ_BLOB;

#pragma pack(push, 4)

// A member kept as one complete element, or decoded into an array, by struct type.
union WholeOrList {
    DerBlob whole;
    DerArray list;
};

struct SignAlgIdRec {
    const char* algorithm;
    DerBlob algparams;        // complete element (05 00 for NULL parameters)
};
struct CertRec {
    DerBlob toBeSigned;       // complete element
    SignAlgIdRec signAlgId;
    DerBitString signature;
};
struct VilidityRec {
    DateTime notBefore;
    DateTime notAfter;
};
struct PKInfoRec {
    SignAlgIdRec algorithm;
    DerBitString publicKey;
};
struct TBSCertRec {
    u32 version;
    DerBlob serialNum;
    SignAlgIdRec signAlgId;
    DerBlob issuer;           // complete Name element
    VilidityRec vilidity;
    DerBlob subject;          // complete Name element
    PKInfoRec pkInfo;
    DerBitString issuerUid;
    DerBitString subjectUid;
    WholeOrList extensions;   // 0x02: the SEQUENCE whole; 0x66: ExtensionRec items; 0x74: zero
};
struct ExtensionRec {
    const char* extnID;
    u32 critical;
    DerBlob extnValue;
};
struct TBSCertListRec {
    u32 version;
    SignAlgIdRec signAlgId;
    DerBlob issuer;
    DateTime thisUpdate;
    DateTime nextUpdate;
    WholeOrList crlEntrys;      // 0x67: CrlEntryRec items
    WholeOrList crlExtensions;  // 0x67: ExtensionRec items
};
struct CrlEntryRec {
    DerBlob certSerial;
    DateTime revokDate;
    DerBlob entryExts;
};
struct TBSCertReqRec {
    u32 version;
    DerBlob subject;
    PKInfoRec pkInfo;
    DerArray attributes;      // AttributeRec items
};
struct AttributeRec {
    const char* type;
    DerArray values;          // DerBlob items, complete elements
};
struct RsaPubKeyRec {
    DerBlob modulus;
    DerBlob pubExp;
};
struct RsaPvivateKeyRec {
    u32 version;
    DerBlob modulus, pubExp, privExp, prime1, prime2, exponent1, exponent2, coefficient;
};
struct OtherNameRec {
    const char* typeId;
    DerBlob value;            // complete element inside [0]
};
struct EdiPartyRec {
    const char* nameAssigner;
    DerBlob partyName;
};
// GeneralName (CASE): selector 1 to 9 = otherName, rfc822Name, dNSName, x400Address, dirName,
// ediParty, URL, iPAddress, registeredID.
struct GeneralNameRec {
    u32 selector;
    union {
        OtherNameRec otherName;
        DerBlob text;         // rfc822Name, dNSName, x400Address, URL, iPAddress
        DerArray dirName;     // DerArray (RDN) items
        EdiPartyRec ediParty;
        const char* registeredID;
        u8 slot[SZ_GENERAL_NAME_ALT];
    };
};
// An attribute value (CHOICE): selector = the value type 1 to 13.
struct AttrValueRec {
    u32 selector;
    DerBlob value;
};
struct RDNAttrRec {
    const char* type;
    AttrValueRec value;
};
struct DigestRec {
    SignAlgIdRec hashAlgId;
    DerBlob hashBlob;
};
struct Constraints2Rec {
    u32 cA;
    DerBlob pathLen;
};
struct CAkeyIdRec {
    DerBlob keyId;
    DerBlob certIssuer;       // complete element
    DerBlob certSerial;
};
struct CAkeyId2Rec {
    DerBlob keyId;
    DerArray certIssuer;      // GeneralNameRec items
    DerBlob certSerial;
};
struct AccessDescRec {
    const char* accessMethod;
    GeneralNameRec accessLocation;
};
// distPoint (CASE): 1 fullName (GeneralNameRec items), 2 IssuerRDN (RDN arrays).
struct DistPointRec {
    u32 selector;
    DerArray names;
};
struct CrlDistPointRec {
    DistPointRec distPoint;
    DerBitString reasons;
    DerArray cRLIssuer;       // GeneralNameRec items
};
struct RespBytesRec {
    const char* respType;
    DerBlob response;
};
struct OCSPRespRec {
    u32 respStatus;
    RespBytesRec respBytes;
};
struct CertIDRec {
    SignAlgIdRec hashAlgid;
    DerBlob issuerNameHash;
    DerBlob issuerKeyHash;
    DerBlob serialNum;
};
struct ReqCertRec {
    CertIDRec certID;
    DerBlob sReqExtns;
};
struct TBSOCSPReqRec {
    u32 version;
    GeneralNameRec reqName;   // 0x6C: always selector 0
    WholeOrList reqList;      // 0x6D: SignAlgIdRec items
    WholeOrList reqExtens;    // 0x6D: ExtensionRec items
};
struct SignatureRec {
    SignAlgIdRec signAlgId;
    DerBitString signature;
    DerArray certs;           // DerBlob items, complete certificates
};
struct OCSPReqRec {
    DerBlob tbsOCSPReq;
    SignatureRec signature;
};
// responderID (CASE): 1 respNone, 2 respName, 3 respKeyHash.
struct ResponderIDRec {
    u32 selector;
    DerBlob value;
};
struct TBSOCSPRespRec {
    u32 version;
    ResponderIDRec responderID;
    DateTime producedAt;
    WholeOrList responses;    // 0x72: ResponseRec items
    WholeOrList respExtns;    // 0x72: ExtensionRec items
};
struct RevokedRec {
    DateTime revokTime;
    u32 revokReason;
};
// CertStatus (CASE): 1 good, 2 revoked, 3 unknown.
struct CertStatusRec {
    u32 selector;
    union {
        u32 null;
        RevokedRec revoked;
    };
};
struct ResponseRec {
    CertIDRec certID;
    CertStatusRec certStatus;
    DateTime thisUpdate;
    DateTime nextUpdate;
    DerBlob sRespExtns;
};
struct OCSPBaseRespRec {
    DerBlob tbsOCSPResp;
    SignAlgIdRec signAlgId;
    DerBitString signature;
    DerArray certs;           // DerBlob items
};
// An item of a SEQUENCE OF OBJECT IDENTIFIER (ExtKeyUsage): the pointer sits at a 4-byte
// aligned address, so it is read through this packed record.
struct OidItem {
    const char* oid;
};
struct EccSignRec {
    DerBlob r, s;
};
struct EccEncedRec {
    DerBlob x, y, c, m;
};

#pragma pack(pop)

static_assert(sizeof(SignAlgIdRec) == SZ_SIGN_ALG_ID && sizeof(CertRec) == SZ_CERT);
static_assert(sizeof(VilidityRec) == SZ_VILIDITY && sizeof(PKInfoRec) == SZ_PK_INFO);
static_assert(sizeof(TBSCertRec) == SZ_TBS_CERT && sizeof(ExtensionRec) == SZ_EXTENSION);
static_assert(sizeof(TBSCertListRec) == SZ_TBS_CERT_LIST && sizeof(CrlEntryRec) == SZ_CRL_ENTRY);
static_assert(sizeof(TBSCertReqRec) == SZ_TBS_CERT_REQ && sizeof(AttributeRec) == SZ_ATTRIBUTE);
static_assert(sizeof(RsaPubKeyRec) == SZ_RSA_PUB_KEY);
static_assert(sizeof(RsaPvivateKeyRec) == SZ_RSA_PRIVATE_KEY);
static_assert(sizeof(OtherNameRec) == SZ_OTHER_NAME && sizeof(EdiPartyRec) == SZ_EDI_PARTY);
static_assert(sizeof(GeneralNameRec) == SZ_GENERAL_NAME);
static_assert(sizeof(AttrValueRec) == SZ_ATTR_VALUE && sizeof(RDNAttrRec) == SZ_RDN_ATTR);
static_assert(sizeof(DigestRec) == SZ_DIGEST && sizeof(Constraints2Rec) == SZ_CONSTRAINTS2);
static_assert(sizeof(CAkeyIdRec) == SZ_CA_KEY_ID && sizeof(CAkeyId2Rec) == SZ_CA_KEY_ID2);
static_assert(sizeof(AccessDescRec) == SZ_ACCESS_DESC && sizeof(DistPointRec) == SZ_DIST_POINT);
static_assert(sizeof(CrlDistPointRec) == SZ_CRL_DIST_POINT);
static_assert(sizeof(RespBytesRec) == SZ_RESP_BYTES && sizeof(OCSPRespRec) == SZ_OCSP_RESP);
static_assert(sizeof(CertIDRec) == SZ_CERT_ID && sizeof(ReqCertRec) == SZ_REQ_CERT);
static_assert(sizeof(TBSOCSPReqRec) == SZ_TBS_OCSP_REQ && sizeof(SignatureRec) == SZ_SIGNATURE);
static_assert(sizeof(OCSPReqRec) == SZ_OCSP_REQ && sizeof(ResponderIDRec) == SZ_RESPONDER_ID);
static_assert(sizeof(TBSOCSPRespRec) == SZ_TBS_OCSP_RESP && sizeof(RevokedRec) == SZ_REVOKED);
static_assert(sizeof(CertStatusRec) == SZ_CERT_STATUS && sizeof(ResponseRec) == SZ_RESPONSE);
static_assert(sizeof(OCSPBaseRespRec) == SZ_OCSP_BASE_RESP);
static_assert(sizeof(OidItem) == SZ_OID);
static_assert(sizeof(EccSignRec) == SZ_ECC_SIGN && sizeof(EccEncedRec) == SZ_ECC_ENCED);

// The 32-bit image: the record sizes of the schema table.
static_assert(P != 4 || (SZ_CERT == 32 && SZ_TBS_CERT == 112 && SZ_TBS_CERT_LIST == 56 &&
                         SZ_TBS_CERT_REQ == 44 && SZ_RSA_PUB_KEY == 16 &&
                         SZ_RSA_PRIVATE_KEY == 68 && SZ_GENERAL_NAME == 16 && SZ_DIGEST == 20 &&
                         SZ_CONSTRAINTS2 == 12 && SZ_CA_KEY_ID == 24 && SZ_CA_KEY_ID2 == 24 &&
                         SZ_CRL_ENTRY == 24 && SZ_OCSP_RESP == 16 && SZ_REQ_CERT == 44 &&
                         SZ_TBS_OCSP_REQ == 36 && SZ_OCSP_REQ == 40 && SZ_TBS_OCSP_RESP == 40 &&
                         SZ_OCSP_BASE_RESP == 40 && SZ_RESPONSE == 76 && SZ_ECC_SIGN == 16 &&
                         SZ_ECC_ENCED == 32 && SZ_ARRAY == 8 && SZ_BLOB == 8),
              "record sizes of the 32-bit image");

}  // namespace kf
