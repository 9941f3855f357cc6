// ecc.h - the encodings around elliptic-curve keys and values (SEC 1 2.3.3 points, RFC 3279
// ECDSA-Sig-Value); no curve arithmetic.
#pragma once

#include "kfprov.h"

namespace kf {

constexpr u32 ECC_WORK_SIZE = 256;        // the decoders assemble their output here
constexpr u32 ECC_SIGN_MAX_COMPONENT = ECC_WORK_SIZE / 2;
constexpr u32 ECC_ENCED_MAX_COMPONENT = ECC_WORK_SIZE / 4;

// Ecc_EncodePublicKey copies the encoded point. Results: 0, 8, 60.
KfResult Ecc_EncodePublicKey(const u8* point, u32 pointLen, u8* out, u32* outLen);
// Ecc_DecodePublicKey copies the coordinates after the leading 04. Results: 0, 8, 10, 60.
KfResult Ecc_DecodePublicKey(const u8* encoded, u32 encodedLen, u8* out, u32* outLen);

// Ecc_EncodeNumbers encodes count numbers of componentLen bytes as the struct type (0xC9 or
// 0xCA). Results: 0, 2, 8, 56, 60.
KfResult Ecc_EncodeNumbers(u32 structType, const u8* const* numbers, u32 count, u32 componentLen,
                           u8* out, u32* outLen);
// Ecc_DecodeNumbers decodes the struct type and writes its count numbers right-aligned in slots
// of the longest one's width. Results: 0, 2, 8, 52, 53, 56 (a number wider than maxComponent),
// 60.
KfResult Ecc_DecodeNumbers(u32 structType, u32 count, u32 maxComponent, const u8* der,
                           u32 derLen, u8* out, u32* outLen);

}  // namespace kf
