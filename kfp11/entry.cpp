// entry.cpp - the module's C surface: every function of the standard and the function list.
// Each entry checks the module state and its arguments, finds the session and calls the one
// function that does the work.
#if !defined(_WIN32)
// The standard's entry points, and nothing else, are exported.
#pragma GCC visibility push(default)
#endif
#include "p11.h"
#if !defined(_WIN32)
#pragma GCC visibility pop
#endif

#include "mechanisms.h"
#include "ops.h"
#include "token.h"

using namespace kfp11;

namespace {

// Forwards the PKCS #11 entry points to the functions that do the work, once the checks that
// belong at the boundary have passed. Calls that touch a slot's state take it through SlotRef,
// which holds the slot's lock until the entry returns. Calls on a session handle use the SESSION
// macro, which declares a SessionRef named ref or returns the error. A few calls need only an
// initialised module and ask notReady. Applications can reach all of this through the table that
// C_GetFunctionList hands out.
CK_RV notReady() { return Module_Ready() ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED; }

// slotLocked finds a slot and takes its lock.
struct SlotRef {
    SlotState* slot = nullptr;
    // Released when the SlotRef goes out of scope, so the whole entry, including the worker it
    // calls, runs under the lock.
    std::unique_lock<std::mutex> guard;
    // Must succeed before slot is used: on an error slot may still be null and no lock is held.
    CK_RV acquire(CK_SLOT_ID id) {
        // Asked before the lookup, so an uninitialised module is reported as such and not as a bad
        // slot id.
        if (!Module_Ready()) return CKR_CRYPTOKI_NOT_INITIALIZED;
        slot = Module_Slot(id);
        if (slot == nullptr) return CKR_SLOT_ID_INVALID;
        guard = std::unique_lock<std::mutex>(slot->lock);
        return CKR_OK;
    }
};

// Declares ref in the calling function's own scope, where it lives until the return; wrapping the
// macro in a block would end it at once. It can stand only once per function, and it leaves out
// the last semicolon so that a use reads like a statement.
#define SESSION(h)                                                                                 \
    SessionRef ref;                                                                                \
    if (CK_RV rv_ = ref.acquire(h); rv_ != CKR_OK) return rv_

}  // namespace

extern "C" {

CK_RV C_Initialize(CK_VOID_PTR args) { return Module_Initialize(args); }

CK_RV C_Finalize(CK_VOID_PTR reserved) { return Module_Finalize(reserved); }

// Needs neither slot nor session, so it takes no lock.
CK_RV C_GetInfo(CK_INFO_PTR info) {
    if (CK_RV rv = notReady(); rv != CKR_OK) return rv;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    // Clears the fields that are not set below, such as flags.
    std::memset(info, 0, sizeof *info);
    info->cryptokiVersion = {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR};
    // These text fields have a fixed width and are blank-padded by the standard, with no
    // terminating NUL, hence padCopy with the field's size.
    padCopy(info->manufacturerID, sizeof info->manufacturerID, "kfprov");
    padCopy(info->libraryDescription, sizeof info->libraryDescription, "kfprov key-file tokens");
    info->libraryVersion = {0, 1};
    return CKR_OK;
}

// The token-present flag is ignored: every slot is listed either way. Slot ids are simply 0 to
// slotCount - 1.
CK_RV C_GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    if (CK_RV rv = notReady(); rv != CKR_OK) return rv;
    bool writeNow;
    CK_RV rv = lengthOut(list, count, g.slotCount, writeNow);
    // The list is written only when lengthOut allows it. Its result is returned in each case, so a
    // count query and a short buffer need no branch of their own.
    if (writeNow)
        for (CK_ULONG i = 0; i < g.slotCount; ++i) list[i] = i;
    return rv;
}

// The slot is resolved before info is looked at, so a bad id is reported ahead of a null pointer.
CK_RV C_GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO_PTR info) {
    SlotRef s;
    if (CK_RV rv = s.acquire(id); rv != CKR_OK) return rv;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    return Token_SlotInfo(*s.slot, info);
}

// Token_Info gets the id besides the slot state, which Token_SlotInfo does without.
CK_RV C_GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO_PTR info) {
    SlotRef s;
    if (CK_RV rv = s.acquire(id); rv != CKR_OK) return rv;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    return Token_Info(id, *s.slot, info);
}

// The standard's call for slot changes is not offered, neither blocking nor polling. Only the
// module state is checked before the refusal.
CK_RV C_WaitForSlotEvent(CK_FLAGS, CK_SLOT_ID_PTR, CK_VOID_PTR) {
    if (CK_RV rv = notReady(); rv != CKR_OK) return rv;
    return CKR_FUNCTION_NOT_SUPPORTED;
}

// The id is only validated and no lock is taken: Mechanism_List is not told the slot, so each slot
// reports the same list.
CK_RV C_GetMechanismList(CK_SLOT_ID id, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
    if (CK_RV rv = notReady(); rv != CKR_OK) return rv;
    if (Module_Slot(id) == nullptr) return CKR_SLOT_ID_INVALID;
    return Mechanism_List(list, count);
}

// Answers from the mechanism's table row, again the same for each valid slot. A type without a row
// gives CKR_MECHANISM_INVALID.
CK_RV C_GetMechanismInfo(CK_SLOT_ID id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
    if (CK_RV rv = notReady(); rv != CKR_OK) return rv;
    if (Module_Slot(id) == nullptr) return CKR_SLOT_ID_INVALID;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    const MechanismRow* row = Mechanism_Find(type);
    if (row == nullptr) return CKR_MECHANISM_INVALID;
    info->ulMinKeySize = row->minKey;
    info->ulMaxKeySize = row->maxKey;
    info->flags = row->flags;
    return CKR_OK;
}

// Works on a slot, not a session, as the standard has it; SlotRef keeps other calls on the slot
// out while the token is being set up.
CK_RV C_InitToken(CK_SLOT_ID id, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen, CK_UTF8CHAR_PTR label) {
    SlotRef s;
    if (CK_RV rv = s.acquire(id); rv != CKR_OK) return rv;
    return Token_InitToken(*s.slot, pin, pinLen, label);
}

CK_RV C_InitPIN(CK_SESSION_HANDLE h, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen) {
    SESSION(h);
    // Refused in a read-only session before the PIN is passed on.
    if ((ref.session->flags & CKF_RW_SESSION) == 0) return CKR_SESSION_READ_ONLY;
    return Token_InitPIN(ref, pin, pinLen);
}

CK_RV C_SetPIN(CK_SESSION_HANDLE h, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLen,
               CK_UTF8CHAR_PTR newPin, CK_ULONG newLen) {
    SESSION(h);
    return Token_SetPIN(ref, oldPin, oldLen, newPin, newLen);
}

// The application pointer and the notify callback are accepted and dropped, so no callback is kept
// for the session.
CK_RV C_OpenSession(CK_SLOT_ID id, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY,
                    CK_SESSION_HANDLE_PTR out) {
    SlotRef s;
    if (CK_RV rv = s.acquire(id); rv != CKR_OK) return rv;
    if (out == nullptr) return CKR_ARGUMENTS_BAD;
    // The standard keeps this flag for old callers and requires it to be set in each call.
    if ((flags & CKF_SERIAL_SESSION) == 0) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    // The security officer has no read-only state (see C_GetSessionInfo), so a read-only session
    // cannot be opened while that login lasts.
    if (s.slot->login == Login::So && (flags & CKF_RW_SESSION) == 0)
        return CKR_SESSION_READ_WRITE_SO_EXISTS;
    // A session is opened only once Token_Device reports success for the slot; its error goes to
    // the caller unchanged.
    if (CK_RV rv = Token_Device(*s.slot); rv != CKR_OK) return rv;
    return Module_OpenSession(id, *s.slot, flags, out);
}

CK_RV C_CloseSession(CK_SESSION_HANDLE h) {
    SESSION(h);
    // Copied out before the close, because the session record must not be read after
    // Module_CloseSession. The slot itself outlives the session.
    CK_SLOT_ID id = ref.session->slot;
    Module_CloseSession(*ref.slot, h);
    // The login belongs to the application's sessions: it ends with the last of them.
    if (ref.slot->sessions == 0 && ref.slot->login != Login::None) Token_LogoutSlot(id, *ref.slot);
    return CKR_OK;
}

// Closes the slot's sessions and then ends its login, both under one hold of the lock, so no call
// can see the slot logged in with its sessions gone.
CK_RV C_CloseAllSessions(CK_SLOT_ID id) {
    SlotRef s;
    if (CK_RV rv = s.acquire(id); rv != CKR_OK) return rv;
    Module_CloseSlotSessions(id, *s.slot);
    if (s.slot->login != Login::None) Token_LogoutSlot(id, *s.slot);
    return CKR_OK;
}

// The state is worked out on each call from the slot's login and the session's read-write flag, so
// one login changes what every session of the slot reports.
CK_RV C_GetSessionInfo(CK_SESSION_HANDLE h, CK_SESSION_INFO_PTR info) {
    SESSION(h);
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    bool rw = (ref.session->flags & CKF_RW_SESSION) != 0;
    info->slotID = ref.session->slot;
    info->flags = ref.session->flags;
    info->ulDeviceError = 0;
    switch (ref.slot->login) {
        case Login::User: info->state = rw ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS; break;
        // No read-only variant exists for the security officer: C_OpenSession refuses such
        // sessions during the login.
        case Login::So: info->state = CKS_RW_SO_FUNCTIONS; break;
        default: info->state = rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION; break;
    }
    return CKR_OK;
}

// Unsupported session functions still resolve the handle first, so a bad handle gets its own error
// and CKR_FUNCTION_NOT_SUPPORTED is seen only with a valid one.
CK_RV C_GetOperationState(CK_SESSION_HANDLE h, CK_BYTE_PTR, CK_ULONG_PTR) {
    SESSION(h);
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV C_SetOperationState(CK_SESSION_HANDLE h, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE,
                          CK_OBJECT_HANDLE) {
    SESSION(h);
    return CKR_FUNCTION_NOT_SUPPORTED;
}

// The login is recorded on the slot, not on the session used here, so it holds for the slot's
// other sessions too.
CK_RV C_Login(CK_SESSION_HANDLE h, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen) {
    SESSION(h);
    return Token_Login(ref, user, pin, pinLen);
}

CK_RV C_Logout(CK_SESSION_HANDLE h) {
    SESSION(h);
    return Token_Logout(ref);
}

// The template goes through unchecked; Keys_CreateObject validates it.
CK_RV C_CreateObject(CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR attrs, CK_ULONG count,
                     CK_OBJECT_HANDLE_PTR object) {
    SESSION(h);
    return Keys_CreateObject(ref, attrs, count, object);
}

CK_RV C_CopyObject(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR, CK_ULONG,
                   CK_OBJECT_HANDLE_PTR) {
    SESSION(h);
    ObjectView view;
    // Looked up only for its error: an unknown handle is reported as that, and an existing object
    // as not copyable.
    if (CK_RV rv = Object_View(ref, object, view); rv != CKR_OK) return rv;
    return CKR_ACTION_PROHIBITED;   // no object is copyable
}

CK_RV C_DestroyObject(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE object) {
    SESSION(h);
    return Keys_DestroyObject(ref, object);
}

// Succeeds without a real size: the caller gets the standard's value for information that is not
// available. The handle is checked before the pointer.
CK_RV C_GetObjectSize(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE object, CK_ULONG_PTR size) {
    SESSION(h);
    ObjectView view;
    if (CK_RV rv = Object_View(ref, object, view); rv != CKR_OK) return rv;
    if (size == nullptr) return CKR_ARGUMENTS_BAD;
    *size = CK_UNAVAILABLE_INFORMATION;
    return CKR_OK;
}

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attrs,
                          CK_ULONG count) {
    SESSION(h);
    // A null template is fine as long as the count is 0.
    if (attrs == nullptr && count != 0) return CKR_ARGUMENTS_BAD;
    ObjectView view;
    if (CK_RV rv = Object_View(ref, object, view); rv != CKR_OK) return rv;
    return Object_GetAttributes(view, attrs, count);
}

// The object is resolved first, so a bad handle is reported before anything about the template.
CK_RV C_SetAttributeValue(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attrs,
                          CK_ULONG count) {
    SESSION(h);
    ObjectView view;
    if (CK_RV rv = Object_View(ref, object, view); rv != CKR_OK) return rv;
    return Object_SetAttributes(view, attrs, count);
}

// The standard's search runs from here through any number of C_FindObjects calls to
// C_FindObjectsFinal.
CK_RV C_FindObjectsInit(CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR attrs, CK_ULONG count) {
    SESSION(h);
    return Object_FindInit(ref, attrs, count);
}

CK_RV C_FindObjects(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE_PTR out, CK_ULONG max,
                    CK_ULONG_PTR count) {
    SESSION(h);
    return Object_Find(ref, out, max, count);
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE h) {
    SESSION(h);
    return Object_FindFinal(ref);
}

CK_RV C_EncryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
    SESSION(h);
    // The last argument picks the direction: true encrypts, false decrypts. Both directions share
    // the Crypt functions, so the flag must match in all four entries of a direction.
    return Crypt_Init(ref, m, key, true);
}

// Takes the whole input in one call, in place of the update and final pair.
CK_RV C_Encrypt(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG inLen, CK_BYTE_PTR out,
                CK_ULONG_PTR outLen) {
    SESSION(h);
    return Crypt_Single(ref, true, in, inLen, out, outLen);
}

CK_RV C_EncryptUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG inLen, CK_BYTE_PTR out,
                      CK_ULONG_PTR outLen) {
    SESSION(h);
    return Crypt_Update(ref, true, in, inLen, out, outLen);
}

CK_RV C_EncryptFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
    SESSION(h);
    return Crypt_Final(ref, true, out, outLen);
}

CK_RV C_DecryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
    SESSION(h);
    // False selects decryption, as in the other three decrypt entries.
    return Crypt_Init(ref, m, key, false);
}

CK_RV C_Decrypt(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG inLen, CK_BYTE_PTR out,
                CK_ULONG_PTR outLen) {
    SESSION(h);
    return Crypt_Single(ref, false, in, inLen, out, outLen);
}

CK_RV C_DecryptUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG inLen, CK_BYTE_PTR out,
                      CK_ULONG_PTR outLen) {
    SESSION(h);
    return Crypt_Update(ref, false, in, inLen, out, outLen);
}

CK_RV C_DecryptFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
    SESSION(h);
    return Crypt_Final(ref, false, out, outLen);
}

CK_RV C_DigestInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m) {
    SESSION(h);
    return Digest_Init(ref, m);
}

// Refused by Digest_Single once C_DigestUpdate has been called; C_DigestFinal must end such an
// operation.
CK_RV C_Digest(CK_SESSION_HANDLE h, CK_BYTE_PTR data, CK_ULONG len, CK_BYTE_PTR out,
               CK_ULONG_PTR outLen) {
    SESSION(h);
    return Digest_Single(ref, data, len, out, outLen);
}

CK_RV C_DigestUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR part, CK_ULONG len) {
    SESSION(h);
    return Digest_Update(ref, part, len);
}

// A key's value cannot be fed into a digest; only the handle of the session is looked at.
CK_RV C_DigestKey(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE) {
    SESSION(h);
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV C_DigestFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
    SESSION(h);
    return Digest_Final(ref, out, outLen);
}

CK_RV C_SignInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
    SESSION(h);
    // False means signing. C_VerifyInit calls the same function with true.
    return Sign_Init(ref, m, key, false);
}

CK_RV C_Sign(CK_SESSION_HANDLE h, CK_BYTE_PTR data, CK_ULONG len, CK_BYTE_PTR sig,
             CK_ULONG_PTR sigLen) {
    SESSION(h);
    return Sign_Single(ref, data, len, sig, sigLen);
}

CK_RV C_SignUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR part, CK_ULONG len) {
    SESSION(h);
    // Signing and verifying share Sign_Update, so the entry names the record to feed. Swapping
    // sign and verify here would add the data to the wrong operation.
    return Sign_Update(ref, ref.session->sign, part, len);
}

CK_RV C_SignFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR sig, CK_ULONG_PTR sigLen) {
    SESSION(h);
    return Sign_Final(ref, sig, sigLen);
}

CK_RV C_SignRecoverInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
    SESSION(h);
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV C_SignRecover(CK_SESSION_HANDLE h, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    SESSION(h);
    return CKR_FUNCTION_NOT_SUPPORTED;
}

// Same setup as C_SignInit, with true for verifying.
CK_RV C_VerifyInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
    SESSION(h);
    return Sign_Init(ref, m, key, true);
}

// The signature is input here, so its length comes by value and there is no length query as in
// C_Sign.
CK_RV C_Verify(CK_SESSION_HANDLE h, CK_BYTE_PTR data, CK_ULONG len, CK_BYTE_PTR sig,
               CK_ULONG sigLen) {
    SESSION(h);
    return Verify_Single(ref, data, len, sig, sigLen);
}

CK_RV C_VerifyUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR part, CK_ULONG len) {
    SESSION(h);
    // The session's verify record, apart from the sign record that C_SignUpdate feeds.
    return Sign_Update(ref, ref.session->verify, part, len);
}

CK_RV C_VerifyFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR sig, CK_ULONG sigLen) {
    SESSION(h);
    return Verify_Final(ref, sig, sigLen);
}

CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR, CK_OBJECT_HANDLE) {
    SESSION(h);
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV C_VerifyRecover(CK_SESSION_HANDLE h, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    SESSION(h);
    return CKR_FUNCTION_NOT_SUPPORTED;
}

// The four combined functions from here on are not offered; an application makes the two separate
// calls instead.
CK_RV C_DigestEncryptUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    SESSION(h);
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV C_DecryptDigestUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    SESSION(h);
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV C_SignEncryptUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    SESSION(h);
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV C_DecryptVerifyUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR) {
    SESSION(h);
    return CKR_FUNCTION_NOT_SUPPORTED;
}

// Makes a secret key; key pairs have their own entry below.
CK_RV C_GenerateKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR attrs,
                    CK_ULONG count, CK_OBJECT_HANDLE_PTR key) {
    SESSION(h);
    return Keys_GenerateKey(ref, m, attrs, count, key);
}

// The two templates stay separate down to Keys_GenerateKeyPair, which checks each and requires
// them to agree.
CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR pub,
                        CK_ULONG pubCount, CK_ATTRIBUTE_PTR priv, CK_ULONG privCount,
                        CK_OBJECT_HANDLE_PTR pubKey, CK_OBJECT_HANDLE_PTR privKey) {
    SESSION(h);
    return Keys_GenerateKeyPair(ref, m, pub, pubCount, priv, privCount, pubKey, privKey);
}

// out may be null to ask for the length; Keys_Wrap answers that once the keys have passed its
// checks.
CK_RV C_WrapKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE wrappingKey,
                CK_OBJECT_HANDLE key, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
    SESSION(h);
    return Keys_Wrap(ref, m, wrappingKey, key, out, outLen);
}

CK_RV C_UnwrapKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE unwrappingKey,
                  CK_BYTE_PTR wrapped, CK_ULONG wrappedLen, CK_ATTRIBUTE_PTR attrs, CK_ULONG count,
                  CK_OBJECT_HANDLE_PTR key) {
    SESSION(h);
    return Keys_Unwrap(ref, m, unwrappingKey, wrapped, wrappedLen, attrs, count, key);
}

CK_RV C_DeriveKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR,
                  CK_ULONG, CK_OBJECT_HANDLE_PTR) {
    SESSION(h);
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV C_SeedRandom(CK_SESSION_HANDLE h, CK_BYTE_PTR, CK_ULONG) {
    SESSION(h);
    return CKR_RANDOM_SEED_NOT_SUPPORTED;   // the OS's source needs no seed from the caller
}

// Needs a session although no key is involved, because the slot decides which random source is
// used.
CK_RV C_GenerateRandom(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG len) {
    SESSION(h);
    return Random_Generate(ref, out, len);
}

// Parallel functions are a leftover of the standard, which has this call and C_CancelFunction
// return this fixed code.
CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE h) {
    SESSION(h);
    return CKR_FUNCTION_NOT_PARALLEL;
}

CK_RV C_CancelFunction(CK_SESSION_HANDLE h) {
    SESSION(h);
    return CKR_FUNCTION_NOT_PARALLEL;
}

}  // extern "C"

namespace {

// In the standard's order.
CK_FUNCTION_LIST FUNCTIONS = {
    {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR},
    C_Initialize,
    C_Finalize,
    C_GetInfo,
    C_GetFunctionList,
    C_GetSlotList,
    C_GetSlotInfo,
    C_GetTokenInfo,
    C_GetMechanismList,
    C_GetMechanismInfo,
    C_InitToken,
    C_InitPIN,
    C_SetPIN,
    C_OpenSession,
    C_CloseSession,
    C_CloseAllSessions,
    C_GetSessionInfo,
    C_GetOperationState,
    C_SetOperationState,
    C_Login,
    C_Logout,
    C_CreateObject,
    C_CopyObject,
    C_DestroyObject,
    C_GetObjectSize,
    C_GetAttributeValue,
    C_SetAttributeValue,
    C_FindObjectsInit,
    C_FindObjects,
    C_FindObjectsFinal,
    C_EncryptInit,
    C_Encrypt,
    C_EncryptUpdate,
    C_EncryptFinal,
    C_DecryptInit,
    C_Decrypt,
    C_DecryptUpdate,
    C_DecryptFinal,
    C_DigestInit,
    C_Digest,
    C_DigestUpdate,
    C_DigestKey,
    C_DigestFinal,
    C_SignInit,
    C_Sign,
    C_SignUpdate,
    C_SignFinal,
    C_SignRecoverInit,
    C_SignRecover,
    C_VerifyInit,
    C_Verify,
    C_VerifyUpdate,
    C_VerifyFinal,
    C_VerifyRecoverInit,
    C_VerifyRecover,
    C_DigestEncryptUpdate,
    C_DecryptDigestUpdate,
    C_SignEncryptUpdate,
    C_DecryptVerifyUpdate,
    C_GenerateKey,
    C_GenerateKeyPair,
    C_WrapKey,
    C_UnwrapKey,
    C_DeriveKey,
    C_SeedRandom,
    C_GenerateRandom,
    C_GetFunctionStatus,
    C_CancelFunction,
    C_WaitForSlotEvent,
};

}  // namespace

// Callable before C_Initialize, as the standard requires, since this is how an application finds
// C_Initialize; hence no readiness check. The caller gets a pointer to the module's own table, not
// a copy, and must not free it.
extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (list == nullptr) return CKR_ARGUMENTS_BAD;
    *list = &FUNCTIONS;
    return CKR_OK;
}
