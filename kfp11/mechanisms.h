// mechanisms.h - the mechanisms the module offers, with their CK_MECHANISM_INFO.
#pragma once

#include "p11.h"

namespace kfp11 {

struct MechanismRow {
    CK_MECHANISM_TYPE type;
    CK_ULONG minKey, maxKey;     // the standard's units: bits for RSA, RC4; bytes for DES3, IDEA
    CK_FLAGS flags;
};

// Mechanism_Find returns the row of a mechanism, or null.
const MechanismRow* Mechanism_Find(CK_MECHANISM_TYPE type);
// Mechanism_List applies the length convention to the list of every mechanism.
CK_RV Mechanism_List(CK_MECHANISM_TYPE_PTR out, CK_ULONG_PTR count);
// Mechanism_Allows: the mechanism exists and may do `flag` (CKF_SIGN, CKF_ENCRYPT, ...).
// CKR_OK or CKR_MECHANISM_INVALID.
CK_RV Mechanism_Allows(const CK_MECHANISM* mechanism, CK_FLAGS flag);

}  // namespace kfp11
