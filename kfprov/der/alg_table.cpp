// The algorithm table: the provider's algorithm ids with their OIDs and names; the lookups.
#include "der_alg.h"

#include <cstring>

namespace kf {

// The GB rows use the arc 1.2.156.197, not 1.2.156.10197.
const AlgRow ALG_TABLE[ALG_TABLE_ROWS] = {
    // id                 OID                          name
    {0,                   "1.2.840.113549.3.0",        "NONE"},
    {KF_ALG_MD5,          "1.2.840.113549.2.5",        "MD5"},
    {KF_ALG_SHA1,         "1.3.14.3.2.26",             "SHA1"},
    {KF_SIGN_RSA,         "1.2.840.113549.1.1.1",      "RSA"},
    {KF_SIGN_MD5_RSA,     "1.2.840.113549.1.1.4",      "MD5withRSA"},
    {KF_SIGN_SHA1_RSA,    "1.2.840.113549.1.1.5",      "SHA1withRSA"},
    {KF_CIPHER_RC4,       "1.2.840.113549.3.4",        "RC4"},
    {KF_CIPHER_DES3_CBC,  "1.2.840.113549.3.7",        "DES3_CBC"},
    {KF_CIPHER_IDEA_CBC,  "1.3.6.1.4.1.188.7.1.1.2",   "IDEA_CBC"},
    {KF_CIPHER_SSF33,     "1.2.840.113549.3.33",       "SSF33"},
    {0x1040,              "1.2.840.10045.2.1",         "ECC"},
    {KF_ALG_SHA256,       "2.16.840.1.101.3.4.2.1",    "SHA256"},
    {KF_ALG_SHA512,       "2.16.840.1.101.3.4.2.3",    "SHA512"},
    {KF_SIGN_EC_SHA1,     "1.2.840.10045.4.1",         "ECSHA1"},
    {KF_SIGN_EC_SHA256,   "1.2.840.10045.4.3.2",       "ECSHA256"},
    {KF_SIGN_EC_SHA512,   "1.2.840.10045.4.3.4",       "ECSHA512"},
    {0x201,               "1.2.156.197.1.103",         "GBSSF33"},
    {0x202,               "1.2.156.197.1.103.2",       "GBSSF33_CBC"},
    {0x101,               "1.2.156.197.1.102",         "GBSM1"},
    {0x102,               "1.2.156.197.1.102.2",       "GBSM1_CBC"},
    {KF_ALG_SM3,          "1.2.156.197.1.401",         "GBSM3"},
    {0x401,               "1.2.156.197.1.104",         "GBSMS4"},
    {0x402,               "1.2.156.197.1.104.2",       "GBSMS4_CBC"},
    {0x22,                "1.2.156.197.1.410",         "GBSHA1"},
    {0x23,                "1.2.156.197.1.411",         "GBSHA256"},
    {0x10,                "1.2.156.197.1.301",         "GBECC"},
    {KF_SIGN_GBEC_SM3,    "1.2.156.197.1.501",         "GBECSM3"},
    {KF_SIGN_GBEC_SHA1,   "1.2.156.197.1.502",         "GBECSHA1"},
    {KF_SIGN_GBEC_SHA256, "1.2.156.197.1.503",         "GBECSHA256"},
};

// Finds the id by an exact, case-sensitive comparison of the dotted string, in table order. An SM3
// OID written as 1.2.156.10197.1.401 is therefore unknown here, while 1.2.156.197.1.401 gives
// KF_ALG_SM3. A null argument returns before *id is written.
KfResult Alg_OidToId(const char* oid, u32* id) {
    if (oid == nullptr || id == nullptr) return KF_ERR_BAD_ARGUMENT;
    for (const AlgRow& row : ALG_TABLE) {
        if (std::strcmp(row.oid, oid) == 0) {
            *id = row.id;
            return KF_OK;
        }
    }
    *id = 0;
    // The return code, not the id, tells a failure: 1.2.840.113549.3.0 also sets *id to 0, but
    // with KF_OK.
    return KF_ERR_UNKNOWN_OID;
}

// The reverse lookup, where the first row with the id wins: 0x402 gives "1.2.156.197.1.104.2". The
// string belongs to the constant table, so the caller neither frees nor changes it. Id 0 is a row
// like the others and gives its OID, not null.
const char* Alg_IdToOid(u32 id) {
    for (const AlgRow& row : ALG_TABLE)
        if (row.id == id) return row.oid;
    // An id without a row gives null, so a caller has to test the result before using it as a
    // string.
    return nullptr;
}

}  // namespace kf
