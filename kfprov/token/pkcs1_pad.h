// pkcs1_pad.h - PKCS#1 v1.5 blocks (RFC 8017 section 7.2 and 8.2; block types 0, 1
// and 2 of RFC 2313).
#pragma once

#include "kfprov.h"

namespace kf {

// A type 2 block carries at least 8 random padding bytes (RFC 8017 section 7.2.1).
enum { PKCS1_MIN_PADDING = 8 };

// PKCS1_PadBlock builds a k-byte block (k = blockLen) 00 || type || padding || 00 || in under
// the output-buffer convention. Padding is zeros (type 0), 0xFF (type 1) or non-zero random
// bytes (type 2), at least one byte for types 1 and 2. Type 0 takes inputs up to k bytes, with
// zeros in front when fewer than three bytes are left. Results: 0, 8; 50 type above 2; 51
// input too long; 2 the random source failed.
KfResult PKCS1_PadBlock(const u8* in, u32 inLen, u32 blockType, u32 blockLen, u8* out,
                        u32* outLen);

// PKCS1_CheckTypeTwo examines a k-byte decrypted block in constant time: the result is an
// all-ones mask when the block is 00 02 PS 00 M with at least 8 non-zero bytes of PS, else 0.
// *messageLen receives the length of M (meaningless when the mask is 0). Neither the branches
// nor the memory accesses depend on the block's bytes.
u32 PKCS1_CheckTypeTwo(const u8* block, u32 k, u32* messageLen);

// PKCS1_MoveToFront moves the last len bytes of a k-byte buffer to its start and zeroes the
// rest, with branches and accesses that depend on k only (len may be secret; len <= k).
void PKCS1_MoveToFront(u8* buf, u32 k, u32 len);

}  // namespace kf
