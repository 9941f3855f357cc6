// DER headers and whole primitive elements: sizing, writing and reading them.
#include "der_header.h"

#include <cstring>

#include "buffer.h"

namespace kf {
// Sizes, writes and reads DER elements with one-byte tags. Encoding runs in two passes over the
// same parts: one adds up the content and derives the header size, the other writes header and
// content once Buf_CheckOut allows it. Reading takes the header first, then checks tag and length
// before it hands out or copies any content.
u32 DER_HeaderSize(u32 contentLength, bool withTag) {
    u32 size = 1;
    if (contentLength >= 0x80) {
        for (u32 v = contentLength; v != 0; v >>= 8) ++size;
    }
    return withTag ? size + 1 : size;
}

u32 DER_WriteHeader(u8* out, u32 tag, u32 contentLength) {
    u32 size = DER_HeaderSize(contentLength, true);
    if (out == nullptr) return size;
    out[0] = static_cast<u8>(tag);
    if (contentLength < 0x80) {
        out[1] = static_cast<u8>(contentLength);
        return size;
    }
    // Tag and first length byte are taken off, leaving the count of length octets: 300 gives size
    // 4, k 2 and the bytes 82 01 2C after the tag.
    u32 k = size - 2;
    out[1] = static_cast<u8>(0x80 + k);
    for (u32 i = 0; i < k; ++i) out[2 + i] = static_cast<u8>(contentLength >> (8 * (k - 1 - i)));
    return size;
}

KfResult DER_EncodePrimitive(u32 tag, const u8* content, u32 contentLength, u8* out,
                             u32* outLen) {
    // Null content yields an empty element whatever contentLength says, because DER_EncodeConcat
    // skips such a part.
    DerBlob part = {contentLength, content};
    return DER_EncodeConcat(tag, 1, &part, out, outLen);
}

KfResult DER_EncodeConcat(u32 tag, u32 count, const DerBlob parts[], u8* out, u32* outLen) {
    // A DER length has at most four octets here: contents that do not fit 32 bits with their
    // header are refused.
    unsigned long long total = 0;
    for (u32 i = 0; i < count; ++i)
        if (parts[i].length != 0 && parts[i].data != nullptr) total += parts[i].length;
    // The largest header takes 6 bytes (tag, 0x84, four octets), so this bound keeps needed from
    // wrapping.
    if (total > 0xFFFFFFFFull - 6) return KF_ERR_DER_MALFORMED;
    u32 sum = static_cast<u32>(total);
    u32 needed = DER_HeaderSize(sum, true) + sum;
    bool writeNow = false;
    KfResult rc = Buf_CheckOut(out, outLen, needed, writeNow);
    if (!writeNow) return rc;
    u8* p = out + DER_WriteHeader(out, tag, sum);
    for (u32 i = 0; i < count; ++i) {
        // Must match the test in the sizing loop, or the copies would no longer add up to sum.
        if (parts[i].length == 0 || parts[i].data == nullptr) continue;
        std::memcpy(p, parts[i].data, parts[i].length);
        p += parts[i].length;
    }
    return KF_OK;
}

KfResult DER_ReadPrimitive(u32* tag, const u8* data, u32* dataLength, u32 flags,
                           const u8** content, u32* contentLength) {
    if (tag == nullptr || data == nullptr || dataLength == nullptr || contentLength == nullptr)
        return KF_ERR_BAD_ARGUMENT;
    u32 found = 0, len = 0, headerLen = 0;
    if (KfResult rc = DER_ReadHeaderIn(data, *dataLength, &found, &len, &headerLen); rc != KF_OK)
        return rc;
    // Both arguments are in-out: save the caller's values before the found ones replace them.
    u32 expected = *tag;
    u32 capacity = *contentLength;
    *tag = found;
    *contentLength = len;
    if (len == 0 && found != DER_TAG_NULL) return KF_ERR_DER_MALFORMED;
    if (expected != 0 && expected != found) return KF_ERR_DER_TAG;
    // The sum is 64-bit, so DER_LENGTH_INVALID cannot wrap and fails here.
    if (!DER_Fits(headerLen, len, *dataLength)) return KF_ERR_DER_LENGTH;
    if ((flags & DECODE_NOCOPY) != 0) {
        if (content == nullptr) return KF_ERR_BAD_ARGUMENT;
        *content = data + headerLen;
    } else if (content != nullptr && *content != nullptr) {
        if (capacity < len) return KF_ERR_BUFFER_TOO_SMALL;
        // Without DECODE_NOCOPY *content is the caller's writable destination.
        std::memcpy(const_cast<u8*>(*content), data + headerLen, len);
    }
    *dataLength = headerLen + len;
    return KF_OK;
}

}  // namespace kf
