// The schema table: struct type code -> top-level node.
#include "schema_nodes.h"

namespace kf {
namespace {

using namespace schema;

// Top-level nodes carry no flags; only "MultiInt" is a leaf.
constexpr AsnNode TOP[SCHEMA_ROWS] = {
    // name             tag         size                flags count   members                 codec
    {"Cert",            T_SEQUENCE, SZ_CERT,            0,    3,      CERT_NODES,             nullptr},
    {"TBSCert",         T_SEQUENCE, SZ_TBS_CERT,        0,    10,     TBS_CERT_NODES,         nullptr},
    {"TBSCert",         T_SEQUENCE, SZ_TBS_CERT,        0,    10,     TBS_CERT_EXT_NODES,     nullptr},
    {"TBSCert",         T_SEQUENCE, SZ_TBS_CERT,        0,    10,     TBS_CERT_SKIP_NODES,    nullptr},
    {"TBSCertList",     T_SEQUENCE, SZ_TBS_CERT_LIST,   0,    7,      TBS_CERT_LIST_NODES,    nullptr},
    {"TBSCertList",     T_SEQUENCE, SZ_TBS_CERT_LIST,   0,    7,      TBS_CERT_LIST_EXT_NODES, nullptr},
    {"TBSCertReq",      T_SEQUENCE, SZ_TBS_CERT_REQ,    0,    4,      TBS_CERT_REQ_NODES,     nullptr},
    {"RsaPubKey",       T_SEQUENCE, SZ_RSA_PUB_KEY,     0,    2,      RSA_PUB_KEY_NODES,      nullptr},
    {"RsaPvivateKey",   T_SEQUENCE, SZ_RSA_PRIVATE_KEY, 0,    9,      RSA_PRIVATE_KEY_NODES,  nullptr},
    {"AltName",         T_SEQUENCE, SZ_ARRAY,           0,    SEQ_OF, ALT_NAME_NODES,         nullptr},
    {"GeneralName",     T_CASE,     SZ_GENERAL_NAME,    0,    9,      GENERAL_NAME_NODES,     nullptr},
    {"Digest",          T_SEQUENCE, SZ_DIGEST,          0,    2,      DIGEST_NODES,           nullptr},
    {"Constraints2",    T_SEQUENCE, SZ_CONSTRAINTS2,    0,    2,      CONSTRAINTS2_NODES,     nullptr},
    {"CAkeyId",         T_SEQUENCE, SZ_CA_KEY_ID,       0,    3,      CA_KEY_ID_NODES,        nullptr},
    {"CAkeyId2",        T_SEQUENCE, SZ_CA_KEY_ID2,      0,    3,      CA_KEY_ID2_NODES,       nullptr},
    {"AuthInfAcces",    T_SEQUENCE, SZ_ARRAY,           0,    SEQ_OF, AUTH_INF_ACCES_NODES,   nullptr},
    {"MultiInt",        T_INTEGER,  SZ_BLOB,            0,    0,      nullptr,                C_MULTIBYTE_UINT},
    {"Extensions",      T_SEQUENCE, SZ_ARRAY,           0,    SEQ_OF, EXTENSIONS_NODES,       nullptr},
    {"Name",            T_SEQUENCE, SZ_ARRAY,           0,    SEQ_OF, DIR_NAME_NODES,         nullptr},
    {"CrlDistPoints",   T_SEQUENCE, SZ_ARRAY,           0,    SEQ_OF, CRL_DIST_POINTS_NODES,  nullptr},
    {"ExtKeyUsage",     T_SEQUENCE, SZ_ARRAY,           0,    SEQ_OF, EXT_KEY_USAGE_NODES,    nullptr},
    {"crlEntry",        T_SEQUENCE, SZ_CRL_ENTRY,       0,    3,      CRL_ENTRY_NODES,        nullptr},
    {"crlEntrys",       T_SEQUENCE, SZ_ARRAY,           0,    SEQ_OF, CRL_ENTRYS_NODES,       nullptr},
    {"Attributes",      T_SET,      SZ_ARRAY,           0,    SEQ_OF, ATTRIBUTES_NODES,       nullptr},
    {"OCSPResp",        T_SEQUENCE, SZ_OCSP_RESP,       0,    2,      OCSP_RESP_NODES,        nullptr},
    {"ReqCert",         T_SEQUENCE, SZ_REQ_CERT,        0,    2,      REQ_CERT_NODES,         nullptr},
    {"TBSOCSPReq",      T_SEQUENCE, SZ_TBS_OCSP_REQ,    0,    4,      TBS_OCSP_REQ_NODES,     nullptr},
    {"TBSOCSPReq",      T_SEQUENCE, SZ_TBS_OCSP_REQ,    0,    4,      TBS_OCSP_REQ_EXT_NODES, nullptr},
    {"OCSPReq",         T_SEQUENCE, SZ_OCSP_REQ,        0,    2,      OCSP_REQ_NODES,         nullptr},
    {"TBSOCSPResp",     T_SEQUENCE, SZ_TBS_OCSP_RESP,   0,    5,      TBS_OCSP_RESP_NODES,    nullptr},
    {"TBSOCSPResp",     T_SEQUENCE, SZ_TBS_OCSP_RESP,   0,    5,      TBS_OCSP_RESP_EXT_NODES, nullptr},
    {"OCSPBaseResp",    T_SEQUENCE, SZ_OCSP_BASE_RESP,  0,    4,      OCSP_BASE_RESP_NODES,   nullptr},
    {"SingleResp",      T_SEQUENCE, SZ_RESPONSE,        0,    5,      RESPONSE_NODES,         nullptr},
    {"EccSign",         T_SEQUENCE, SZ_ECC_SIGN,        0,    2,      ECC_SIGN_NODES,         nullptr},
    {"EccEnced",        T_SEQUENCE, SZ_ECC_ENCED,       0,    4,      ECC_ENCED_NODES,        nullptr},
};

static_assert(P != 4 || SizesAre(TOP, {32, 112, 112, 112, 56, 56, 44, 16, 68, 8, 16, 20, 12, 24,
                                    24, 8, 8, 8, 8, 8, 8, 24, 8, 8, 16, 44, 36, 36, 40, 40, 40,
                                    40, 76, 16, 32}),
              "record sizes of the 32-bit image");

}  // namespace

const SchemaRow SCHEMA_TABLE[SCHEMA_ROWS] = {
    {KF_STRUCT_CERT,              &TOP[0]},
    {KF_STRUCT_TBS_CERT,          &TOP[1]},
    {KF_STRUCT_TBS_CERT_EXT,      &TOP[2]},
    {KF_STRUCT_TBS_CERT_SKIP,     &TOP[3]},
    {KF_STRUCT_TBS_CERT_LIST,     &TOP[4]},
    {KF_STRUCT_TBS_CERT_LIST_EXT, &TOP[5]},
    {KF_STRUCT_TBS_CERT_REQ,      &TOP[6]},
    {KF_STRUCT_RSA_PUBLIC_KEY,    &TOP[7]},
    {KF_STRUCT_RSA_PRIVATE_KEY,   &TOP[8]},
    {KF_STRUCT_ALT_NAME,          &TOP[9]},
    {KF_STRUCT_GENERAL_NAME,      &TOP[10]},
    {KF_STRUCT_DIGEST_INFO,       &TOP[11]},
    {KF_STRUCT_BASIC_CONSTRAINTS, &TOP[12]},
    {KF_STRUCT_AUTH_KEY_ID,       &TOP[13]},
    {KF_STRUCT_AUTH_KEY_ID2,      &TOP[14]},
    {KF_STRUCT_AUTH_INFO_ACCESS,  &TOP[15]},
    {KF_STRUCT_MULTI_INT,         &TOP[16]},
    {KF_STRUCT_EXTENSIONS,        &TOP[17]},
    {KF_STRUCT_NAME,              &TOP[18]},
    {KF_STRUCT_CRL_DIST_POINTS,   &TOP[19]},
    {KF_STRUCT_EXT_KEY_USAGE,     &TOP[20]},
    {KF_STRUCT_CRL_ENTRY,         &TOP[21]},
    {KF_STRUCT_CRL_ENTRIES,       &TOP[22]},
    {KF_STRUCT_ATTRIBUTES,        &TOP[23]},
    {KF_STRUCT_OCSP_RESP,         &TOP[24]},
    {KF_STRUCT_REQ_CERT,          &TOP[25]},
    {KF_STRUCT_TBS_OCSP_REQ,      &TOP[26]},
    {KF_STRUCT_TBS_OCSP_REQ_EXT,  &TOP[27]},
    {KF_STRUCT_OCSP_REQ,          &TOP[28]},
    {KF_STRUCT_TBS_OCSP_RESP,     &TOP[29]},
    {KF_STRUCT_TBS_OCSP_RESP_EXT, &TOP[30]},
    {KF_STRUCT_OCSP_BASIC_RESP,   &TOP[31]},
    {KF_STRUCT_SINGLE_RESP,       &TOP[32]},
    {KF_STRUCT_ECC_SIGN,          &TOP[33]},
    {KF_STRUCT_ECC_ENCED,         &TOP[34]},
};

int Schema_Find(u32 structType) {
    for (int i = static_cast<int>(SCHEMA_ROWS) - 1; i >= 0; --i)
        if (SCHEMA_TABLE[i].structType == structType) return i;
    return -1;
}

}  // namespace kf
