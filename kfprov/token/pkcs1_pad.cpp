// PKCS#1 v1.5 block padding (block types 0, 1 and 2) and the constant-time check of type 2.
#include "pkcs1_pad.h"

#include <cstring>

#include "buffer.h"
#include "ct.h"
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

u32 PKCS1_CheckTypeTwo(const u8* block, u32 k, u32* messageLen) {
    if (k < 3 + PKCS1_MIN_PADDING) {
        *messageLen = 0;
        return 0;
    }
    u32 good = Ct_IsZero(block[0]) & Ct_Eq(block[1], 2);
    // The first zero byte after the type ends the padding; every byte is looked at.
    u32 looking = ~0u, separator = 0;
    for (u32 i = 2; i < k; ++i) {
        u32 zero = Ct_IsZero(block[i]);
        separator = Ct_Select(looking & zero, i, separator);
        looking &= ~zero;
    }
    good &= ~looking;
    good &= ~Ct_Lt(separator, 2 + PKCS1_MIN_PADDING);
    *messageLen = Ct_Select(good, k - 1 - separator, 0);
    return good;
}

void PKCS1_MoveToFront(u8* buf, u32 k, u32 len) {
    // A left shift by k - len, one power of two at a time: each stage reads every byte at a
    // fixed distance and keeps or replaces it by mask.
    u32 shift = k - len;
    for (u32 step = 1; step < 2 * k; step <<= 1) {
        u32 take = ~Ct_IsZero(shift & step);
        for (u32 i = 0; i < k; ++i) {
            u8 next = i + step < k ? buf[i + step] : 0;
            buf[i] = Ct_SelectU8(take, next, buf[i]);
        }
    }
}

}  // namespace kf
