// keljni: the native methods of kel.crypt.KelJcrypt that forward to the host crypto API library.
// Each bridge lends its Java arguments as plain buffers (marshal.h), calls the cspcore function of
// the same name with them in the same order and hands its 32-bit result back unchanged. The
// binding keeps no state, raises no Java exception and interprets no result.
#include <jni.h>

#include "cspcore.h"
#include "marshal.h"

// Generates one exported JNI function per row, each of which passes its Java arguments through
// kel::Forward to a function declared in cspcore.h. Forward turns arrays and strings into guards
// that last for that single call, so array contents are copied back to Java before the export
// returns. The calls share no state here, and any required order among them comes from the library
// behind them. Rows wrap their lists in parentheses so that the commas stay inside one macro
// argument, and KEL_UNPAREN strips them again: (jint a, jstring b) becomes jint a, jstring b.
#define KEL_UNPAREN(...) __VA_ARGS__

// KEL_BRIDGE(jniName, outside, (Java parameters), (arguments passed on)) defines the export
// Java_kel_crypt_KelJcrypt_<jniName>: the JNI short name, with "_1" for each underscore of the
// Java method's name. The class or object reference is never used.
#define KEL_BRIDGE(jniName, outside, parameters, arguments)                                        \
    extern "C" JNIEXPORT jint JNICALL Java_kel_crypt_KelJcrypt_##jniName(                          \
        JNIEnv* env, jobject, KEL_UNPAREN parameters) {                                            \
        return kel::Forward(outside, env, KEL_UNPAREN arguments);                                  \
    }

// Takes the same row format as KEL_BRIDGE but drops what the outside function returns and gives
// Java a constant 0. The export keeps the jint return type, so the Java side sees an int method
// like the others. The guards are temporaries of the Forward call, which means that the arrays
// have been copied back and released before return 0 runs. For MemMove that copy back is what
// makes the moved bytes visible in the Java array. Use this form only where a caller has no need
// of the result, because a failure code would be lost here.
#define KEL_BRIDGE_NO_RESULT(jniName, outside, parameters, arguments)                              \
    extern "C" JNIEXPORT jint JNICALL Java_kel_crypt_KelJcrypt_##jniName(                          \
        JNIEnv* env, jobject, KEL_UNPAREN parameters) {                                            \
        kel::Forward(outside, env, KEL_UNPAREN arguments);                                         \
        return 0;                                                                                  \
    }

// One row per Java method: JNI name, cspcore function, Java parameters, arguments passed on.
KEL_BRIDGE(Crypt_1OpenDevice, Crypt_OpenDevice, (jintArray a, jbyteArray b, jstring c, jint d,
                                                 jint e), (a, b, c, d, e))
KEL_BRIDGE(Crypt_1CloseDevice, Crypt_CloseDevice, (jint a), (a))
KEL_BRIDGE(Crypt_1GetErrorMsg, Crypt_GetErrorMsg, (jint a, jbyteArray b, jint c), (a, b, c))
KEL_BRIDGE(Crypt_1GetErrorMsg2, Crypt_GetErrorMsg2, (jint a, jbyteArray b, jint c), (a, b, c))
KEL_BRIDGE(Crypt_1WriteCert, Crypt_WriteCert, (jint a, jint b, jbyteArray c, jint d),
           (a, b, c, d))
KEL_BRIDGE(Crypt_1ReadCert, Crypt_ReadCert, (jint a, jint b, jbyteArray c, jintArray d),
           (a, b, c, d))
KEL_BRIDGE(Crypt_1ReadPublicKey, Crypt_ReadPublicKey, (jint a, jint b, jbyteArray c, jintArray d),
           (a, b, c, d))
KEL_BRIDGE(Crypt_1GenRandom, Crypt_GenRandom, (jint a, jint b, jbyteArray c), (a, b, c))
KEL_BRIDGE(Crypt_1Encrypt, Crypt_Encrypt, (jint a, jbyteArray b, jint c, jint d, jbyteArray e,
                                           jintArray f, jbyteArray g, jint h),
           (a, b, c, d, e, f, g, h))
KEL_BRIDGE(Crypt_1Decrypt, Crypt_Decrypt, (jint a, jbyteArray b, jint c, jint d, jbyteArray e,
                                           jintArray f, jbyteArray g, jint h),
           (a, b, c, d, e, f, g, h))
KEL_BRIDGE(Crypt_1PublicEncrypt, Crypt_PublicEncrypt, (jint a, jbyteArray b, jint c, jint d,
                                                       jbyteArray e, jintArray f, jbyteArray g,
                                                       jint h), (a, b, c, d, e, f, g, h))
KEL_BRIDGE(Crypt_1PrivateDecrypt, Crypt_PrivateDecrypt, (jint a, jbyteArray b, jint c, jint d,
                                                         jbyteArray e, jintArray f),
           (a, b, c, d, e, f))
KEL_BRIDGE(Crypt_1Login, Crypt_Login, (jint a, jstring b), (a, b))
KEL_BRIDGE(Crypt_1SignHash, Crypt_SignHash, (jint a, jbyteArray b, jint c, jint d, jint e,
                                             jbyteArray f, jintArray g), (a, b, c, d, e, f, g))
KEL_BRIDGE(Crypt_1Sign, Crypt_Sign, (jint a, jbyteArray b, jint c, jint d, jint e, jbyteArray f,
                                     jintArray g), (a, b, c, d, e, f, g))
KEL_BRIDGE(Crypt_1VerifySign, Crypt_VerifySign, (jint a, jbyteArray b, jint c, jint d, jint e,
                                                 jbyteArray f, jint g, jbyteArray h, jint i),
           (a, b, c, d, e, f, g, h, i))
KEL_BRIDGE(Crypt_1VerifySignFile, Crypt_VerifySignFile, (jint a, jstring b, jint c, jint d,
                                                         jbyteArray e, jint f, jbyteArray g,
                                                         jint h), (a, b, c, d, e, f, g, h))
KEL_BRIDGE(Crypt_1Hash, Crypt_Hash, (jint a, jbyteArray b, jint c, jint d, jbyteArray e,
                                     jintArray f), (a, b, c, d, e, f))
KEL_BRIDGE(Crypt_1HashFile, Crypt_HashFile, (jint a, jstring b, jint c, jbyteArray d,
                                             jintArray e), (a, b, c, d, e))
KEL_BRIDGE(Crypt_1ClientHello, Crypt_ClientHello, (jint a, jint b, jbyteArray c, jintArray d),
           (a, b, c, d))
KEL_BRIDGE(Crypt_1ServerHello, Crypt_ServerHello, (jint a, jbyteArray b, jint c, jbyteArray d,
                                                   jintArray e, jbyteArray f, jintArray g),
           (a, b, c, d, e, f, g))
KEL_BRIDGE(Crypt_1ClientAuth, Crypt_ClientAuth, (jint a, jbyteArray b, jint c, jbyteArray d,
                                                 jintArray e), (a, b, c, d, e))
KEL_BRIDGE(Crypt_1ServerAuth, Crypt_ServerAuth, (jint a, jbyteArray b, jint c, jbyteArray d,
                                                 jint e, jbyteArray f, jintArray g, jbyteArray h,
                                                 jintArray i), (a, b, c, d, e, f, g, h, i))
KEL_BRIDGE(Crypt_1SignData, Crypt_SignData, (jint a, jbyteArray b, jint c, jint d, jbyteArray e,
                                             jint f, jbyteArray g, jintArray h),
           (a, b, c, d, e, f, g, h))
KEL_BRIDGE(Crypt_1VerifySignedData, Crypt_VerifySignedData, (jint a, jbyteArray b, jint c, jint d,
                                                             jbyteArray e, jint f, jbyteArray g,
                                                             jint h), (a, b, c, d, e, f, g, h))
KEL_BRIDGE(Crypt_1EncryptData, Crypt_EncryptData, (jint a, jbyteArray b, jint c, jint d,
                                                   jbyteArray e, jintArray f, jbyteArray g,
                                                   jint h), (a, b, c, d, e, f, g, h))
// The fourth Java parameter of Crypt_DecryptData is not passed on.
KEL_BRIDGE(Crypt_1DecryptData, Crypt_DecryptData, (jint a, jbyteArray b, jint c,
                                                   [[maybe_unused]] jint reserved, jbyteArray e,
                                                   jintArray f, jbyteArray g, jint h),
           (a, b, c, e, f, g, h))
KEL_BRIDGE(Crypt_1EnvelopData, Crypt_EnvelopData, (jint a, jbyteArray b, jint c, jint d,
                                                   jbyteArray e, jint f, jint g, jbyteArray h,
                                                   jint i, jbyteArray j, jintArray k),
           (a, b, c, d, e, f, g, h, i, j, k))
KEL_BRIDGE(Crypt_1VerifyEnvelopedData, Crypt_VerifyEnvelopedData, (jint a, jbyteArray b, jint c,
                                                                   jbyteArray d, jint e,
                                                                   jbyteArray f, jint g,
                                                                   jbyteArray h, jintArray i),
           (a, b, c, d, e, f, g, h, i))
KEL_BRIDGE(Crypt_1AlgNameToAlgId, Crypt_AlgNameToAlgId, (jstring a, jintArray b), (a, b))
KEL_BRIDGE(Crypt_1AlgIdToAlgName, Crypt_AlgIdToAlgName, (jint a, jbyteArray b), (a, b))
KEL_BRIDGE(Crypt_1SignAlgIdToHashAlgId, Crypt_SignAlgIdToHashAlgId, (jint a, jintArray b), (a, b))
KEL_BRIDGE(HexStringToByteArray, HexStringToByteArray, (jstring a, jbyteArray b, jint c),
           (a, b, c))
KEL_BRIDGE(StringToByteArray, StringToByteArray, (jstring a, jbyteArray b, jint c), (a, b, c))
KEL_BRIDGE(Crypt_1BinaryToString, Crypt_BinaryToString, (jbyteArray a, jint b, jint c,
                                                         jbyteArray d, jintArray e),
           (a, b, c, d, e))
KEL_BRIDGE(Crypt_1StringToBinary, Crypt_StringToBinary, (jstring a, jint b, jint c, jbyteArray d,
                                                         jintArray e), (a, b, c, d, e))
KEL_BRIDGE(MemCmp, MemCmp, (jbyteArray a, jbyteArray b, jint c), (a, b, c))
// MemMove has no result that Java sees.
KEL_BRIDGE_NO_RESULT(MemMove, MemMove, (jbyteArray a, jbyteArray b, jint c), (a, b, c))
KEL_BRIDGE(Crypt_1GetStringType, Crypt_GetStringType, (jstring a), (a))
KEL_BRIDGE(Crypt_1CheckUsbKey, Crypt_CheckUsbKey, (jstring a), (a))
KEL_BRIDGE(Crypt_1MapErrCapiToZt, Crypt_MapErrCapiToZt, (jint a), (a))
KEL_BRIDGE(Crypt_1SignWithHeader, Crypt_SignWithHeader, (jint a, jbyteArray b, jint c, jint d,
                                                         jint e, jbyteArray f, jintArray g),
           (a, b, c, d, e, f, g))
KEL_BRIDGE(Crypt_1GetCertStatus, Crypt_GetCertStatus, (jint a, jbyteArray b, jint c, jint d,
                                                       jintArray e), (a, b, c, d, e))
KEL_BRIDGE(Crypt_1FindUserCert, Crypt_FindUserCert, (jint a, jbyteArray b, jint c, jint d,
                                                     jbyteArray e, jintArray f),
           (a, b, c, d, e, f))
// Crypt_GetCertInfo2 is the one method whose outside function has another name.
KEL_BRIDGE(Crypt_1GetCertInfo2, Cert_GetCertInfo2, (jbyteArray a, jint b, jint c, jintArray d,
                                                    jbyteArray e, jintArray f),
           (a, b, c, d, e, f))


// Crypt_GetHashAlgId calls nothing: it acquires and releases both arrays unchanged and
// returns 0.
extern "C" JNIEXPORT jint JNICALL Java_kel_crypt_KelJcrypt_Crypt_1GetHashAlgId(
    JNIEnv* env, jobject, jbyteArray data, jint, jintArray algId) {
    // The two guards matter only for their constructors and destructors: nothing reads the
    // elements between them. At the return they are destroyed in reverse order, ints first and
    // then bytes, and each writes back the contents it fetched. A null array is skipped by its
    // guard. If fetching the bytes fails, the pending OutOfMemoryError keeps the second guard from
    // calling into JNI, and Java then gets that exception instead of the 0. The algId array
    // therefore keeps the values the caller put in it, and the unnamed jint is not read.
    kel::ByteElements bytes(env, data);
    kel::IntElements ints(env, algId);
    return 0;
}
