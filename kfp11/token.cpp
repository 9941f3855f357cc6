// token.cpp - the key file behind a slot: opening it, its token information, initialisation,
// login and PIN changes through the provider's API.
#include "token.h"

#include <cstdio>
#include <cstdlib>

#include "kfprov_config.h"
#include "os.h"
#include "platform.h"
#include "secure.h"

namespace kfp11 {
namespace {

// The answer to the provider's next file question, set around each open or create call of
// this thread; null answers "cancel".
thread_local const char* promptAnswer = nullptr;

// Reads the calling thread's promptAnswer, so two threads opening different key files never see
// each other's path. A return of 1 cancels and 0 means path is filled in; snprintf cuts the answer
// at KF_MAX_PATH - 1 characters and always terminates it.
int KF_CALL answerPrompt(void*, u32, const char*, const char*, char* path) {
    if (promptAnswer == nullptr) return 1;
    std::snprintf(path, KF_MAX_PATH, "%s", promptAnswer);
    return 0;
}

// The path is set as this thread's prompt answer just for the length of the call, then cleared, so
// a file question at any other time is cancelled. The provider is handed a local copy of the path.
// Flags of 0 open an existing file; OPEN_CREATE makes a new one.
KfResult openFile(const char* path, u32 flags, void** device) {
    char buf[KF_MAX_PATH];
    std::snprintf(buf, sizeof buf, "%s", path);
    promptAnswer = path;
    KfResult rc = Crypt_OpenDevice(device, buf, 0, 0, flags);
    promptAnswer = nullptr;
    return rc;
}

// PinText holds a PIN as the token takes it: its first 16 bytes as a C string.
struct PinText {
    kf::Wiped<char[PIN_MAX + 1]> text;
    bool hasNul = false;
    // Callers check pin for null first and must test hasNul before using the text. The NUL search
    // covers all len bytes, not just those kept: a 20-byte PIN leaves bytes 0 to 15 in text, yet a
    // NUL at byte 18 still sets hasNul. Without that test, an embedded NUL would end the C string
    // early and a shorter PIN would be used.
    void set(const CK_UTF8CHAR* pin, CK_ULONG len) {
        CK_ULONG n = len < PIN_MAX ? len : PIN_MAX;
        std::memcpy(*text, pin, n);
        (*text)[n] = '\0';
        hasNul = std::memchr(pin, 0, len) != nullptr;
    }
    const char* c_str() { return *text; }
};

// An environment variable that is set but empty counts as unset.
const char* initialPin() {
    const char* fromEnv = std::getenv("KFPROV_INITIAL_PIN");
    return fromEnv != nullptr && fromEnv[0] != '\0' ? fromEnv : KFPROV_INITIAL_PIN_DEFAULT;
}

// freshKeyFile writes a new key file at path (replacing one that is there) and moves it from
// the initial PIN to pin. On success *device is the file, open and not logged in.
CK_RV freshKeyFile(const char* path, const char* pin, void** device) {
    void* dev = nullptr;
    if (KfResult rc = openFile(path, OPEN_CREATE, &dev); rc != KF_OK) return Token_Result(rc);
    KfResult rc = Crypt_Login(dev, initialPin());
    if (rc == KF_OK) rc = Crypt_ChangePin(dev, initialPin(), pin);
    // The device is closed whether or not the PIN change worked, so no failure path leaves it
    // open. Closing also drops the login made with the initial PIN; the open below yields a handle
    // that has none.
    Crypt_CloseDevice(dev);
    if (rc != KF_OK) return Token_Result(rc);
    return Token_Result(openFile(path, 0, device));
}

// slot.device must be null before Token_Device, which returns at once for an open device. The
// result can be CKR_OK with a null device when the file is gone. Unlike Token_Close, this leaves
// slot.login and slot.pin alone.
CK_RV reopen(SlotState& slot) {
    Crypt_CloseDevice(slot.device);
    slot.device = nullptr;
    return Token_Device(slot);
}

// Tries the label saved for this key file, then the one in the slot's settings, then a generated
// one such as "kfprov token 0" for slot 0. The buffer holds 32 characters and a NUL.
void labelOf(CK_SLOT_ID id, const SlotState& slot, char label[33]) {
    if (Config_ReadLabel(slot.settings.path, label)) return;
    if (slot.settings.label[0] != '\0') {
        std::memcpy(label, slot.settings.label, 33);
        return;
    }
    std::snprintf(label, 33, "kfprov token %lu", static_cast<unsigned long>(id));
}

// The serial is a digest of the key file's header (its length, magic and the salt chosen at
// creation): stable for the file's life, new when the token is initialised afresh.
void serialOf(const SlotState& slot, char serial[17]) {
    u8 header[48];
    size_t got = 0;
    // Filled first, so a missing, unreadable or too short key file yields sixteen '0' digits
    // instead of an error.
    std::memset(serial, '0', 16);
    serial[16] = '\0';
    if (kf::Platform_ReadFilePrefix(slot.settings.path, header, sizeof header, &got) !=
            kf::FileStatus::Ok ||
        got != sizeof header)
        return;
    u8 digest[20];
    kf::Sha1_Digest(header, sizeof header, digest);
    static const char HEX[] = "0123456789ABCDEF";
    // Eight digest bytes give sixteen digits, high half first: 0x3F becomes '3' then 'F'.
    for (int i = 0; i < 8; ++i) {
        serial[2 * i] = HEX[digest[i] >> 4];
        serial[2 * i + 1] = HEX[digest[i] & 15];
    }
}

}  // namespace

CK_RV Token_Result(KfResult rc) {
    switch (rc) {
        case KF_OK: return CKR_OK;
        case KF_ERR_NO_MEMORY: return CKR_HOST_MEMORY;
        case KF_ERR_WRONG_PIN: return CKR_PIN_INCORRECT;
        case KF_ERR_NOT_LOGGED_IN: return CKR_USER_NOT_LOGGED_IN;
        case KF_ERR_FILE_FORMAT:
        case KF_ERR_FILE_DAMAGED: return CKR_TOKEN_NOT_RECOGNIZED;
        default: return CKR_DEVICE_ERROR;
    }
}

// The context is null because answerPrompt takes its answer from promptAnswer alone.
void Token_InstallPrompt() { Crypt_SetFilePrompt(answerPrompt, nullptr); }
void Token_RemovePrompt() { Crypt_SetFilePrompt(nullptr, nullptr); }

CK_RV Token_Device(SlotState& slot) {
    if (slot.device != nullptr || !kf::Platform_FileExists(slot.settings.path)) return CKR_OK;
    return Token_Result(openFile(slot.settings.path, 0, &slot.device));
}

// A slot without a login only gets its device refreshed; the rest applies when the provider has
// ended a login that the slot still records.
void Token_Refresh(SlotState& slot) {
    if (slot.device == nullptr) return;
    u32 n = 0;
    // With no buffer this asks only for a size, and its result is ignored because just the refresh
    // matters. It has to come before loggedIn is tested, or the test would see the state from
    // before the other process's change.
    Crypt_ReadCert(slot.device, 0, nullptr, &n);   // any read refreshes the device first
    if (slot.login != Login::None && static_cast<KfDeviceHeader*>(slot.device)->loggedIn == 0) {
        slot.login = Login::None;
        kf::Platform_Wipe(slot.pin, sizeof slot.pin);
        // The slot number comes from the position in g.slots, so slot must be an element of that
        // array and never a copy.
        Module_ForgetPrivate(static_cast<CK_SLOT_ID>(&slot - g.slots));
    }
}

// Private objects the module holds are not dropped here; Token_LogoutSlot does that as well.
void Token_Close(SlotState& slot) {
    Crypt_CloseDevice(slot.device);
    slot.device = nullptr;
    slot.login = Login::None;
    kf::Platform_Wipe(slot.pin, sizeof slot.pin);
}

CK_RV Token_SlotInfo(SlotState& slot, CK_SLOT_INFO_PTR info) {
    std::memset(info, 0, sizeof *info);
    padCopy(info->slotDescription, sizeof info->slotDescription, slot.settings.path);
    padCopy(info->manufacturerID, sizeof info->manufacturerID, "kfprov");
    // Set even when the key file does not exist yet. Token_Info's flags tell an initialised token
    // from an uninitialised one.
    info->flags = CKF_TOKEN_PRESENT;
    info->hardwareVersion = {0, 1};
    info->firmwareVersion = {0, 1};
    return CKR_OK;
}

CK_RV Token_Info(CK_SLOT_ID id, SlotState& slot, CK_TOKEN_INFO_PTR info) {
    if (CK_RV rv = Token_Device(slot); rv != CKR_OK) return rv;
    std::memset(info, 0, sizeof *info);
    char label[33], serial[17];
    labelOf(id, slot, label);
    serialOf(slot, serial);
    padCopy(info->label, sizeof info->label, label);
    padCopy(info->manufacturerID, sizeof info->manufacturerID, "kfprov");
    padCopy(info->model, sizeof info->model, "key file");
    padCopy(info->serialNumber, sizeof info->serialNumber, serial);
    info->flags = CKF_RNG;
    // After Token_Device succeeded, a null device means there is no key file, so the token is
    // reported without the initialised and login flags.
    if (slot.device != nullptr)
        info->flags |= CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED;
    info->ulMaxSessionCount = MAX_SESSIONS;
    info->ulSessionCount = slot.sessions;
    info->ulMaxRwSessionCount = MAX_SESSIONS;
    info->ulRwSessionCount = slot.rwSessions;
    info->ulMaxPinLen = PIN_MAX;
    info->ulMinPinLen = 0;
    info->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->hardwareVersion = {0, 1};
    info->firmwareVersion = {0, 1};
    padCopy(info->utcTime, sizeof info->utcTime, "");
    return CKR_OK;
}

CK_RV Token_InitToken(SlotState& slot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen,
                      CK_UTF8CHAR_PTR label) {
    if (pin == nullptr || label == nullptr) return CKR_ARGUMENTS_BAD;
    // The key file is about to be replaced, so no session may be using it.
    if (slot.sessions != 0) return CKR_SESSION_EXISTS;
    PinText text;
    text.set(pin, pinLen);
    if (text.hasNul) return CKR_PIN_INVALID;
    char name[33];
    // The label is exactly 32 bytes, blank-padded and without a NUL. "abc" followed by 29 blanks
    // ends with n = 3; an all-blank label becomes the empty string.
    std::memcpy(name, label, 32);
    size_t n = 32;
    while (n > 0 && name[n - 1] == ' ') --n;
    name[n] = '\0';

    // Reopening makes the choice between an existing and a new token rest on the file as it is
    // now.
    if (CK_RV rv = reopen(slot); rv != CKR_OK) return rv;
    if (slot.device != nullptr) {
        // An existing key file starts afresh only for someone who can open it.
        if (KfResult rc = Crypt_Login(slot.device, text.c_str()); rc != KF_OK) {
            reopen(slot);
            return Token_Result(rc);
        }
    } else {
        // The length limit applies just to a new file's PIN. For an existing file the PIN has
        // already been accepted as a login, where the first 16 bytes count.
        if (pinLen > PIN_MAX) return CKR_PIN_LEN_RANGE;
        if (!Os_MakeParentFolders(slot.settings.path)) return CKR_DEVICE_ERROR;
    }
    // The old file must be closed before freshKeyFile replaces it.
    Token_Close(slot);
    if (CK_RV rv = freshKeyFile(slot.settings.path, text.c_str(), &slot.device); rv != CKR_OK)
        return rv;
    return Config_WriteLabel(slot.settings.path, name);
}

CK_RV Token_Login(SessionRef& ref, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen) {
    SlotState& slot = *ref.slot;
    if (user != CKU_USER && user != CKU_SO) {
        return user == CKU_CONTEXT_SPECIFIC ? CKR_OPERATION_NOT_INITIALIZED : CKR_USER_TYPE_INVALID;
    }
    if (slot.login != Login::None) {
        // Compares two yes-or-no answers: User with CKU_USER is true == true, So with CKU_SO is
        // false == false, and a mixed pair differs. This holds only because a missing login and
        // other user types were ruled out above.
        bool same = (slot.login == Login::User) == (user == CKU_USER);
        return same ? CKR_USER_ALREADY_LOGGED_IN : CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
    }
    // Security officer login needs every session to be read-write: with 3 sessions of which 2 are
    // read-write, one is read-only and the login is refused.
    if (user == CKU_SO && slot.sessions != slot.rwSessions) return CKR_SESSION_READ_ONLY_EXISTS;
    if (pin == nullptr) return CKR_ARGUMENTS_BAD;
    PinText text;
    text.set(pin, pinLen);
    if (text.hasNul) return CKR_PIN_INCORRECT;
    // A fresh open reads the file as it is now, whatever other processes wrote since.
    if (CK_RV rv = reopen(slot); rv != CKR_OK) return rv;
    if (slot.device == nullptr) return CKR_USER_PIN_NOT_INITIALIZED;
    if (KfResult rc = Crypt_Login(slot.device, text.c_str()); rc != KF_OK) {
        // Puts an unauthenticated handle back after the failed login. Its own result is ignored so
        // that the caller gets the login error.
        reopen(slot);
        return Token_Result(rc);
    }
    slot.login = user == CKU_USER ? Login::User : Login::So;
    // The PIN is kept because Token_InitPIN receives only a new one and needs the current one for
    // Crypt_ChangePin.
    std::memcpy(slot.pin, text.c_str(), sizeof slot.pin);
    return CKR_OK;
}

// Closing comes first, so that Token_Device really opens a new handle, now without a login. If
// that open fails, slot.device stays null and a later Token_Device call tries again.
void Token_LogoutSlot(CK_SLOT_ID id, SlotState& slot) {
    Token_Close(slot);
    Module_ForgetPrivate(id);
    Token_Device(slot);
}

CK_RV Token_Logout(SessionRef& ref) {
    if (ref.slot->login == Login::None) return CKR_USER_NOT_LOGGED_IN;
    Token_LogoutSlot(ref.session->slot, *ref.slot);
    return CKR_OK;
}

CK_RV Token_InitPIN(SessionRef& ref, CK_UTF8CHAR_PTR pin, CK_ULONG pinLen) {
    SlotState& slot = *ref.slot;
    if (slot.login != Login::So) return CKR_USER_NOT_LOGGED_IN;
    if (pin == nullptr) return CKR_ARGUMENTS_BAD;
    if (pinLen > PIN_MAX) return CKR_PIN_LEN_RANGE;
    PinText text;
    text.set(pin, pinLen);
    if (text.hasNul) return CKR_PIN_INVALID;
    if (KfResult rc = Crypt_ChangePin(slot.device, slot.pin, text.c_str()); rc != KF_OK)
        return Token_Result(rc);
    // Without this update, a second C_InitPIN in the same login would present the old PIN.
    std::memcpy(slot.pin, text.c_str(), sizeof slot.pin);
    return CKR_OK;
}

CK_RV Token_SetPIN(SessionRef& ref, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLen,
                   CK_UTF8CHAR_PTR newPin, CK_ULONG newLen) {
    SlotState& slot = *ref.slot;
    if ((ref.session->flags & CKF_RW_SESSION) == 0) return CKR_SESSION_READ_ONLY;
    if (oldPin == nullptr || newPin == nullptr) return CKR_ARGUMENTS_BAD;
    if (newLen > PIN_MAX) return CKR_PIN_LEN_RANGE;
    PinText oldText, newText;
    oldText.set(oldPin, oldLen);
    newText.set(newPin, newLen);
    if (newText.hasNul) return CKR_PIN_INVALID;
    if (oldText.hasNul) return CKR_PIN_INCORRECT;
    // Reopening is limited to slots without a login, since it would replace the logged-in device
    // and end the login while slot.login still claimed it.
    if (slot.login == Login::None && reopen(slot) != CKR_OK) return CKR_DEVICE_ERROR;
    if (slot.device == nullptr) return CKR_USER_PIN_NOT_INITIALIZED;
    KfResult rc = Crypt_ChangePin(slot.device, oldText.c_str(), newText.c_str());
    // Done after a failed change too; rc is kept and returned either way.
    if (slot.login == Login::None) {
        // The change logged the device in; a public session must not keep the keys open.
        reopen(slot);
    } else if (rc == KF_OK) {
        std::memcpy(slot.pin, newText.c_str(), sizeof slot.pin);
    }
    return Token_Result(rc);
}

}  // namespace kfp11
