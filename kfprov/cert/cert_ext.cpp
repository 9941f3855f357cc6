// The extension items of Cert_GetCertInfo: CRL and OCSP URLs, key identifiers, the user
// principal name and the organizational-unit text, each read from its extnValue.
#include <cstring>

#include "buffer.h"
#include "cert_ext.h"
#include "cert_oids.h"
#include "cert_parse.h"
#include "der_header.h"
#include "der_schema.h"

namespace kf {
namespace {

// Selectors count a CHOICE's alternatives from one, so GeneralName's [0] otherName is 1 and its
// [6] uniformResourceIdentifier is 7.
constexpr u32 GN_OTHER_NAME = 1;
constexpr u32 GN_URL = 7;
constexpr u32 DIST_FULL_NAME = 1;
constexpr u32 UPN_MAX_TEXT = 99;

// Copying with memcpy avoids any alignment demand on list.items. There is no range check: i must
// be below list.count.
template <class T>
T itemAt(const DerArray& list, u32 i) {
    T v;
    std::memcpy(&v, static_cast<const u8*>(list.items) + i * sizeof(T), sizeof v);
    return v;
}

// DECODE_NOCOPY lets decoded blobs point into value's own bytes, so value must stay valid as long
// as object is read. The length goes in through a local copy because the decoder takes a pointer
// to it.
KfResult decodeValue(u32 structType, const DerBlob& value, AsnObject& object) {
    u32 len = value.length;
    return X509_DecodeObject(KF_ENCODING_DER, structType, value.data, &len, DECODE_NOCOPY,
                             object.slot());
}

// A text with its NUL by the output-buffer convention.
KfResult copyText(const u8* text, u32 len, u8* out, u32* outLen) {
    bool write = false;
    // A 5-byte text asks for 6 bytes. KF_OK with write still false means the caller wanted only
    // the size, so nothing is copied.
    if (KfResult rc = Buf_CheckOut(out, outLen, len + 1, write); rc != KF_OK || !write) return rc;
    if (len != 0) std::memcpy(out, text, len);
    out[len] = 0;
    return KF_OK;
}

// A URL goes out whole or not at all: a buffer too small is refused with 52 and *outLen is
// left as it was.
KfResult copyUrl(const DerBlob& url, u8* out, u32* outLen) {
    u32 needed = url.length + 1;
    // Tested before copyText so that *outLen is not touched on refusal: a 20-byte URL needs 21. A
    // null out skips the test and becomes a size query.
    if (out != nullptr && *outLen < needed) return KF_ERR_OID_LENGTH;
    return copyText(url.data, url.length, out, outLen);
}

// No URL: the empty text without a length. The NUL is written only where the buffer has room.
KfResult noUrl(u8* out, u32* outLen) {
    if (out != nullptr && *outLen != 0) out[0] = 0;
    *outLen = 0;
    return KF_OK;
}

}  // namespace

// The first distribution point that has a full name decides. Its first URL is returned; if it
// holds no URL the search ends there with the empty text, even when a later point has one.
KfResult CertExt_CrlUrl(const DerBlob& value, u8* out, u32* outLen) {
    AsnObject object;
    if (KfResult rc = decodeValue(KF_STRUCT_CRL_DIST_POINTS, value, object); rc != KF_OK)
        return rc;
    DerArray points;
    std::memcpy(&points, object.get(), sizeof points);
    for (u32 i = 0; i < points.count; ++i) {
        CrlDistPointRec point = itemAt<CrlDistPointRec>(points, i);
        if (point.distPoint.selector != DIST_FULL_NAME) continue;
        for (u32 j = 0; j < point.distPoint.names.count; ++j) {
            GeneralNameRec name = itemAt<GeneralNameRec>(point.distPoint.names, j);
            if (name.selector == GN_URL) return copyUrl(name.text, out, outLen);
        }
        break;
    }
    return noUrl(out, outLen);
}

// The first OCSP entry decides: when its location is not a URL the answer is empty, and later OCSP
// entries are not tried. Entries for other access methods are skipped.
KfResult CertExt_OcspUrl(const DerBlob& value, u8* out, u32* outLen) {
    AsnObject object;
    if (KfResult rc = decodeValue(KF_STRUCT_AUTH_INFO_ACCESS, value, object); rc != KF_OK)
        return rc;
    DerArray descs;
    std::memcpy(&descs, object.get(), sizeof descs);
    for (u32 i = 0; i < descs.count; ++i) {
        AccessDescRec desc = itemAt<AccessDescRec>(descs, i);
        if (desc.accessMethod == nullptr || std::strcmp(desc.accessMethod, OID_AD_OCSP) != 0)
            continue;
        if (desc.accessLocation.selector == GN_URL)
            return copyUrl(desc.accessLocation.text, out, outLen);
        break;
    }
    return noUrl(out, outLen);
}

KfResult CertExt_AuthorityKeyId(const DerBlob& value, u8* out, u32* outLen) {
    AsnObject object;
    if (KfResult rc = decodeValue(KF_STRUCT_AUTH_KEY_ID, value, object); rc != KF_OK) return rc;
    CAkeyIdRec rec;
    std::memcpy(&rec, object.get(), sizeof rec);
    // The key identifier is optional in this extension, so its absence is a success with length 0,
    // and out is not written.
    if (rec.keyId.length == 0 || rec.keyId.data == nullptr) {
        *outLen = 0;
        return KF_OK;
    }
    return Buf_CopyOut(out, outLen, rec.keyId.data, rec.keyId.length);
}

KfResult CertExt_SubjectKeyId(const DerBlob& value, u8* out, u32* outLen) {
    u32 tag = 0, len = value.length, contentLen = 0;
    const u8* content = nullptr;
    if (value.data == nullptr) return KF_ERR_DER_MALFORMED;
    if (KfResult rc = DER_ReadPrimitive(&tag, value.data, &len, DECODE_NOCOPY, &content,
                                        &contentLen);
        rc != KF_OK)
        return rc;
    // Only the content goes out, without the DER header: 04 14 followed by 20 bytes gives those 20
    // bytes.
    return Buf_CopyOut(out, outLen, content, contentLen);
}

// The first otherName of the UPN type decides the result, whether or not its value is usable.
KfResult CertExt_Upn(const DerBlob& value, u8* out, u32* outLen) {
    AsnObject object;
    if (KfResult rc = decodeValue(KF_STRUCT_ALT_NAME, value, object); rc != KF_OK) return rc;
    DerArray names;
    std::memcpy(&names, object.get(), sizeof names);
    for (u32 i = 0; i < names.count; ++i) {
        GeneralNameRec name = itemAt<GeneralNameRec>(names, i);
        if (name.selector != GN_OTHER_NAME || name.otherName.typeId == nullptr ||
            std::strcmp(name.otherName.typeId, OID_UPN) != 0)
            continue;
        // RFC 4556 / MS UPN: the value is a UTF8String, here with a one-byte length.
        const DerBlob& v = name.otherName.value;
        // The length test comes before the two header bytes are read. For 0C 05 and five
        // characters, v.length must be at least 2 + 5 = 7. Long-form lengths, where the second
        // byte is 0x80 or more, and texts above UPN_MAX_TEXT are not accepted.
        bool utf8 = v.data != nullptr && v.length >= 2 && v.data[0] == DER_TAG_UTF8_STRING &&
                    v.data[1] < 0x80 && v.data[1] <= UPN_MAX_TEXT && 2u + v.data[1] <= v.length;
        // An unusable value gives an empty text through copyText, which asks for one byte for the
        // NUL. A certificate with no UPN at all ends in noUrl with length 0, so callers can tell
        // the two apart.
        if (!utf8) return copyText(nullptr, 0, out, outLen);
        return copyText(v.data + 2, v.data[1], out, outLen);
    }
    return noUrl(out, outLen);
}

KfResult CertExt_OuText(const DerBlob& value, u8* out, u32* outLen) {
    u32 tag = DER_TAG_IA5_STRING, len = value.length, contentLen = 0;
    const u8* content = nullptr;
    if (value.data == nullptr) return KF_ERR_DER_MALFORMED;
    if (KfResult rc = DER_ReadPrimitive(&tag, value.data, &len, DECODE_NOCOPY, &content,
                                        &contentLen);
        rc != KF_OK)
        return rc;
    // The result counts a closing NUL, unlike CertExt_SubjectKeyId, which returns bare bytes.
    return copyText(content, contentLen, out, outLen);
}

}  // namespace kf
