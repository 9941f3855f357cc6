// objects.h - the token's seven objects and the session's secret keys, their attributes and
// the search over them.
//
// Token objects have fixed handles in every slot: 1 and 2 the public keys of key pairs 1 and 2
// (readable without login), 3 and 4 their private keys (visible to the logged-in user), 5, 6 and 7
// certificates 1 to 3. Key pair k and certificate k share CKA_ID k (one byte); certificate 3 has
// CKA_ID 3. Secret keys are session objects from SESSION_OBJECT_BASE on.
#pragma once

#include "module.h"

namespace kfp11 {

enum class Kind : u8 { PublicKey, PrivateKey, Certificate, SecretKey };

constexpr u32 CERT_MAX = 2048;

struct ObjectView {
    CK_OBJECT_HANDLE handle;
    Kind kind;
    int index;                    // key pair 1, 2 or certificate slot 1, 2, 3
    u8 modulus[MODULUS_LEN];      // keys: the pair's modulus
    u8 cert[CERT_MAX];            // certificates: the value; keys: certificate k when stored
    u32 certLen;
    const SessionObject* secret;  // secret keys
};

// Object_Handle* give the fixed handles.
constexpr CK_OBJECT_HANDLE Object_PublicHandle(int pair) { return CK_OBJECT_HANDLE(pair); }
constexpr CK_OBJECT_HANDLE Object_PrivateHandle(int pair) { return CK_OBJECT_HANDLE(2 + pair); }
constexpr CK_OBJECT_HANDLE Object_CertHandle(int slot) { return CK_OBJECT_HANDLE(4 + slot); }

// Object_View loads what the object's attributes need; CKR_OBJECT_HANDLE_INVALID when the
// object does not exist or the session may not see it.
CK_RV Object_View(SessionRef& ref, CK_OBJECT_HANDLE handle, ObjectView& view);

// Object_GetAttributes fills a template by the standard's rules (sensitive and unknown
// attributes marked unavailable, buffers too small reported) and returns the last failure.
CK_RV Object_GetAttributes(const ObjectView& view, CK_ATTRIBUTE_PTR attrs, CK_ULONG count);
// Object_Matches tells whether every attribute of the template has the object's value.
bool Object_Matches(const ObjectView& view, const CK_ATTRIBUTE* attrs, CK_ULONG count);
// Object_SetAttributes: nothing can be changed; setting an attribute to the value it has is
// accepted (programs that re-state a label or id keep working), anything else is read-only.
CK_RV Object_SetAttributes(const ObjectView& view, const CK_ATTRIBUTE* attrs, CK_ULONG count);

CK_RV Object_FindInit(SessionRef& ref, const CK_ATTRIBUTE* attrs, CK_ULONG count);
CK_RV Object_Find(SessionRef& ref, CK_OBJECT_HANDLE_PTR out, CK_ULONG max, CK_ULONG_PTR count);
CK_RV Object_FindFinal(SessionRef& ref);

// Object_CertificateCN gives the subject's common name of a DER certificate, or false.
bool Object_CertificateCN(const u8* der, u32 len, char cn[65]);

// Object_Template checks that a template's pointers and lengths are usable.
CK_RV Object_CheckTemplate(const CK_ATTRIBUTE* attrs, CK_ULONG count);

}  // namespace kfp11
