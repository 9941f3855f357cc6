// The BMPString and UTF8String codecs: text in the process code page in the record, UTF-16BE or
// UTF-8 in the DER. Decoded text is always copied, with a NUL after it in the extra area.
#include <cstring>

#include "codec_util.h"
#include "der_codec.h"
#include "text_convert.h"

namespace kf {
namespace {

// Places the converted text and its NUL in the extra area; the blob's length leaves the NUL out.
KfResult placeText(const u8* text, size_t len, void* value, u8* extra, u32* extraLength,
                   const u8** placed) {
    // The greatest u32 is refused as well, because n + 1 would wrap to 0.
    if (len >= 0xFFFFFFFFu) return KF_ERR_NO_MEMORY;
    u32 n = static_cast<u32>(len);
    u8* where = nullptr;
    // A null source only checks the capacity and sets *extraLength, as the text and its NUL are
    // written below. The text abc needs 4 extra bytes, while the blob's length is 3.
    if (KfResult rc = Codec_PlaceExtra(extra, extraLength, nullptr, n + 1, &where); rc != KF_OK)
        return rc;
    // where is null in a sizing call; the field then gets the length with a null pointer.
    if (where != nullptr) {
        if (n != 0) std::memcpy(where, text, n);
        where[n] = 0;
    }
    if (value != nullptr) Field_Store(value, DerBlob{n, where});
    *placed = where;
    return KF_OK;
}

}  // namespace

KfResult DER_EncodeBMPString(u32 tag, const void* value, u8* out, u32* outLen) {
    if (value == nullptr) return KF_ERR_BAD_ARGUMENT;
    DerBlob b = Field_Load<DerBlob>(value);
    if (b.length == 0 || b.data == nullptr) {
        if (outLen != nullptr) *outLen = 0;
        return KF_OK;
    }
    // units must stay in scope until DER_EncodePrimitive has run, since bytes points into it.
    Scratch units;
    size_t count = 0;
    // count is in UTF-16 units, not bytes, hence the 2 * count below.
    if (KfResult rc = Str_ToUtf16(CodePage::Ansi, reinterpret_cast<const char*>(b.data), b.length,
                                  units, &count);
        rc != KF_OK)
        return rc;
    // The units become big-endian bytes in place.
    u8* bytes = units.data();
    for (size_t i = 0; i < count; ++i) {
        u16 unit;
        // The unit is copied out whole before its two bytes are overwritten. Shifting then gives
        // big-endian order on any host: 0x4E2D becomes 4E 2D.
        std::memcpy(&unit, bytes + 2 * i, 2);
        bytes[2 * i] = static_cast<u8>(unit >> 8);
        bytes[2 * i + 1] = static_cast<u8>(unit);
    }
    // Twice the count must fit in a u32; the greatest count allowed gives 0xFFFFFFFE bytes.
    if (count > 0x7FFFFFFFu) return KF_ERR_NO_MEMORY;
    return DER_EncodePrimitive(tag, bytes, static_cast<u32>(2 * count), out, outLen);
}

KfResult DER_EncodeUTF8String(u32 tag, const void* value, u8* out, u32* outLen) {
    if (value == nullptr) return KF_ERR_BAD_ARGUMENT;
    DerBlob b = Field_Load<DerBlob>(value);
    if (b.length == 0 || b.data == nullptr) {
        if (outLen != nullptr) *outLen = 0;
        return KF_OK;
    }
    Scratch utf8;
    size_t len = 0;
    // The converted length can differ from b.length, because a character may take a different
    // number of bytes in each code page.
    if (KfResult rc = Str_Recode(CodePage::Ansi, CodePage::Utf8,
                                 reinterpret_cast<const char*>(b.data), b.length, utf8, &len);
        rc != KF_OK)
        return rc;
    // Checked before the cast, which would otherwise cut off the high bits of a larger size.
    if (len >= 0xFFFFFFFFu) return KF_ERR_NO_MEMORY;
    return DER_EncodePrimitive(tag, utf8.data(), static_cast<u32>(len), out, outLen);
}

KfResult DER_DecodeBMPString(u32 tag, const u8* data, u32* dataLength, u32, void* value,
                             u8* extra, u32* extraLength) {
    CodecElement e;
    if (KfResult rc = Codec_OpenElement(tag, data, dataLength, extraLength, e); rc != KF_OK)
        return rc;
    size_t count = e.contentLen / 2;   // an odd last byte is ignored
    Scratch units;
    if (!units.alloc(count * sizeof(u16))) return KF_ERR_NO_MEMORY;
    for (size_t i = 0; i < count; ++i) {
        // Builds the unit in host order from big-endian bytes, 4E 2D giving 0x4E2D, because
        // Str_FromUtf16 takes u16 values.
        u16 unit = static_cast<u16>((e.content[2 * i] << 8) | e.content[2 * i + 1]);
        std::memcpy(units.data() + 2 * i, &unit, 2);
    }
    Scratch text;
    size_t len = 0;
    if (KfResult rc = Str_FromUtf16(CodePage::Ansi, reinterpret_cast<const u16*>(units.data()),
                                    count, text, &len);
        rc != KF_OK)
        return rc;
    const u8* placed = nullptr;
    // The converted text exists only in the local buffer, so the record can't point into data and
    // DECODE_NOCOPY has no effect here.
    if (KfResult rc = placeText(text.data(), len, value, extra, extraLength, &placed); rc != KF_OK)
        return rc;
    // Nothing is traced in a sizing call, where placed is null.
    if (placed != nullptr && Der_TraceOn())
        Log_HexDump(LOG_LEVEL_DER, "解BMPString结果:", placed, static_cast<int>(len));
    *dataLength = e.elementLen;
    return KF_OK;
}

KfResult DER_DecodeUTF8String(u32 tag, const u8* data, u32* dataLength, u32, void* value,
                              u8* extra, u32* extraLength) {
    CodecElement e;
    if (KfResult rc = Codec_OpenElement(tag, data, dataLength, extraLength, e); rc != KF_OK)
        return rc;
    // Content 41 42 00 43 is converted as the two bytes 41 42, but *dataLength still covers the
    // whole element, so the caller steps past the rest.
    const void* zero = std::memchr(e.content, 0, e.contentLen);   // the text ends at a zero byte
    size_t inLen = zero != nullptr ? static_cast<size_t>(static_cast<const u8*>(zero) - e.content)
                                   : e.contentLen;
    Scratch text;
    size_t len = 0;
    // The reverse of the encoder's conversion. len counts bytes in the process code page, and
    // placeText adds room for the NUL.
    if (KfResult rc = Str_Recode(CodePage::Utf8, CodePage::Ansi,
                                 reinterpret_cast<const char*>(e.content), inLen, text, &len);
        rc != KF_OK)
        return rc;
    const u8* placed = nullptr;
    if (KfResult rc = placeText(text.data(), len, value, extra, extraLength, &placed); rc != KF_OK)
        return rc;
    *dataLength = e.elementLen;
    return KF_OK;
}

}  // namespace kf
