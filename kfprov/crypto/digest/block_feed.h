// block_feed.h - the 64-byte block buffering that MD5 and SHA-1 share.
#pragma once

#include <cstddef>
#include <cstring>

#include "kfprov.h"

namespace kf {

// Block_Feed appends len bytes to a block buffer that holds `used` bytes: it completes and
// compresses the buffered block, compresses the whole blocks straight from the input, and keeps
// the remainder. compress(blocks, count) runs the compression function over count blocks.
template <class Compress>
void Block_Feed(u8 (&block)[64], u32 used, const u8* data, u32 len, Compress compress) {
    if (used != 0) {
        const u32 take = len < 64 - used ? len : 64 - used;
        std::memcpy(block + used, data, take);
        data += take;
        len -= take;
        used += take;
        if (used < 64) return;
        compress(block, 1u);
    }
    const u32 whole = len / 64;
    compress(data, whole);
    std::memcpy(block, data + size_t(whole) * 64, len % 64);
}

}  // namespace kf
