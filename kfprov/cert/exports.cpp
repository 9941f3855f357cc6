// The C surface of the certificate toolkit: names, building, parsing, ECC encodings, lists,
// and the RSA public-key encodings.
#include "cert_build.h"
#include "cert_info.h"
#include "ecc.h"
#include "names.h"
#include "object_list.h"
#include "pkcs1.h"
#include "platform.h"

using namespace kf;

// Gives the toolkit its C entry points. Nearly all of them are thin: they gather loose arguments
// into the structs or arrays the kf functions take, by position, and hand the result code straight
// back. A few settle null pointers themselves, and whether a null means an error or a quiet
// success differs from call to call. Here any nonzero value of enable counts as true.
extern "C" KF_API void KF_CALL Cert_SetUnicode(int enable) { Name_SetUnicode(enable != 0); }

// Unlike Cert_DecodeName, a null out is an error here.
extern "C" KF_API KfResult KF_CALL Cert_PackRdnName(
    const char* country, const char* stateOrProvince, const char* locality,
    const char* organization, const char* organizationalUnit, const char* commonName,
    const char* surname, const char* givenName, const char* title, const char* email,
    const char* domainComponent, RdnName* out) {
    if (out == nullptr) return KF_ERR_BAD_ARGUMENT;
    // The strings are matched by position and share one type, so two swapped entries would still
    // compile and land in the wrong name fields. Keep this order in step with the struct Rdn_Pack
    // takes.
    Rdn_Pack({country, stateOrProvince, locality, organization, organizationalUnit, commonName,
              surname, givenName, title, email, domainComponent},
             *out);
    return KF_OK;
}

// Hands back ten strings. The domain component that Cert_PackRdnName accepts has no output here.
// No buffer sizes are passed, so each buffer must be large enough for its field in RdnName.
extern "C" KF_API KfResult KF_CALL Cert_UnPackRdnName(
    const RdnName* name, char* country, char* stateOrProvince, char* locality,
    char* organization, char* organizationalUnit, char* commonName, char* surname,
    char* givenName, char* title, char* email) {
    if (name == nullptr) return KF_ERR_BAD_ARGUMENT;
    Rdn_Unpack(*name, {country, stateOrProvince, locality, organization, organizationalUnit,
                       commonName, surname, givenName, title, email});
    return KF_OK;
}

// The name is checked before outLen, so a null name is an error even when there is nowhere to put
// a length.
extern "C" KF_API KfResult KF_CALL Cert_EncodeName(const RdnName* name, u8* out, u32* outLen) {
    if (name == nullptr) return KF_ERR_BAD_ARGUMENT;
    if (outLen == nullptr) return KF_OK;
    return Name_Encode(*name, out, outLen);
}

// Packs and encodes in one call, for callers that do not need the RdnName itself; the encoding is
// the one Cert_EncodeName gives for the same packed name.
extern "C" KF_API KfResult KF_CALL Cert_EncodeNameEx(
    const char* country, const char* stateOrProvince, const char* locality,
    const char* organization, const char* organizationalUnit, const char* commonName,
    const char* surname, const char* givenName, const char* title, const char* email,
    const char* domainComponent, u8* out, u32* outLen) {
    // Returning before the allocation means this early exit has nothing to release.
    if (outLen == nullptr) return KF_OK;
    // The block is raw memory on which no constructor runs, so Rdn_Pack has to fill it before
    // Name_Encode reads it.
    RdnName* name = static_cast<RdnName*>(Platform_Alloc(sizeof(RdnName)));
    if (name == nullptr) return KF_ERR_NO_MEMORY;
    Rdn_Pack({country, stateOrProvince, locality, organization, organizationalUnit, commonName,
              surname, givenName, title, email, domainComponent},
             *name);
    // The result is held in rc so that the record is freed whether or not the encoding worked.
    // Platform_Free is told the size, which must match the one allocated.
    KfResult rc = Name_Encode(*name, out, outLen);
    Platform_Free(name, sizeof(RdnName));
    return rc;
}

extern "C" KF_API KfResult KF_CALL Cert_DecodeName(const u8* der, u32 derLen, RdnName* out) {
    // Tested before der, so a call with both pointers null succeeds and does nothing.
    if (out == nullptr) return KF_OK;
    if (der == nullptr) return KF_ERR_BAD_ARGUMENT;
    return Name_Decode(der, derLen, *out);
}

// keyId comes without a length, so the caller must provide as many bytes as CertBuild_KeyId
// writes.
extern "C" KF_API KfResult KF_CALL Cert_GenerateKeyID(const u8* modulus, u32 modulusLen,
                                                      const u8* exponent, u32 exponentLen,
                                                      u8* keyId) {
    return CertBuild_KeyId(modulus, modulusLen, exponent, exponentLen, keyId);
}

// Both key identifiers arrive as bare pointers; their size is a convention shared with
// CertBuild_Extensions and is not checked here.
extern "C" KF_API KfResult KF_CALL Cert_EncodeCertExtensions(
    const char* altNameText, const char* dnsName, const char* crlUrl, const char* ocspUrl,
    const u8* authorityKeyId, const u8* subjectKeyId, u32 certType, u8* out, u32* outLen) {
    return CertBuild_Extensions(
        {altNameText, dnsName, crlUrl, ocspUrl, authorityKeyId, subjectKeyId, certType}, out,
        outLen);
}

// Issuer, subject, public key and extensions come without lengths, so each must be a complete DER
// element whose own header tells where it ends. They have to be encoded before this call, and its
// output is what gets signed.
extern "C" KF_API KfResult KF_CALL Cert_EncodeTBSCertificate(
    u32 version, const u8* serialNumber, u32 serialNumberLen, u32 algorithms,
    const u8* issuerDer, const DateTime* notBefore, const DateTime* notAfter,
    const char* subjectUniqueId, const u8* subjectDer, const u8* publicKeyDer,
    const u8* extensionsDer, u8* out, u32* outLen) {
    return CertBuild_Tbs({version, serialNumber, serialNumberLen, algorithms, issuerDer,
                          notBefore, notAfter, subjectUniqueId, subjectDer, publicKeyDer,
                          extensionsDer},
                         out, outLen);
}

// Nothing is signed here: the caller computes the signature over the tbs bytes beforehand and
// passes it in with the matching algorithm id.
extern "C" KF_API KfResult KF_CALL Cert_EncodeCertificate(const u8* tbs, u32 tbsLen,
                                                          u32 signatureAlgId,
                                                          const u8* signature, u32 signatureLen,
                                                          u8* out, u32* outLen) {
    return CertBuild_Certificate(tbs, tbsLen, signatureAlgId, signature, signatureLen, out,
                                 outLen);
}

// Takes no buffer length. A result of 0 means no usable SEQUENCE header was found; any other
// result can serve as derLen for the parsing calls.
extern "C" KF_API u32 KF_CALL Cert_GetCertificateLength(const u8* der) {
    return CertInfo_Length(der);
}

// signatureAlgId may be null. The signed part comes back as the bytes that stand in the
// certificate, not re-encoded, so a signature can be checked over them.
extern "C" KF_API KfResult KF_CALL Cert_DecodeCertificate(const u8* der, u32 derLen, u8* tbsOut,
                                                          u32* tbsLen, u32* signatureAlgId,
                                                          u8* signatureOut, u32* signatureLen) {
    return CertInfo_DecodeCertificate(der, derLen, tbsOut, tbsLen, signatureAlgId, signatureOut,
                                      signatureLen);
}

// A null outLen succeeds without decoding anything, so KF_OK from such a call says nothing about
// the certificate.
extern "C" KF_API KfResult KF_CALL Cert_GetCertInfo(const u8* der, u32 derLen, u32 item, u8* out,
                                                    u32* outLen) {
    return CertInfo_Item(der, derLen, item, out, outLen);
}

extern "C" KF_API KfResult KF_CALL Cert_GetCertInfo2(const u8* der, u32 derLen, u32 infoType,
                                                     u32* valueKind, u8* out, u32* outLen) {
    return CertInfo_ByType(der, derLen, infoType, valueKind, out, outLen);
}

// The pointers go into CertInfoOutputs by position, so their order must follow that struct. When a
// field fails, those before it have already been written.
extern "C" KF_API KfResult KF_CALL Cert_GetCertInfoEx2(
    const u8* der, u32 derLen, u32* version, u8* serialOut, u32* serialLen,
    u32* signatureAlgId, RdnName* issuer, DateTime* notBefore, DateTime* notAfter,
    char* subjectUniqueId, RdnName* subject, u32* publicKeyAlgId, u8* publicKeyOut,
    u32* publicKeyLen, char* crlUrl) {
    return CertInfo_Many(der, derLen,
                         {version, serialOut, serialLen, signatureAlgId, issuer, notBefore,
                          notAfter, subjectUniqueId, subject, publicKeyAlgId, publicKeyOut,
                          publicKeyLen, crlUrl});
}

extern "C" KF_API KfResult KF_CALL Cert_GetCertInfoEx(
    const u8* der, u32 derLen, u32* version, u8* serialOut, u32* serialLen,
    u32* signatureAlgId, RdnName* issuer, DateTime* notBefore, DateTime* notAfter,
    char* subjectUniqueId, RdnName* subject, u8* publicKeyOut, u32* publicKeyLen,
    char* crlUrl) {
    return CertInfo_Many(der, derLen,
                         {version, serialOut, serialLen, signatureAlgId, issuer, notBefore,
                          notAfter, subjectUniqueId, subject, nullptr, publicKeyOut,
                          publicKeyLen, crlUrl});
}

extern "C" KF_API KfResult KF_CALL Cert_GetPublicKey(const u8* der, u32 derLen, u32* algId,
                                                     u8* keyOut, u32* keyLen) {
    return CertInfo_PublicKey(der, derLen, algId, keyOut, keyLen);
}

// Works only for rsaEncryption keys; Cert_GetPublicKey is the call that also serves EC keys.
extern "C" KF_API KfResult KF_CALL Cert_GetRSAPublicKey(const u8* der, u32 derLen,
                                                        u8* modulusOut, u32* modulusLen,
                                                        u8* exponentOut, u32* exponentLen) {
    return CertInfo_RsaPublicKey(der, derLen, modulusOut, modulusLen, exponentOut, exponentLen);
}

// Not the exact inverse of X509_DecodeECCPublicKey: this call keeps the point as given, while the
// decoder drops the leading 04. A caller going back from decoded coordinates must put the 04 in
// front again.
extern "C" KF_API KfResult KF_CALL X509_EncodeECCPublicKey(const u8* point, u32 pointLen,
                                                           u8* out, u32* outLen) {
    return Ecc_EncodePublicKey(point, pointLen, out, outLen);
}

extern "C" KF_API KfResult KF_CALL X509_DecodeECCPublicKey(const u8* encoded, u32 encodedLen,
                                                           u8* out, u32* outLen) {
    return Ecc_DecodePublicKey(encoded, encodedLen, out, outLen);
}

// One componentLen covers both numbers, so the shorter one must be padded with leading zeros to
// that width. A null r or s is refused by Ecc_EncodeNumbers.
extern "C" KF_API KfResult KF_CALL X509_EncodeECCSignature(const u8* r, const u8* s,
                                                           u32 componentLen, u8* out,
                                                           u32* outLen) {
    const u8* numbers[2] = {r, s};
    return Ecc_EncodeNumbers(KF_STRUCT_ECC_SIGN, numbers, 2, componentLen, out, outLen);
}

// The two numbers come back joined, each taking half of the output. The half is as wide as the
// longer number, not the curve's field size: two 31-byte numbers give 62 bytes, so split at
// *outLen / 2.
extern "C" KF_API KfResult KF_CALL X509_DecodeECCSignature(const u8* der, u32 derLen, u8* out,
                                                           u32* outLen) {
    return Ecc_DecodeNumbers(KF_STRUCT_ECC_SIGN, 2, ECC_SIGN_MAX_COMPONENT, der, derLen, out,
                             outLen);
}

extern "C" KF_API KfResult KF_CALL X509_EncodeECCEncedValue(const u8* x, const u8* y,
                                                            const u8* c, const u8* m,
                                                            u32 componentLen, u8* out,
                                                            u32* outLen) {
    // The array order is the order of the numbers in the encoded structure, and the decoder
    // returns them in the same order.
    const u8* numbers[4] = {x, y, c, m};
    return Ecc_EncodeNumbers(KF_STRUCT_ECC_ENCED, numbers, 4, componentLen, out, outLen);
}

// Splits its output into four slots of *outLen / 4 bytes, each at most 64; a longer number ends in
// KF_ERR_DER_MALFORMED.
extern "C" KF_API KfResult KF_CALL X509_DecodeECCEncedValue(const u8* der, u32 derLen, u8* out,
                                                            u32* outLen) {
    return Ecc_DecodeNumbers(KF_STRUCT_ECC_ENCED, 4, ECC_ENCED_MAX_COMPONENT, der, derLen, out,
                             outLen);
}

// The caller holds the returned node and ends its life with X509_DestroyList.
extern "C" KF_API X509ListNode* KF_CALL X509_CreateList(void) { return List_Create(); }

extern "C" KF_API void KF_CALL X509_DestroyList(X509ListNode* node) { List_Destroy(node); }

extern "C" KF_API KfResult KF_CALL PKCS1_EncodeRSAPublicKey(const u8* modulus, u32 modulusLen,
                                                            const u8* exponent, u32 exponentLen,
                                                            u8* out, u32* outLen) {
    return PKCS1_EncodePublicKey(modulus, modulusLen, exponent, exponentLen, out, outLen);
}

// Modulus and exponent are separate output pairs, and the certificate items call the same decoder
// with one pair null to get just the other.
extern "C" KF_API KfResult KF_CALL PKCS1_DecodeRSAPublicKey(const u8* der, u32 derLen,
                                                            u8* modulusOut, u32* modulusLen,
                                                            u8* exponentOut, u32* exponentLen) {
    return PKCS1_DecodePublicKey(der, derLen, modulusOut, modulusLen, exponentOut, exponentLen);
}
