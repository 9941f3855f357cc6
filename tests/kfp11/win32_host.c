/* A Win32 host of kfp11.dll: loads it, finds C_GetFunctionList and runs a token's life through
 * the function list under the standard's Win32 rules (1-byte packed records, cdecl). Prints
 * each failed check and exits non-zero when there was one. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <p11-kit/pkcs11.h>

/* Runs one token from an empty folder to its last logout through the module's DLL and counts the
   checks that fail. main writes the settings and sets the environment first, then loads the DLL
   and takes every call from its function list. The steps build on each other: the token must be
   initialised before the login, and the login must come before the keys that are later used. A
   failed check is printed and the run goes on; only a missing DLL or entry point ends it early. */
static int failures = 0;

/* The loop that runs once makes the macro a single statement, so it can stand after an if without
   braces. */
#define CHECK(cond)                                          \
    do {                                                     \
        if (!(cond)) {                                       \
            printf("FAILED line %d: %s\n", __LINE__, #cond); \
            ++failures;                                      \
        }                                                    \
    } while (0)

/* The result is kept in rv_ so that the call runs once, although its value is both compared and
   printed. */
#define CHECK_RV(call, expected)                                                            \
    do {                                                                                    \
        CK_RV rv_ = (call);                                                                 \
        if (rv_ != (expected)) {                                                            \
            printf("FAILED line %d: %s gave 0x%lx\n", __LINE__, #call, (unsigned long)rv_); \
            ++failures;                                                                     \
        }                                                                                   \
    } while (0)

static void writeSettings(char* conf, size_t size) {
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    snprintf(conf, size, "%s\\kfp11.conf", cwd);
    FILE* f = fopen(conf, "w");
    fprintf(f, "# the host's slot\n[slot]\npath = %s\\host.key\nlabel = Win32 host\n", cwd);
    fclose(f);
    /* A token left by an earlier run would already be initialised, while main expects a fresh one.
       The bare names point into the same current folder as the path written above. */
    DeleteFileA("host.key");
    DeleteFileA("host.key.label");
}

int main(void) {
    /* The standard's Win32 records are packed to 1 byte. */
    CHECK(sizeof(CK_ATTRIBUTE) == 12);
    /* Three 4-byte fields make 12; the figure holds only for a 32-bit build with a 4-byte
       CK_ULONG. */
    CHECK(sizeof(CK_MECHANISM_INFO) == 12);
    /* This size shows the packing: 2 + 32 + 4 + 32 + 2 = 72. With 4-byte alignment the flags would
       move from offset 34 to 36 and the record would grow to 76. */
    CHECK(sizeof(CK_INFO) == 72);
    CHECK(sizeof(CK_TOKEN_INFO) == 160);

    char conf[MAX_PATH + 32], env[MAX_PATH + 64];
    writeSettings(conf, sizeof conf);
    snprintf(env, sizeof env, "KFP11_CONFIG=%s", conf);
    /* The variable is set before the DLL is loaded, so it is there however early the module reads
       it. */
    _putenv(env);

    HMODULE dll = LoadLibraryA("kfp11.dll");
    if (dll == NULL) {
        printf("FAILED: kfp11.dll does not load (%lu)\n", GetLastError());
        return 1;
    }
    /* GetProcAddress returns a generic function pointer; going through void* avoids a warning
       about unlike function types. */
    CK_C_GetFunctionList getList =
        (CK_C_GetFunctionList)(void*)GetProcAddress(dll, "C_GetFunctionList");
    CHECK(getList != NULL);
    CHECK(GetProcAddress(dll, "C_Sign") != NULL);
    /* The failed check above only counts. Without this return the next call would go through a
       null pointer. */
    if (getList == NULL) return 1;
    CK_FUNCTION_LIST_PTR f = NULL;
    CHECK_RV(getList(&f), CKR_OK);
    CHECK(f->version.major == 2 && f->version.minor == 40);

    CK_SESSION_HANDLE s = 0;
    CHECK_RV(f->C_OpenSession(0, CKF_SERIAL_SESSION, NULL, NULL, &s), CKR_CRYPTOKI_NOT_INITIALIZED);
    CK_C_INITIALIZE_ARGS args;
    /* Zeroing leaves the four callbacks and pReserved null, so only the flag speaks. */
    memset(&args, 0, sizeof args);
    args.flags = CKF_OS_LOCKING_OK;
    CHECK_RV(f->C_Initialize(&args), CKR_OK);
    CK_ULONG count = 0;
    CHECK_RV(f->C_GetSlotList(CK_TRUE, NULL, &count), CKR_OK);
    CHECK(count == 1);
    CK_TOKEN_INFO ti;
    CHECK_RV(f->C_GetTokenInfo(0, &ti), CKR_OK);
    /* The 11 bytes are the 10 of the name and one blank, which shows that the field is padded with
       blanks and not with NULs. */
    CHECK(memcmp(ti.label, "Win32 host ", 11) == 0);
    CHECK((ti.flags & CKF_TOKEN_INITIALIZED) == 0);

    char label[33];
    /* The label must be exactly 32 bytes padded with blanks. The 33rd byte holds the NUL that
       snprintf adds and the module does not need. */
    snprintf(label, sizeof label, "%-32s", "made under Wine");
    CHECK_RV(f->C_InitToken(0, (CK_UTF8CHAR_PTR) "1234", 4, (CK_UTF8CHAR_PTR)label), CKR_OK);
    CHECK_RV(f->C_GetTokenInfo(0, &ti), CKR_OK);
    CHECK((ti.flags & CKF_TOKEN_INITIALIZED) != 0);
    CHECK(memcmp(ti.label, "made under Wine ", 16) == 0);

    CHECK_RV(f->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, NULL, NULL, &s), CKR_OK);
    /* One wrong PIN must neither log in nor block the correct one that follows. */
    CHECK_RV(f->C_Login(s, CKU_USER, (CK_UTF8CHAR_PTR) "bad", 3), CKR_PIN_INCORRECT);
    CHECK_RV(f->C_Login(s, CKU_USER, (CK_UTF8CHAR_PTR) "1234", 4), CKR_OK);

    CK_MECHANISM gen = {CKM_RSA_PKCS_KEY_PAIR_GEN, NULL, 0};
    CK_ULONG bits = 1024;
    CK_BYTE id = 1;
    CK_ATTRIBUTE pubT[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_ID, &id, 1}};
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    CHECK_RV(f->C_GenerateKeyPair(s, &gen, pubT, 2, NULL, 0, &pub, &priv), CKR_OK);
    /* For id 1 the public key is handle 1 and the private key 1 + 2 = 3. */
    CHECK(pub == 1 && priv == 3);

    CK_MECHANISM sha1rsa = {CKM_SHA1_RSA_PKCS, NULL, 0};
    CK_BYTE data[] = "signed on Win32";
    CK_BYTE sig[128];
    CK_ULONG sigLen = 0;
    CHECK_RV(f->C_SignInit(s, &sha1rsa, priv), CKR_OK);
    /* A null buffer only asks for the length and leaves the operation active, so the next C_Sign
       works without a new C_SignInit. The data is 16 bytes long, as sizeof counts the NUL. */
    CHECK_RV(f->C_Sign(s, data, sizeof data, NULL, &sigLen), CKR_OK);
    CHECK(sigLen == 128);
    CHECK_RV(f->C_Sign(s, data, sizeof data, sig, &sigLen), CKR_OK);
    CHECK_RV(f->C_VerifyInit(s, &sha1rsa, pub), CKR_OK);
    CHECK_RV(f->C_Verify(s, data, sizeof data, sig, sigLen), CKR_OK);
    sig[10] ^= 1;
    /* C_Verify ended the previous operation, so it must be started again before the altered
       signature can be tried. */
    CHECK_RV(f->C_VerifyInit(s, &sha1rsa, pub), CKR_OK);
    CHECK_RV(f->C_Verify(s, data, sizeof data, sig, sigLen), CKR_SIGNATURE_INVALID);

    CK_BYTE sensitive[256];
    CK_ATTRIBUTE d = {CKA_PRIVATE_EXPONENT, sensitive, sizeof sensitive};
    CHECK_RV(f->C_GetAttributeValue(s, priv, &d, 1), CKR_ATTRIBUTE_SENSITIVE);
    CHECK(d.ulValueLen == CK_UNAVAILABLE_INFORMATION);

    /* SHA-256 of "abc" (FIPS 180-2, appendix B.1). */
    static const CK_BYTE ABC_SHA256[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                                           0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                                           0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c,
                                           0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    CK_MECHANISM sha256 = {CKM_SHA256, NULL, 0};
    CK_BYTE digest[32];
    CK_ULONG digestLen = sizeof digest;
    CHECK_RV(f->C_DigestInit(s, &sha256), CKR_OK);
    CHECK_RV(f->C_Digest(s, (CK_BYTE_PTR) "abc", 3, digest, &digestLen), CKR_OK);
    CHECK(digestLen == 32 && memcmp(digest, ABC_SHA256, 32) == 0);

    CK_MECHANISM desGen = {CKM_DES3_KEY_GEN, NULL, 0};
    CK_OBJECT_HANDLE des = 0;
    CHECK_RV(f->C_GenerateKey(s, &desGen, NULL, 0, &des), CKR_OK);
    CK_BYTE iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    /* The mechanism only points to iv, which must stay unchanged until the decryption below has
       used the same values. */
    CK_MECHANISM cbc = {CKM_DES3_CBC_PAD, iv, sizeof iv};
    CK_BYTE ct[32], pt[32];
    CK_ULONG ctLen = sizeof ct, ptLen = sizeof pt;
    CHECK_RV(f->C_EncryptInit(s, &cbc, des), CKR_OK);
    /* 13 bytes are padded with 3 to the next multiple of 8, hence 16. Decrypting removes them and
       gives 13 again. */
    CHECK_RV(f->C_Encrypt(s, data, 13, ct, &ctLen), CKR_OK);
    CHECK(ctLen == 16);
    CHECK_RV(f->C_DecryptInit(s, &cbc, des), CKR_OK);
    CHECK_RV(f->C_Decrypt(s, ct, ctLen, pt, &ptLen), CKR_OK);
    CHECK(ptLen == 13 && memcmp(pt, data, 13) == 0);

    CHECK_RV(f->C_Logout(s), CKR_OK);
    /* The session is still open after the logout, and handle 3 is still the key, but using it
       needs a login. */
    CHECK_RV(f->C_SignInit(s, &sha1rsa, priv), CKR_USER_NOT_LOGGED_IN);
    CHECK_RV(f->C_CloseSession(s), CKR_OK);
    CHECK_RV(f->C_Finalize(NULL), CKR_OK);
    /* f points into the DLL, so nothing may be called through it after this. */
    FreeLibrary(dll);
    printf("%s: %d failed checks\n", failures ? "FAILED" : "passed", failures);
    return failures != 0;
}
