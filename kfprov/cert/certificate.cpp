// A certificate's outer layer: its length, its signed part and signature, and the item reader
// over the decoded certificate.
#include <cstring>

#include "buffer.h"
#include "cert_info.h"
#include "cert_parse.h"
#include "der_alg.h"
#include "der_header.h"

namespace kf {

// Measures a certificate from its header, splits it into signed part, algorithm and signature, or
// decodes it fully to read one item. The length is taken without a buffer size, so the caller must
// guarantee a readable header: 30 82 01 0A is 4 header bytes plus 266 of content, 270 in all. The
// two decoding calls each keep a ParsedCert on the stack until the output is copied.
u32 CertInfo_Length(const u8* der) {
    if (der == nullptr || der[0] != 0x30) return 0;
    u32 tag = 0, contentLength = 0;
    u32 headerLength = DER_ReadHeader(der, &tag, &contentLength);
    if (contentLength == DER_LENGTH_INVALID) return 0;
    return headerLength + contentLength;
}

KfResult CertInfo_DecodeCertificate(const u8* der, u32 derLen, u8* tbsOut, u32* tbsLen,
                                    u32* signatureAlgId, u8* signatureOut, u32* signatureLen) {
    ParsedCert pc;
    if (KfResult rc = CertParse_DecodeOuter(der, derLen, pc); rc != KF_OK) return rc;
    const CertRec& c = pc.cert;
    if (KfResult rc = Buf_CopyOut(tbsOut, tbsLen, c.toBeSigned.data, c.toBeSigned.length);
        rc != KF_OK)
        return rc;
    if (KfResult rc = Buf_CopyOut(signatureOut, signatureLen, c.signature.data,
                                  c.signature.length);
        rc != KF_OK)
        return rc;
    u32 id = 0;
    // The algorithm is resolved last and even when signatureAlgId is null, so an unknown one fails
    // the call after both copies were made.
    if (c.signAlgId.algorithm == nullptr) return KF_ERR_UNKNOWN_OID;
    if (KfResult rc = Alg_OidToId(c.signAlgId.algorithm, &id); rc != KF_OK) return rc;
    if (signatureAlgId != nullptr) *signatureAlgId = id;
    return KF_OK;
}

KfResult CertInfo_Item(const u8* der, u32 derLen, u32 item, u8* out, u32* outLen) {
    if (outLen == nullptr) return KF_OK;
    ParsedCert pc;
    if (KfResult rc = CertParse_Decode(der, derLen, pc); rc != KF_OK) return rc;
    return CertParse_Item(pc, item, out, outLen);
}

}  // namespace kf
