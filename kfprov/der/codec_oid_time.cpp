// The OBJECT IDENTIFIER and time codecs.
#include <cstdio>

#include "codec_util.h"
#include "der_codec.h"
#include "der_oid.h"
#include "der_tags.h"
#include "der_time.h"

namespace kf {
namespace {

// Converts object identifiers and times between record fields and DER. An identifier is a pointer
// to dotted text in the record, and its decoded text is placed in the extra area. Times are
// written as digits with a closing Z; both time decoders run through one routine, which brings the
// year to four digits and leaves the parsing to DateTime_FromText. The content limit here also
// sizes that routine's text buffer.
constexpr u32 TIME_MAX_CONTENT = 20;

KfResult encodeTimeText(u32 tag, const char* text, int len, u8* out, u32* outLen) {
    // snprintf reports an output error as a negative number, which the cast below would turn into
    // a huge length.
    if (len < 0) return KF_ERR_DER_MALFORMED;
    return DER_EncodePrimitive(tag, reinterpret_cast<const u8*>(text), static_cast<u32>(len), out,
                               outLen);
}

}  // namespace

KfResult DER_EncodeObjectId(u32 tag, const void* value, u8* out, u32* outLen) {
    if (value == nullptr) return KF_ERR_BAD_ARGUMENT;
    const char* text = Field_Load<const char*>(value);
    // Null text is the empty value; an empty string is not, and goes on to Oid_TextToDer.
    if (text == nullptr) {
        if (outLen != nullptr) *outLen = 0;
        return KF_OK;
    }
    // Oid_TextToDer is given no buffer size, so it relies on this array having OID_MAX_CONTENT
    // bytes.
    u8 content[OID_MAX_CONTENT];
    u32 len = 0;
    if (KfResult rc = Oid_TextToDer(text, content, &len); rc != KF_OK) return rc;
    return DER_EncodePrimitive(tag, content, len, out, outLen);
}

KfResult DER_EncodeUTCTime(u32 tag, const void* value, u8* out, u32* outLen) {
    if (value == nullptr) return KF_ERR_BAD_ARGUMENT;
    DateTime dt = Field_Load<DateTime>(value);
    char text[32];
    // Only two year digits are kept, so 2024 becomes 24. The decoder maps them to 1970 to 2069,
    // and a year outside that range does not come back: 1969 is written as 69 and read as 2069.
    int len = std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", dt.year % 100,
                            dt.month, dt.day, dt.hour, dt.minute, dt.second);
    return encodeTimeText(tag, text, len, out, outLen);
}

KfResult DER_EncodeGeneralTime(u32 tag, const void* value, u8* out, u32* outLen) {
    if (value == nullptr) return KF_ERR_BAD_ARGUMENT;
    DateTime dt = Field_Load<DateTime>(value);
    char text[32];
    int len = std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", dt.year, dt.month,
                            dt.day, dt.hour, dt.minute, dt.second);
    return encodeTimeText(tag, text, len, out, outLen);
}

KfResult DER_DecodeObjectId(u32 tag, const u8* data, u32* dataLength, u32, void* value,
                            u8* extra, u32* extraLength) {
    CodecElement e;
    if (KfResult rc = Codec_OpenElement(tag, data, dataLength, extraLength, e); rc != KF_OK)
        return rc;
    // This must precede Oid_DerToText, which is not told the size of text.
    if (e.contentLen < OID_MIN_DECODED || e.contentLen > OID_MAX_DECODED) return KF_ERR_OID_LENGTH;
    char text[OID_MAX_DECODED_TEXT];
    u32 textLen = Oid_DerToText(e.content, e.contentLen, text);
    // The text always lives in the extra area, also with DECODE_NOCOPY.
    u8* placed = nullptr;
    if (KfResult rc = Codec_PlaceExtra(extra, extraLength, text, textLen, &placed); rc != KF_OK)
        return rc;
    // In a sizing call placed is null, so the field receives a null pointer.
    if (value != nullptr) Field_Store(value, reinterpret_cast<const char*>(placed));
    if (Der_TraceOn())
        Log_HexDump(LOG_LEVEL_DER, "解ObjectId结果:", reinterpret_cast<const u8*>(text),
                    static_cast<int>(textLen));
    *dataLength = e.elementLen;
    return KF_OK;
}

KfResult DER_DecodeUTCTime(u32 tag, const u8* data, u32* dataLength, u32, void* value, u8*,
                           u32* extraLength) {
    if (!Codec_ArgsOk(data, dataLength, extraLength)) return KF_ERR_BAD_ARGUMENT;
    // The tag decides how the year is read, so it must be one of these two; a context tag is
    // refused.
    if (tag != DER_TAG_UTC_TIME && tag != DER_TAG_GENERALIZED_TIME) return KF_ERR_DER_MALFORMED;
    CodecElement e;
    if (KfResult rc = Codec_ReadElement(tag, data, *dataLength, e); rc != KF_OK) return rc;
    // Keeps the copy inside text: two century digits, at most 19 content bytes and the NUL make 22
    // of its 23 bytes.
    if (e.contentLen > TIME_MAX_CONTENT) return KF_ERR_DER_MALFORMED;
    // UTCTime has two-digit years: 70 to 99 are 1970 to 1999, 00 to 69 are 2000 to 2069.
    char text[2 + TIME_MAX_CONTENT + 1];
    u32 len = 0;
    if (tag == DER_TAG_UTC_TIME) {
        // DateTime_FromText expects four year digits, so 240305070809Z becomes 20240305070809.
        text[len++] = e.content[0] >= '7' ? '1' : '2';
        text[len++] = e.content[0] >= '7' ? '9' : '0';
    }
    // Testing i + 1 avoids contentLen - 1, which would wrap round for a length of 0.
    for (u32 i = 0; i + 1 < e.contentLen; ++i)   // all but the 'Z'
        text[len++] = static_cast<char>(e.content[i]);
    text[len] = '\0';
    DateTime dt = {};
    // No failure is reported from here: fields that can't be parsed are left zero.
    DateTime_FromText(text, &dt, false);
    if (value != nullptr) Field_Store(value, dt);
    if (Der_TraceOn()) Log_Printf(LOG_LEVEL_DER, "解Time结果:%s\n", text);
    *extraLength = 0;
    *dataLength = e.elementLen;
    return KF_OK;
}

KfResult DER_DecodeGeneralTime(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                               u8* extra, u32* extraLength) {
    // The century is chosen by tag, not by table row, so a UTCTime element decodes correctly here
    // too.
    return DER_DecodeUTCTime(tag, data, dataLength, flags, value, extra, extraLength);
}

}  // namespace kf
