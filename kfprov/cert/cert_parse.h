// cert_parse.h - a certificate decoded for field access (RFC 5280 4.1), and the items read
// from it.
#pragma once

#include "der_records.h"
#include "kfprov.h"

namespace kf {

// An owner of a block from X509_DecodeObject.
class AsnObject {
public:
    AsnObject() = default;
    AsnObject(const AsnObject&) = delete;
    AsnObject& operator=(const AsnObject&) = delete;
    ~AsnObject();
    void** slot() { return &object_; }
    const void* get() const { return object_; }

private:
    void* object_ = nullptr;
};

// A certificate decoded in two steps: the Certificate, then its TBSCertificate with the
// extensions as a list. Byte strings point into the caller's DER.
struct ParsedCert {
    AsnObject certObject;
    AsnObject tbsObject;
    CertRec cert;
    TBSCertRec tbs;
};

// CertParse_Decode decodes the certificate. Results: 0, 2, 52, 53, 56, 60.
KfResult CertParse_Decode(const u8* der, u32 derLen, ParsedCert& pc);

// CertParse_DecodeOuter decodes only the Certificate level.
KfResult CertParse_DecodeOuter(const u8* der, u32 derLen, ParsedCert& pc);

// CertParse_Extension finds the first extension with the OID; false when there is none.
bool CertParse_Extension(const ParsedCert& pc, const char* oid, DerBlob* value);

// CertParse_Item serves one item of Cert_GetCertInfo from the decoded certificate.
KfResult CertParse_Item(const ParsedCert& pc, u32 item, u8* out, u32* outLen);

// CertParse_KeyValue: the RSA modulus of an rsaEncryption key, else the EC point without 04.
KfResult CertParse_KeyValue(const ParsedCert& pc, u8* out, u32* outLen);

}  // namespace kf
