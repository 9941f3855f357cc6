// cert_ext.h - the extension items of Cert_GetCertInfo, each read from an extension's
// extnValue bytes.
#pragma once

#include "der_records.h"
#include "kfprov.h"

namespace kf {

// The extension items, each from the extnValue bytes.
KfResult CertExt_CrlUrl(const DerBlob& value, u8* out, u32* outLen);
KfResult CertExt_OcspUrl(const DerBlob& value, u8* out, u32* outLen);
KfResult CertExt_AuthorityKeyId(const DerBlob& value, u8* out, u32* outLen);
KfResult CertExt_SubjectKeyId(const DerBlob& value, u8* out, u32* outLen);
KfResult CertExt_Upn(const DerBlob& value, u8* out, u32* outLen);
KfResult CertExt_OuText(const DerBlob& value, u8* out, u32* outLen);

}  // namespace kf
