// The DigestInfo of PKCS#1 v1.5 signatures (RFC 8017 section 9.2).
#include "buffer.h"
#include "der_alg.h"
#include "der_records.h"
#include "der_schema.h"
#include "rsa_token.h"

namespace kf {
namespace {

// Builds and reads DigestInfo through a DigestRec handed to the X509 object coder, with the hash
// id mapped to an OID before encoding and back after decoding.
const u8 DER_NULL[2] = {0x05, 0x00};

// Owns a decoded object for the length of one call.
struct DecodedObject {
    void* object = nullptr;
    ~DecodedObject() { ASN_FreeObject(object); }
};

}  // namespace

KfResult PKCS1_EncodeDigestInfo(const u8* hash, u32 hashLen, u32 hashAlg, u8* out, u32* outLen) {
    const char* oid = Alg_IdToOid(hashAlg);
    if (oid == nullptr) return KF_ERR_UNSUPPORTED_ALG;
    if (hash == nullptr && hashLen != 0) return KF_ERR_BAD_ARGUMENT;
    DigestRec record{};
    record.hashAlgId.algorithm = oid;
    // The parameters are an explicit NULL, 05 00, rather than absent; leaving them out would
    // change the encoded bytes that a signature covers.
    record.hashAlgId.algparams = DerBlob{sizeof DER_NULL, DER_NULL};
    record.hashBlob = DerBlob{hashLen, hash};
    return X509_EncodeObject(KF_ENCODING_DER, KF_STRUCT_DIGEST_INFO, &record, out, outLen);
}

KfResult PKCS1_DecodeDigestInfo(const u8* der, u32 derLen, u32* hashAlg, u8* digestOut,
                                u32* digestLen) {
    DecodedObject decoded;
    u32 len = derLen;
    KfResult rc = X509_DecodeObject(KF_ENCODING_DER, KF_STRUCT_DIGEST_INFO, der, &len, DECODE_NOCOPY,
                                    &decoded.object);
    if (rc != KF_OK) return rc;
    const auto* record = static_cast<const DigestRec*>(decoded.object);
    // Copied while decoded still owns the record, which is freed on return.
    rc = Buf_CopyOut(digestOut, digestLen, record->hashBlob.data, record->hashBlob.length);
    if (rc != KF_OK || hashAlg == nullptr) return rc;
    // A failed lookup is reported only here, after the digest has gone to the caller's buffer.
    return Alg_OidToId(record->hashAlgId.algorithm, hashAlg);
}

}  // namespace kf
