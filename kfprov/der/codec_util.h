// codec_util.h - what the primitive codecs share: record field access and the extra area.
#pragma once

#include <cstring>

#include "der_header.h"
#include "log.h"

namespace kf {

// Record fields are 4-byte aligned at best, so they are read and written by copy.
template <class T>
inline T Field_Load(const void* field) {
    T v;
    std::memcpy(&v, field, sizeof v);
    return v;
}
template <class T>
inline void Field_Store(void* field, const T& v) {
    std::memcpy(field, &v, sizeof v);
}

// Codec_PlaceExtra negotiates len bytes of the extra area: with extra null only *extraLength =
// len (result 0); a capacity below len gives 8; otherwise the bytes are copied (when src is not
// null), *placed points at them and *extraLength = len.
inline KfResult Codec_PlaceExtra(u8* extra, u32* extraLength, const void* src, u32 len,
                                 u8** placed) {
    u32 capacity = *extraLength;
    *extraLength = len;
    *placed = nullptr;
    if (extra == nullptr) return KF_OK;
    if (capacity < len) return KF_ERR_BUFFER_TOO_SMALL;
    if (src != nullptr && len != 0) std::memcpy(extra, src, len);
    *placed = extra;
    return KF_OK;
}

// The element a content decoder reads: its content in place and the whole element's length.
struct CodecElement {
    const u8* content = nullptr;
    u32 contentLen = 0;
    u32 elementLen = 0;
};

// Codec_ArgsOk is the argument check every decoder starts with.
inline bool Codec_ArgsOk(const u8* data, const u32* dataLength, const u32* extraLength) {
    return data != nullptr && dataLength != nullptr && extraLength != nullptr;
}

// Codec_ReadElement reads the element at data (dataLength bytes available) with the expected
// tag, the content in place. Results of DER_ReadPrimitive.
inline KfResult Codec_ReadElement(u32 tag, const u8* data, u32 dataLength, CodecElement& e) {
    u32 found = tag;
    e.elementLen = dataLength;
    e.contentLen = 0;
    return DER_ReadPrimitive(&found, data, &e.elementLen, DECODE_NOCOPY, &e.content,
                             &e.contentLen);
}

// Codec_OpenElement is the prologue of the content decoders: the argument check (60), then
// Codec_ReadElement.
inline KfResult Codec_OpenElement(u32 tag, const u8* data, const u32* dataLength,
                                  const u32* extraLength, CodecElement& e) {
    if (!Codec_ArgsOk(data, dataLength, extraLength)) return KF_ERR_BAD_ARGUMENT;
    return Codec_ReadElement(tag, data, *dataLength, e);
}

// The DER trace is written at a level the call log's mask filters out; the check lets the
// decoders skip building its arguments.
inline bool Der_TraceOn() { return Log_Enabled(LOG_LEVEL_DER); }

}  // namespace kf
