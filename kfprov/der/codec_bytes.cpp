// The byte-string and number codecs: ANY, Octets, Bool, Null, Uint, MultibyteUint, BitString.
#include "buffer.h"
#include "codec_util.h"
#include "der_codec.h"

namespace kf {
namespace {

// Turns byte strings, booleans, NULL, integers and bit strings into DER elements and back. The
// encoders load the record field by copy and hand its content to the shared DER writers, the
// integers by way of encodeMagnitude. The decoders work the other way: they find the content in
// the input, store it in the field, and set *dataLength to the whole element's length only on
// success. Variable-length results pass through storeBytes, which may touch the extra area; the
// fixed-size ones report 0 extra bytes.
KfResult emptyValue(u32* outLen) {
    // An empty value is a success with no bytes at all, not even a header, and out is left alone.
    if (outLen != nullptr) *outLen = 0;
    return KF_OK;
}

// Null data counts as empty whatever the length says, so after this check a caller may read
// data[0].
bool isEmpty(const DerBlob& b) { return b.length == 0 || b.data == nullptr; }

// X.690 8.3.2: the minimal two's-complement form of the non-negative number in (data, len).
// Leading zero bytes go while a byte below 0x80 follows; a first byte of 0x80 or more gets a
// zero byte in front.
KfResult encodeMagnitude(u32 tag, const u8* data, u32 len, u8* out, u32* outLen) {
    static const u8 ZERO = 0;
    // Stopping at one byte keeps zero itself: 00 00 00 00 shrinks to 00. 00 00 00 80 shrinks to 00
    // 80 and stops there, because 80 is not below 0x80. len must be at least 1, as data[0] is read
    // below.
    while (len >= 2 && data[0] == 0 && data[1] < 0x80) {
        ++data;
        --len;
    }
    DerBlob parts[2] = {{0, nullptr}, {len, data}};
    // Without the extra byte the number would read as negative: the single byte 80 means -128,
    // while 00 80 means 128.
    if (data[0] >= 0x80) parts[0] = {1, &ZERO};
    return DER_EncodeConcat(tag, 2, parts, out, outLen);
}

// Stores a byte string value: in place with DECODE_NOCOPY, else copied into the extra area.
KfResult storeBytes(u32 flags, const u8* bytes, u32 len, void* value, u8* extra,
                    u32* extraLength, const u8** stored) {
    const u8* where = bytes;
    // In place means that the record points into the caller's input, so that buffer must outlive
    // the record.
    if ((flags & DECODE_NOCOPY) != 0) {
        *extraLength = 0;
    } else {
        u8* placed = nullptr;
        // With extra null this succeeds and leaves placed null, which is the sizing call.
        // *extraLength holds the needed size even when the result is KF_ERR_BUFFER_TOO_SMALL.
        if (KfResult rc = Codec_PlaceExtra(extra, extraLength, bytes, len, &placed); rc != KF_OK)
            return rc;
        where = placed;
    }
    // After a sizing call the field holds the real length with a null pointer; it is complete only
    // once a call has supplied extra.
    if (value != nullptr) Field_Store(value, DerBlob{len, where});
    *stored = where;
    return KF_OK;
}

}  // namespace

// ---- Encoders -------------------------------------------------------------------------------

KfResult DER_EncodeANY(u32, const void* value, u8* out, u32* outLen) {
    if (value == nullptr) return KF_ERR_BAD_ARGUMENT;
    DerBlob b = Field_Load<DerBlob>(value);
    // The blob already holds a complete element with its own header, so it goes out byte for byte
    // and the tag argument is not used.
    if (isEmpty(b)) return emptyValue(outLen);
    return Buf_CopyOut(out, outLen, b.data, b.length);
}

KfResult DER_EncodeOctets(u32 tag, const void* value, u8* out, u32* outLen) {
    if (value == nullptr) return KF_ERR_BAD_ARGUMENT;
    DerBlob b = Field_Load<DerBlob>(value);
    // A blob of length 0 gives no output, not an element with empty content such as 04 00.
    if (isEmpty(b)) return emptyValue(outLen);
    return DER_EncodePrimitive(tag, b.data, b.length, out, outLen);
}

KfResult DER_EncodeBool(u32 tag, const void* value, u8* out, u32* outLen) {
    if (value == nullptr) return KF_ERR_BAD_ARGUMENT;
    // Any nonzero field becomes FF, the one form DER allows for TRUE. False is written as a 00
    // content byte and is not treated as an empty value.
    u8 content = Field_Load<u32>(value) != 0 ? 0xFF : 0x00;
    return DER_EncodePrimitive(tag, &content, 1, out, outLen);
}

// NULL is always 05 00; an implicitly tagged member is re-tagged by the schema codec.
KfResult DER_EncodeNull(u32, const void* value, u8* out, u32* outLen) {
    // The field's content is never read; a non-null pointer is enough to get the element written.
    if (value == nullptr) return KF_ERR_BAD_ARGUMENT;
    static const u8 NULL_ELEMENT[2] = {DER_TAG_NULL, 0};
    return Buf_CopyOut(out, outLen, NULL_ELEMENT, sizeof NULL_ELEMENT);
}

KfResult DER_EncodeMultibyteUint(u32 tag, const void* value, u8* out, u32* outLen) {
    if (value == nullptr) return KF_ERR_BAD_ARGUMENT;
    DerBlob b = Field_Load<DerBlob>(value);
    // This must come before encodeMagnitude, which reads the first byte without checking the
    // length.
    if (isEmpty(b)) return emptyValue(outLen);
    return encodeMagnitude(tag, b.data, b.length, out, outLen);
}

KfResult DER_EncodeUint(u32 tag, const void* value, u8* out, u32* outLen) {
    if (value == nullptr) return KF_ERR_BAD_ARGUMENT;
    u32 v = Field_Load<u32>(value);
    // The shifts give big-endian bytes on any host. encodeMagnitude then trims them: 5 becomes 05,
    // 200 becomes 00 C8, and 0 keeps one 00 byte, so zero is still written as an element.
    const u8 be[4] = {static_cast<u8>(v >> 24), static_cast<u8>(v >> 16), static_cast<u8>(v >> 8),
                      static_cast<u8>(v)};
    return encodeMagnitude(tag, be, 4, out, outLen);
}

KfResult DER_EncodeBitString(u32 tag, const void* value, u8* out, u32* outLen) {
    if (value == nullptr) return KF_ERR_BAD_ARGUMENT;
    DerBitString bits = Field_Load<DerBitString>(value);
    if (bits.length == 0 || bits.data == nullptr) return emptyValue(outLen);
    // A single zero byte stands for the empty bit string 03 01 00, whatever unusedBits says.
    if (bits.length == 1 && bits.data[0] == 0) return DER_EncodePrimitive(tag, bits.data, 1, out, outLen);
    // The content starts with the number of unused bits in the last byte. With tag 03, unusedBits
    // 4 and the single data byte A0, the element is 03 02 04 A0.
    const u8 unused = bits.unusedBits;
    DerBlob parts[2] = {{1, &unused}, {bits.length, bits.data}};
    return DER_EncodeConcat(tag, 2, parts, out, outLen);
}

// ---- Decoders -------------------------------------------------------------------------------

KfResult DER_DecodeANY(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                       u8* extra, u32* extraLength) {
    // e.content points into data whatever flags says, because Codec_ReadElement passes
    // DECODE_NOCOPY itself; flags matters only to storeBytes.
    CodecElement e;
    if (KfResult rc = Codec_OpenElement(tag, data, dataLength, extraLength, e); rc != KF_OK)
        return rc;
    const u8* stored = nullptr;
    // The copy starts at data, not at e.content, so the header is kept and DER_EncodeANY can write
    // the blob back unchanged.
    if (KfResult rc = storeBytes(flags, data, e.elementLen, value, extra, extraLength, &stored);
        rc != KF_OK)
        return rc;
    if (Der_TraceOn()) Log_HexDump(LOG_LEVEL_DER, "解ANY结果:", data, static_cast<int>(e.elementLen));
    *dataLength = e.elementLen;
    return KF_OK;
}

KfResult DER_DecodeOctets(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                          u8* extra, u32* extraLength) {
    CodecElement e;
    if (KfResult rc = Codec_OpenElement(tag, data, dataLength, extraLength, e); rc != KF_OK)
        return rc;
    const u8* stored = nullptr;
    // Only the content is stored: 04 02 AB CD gives a blob of two bytes, while *dataLength becomes
    // 4.
    if (KfResult rc =
            storeBytes(flags, e.content, e.contentLen, value, extra, extraLength, &stored);
        rc != KF_OK)
        return rc;
    if (Der_TraceOn())
        Log_HexDump(LOG_LEVEL_DER, "解Octets结果:", e.content, static_cast<int>(e.contentLen));
    *dataLength = e.elementLen;
    return KF_OK;
}

KfResult DER_DecodeBool(u32 tag, const u8* data, u32* dataLength, u32, void* value, u8*,
                        u32* extraLength) {
    CodecElement e;
    if (KfResult rc = Codec_OpenElement(tag, data, dataLength, extraLength, e); rc != KF_OK)
        return rc;
    if (e.contentLen == 0) return KF_ERR_DER_MALFORMED;   // a NULL tag lets empty content through
    // Only the first content byte counts, and any nonzero value gives 1, so 01 decodes like FF.
    u32 truth = e.content[0] != 0 ? 1 : 0;
    if (value != nullptr) Field_Store(value, truth);
    if (Der_TraceOn()) Log_Printf(LOG_LEVEL_DER, "解Bool结果:%d\n", static_cast<int>(truth));
    *extraLength = 0;
    *dataLength = e.elementLen;
    return KF_OK;
}

KfResult DER_DecodeNull(u32 tag, const u8* data, u32* dataLength, u32, void* value, u8*,
                        u32* extraLength) {
    if (!Codec_ArgsOk(data, dataLength, extraLength)) return KF_ERR_BAD_ARGUMENT;
    // The length test comes first so that both bytes may be read. Only the short form of length
    // zero passes: 05 81 00 is refused because its second byte is 81.
    if (*dataLength < 2 || data[0] != tag || data[1] != 0) return KF_ERR_DER_MALFORMED;
    if (value != nullptr) Field_Store(value, u32{0});
    *extraLength = 0;
    *dataLength = 2;
    return KF_OK;
}

KfResult DER_DecodeMultibyteUint(u32 tag, const u8* data, u32* dataLength, u32 flags,
                                 void* value, u8* extra, u32* extraLength) {
    CodecElement e;
    if (KfResult rc = Codec_OpenElement(tag, data, dataLength, extraLength, e); rc != KF_OK)
        return rc;
    // One leading zero byte (the sign octet of X.690 8.3.2) is dropped; no sign handling.
    if (e.contentLen > 1 && e.content[0] == 0) {
        // elementLen stays as it was, so the caller still steps over the dropped byte: 02 02 00 80
        // stores the one byte 80 and sets *dataLength to 4. A lone 00 is kept as the number zero.
        ++e.content;
        --e.contentLen;
    }
    const u8* stored = nullptr;
    if (KfResult rc =
            storeBytes(flags, e.content, e.contentLen, value, extra, extraLength, &stored);
        rc != KF_OK)
        return rc;
    if (Der_TraceOn())
        Log_HexDump(LOG_LEVEL_DER, "解MultibyteUint结果:", e.content, static_cast<int>(e.contentLen));
    *dataLength = e.elementLen;
    return KF_OK;
}

KfResult DER_DecodeUint(u32 tag, const u8* data, u32* dataLength, u32, void* value, u8*,
                        u32* extraLength) {
    CodecElement e;
    if (KfResult rc = Codec_OpenElement(tag, data, dataLength, extraLength, e); rc != KF_OK)
        return rc;
    // The zero byte has to go before the width check: 00 FF FF FF FF is five bytes long but still
    // fits in a u32.
    if (e.contentLen > 1 && e.content[0] == 0) {
        ++e.content;
        --e.contentLen;
    }
    if (e.contentLen > 4) return KF_ERR_DER_MALFORMED;
    u32 v = 0;
    // The bytes are read as big-endian and unsigned: 01 00 gives 1, then 256, and a lone FF gives
    // 255.
    for (u32 i = 0; i < e.contentLen; ++i) v = (v << 8) | e.content[i];
    if (value != nullptr) Field_Store(value, v);
    if (Der_TraceOn())
        Log_HexDump(LOG_LEVEL_DER, "解Uint结果:", e.content, static_cast<int>(e.contentLen));
    *extraLength = 0;
    *dataLength = e.elementLen;
    return KF_OK;
}

KfResult DER_DecodeBitString(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                             u8* extra, u32* extraLength) {
    CodecElement e;
    if (KfResult rc = Codec_OpenElement(tag, data, dataLength, extraLength, e); rc != KF_OK)
        return rc;
    // The unused-bit count must be there; without this check the contentLen - 1 below would wrap
    // round.
    if (e.contentLen == 0) return KF_ERR_DER_MALFORMED;
    const u8* stored = nullptr;
    // value is passed as null because storeBytes would write a DerBlob, while this field is a
    // DerBitString. It is filled below from stored.
    if (KfResult rc = storeBytes(flags, e.content + 1, e.contentLen - 1, nullptr, extra,
                                 extraLength, &stored);
        rc != KF_OK)
        return rc;
    // For 03 02 04 A0 the field gets length 1, data at the byte A0 and unusedBits 4. In a sizing
    // call stored is null, so only the length and the count are meaningful.
    if (value != nullptr) {
        DerBitString bits{};   // value-initialised: the padding after unusedBits is zero too
        bits.length = e.contentLen - 1;
        bits.data = stored;
        bits.unusedBits = e.content[0];
        Field_Store(value, bits);
    }
    if (Der_TraceOn())
        Log_HexDump(LOG_LEVEL_DER, "解BitString结果:", e.content + 1,
                    static_cast<int>(e.contentLen - 1));
    *dataLength = e.elementLen;
    return KF_OK;
}

}  // namespace kf
