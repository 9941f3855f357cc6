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

// Codec_ReadContent reads the element at data with the expected tag, the content in place.
inline KfResult Codec_ReadContent(u32 tag, const u8* data, u32* dataLength, const u8** content,
                                  u32* contentLength) {
    u32 found = tag;
    *contentLength = 0;
    return DER_ReadPrimitive(&found, data, dataLength, DECODE_NOCOPY, content, contentLength);
}

// The DER trace is written at a level the call log's mask filters out; the check lets the
// decoders skip building its arguments.
inline bool Der_TraceOn() { return Log_Enabled(LOG_LEVEL_DER); }

}  // namespace kf
