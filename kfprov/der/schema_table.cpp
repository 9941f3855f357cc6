// The schema table: the struct type codes and their top-level nodes.
#include "schema_nodes.h"

namespace kf {

using namespace schema;

// The schema table: one row per struct type code with its top-level node. Top-level nodes
// carry no flags (fl); only "MultiInt" is a leaf and names a codec.
constexpr SchemaRow SCHEMA_TABLE[SCHEMA_ROWS] = {
    // struct type                 name             tag         size                fl count   members, codec
    {KF_STRUCT_CERT,              {"Cert",          T_SEQUENCE, SZ_CERT,            0, 3,      CERT_NODES}},
    {KF_STRUCT_TBS_CERT,          {"TBSCert",       T_SEQUENCE, SZ_TBS_CERT,        0, 10,     TBS_CERT_NODES}},
    {KF_STRUCT_TBS_CERT_EXT,      {"TBSCert",       T_SEQUENCE, SZ_TBS_CERT,        0, 10,     TBS_CERT_EXT_NODES}},
    {KF_STRUCT_TBS_CERT_SKIP,     {"TBSCert",       T_SEQUENCE, SZ_TBS_CERT,        0, 10,     TBS_CERT_SKIP_NODES}},
    {KF_STRUCT_TBS_CERT_LIST,     {"TBSCertList",   T_SEQUENCE, SZ_TBS_CERT_LIST,   0, 7,      TBS_CERT_LIST_NODES}},
    {KF_STRUCT_TBS_CERT_LIST_EXT, {"TBSCertList",   T_SEQUENCE, SZ_TBS_CERT_LIST,   0, 7,      TBS_CERT_LIST_EXT_NODES}},
    {KF_STRUCT_TBS_CERT_REQ,      {"TBSCertReq",    T_SEQUENCE, SZ_TBS_CERT_REQ,    0, 4,      TBS_CERT_REQ_NODES}},
    {KF_STRUCT_RSA_PUBLIC_KEY,    {"RsaPubKey",     T_SEQUENCE, SZ_RSA_PUB_KEY,     0, 2,      RSA_PUB_KEY_NODES}},
    {KF_STRUCT_RSA_PRIVATE_KEY,   {"RsaPvivateKey", T_SEQUENCE, SZ_RSA_PRIVATE_KEY, 0, 9,      RSA_PRIVATE_KEY_NODES}},
    {KF_STRUCT_ALT_NAME,          {"AltName",       T_SEQUENCE, SZ_ARRAY,           0, SEQ_OF, ALT_NAME_NODES}},
    {KF_STRUCT_GENERAL_NAME,      {"GeneralName",   T_CASE,     SZ_GENERAL_NAME,    0, 9,      GENERAL_NAME_NODES}},
    {KF_STRUCT_DIGEST_INFO,       {"Digest",        T_SEQUENCE, SZ_DIGEST,          0, 2,      DIGEST_NODES}},
    {KF_STRUCT_BASIC_CONSTRAINTS, {"Constraints2",  T_SEQUENCE, SZ_CONSTRAINTS2,    0, 2,      CONSTRAINTS2_NODES}},
    {KF_STRUCT_AUTH_KEY_ID,       {"CAkeyId",       T_SEQUENCE, SZ_CA_KEY_ID,       0, 3,      CA_KEY_ID_NODES}},
    {KF_STRUCT_AUTH_KEY_ID2,      {"CAkeyId2",      T_SEQUENCE, SZ_CA_KEY_ID2,      0, 3,      CA_KEY_ID2_NODES}},
    {KF_STRUCT_AUTH_INFO_ACCESS,  {"AuthInfAcces",  T_SEQUENCE, SZ_ARRAY,           0, SEQ_OF, AUTH_INF_ACCES_NODES}},
    {KF_STRUCT_MULTI_INT,         {"MultiInt",      T_INTEGER,  SZ_BLOB,            0, 0,      nullptr, C_MULTIBYTE_UINT}},
    {KF_STRUCT_EXTENSIONS,        {"Extensions",    T_SEQUENCE, SZ_ARRAY,           0, SEQ_OF, EXTENSIONS_NODES}},
    {KF_STRUCT_NAME,              {"Name",          T_SEQUENCE, SZ_ARRAY,           0, SEQ_OF, DIR_NAME_NODES}},
    {KF_STRUCT_CRL_DIST_POINTS,   {"CrlDistPoints", T_SEQUENCE, SZ_ARRAY,           0, SEQ_OF, CRL_DIST_POINTS_NODES}},
    {KF_STRUCT_EXT_KEY_USAGE,     {"ExtKeyUsage",   T_SEQUENCE, SZ_ARRAY,           0, SEQ_OF, EXT_KEY_USAGE_NODES}},
    {KF_STRUCT_CRL_ENTRY,         {"crlEntry",      T_SEQUENCE, SZ_CRL_ENTRY,       0, 3,      CRL_ENTRY_NODES}},
    {KF_STRUCT_CRL_ENTRIES,       {"crlEntrys",     T_SEQUENCE, SZ_ARRAY,           0, SEQ_OF, CRL_ENTRYS_NODES}},
    {KF_STRUCT_ATTRIBUTES,        {"Attributes",    T_SET,      SZ_ARRAY,           0, SEQ_OF, ATTRIBUTES_NODES}},
    {KF_STRUCT_OCSP_RESP,         {"OCSPResp",      T_SEQUENCE, SZ_OCSP_RESP,       0, 2,      OCSP_RESP_NODES}},
    {KF_STRUCT_REQ_CERT,          {"ReqCert",       T_SEQUENCE, SZ_REQ_CERT,        0, 2,      REQ_CERT_NODES}},
    {KF_STRUCT_TBS_OCSP_REQ,      {"TBSOCSPReq",    T_SEQUENCE, SZ_TBS_OCSP_REQ,    0, 4,      TBS_OCSP_REQ_NODES}},
    {KF_STRUCT_TBS_OCSP_REQ_EXT,  {"TBSOCSPReq",    T_SEQUENCE, SZ_TBS_OCSP_REQ,    0, 4,      TBS_OCSP_REQ_EXT_NODES}},
    {KF_STRUCT_OCSP_REQ,          {"OCSPReq",       T_SEQUENCE, SZ_OCSP_REQ,        0, 2,      OCSP_REQ_NODES}},
    {KF_STRUCT_TBS_OCSP_RESP,     {"TBSOCSPResp",   T_SEQUENCE, SZ_TBS_OCSP_RESP,   0, 5,      TBS_OCSP_RESP_NODES}},
    {KF_STRUCT_TBS_OCSP_RESP_EXT, {"TBSOCSPResp",   T_SEQUENCE, SZ_TBS_OCSP_RESP,   0, 5,      TBS_OCSP_RESP_EXT_NODES}},
    {KF_STRUCT_OCSP_BASIC_RESP,   {"OCSPBaseResp",  T_SEQUENCE, SZ_OCSP_BASE_RESP,  0, 4,      OCSP_BASE_RESP_NODES}},
    {KF_STRUCT_SINGLE_RESP,       {"SingleResp",    T_SEQUENCE, SZ_RESPONSE,        0, 5,      RESPONSE_NODES}},
    {KF_STRUCT_ECC_SIGN,          {"EccSign",       T_SEQUENCE, SZ_ECC_SIGN,        0, 2,      ECC_SIGN_NODES}},
    {KF_STRUCT_ECC_ENCED,         {"EccEnced",      T_SEQUENCE, SZ_ECC_ENCED,       0, 4,      ECC_ENCED_NODES}},
};

// Compares each row's record size, in row order, with the numbers known for 4-byte pointers; with
// another pointer size the first operand is true and the check passes whatever the list holds.
// SizesAre also fails when the list and the table differ in length, so a new, removed or moved row
// needs the same change at the same place here. For example, 32 belongs to "Cert" and the three
// 112s to the "TBSCert" rows. The sizes matter beyond layout: X509_DecodeObject allocates
// node.size bytes for the record and starts the extra area directly behind them.
static_assert(P != 4 || SizesAre(SCHEMA_TABLE, {32, 112, 112, 112, 56, 56, 44, 16, 68, 8, 16,
                                             20, 12, 24, 24, 8, 8, 8, 8, 8, 8, 24, 8, 8, 16,
                                             44, 36, 36, 40, 40, 40, 40, 76, 16, 32}),
              "record sizes of the 32-bit image");

// Maps a struct type code to its row index by comparing codes one after another, so the codes need
// neither order nor contiguous values. The code alone tells apart rows that share a name and size:
// the three "TBSCert" rows differ only in their member lists, and the code the caller passes
// decides which list the walkers follow. X509_DecodeObject and X509_EncodeObject both use this
// lookup, so one row serves both directions.
int Schema_Find(u32 structType) {
    // The scan runs from the last row to the first, so if two rows held the same code, the later
    // one would win. The index has to stay signed: after row 0 it becomes -1 and ends the loop,
    // while an unsigned index would wrap and never fail the test. With 35 rows it goes from 34
    // down to 0.
    for (int i = static_cast<int>(SCHEMA_ROWS) - 1; i >= 0; --i)
        if (SCHEMA_TABLE[i].structType == structType) return i;
    // No row index is negative, so -1 is distinct from a match on row 0. Callers must test for it
    // before indexing SCHEMA_TABLE; both turn it into KF_ERR_DER_MALFORMED, leaving the caller's
    // length unchanged.
    return -1;
}

}  // namespace kf
