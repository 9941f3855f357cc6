/*
 * kfprov.h - the public interface of the key-file token provider.
 *
 * The provider presents a PIN-protected key file (a fixed 7756-byte image holding two RSA key
 * pairs and three certificate slots) as a cryptographic device. A host drives it through the
 * named exports below or through the function table of Crypt_GetFunctionList.
 *
 * Conventions shared by every export:
 *  - Every operation returns a KfResult: KF_OK (0) or one of the codes below. The numbers are
 *    part of the ABI and never change.
 *  - Output buffers: an operation that returns bytes takes (u8* out, u32* outLen). A null outLen
 *    does nothing and returns 0. A null out stores the needed length and returns 0. A *outLen
 *    smaller than needed stores the needed length and returns KF_ERR_BUFFER_TOO_SMALL.
 *    Otherwise the needed length is stored and the bytes are written.
 *  - Texts (paths, PINs) are NUL-terminated bytes in the process code page. Path buffers hold
 *    KF_MAX_PATH bytes including the terminator.
 */
#ifndef KFPROV_H
#define KFPROV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  define KF_CALL __stdcall
#  ifdef KFPROV_BUILDING
#    define KF_API /* kfprov.def names the exports, undecorated */
#  else
#    define KF_API __declspec(dllimport)
#  endif
#else
#  define KF_CALL
#  define KF_API __attribute__((visibility("default")))
#endif

typedef uint8_t  u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef u32 KfResult;

/* ---- Result codes --------------------------------------------------------------------------- */
enum {
    KF_OK                      = 0,
    KF_ERR_CANCELLED           = 1,   /* the user cancelled a key-file prompt */
    KF_ERR_NO_MEMORY           = 2,
    KF_ERR_BUFFER_TOO_SMALL    = 8,   /* also: an extension value that does not fit its area */
    KF_ERR_BAD_PADDING         = 10,  /* bad padding; session key > 32 bytes; malformed PKCS#1 block */
    KF_ERR_RSA_FAILED          = 33,  /* RSA key generation or a raw RSA operation failed */
    KF_ERR_NULL_HANDLE         = 35,
    KF_ERR_NOT_LOGGED_IN       = 37,
    KF_ERR_BAD_SIGNATURE       = 39,  /* signature does not match the data */
    KF_ERR_MALFORMED_SIGNATURE = 40,  /* signature block or DigestInfo malformed; digest lengths differ */
    KF_ERR_NOT_RSA_KEY         = 44,
    KF_ERR_NO_PRIVATE_KEY      = 45,
    KF_ERR_NO_PUBLIC_KEY       = 47,
    KF_ERR_BLOCK_TYPE          = 50,  /* PKCS#1 block type above 2 */
    KF_ERR_DATA_TOO_LONG       = 51,  /* data too long for the PKCS#1 block */
    KF_ERR_OID_LENGTH          = 52,  /* OID content length out of range; URL does not fit */
    KF_ERR_DER_LENGTH          = 53,  /* DER element longer than the input left */
    KF_ERR_DER_TAG             = 55,
    KF_ERR_DER_MALFORMED       = 56,  /* malformed DER, unknown struct type, bad CHOICE, missing element */
    KF_ERR_UNSUPPORTED_ALG     = 57,  /* unsupported hash or unknown signature algorithm */
    KF_ERR_UNKNOWN_OID         = 58,
    KF_ERR_BAD_ARGUMENT        = 60,  /* null or missing argument, unknown key source, input too long */
    KF_ERR_CERT_SLOT_EMPTY     = 62,
    KF_ERR_FILE_WRITE          = 64,  /* key file cannot be locked, created or fully written, or is read-only */
    KF_ERR_FILE_FORMAT         = 65,  /* chosen key file shorter than 7756 bytes or wrong imageLength */
    KF_ERR_FILE_DAMAGED        = 66,  /* imageDigest or privateDigest mismatch; slot length past its slot */
    KF_ERR_FILE_OPEN           = 67,  /* chosen key file cannot be opened */
    KF_ERR_INDEX_RANGE         = 88,  /* key index or certificate slot selector out of range */
    KF_ERR_WRONG_PIN           = 168
};

/* ---- Algorithm identifiers ------------------------------------------------------------------ */
enum {
    KF_ALG_MD5    = 0x210,  /* 16-byte digest */
    KF_ALG_SHA1   = 0x220,  /* 20-byte digest */
    KF_ALG_SM3    = 0x21,   /* 32-byte digest; streaming calls only */
    KF_ALG_SHA256 = 0x250,  /* implied by signature algorithms, named in the algorithm table; */
    KF_ALG_SHA512 = 0x270,  /* the device hash calls take neither */

    /* signature algorithms, each implying a hash algorithm */
    KF_SIGN_RSA          = 1,        /* no hash */
    KF_SIGN_MD5_RSA      = 5,
    KF_SIGN_SHA1_RSA     = 6,
    KF_SIGN_GBEC_SHA1    = 0x12,
    KF_SIGN_GBEC_SHA256  = 0x13,
    KF_SIGN_SHA512       = 0x15,
    KF_SIGN_GBEC_SM3     = 0x17,
    KF_SIGN_EC_SHA1      = 0x1042,
    KF_SIGN_EC_SHA256    = 0x1044,
    KF_SIGN_EC_SHA384    = 0x1045,   /* implies hash 0x260, which no operation offers and the
                                        algorithm table does not name */
    KF_SIGN_EC_SHA512    = 0x1046,

    /* bulk ciphers and session keys */
    KF_CIPHER_RC4        = 273,      /* 0x111 */
    KF_CIPHER_DES3_ECB   = 306,      /* 0x132: no bulk cipher; its keys have 24 bytes */
    KF_CIPHER_DES3_CBC   = 307,      /* 0x133 */
    KF_CIPHER_IDEA_ECB   = 833,      /* 0x341: no bulk cipher; its keys have 16 bytes */
    KF_CIPHER_IDEA_CBC   = 834,      /* 0x342 */

    /* earlier spellings */
    KF_SIGN_0x1045       = KF_SIGN_EC_SHA384,
    KF_CIPHER_306        = KF_CIPHER_DES3_ECB,
    KF_CIPHER_833        = KF_CIPHER_IDEA_ECB
};

/* Above the range of an enum constant in C: served by IDEA in ECB mode. */
#define KF_CIPHER_SSF33 0x80001061u

/* ---- Opening, capabilities, prompts ---------------------------------------------------------- */
enum { KF_MAX_PATH = 260 };            /* path buffers, terminator included */
enum { KF_KEY_IMAGE_SIZE = 7756 };     /* the key file: exactly one image */
enum { KF_FUNCTION_SLOTS = 53 };

enum { OPEN_CREATE = 8 };              /* Crypt_OpenDevice flags: create a new key file */

enum {
    CAP_PUBKEY1  = 1u << 0,
    CAP_PUBKEY2  = 1u << 1,
    CAP_PRIVKEY1 = 1u << 2,
    CAP_PRIVKEY2 = 1u << 3,
    CAP_CERT1    = 1u << 4,
    CAP_CERT2    = 1u << 5,
    CAP_CERT3    = 1u << 6
};

enum { PROMPT_OPEN = 1, PROMPT_SAVE = 2, PROMPT_CREATE = 3 };

/* ---- The key file ---------------------------------------------------------------------------
 * One key file is exactly one KeyImage, the same bytes on disk and in memory. Integers are
 * little-endian. Bytes 320 to 1583 (both private-key slots and privateDigest) are stored
 * encrypted with IDEA-ECB under MD5(complemented PIN buffer) XOR salt; all digests are MD5. */
typedef struct KfPrivateKeySlot {
    u32 length;                 /* 0: no private key */
    u8  der[620];               /* PKCS#1 RSAPrivateKey, DER */
} KfPrivateKeySlot;

typedef struct KfCertSlot {
    u32 length;                 /* 0: empty */
    u8  data[2048];             /* certificate, DER */
} KfCertSlot;

typedef struct KeyImage {
    u32 imageLength;            /*    0: always KF_KEY_IMAGE_SIZE */
    u8  magic[12];              /*    4: "USERCERTVER1", no terminator */
    u8  reserved[16];           /*   16 */
    u8  salt[16];               /*   32: chosen at creation */
    u8  pinVerifier[16];        /*   48: MD5 of the PIN buffer */
    u8  publicKey[2][128];      /*   64: moduli of key pairs 1 and 2, big-endian */
    KfPrivateKeySlot privateKeySlot[2];  /* 320 */
    u8  privateDigest[16];      /* 1568: MD5 of bytes 320..1567 in plaintext */
    KfCertSlot certSlot[3];     /* 1584 */
    u8  imageDigest[16];        /* 7740: MD5 of bytes 0..7739 as stored */
} KeyImage;

/* A device handle is the address of the device's context, which begins with these fields. */
typedef struct KfDeviceHeader {
    char filePath[KF_MAX_PATH]; /* the key file's path */
    u32  capabilities;          /* CAP_* bits */
    u16  loggedIn;              /* 1 after a successful login or PIN change */
} KfDeviceHeader;

/*
 * Crypt_FilePromptFn - a host's answer to "which key file?". mode is a PROMPT_* value, title the
 * mode's title in the process code page, initialName the caller's path (or "*.key" for a save
 * without a path). Return 0 with a NUL-terminated path of at most 259 bytes in path (260 bytes
 * of room), or non-zero to cancel. The provider appends ".key" to a name whose last component
 * has no extension.
 */
typedef int (KF_CALL *Crypt_FilePromptFn)(void* context, u32 mode, const char* title,
                                          const char* initialName, char* path);

/* Crypt_SetFilePrompt - installs the prompt handler for the process; null restores the default
 * (a question on the controlling terminal, or cancel when there is none). */
KF_API void KF_CALL Crypt_SetFilePrompt(Crypt_FilePromptFn handler, void* context);

/* ---- Device frame --------------------------------------------------------------------------- */

/* Many devices, threads and processes may use one key file. Every change is a read-modify-write
 * under the file's lock: the file as it is now is opened with the device's PIN and gets only
 * that call's change, so other devices' changes are kept. A device whose key file was changed
 * by another reads it again before it answers; when its PIN no longer opens the file (changed
 * elsewhere) or the file is damaged, the call returns 168 or 66, writes nothing, and the device
 * is no longer logged in (a Crypt_Login with the file's PIN opens it again). */

/* Crypt_OpenDevice - opens the key file named by path (an in/out buffer of KF_MAX_PATH bytes) or,
 * with OPEN_CREATE, creates one under the initial PIN; asks through the file prompt when the file
 * cannot be read or a name is needed. On success *handle is the device and path holds the path
 * used; on failure *handle is null and path is unchanged. Results: 0, 1, 2, 60, 64, 65, 67. */
KF_API KfResult KF_CALL Crypt_OpenDevice(void** handle, char* path, u32 reserved1, u32 reserved2,
                                         u32 flags);
/* Crypt_CloseDevice - wipes and frees the device; nothing is saved. Null is accepted. Returns 0. */
KF_API KfResult KF_CALL Crypt_CloseDevice(void* handle);
/* Crypt_Logout / Crypt_Finalize - one entry point with two names; does nothing, returns 0. */
KF_API KfResult KF_CALL Crypt_Logout(void* handle);
KF_API KfResult KF_CALL Crypt_Finalize(void* reserved);
/* Crypt_Initialize - one-time set-up; Crypt_OpenDevice calls it itself. Returns 0. */
KF_API KfResult KF_CALL Crypt_Initialize(void* reserved);
/* Crypt_GenRandom - length bytes from the operating system's random source into out.
 * Results: 0; 35 null handle; 60 null out with a non-zero length; 2 the random source failed. */
KF_API KfResult KF_CALL Crypt_GenRandom(void* handle, u32 length, u8* out);

/* Placeholders: accept their arguments, change nothing, return 0. */
KF_API KfResult KF_CALL Crypt_InitDevice(void* reserved1, void* reserved2, void* reserved3);
KF_API KfResult KF_CALL Crypt_InitPin(void* reserved1, void* reserved2);
KF_API KfResult KF_CALL Crypt_ExportKey(void* reserved1, void* reserved2, void* reserved3,
                                        void* reserved4, void* reserved5, void* reserved6,
                                        void* reserved7);
KF_API KfResult KF_CALL Crypt_ImportKey(void* reserved1, void* reserved2, void* reserved3,
                                        void* reserved4, void* reserved5, void* reserved6);

/* ---- Hashing -------------------------------------------------------------------------------- */

/* Crypt_Hash - one-shot MD5 (0x210) or SHA-1 (0x220) under the output-buffer convention.
 * Results: 0, 8, 35 null handle, 57 other algorithm (SM3 included), 60 null data with a
 * non-zero dataLen. */
KF_API KfResult KF_CALL Crypt_Hash(void* handle, const u8* data, u32 dataLen, u32 hashAlg,
                                   u8* out, u32* outLen);
/* Crypt_HashInit - a streaming context for MD5, SHA-1 or SM3 in *context (null on failure).
 * The context is never released by the provider. SM3 keeps only the digest of the data of the
 * last Crypt_HashUpdate. Results: 0, 2, 57, 60 null context pointer. */
KF_API KfResult KF_CALL Crypt_HashInit(void* handle, u32 hashAlg, void** context);
/* Crypt_HashUpdate - feeds data; always returns 0 (a null context or null data is ignored). */
KF_API KfResult KF_CALL Crypt_HashUpdate(void* context, const u8* data, u32 dataLen);
/* Crypt_HashFinal - finishes the digest (also for a size query): MD5 leaves the context spent,
 * SHA-1 resets it to an empty message, SM3 keeps it. Results: 0, 8, 60 null context. */
KF_API KfResult KF_CALL Crypt_HashFinal(void* context, u8* out, u32* outLen);

/* ---- Login, key pairs, certificate slots ---------------------------------------------------- */

/* Crypt_Login - checks the PIN; the first success opens the key file's private area and unpacks
 * both private keys. On a logged-in device only the PIN is compared. Results: 0, 2, 35, 60 null
 * PIN, 66 damaged file, 168 wrong PIN, a key decoder's result; a failure leaves the device as it
 * was (not logged in: its image sealed). */
KF_API KfResult KF_CALL Crypt_Login(void* handle, const char* pin);
/* Crypt_ChangePin - re-seals the key file under newPin, logging in with oldPin when needed; the
 * key file as it is now must open with oldPin. Results: those of Crypt_Login, and 1, 64 from
 * the save; a failure changes nothing. */
KF_API KfResult KF_CALL Crypt_ChangePin(void* handle, const char* oldPin, const char* newPin);
/* Crypt_GenKeyPair - sizeAndIndex: modulus bits in the high 16 bits (at most 1024), key pair 1
 * or 2 in the low 16. Generates the pair, stores it, sets its CAP_PUBKEY/PRIVKEY/CERT bits and
 * saves the file; then hands out the RSAPublicKey DER (when pubOut is not null) and, for pair 1
 * only, the RSAPrivateKey DER. Both outputs are negotiated before the file changes, so every
 * failure, 8 included, leaves the file as it was. Results: 0, 2, 8, 33 (size), 35, 37 not
 * logged in, 88, 1, 64, 66, 168. */
KF_API KfResult KF_CALL Crypt_GenKeyPair(void* handle, u32 sizeAndIndex, u8* pubOut,
                                         u32* pubOutLen, u8* privOut, u32* privOutLen);
/* Crypt_ReadPublicKey - the 128-byte modulus field of key pair 1 or 2. Results: 0, 8, 35, 47, 88. */
KF_API KfResult KF_CALL Crypt_ReadPublicKey(void* handle, u32 keyIndex, u8* out, u32* outLen);
/* Crypt_WriteCert - stores a certificate (at most 2048 bytes, not parsed) in slot 1 or 2
 * (selector 1, 2: its key pair must exist) or slot 3 (selector 0); only the low 8 bits of the
 * selector count. Results: 0, 8 too long, 35, 37, 47, 60, 88, 1, 64, 66, 168. */
KF_API KfResult KF_CALL Crypt_WriteCert(void* handle, u32 selector, const u8* cert, u32 certLen);
/* Crypt_ReadCert - a stored certificate. Results: 0, 8, 35, 62 empty, 66 damaged, 88. */
KF_API KfResult KF_CALL Crypt_ReadCert(void* handle, u32 selector, u8* out, u32* outLen);

/* ---- RSA with the token's keys ---------------------------------------------------------------
 * Signatures are PKCS#1 v1.5 over a DigestInfo with 1024-bit keys (128 bytes). Key sources of the
 * public-key operations: 1, 2 a key pair of the token; 0x20 a DER certificate; 0x30 a DER
 * RSAPublicKey; 0x40 a bare big-endian modulus. Public operations use the exponent 65537. */

enum {
    KF_KEY_SOURCE_PAIR1 = 1,
    KF_KEY_SOURCE_PAIR2 = 2,
    KF_KEY_SOURCE_CERT = 0x20,
    KF_KEY_SOURCE_RSA_PUBLIC_KEY = 0x30,
    KF_KEY_SOURCE_MODULUS = 0x40
};

/* Crypt_SignHash - signs a digest of the hash the signature algorithm implies. Results: 0, 8,
 * 35, 37, 45, 57, 60, 88; *signatureLen is 128 on every exit but a size negotiation's. */
KF_API KfResult KF_CALL Crypt_SignHash(void* handle, const u8* hash, u32 hashLen, u32 signAlg,
                                       u32 keyIndex, u8* signature, u32* signatureLen);
/* Crypt_Sign - hashes data (MD5 or SHA-1 algorithms only, else 57), then Crypt_SignHash. */
KF_API KfResult KF_CALL Crypt_Sign(void* handle, const u8* data, u32 dataLen, u32 signAlg,
                                   u32 keyIndex, u8* signature, u32* signatureLen);
/* Crypt_VerifySign - data is the signed data or its digest; the hash comes from the signature.
 * Results: 0; 39 digest differs; 40 block or DigestInfo malformed; 35, 47, 57, 58, 60. */
KF_API KfResult KF_CALL Crypt_VerifySign(void* handle, const u8* data, u32 dataLen, u32 signAlg,
                                         u32 keySource, const u8* signature, u32 signatureLen,
                                         const u8* keyData, u32 keyDataLen);
/* Crypt_PublicEncrypt - PKCS#1 v1.5 type 2 encryption under a key source. Results: 0, 8, 33,
 * 35, 47, 51 input longer than the modulus less 4, 60. */
KF_API KfResult KF_CALL Crypt_PublicEncrypt(void* handle, const u8* in, u32 inLen, u32 keySource,
                                            u8* out, u32* outLen, const u8* keyData,
                                            u32 keyDataLen);
/* Crypt_PrivateDecrypt - decrypts with key pair 1 or 2 and removes the block's padding (types
 * 0, 1, 2). Results: 0, 8, 10, 33, 35, 37, 45, 60, 88. */
KF_API KfResult KF_CALL Crypt_PrivateDecrypt(void* handle, const u8* in, u32 inLen, u32 keyIndex,
                                             u8* out, u32* outLen);

/* ---- Bulk encryption and session keys -------------------------------------------------------
 * Ciphers by algorithm id: KF_CIPHER_RC4 (the key length given), KF_CIPHER_DES3_CBC (24 key
 * bytes, zero IV), KF_CIPHER_IDEA_CBC (16, zero IV), KF_CIPHER_SSF33 (IDEA-ECB, 16). The block
 * ciphers append 1 to 8 bytes of padding, each of the pad's value. A session-key handle is a
 * SessionKey object owned by the caller until Crypt_DestroySessionKey; it belongs to no device. */

/* Crypt_Encrypt - encrypts under raw key bytes; the device handle is not used (it may be null).
 * Results: 0, 8; 57 an algorithm without a bulk cipher (306, 833, others); 60 a key shorter than
 * the cipher reads, or a missing input. Nothing is written on failure. */
KF_API KfResult KF_CALL Crypt_Encrypt(void* handle, const u8* in, u32 inLen, u32 algId, u8* out,
                                      u32* outLen, const u8* key, u32 keyLen);
/* Crypt_Decrypt - reverses Crypt_Encrypt; a size query decrypts the whole input first.
 * Results: 0, 2, 8, 57, 60; 10 bad padding or a block-cipher input that is not a whole,
 * non-zero number of blocks. */
KF_API KfResult KF_CALL Crypt_Decrypt(void* handle, const u8* in, u32 inLen, u32 algId, u8* out,
                                      u32* outLen, const u8* key, u32 keyLen);
/* Crypt_DeriveKey - a session key holding the caller's bytes as they are: 24 bytes for 306 and
 * 307, 16 for every other id. Results: 0, 2; 60 null key bytes or null out. */
KF_API KfResult KF_CALL Crypt_DeriveKey(void* handle, u32 algId, const u8* keyBytes,
                                        void* reserved1, void* reserved2, void** sessionKey);
/* ---- RSA public keys as DER --------------------------------------------------------------- */

/* PKCS1_EncodeRSAPublicKey - a PKCS#1 RSAPublicKey of the big-endian modulus and exponent; a
 * null exponent stands for 65537 (exponentLen is then ignored). Leading zero bytes are dropped
 * and a zero byte is put in front of a value whose top bit is set. Results: 0, 2, 8, 56, 60. */
KF_API KfResult KF_CALL PKCS1_EncodeRSAPublicKey(const u8* modulus, u32 modulusLen,
                                                 const u8* exponent, u32 exponentLen, u8* out,
                                                 u32* outLen);
/* PKCS1_DecodeRSAPublicKey - the modulus, then the exponent, of an RSAPublicKey, each without
 * its sign byte; stops at the first output that does not fit (8). Results: 0, 2, 8, 52, 53,
 * 55, 56, 60. */
KF_API KfResult KF_CALL PKCS1_DecodeRSAPublicKey(const u8* der, u32 derLen, u8* modulusOut,
                                                 u32* modulusLen, u8* exponentOut,
                                                 u32* exponentLen);

/* ---- Function table ------------------------------------------------------------------------- */

typedef void (KF_CALL *KfEntry)(void);   /* an operation not typed here; cast before calling */

typedef KfResult (KF_CALL *Crypt_OpenDeviceFn)(void**, char*, u32, u32, u32);
typedef KfResult (KF_CALL *Crypt_HandleFn)(void*);
typedef KfResult (KF_CALL *Crypt_GenRandomFn)(void*, u32, u8*);
typedef KfResult (KF_CALL *Crypt_HashFn)(void*, const u8*, u32, u32, u8*, u32*);
typedef KfResult (KF_CALL *Crypt_InitDeviceFn)(void*, void*, void*);
typedef KfResult (KF_CALL *Crypt_InitPinFn)(void*, void*);
typedef KfResult (KF_CALL *Crypt_ExportKeyFn)(void*, void*, void*, void*, void*, void*, void*);
typedef KfResult (KF_CALL *Crypt_ImportKeyFn)(void*, void*, void*, void*, void*, void*);
typedef KfResult (KF_CALL *Crypt_LoginFn)(void*, const char*);
typedef KfResult (KF_CALL *Crypt_ChangePinFn)(void*, const char*, const char*);
typedef KfResult (KF_CALL *Crypt_GenKeyPairFn)(void*, u32, u8*, u32*, u8*, u32*);
typedef KfResult (KF_CALL *Crypt_ReadFn)(void*, u32, u8*, u32*);
typedef KfResult (KF_CALL *Crypt_WriteCertFn)(void*, u32, const u8*, u32);
typedef KfResult (KF_CALL *Crypt_SignFn)(void*, const u8*, u32, u32, u32, u8*, u32*);
typedef KfResult (KF_CALL *Crypt_VerifySignFn)(void*, const u8*, u32, u32, u32, const u8*, u32,
                                               const u8*, u32);
typedef KfResult (KF_CALL *Crypt_PublicEncryptFn)(void*, const u8*, u32, u32, u8*, u32*,
                                                  const u8*, u32);
typedef KfResult (KF_CALL *Crypt_PrivateDecryptFn)(void*, const u8*, u32, u32, u8*, u32*);
/* Slot 18: (handle, session key, key source, out, outLen, key data, key data length): the key's
 * bytes under Crypt_PublicEncrypt. A null session key returns 0. */
typedef KfResult (KF_CALL *Crypt_ExportSessionKeyFn)(void*, void*, u32, u8*, u32*, const u8*, u32);
/* Slot 19: (handle, in, inLen, algId, key index, session key out): Crypt_PrivateDecrypt into a
 * new session key; 10 when the key is longer than 32 bytes. */
typedef KfResult (KF_CALL *Crypt_ImportSessionKeyFn)(void*, const u8*, u32, u32, u32, void**);
typedef KfResult (KF_CALL *Crypt_EncryptFn)(void*, const u8*, u32, u32, u8*, u32*, const u8*, u32);
typedef KfResult (KF_CALL *Crypt_DeriveKeyFn)(void*, u32, const u8*, void*, void*, void**);
/* Slot 17: (handle, algId, reserved, session key out). Results: 0, 2, 35, 60. */
typedef KfResult (KF_CALL *Crypt_GenSessionKeyFn)(void*, u32, void*, void**);
/* Slot 20: (handle, session key); frees the key (null is fine); returns 0. */
typedef KfResult (KF_CALL *Crypt_DestroySessionKeyFn)(void*, void*);
/* Slots 21, 22: (handle, session key, in, inLen, algId, out, outLen): Crypt_Encrypt or
 * Crypt_Decrypt under the key's bytes; algId chooses the cipher. A null key returns 0. */
typedef KfResult (KF_CALL *Crypt_SessionCryptFn)(void*, void*, const u8*, u32, u32, u8*, u32*);

/* The 53 slots in their fixed order. A null slot is an operation the provider does not offer. */
typedef struct CryptFunctionList {
    Crypt_OpenDeviceFn OpenDevice;          /*  0 */
    Crypt_HandleFn     CloseDevice;         /*  1 */
    Crypt_LoginFn      Login;               /*  2 */
    Crypt_HandleFn     Logout;              /*  3 */
    Crypt_WriteCertFn  WriteCert;           /*  4 */
    Crypt_ReadFn       ReadCert;            /*  5 */
    Crypt_GenRandomFn  GenRandom;           /*  6 */
    Crypt_ReadFn       ReadPublicKey;       /*  7 */
    Crypt_HashFn       Hash;                /*  8 */
    Crypt_GenKeyPairFn GenKeyPair;          /*  9 */
    Crypt_PublicEncryptFn PublicEncrypt;    /* 10 */
    Crypt_PrivateDecryptFn PrivateDecrypt;  /* 11 */
    Crypt_SignFn       Sign;                /* 12 */
    Crypt_SignFn       SignHash;            /* 13 */
    Crypt_VerifySignFn VerifySign;          /* 14 */
    Crypt_EncryptFn    Encrypt;             /* 15 */
    Crypt_EncryptFn    Decrypt;             /* 16 */
    Crypt_GenSessionKeyFn GenSessionKey;    /* 17 */
    Crypt_ExportSessionKeyFn ExportSessionKey; /* 18 */
    Crypt_ImportSessionKeyFn ImportSessionKey; /* 19 */
    Crypt_DestroySessionKeyFn DestroySessionKey; /* 20 */
    Crypt_SessionCryptFn SessionEncrypt;    /* 21 */
    Crypt_SessionCryptFn SessionDecrypt;    /* 22 */
    Crypt_ChangePinFn  ChangePin;           /* 23 */
    Crypt_HandleFn     Initialize;          /* 24 */
    Crypt_HandleFn     Finalize;            /* 25: the same entry point as slot 3 */
    Crypt_InitDeviceFn InitDevice;          /* 26 */
    Crypt_InitPinFn    InitPin;             /* 27 */
    Crypt_InitDeviceFn InitDevice2;         /* 28: the same entry point as slot 26 */
    Crypt_ExportKeyFn  ExportKey;           /* 29 */
    Crypt_ImportKeyFn  ImportKey;           /* 30 */
    Crypt_DeriveKeyFn  DeriveKey;           /* 31 */
    KfEntry            reserved[21];        /* 32 to 52: always null */
} CryptFunctionList;

/* Crypt_GetFunctionList - stores the address of the provider's static table in *table.
 * Results: 0; 60 null table pointer. */
KF_API KfResult KF_CALL Crypt_GetFunctionList(const CryptFunctionList** table);

/* ---- DER engine: value forms, struct types, time texts, listing ------------------------------ */

/*
 * The schema codec turns DER into plain records and back; each record field has one of the value
 * forms below. Records are 4-byte packed: a member starts at the previous start plus the previous
 * size rounded up to 4. Pointers keep their native width, so a DerBlob is 4 + sizeof(void*) bytes.
 */
#pragma pack(push, 4)

/* DateTime - a calendar time of UTCTime/GeneralizedTime. Records give it an 8-byte slot; the
 * last byte carries no meaning. */
typedef struct DateTime {
    u16 year;
    u8  month, day, hour, minute, second;
    u8  reserved;
} DateTime;

/* DerBlob - a byte string: INTEGER magnitudes, OCTET STRING and character strings, complete
 * elements. length 0 or a null data pointer means "no value". */
typedef struct DerBlob {
    u32       length;
    const u8* data;
} DerBlob;

/* DerBitString - BIT STRING: length bytes of bit data and the count of unused bits in the last. */
typedef struct DerBitString {
    u32       length;
    const u8* data;
    u8        unusedBits;   /* in a 32-bit slot */
} DerBitString;

/* DerArray - SEQUENCE OF / SET OF: count items laid out one after another. */
typedef struct DerArray {
    u32   count;
    void* items;
} DerArray;

#pragma pack(pop)

enum { KF_ENCODING_DER = 0x10001 };    /* the encoding type every caller passes */
enum { DECODE_NOCOPY = 1 };            /* decoded byte strings point into the input */

/* Struct type codes: the structures of the schema table. */
enum {
    KF_STRUCT_CERT                = 0x01,  /* Certificate, ToBeSigned kept whole */
    KF_STRUCT_TBS_CERT            = 0x02,  /* TBSCertificate, extensions kept whole */
    KF_STRUCT_TBS_CERT_LIST       = 0x03,  /* TBSCertList, entries and extensions kept whole */
    KF_STRUCT_TBS_CERT_REQ        = 0x04,  /* CertificationRequestInfo */
    KF_STRUCT_EXTENSIONS          = 0x05,
    KF_STRUCT_NAME                = 0x07,
    KF_STRUCT_AUTH_KEY_ID         = 0x09,  /* authorityKeyIdentifier, issuer kept whole */
    KF_STRUCT_ALT_NAME            = 0x0C,  /* GeneralNames */
    KF_STRUCT_BASIC_CONSTRAINTS   = 0x0F,
    KF_STRUCT_RSA_PUBLIC_KEY      = 0x13,
    KF_STRUCT_MULTI_INT           = 0x1C,  /* one INTEGER */
    KF_STRUCT_AUTH_KEY_ID2        = 0x1F,  /* authorityKeyIdentifier, issuer as GeneralNames */
    KF_STRUCT_AUTH_INFO_ACCESS    = 0x20,
    KF_STRUCT_CRL_DIST_POINTS     = 0x23,
    KF_STRUCT_EXT_KEY_USAGE       = 0x24,
    KF_STRUCT_RSA_PRIVATE_KEY     = 0x2B,
    KF_STRUCT_ATTRIBUTES          = 0x30,
    KF_STRUCT_GENERAL_NAME        = 0x64,
    KF_STRUCT_DIGEST_INFO         = 0x65,
    KF_STRUCT_TBS_CERT_EXT        = 0x66,  /* TBSCertificate, extensions decoded */
    KF_STRUCT_TBS_CERT_LIST_EXT   = 0x67,  /* TBSCertList, entries and extensions decoded */
    KF_STRUCT_CRL_ENTRY           = 0x68,
    KF_STRUCT_CRL_ENTRIES         = 0x69,
    KF_STRUCT_REQ_CERT            = 0x6A,  /* OCSP Request */
    KF_STRUCT_TBS_OCSP_REQ        = 0x6C,  /* TBSRequest, parts kept whole */
    KF_STRUCT_TBS_OCSP_REQ_EXT    = 0x6D,  /* TBSRequest, parts decoded */
    KF_STRUCT_OCSP_REQ            = 0x6E,  /* OCSPRequest */
    KF_STRUCT_OCSP_BASIC_RESP     = 0x6F,  /* BasicOCSPResponse */
    KF_STRUCT_OCSP_RESP           = 0x70,  /* OCSPResponse */
    KF_STRUCT_TBS_OCSP_RESP       = 0x71,  /* ResponseData, parts kept whole */
    KF_STRUCT_TBS_OCSP_RESP_EXT   = 0x72,  /* ResponseData, parts decoded */
    KF_STRUCT_SINGLE_RESP         = 0x73,
    KF_STRUCT_TBS_CERT_SKIP       = 0x74,  /* TBSCertificate, extensions skipped */
    KF_STRUCT_ECC_SIGN            = 0xC9,  /* ECDSA-Sig-Value */
    KF_STRUCT_ECC_ENCED           = 0xCA   /* an encrypted value of four INTEGERs */
};

/* DateTime_aTime - writes the record as "YYYYMMDDhhmmss" (text holds 15 bytes) or, with
 * withSeparators non-zero, "YYYYMMDD hh:mm:ss" (18 bytes). Does nothing when a pointer is null. */
KF_API void KF_CALL DateTime_aTime(const DateTime* dateTime, char* text, int withSeparators);
/* aTime_DateTime - reads a text of either form into the record. Scanning stops at the first
 * character that does not fit the form; fields it did not reach are set to 0. Does nothing when
 * a pointer is null. */
KF_API void KF_CALL aTime_DateTime(const char* text, DateTime* dateTime, int withSeparators);

/* DER_Printf - writes an indented hex listing of the DER element at der, with every nested
 * element, to the file fileName (created or emptied). The element's own length bounds the
 * listing; a nested element that runs past its parent, or nesting deeper than 64 levels, ends
 * that branch after its header line. Always returns 0; a file that cannot be opened, or a null
 * argument, gives no output. Cert_Printf is the same entry point under a second name. */
KF_API u32 KF_CALL DER_Printf(const char* fileName, const u8* der);
KF_API u32 KF_CALL Cert_Printf(const char* fileName, const u8* der);

/* ---- Certificates: names ------------------------------------------------------------------- */

#pragma pack(push, 1)
/* RdnName - a distinguished name as thirteen NUL-terminated texts in the process code page, back
 * to back without padding (653 bytes). A field holds at most its width - 1 bytes of text; an
 * empty field is an absent attribute. */
typedef struct RdnName {
    char commonName[64];          /* CN      2.5.4.3 */
    char surname[40];             /* SN      2.5.4.4 */
    char givenName[16];           /* G       2.5.4.42 */
    char country[16];             /* C       2.5.4.6 */
    char stateOrProvince[64];     /* ST      2.5.4.8 */
    char locality[64];            /* L       2.5.4.7 */
    char street[64];              /* STREET  2.5.4.9 */
    char organization[64];        /* O       2.5.4.10 */
    char organizationalUnit[64];  /* OU      2.5.4.11 */
    char title[64];               /* T       2.5.4.12 */
    char initials[5];             /* I       2.5.4.43 */
    char email[64];               /* E       1.2.840.113549.1.9.1 */
    char domainComponent[64];     /* DC      0.9.2342.19200300.100.1.25 */
} RdnName;
#pragma pack(pop)

enum { KF_RDN_NAME_SIZE = 653 };

/* Cert_SetUnicode - sets the process-wide switch (initially on) that lets the name encoder write
 * a value with multi-byte characters as a BMPString; off, every value but E and DC is a
 * TeletexString of the bytes as given. */
KF_API void KF_CALL Cert_SetUnicode(int enable);
/* Cert_PackRdnName - clears *out and copies each non-null text into its field, cut to the field's
 * width - 1 bytes. street and initials stay empty. Returns 0 (60 for a null out). */
KF_API KfResult KF_CALL Cert_PackRdnName(const char* country, const char* stateOrProvince,
                                         const char* locality, const char* organization,
                                         const char* organizationalUnit, const char* commonName,
                                         const char* surname, const char* givenName,
                                         const char* title, const char* email,
                                         const char* domainComponent, RdnName* out);
/* Cert_UnPackRdnName - copies each field, with its NUL, to its buffer when the buffer is non-null;
 * each buffer holds the field's width. Returns 0 (60 for a null name). */
KF_API KfResult KF_CALL Cert_UnPackRdnName(const RdnName* name, char* country,
                                           char* stateOrProvince, char* locality,
                                           char* organization, char* organizationalUnit,
                                           char* commonName, char* surname, char* givenName,
                                           char* title, char* email);
/* Cert_EncodeName - the DER Name of the record: one RDN per non-empty field in the order DC, E, I,
 * T, OU, O, STREET, L, ST, C, G, SN, CN; an empty country is written as "CN". E and DC are
 * IA5Strings, C a TeletexString, the others TeletexStrings or, with the Unicode switch on and
 * multi-byte characters in the text, BMPStrings. Output-buffer convention.
 * Results: 0, 2, 8, 56 (text not valid in the process code page), 60. */
KF_API KfResult KF_CALL Cert_EncodeName(const RdnName* name, u8* out, u32* outLen);
/* Cert_EncodeNameEx - Cert_PackRdnName into a temporary record, then Cert_EncodeName. */
KF_API KfResult KF_CALL Cert_EncodeNameEx(const char* country, const char* stateOrProvince,
                                          const char* locality, const char* organization,
                                          const char* organizationalUnit, const char* commonName,
                                          const char* surname, const char* givenName,
                                          const char* title, const char* email,
                                          const char* domainComponent, u8* out, u32* outLen);
/* Cert_DecodeName - fills *out from a DER Name: C, ST, L, CN, SN, G, T, OU, O and E (the last
 * attribute of a type wins; values of more than 127 bytes are skipped, longer than a field are
 * cut). BMPString and UTF8String values arrive in the process code page. A null out returns 0 at
 * once; otherwise *out is cleared first and stays cleared on failure.
 * Results: 0, 2, 52, 53, 56, 60 null der. */
KF_API KfResult KF_CALL Cert_DecodeName(const u8* der, u32 derLen, RdnName* out);

/* ---- Certificates: building ------------------------------------------------------------------ */

/* Cert_GenerateKeyID - writes to keyId the SHA-1 of the DER RSAPublicKey of (modulus, exponent)
 * (RFC 5280 4.2.1.2, method 1). A null exponent means 65537. Results: 0, 2, 60. */
KF_API KfResult KF_CALL Cert_GenerateKeyID(const u8* modulus, u32 modulusLen, const u8* exponent,
                                           u32 exponentLen, u8* keyId /* 20 bytes */);

/* certType of Cert_EncodeCertExtensions: a profile 0 to 8 (any other value acts as a profile
 * without extended key usage), plus CERT_TYPE_SIGNING for the signing key-usage set. */
enum {
    CERT_PROFILE_CA             = 0,
    CERT_PROFILE_SMARTCARD_USER = 1,   /* user principal name from altNameText */
    CERT_PROFILE_SERVER         = 2,
    CERT_PROFILE_SERVER2        = 3,
    CERT_PROFILE_CODE_SIGNING   = 4,
    CERT_PROFILE_USER           = 5,
    CERT_PROFILE_OCSP_SIGNING   = 6,
    CERT_PROFILE_CRL_SIGNING    = 7,
    CERT_PROFILE_DOMAIN_CONTROLLER = 8, /* object GUID from altNameText, DNS name from dnsName */
    CERT_TYPE_SIGNING           = 0x80
};
enum { KF_UPN_MAX = 98 };              /* bytes of a user principal name */

/* Cert_EncodeCertExtensions - the DER Extensions of the profile: subject alternative name,
 * authority and subject key identifiers (20 bytes each, when non-null), CRL distribution point
 * and OCSP access URLs (when non-null), key usage, basic constraints, extended key usage and the
 * certificate template name, none critical. Output-buffer convention.
 * Results: 0, 2, 8 (also: the values exceed the 1000-byte working area), 56, 60 (a user principal
 * name of more than KF_UPN_MAX bytes, a domain-controller GUID text that is not hexadecimal). */
KF_API KfResult KF_CALL Cert_EncodeCertExtensions(const char* altNameText, const char* dnsName,
                                                  const char* crlUrl, const char* ocspUrl,
                                                  const u8* authorityKeyId,
                                                  const u8* subjectKeyId, u32 certType, u8* out,
                                                  u32* outLen);
/* Cert_EncodeTBSCertificate - the DER TBSCertificate. algorithms: low 16 bits the signature
 * algorithm id, high 16 bits the key kind (0 or 1 RSA, 2 or more EC). issuerDer, subjectDer,
 * publicKeyDer and extensionsDer are each one complete DER element, copied unchecked; the key
 * element is the content of the subjectPublicKey BIT STRING. A non-empty subjectUniqueId text
 * becomes the subjectUniqueID. Version 0 leaves the version field out. Output-buffer convention.
 * Results: 0, 2, 8, 53 (an element header with an indefinite length), 56, 58 (an algorithm id
 * outside the algorithm table), 60 (a null element, date or an empty serial number). */
KF_API KfResult KF_CALL Cert_EncodeTBSCertificate(u32 version, const u8* serialNumber,
                                                  u32 serialNumberLen, u32 algorithms,
                                                  const u8* issuerDer, const DateTime* notBefore,
                                                  const DateTime* notAfter,
                                                  const char* subjectUniqueId,
                                                  const u8* subjectDer, const u8* publicKeyDer,
                                                  const u8* extensionsDer, u8* out, u32* outLen);
/* Cert_EncodeCertificate - the DER Certificate of the TBSCertificate bytes (inserted unchanged),
 * the signature algorithm (NULL parameters) and the signature bytes. Output-buffer convention.
 * Results: 0, 2, 8, 56, 58 unknown algorithm id, 60 null or empty TBS or signature. */
KF_API KfResult KF_CALL Cert_EncodeCertificate(const u8* tbs, u32 tbsLen, u32 signatureAlgId,
                                               const u8* signature, u32 signatureLen, u8* out,
                                               u32* outLen);

/* ---- Certificates: parsing ------------------------------------------------------------------- *
 * Nothing here checks a signature or a validity period. Every call decodes afresh.
 * Results common to the parsers: 2 no memory; 8 an output too small (*outLen: the size needed);
 * 52, 53, 55, 56 malformed DER; 58 an algorithm OID outside the algorithm table; 60 a null
 * argument or an unknown item. */

/* Items of Cert_GetCertInfo. */
enum {
    CERT_ITEM_VERSION           = 1,   /* u32: 0 v1, 2 v3 */
    CERT_ITEM_SERIAL            = 2,   /* INTEGER content, one leading 00 removed */
    CERT_ITEM_SIGNATURE_ALG     = 3,   /* u32 algorithm id */
    CERT_ITEM_ISSUER_DER        = 4,
    CERT_ITEM_NOT_BEFORE        = 5,   /* DateTime, 8 bytes */
    CERT_ITEM_NOT_AFTER         = 6,
    CERT_ITEM_SUBJECT_DER       = 7,
    CERT_ITEM_PUBLIC_KEY        = 8,   /* subjectPublicKey bits (RSA: the DER RSAPublicKey) */
    CERT_ITEM_ISSUER_UID        = 9,
    CERT_ITEM_SUBJECT_UID       = 10,
    CERT_ITEM_ISSUER_NAME       = 12,  /* RdnName; out holds 653 bytes, *outLen is set to 653 */
    CERT_ITEM_SUBJECT_NAME      = 13,
    CERT_ITEM_KEY_VALUE         = 14,  /* RSA modulus, or the EC point without its 04 */
    CERT_ITEM_RSA_EXPONENT      = 15,
    CERT_ITEM_CRL_URL           = 16,  /* text with NUL; 52 when it does not fit */
    CERT_ITEM_OCSP_URL          = 17,  /* text with NUL; 52 when it does not fit */
    CERT_ITEM_AUTHORITY_KEY_ID  = 18,
    CERT_ITEM_SUBJECT_KEY_ID    = 19,
    CERT_ITEM_UPN               = 20,  /* text with NUL */
    CERT_ITEM_OU_EXTENSION      = 23,  /* text with NUL of extension 1.3.6.1.4.1.5315.100.5.1 */
    CERT_ITEM_KEY_ALG           = 25,  /* u32 algorithm id */
    CERT_ITEM_KEY_PARAMS        = 26,  /* complete DER of the key algorithm parameters */
    CERT_ITEM_PUBLIC_KEY2       = 27   /* as CERT_ITEM_PUBLIC_KEY */
};
/* Value kinds of Cert_GetCertInfo2. */
enum { CERT_KIND_NUMBER = 1, CERT_KIND_BYTES = 2, CERT_KIND_TEXT = 3 };
enum { KF_CRL_URL_SIZE = 100 };        /* crlUrl of Cert_GetCertInfoEx2, NUL included */
enum { KF_SUBJECT_UID_SIZE = 64 };     /* subjectUniqueId of Cert_GetCertInfoEx2, NUL included */

/* Cert_GetCertificateLength - header plus content length of the element at der, or 0 when it is
 * not a SEQUENCE or has an indefinite length. Reads at most 5 bytes. */
KF_API u32 KF_CALL Cert_GetCertificateLength(const u8* der);
/* Cert_DecodeCertificate - copies the signed TBSCertificate element and the signature bits out
 * (output-buffer convention each) and stores the signature algorithm id when signatureAlgId is
 * non-null (58 when unknown, after the copies). */
KF_API KfResult KF_CALL Cert_DecodeCertificate(const u8* der, u32 derLen, u8* tbsOut,
                                               u32* tbsLen, u32* signatureAlgId,
                                               u8* signatureOut, u32* signatureLen);
/* Cert_GetCertInfo - one CERT_ITEM_* value under the output-buffer convention. An item whose
 * extension is absent gives 0 with *outLen 0; texts count their NUL. Items 16 and 17 refuse a
 * buffer smaller than the text with 52 and leave *outLen alone; when the extension holds no URL
 * they give *outLen 0 and a NUL in out[0] (when *outLen allowed one). Item 23 refuses a value
 * that is not an IA5String with 55. Unknown items: 60. */
KF_API KfResult KF_CALL Cert_GetCertInfo(const u8* der, u32 derLen, u32 item, u8* out,
                                         u32* outLen);
/* Cert_GetCertInfo2 - a value by info type 0 to 42: 0 version, 1 serial, 2 signature algorithm,
 * 5-15 issuer fields (C, O, OU, ST, CN, L, T, SN, G, I, E), 21/22 validity as "YYYYMMDDhhmmss",
 * 23-33 the subject fields in the same order, 39 public key bits, 41/42 the unique ids. Types
 * without an item give 88 before the certificate is read; name types without a field give 60.
 * Values go out by the output-buffer convention; *valueKind (CERT_KIND_*) is set on success when
 * non-null. Raw values longer than 1000 bytes fail with 8. */
KF_API KfResult KF_CALL Cert_GetCertInfo2(const u8* der, u32 derLen, u32 infoType,
                                          u32* valueKind, u8* out, u32* outLen);
/* Cert_GetCertInfoEx2 - many fields in one decode; every output may be null. In order: version,
 * serial (output-buffer convention), signature algorithm id, issuer, notBefore, notAfter, subject
 * (an empty OU is filled from extension 1.3.6.1.4.1.5315.100.5.1), key algorithm id, public key
 * (modulus or EC point, when publicKeyOut is non-null), subjectUniqueId (the id bytes cut to
 * KF_SUBJECT_UID_SIZE - 1, then a NUL), crlUrl (KF_CRL_URL_SIZE bytes: the first CRL URL, or the
 * empty text; 52 when it does not fit). The first error ends the call; outputs written before it
 * stay written. */
KF_API KfResult KF_CALL Cert_GetCertInfoEx2(const u8* der, u32 derLen, u32* version,
                                            u8* serialOut, u32* serialLen, u32* signatureAlgId,
                                            RdnName* issuer, DateTime* notBefore,
                                            DateTime* notAfter, char* subjectUniqueId,
                                            RdnName* subject, u32* publicKeyAlgId,
                                            u8* publicKeyOut, u32* publicKeyLen, char* crlUrl);
/* Cert_GetCertInfoEx - Cert_GetCertInfoEx2 without the key algorithm id. */
KF_API KfResult KF_CALL Cert_GetCertInfoEx(const u8* der, u32 derLen, u32* version,
                                           u8* serialOut, u32* serialLen, u32* signatureAlgId,
                                           RdnName* issuer, DateTime* notBefore,
                                           DateTime* notAfter, char* subjectUniqueId,
                                           RdnName* subject, u8* publicKeyOut, u32* publicKeyLen,
                                           char* crlUrl);
/* Cert_GetPublicKey - the key algorithm id in *algId (when non-null) and the RSA modulus (id 1)
 * or the EC point without its 04 (other ids) under the output-buffer convention. */
KF_API KfResult KF_CALL Cert_GetPublicKey(const u8* der, u32 derLen, u32* algId, u8* keyOut,
                                          u32* keyLen);
/* Cert_GetRSAPublicKey - modulus and public exponent (output-buffer convention each) of an
 * rsaEncryption key; 44 for any other key. */
KF_API KfResult KF_CALL Cert_GetRSAPublicKey(const u8* der, u32 derLen, u8* modulusOut,
                                             u32* modulusLen, u8* exponentOut,
                                             u32* exponentLen);

/* ---- ECC encodings and object lists --------------------------------------------------------- *
 * The decoders write equally wide big-endian numbers: the width is that of the longest number
 * found (leading zero bytes of a number are not kept by DER). Signature components hold at most
 * 128 bytes, encrypted-value components at most 64 (56 beyond). */

/* X509_EncodeECCPublicKey - copies the encoded point (04 first) to the output. Results: 0, 8, 60. */
KF_API KfResult KF_CALL X509_EncodeECCPublicKey(const u8* point, u32 pointLen, u8* out,
                                                u32* outLen);
/* X509_DecodeECCPublicKey - the coordinates after the leading 04. Results: 0, 8, 10 another first
 * byte, 60 null or empty input. */
KF_API KfResult KF_CALL X509_DecodeECCPublicKey(const u8* encoded, u32 encodedLen, u8* out,
                                                u32* outLen);
/* X509_EncodeECCSignature - DER SEQUENCE { INTEGER r, INTEGER s } of two componentLen-byte
 * numbers. Results: 0, 2, 8, 60. */
KF_API KfResult KF_CALL X509_EncodeECCSignature(const u8* r, const u8* s, u32 componentLen,
                                                u8* out, u32* outLen);
/* X509_DecodeECCSignature - r then s, each right-aligned in w bytes (w: the longer of the two). */
KF_API KfResult KF_CALL X509_DecodeECCSignature(const u8* der, u32 derLen, u8* out, u32* outLen);
/* X509_EncodeECCEncedValue - DER SEQUENCE of the four INTEGERs x, y, C, M. */
KF_API KfResult KF_CALL X509_EncodeECCEncedValue(const u8* x, const u8* y, const u8* c,
                                                 const u8* m, u32 componentLen, u8* out,
                                                 u32* outLen);
/* X509_DecodeECCEncedValue - x, y, C, M, each right-aligned in w bytes (w: the longest). */
KF_API KfResult KF_CALL X509_DecodeECCEncedValue(const u8* der, u32 derLen, u8* out,
                                                 u32* outLen);

#pragma pack(push, 4)
/* X509ListNode - one node of a caller's chain. data is owned by the node: it must come from the
 * provider's allocator, which is the C heap (malloc) on POSIX and LocalAlloc on Win32. */
typedef struct X509ListNode {
    struct X509ListNode* next;   /* null at the end */
    u32                  reserved;  /* cleared on creation, otherwise the caller's */
    void*                data;
} X509ListNode;
#pragma pack(pop)

/* X509_CreateList - a new node with every field zero, or null when memory runs out. */
KF_API X509ListNode* KF_CALL X509_CreateList(void);
/* X509_DestroyList - releases every node from node on along next, and each node's data. */
KF_API void KF_CALL X509_DestroyList(X509ListNode* node);

#ifdef __cplusplus
}
#endif

#endif /* KFPROV_H */
