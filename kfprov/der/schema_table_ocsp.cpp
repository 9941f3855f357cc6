// Schema lists of OCSP (RFC 6960 4.1, 4.2).
#include "schema_nodes.h"

namespace kf::schema {
namespace {

// "response" is an OCTET STRING whose content is DER again. For the basic response type it is the
// structure of OCSP_BASE_RESP_NODES, so check "respType" before decoding it.
constexpr AsnNode RESP_BYTES_NODES[2] = {
    // name           tag             size     flags  count  members  codec
    {"respType",      T_OID,          SZ_OID,  0,     0,     nullptr, C_OID},
    {"response",      T_OCTET_STRING, SZ_BLOB, 0,     0,     nullptr, C_OCTETS},
};

// This is the signature of a request. "Certs" may be missing, and then the caller has to find the
// signer's certificate elsewhere.
constexpr AsnNode SIGNATURE_NODES[3] = {
    {"SignAlgId",     T_SEQUENCE,   SZ_SIGN_ALG_ID, 0,               2,      SIGN_ALG_ID_NODES, nullptr},
    {"Signature",     T_BIT_STRING, SZ_BITS,        0,               0,      nullptr,           C_BIT_STRING},
    {"Certs",         T_SEQUENCE,   SZ_ARRAY,       CTX | EXP | OPT, SEQ_OF, CERTS_NODES,       nullptr},
};

// At 8 + 4 = 12 bytes in the 32-bit image this is the largest alternative of the certificate
// status, so it sets the room CERT_STATUS_NODES needs. "revokReason" is OPT: a missing reason is
// not an error.
constexpr AsnNode REVOKED_NODES[2] = {
    {"revokTime",     T_GENERALIZED_TIME, SZ_TIME, 0,               0, nullptr, C_GENERAL_TIME},
    {"revokReason",   T_INTEGER,          SZ_U32,  CTX | EXP | OPT, 0, nullptr, C_UINT},
};

// The implicit tag alone carries the answer: 80 00 is "good" and 82 00 is "unknown", both without
// content. A revocation without a reason is A1 11 18 0F followed by 15 characters of time. The
// rows are alternatives, so read the members of "revoked" just when that row was selected.
constexpr AsnNode CERT_STATUS_NODES[3] = {
    {"good",          T_NULL,     SZ_U32,     CTX | IMP | 0, 0, nullptr,       C_NULL},
    {"revoked",       T_SEQUENCE, SZ_REVOKED, CTX | IMP | 1, 2, REVOKED_NODES, nullptr},
    {"unknown",       T_NULL,     SZ_U32,     CTX | IMP | 2, 0, nullptr,       C_NULL},
};

// RESPONSE_NODES is defined further down; its address is enough here, so a declaration from the
// header serves. The count 5 must follow the length of that list.
constexpr AsnNode RESPONSES_NODES[1] = {
    {"response",      T_SEQUENCE, SZ_RESPONSE, 0, 5, RESPONSE_NODES, nullptr},
};

}  // namespace

// Certificates are kept whole, so one that turns out to be needed can be decoded later with
// CERT_NODES, and its signed bytes stay as they were received.
constexpr AsnNode CERTS_NODES[1] = {
    {"Cert",          T_WHOLE_SEQUENCE, SZ_BLOB, 0, 0, nullptr, C_ANY},
};

// Requests and responses use this same list for "CertID", so a reply can be matched to its
// question field by field. The two hashes mean something just together with "HashAlgid": the same
// issuer gives other bytes under another algorithm. The record takes 12 + 8 + 8 + 8 = 36 bytes in
// the 32-bit image.
constexpr AsnNode CERT_ID_NODES[4] = {
    {"HashAlgid",     T_SEQUENCE,     SZ_SIGN_ALG_ID, 0, 2, SIGN_ALG_ID_NODES, nullptr},
    {"IssuerNameHash", T_OCTET_STRING, SZ_BLOB,       0, 0, nullptr,           C_OCTETS},
    {"IssuerKeyHash", T_OCTET_STRING, SZ_BLOB,        0, 0, nullptr,           C_OCTETS},
    {"SerialNum",     T_INTEGER,      SZ_BLOB,        0, 0, nullptr,           C_MULTIBYTE_UINT},
};

// The rows run in tag order from 0, so a row's index equals its tag number. Removing "respNone"
// would shift the other two and break that match.
constexpr AsnNode RESPONDER_ID_NODES[3] = {
    {"respNone",      T_WHOLE_SEQUENCE, SZ_BLOB, CTX | 0, 0, nullptr, C_ANY},
    {"respName",      T_WHOLE_SEQUENCE, SZ_BLOB, CTX | 1, 0, nullptr, C_ANY},
    {"respKeyHash",   T_OCTET_STRING,   SZ_BLOB, CTX | 2, 0, nullptr, C_OCTETS},
};

// "CertStatus" is a choice with a 16-byte slot in the 32-bit image, 4 more than its largest
// alternative. With it the record comes to 36 + 16 + 8 + 8 + 8 = 76 bytes, the element size given
// in RESPONSES_NODES.
constexpr AsnNode RESPONSE_NODES[5] = {
    {"CertID",        T_SEQUENCE,         SZ_CERT_ID,     0,               4, CERT_ID_NODES,     nullptr},
    {"CertStatus",    T_CASE,             SZ_CERT_STATUS, 0,               3, CERT_STATUS_NODES, nullptr},
    {"ThisUpdate",    T_GENERALIZED_TIME, SZ_TIME,        0,               0, nullptr,           C_GENERAL_TIME},
    {"NextUpdate",    T_GENERALIZED_TIME, SZ_TIME,        0,               0, nullptr,           C_GENERAL_TIME},
    {"sRespExtns",    T_WHOLE_SEQUENCE,   SZ_BLOB,        CTX | EXP | OPT | 2, 0, nullptr,       C_ANY},
};

// A responder that reports an error sends the status without "respBytes", which is why the field
// is OPT. Look at its presence before reading the nested type and response.
constexpr AsnNode OCSP_RESP_NODES[2] = {
    {"respStatus",    T_INTEGER,  SZ_U32,        0,               0, nullptr,          C_UINT},
    {"respBytes",     T_SEQUENCE, SZ_RESP_BYTES, CTX | EXP | OPT, 2, RESP_BYTES_NODES, nullptr},
};

// "sReqExtns" is [0] EXPLICIT: the tag A0 wraps a complete SEQUENCE of extensions, which is kept
// whole. The record takes 36 + 8 = 44 bytes in the 32-bit image.
constexpr AsnNode REQ_CERT_NODES[2] = {
    {"CertID",        T_SEQUENCE,       SZ_CERT_ID, 0,               4, CERT_ID_NODES, nullptr},
    {"sReqExtns",     T_WHOLE_SEQUENCE, SZ_BLOB,    CTX | EXP | OPT, 0, nullptr,       C_ANY},
};

// 0x6C keeps the parts whole; its "ReqName" has no alternatives, so only its absence encodes.
constexpr AsnNode TBS_OCSP_REQ_NODES[4] = {
    {"Version",       T_INTEGER,             SZ_U32,          CTX | EXP | DEF | 0, 0, nullptr, C_UINT},
    {"ReqName",       TAG_WHOLE | T_CASE,    SZ_GENERAL_NAME, CTX | EXP | OPT | 1, 0, nullptr, nullptr},
    {"ReqList",       T_WHOLE_SEQUENCE,      SZ_BLOB,         0,                   0, nullptr, C_ANY},
    {"ReqExtens",     T_WHOLE_SEQUENCE,      SZ_BLOB,         CTX | EXP | OPT | 2, 0, nullptr, C_ANY},
};

// 0x6D: the items of "ReqList" are algorithm identifiers (element node: PKInfo's "algorithm").
constexpr AsnNode TBS_OCSP_REQ_EXT_NODES[4] = {
    {"Version",       T_INTEGER,  SZ_U32,          CTX | EXP | DEF | 0, 0,      nullptr,            C_UINT},
    {"ReqName",       T_CASE,     SZ_GENERAL_NAME, CTX | EXP | OPT | 1, 9,      GENERAL_NAME_NODES, nullptr},
    {"ReqList",       T_SEQUENCE, SZ_ARRAY,        0,                   SEQ_OF, &PK_INFO_NODES[0],  nullptr},
    {"ReqExtens",     T_SEQUENCE, SZ_ARRAY,        CTX | EXP | OPT | 2, SEQ_OF, EXTENSIONS_NODES,   nullptr},
};

// "TBSOCSPReq" is kept as a blob because a signature, if there is one, covers its encoded bytes.
// Requests are often unsigned, so "Signature" is OPT. The blob can be decoded afterwards with one
// of the two request lists above.
constexpr AsnNode OCSP_REQ_NODES[2] = {
    {"TBSOCSPReq",    T_WHOLE_SEQUENCE, SZ_BLOB,      0,               0, nullptr,         C_ANY},
    {"Signature",     T_SEQUENCE,       SZ_SIGNATURE, CTX | EXP | OPT, 3, SIGNATURE_NODES, nullptr},
};

// "responses" and "RespExtns" stay encoded here, so reading a status takes another decoding pass.
// This suits a caller that wants just the responder and the time.
constexpr AsnNode TBS_OCSP_RESP_NODES[5] = {
    {"Version",       T_INTEGER,          SZ_U32,          CTX | EXP | DEF | 0, 0, nullptr,            C_UINT},
    {"responderID",   T_CASE,             SZ_RESPONDER_ID, CTX | EXP | OPT | 1, 3, RESPONDER_ID_NODES, nullptr},
    {"producedAt",    T_GENERALIZED_TIME, SZ_TIME,         0,                   0, nullptr,            C_GENERAL_TIME},
    {"responses",     T_WHOLE_SEQUENCE,   SZ_BLOB,         0,                   0, nullptr,            C_ANY},
    {"RespExtns",     T_WHOLE_SEQUENCE,   SZ_BLOB,         CTX | EXP | OPT | 2, 0, nullptr,            C_ANY},
};

// Here "responses" is an array with 76 bytes per element in the 32-bit image, so a reply about
// three certificates needs 228 bytes for it. The slots are as large as in TBS_OCSP_RESP_NODES, but
// the last two hold arrays instead of blobs.
constexpr AsnNode TBS_OCSP_RESP_EXT_NODES[5] = {
    {"Version",       T_INTEGER,          SZ_U32,          CTX | EXP | DEF | 0, 0,      nullptr,            C_UINT},
    {"responderID",   T_CASE,             SZ_RESPONDER_ID, CTX | EXP | OPT | 1, 3,      RESPONDER_ID_NODES, nullptr},
    {"producedAt",    T_GENERALIZED_TIME, SZ_TIME,         0,                   0,      nullptr,            C_GENERAL_TIME},
    {"responses",     T_SEQUENCE,         SZ_ARRAY,        0,                   SEQ_OF, RESPONSES_NODES,    nullptr},
    {"RespExtns",     T_SEQUENCE,         SZ_ARRAY,        CTX | EXP | OPT | 2, SEQ_OF, EXTENSIONS_NODES,   nullptr},
};

// "Certs" is [0] EXPLICIT and not OPTIONAL here.
constexpr AsnNode OCSP_BASE_RESP_NODES[4] = {
    {"TBSOCSPResp",   T_WHOLE_SEQUENCE, SZ_BLOB,        0,         0,      nullptr,           C_ANY},
    {"SignAlgId",     T_SEQUENCE,       SZ_SIGN_ALG_ID, 0,         2,      SIGN_ALG_ID_NODES, nullptr},
    {"Signature",     T_BIT_STRING,     SZ_BITS,        0,         0,      nullptr,           C_BIT_STRING},
    {"Certs",         T_SEQUENCE,       SZ_ARRAY,       CTX | EXP, SEQ_OF, CERTS_NODES,       nullptr},
};

// The lists of alternatives, CERT_STATUS_NODES and RESPONDER_ID_NODES, have no RecordFits check,
// because their rows share one space and do not add up to a record.
static_assert(RecordFits(RESP_BYTES_NODES, SZ_RESP_BYTES) && RecordFits(SIGNATURE_NODES, SZ_SIGNATURE));
static_assert(RecordFits(REVOKED_NODES, SZ_REVOKED) && RecordFits(CERT_ID_NODES, SZ_CERT_ID));
static_assert(RecordFits(RESPONSE_NODES, SZ_RESPONSE) && RecordFits(OCSP_RESP_NODES, SZ_OCSP_RESP));
static_assert(RecordFits(REQ_CERT_NODES, SZ_REQ_CERT));
// Both request forms are checked against one size, as are both response forms below, so the whole
// and the decoded variant must change together.
static_assert(RecordFits(TBS_OCSP_REQ_NODES, SZ_TBS_OCSP_REQ));
static_assert(RecordFits(TBS_OCSP_REQ_EXT_NODES, SZ_TBS_OCSP_REQ));
static_assert(RecordFits(OCSP_REQ_NODES, SZ_OCSP_REQ));
static_assert(RecordFits(TBS_OCSP_RESP_NODES, SZ_TBS_OCSP_RESP));
static_assert(RecordFits(TBS_OCSP_RESP_EXT_NODES, SZ_TBS_OCSP_RESP));
static_assert(RecordFits(OCSP_BASE_RESP_NODES, SZ_OCSP_BASE_RESP));

// With 4-byte pointers the request body and the response body come to 4 + 16 + 8 + 8 = 36 and 4 +
// 12 + 8 + 8 + 8 = 40 bytes. Nested sizes appear again as single numbers, so a change to
// CERT_ID_NODES also moves the 36 in REQ_CERT_NODES and RESPONSE_NODES and the 76 in
// RESPONSES_NODES.
static_assert(P != 4 || (SizesAre(RESP_BYTES_NODES, {4, 8}) && SizesAre(SIGNATURE_NODES, {12, 12, 8}) &&
                         SizesAre(REVOKED_NODES, {8, 4}) && SizesAre(CERT_STATUS_NODES, {4, 12, 4}) &&
                         SizesAre(RESPONSES_NODES, {76}) && SizesAre(CERTS_NODES, {8}) &&
                         SizesAre(CERT_ID_NODES, {12, 8, 8, 8}) &&
                         SizesAre(RESPONDER_ID_NODES, {8, 8, 8}) &&
                         SizesAre(RESPONSE_NODES, {36, 16, 8, 8, 8}) &&
                         SizesAre(OCSP_RESP_NODES, {4, 12}) && SizesAre(REQ_CERT_NODES, {36, 8}) &&
                         SizesAre(TBS_OCSP_REQ_NODES, {4, 16, 8, 8}) &&
                         SizesAre(TBS_OCSP_REQ_EXT_NODES, {4, 16, 8, 8}) &&
                         SizesAre(OCSP_REQ_NODES, {8, 32}) &&
                         SizesAre(TBS_OCSP_RESP_NODES, {4, 12, 8, 8, 8}) &&
                         SizesAre(TBS_OCSP_RESP_EXT_NODES, {4, 12, 8, 8, 8}) &&
                         SizesAre(OCSP_BASE_RESP_NODES, {8, 12, 12, 8})),
              "node sizes of the 32-bit image");

}  // namespace kf::schema
