// buffer.h - the output-buffer convention every byte-returning operation follows.
#pragma once

#include "kfprov.h"

namespace kf {

// Buf_CheckOut negotiates an output of `needed` bytes without writing it. It sets writeNow when
// the caller should write the bytes now. A null outLen: nothing happens, result 0. A null out:
// *outLen = needed, result 0 (a size query). *outLen < needed: *outLen = needed, result 8.
// Otherwise *outLen = needed and writeNow is set (also for needed = 0: writing nothing).
KfResult Buf_CheckOut(const void* out, u32* outLen, u32 needed, bool& writeNow);

// Buf_CopyOut negotiates as Buf_CheckOut and copies len bytes of data when it may.
KfResult Buf_CopyOut(u8* out, u32* outLen, const void* data, u32 len);

}  // namespace kf
