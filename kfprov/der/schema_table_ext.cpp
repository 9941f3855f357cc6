// Schema lists of extension values (RFC 5280 4.2.1), keys and digests (RFC 8017 A.1, 9.2) and
// ECC values (RFC 5480 2.2, SEC 1 C.8).
#include "schema_nodes.h"

namespace kf::schema {
namespace {

// The count 9 must equal the length of GENERAL_NAME_NODES. It is repeated in ALT_NAME_NODES and
// TBS_OCSP_REQ_EXT_NODES, so a new alternative means changing all three places.
constexpr AsnNode ACCESS_DESC_NODES[2] = {
    // name            tag     size             flags  count  members             codec
    {"AccessMethod",   T_OID,  SZ_OID,          0,     0,     nullptr,            C_OID},
    {"accessLocation", T_CASE, SZ_GENERAL_NAME, 0,     9,     GENERAL_NAME_NODES, nullptr},
};

// These rows are alternatives, not fields that follow each other: a distribution point fills one
// of them. That is why the list has no RecordFits check. In the 32-bit image an alternative takes
// 8 bytes of the 12 in SZ_DIST_POINT.
constexpr AsnNode DIST_POINT_NODES[2] = {
    {"fullName",       T_SEQUENCE, SZ_ARRAY, CTX | 0, SEQ_OF, ALT_NAME_NODES, nullptr},
    {"IssuerRDN",      T_SEQUENCE, SZ_ARRAY, CTX | 1, SEQ_OF, DIR_NAME_NODES, nullptr},
};

// "distPoint" needs EXP because ASN.1 does not let an implicit tag replace the tag of a CHOICE,
// which is what tells the alternatives apart. A point with a URL thus starts with nested tags: A0
// for "distPoint", A0 for "fullName", then 86 for the "URL" alternative of GeneralName. All three
// fields are OPT, so test for presence before using one.
constexpr AsnNode CRL_DIST_POINT_NODES[3] = {
    {"distPoint",      T_CASE,       SZ_DIST_POINT, CTX | EXP | OPT | 0, 2,      DIST_POINT_NODES, nullptr},
    {"reasons",        T_BIT_STRING, SZ_BITS,       CTX | OPT | 1,       0,      nullptr,          C_BIT_STRING},
    {"cRLIssuer",      T_SEQUENCE,   SZ_ARRAY,      CTX | OPT | 2,       SEQ_OF, ALT_NAME_NODES,   nullptr},
};

}  // namespace

// "HashBlob" carries no length rule of its own; the length that fits follows from "HashAlgId", for
// example 04 20 and 32 bytes for SHA-256.
constexpr AsnNode DIGEST_NODES[2] = {
    {"HashAlgId",      T_SEQUENCE,     SZ_SIGN_ALG_ID, 0, 2, SIGN_ALG_ID_NODES, nullptr},
    {"HashBlob",       T_OCTET_STRING, SZ_BLOB,        0, 0, nullptr,           C_OCTETS},
};

// "pathLen" is an INTEGER through the MultibyteUint codec: its DerBlob covers this u32 slot and
// the rest of the record.
constexpr AsnNode CONSTRAINTS2_NODES[2] = {
    {"cA",             T_BOOLEAN, SZ_U32, DEF | 0, 0, nullptr, C_BOOL},
    {"pathLen",        T_INTEGER, SZ_U32, OPT,     0, nullptr, C_MULTIBYTE_UINT},
};

// The fields have context tags 0 to 2 and are all OPT, so an identifier may hold just a key id,
// and a caller cannot count on the issuer and serial number. "CertIssuer" stays whole here.
constexpr AsnNode CA_KEY_ID_NODES[3] = {
    {"keyId",          T_OCTET_STRING,   SZ_BLOB, CTX | OPT | 0, 0, nullptr, C_OCTETS},
    {"CertIssuer",     T_WHOLE_SEQUENCE, SZ_BLOB, CTX | OPT | 1, 0, nullptr, C_ANY},
    {"CertSerial",     T_INTEGER,        SZ_BLOB, CTX | OPT | 2, 0, nullptr, C_MULTIBYTE_UINT},
};

// Same fields as CA_KEY_ID_NODES, but "CertIssuer" is decoded into an array of general names. Blob
// and array both take 8 bytes in the 32-bit image, so the record size does not reveal which list
// was used.
constexpr AsnNode CA_KEY_ID2_NODES[3] = {
    {"keyId",          T_OCTET_STRING, SZ_BLOB,  CTX | OPT | 0, 0,      nullptr,        C_OCTETS},
    {"CertIssuer",     T_SEQUENCE,     SZ_ARRAY, CTX | OPT | 1, SEQ_OF, ALT_NAME_NODES, nullptr},
    {"CertSerial",     T_INTEGER,      SZ_BLOB,  CTX | OPT | 2, 0,      nullptr,        C_MULTIBYTE_UINT},
};

constexpr AsnNode AUTH_INF_ACCES_NODES[1] = {
    {"AccessDesc",     T_SEQUENCE, SZ_ACCESS_DESC, 0, 2, ACCESS_DESC_NODES, nullptr},
};

// One element takes 12 + 12 + 8 = 32 bytes in the 32-bit image, the sum of CRL_DIST_POINT_NODES.
constexpr AsnNode CRL_DIST_POINTS_NODES[1] = {
    {"CrlDistPoint",   T_SEQUENCE, SZ_CRL_DIST_POINT, 0, 3, CRL_DIST_POINT_NODES, nullptr},
};

// The element is a bare OID with its own codec, with no SEQUENCE around it, so the array holds
// SZ_OID slots directly.
constexpr AsnNode EXT_KEY_USAGE_NODES[1] = {
    {"KeyPurpose",     T_OID, SZ_OID, 0, 0, nullptr, C_OID},
};

// Both numbers are blobs, even though a usual exponent such as 65537 (02 03 01 00 01) would fit a
// u32. DER integers are signed, so a 2048-bit modulus with its top bit set is encoded in 257
// bytes, the first being 00.
constexpr AsnNode RSA_PUB_KEY_NODES[2] = {
    {"modulus",        T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
    {"pubExp",         T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
};

// The nine nodes share the INTEGER tag, so order is all that tells them apart. Swapping two of the
// blob rows would still decode and pass the size checks, but put key parts into the wrong slots.
// There is no node for further primes, so the list describes two-prime keys.
constexpr AsnNode RSA_PRIVATE_KEY_NODES[9] = {
    {"Version",        T_INTEGER, SZ_U32,  0, 0, nullptr, C_UINT},
    {"modulus",        T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
    {"pubExp",         T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
    {"privExp",        T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
    {"prime1",         T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
    {"prime2",         T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
    {"exponent1",      T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
    {"exponent2",      T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
    {"coefficient",    T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
};

// The two nodes differ in name alone, so their order decides which number lands in which slot.
constexpr AsnNode ECC_SIGN_NODES[2] = {
    {"r",              T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
    {"s",              T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
};

// As in the RSA lists, equal tags and sizes mean that no check notices a changed order.
constexpr AsnNode ECC_ENCED_NODES[4] = {
    {"x",              T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
    {"y",              T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
    {"C",              T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
    {"M",              T_INTEGER, SZ_BLOB, 0, 0, nullptr, C_MULTIBYTE_UINT},
};

// CONSTRAINTS2_NODES is not among these checks: its slots add up to 4 + 4 = 8 bytes in the 32-bit
// image, while the 8-byte blob of "pathLen" starts at offset 4 and reaches to 12.
static_assert(RecordFits(ACCESS_DESC_NODES, SZ_ACCESS_DESC));
static_assert(RecordFits(CRL_DIST_POINT_NODES, SZ_CRL_DIST_POINT));
static_assert(RecordFits(DIGEST_NODES, SZ_DIGEST) && RecordFits(CA_KEY_ID_NODES, SZ_CA_KEY_ID));
static_assert(RecordFits(CA_KEY_ID2_NODES, SZ_CA_KEY_ID2));
static_assert(RecordFits(RSA_PUB_KEY_NODES, SZ_RSA_PUB_KEY));
static_assert(RecordFits(RSA_PRIVATE_KEY_NODES, SZ_RSA_PRIVATE_KEY));
static_assert(RecordFits(ECC_SIGN_NODES, SZ_ECC_SIGN) && RecordFits(ECC_ENCED_NODES, SZ_ECC_ENCED));

// The sums for the 32-bit image include 12 + 8 = 20 bytes for a digest and 4 + 8 * 8 = 68 for an
// RSA private key.
static_assert(P != 4 || (SizesAre(ACCESS_DESC_NODES, {4, 16}) && SizesAre(DIST_POINT_NODES, {8, 8}) &&
                         SizesAre(CRL_DIST_POINT_NODES, {12, 12, 8}) &&
                         SizesAre(DIGEST_NODES, {12, 8}) && SizesAre(CONSTRAINTS2_NODES, {4, 4}) &&
                         SizesAre(CA_KEY_ID_NODES, {8, 8, 8}) && SizesAre(CA_KEY_ID2_NODES, {8, 8, 8}) &&
                         SizesAre(AUTH_INF_ACCES_NODES, {20}) &&
                         SizesAre(CRL_DIST_POINTS_NODES, {32}) && SizesAre(EXT_KEY_USAGE_NODES, {4}) &&
                         SizesAre(RSA_PUB_KEY_NODES, {8, 8}) &&
                         SizesAre(RSA_PRIVATE_KEY_NODES, {4, 8, 8, 8, 8, 8, 8, 8, 8}) &&
                         SizesAre(ECC_SIGN_NODES, {8, 8}) && SizesAre(ECC_ENCED_NODES, {8, 8, 8, 8})),
              "node sizes of the 32-bit image");

}  // namespace kf::schema
