// The device API's C surface and the function table.
#include "bulk.h"
#include "device.h"
#include "keystore.h"
#include "keys.h"
#include "login.h"
#include "random.h"
#include "rsa_token.h"
#include "prompt.h"
#include "secure.h"

using namespace kf;

namespace {
// Turns opaque C handles into device contexts, forwards calls to the device, token and bulk
// layers, and offers the entry points as a table of slots. Calls that read or use stored keys and
// certificates check the handle and refresh the context from its key file first; login, PIN
// change, key generation and certificate writing go straight to the device layer. Bulk ciphers
// work from key bytes alone and ignore the handle. Session keys travel as void pointers to
// SessionKey objects: the caller gets one by generating, importing or deriving it, and gives it
// back through slot 20.
DeviceContext* contextOf(void* handle) { return static_cast<DeviceContext*>(handle); }

// An operation that reads the device's image or keys first brings the device up to its key
// file: a stat without a lock, and a new read only when another device changed the file.
KfResult refreshed(void* handle, DeviceContext*& ctx) {
    // The handle must already be known to be non-null, since the next line dereferences it. ctx is
    // set even when the refresh fails, so callers go by the result and not by the pointer.
    ctx = contextOf(handle);
    return KeyStore_Refresh(*ctx);
}
}  // namespace

extern "C" {

KF_API void KF_CALL Crypt_SetFilePrompt(Crypt_FilePromptFn handler, void* context) {
    // The handler is set without a device handle. A host with its own prompt sets it before
    // Crypt_OpenDevice, because creating a key file already asks for a name.
    Prompt_SetHandler(handler, context);
}

KF_API KfResult KF_CALL Crypt_OpenDevice(void** handle, char* path, u32 reserved1, u32 reserved2,
                                         u32 flags) {
    (void)reserved1;
    (void)reserved2;
    // path is read and written: on success it receives the file really used, which a prompt may
    // have changed, so the buffer needs room for KF_MAX_PATH bytes. On failure *handle is null.
    return Device_Open(handle, path, flags);
}

KF_API KfResult KF_CALL Crypt_CloseDevice(void* handle) {
    // A null handle is accepted here, unlike in the calls that work on a device. The context is
    // wiped and freed, so the handle must not be used again.
    Device_Close(contextOf(handle));
    return KF_OK;
}

// The random source needs no seeding; the call stays for hosts that make it.
KF_API KfResult KF_CALL Crypt_Initialize(void* reserved) {
    (void)reserved;
    return KF_OK;
}

KF_API KfResult KF_CALL Crypt_Logout(void* handle) {
    (void)handle;
    return KF_OK;
}

// One entry point, two names: the table's slots 3 and 25 hold the same address. A DLL takes
// the second name from its module-definition file.
#ifndef KF_EXPORTS_FROM_DEF
KF_API KfResult KF_CALL Crypt_Finalize(void* reserved) __attribute__((alias("Crypt_Logout")));
#endif

KF_API KfResult KF_CALL Crypt_GenRandom(void* handle, u32 length, u8* out) {
    if (handle == nullptr) return KF_ERR_NULL_HANDLE;
    // The handle is only tested for null; the bytes do not depend on the device or its login
    // state.
    return Token_Random(out, length);
}

KF_API KfResult KF_CALL Crypt_InitDevice(void* reserved1, void* reserved2, void* reserved3) {
    (void)reserved1, (void)reserved2, (void)reserved3;
    return KF_OK;
}

KF_API KfResult KF_CALL Crypt_InitPin(void* reserved1, void* reserved2) {
    (void)reserved1, (void)reserved2;
    return KF_OK;
}

KF_API KfResult KF_CALL Crypt_ExportKey(void* reserved1, void* reserved2, void* reserved3,
                                        void* reserved4, void* reserved5, void* reserved6,
                                        void* reserved7) {
    (void)reserved1, (void)reserved2, (void)reserved3, (void)reserved4, (void)reserved5,
        (void)reserved6, (void)reserved7;
    return KF_OK;
}

KF_API KfResult KF_CALL Crypt_ImportKey(void* reserved1, void* reserved2, void* reserved3,
                                        void* reserved4, void* reserved5, void* reserved6) {
    (void)reserved1, (void)reserved2, (void)reserved3, (void)reserved4, (void)reserved5,
        (void)reserved6;
    return KF_OK;
}

KF_API KfResult KF_CALL Crypt_Login(void* handle, const char* pin) {
    if (handle == nullptr) return KF_ERR_NULL_HANDLE;
    return Device_Login(*contextOf(handle), pin);
}

KF_API KfResult KF_CALL Crypt_ChangePin(void* handle, const char* oldPin, const char* newPin) {
    if (handle == nullptr) return KF_ERR_NULL_HANDLE;
    return Device_ChangePin(*contextOf(handle), oldPin, newPin);
}

KF_API KfResult KF_CALL Crypt_GenKeyPair(void* handle, u32 sizeAndIndex, u8* pubOut,
                                         u32* pubOutLen, u8* privOut, u32* privOutLen) {
    if (handle == nullptr) return KF_ERR_NULL_HANDLE;
    return Device_GenKeyPair(*contextOf(handle), sizeAndIndex, pubOut, pubOutLen, privOut,
                             privOutLen);
}

KF_API KfResult KF_CALL Crypt_ReadPublicKey(void* handle, u32 keyIndex, u8* out, u32* outLen) {
    if (handle == nullptr) return KF_ERR_NULL_HANDLE;
    DeviceContext* ctx = nullptr;
    // A failed refresh returns before out and outLen are touched, so the caller must not read a
    // length after an error from here. The other refreshing calls follow the same order.
    if (KfResult rc = refreshed(handle, ctx); rc != KF_OK) return rc;
    return Device_ReadPublicKey(*ctx, keyIndex, out, outLen);
}

KF_API KfResult KF_CALL Crypt_WriteCert(void* handle, u32 selector, const u8* cert, u32 certLen) {
    if (handle == nullptr) return KF_ERR_NULL_HANDLE;
    return Device_WriteCert(*contextOf(handle), selector, cert, certLen);
}

KF_API KfResult KF_CALL Crypt_ReadCert(void* handle, u32 selector, u8* out, u32* outLen) {
    if (handle == nullptr) return KF_ERR_NULL_HANDLE;
    DeviceContext* ctx = nullptr;
    if (KfResult rc = refreshed(handle, ctx); rc != KF_OK) return rc;
    return Device_ReadCert(*ctx, selector, out, outLen);
}

KF_API KfResult KF_CALL Crypt_SignHash(void* handle, const u8* hash, u32 hashLen, u32 signAlg,
                                       u32 keyIndex, u8* signature, u32* signatureLen) {
    if (handle == nullptr) {
        // Even without a handle the caller learns a signature length of 128 bytes, though the
        // result is still an error. This is the one call here that fills an output for a null
        // handle.
        if (signatureLen != nullptr) *signatureLen = 128;
        return KF_ERR_NULL_HANDLE;
    }
    DeviceContext* ctx = nullptr;
    if (KfResult rc = refreshed(handle, ctx); rc != KF_OK) return rc;
    return Token_SignHash(*ctx, hash, hashLen, signAlg, keyIndex, signature,
                          signatureLen);
}

KF_API KfResult KF_CALL Crypt_Sign(void* handle, const u8* data, u32 dataLen, u32 signAlg,
                                   u32 keyIndex, u8* signature, u32* signatureLen) {
    if (handle == nullptr) return KF_ERR_NULL_HANDLE;
    DeviceContext* ctx = nullptr;
    if (KfResult rc = refreshed(handle, ctx); rc != KF_OK) return rc;
    return Token_Sign(*ctx, data, dataLen, signAlg, keyIndex, signature,
                      signatureLen);
}

KF_API KfResult KF_CALL Crypt_VerifySign(void* handle, const u8* data, u32 dataLen, u32 signAlg,
                                         u32 keySource, const u8* signature, u32 signatureLen,
                                         const u8* keyData, u32 keyDataLen) {
    if (handle == nullptr) return KF_ERR_NULL_HANDLE;
    DeviceContext* ctx = nullptr;
    if (KfResult rc = refreshed(handle, ctx); rc != KF_OK) return rc;
    // Only the low 16 bits of keySource select the key: 0x00020001 arrives as 1. The upper half is
    // dropped without an error.
    return Token_VerifySign(*ctx, data, dataLen, signAlg, keySource & 0xFFFF,
                            signature, signatureLen, keyData, keyDataLen);
}

KF_API KfResult KF_CALL Crypt_PublicEncrypt(void* handle, const u8* in, u32 inLen, u32 keySource,
                                            u8* out, u32* outLen, const u8* keyData,
                                            u32 keyDataLen) {
    if (handle == nullptr) return KF_ERR_NULL_HANDLE;
    DeviceContext* ctx = nullptr;
    if (KfResult rc = refreshed(handle, ctx); rc != KF_OK) return rc;
    // keySource is cut to 16 bits as in Crypt_VerifySign. exportSessionKey passes its own value
    // unmasked and depends on this line for the cut.
    return Token_PublicEncrypt(*ctx, in, inLen, keySource & 0xFFFF, out, outLen,
                               keyData, keyDataLen);
}

KF_API KfResult KF_CALL Crypt_PrivateDecrypt(void* handle, const u8* in, u32 inLen, u32 keyIndex,
                                             u8* out, u32* outLen) {
    if (handle == nullptr) return KF_ERR_NULL_HANDLE;
    DeviceContext* ctx = nullptr;
    if (KfResult rc = refreshed(handle, ctx); rc != KF_OK) return rc;
    return Token_PrivateDecrypt(*ctx, in, inLen, keyIndex, out, outLen);
}

KF_API KfResult KF_CALL Crypt_Encrypt(void* handle, const u8* in, u32 inLen, u32 algId, u8* out,
                                      u32* outLen, const u8* key, u32 keyLen) {
    (void)handle;
    // A block cipher's output is longer than its input: 13 bytes get 3 of padding and become 16,
    // while 16 get 8 and become 24. RC4 keeps the length.
    return Bulk_Encrypt(in, inLen, algId, out, outLen, key, keyLen);
}

KF_API KfResult KF_CALL Crypt_Decrypt(void* handle, const u8* in, u32 inLen, u32 algId, u8* out,
                                      u32* outLen, const u8* key, u32 keyLen) {
    (void)handle;
    // For a block cipher, an empty input or one that is not a multiple of 8 bytes gives
    // KF_ERR_BAD_PADDING before out is used.
    return Bulk_Decrypt(in, inLen, algId, out, outLen, key, keyLen);
}

KF_API KfResult KF_CALL Crypt_DeriveKey(void* handle, u32 algId, const u8* keyBytes,
                                        void* reserved1, void* reserved2, void** sessionKey) {
    (void)handle, (void)reserved1, (void)reserved2;
    // keyBytes comes without a length, so the caller must provide as many bytes as the algorithm's
    // derived length: 24 for the triple DES ids, 16 for the others, unknown ids included. The new
    // object belongs to the caller.
    return Session_Derive(algId, keyBytes, reinterpret_cast<SessionKey**>(sessionKey));
}

}  // extern "C"

namespace {

// The session-key slots are reached through the table only.
KfResult KF_CALL genSessionKey(void* handle, u32 algId, void* reserved, void** sessionKey) {
    (void)reserved;
    // Cleared before the handle test, so that a null handle also leaves no stale pointer for the
    // caller to destroy later. A null sessionKey is refused by Session_Generate.
    if (sessionKey != nullptr) *sessionKey = nullptr;
    if (handle == nullptr) return KF_ERR_NULL_HANDLE;
    // The algorithm sets the length, 16 bytes for RC4 and 24 for triple DES. An id outside the
    // bulk table still gives a key, of 32 bytes.
    return Session_Generate(algId, reinterpret_cast<SessionKey**>(sessionKey));
}

KfResult KF_CALL exportSessionKey(void* handle, void* sessionKey, u32 keySource, u8* out,
                                  u32* outLen, const u8* keyData, u32 keyDataLen) {
    const auto* key = static_cast<const SessionKey*>(sessionKey);
    if (key == nullptr) return KF_OK;
    // Only the key bytes are encrypted, not the SessionKey around them: a generated RC4 key gives
    // 16 bytes of input. The algorithm id is not included, so importSessionKey has to be told it
    // again.
    return Crypt_PublicEncrypt(handle, key->key, key->keyLength, keySource, out, outLen, keyData,
                               keyDataLen);
}

KfResult KF_CALL importSessionKey(void* handle, const u8* in, u32 inLen, u32 algId, u32 keyIndex,
                                  void** sessionKey) {
    if (sessionKey == nullptr) return KF_ERR_BAD_ARGUMENT;
    *sessionKey = nullptr;
    // Larger than the 32 bytes a SessionKey can hold, so a plaintext of 40 bytes, for example, can
    // be decrypted and is then refused by Session_FromBytes with KF_ERR_BAD_PADDING.
    Wiped<u8[256]> bytes;
    u32 len = sizeof *bytes;
    // Using the exported call brings its null-handle test and refresh along. len goes in as the
    // buffer's capacity and comes back as the plaintext's length.
    if (KfResult rc = Crypt_PrivateDecrypt(handle, in, inLen, keyIndex, *bytes, &len); rc != KF_OK)
        return rc;
    // The length is not compared with algId here. Sixteen bytes imported for triple DES CBC make a
    // key, and the mismatch shows only when Bulk_Encrypt or Bulk_Decrypt asks for 24.
    return Session_FromBytes(algId, *bytes, len, reinterpret_cast<SessionKey**>(sessionKey));
}

KfResult KF_CALL destroySessionKey(void* handle, void* sessionKey) {
    (void)handle;
    // The wipe covers sizeof(SessionKey) bytes, so only pointers made by the session functions may
    // come here. Null is accepted.
    Session_Destroy(static_cast<SessionKey*>(sessionKey));
    return KF_OK;
}

KfResult KF_CALL sessionEncrypt(void* handle, void* sessionKey, const u8* in, u32 inLen,
                                u32 algId, u8* out, u32* outLen) {
    (void)handle;
    const auto* key = static_cast<const SessionKey*>(sessionKey);
    if (key == nullptr) return KF_OK;
    // The algId of this call picks the cipher; the one stored in the key is not consulted. The
    // key's length must still be enough for it.
    return Bulk_Encrypt(in, inLen, algId, out, outLen, key->key, key->keyLength);
}

KfResult KF_CALL sessionDecrypt(void* handle, void* sessionKey, const u8* in, u32 inLen,
                                u32 algId, u8* out, u32* outLen) {
    (void)handle;
    const auto* key = static_cast<const SessionKey*>(sessionKey);
    if (key == nullptr) return KF_OK;
    // The caller must repeat the algId used for encryption, as nothing in the key object is
    // compared with it.
    return Bulk_Decrypt(in, inLen, algId, out, outLen, key->key, key->keyLength);
}

// One entry per line in slot order.
constexpr CryptFunctionList FUNCTION_TABLE = {
    Crypt_OpenDevice,    //  0
    Crypt_CloseDevice,   //  1
    Crypt_Login,         //  2
    Crypt_Logout,        //  3
    Crypt_WriteCert,     //  4
    Crypt_ReadCert,      //  5
    Crypt_GenRandom,     //  6
    Crypt_ReadPublicKey, //  7
    Crypt_Hash,          //  8
    Crypt_GenKeyPair,    //  9
    Crypt_PublicEncrypt, // 10
    Crypt_PrivateDecrypt, // 11
    Crypt_Sign,          // 12
    Crypt_SignHash,      // 13
    Crypt_VerifySign,    // 14
    Crypt_Encrypt,       // 15
    Crypt_Decrypt,       // 16
    genSessionKey,       // 17
    exportSessionKey,    // 18
    importSessionKey,    // 19
    destroySessionKey,   // 20
    sessionEncrypt,      // 21
    sessionDecrypt,      // 22
    Crypt_ChangePin,     // 23
    Crypt_Initialize,    // 24
    Crypt_Logout,        // 25 Finalize: the entry point of slot 3
    Crypt_InitDevice,    // 26
    Crypt_InitPin,       // 27
    Crypt_InitDevice,    // 28 the entry point of slot 26
    Crypt_ExportKey,     // 29
    Crypt_ImportKey,     // 30
    Crypt_DeriveKey,     // 31
    {},                  // 32 to 52: never offered
};
// Hosts may address entries by slot number, so the struct must be exactly that many pointers,
// without padding. Only the size is checked, not the order: sessionEncrypt and sessionDecrypt
// share a signature, and swapping them would still build.
static_assert(sizeof(CryptFunctionList) == KF_FUNCTION_SLOTS * sizeof(void*));

}  // namespace

extern "C" KF_API KfResult KF_CALL Crypt_GetFunctionList(const CryptFunctionList** table) {
    // The caller receives a pointer to one constant table shared by all callers. It must not be
    // freed, and it stays valid while the module is loaded.
    if (table == nullptr) return KF_ERR_BAD_ARGUMENT;
    *table = &FUNCTION_TABLE;
    return KF_OK;
}
