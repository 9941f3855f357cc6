// cert_info.h - the certificate parsers behind the Cert_Get* exports. Each call decodes the
// certificate afresh and releases what it decoded.
#pragma once

#include "kfprov.h"

namespace kf {

// CertInfo_Length returns header plus content length of a SEQUENCE at der, else 0.
u32 CertInfo_Length(const u8* der);

// CertInfo_DecodeCertificate copies the TBSCertificate element and the signature bits out and
// looks the signature algorithm up.
KfResult CertInfo_DecodeCertificate(const u8* der, u32 derLen, u8* tbsOut, u32* tbsLen,
                                    u32* signatureAlgId, u8* signatureOut, u32* signatureLen);

// CertInfo_Item serves one CERT_ITEM_* value.
KfResult CertInfo_Item(const u8* der, u32 derLen, u32 item, u8* out, u32* outLen);

// CertInfo_ByType serves one info type of Cert_GetCertInfo2.
KfResult CertInfo_ByType(const u8* der, u32 derLen, u32 infoType, u32* valueKind, u8* out,
                         u32* outLen);

struct CertInfoOutputs {
    u32* version;
    u8* serialOut;
    u32* serialLen;
    u32* signatureAlgId;
    RdnName* issuer;
    DateTime* notBefore;
    DateTime* notAfter;
    char* subjectUniqueId;      // KF_SUBJECT_UID_SIZE bytes
    RdnName* subject;
    u32* publicKeyAlgId;
    u8* publicKeyOut;
    u32* publicKeyLen;
    char* crlUrl;               // KF_CRL_URL_SIZE bytes
};

// CertInfo_Many fills the non-null outputs in order; the first error ends the call.
KfResult CertInfo_Many(const u8* der, u32 derLen, const CertInfoOutputs& outputs);

// CertInfo_PublicKey: the key algorithm id and the modulus or EC point.
KfResult CertInfo_PublicKey(const u8* der, u32 derLen, u32* algId, u8* keyOut, u32* keyLen);

// CertInfo_RsaPublicKey: modulus and exponent of an rsaEncryption key; 44 for another key.
KfResult CertInfo_RsaPublicKey(const u8* der, u32 derLen, u8* modulusOut, u32* modulusLen,
                               u8* exponentOut, u32* exponentLen);

}  // namespace kf
