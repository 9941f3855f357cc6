// module.cpp - initialisation, the session table and the session-object pool.
#include "module.h"

#include <new>

#include "os.h"
#include "platform.h"
#include "token.h"

namespace kfp11 {

// Keeps the one global state g and runs the life of the module and its sessions. Module_Initialize
// fills the slots from the settings, Module_OpenSession hands out handles, SessionRef turns a
// handle back into a session with its slot locked, and the close functions wipe what a session
// held. Handles carry a generation number, so one that outlives its session is refused even when
// its table entry is in use again.
ModuleState g;

namespace {

constexpr CK_ULONG GENERATION_SHIFT = 10;   // handle = generation << 10 | (index + 1)
// index + 1 must fit in the low 10 bits, so at most 1023, or it would spill into the generation.
static_assert(MAX_SESSIONS < (1UL << GENERATION_SHIFT));

CK_RV checkInitArgs(CK_VOID_PTR args) {
    if (args == nullptr) return CKR_OK;
    auto* a = static_cast<CK_C_INITIALIZE_ARGS*>(args);
    if (a->pReserved != nullptr) return CKR_ARGUMENTS_BAD;
    int given = (a->CreateMutex != nullptr) + (a->DestroyMutex != nullptr) +
                (a->LockMutex != nullptr) + (a->UnlockMutex != nullptr);
    if (given != 0 && given != 4) return CKR_ARGUMENTS_BAD;
    // The module locks with the OS's primitives; it cannot lock through the caller's alone.
    if (given == 4 && (a->flags & CKF_OS_LOCKING_OK) == 0) return CKR_CANT_LOCK;
    return CKR_OK;
}

void closeDevices() {
    for (CK_ULONG i = 0; i < g.slotCount; ++i) Token_Close(g.slots[i]);
}

}  // namespace

// A fork copies g with initialized still true, so the process id is what tells a child from the
// process that made the call.
bool Module_Ready() { return g.initialized && g.pid == Os_ProcessId(); }

CK_RV Module_Initialize(CK_VOID_PTR args) {
    if (CK_RV rv = checkInitArgs(args); rv != CKR_OK) return rv;
    if (Module_Ready()) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    if (g.initialized) {
        // A forked child: the parent's sessions are not ours, and a lock may have been held by
        // a thread that does not exist here. The devices are plain memory in this process.
        closeDevices();
        // The devices are closed first because this discards the pointers to them in g.slots.
        g.~ModuleState();
        // The parentheses matter: they zero the plain members, such as initialized and the device
        // pointers, before the mutexes are constructed.
        new (&g) ModuleState();
    }
    Settings settings;
    if (CK_RV rv = Config_Load(settings); rv != CKR_OK) return rv;
    for (CK_ULONG i = 0; i < settings.count; ++i) g.slots[i].settings = settings.slots[i];
    g.slotCount = settings.count;
    Token_InstallPrompt();
    g.pid = Os_ProcessId();
    g.initialized = true;
    return CKR_OK;
}

CK_RV Module_Finalize(CK_VOID_PTR reserved) {
    if (reserved != nullptr) return CKR_ARGUMENTS_BAD;
    if (!Module_Ready()) return CKR_CRYPTOKI_NOT_INITIALIZED;
    for (CK_ULONG i = 0; i < g.slotCount; ++i) {
        SlotState& slot = g.slots[i];
        std::lock_guard<std::mutex> hold(slot.lock);
        std::lock_guard<std::mutex> table(g.table);
        for (Session& s : g.sessions) {
            if (!s.used || s.slot != i) continue;
            for (Operation* op : {&s.encrypt, &s.decrypt, &s.digest, &s.sign, &s.verify})
                Module_EndOperation(*op);
            // The generation is kept, so handles from before stay invalid if this process
            // initialises the module again.
            s.used = false;
        }
        for (SessionObject& o : g.objects)
            if (o.used && o.slot == i) kf::Platform_Wipe(&o, sizeof o);
        Token_Close(slot);
        slot.sessions = slot.rwSessions = 0;
    }
    Token_RemovePrompt();
    g.initialized = false;
    return CKR_OK;
}

SlotState* Module_Slot(CK_SLOT_ID id) { return id < g.slotCount ? &g.slots[id] : nullptr; }

// Takes no lock itself; the callers here hold g.table. Handle 2049 is 2 << 10 | 1, so it means
// entry 0 in generation 2.
Session* Module_SessionOf(CK_SESSION_HANDLE handle) {
    // Handle 0 wraps round to the largest CK_ULONG and fails the range check below.
    CK_ULONG index = (handle & ((1UL << GENERATION_SHIFT) - 1)) - 1;
    if (index >= MAX_SESSIONS) return nullptr;
    Session& s = g.sessions[index];
    if (!s.used || (s.generation << GENERATION_SHIFT | (index + 1)) != handle) return nullptr;
    return &s;
}

// Looks the session up twice. Keeping the table lock while waiting for the slot lock would reverse
// the lock order and could deadlock, so the first lookup only learns the slot and the second
// confirms the handle once that slot is locked.
CK_RV SessionRef::acquire(CK_SESSION_HANDLE h) {
    if (!Module_Ready()) return CKR_CRYPTOKI_NOT_INITIALIZED;
    CK_SLOT_ID slotId;
    {
        std::lock_guard<std::mutex> table(g.table);
        Session* s = Module_SessionOf(h);
        if (s == nullptr) return CKR_SESSION_HANDLE_INVALID;
        slotId = s->slot;
    }
    guard_ = std::unique_lock<std::mutex>(g.slots[slotId].lock);
    std::lock_guard<std::mutex> table(g.table);
    session = Module_SessionOf(h);
    // Closed, or closed and reused for another slot, while this thread waited for the lock.
    if (session == nullptr || session->slot != slotId) {
        session = nullptr;
        guard_.unlock();
        return CKR_SESSION_HANDLE_INVALID;
    }
    slot = &g.slots[slotId];
    handle = h;
    return CKR_OK;
}

CK_RV Module_OpenSession(CK_SLOT_ID slotId, SlotState& slot, CK_FLAGS flags,
                         CK_SESSION_HANDLE_PTR out) {
    std::lock_guard<std::mutex> table(g.table);
    for (CK_ULONG i = 0; i < MAX_SESSIONS; ++i) {
        Session& s = g.sessions[i];
        if (s.used) continue;
        CK_ULONG generation = s.generation + 1;
        // Keeps the shifted generation out of the top bit: with a 64-bit CK_ULONG the number
        // restarts at 1 on reaching 2^53.
        if (generation >= (1UL << (8 * sizeof(CK_ULONG) - GENERATION_SHIFT - 1))) generation = 1;
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        s.used = true;
        s.generation = generation;
        s.slot = slotId;
        s.flags = flags;
        ++slot.sessions;
        if ((flags & CKF_RW_SESSION) != 0) ++slot.rwSessions;
        *out = generation << GENERATION_SHIFT | (i + 1);
        return CKR_OK;
    }
    return CKR_SESSION_COUNT;
}

void Module_EndOperation(Operation& op) {
    kf::Platform_Wipe(&op, sizeof op);
}

void Module_CloseSession(SlotState& slot, CK_SESSION_HANDLE handle) {
    std::lock_guard<std::mutex> table(g.table);
    Session* s = Module_SessionOf(handle);
    if (s == nullptr) return;
    for (Operation* op : {&s->encrypt, &s->decrypt, &s->digest, &s->sign, &s->verify})
        Module_EndOperation(*op);
    for (SessionObject& o : g.objects)
        if (o.used && o.owner == handle) kf::Platform_Wipe(&o, sizeof o);
    if ((s->flags & CKF_RW_SESSION) != 0) --slot.rwSessions;
    --slot.sessions;
    // Survives the memset so that the next session in this entry gets a new number and thus a
    // different handle.
    CK_ULONG generation = s->generation;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->generation = generation;
}

void Module_CloseSlotSessions(CK_SLOT_ID slotId, SlotState& slot) {
    for (CK_ULONG i = 0; i < MAX_SESSIONS; ++i) {
        CK_SESSION_HANDLE h = 0;
        {
            std::lock_guard<std::mutex> table(g.table);
            const Session& s = g.sessions[i];
            if (s.used && s.slot == slotId) h = s.generation << GENERATION_SHIFT | (i + 1);
        }
        // Module_CloseSession locks g.table itself and std::mutex is not recursive, so the lock
        // above has to be released by now. 0 can stand for no session because the low bits of a
        // handle hold index + 1.
        if (h != 0) Module_CloseSession(slot, h);
    }
}

void Module_ForgetPrivate(CK_SLOT_ID slotId) {
    std::lock_guard<std::mutex> table(g.table);
    for (SessionObject& o : g.objects)
        if (o.used && o.slot == slotId && o.isPrivate) kf::Platform_Wipe(&o, sizeof o);
    for (Session& s : g.sessions) {
        if (!s.used || s.slot != slotId) continue;
        // Operations with a private key cannot go on; those with a public key can.
        for (Operation* op : {&s.decrypt, &s.sign})
            if (op->pair != 0) Module_EndOperation(*op);
    }
}

}  // namespace kfp11
