// mechanisms.cpp - the mechanism table.
#include "mechanisms.h"

namespace kfp11 {
namespace {

// Holds one constant table of the supported mechanisms and answers each question about them from
// it. Mechanism_Find scans the rows, Mechanism_Allows builds on it to test a usage flag, and
// Mechanism_List copies out the types in table order. The table is fixed at compile time, so
// reading it needs no lock.
constexpr CK_FLAGS RSA_ALL =
    CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY | CKF_WRAP | CKF_UNWRAP;
constexpr CK_FLAGS CIPHER = CKF_ENCRYPT | CKF_DECRYPT;

// type                          minKey  maxKey  flags
constexpr MechanismRow MECHANISMS[] = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN,  1024,   1024,   CKF_GENERATE_KEY_PAIR},
    {CKM_RSA_PKCS,               1024,   1024,   RSA_ALL},
    {CKM_MD5_RSA_PKCS,           1024,   1024,   CKF_SIGN | CKF_VERIFY},
    {CKM_SHA1_RSA_PKCS,          1024,   1024,   CKF_SIGN | CKF_VERIFY},
    {CKM_SHA256_RSA_PKCS,        1024,   1024,   CKF_SIGN | CKF_VERIFY},
    {CKM_MD5,                    0,      0,      CKF_DIGEST},
    {CKM_SHA_1,                  0,      0,      CKF_DIGEST},
    {CKM_SHA256,                 0,      0,      CKF_DIGEST},
    {CKM_KF_SM3,                 0,      0,      CKF_DIGEST},
    {CKM_DES3_KEY_GEN,           24,     24,     CKF_GENERATE},
    {CKM_DES3_CBC,               24,     24,     CIPHER},
    {CKM_DES3_CBC_PAD,           24,     24,     CIPHER},
    {CKM_RC4_KEY_GEN,            8,      256,    CKF_GENERATE},
    {CKM_RC4,                    8,      256,    CIPHER},
    {CKM_IDEA_KEY_GEN,           16,     16,     CKF_GENERATE},
    {CKM_IDEA_CBC,               16,     16,     CIPHER},
    {CKM_IDEA_CBC_PAD,           16,     16,     CIPHER},
};
constexpr CK_ULONG MECHANISM_COUNT = sizeof MECHANISMS / sizeof MECHANISMS[0];
// Adding or removing a row stops the build until this count is changed too.
static_assert(MECHANISM_COUNT == 17);

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed.
const MechanismRow* Mechanism_Find(CK_MECHANISM_TYPE type) {
    for (const MechanismRow& row : MECHANISMS)
        if (row.type == type) return &row;
    return nullptr;
}

CK_RV Mechanism_List(CK_MECHANISM_TYPE_PTR out, CK_ULONG_PTR count) {
    bool writeNow;
    CK_RV rv = lengthOut(out, count, MECHANISM_COUNT, writeNow);
    if (writeNow)
        for (CK_ULONG i = 0; i < MECHANISM_COUNT; ++i) out[i] = MECHANISMS[i].type;
    return rv;
}

CK_RV Mechanism_Allows(const CK_MECHANISM* mechanism, CK_FLAGS flag) {
    if (mechanism == nullptr) return CKR_ARGUMENTS_BAD;
    const MechanismRow* row = Mechanism_Find(mechanism->mechanism);
    // An unknown mechanism and a known one without the flag give the same code: CKM_MD5 asked for
    // CKF_SIGN has only CKF_DIGEST, so the result is CKR_MECHANISM_INVALID. If flag has several
    // bits, one match is enough.
    return row != nullptr && (row->flags & flag) != 0 ? CKR_OK : CKR_MECHANISM_INVALID;
}

}  // namespace kfp11
