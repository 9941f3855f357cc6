// The output-buffer convention: size queries, the too-small result and the copy out.
#include "buffer.h"

#include <cstring>

namespace kf {

KfResult Buf_CheckOut(const void* out, u32* outLen, u32 needed, bool& writeNow) {
    writeNow = false;
    if (outLen == nullptr) return KF_OK;
    if (out == nullptr) {
        *outLen = needed;
        return KF_OK;
    }
    if (*outLen < needed) {
        *outLen = needed;
        return KF_ERR_BUFFER_TOO_SMALL;
    }
    *outLen = needed;
    writeNow = true;
    return KF_OK;
}

KfResult Buf_CopyOut(u8* out, u32* outLen, const void* data, u32 len) {
    bool writeNow = false;
    KfResult rc = Buf_CheckOut(out, outLen, len, writeNow);
    if (writeNow && len != 0) std::memcpy(out, data, len);
    return rc;
}

}  // namespace kf
