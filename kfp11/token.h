// token.h - slots and tokens: the key file behind each slot, token information, initialisation,
// the roles and their PINs.
//
// The key file has no security officer, so the roles map onto its one PIN:
//  - C_Login(CKU_USER, pin) is the token's login;
//  - C_Login(CKU_SO, pin) with the same PIN opens a read-write session state in which
//    C_InitPIN(newPin) changes the PIN;
//  - C_InitToken(pin, label) creates the slot's key file with `pin` as its PIN, or, when the file
//    exists, starts it afresh (new salt, no keys, no certificates) provided `pin` opens it;
//  - C_SetPIN is the PIN change; C_Logout closes and reopens the key file, so no key stays in
//    memory.
// New PINs longer than the 16 bytes the token compares are refused; logins follow the token's
// rule (the first 16 bytes count).
#pragma once

#include "module.h"

namespace kfp11 {

// Token_InstallPrompt makes the module answer the provider's file questions itself: with the
// path of the key file being opened or created, and otherwise with "cancel". The module never
// shows a prompt.
void Token_InstallPrompt();
void Token_RemovePrompt();

// Token_Device opens the slot's key file when it exists and is not open yet. CKR_OK with
// slot.device null: the token is not initialised.
CK_RV Token_Device(SlotState& slot);
// Token_Refresh brings the open key file up to what other processes wrote to it. When its PIN
// changed there, the provider dropped the login: the slot's login ends with it.
void Token_Refresh(SlotState& slot);
// Token_Close closes the key file and forgets the login and the PIN.
void Token_Close(SlotState& slot);

CK_RV Token_SlotInfo(SlotState& slot, CK_SLOT_INFO_PTR info);
CK_RV Token_Info(CK_SLOT_ID id, SlotState& slot, CK_TOKEN_INFO_PTR info);
CK_RV Token_InitToken(SlotState& slot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen,
                      CK_UTF8CHAR_PTR label);
CK_RV Token_Login(SessionRef& ref, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen);
CK_RV Token_Logout(SessionRef& ref);
CK_RV Token_InitPIN(SessionRef& ref, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen);
CK_RV Token_SetPIN(SessionRef& ref, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLen,
                   CK_UTF8CHAR_PTR newPin, CK_ULONG newLen);
// Token_LogoutSlot ends the slot's login (the last session closed, or C_Logout).
void Token_LogoutSlot(CK_SLOT_ID id, SlotState& slot);

// Token_Result maps a provider result onto the standard's codes.
CK_RV Token_Result(KfResult rc);

}  // namespace kfp11
