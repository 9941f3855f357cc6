// Schema lists of certificates (RFC 5280 4.1): Certificate, AlgorithmIdentifier,
// TBSCertificate in its three forms, Validity, SubjectPublicKeyInfo, Extensions.
#include "schema_nodes.h"

namespace kf::schema {

// Two slots of 4 and 8 bytes in the 32-bit image give the 12 bytes of SZ_SIGN_ALG_ID. "algparams"
// is T_ANY because the algorithm decides the type of its parameters: RSA uses a NULL, an EC key
// usually a curve OID. It is also OPT, so a caller must cope with an identifier that has no
// parameters. Lists that point here repeat the count 2 by hand, so a third node would mean
// changing each of them.
constexpr AsnNode SIGN_ALG_ID_NODES[2] = {
    // name          tag      size     flags  count  members  codec
    {"algorithm",    T_OID,   SZ_OID,  0,     0,     nullptr, C_OID},
    {"algparams",    T_ANY,   SZ_BLOB, OPT | KEEP, 0, nullptr, C_ANY},
};

// "ToBeSigned" stays one blob because the signature is computed over its encoded bytes; decoding
// and re-encoding it could change them. Its fields are reached in a second pass with one of the
// TBSCertificate lists below.
constexpr AsnNode CERT_NODES[3] = {
    {"ToBeSigned",   T_WHOLE_SEQUENCE, SZ_BLOB,        0, 0, nullptr,           C_ANY},
    {"SignAlgId",    T_SEQUENCE,       SZ_SIGN_ALG_ID, 0, 2, SIGN_ALG_ID_NODES, nullptr},
    {"Signature",    T_BIT_STRING,     SZ_BITS,        0, 0, nullptr,           C_BIT_STRING},
};

// Both nodes have the same tag and size, so position alone tells the start from the end. Swapping
// the rows would still pass the size checks at the end of the file.
constexpr AsnNode VILIDITY_NODES[2] = {
    {"NotBefore",    T_UTC_TIME, SZ_TIME, 0, 0, nullptr, C_UTC_TIME},
    {"NotAfter",     T_UTC_TIME, SZ_TIME, 0, 0, nullptr, C_UTC_TIME},
};

// Node 0 has a second use: TBS_OCSP_REQ_EXT_NODES takes its address as the element node of
// "ReqList". Moving or changing it therefore changes how OCSP requests are read, not just public
// keys. The bits of "PublicKey" are left undecoded, since their format depends on the algorithm;
// for RSA they hold the structure that RSA_PUB_KEY_NODES describes.
constexpr AsnNode PK_INFO_NODES[2] = {
    {"algorithm",    T_SEQUENCE,   SZ_SIGN_ALG_ID, 0, 2, SIGN_ALG_ID_NODES, nullptr},
    {"PublicKey",    T_BIT_STRING, SZ_BITS,        0, 0, nullptr,           C_BIT_STRING},
};

namespace {
// "critical" is DEF because DER leaves out a value equal to its default: an extension that is not
// critical goes straight from "extnID" to "extnValue". The content of "extnValue" is itself DER
// and stays encoded here, as its type depends on the OID.
constexpr AsnNode EXTENSION_NODES[3] = {
    {"extnID",       T_OID,          SZ_OID,  0,       0, nullptr, C_OID},
    {"critical",     T_BOOLEAN,      SZ_U32,  DEF | 0, 0, nullptr, C_BOOL},
    {"extnValue",    T_OCTET_STRING, SZ_BLOB, 0,       0, nullptr, C_OCTETS},
};
}  // namespace

// This is the element node of a SEQUENCE OF, so the array has one row however many extensions
// there are, and users put SEQ_OF in the count column. Certificates, CRLs, OCSP requests and OCSP
// responses share it.
constexpr AsnNode EXTENSIONS_NODES[1] = {
    {"Extension",    T_SEQUENCE, SZ_EXTENSION, 0, 3, EXTENSION_NODES, nullptr},
};

// The three TBSCertificate lists differ in "Version" and "Extensions" only: 0x02 has a DEFAULT
// version and keeps the extensions whole, 0x66 decodes them, 0x74 reads only their headers.
constexpr AsnNode TBS_CERT_NODES[10] = {
    {"Version",      T_INTEGER,        SZ_U32,         CTX | EXP | DEF | 0, 0, nullptr,           C_UINT},
    {"SerialNum",    T_INTEGER,        SZ_BLOB,        0,                   0, nullptr,           C_MULTIBYTE_UINT},
    {"SignAlgId",    T_SEQUENCE,       SZ_SIGN_ALG_ID, 0,                   2, SIGN_ALG_ID_NODES, nullptr},
    {"Issuer",       T_WHOLE_SEQUENCE, SZ_BLOB,        0,                   0, nullptr,           C_ANY},
    {"Vilidity",     T_SEQUENCE,       SZ_VILIDITY,    0,                   2, VILIDITY_NODES,    nullptr},
    {"Subject",      T_WHOLE_SEQUENCE, SZ_BLOB,        0,                   0, nullptr,           C_ANY},
    {"PKInfo",       T_SEQUENCE,       SZ_PK_INFO,     0,                   2, PK_INFO_NODES,     nullptr},
    {"IssuerUid",    T_BIT_STRING,     SZ_BITS,        CTX | IMP | OPT | 1, 0, nullptr,           C_BIT_STRING},
    {"SubjectUid",   T_BIT_STRING,     SZ_BITS,        CTX | IMP | OPT | 2, 0, nullptr,           C_BIT_STRING},
    {"Extensions",   T_WHOLE_SEQUENCE, SZ_BLOB,        CTX | EXP | OPT | 3, 0, nullptr,           C_ANY},
};

// "Extensions" becomes an array with 16 bytes per element in the 32-bit image. The record still
// has the size used by TBS_CERT_NODES, but its last slot holds an array instead of a blob, so code
// reading the record must know which list filled it.
constexpr AsnNode TBS_CERT_EXT_NODES[10] = {
    {"Version",      T_INTEGER,        SZ_U32,         CTX | EXP | OPT | 0, 0,      nullptr,           C_UINT},
    {"SerialNum",    T_INTEGER,        SZ_BLOB,        0,                   0,      nullptr,           C_MULTIBYTE_UINT},
    {"SignAlgId",    T_SEQUENCE,       SZ_SIGN_ALG_ID, 0,                   2,      SIGN_ALG_ID_NODES, nullptr},
    {"Issuer",       T_WHOLE_SEQUENCE, SZ_BLOB,        0,                   0,      nullptr,           C_ANY},
    {"Vilidity",     T_SEQUENCE,       SZ_VILIDITY,    0,                   2,      VILIDITY_NODES,    nullptr},
    {"Subject",      T_WHOLE_SEQUENCE, SZ_BLOB,        0,                   0,      nullptr,           C_ANY},
    {"PKInfo",       T_SEQUENCE,       SZ_PK_INFO,     0,                   2,      PK_INFO_NODES,     nullptr},
    {"IssuerUid",    T_BIT_STRING,     SZ_BITS,        CTX | IMP | OPT | 1, 0,      nullptr,           C_BIT_STRING},
    {"SubjectUid",   T_BIT_STRING,     SZ_BITS,        CTX | IMP | OPT | 2, 0,      nullptr,           C_BIT_STRING},
    {"Extensions",   T_SEQUENCE,       SZ_ARRAY,       CTX | EXP | OPT | 3, SEQ_OF, EXTENSIONS_NODES,  nullptr},
};

// "Extensions" has neither members nor a codec, which is why its contents are not decoded. The
// slot keeps SZ_ARRAY, so the record does not shrink.
constexpr AsnNode TBS_CERT_SKIP_NODES[10] = {
    {"Version",      T_INTEGER,        SZ_U32,         CTX | EXP | OPT | 0, 0, nullptr,           C_UINT},
    {"SerialNum",    T_INTEGER,        SZ_BLOB,        0,                   0, nullptr,           C_MULTIBYTE_UINT},
    {"SignAlgId",    T_SEQUENCE,       SZ_SIGN_ALG_ID, 0,                   2, SIGN_ALG_ID_NODES, nullptr},
    {"Issuer",       T_WHOLE_SEQUENCE, SZ_BLOB,        0,                   0, nullptr,           C_ANY},
    {"Vilidity",     T_SEQUENCE,       SZ_VILIDITY,    0,                   2, VILIDITY_NODES,    nullptr},
    {"Subject",      T_WHOLE_SEQUENCE, SZ_BLOB,        0,                   0, nullptr,           C_ANY},
    {"PKInfo",       T_SEQUENCE,       SZ_PK_INFO,     0,                   2, PK_INFO_NODES,     nullptr},
    {"IssuerUid",    T_BIT_STRING,     SZ_BITS,        CTX | IMP | OPT | 1, 0, nullptr,           C_BIT_STRING},
    {"SubjectUid",   T_BIT_STRING,     SZ_BITS,        CTX | IMP | OPT | 2, 0, nullptr,           C_BIT_STRING},
    {"Extensions",   T_SEQUENCE,       SZ_ARRAY,       CTX | EXP | OPT | 3, 0, nullptr,           nullptr},
};

// The checks read node values at compile time, so they have to follow the definitions in the same
// file; a mere declaration of a list would not be enough.
static_assert(RecordFits(CERT_NODES, SZ_CERT) && RecordFits(SIGN_ALG_ID_NODES, SZ_SIGN_ALG_ID));
static_assert(RecordFits(VILIDITY_NODES, SZ_VILIDITY) && RecordFits(PK_INFO_NODES, SZ_PK_INFO));
static_assert(RecordFits(EXTENSION_NODES, SZ_EXTENSION) && RecordFits(TBS_CERT_NODES, SZ_TBS_CERT));
// The three TBSCertificate lists are checked against the same SZ_TBS_CERT. A field added to one
// list has to be matched in the other two.
static_assert(RecordFits(TBS_CERT_EXT_NODES, SZ_TBS_CERT));
static_assert(RecordFits(TBS_CERT_SKIP_NODES, SZ_TBS_CERT));

// P != 4 makes the whole condition true, so these numbers bind just the builds with 4-byte
// pointers. There a TBSCertificate takes 4 + 8 + 12 + 8 + 16 + 8 + 24 + 12 + 12 + 8 = 112 bytes.
// Nested records show up as one number: the 24 is PK_INFO_NODES, 12 + 12.
static_assert(P != 4 || (SizesAre(SIGN_ALG_ID_NODES, {4, 8}) && SizesAre(CERT_NODES, {8, 12, 12}) &&
                         SizesAre(VILIDITY_NODES, {8, 8}) && SizesAre(PK_INFO_NODES, {12, 12}) &&
                         SizesAre(EXTENSION_NODES, {4, 4, 8}) && SizesAre(EXTENSIONS_NODES, {16}) &&
                         SizesAre(TBS_CERT_NODES, {4, 8, 12, 8, 16, 8, 24, 12, 12, 8}) &&
                         SizesAre(TBS_CERT_EXT_NODES, {4, 8, 12, 8, 16, 8, 24, 12, 12, 8}) &&
                         SizesAre(TBS_CERT_SKIP_NODES, {4, 8, 12, 8, 16, 8, 24, 12, 12, 8})),
              "node sizes of the 32-bit image");

}  // namespace kf::schema
