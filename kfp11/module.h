// module.h - the module's state: slots, sessions with their operations, session objects.
//
// Locking: each slot has a lock that covers its device, its login state and the operations
// of its sessions; the table lock covers the session table and the session-object pool and is
// only ever taken after a slot lock, never before one.
#pragma once

#include <mutex>

#include "cipher.h"
#include "config.h"
#include "digests.h"
#include "p11.h"

namespace kfp11 {

enum class Login : u8 { None, User, So };

struct SlotState {
    SlotSettings settings;
    std::mutex lock;
    void* device;                // the open key file, or null when it does not exist yet
    Login login;
    char pin[PIN_MAX + 1];       // the PIN while logged in: the token needs it to change the PIN
    CK_ULONG sessions, rwSessions;
};

struct CipherState {
    u8 key[32];
    u32 keyLen;
    u8 iv[8];                    // chaining value: the last ciphertext block so far
    u8 held[8];                  // bytes not yet processed (a partial block, or the last block
    u32 heldLen;                 // that decryption with padding keeps back)
    kf::Rc4State rc4;
};

struct Operation {
    bool active;
    bool multiPart;              // an update was made: the single-part call is refused
    CK_MECHANISM_TYPE mechanism;
    CK_OBJECT_HANDLE key;
    int pair;                    // 1 or 2 for the token's keys
    DigestState digest;
    CipherState cipher;
};

constexpr CK_ULONG TOKEN_OBJECTS = 7;
constexpr CK_OBJECT_HANDLE SESSION_OBJECT_BASE = 0x100;

struct FindState {
    bool active;
    CK_OBJECT_HANDLE found[TOKEN_OBJECTS + MAX_SESSION_OBJECTS];
    CK_ULONG count, next;
};

struct Session {
    bool used;
    CK_ULONG generation;
    CK_SLOT_ID slot;
    CK_FLAGS flags;
    FindState find;
    Operation encrypt, decrypt, digest, sign, verify;
};

struct SessionObject {
    bool used;
    CK_SLOT_ID slot;
    CK_SESSION_HANDLE owner;
    CK_KEY_TYPE keyType;
    u8 value[32];
    u32 valueLen;
    bool isPrivate, sensitive, extractable, local;
    bool encrypt, decrypt, wrap, unwrap;
    CK_MECHANISM_TYPE genMechanism;   // CK_UNAVAILABLE_INFORMATION when not generated here
    char label[65];
    u8 id[32];
    u32 idLen;
};

struct ModuleState {
    bool initialized;
    unsigned long pid;
    std::mutex table;
    SlotState slots[MAX_SLOTS];
    CK_ULONG slotCount;
    Session sessions[MAX_SESSIONS];
    SessionObject objects[MAX_SESSION_OBJECTS];
};

extern ModuleState g;

// Module_Ready: C_Initialize was called in this process (a forked child must call it again).
bool Module_Ready();
CK_RV Module_Initialize(CK_VOID_PTR args);
CK_RV Module_Finalize(CK_VOID_PTR reserved);

// Module_Slot returns the slot or null for an unknown id.
SlotState* Module_Slot(CK_SLOT_ID id);

// SessionRef finds a session and holds its slot's lock for its lifetime.
class SessionRef {
public:
    CK_RV acquire(CK_SESSION_HANDLE handle);
    Session* session = nullptr;
    SlotState* slot = nullptr;
    CK_SESSION_HANDLE handle = 0;

private:
    std::unique_lock<std::mutex> guard_;
};

// Module_OpenSession / Module_CloseSession: the slot's lock is held by the caller.
CK_RV Module_OpenSession(CK_SLOT_ID slotId, SlotState& slot, CK_FLAGS flags,
                         CK_SESSION_HANDLE_PTR out);
void Module_CloseSession(SlotState& slot, CK_SESSION_HANDLE handle);
void Module_CloseSlotSessions(CK_SLOT_ID slotId, SlotState& slot);
// Module_SessionOf returns the session of a handle or null (table lock taken inside).
Session* Module_SessionOf(CK_SESSION_HANDLE handle);

// Module_EndOperation clears an operation and wipes what it held.
void Module_EndOperation(Operation& op);

// Module_ForgetPrivate drops what only a logged-in user may hold: the slot's private session
// objects and the sessions' operations. Called at logout, with the slot's lock held.
void Module_ForgetPrivate(CK_SLOT_ID slotId);

}  // namespace kfp11
