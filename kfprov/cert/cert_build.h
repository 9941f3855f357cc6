// cert_build.h - building X.509 v3 certificates (RFC 5280) step by step.
#pragma once

#include "kfprov.h"

namespace kf {

// CertBuild_KeyId writes the SHA-1 of the DER RSAPublicKey of (modulus, exponent); a null
// exponent means 65537. Results: 0, 2, 60, and those of the encoder.
KfResult CertBuild_KeyId(const u8* modulus, u32 modulusLen, const u8* exponent, u32 exponentLen,
                         u8 keyId[20]);

struct ExtensionInput {
    const char* altNameText;
    const char* dnsName;
    const char* crlUrl;
    const char* ocspUrl;
    const u8* authorityKeyId;   // 20 bytes
    const u8* subjectKeyId;     // 20 bytes
    u32 certType;
};

// CertBuild_Extensions encodes the profile's Extensions under the output-buffer convention.
// Results: 0, 2, 8, 56, 60.
KfResult CertBuild_Extensions(const ExtensionInput& in, u8* out, u32* outLen);

struct TbsInput {
    u32 version;
    const u8* serialNumber;
    u32 serialNumberLen;
    u32 algorithms;             // low 16 bits signature algorithm, high 16 bits key kind
    const u8* issuerDer;
    const DateTime* notBefore;
    const DateTime* notAfter;
    const char* subjectUniqueId;
    const u8* subjectDer;
    const u8* publicKeyDer;
    const u8* extensionsDer;
};

// CertBuild_Tbs encodes the TBSCertificate under the output-buffer convention.
// Results: 0, 2, 8, 53, 56, 58, 60.
KfResult CertBuild_Tbs(const TbsInput& in, u8* out, u32* outLen);

// CertBuild_Certificate encodes the Certificate under the output-buffer convention.
// Results: 0, 2, 8, 56, 58, 60.
KfResult CertBuild_Certificate(const u8* tbs, u32 tbsLen, u32 signatureAlgId, const u8* signature,
                               u32 signatureLen, u8* out, u32* outLen);

}  // namespace kf
