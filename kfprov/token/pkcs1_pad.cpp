// PKCS#1 v1.5 block padding and its removal (block types 0, 1 and 2).
#include "pkcs1_pad.h"

#include <cstring>

#include "buffer.h"
#include "random.h"

namespace kf {
namespace {

// nonZeroRandom fills len bytes with random bytes other than zero: a zero would end the
// padding early on the receiving side.
KfResult nonZeroRandom(u8* out, u32 len) {
    u32 filled = 0;
    while (filled < len) {
        u8 batch[64];
        u32 want = len - filled < sizeof batch ? len - filled : sizeof batch;
        if (KfResult rc = Token_Random(batch, want); rc != KF_OK) return rc;
        for (u32 i = 0; i < want && filled < len; ++i)
            if (batch[i] != 0) out[filled++] = batch[i];
    }
    return KF_OK;
}

}  // namespace

KfResult PKCS1_PadBlock(const u8* in, u32 inLen, u32 blockType, u32 blockLen, u8* out,
                        u32* outLen) {
    bool writeNow = false;
    KfResult rc = Buf_CheckOut(out, outLen, blockLen, writeNow);
    if (!writeNow) return rc;
    if (blockType > 2) return KF_ERR_BLOCK_TYPE;
    if (inLen > blockLen) return KF_ERR_DATA_TOO_LONG;
    // Types 1 and 2 need their type byte and at least one padding byte: with only three bytes
    // left the block would carry no type and could not be unpadded.
    if (blockType != 0 && inLen + 4 > blockLen) return KF_ERR_DATA_TOO_LONG;
    if (in == nullptr && inLen != 0) return KF_ERR_BAD_ARGUMENT;

    u32 start = blockLen - inLen;
    if (inLen != 0) std::memmove(out + start, in, inLen);
    if (inLen + 3 >= blockLen) {          // type 0 only: zeros in front of the input
        std::memset(out, 0, start);
        return KF_OK;
    }
    u32 ps = blockLen - inLen - 3;
    out[0] = 0x00;
    out[1] = static_cast<u8>(blockType);
    out[start - 1] = 0x00;
    if (blockType == 2) return nonZeroRandom(out + 2, ps);
    std::memset(out + 2, blockType == 1 ? 0xFF : 0x00, ps);
    return KF_OK;
}

KfResult PKCS1_UnpadBlock(const u8* block, u32 blockLen, u32* blockType, u8* out, u32* outLen) {
    if (block == nullptr || blockLen < 3) return KF_ERR_BAD_PADDING;
    if (block[0] != 0x00 || block[1] > 2) return KF_ERR_BAD_PADDING;
    u32 type = block[1];
    u32 i = 0;
    for (; i < blockLen - 3; ++i) {
        if (type == 0) {
            if (block[i + 3] != 0) break;
        } else {
            if (block[i + 2] == 0) break;
            if (type == 1 && block[i + 2] != 0xFF) return KF_ERR_BAD_PADDING;
        }
    }
    if (blockType != nullptr) *blockType = type;
    u32 messageLen = blockLen - i - 3;
    return Buf_CopyOut(out, outLen, block + blockLen - messageLen, messageLen);
}

}  // namespace kf
