// Schema lists of revocation lists (RFC 5280 5.1) and certification requests (RFC 2986 4.1).
#include "schema_nodes.h"

namespace kf::schema {

// "CertSerial" goes through the same codec as "SerialNum" of a certificate, so the two can be
// compared in the same form. It is a blob because serial numbers can be longer than a u32.
constexpr AsnNode CRL_ENTRY_NODES[3] = {
    // name          tag                 size     flags  count  members  codec
    {"CertSerial",   T_INTEGER,          SZ_BLOB, 0,     0,     nullptr, C_MULTIBYTE_UINT},
    {"revokDate",    T_GENERALIZED_TIME, SZ_TIME, 0,     0,     nullptr, C_GENERAL_TIME},
    {"EntryExts",    T_WHOLE_SEQUENCE,   SZ_BLOB, OPT,   0,     nullptr, C_ANY},
};

// Element node for the "crlEntrys" array of TBS_CERT_LIST_EXT_NODES; its size is the room one
// entry takes, 8 + 8 + 8 = 24 bytes in the 32-bit image.
constexpr AsnNode CRL_ENTRYS_NODES[1] = {
    {"crlEntry",     T_SEQUENCE, SZ_CRL_ENTRY, 0, 3, CRL_ENTRY_NODES, nullptr},
};

// "Version" carries the EXPLICIT flag without a context tag: it never matches when decoding,
// and is always written as a plain INTEGER.
constexpr AsnNode TBS_CERT_LIST_NODES[7] = {
    {"Version",       T_INTEGER,          SZ_U32,         EXP | OPT,       0, nullptr,           C_UINT},
    {"SignAlgId",     T_SEQUENCE,         SZ_SIGN_ALG_ID, 0,               2, SIGN_ALG_ID_NODES, nullptr},
    {"Issuer",        T_WHOLE_SEQUENCE,   SZ_BLOB,        0,               0, nullptr,           C_ANY},
    {"ThisUpdate",    T_GENERALIZED_TIME, SZ_TIME,        0,               0, nullptr,           C_GENERAL_TIME},
    {"NextUpdate",    T_GENERALIZED_TIME, SZ_TIME,        OPT,             0, nullptr,           C_GENERAL_TIME},
    {"crlEntrys",     T_WHOLE_SEQUENCE,   SZ_BLOB,        OPT,             0, nullptr,           C_ANY},
    {"crlExtensions", T_WHOLE_SEQUENCE,   SZ_BLOB,        CTX | EXP | OPT, 0, nullptr,           C_ANY},
};

// This form decodes the entries and extensions that TBS_CERT_LIST_NODES keeps as blobs. The price
// is memory: 1000 revoked certificates need 24000 bytes of entry records in the 32-bit image,
// against one 8-byte slot. The optional items after "ThisUpdate" start with different tags (18, 30
// and A0), so a missing one is recognised from the tag that comes next.
constexpr AsnNode TBS_CERT_LIST_EXT_NODES[7] = {
    {"Version",       T_INTEGER,          SZ_U32,         EXP | OPT,       0,      nullptr,           C_UINT},
    {"SignAlgId",     T_SEQUENCE,         SZ_SIGN_ALG_ID, 0,               2,      SIGN_ALG_ID_NODES, nullptr},
    {"Issuer",        T_WHOLE_SEQUENCE,   SZ_BLOB,        0,               0,      nullptr,           C_ANY},
    {"ThisUpdate",    T_GENERALIZED_TIME, SZ_TIME,        0,               0,      nullptr,           C_GENERAL_TIME},
    {"NextUpdate",    T_GENERALIZED_TIME, SZ_TIME,        OPT,             0,      nullptr,           C_GENERAL_TIME},
    {"crlEntrys",     T_SEQUENCE,         SZ_ARRAY,       OPT,             SEQ_OF, CRL_ENTRYS_NODES,  nullptr},
    {"crlExtensions", T_SEQUENCE,         SZ_ARRAY,       CTX | EXP | OPT, SEQ_OF, EXTENSIONS_NODES,  nullptr},
};

namespace {
// An attribute's OID decides the type of its values, so they are taken as T_ANY and left for the
// caller to decode.
constexpr AsnNode VALUES_NODES[1] = {
    {"value",        T_ANY, SZ_BLOB, 0, 0, nullptr, C_ANY},
};
// "values" is a SET OF even for an attribute with a single value, so a reader has to go through an
// array.
constexpr AsnNode ATTRIBUTE_NODES[2] = {
    {"type",         T_OID, SZ_OID,   0, 0,      nullptr,      C_OID},
    {"values",       T_SET, SZ_ARRAY, 0, SEQ_OF, VALUES_NODES, nullptr},
};
}  // namespace

// Element node of "Attributes", 4 + 8 = 12 bytes in the 32-bit image: the OID and the array of
// values.
constexpr AsnNode ATTRIBUTES_NODES[1] = {
    {"Attribute",    T_SEQUENCE, SZ_ATTRIBUTE, 0, 2, ATTRIBUTE_NODES, nullptr},
};

// "Version" is a plain INTEGER here, 02 01 00 for the first version, without the context tag that
// a certificate puts around it. "Attributes" is [0] IMPLICIT, so A0 replaces the SET tag 31. It
// has no OPT flag: a request without attributes still carries the empty set, A0 00.
constexpr AsnNode TBS_CERT_REQ_NODES[4] = {
    {"Version",      T_INTEGER,        SZ_U32,     0,         0,      nullptr,          C_UINT},
    {"Subject",      T_WHOLE_SEQUENCE, SZ_BLOB,    0,         0,      nullptr,          C_ANY},
    {"PKInfo",       T_SEQUENCE,       SZ_PK_INFO, 0,         2,      PK_INFO_NODES,    nullptr},
    {"Attributes",   T_SET,            SZ_ARRAY,   CTX | IMP, SEQ_OF, ATTRIBUTES_NODES, nullptr},
};

static_assert(RecordFits(CRL_ENTRY_NODES, SZ_CRL_ENTRY));
// Both CRL forms must fit the same SZ_TBS_CERT_LIST, so a change to one list has to keep the other
// in step.
static_assert(RecordFits(TBS_CERT_LIST_NODES, SZ_TBS_CERT_LIST));
static_assert(RecordFits(TBS_CERT_LIST_EXT_NODES, SZ_TBS_CERT_LIST));
static_assert(RecordFits(ATTRIBUTE_NODES, SZ_ATTRIBUTE));
static_assert(RecordFits(TBS_CERT_REQ_NODES, SZ_TBS_CERT_REQ));

// The sums for the 32-bit image are 4 + 12 + 5 * 8 = 56 bytes for a CRL body and 4 + 8 + 24 + 8 =
// 44 for a request body.
static_assert(P != 4 || (SizesAre(CRL_ENTRY_NODES, {8, 8, 8}) && SizesAre(CRL_ENTRYS_NODES, {24}) &&
                         SizesAre(TBS_CERT_LIST_NODES, {4, 12, 8, 8, 8, 8, 8}) &&
                         SizesAre(TBS_CERT_LIST_EXT_NODES, {4, 12, 8, 8, 8, 8, 8}) &&
                         SizesAre(VALUES_NODES, {8}) && SizesAre(ATTRIBUTE_NODES, {4, 8}) &&
                         SizesAre(ATTRIBUTES_NODES, {12}) &&
                         SizesAre(TBS_CERT_REQ_NODES, {4, 8, 24, 8})),
              "node sizes of the 32-bit image");

}  // namespace kf::schema
