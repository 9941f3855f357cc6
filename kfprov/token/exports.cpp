// The device API's C surface and the function table.
#include "device.h"
#include "prompt.h"

using namespace kf;

namespace {
DeviceContext* contextOf(void* handle) { return static_cast<DeviceContext*>(handle); }
}  // namespace

extern "C" {

KF_API void KF_CALL Crypt_SetFilePrompt(Crypt_FilePromptFn handler, void* context) {
    Prompt_SetHandler(handler, context);
}

KF_API KfResult KF_CALL Crypt_OpenDevice(void** handle, char* path, u32 reserved1, u32 reserved2,
                                         u32 flags) {
    (void)reserved1;
    (void)reserved2;
    return Device_Open(handle, path, flags);
}

KF_API KfResult KF_CALL Crypt_CloseDevice(void* handle) {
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

// One entry point, two names: the table's slots 3 and 25 hold the same address.
KF_API KfResult KF_CALL Crypt_Finalize(void* reserved) __attribute__((alias("Crypt_Logout")));

KF_API KfResult KF_CALL Crypt_GenRandom(void* handle, u32 length, u8* out) {
    if (handle == nullptr) return KF_ERR_NULL_HANDLE;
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

}  // extern "C"

namespace {

// One entry per line in slot order; operations not offered yet stay null.
constexpr CryptFunctionList FUNCTION_TABLE = {
    Crypt_OpenDevice,    //  0
    Crypt_CloseDevice,   //  1
    nullptr,             //  2 Login
    Crypt_Logout,        //  3
    nullptr,             //  4 WriteCert
    nullptr,             //  5 ReadCert
    Crypt_GenRandom,     //  6
    nullptr,             //  7 ReadPublicKey
    Crypt_Hash,          //  8
    nullptr,             //  9 GenKeyPair
    nullptr,             // 10 PublicEncrypt
    nullptr,             // 11 PrivateDecrypt
    nullptr,             // 12 Sign
    nullptr,             // 13 SignHash
    nullptr,             // 14 VerifySign
    nullptr,             // 15 Encrypt
    nullptr,             // 16 Decrypt
    nullptr,             // 17 GenSessionKey
    nullptr,             // 18 ExportSessionKey
    nullptr,             // 19 ImportSessionKey
    nullptr,             // 20 DestroySessionKey
    nullptr,             // 21 SessionEncrypt
    nullptr,             // 22 SessionDecrypt
    nullptr,             // 23 ChangePin
    Crypt_Initialize,    // 24
    Crypt_Logout,        // 25 Finalize: the entry point of slot 3
    Crypt_InitDevice,    // 26
    Crypt_InitPin,       // 27
    Crypt_InitDevice,    // 28 the entry point of slot 26
    Crypt_ExportKey,     // 29
    Crypt_ImportKey,     // 30
    nullptr,             // 31 DeriveKey
    {},                  // 32 to 52: never offered
};
static_assert(sizeof(CryptFunctionList) == KF_FUNCTION_SLOTS * sizeof(void*));

}  // namespace

extern "C" KF_API KfResult KF_CALL Crypt_GetFunctionList(const CryptFunctionList** table) {
    if (table == nullptr) return KF_ERR_BAD_ARGUMENT;
    *table = &FUNCTION_TABLE;
    return KF_OK;
}
