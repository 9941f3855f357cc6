// pkcs1_pad.h - PKCS#1 v1.5 encryption blocks (RFC 8017 section 7.2 and 8.2; block types 0, 1
// and 2 of RFC 2313).
#pragma once

#include "kfprov.h"

namespace kf {

// PKCS1_PadBlock builds a k-byte block (k = blockLen) 00 || type || padding || 00 || in under
// the output-buffer convention. Padding is zeros (type 0), 0xFF (type 1) or non-zero random
// bytes (type 2), at least one byte for types 1 and 2. Type 0 takes inputs up to k bytes, with
// zeros in front when fewer than three bytes are left. Results: 0, 8; 50 type above 2; 51
// input too long; 2 the random source failed.
KfResult PKCS1_PadBlock(const u8* in, u32 inLen, u32 blockType, u32 blockLen, u8* out,
                        u32* outLen);

// PKCS1_UnpadBlock recovers the message of a block: byte 0 must be 0 and byte 1 a type of at
// most 2 (else 10); type 1 padding must be 0xFF bytes (else 10). A padding that never reaches
// its zero separator gives an empty message. Stores the type when blockType is not null.
// Results: 0, 8, 10.
KfResult PKCS1_UnpadBlock(const u8* block, u32 blockLen, u32* blockType, u8* out, u32* outLen);

}  // namespace kf
