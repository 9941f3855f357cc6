// The module's frame: initialisation rules, slots from the settings, token information,
// mechanism information, fork and threads.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "p11_fixture.h"

namespace kfp11test {
namespace {

// Calls the module through its C function list and checks the return codes and the records it
// fills. The first two tests call C_Initialize and C_Finalize themselves; the others run on the
// P11 fixture, which hands them an initialised f_, open sessions and logins. Sessions and the
// login live in the process, while keys, PIN, label and serial live in the token's file. The
// restart and fork tests rely on that split: they drop or copy the process state and check what
// the file brings back. In the key tests, handle 3 is the private key of pair 1 and handle 4 that
// of pair 2.
TEST(Kfp11Init, EveryCallBeforeInitializeIsRefused) {
    CK_FUNCTION_LIST_PTR f = nullptr;
    ASSERT_EQ(C_GetFunctionList(&f), CKR_OK);
    ASSERT_EQ(C_GetFunctionList(nullptr), CKR_ARGUMENTS_BAD);
    CK_INFO info;
    CK_ULONG n = 0;
    CK_SESSION_HANDLE s = 0;
    CK_BYTE buf[16];
    EXPECT_EQ(f->C_GetInfo(&info), CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(f->C_GetSlotList(CK_FALSE, nullptr, &n), CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(f->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &s),
              CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(f->C_GenerateRandom(1, buf, sizeof buf), CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(f->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
}

// These callbacks lock nothing. They only give C_Initialize non-null pointers to judge, so the
// rows that use them must stay single-threaded.
CK_RV dummyCreate(CK_VOID_PTR_PTR) { return CKR_OK; }
CK_RV dummyMutex(CK_VOID_PTR) { return CKR_OK; }

TEST(Kfp11Init, InitializeArguments) {
    CK_FUNCTION_LIST_PTR f = nullptr;
    ASSERT_EQ(C_GetFunctionList(&f), CKR_OK);
    struct Case {
        bool callbacks, partial;
        CK_FLAGS flags;
        bool reserved;
        CK_RV expected;
    };
    // Callbacks are accepted only when CKF_OS_LOCKING_OK also lets the module use the system's own
    // locks: the same four pointers give CKR_OK with the flag and CKR_CANT_LOCK without it. An
    // incomplete set or a non-null pReserved is a malformed argument whatever the flag.
    const Case cases[] = {
        {false, false, 0, false, CKR_OK},
        {false, false, CKF_OS_LOCKING_OK, false, CKR_OK},
        {true, false, CKF_OS_LOCKING_OK, false, CKR_OK},
        {true, false, 0, false, CKR_CANT_LOCK},
        {true, true, CKF_OS_LOCKING_OK, false, CKR_ARGUMENTS_BAD},
        {false, false, 0, true, CKR_ARGUMENTS_BAD},
    };
    for (const Case& c : cases) {
        CK_C_INITIALIZE_ARGS a = {};
        if (c.callbacks) {
            a.CreateMutex = dummyCreate;
            a.DestroyMutex = dummyMutex;
            a.LockMutex = dummyMutex;
            // A partial set has three of the four callbacks; one missing pointer is enough for
            // CKR_ARGUMENTS_BAD.
            a.UnlockMutex = c.partial ? nullptr : dummyMutex;
        }
        a.flags = c.flags;
        // The address of the record itself is just a handy non-null value.
        a.pReserved = c.reserved ? &a : nullptr;
        EXPECT_EQ(f->C_Initialize(&a), c.expected) << c.flags << c.callbacks << c.partial;
        // Only an accepted row leaves the module running. It has to be finalised here, or the next
        // row would get CKR_CRYPTOKI_ALREADY_INITIALIZED instead of its own result.
        if (c.expected == CKR_OK) {
            EXPECT_EQ(f->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
            // The refused C_Finalize must leave the module initialised, since the call after it
            // still expects CKR_OK.
            EXPECT_EQ(f->C_Finalize(&a), CKR_ARGUMENTS_BAD);
            EXPECT_EQ(f->C_Finalize(nullptr), CKR_OK);
        }
    }
}

using Kfp11 = P11;

TEST_F(Kfp11, SlotsComeFromTheSettingsInFileOrder) {
    CK_ULONG n = 0;
    ASSERT_EQ(f_->C_GetSlotList(CK_TRUE, nullptr, &n), CKR_OK);
    ASSERT_EQ(n, 2u);  // the slot without a path is dropped
    CK_SLOT_ID ids[2];
    // The count is both input and output. It claims room for one id although the array holds two,
    // and the refused call writes the needed 2 back.
    CK_ULONG small = 1;
    EXPECT_EQ(f_->C_GetSlotList(CK_TRUE, ids, &small), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(small, 2u);
    ASSERT_EQ(f_->C_GetSlotList(CK_TRUE, ids, &n), CKR_OK);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[1], 1u);

    CK_SLOT_INFO si;
    ASSERT_EQ(f_->C_GetSlotInfo(1, &si), CKR_OK);
    // The description is a fixed field of 64 bytes without a NUL, so the string is built with an
    // explicit length. Position 0 means that the field begins with the path, which therefore has
    // to fit in 64 bytes.
    EXPECT_EQ(std::string((char*)si.slotDescription, 64).find(dir_.Path("beta.key")), 0u);
    EXPECT_NE(si.flags & CKF_TOKEN_PRESENT, 0u);
    EXPECT_EQ(f_->C_GetSlotInfo(2, &si), CKR_SLOT_ID_INVALID);
}

TEST_F(Kfp11, TokenInformationBeforeAndAfterInitialisation) {
    CK_TOKEN_INFO ti;
    ASSERT_EQ(f_->C_GetTokenInfo(0, &ti), CKR_OK);
    // A slot whose token is not yet initialised still answers, with a label and PIN limits but
    // without the flag.
    EXPECT_EQ(ti.flags & CKF_TOKEN_INITIALIZED, 0u);
    EXPECT_EQ(std::string((char*)ti.label, 32), Padded32("Alpha"));
    EXPECT_EQ(ti.ulMaxPinLen, 16u);

    InitToken(1, PIN, "Beta from init");
    ASSERT_EQ(f_->C_GetTokenInfo(1, &ti), CKR_OK);
    // Masking and then comparing with the same four flags requires all of them. A plain test for
    // non-zero would pass with just one set; other flags are left open.
    EXPECT_EQ(ti.flags &
                  (CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_RNG),
              CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_RNG);
    EXPECT_EQ(std::string((char*)ti.label, 32), Padded32("Beta from init"));
    // The serial fills its 16 bytes with upper-case hex digits and has no NUL. All zeros is ruled
    // out separately, because it would pass the digit test.
    std::string serial((char*)ti.serialNumber, 16);
    EXPECT_EQ(serial.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(serial, std::string(16, '0'));
    EXPECT_TRUE(std::filesystem::exists(dir_.Path("beta.key")));

    // The serial is the file's: stable across a restart, new when the token starts afresh.
    f_->C_Finalize(nullptr);
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    ASSERT_EQ(f_->C_GetTokenInfo(1, &ti), CKR_OK);
    EXPECT_EQ(std::string((char*)ti.serialNumber, 16), serial);
    EXPECT_EQ(std::string((char*)ti.label, 32), Padded32("Beta from init"));
    // Initialising a token that already exists replaces it, so the serial read before must not
    // come back.
    InitToken(1, PIN, "Again");
    ASSERT_EQ(f_->C_GetTokenInfo(1, &ti), CKR_OK);
    EXPECT_NE(std::string((char*)ti.serialNumber, 16), serial);
}

TEST_F(Kfp11, MechanismInformation) {
    CK_ULONG n = 0;
    // The first call with a null list only asks for the count. It is an ASSERT because n sizes the
    // vector that the second call fills.
    ASSERT_EQ(f_->C_GetMechanismList(0, nullptr, &n), CKR_OK);
    std::vector<CK_MECHANISM_TYPE> list(n);
    ASSERT_EQ(f_->C_GetMechanismList(0, list.data(), &n), CKR_OK);
    struct Case {
        CK_MECHANISM_TYPE type;
        CK_ULONG minKey, maxKey;
        CK_FLAGS flags;
    };
    // The vendor bit keeps this number apart from the standard mechanisms: 0x80000000 | 0x534D33 =
    // 0x80534D33.
    const CK_MECHANISM_TYPE SM3 = CKM_VENDOR_DEFINED | 0x534D33UL;
    // The unit of the key sizes depends on the mechanism: RSA counts bits (1024), triple DES
    // counts bytes (24), and digests take no key and report 0. Flags are compared exactly, so a
    // newly supported use of a mechanism has to be added to its row.
    const Case cases[] = {
        {CKM_RSA_PKCS_KEY_PAIR_GEN, 1024, 1024, CKF_GENERATE_KEY_PAIR},
        {CKM_RSA_PKCS, 1024, 1024,
         CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY | CKF_WRAP | CKF_UNWRAP},
        {CKM_SHA1_RSA_PKCS, 1024, 1024, CKF_SIGN | CKF_VERIFY},
        {CKM_MD5_RSA_PKCS, 1024, 1024, CKF_SIGN | CKF_VERIFY},
        {CKM_SHA256_RSA_PKCS, 1024, 1024, CKF_SIGN | CKF_VERIFY},
        {CKM_SHA256, 0, 0, CKF_DIGEST},
        {CKM_MD5, 0, 0, CKF_DIGEST},
        {CKM_SHA_1, 0, 0, CKF_DIGEST},
        {SM3, 0, 0, CKF_DIGEST},
        {CKM_DES3_KEY_GEN, 24, 24, CKF_GENERATE},
        {CKM_DES3_CBC_PAD, 24, 24, CKF_ENCRYPT | CKF_DECRYPT},
        {CKM_RC4, 8, 256, CKF_ENCRYPT | CKF_DECRYPT},
        {CKM_IDEA_CBC, 16, 16, CKF_ENCRYPT | CKF_DECRYPT},
    };
    for (const Case& c : cases) {
        CK_MECHANISM_INFO info;
        // A failed call would leave info unset, so the test stops here rather than compare stray
        // values.
        ASSERT_EQ(f_->C_GetMechanismInfo(0, c.type, &info), CKR_OK) << std::hex << c.type;
        EXPECT_EQ(info.ulMinKeySize, c.minKey) << std::hex << c.type;
        EXPECT_EQ(info.ulMaxKeySize, c.maxKey) << std::hex << c.type;
        EXPECT_EQ(info.flags, c.flags) << std::hex << c.type;
        // Each mechanism that can be queried must also be listed. The reverse is not checked: the
        // list may hold more than this table.
        EXPECT_NE(std::find(list.begin(), list.end(), c.type), list.end()) << std::hex << c.type;
    }
    CK_MECHANISM_INFO info;
    EXPECT_EQ(f_->C_GetMechanismInfo(0, CKM_SHA512_RSA_PKCS, &info), CKR_MECHANISM_INVALID);
    EXPECT_EQ(f_->C_GetMechanismInfo(5, CKM_RSA_PKCS, &info), CKR_SLOT_ID_INVALID);
}

TEST_F(Kfp11, SessionsAndTheirStates) {
    CK_SESSION_HANDLE s = 0;
    // Flags of 0 lack CKF_SERIAL_SESSION, which each session must ask for.
    EXPECT_EQ(f_->C_OpenSession(0, 0, nullptr, nullptr, &s), CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    InitToken(0);
    CK_SESSION_HANDLE ro = Open(0, false), rw = Open(0, true);
    CK_SESSION_INFO si;
    ASSERT_EQ(f_->C_GetSessionInfo(ro, &si), CKR_OK);
    EXPECT_EQ(si.state, CKS_RO_PUBLIC_SESSION);
    // The login belongs to the token and not to the session it was made on. Logging in on rw
    // therefore moves ro from public to user state as well.
    ASSERT_EQ(Login(rw), CKR_OK);
    ASSERT_EQ(f_->C_GetSessionInfo(ro, &si), CKR_OK);
    EXPECT_EQ(si.state, CKS_RO_USER_FUNCTIONS);
    ASSERT_EQ(f_->C_GetSessionInfo(rw, &si), CKR_OK);
    EXPECT_EQ(si.state, CKS_RW_USER_FUNCTIONS);
    EXPECT_EQ(f_->C_CloseSession(ro), CKR_OK);
    EXPECT_EQ(f_->C_CloseSession(ro), CKR_SESSION_HANDLE_INVALID);
    EXPECT_EQ(f_->C_GetSessionInfo(ro, &si), CKR_SESSION_HANDLE_INVALID);
    // The login ends with the application's last session.
    EXPECT_EQ(f_->C_CloseAllSessions(0), CKR_OK);
    // Only rw was left when all sessions were closed, so this one opens with no login to inherit
    // and must be public.
    CK_SESSION_HANDLE again = Open(0, false);
    ASSERT_EQ(f_->C_GetSessionInfo(again, &si), CKR_OK);
    EXPECT_EQ(si.state, CKS_RO_PUBLIC_SESSION);
    // A closed session's number is not handed out again here, so a stale handle cannot reach the
    // new session.
    EXPECT_NE(again, ro);
}

TEST_F(Kfp11, InitializeWorksInAForkedChild) {
    CK_SESSION_HANDLE s = UserSession();
    ASSERT_EQ(GeneratePair(s, 1), CKR_OK);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The standard's rule: the child starts the module afresh; the parent's sessions are gone.
        int bad = 0;
        CK_SESSION_INFO si;
        // The child reports through its exit code, one bit per check: this one is bit 0 and the
        // last is bit 6. The largest value is 127, which fits the eight bits a parent can read. An
        // exit code of 8, for example, means that only the login failed.
        bad |= f_->C_GetSessionInfo(s, &si) != CKR_CRYPTOKI_NOT_INITIALIZED;
        bad |= (f_->C_Initialize(nullptr) != CKR_OK) << 1;
        CK_SESSION_HANDLE cs = 0;
        bad |= (f_->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &cs) != CKR_OK) << 2;
        bad |= (f_->C_Login(cs, CKU_USER, (CK_UTF8CHAR_PTR)PIN, 4) != CKR_OK) << 3;
        CK_MECHANISM m = {CKM_SHA1_RSA_PKCS, nullptr, 0};
        CK_BYTE sig[128];
        CK_ULONG sigLen = sizeof sig;
        // Key 3 was generated by the parent before the fork. The child has just started afresh, so
        // it must load the key from the token's file.
        bad |= (f_->C_SignInit(cs, &m, 3) != CKR_OK) << 4;
        bad |= (f_->C_Sign(cs, (CK_BYTE_PTR) "x", 1, sig, &sigLen) != CKR_OK) << 5;
        bad |= (f_->C_Finalize(nullptr) != CKR_OK) << 6;
        // _exit skips the destructors and exit handlers inherited from the parent, and the child
        // never returns into the test runner.
        _exit(bad);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit; a child killed by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    CK_SESSION_INFO si;
    // The child finalised its own copy of the module. The parent's session must have outlived
    // that.
    EXPECT_EQ(f_->C_GetSessionInfo(s, &si), CKR_OK);
}

// runChild runs `body` in a forked child with the module started afresh there; true when it
// exited with 0.
template <class Body>
bool runChild(CK_FUNCTION_LIST_PTR f, Body body) {
    pid_t child = fork();
    if (child == 0) {
        // 100 marks a failed start, apart from the 0 and 1 that the bodies return. The caller sees
        // just true or false.
        int rc = f->C_Initialize(nullptr) == CKR_OK ? body() : 100;
        f->C_Finalize(nullptr);
        _exit(rc);
    }
    int status = 0;
    // child > 0 must come first: after a failed fork, waitpid(-1) would wait for an unrelated
    // child.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TEST_F(Kfp11, ChangesOfAnotherProcessAreSeen) {
    CK_SESSION_HANDLE s = UserSession();
    ASSERT_EQ(GeneratePair(s, 1), CKR_OK);
    // Another process adds key pair 2: this one finds it at its next search.
    ASSERT_TRUE(runChild(f_, [this] {
        // The body runs in a copy of the process, so nothing it sets in memory reaches the parent.
        // The token's file is the only way its work can show.
        CK_SESSION_HANDLE cs = Open();
        return Login(cs) == CKR_OK && GeneratePair(cs, 2) == CKR_OK ? 0 : 1;
    }));
    CK_OBJECT_CLASS priv = CKO_PRIVATE_KEY;
    // The parent stayed logged in and did not reopen anything, yet handle 4 appears beside its own
    // 3.
    EXPECT_EQ(Find(s, {{CKA_CLASS, &priv, sizeof priv}}), (std::vector<CK_OBJECT_HANDLE>{3, 4}));
    // Another process changes the PIN: this process's login ends, nothing stays open.
    ASSERT_TRUE(runChild(f_, [this] {
        CK_SESSION_HANDLE cs = Open();
        // The old PIN is proof enough here: the child changes the PIN without logging in first.
        return f_->C_SetPIN(cs, (CK_UTF8CHAR_PTR)PIN, 4, (CK_UTF8CHAR_PTR) "4321", 4) == CKR_OK ? 0
                                                                                                : 1;
    }));
    // The search succeeds but finds nothing, because private keys are hidden once the login has
    // ended.
    EXPECT_TRUE(Find(s, {{CKA_CLASS, &priv, sizeof priv}}).empty());
    CK_MECHANISM m = {CKM_SHA1_RSA_PKCS, nullptr, 0};
    EXPECT_EQ(f_->C_SignInit(s, &m, 3), CKR_USER_NOT_LOGGED_IN);
    // Only the login was lost. The same session s takes the new PIN and can then use key 4, which
    // the other process made.
    EXPECT_EQ(Login(s, "4321"), CKR_OK);
    EXPECT_EQ(f_->C_SignInit(s, &m, 4), CKR_OK);
}

TEST_F(Kfp11, ThreadsSignOnTheirOwnSessions) {
    CK_SESSION_HANDLE s = UserSession();
    ASSERT_EQ(GeneratePair(s, 1), CKR_OK);
    ASSERT_EQ(GeneratePair(s, 2), CKR_OK);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the counters need no lock.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            CK_SESSION_HANDLE mine = 0;
            // A signing operation is state of its session, so threads sharing one would disturb
            // each other. No login is needed here, as the one made through s covers the whole
            // token.
            if (f_->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &mine) != CKR_OK) {
                failures[t] = 100;
                return;
            }
            CK_MECHANISM m = {CKM_SHA1_RSA_PKCS, nullptr, 0};
            for (int i = 0; i < 20; ++i) {
                CK_BYTE sig[128];
                CK_ULONG sigLen = sizeof sig;
                // Neighbouring threads and rounds alternate between the two keys. With t = 1 and i
                // = 0 the key is 3 + 1 = 4, and its public half is 4 - 2 = 2.
                CK_OBJECT_HANDLE key = 3 + (CK_OBJECT_HANDLE)((t + i) % 2);
                if (f_->C_SignInit(mine, &m, key) != CKR_OK ||
                    f_->C_Sign(mine, (CK_BYTE_PTR)&i, sizeof i, sig, &sigLen) != CKR_OK ||
                    f_->C_VerifyInit(mine, &m, key - 2) != CKR_OK ||
                    f_->C_Verify(mine, (CK_BYTE_PTR)&i, sizeof i, sig, sigLen) != CKR_OK)
                    ++failures[t];
            }
            f_->C_CloseSession(mine);
        });
    }
    // The counters may be read only after every thread has been joined.
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace kfp11test
