/* storm.c - one process of the many that work on one key file at once through the module.
 *
 *   storm MODULE sign    COUNT PIN WRONG_PIN OUTDIR TAG  sign COUNT messages with key 01, a wrong
 *                                                         login before every third one
 *   storm MODULE wrong   COUNT WRONG_PIN                 COUNT logins with a wrong PIN
 *   storm MODULE cert    PIN ID FILE...                  store each certificate in slot ID in turn
 *   storm MODULE genkey  COUNT PIN OUTFILE               regenerate key pair 02 COUNT times
 *
 * Every call must give the code PKCS#11 names for its case; anything else ends the process with
 * status 1 and a line naming the call. What a call acknowledged is printed or written to a file,
 * so that the driver can check afterwards, with openssl, that nothing acknowledged was lost:
 * signatures (OUTDIR/TAG-i.msg and .sig), the last certificate stored ("stored FILE" lines) and
 * the modulus of the last key pair generated (OUTFILE).
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <p11-kit/pkcs11.h>

static CK_FUNCTION_LIST_PTR p11;
static const char* role = "";

static void expect(CK_RV got, CK_RV want, const char* call) {
    if (got == want) return;
    fprintf(stderr, "storm %s: %s gave 0x%lx, expected 0x%lx\n", role, call, (unsigned long)got,
            (unsigned long)want);
    exit(1);
}

static CK_SESSION_HANDLE openSession(void) {
    CK_C_INITIALIZE_ARGS args;
    memset(&args, 0, sizeof args);
    args.flags = CKF_OS_LOCKING_OK;
    expect(p11->C_Initialize(&args), CKR_OK, "C_Initialize");
    CK_SLOT_ID slots[4];
    CK_ULONG n = 4;
    expect(p11->C_GetSlotList(CK_TRUE, slots, &n), CKR_OK, "C_GetSlotList");
    if (n == 0) expect(CKR_TOKEN_NOT_PRESENT, CKR_OK, "C_GetSlotList");
    CK_SESSION_HANDLE s;
    const CK_FLAGS rw = CKF_SERIAL_SESSION | CKF_RW_SESSION;
    expect(p11->C_OpenSession(slots[0], rw, NULL, NULL, &s), CKR_OK, "C_OpenSession");
    return s;
}

static void closeAll(CK_SESSION_HANDLE s) {
    expect(p11->C_CloseSession(s), CKR_OK, "C_CloseSession");
    expect(p11->C_Finalize(NULL), CKR_OK, "C_Finalize");
}

static void login(CK_SESSION_HANDLE s, const char* pin, CK_RV want) {
    expect(p11->C_Login(s, CKU_USER, (CK_UTF8CHAR_PTR)pin, (CK_ULONG)strlen(pin)), want, "C_Login");
}

/* findOne: the handle of the object of `cls` with CKA_ID `id`, or 0 when there is none. */
static CK_OBJECT_HANDLE findOne(CK_SESSION_HANDLE s, CK_OBJECT_CLASS cls, CK_BYTE id) {
    CK_ATTRIBUTE tpl[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_ID, &id, 1}};
    CK_OBJECT_HANDLE h = 0;
    CK_ULONG n = 0;
    expect(p11->C_FindObjectsInit(s, tpl, 2), CKR_OK, "C_FindObjectsInit");
    expect(p11->C_FindObjects(s, &h, 1, &n), CKR_OK, "C_FindObjects");
    expect(p11->C_FindObjectsFinal(s), CKR_OK, "C_FindObjectsFinal");
    return n == 1 ? h : 0;
}

static void writeFile(const char* path, const void* data, size_t len) {
    FILE* f = fopen(path, "wb");
    if (f == NULL || fwrite(data, 1, len, f) != len || fclose(f) != 0) {
        fprintf(stderr, "storm %s: cannot write %s\n", role, path);
        exit(1);
    }
}

static size_t readFile(const char* path, CK_BYTE* buf, size_t size) {
    FILE* f = fopen(path, "rb");
    size_t n = f ? fread(buf, 1, size, f) : 0;
    if (f == NULL || n == 0 || n == size) {
        fprintf(stderr, "storm %s: cannot read %s\n", role, path);
        exit(1);
    }
    fclose(f);
    return n;
}

static void sign(int count, const char* pin, const char* wrongPin, const char* dir,
                 const char* tag) {
    CK_SESSION_HANDLE s = openSession();
    CK_MECHANISM mech = {CKM_SHA1_RSA_PKCS, NULL, 0};
    for (int i = 0; i < count; ++i) {
        if (i % 3 == 0) login(s, wrongPin, CKR_PIN_INCORRECT);
        login(s, pin, CKR_OK);
        CK_OBJECT_HANDLE key = findOne(s, CKO_PRIVATE_KEY, 1);
        if (key == 0) expect(CKR_OBJECT_HANDLE_INVALID, CKR_OK, "finding private key 01");
        char msg[128], path[4096];
        int len = snprintf(msg, sizeof msg, "message %d of signer %s", i, tag);
        CK_BYTE sig[128];
        CK_ULONG sigLen = sizeof sig;
        expect(p11->C_SignInit(s, &mech, key), CKR_OK, "C_SignInit");
        expect(p11->C_Sign(s, (CK_BYTE_PTR)msg, (CK_ULONG)len, sig, &sigLen), CKR_OK, "C_Sign");
        snprintf(path, sizeof path, "%s/%s-%d.msg", dir, tag, i);
        writeFile(path, msg, (size_t)len);
        snprintf(path, sizeof path, "%s/%s-%d.sig", dir, tag, i);
        writeFile(path, sig, sigLen);
        expect(p11->C_Logout(s), CKR_OK, "C_Logout");
    }
    closeAll(s);
}

static void wrong(int count, const char* wrongPin) {
    CK_SESSION_HANDLE s = openSession();
    for (int i = 0; i < count; ++i) {
        login(s, wrongPin, CKR_PIN_INCORRECT);
        /* A failed login shows no private object. */
        if (findOne(s, CKO_PRIVATE_KEY, 1) != 0)
            expect(CKR_GENERAL_ERROR, CKR_OK, "private key visible after a wrong PIN");
    }
    closeAll(s);
}

static void cert(const char* pin, CK_BYTE id, int count, char** files) {
    CK_SESSION_HANDLE s = openSession();
    login(s, pin, CKR_OK);
    static CK_BYTE der[4096];
    for (int i = 0; i < count; ++i) {
        CK_ULONG len = (CK_ULONG)readFile(files[i], der, sizeof der);
        CK_OBJECT_HANDLE old = findOne(s, CKO_CERTIFICATE, id);
        if (old != 0) expect(p11->C_DestroyObject(s, old), CKR_OK, "C_DestroyObject");
        CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
        CK_CERTIFICATE_TYPE type = CKC_X_509;
        CK_BBOOL yes = CK_TRUE;
        CK_ATTRIBUTE tpl[] = {{CKA_CLASS, &cls, sizeof cls},
                              {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                              {CKA_TOKEN, &yes, sizeof yes},
                              {CKA_ID, &id, 1},
                              {CKA_VALUE, der, len}};
        CK_OBJECT_HANDLE h;
        expect(p11->C_CreateObject(s, tpl, sizeof tpl / sizeof tpl[0], &h), CKR_OK,
               "C_CreateObject");
        printf("stored %s\n", files[i]);
        fflush(stdout);
    }
    closeAll(s);
}

static void genkey(int count, const char* pin, const char* outFile) {
    CK_SESSION_HANDLE s = openSession();
    login(s, pin, CKR_OK);
    CK_MECHANISM mech = {CKM_RSA_PKCS_KEY_PAIR_GEN, NULL, 0};
    CK_ULONG bits = 1024;
    CK_BYTE exponent[] = {1, 0, 1}, id = 2;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE pubTpl[] = {{CKA_TOKEN, &yes, sizeof yes},
                             {CKA_ID, &id, 1},
                             {CKA_MODULUS_BITS, &bits, sizeof bits},
                             {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent}};
    CK_ATTRIBUTE privTpl[] = {{CKA_TOKEN, &yes, sizeof yes},
                              {CKA_ID, &id, 1},
                              {CKA_SIGN, &yes, sizeof yes}};
    for (int i = 0; i < count; ++i) {
        CK_OBJECT_HANDLE pub, priv;
        expect(p11->C_GenerateKeyPair(s, &mech, pubTpl, 4, privTpl, 3, &pub, &priv), CKR_OK,
               "C_GenerateKeyPair");
        CK_BYTE modulus[128];
        CK_ATTRIBUTE get = {CKA_MODULUS, modulus, sizeof modulus};
        expect(p11->C_GetAttributeValue(s, pub, &get, 1), CKR_OK, "C_GetAttributeValue");
        writeFile(outFile, modulus, get.ulValueLen);
    }
    closeAll(s);
}

int main(int argc, char** argv) {
    if (argc < 4) return fprintf(stderr, "usage: storm MODULE ROLE ARGS...\n"), 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) return fprintf(stderr, "storm: %s\n", dlerror()), 2;
    CK_C_GetFunctionList getList = (CK_C_GetFunctionList)dlsym(lib, "C_GetFunctionList");
    if (getList == NULL || getList(&p11) != CKR_OK)
        return fprintf(stderr, "storm: no function list\n"), 2;
    role = argv[2];
    if (strcmp(role, "sign") == 0 && argc == 8)
        sign(atoi(argv[3]), argv[4], argv[5], argv[6], argv[7]);
    else if (strcmp(role, "wrong") == 0 && argc == 5)
        wrong(atoi(argv[3]), argv[4]);
    else if (strcmp(role, "cert") == 0 && argc >= 6)
        cert(argv[3], (CK_BYTE)atoi(argv[4]), argc - 5, argv + 5);
    else if (strcmp(role, "genkey") == 0 && argc == 6)
        genkey(atoi(argv[3]), argv[4], argv[5]);
    else
        return fprintf(stderr, "storm: bad arguments for %s\n", role), 2;
    return 0;
}
