// cspcore.h: the functions of the host crypto API library that keljni imports by name.
// keljni relies on no more than this: each function takes its arguments as 32-bit values and
// buffer pointers in the order listed, returns a 32-bit result, writes only into the buffers it
// is given within the lengths it is told, and keeps no pointer to them after it returns (the
// binding copies them back to Java and frees them right after the call). A null pointer stands
// for a null Java array or string.
#pragma once

#include <stdint.h>

// KEL_CSPCORE_FUNCTIONS(X) calls X(name, parameters, arguments) once per function. The table
// is expanded into the declarations below and into the test stand-in that records each call.
#define KEL_CSPCORE_FUNCTIONS(X)                                                                    \
    X(Crypt_OpenDevice, (int32_t* a, uint8_t* b, const char* c, int32_t d, int32_t e),              \
      (a, b, c, d, e))                                                                              \
    X(Crypt_CloseDevice, (int32_t a), (a))                                                          \
    X(Crypt_GetErrorMsg, (int32_t a, uint8_t* b, int32_t c), (a, b, c))                             \
    X(Crypt_GetErrorMsg2, (int32_t a, uint8_t* b, int32_t c), (a, b, c))                            \
    X(Crypt_WriteCert, (int32_t a, int32_t b, uint8_t* c, int32_t d), (a, b, c, d))                 \
    X(Crypt_ReadCert, (int32_t a, int32_t b, uint8_t* c, int32_t* d), (a, b, c, d))                 \
    X(Crypt_ReadPublicKey, (int32_t a, int32_t b, uint8_t* c, int32_t* d), (a, b, c, d))            \
    X(Crypt_GenRandom, (int32_t a, int32_t b, uint8_t* c), (a, b, c))                               \
    X(Crypt_Encrypt, (int32_t a, uint8_t* b, int32_t c, int32_t d, uint8_t* e, int32_t* f,          \
                      uint8_t* g, int32_t h), (a, b, c, d, e, f, g, h))                             \
    X(Crypt_Decrypt, (int32_t a, uint8_t* b, int32_t c, int32_t d, uint8_t* e, int32_t* f,          \
                      uint8_t* g, int32_t h), (a, b, c, d, e, f, g, h))                             \
    X(Crypt_PublicEncrypt, (int32_t a, uint8_t* b, int32_t c, int32_t d, uint8_t* e, int32_t* f,    \
                            uint8_t* g, int32_t h), (a, b, c, d, e, f, g, h))                       \
    X(Crypt_PrivateDecrypt, (int32_t a, uint8_t* b, int32_t c, int32_t d, uint8_t* e, int32_t* f),  \
      (a, b, c, d, e, f))                                                                           \
    X(Crypt_Login, (int32_t a, const char* b), (a, b))                                              \
    X(Crypt_SignHash, (int32_t a, uint8_t* b, int32_t c, int32_t d, int32_t e, uint8_t* f,          \
                       int32_t* g), (a, b, c, d, e, f, g))                                          \
    X(Crypt_Sign, (int32_t a, uint8_t* b, int32_t c, int32_t d, int32_t e, uint8_t* f,              \
                   int32_t* g), (a, b, c, d, e, f, g))                                              \
    X(Crypt_VerifySign, (int32_t a, uint8_t* b, int32_t c, int32_t d, int32_t e, uint8_t* f,        \
                         int32_t g, uint8_t* h, int32_t i), (a, b, c, d, e, f, g, h, i))            \
    X(Crypt_VerifySignFile, (int32_t a, const char* b, int32_t c, int32_t d, uint8_t* e,            \
                             int32_t f, uint8_t* g, int32_t h), (a, b, c, d, e, f, g, h))           \
    X(Crypt_Hash, (int32_t a, uint8_t* b, int32_t c, int32_t d, uint8_t* e, int32_t* f),            \
      (a, b, c, d, e, f))                                                                           \
    X(Crypt_HashFile, (int32_t a, const char* b, int32_t c, uint8_t* d, int32_t* e),                \
      (a, b, c, d, e))                                                                              \
    X(Crypt_ClientHello, (int32_t a, int32_t b, uint8_t* c, int32_t* d), (a, b, c, d))              \
    X(Crypt_ServerHello, (int32_t a, uint8_t* b, int32_t c, uint8_t* d, int32_t* e, uint8_t* f,     \
                          int32_t* g), (a, b, c, d, e, f, g))                                       \
    X(Crypt_ClientAuth, (int32_t a, uint8_t* b, int32_t c, uint8_t* d, int32_t* e),                 \
      (a, b, c, d, e))                                                                              \
    X(Crypt_ServerAuth, (int32_t a, uint8_t* b, int32_t c, uint8_t* d, int32_t e, uint8_t* f,       \
                         int32_t* g, uint8_t* h, int32_t* i), (a, b, c, d, e, f, g, h, i))          \
    X(Crypt_SignData, (int32_t a, uint8_t* b, int32_t c, int32_t d, uint8_t* e, int32_t f,          \
                       uint8_t* g, int32_t* h), (a, b, c, d, e, f, g, h))                           \
    X(Crypt_VerifySignedData, (int32_t a, uint8_t* b, int32_t c, int32_t d, uint8_t* e, int32_t f,  \
                               uint8_t* g, int32_t h), (a, b, c, d, e, f, g, h))                    \
    X(Crypt_EncryptData, (int32_t a, uint8_t* b, int32_t c, int32_t d, uint8_t* e, int32_t* f,      \
                          uint8_t* g, int32_t h), (a, b, c, d, e, f, g, h))                         \
    X(Crypt_DecryptData, (int32_t a, uint8_t* b, int32_t c, uint8_t* d, int32_t* e, uint8_t* f,     \
                          int32_t g), (a, b, c, d, e, f, g))                                        \
    X(Crypt_EnvelopData, (int32_t a, uint8_t* b, int32_t c, int32_t d, uint8_t* e, int32_t f,       \
                          int32_t g, uint8_t* h, int32_t i, uint8_t* j, int32_t* k),                \
      (a, b, c, d, e, f, g, h, i, j, k))                                                            \
    X(Crypt_VerifyEnvelopedData, (int32_t a, uint8_t* b, int32_t c, uint8_t* d, int32_t e,          \
                                  uint8_t* f, int32_t g, uint8_t* h, int32_t* i),                   \
      (a, b, c, d, e, f, g, h, i))                                                                  \
    X(Crypt_AlgNameToAlgId, (const char* a, int32_t* b), (a, b))                                    \
    X(Crypt_AlgIdToAlgName, (int32_t a, uint8_t* b), (a, b))                                        \
    X(Crypt_SignAlgIdToHashAlgId, (int32_t a, int32_t* b), (a, b))                                  \
    X(HexStringToByteArray, (const char* a, uint8_t* b, int32_t c), (a, b, c))                      \
    X(StringToByteArray, (const char* a, uint8_t* b, int32_t c), (a, b, c))                         \
    X(Crypt_BinaryToString, (uint8_t* a, int32_t b, int32_t c, uint8_t* d, int32_t* e),             \
      (a, b, c, d, e))                                                                              \
    X(Crypt_StringToBinary, (const char* a, int32_t b, int32_t c, uint8_t* d, int32_t* e),          \
      (a, b, c, d, e))                                                                              \
    X(MemCmp, (uint8_t* a, uint8_t* b, int32_t c), (a, b, c))                                       \
    X(MemMove, (uint8_t* a, uint8_t* b, int32_t c), (a, b, c))                                      \
    X(Crypt_GetStringType, (const char* a), (a))                                                    \
    X(Crypt_CheckUsbKey, (const char* a), (a))                                                      \
    X(Crypt_MapErrCapiToZt, (int32_t a), (a))                                                       \
    X(Crypt_SignWithHeader, (int32_t a, uint8_t* b, int32_t c, int32_t d, int32_t e, uint8_t* f,    \
                             int32_t* g), (a, b, c, d, e, f, g))                                    \
    X(Crypt_GetCertStatus, (int32_t a, uint8_t* b, int32_t c, int32_t d, int32_t* e),               \
      (a, b, c, d, e))                                                                              \
    X(Crypt_FindUserCert, (int32_t a, uint8_t* b, int32_t c, int32_t d, uint8_t* e, int32_t* f),    \
      (a, b, c, d, e, f))                                                                           \
    X(Cert_GetCertInfo2, (uint8_t* a, int32_t b, int32_t c, int32_t* d, uint8_t* e, int32_t* f),    \
      (a, b, c, d, e, f))

extern "C" {
// Builds one prototype from one row. The parameter list already carries its own parentheses, so
// name and list only have to stand side by side: the row of Crypt_CloseDevice becomes int32_t
// Crypt_CloseDevice(int32_t a);. The return type is written here and not in the rows, which gives
// every function in the table the same one. The arguments column is unused here but must be
// accepted, because each row passes three values. The semicolon belongs to the macro, since the
// rows follow one another with nothing between them.
#define KEL_DECLARE_OUTSIDE(name, parameters, arguments) int32_t name parameters;
// Expanding inside the extern "C" block gives the functions unmangled names, which a library that
// exports plain C names needs at link time. The bridges in keljni.cpp take their native parameter
// types from these declarations, so changing a type or the number of parameters in a row stops the
// matching bridge from compiling until it is adapted. Swapping two parameters of the same type,
// such as two int32_t values, compiles unnoticed. A new row adds only the declaration; Java
// reaches the function once keljni.cpp has a bridge row for it too.
KEL_CSPCORE_FUNCTIONS(KEL_DECLARE_OUTSIDE)
#undef KEL_DECLARE_OUTSIDE
}
