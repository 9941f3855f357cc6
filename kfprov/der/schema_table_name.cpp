// Schema lists of names (X.501 Name, RFC 5280 4.2.1.6 GeneralName).
#include "schema_nodes.h"

namespace kf::schema {
namespace {

// An attribute value: the alternative numbers are the value types of the name encoder.
// PrintableString is number 5 and TeletexString number 4. Alternative 1 takes any element on
// encoding; its tag matches nothing on decoding.
constexpr AsnNode VALUE_NODES[13] = {
    // name          tag                  size     flags  count  members  codec
    {"AttrValue1",   T_ANY,               SZ_BLOB, 1,     0,     nullptr, C_ANY},
    {"AttrValue2",   T_OCTET_STRING,      SZ_BLOB, 2,     0,     nullptr, C_OCTETS},
    {"AttrValue3",   T_NUMERIC_STRING,    SZ_BLOB, 3,     0,     nullptr, C_OCTETS},
    {"AttrValue4",   T_PRINTABLE_STRING,  SZ_BLOB, 5,     0,     nullptr, C_OCTETS},
    {"AttrValue5",   T_TELETEX_STRING,    SZ_BLOB, 4,     0,     nullptr, C_OCTETS},
    {"AttrValue6",   T_VIDEOTEX_STRING,   SZ_BLOB, 6,     0,     nullptr, C_OCTETS},
    {"AttrValue7",   T_IA5_STRING,        SZ_BLOB, 7,     0,     nullptr, C_OCTETS},
    {"AttrValue8",   T_GRAPHIC_STRING,    SZ_BLOB, 8,     0,     nullptr, C_OCTETS},
    {"AttrValue9",   T_VISIBLE_STRING,    SZ_BLOB, 9,     0,     nullptr, C_OCTETS},
    {"AttrValue10",  T_GENERAL_STRING,    SZ_BLOB, 10,    0,     nullptr, C_OCTETS},
    {"AttrValue11",  T_UNIVERSAL_STRING,  SZ_BLOB, 11,    0,     nullptr, C_OCTETS},
    {"AttrValue12",  T_BMP_STRING,        SZ_BLOB, 12,    0,     nullptr, C_BMP_STRING},
    {"AttrValue13",  T_UTF8_STRING,       SZ_BLOB, 13,    0,     nullptr, C_UTF8_STRING},
};

// The alternatives of "value" have universal tags, so the string type itself selects the row. The
// country "US" is 06 03 55 04 06, then 13 02 55 53: tag 13 picks the row "AttrValue4", whose
// number is 5. Take the number from the flags column, not from the row's position or name. The
// count 13 must match VALUE_NODES.
constexpr AsnNode RDN_ATTR_NODES[2] = {
    {"type",         T_OID,    SZ_OID,        0, 0,  nullptr,     C_OID},
    {"value",        T_CHOICE, SZ_ATTR_VALUE, 0, 13, VALUE_NODES, nullptr},
};

// Element node of the SET in DIR_NAME_NODES. A SET may hold more than one attribute, so code that
// reads a name must not stop at the first.
constexpr AsnNode RDN_NODES[1] = {
    {"RDNAttr",      T_SEQUENCE, SZ_RDN_ATTR, 0, 2, RDN_ATTR_NODES, nullptr},
};

// The type of "value" depends on "type-id", so it is T_ANY. Its explicit tag A0 wraps the complete
// inner element, which keeps its own tag.
constexpr AsnNode OTHER_NAME_NODES[2] = {
    {"type-id",      T_OID, SZ_OID,  0,         0, nullptr, C_OID},
    {"value",        T_ANY, SZ_BLOB, CTX | EXP, 0, nullptr, C_ANY},
};

// "nameAssigner" may be missing while "partyName" is required; their tags 0 and 1 tell them apart.
constexpr AsnNode EDI_PARTY_NODES[2] = {
    {"nameAssigner", T_OID,            SZ_OID,  CTX | OPT | 0, 0, nullptr, C_OID},
    {"partyName",    T_WHOLE_SEQUENCE, SZ_BLOB, CTX | 1,       0, nullptr, C_ANY},
};

}  // namespace

// This is the middle level of a name: a sequence of SETs, each an array of type and value pairs.
// The outer SEQUENCE belongs to the node that refers to this list, which lets "dirName" put its
// own tag there.
constexpr AsnNode DIR_NAME_NODES[1] = {
    {"RDN",          T_SET, SZ_ARRAY, 0, SEQ_OF, RDN_NODES, nullptr},
};

// "dirName" is [4] IMPLICIT over the RDN sequence: A4 replaces the Name's SEQUENCE tag.
constexpr AsnNode GENERAL_NAME_NODES[9] = {
    {"otherName",    T_SEQUENCE,     SZ_GENERAL_NAME_ALT, CTX | 0, 2,      OTHER_NAME_NODES, nullptr},
    {"rfc822Name",   T_IA5_STRING,   SZ_GENERAL_NAME_ALT, CTX | 1, 0,      nullptr,          C_OCTETS},
    {"dNSName",      T_IA5_STRING,   SZ_GENERAL_NAME_ALT, CTX | 2, 0,      nullptr,          C_OCTETS},
    {"x400Address",  T_IA5_STRING,   SZ_GENERAL_NAME_ALT, CTX | 3, 0,      nullptr,          C_OCTETS},
    {"dirName",      T_SEQUENCE,     SZ_GENERAL_NAME_ALT, CTX | 4, SEQ_OF, DIR_NAME_NODES,   nullptr},
    {"ediParty",     T_SEQUENCE,     SZ_GENERAL_NAME_ALT, CTX | 5, 2,      EDI_PARTY_NODES,  nullptr},
    {"URL",          T_IA5_STRING,   SZ_GENERAL_NAME_ALT, CTX | 6, 0,      nullptr,          C_OCTETS},
    {"iPAddress",    T_OCTET_STRING, SZ_GENERAL_NAME_ALT, CTX | 7, 0,      nullptr,          C_OCTETS},
    {"registeredID", T_OID,          SZ_GENERAL_NAME_ALT, CTX | 8, 0,      nullptr,          C_OID},
};

// Element node wherever a list of general names is decoded. The context tag selects the row: 82 03
// 61 2E 62 is the "dNSName" alternative with the text "a.b".
constexpr AsnNode ALT_NAME_NODES[1] = {
    {"GeneralName",  T_CASE, SZ_GENERAL_NAME, 0, 9, GENERAL_NAME_NODES, nullptr},
};

static_assert(RecordFits(RDN_ATTR_NODES, SZ_RDN_ATTR));
// Both records are alternatives of a general name and take 4 + 8 = 12 bytes in the 32-bit image,
// the size of SZ_GENERAL_NAME_ALT. Growing one of them means growing that constant too.
static_assert(RecordFits(OTHER_NAME_NODES, SZ_OTHER_NAME) && RecordFits(EDI_PARTY_NODES, SZ_EDI_PARTY));

// The nine alternatives of a general name all state 12 bytes, the room of the largest, although
// "iPAddress" as a blob needs 8 and "registeredID" as an OID needs 4. The slot that holds the
// alternative, SZ_GENERAL_NAME, is 4 bytes larger: 16. The same gap separates the 8 bytes of an
// attribute value from the 12 of its slot in RDN_ATTR_NODES.
static_assert(P != 4 || (SizesAre(VALUE_NODES, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}) &&
                         SizesAre(RDN_ATTR_NODES, {4, 12}) && SizesAre(RDN_NODES, {16}) &&
                         SizesAre(DIR_NAME_NODES, {8}) && SizesAre(OTHER_NAME_NODES, {4, 8}) &&
                         SizesAre(EDI_PARTY_NODES, {4, 8}) &&
                         SizesAre(GENERAL_NAME_NODES, {12, 12, 12, 12, 12, 12, 12, 12, 12}) &&
                         SizesAre(ALT_NAME_NODES, {16})),
              "node sizes of the 32-bit image");

}  // namespace kf::schema
