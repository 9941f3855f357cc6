// der_tags.h - the one-byte tags of X.690 8.1.2 that the DER engine and the certificate toolkit
// read and write: the universal types, the constructed bit and the context-specific class.
#pragma once

#include "kfprov.h"

namespace kf {

constexpr u32 DER_TAG_BOOLEAN = 0x01;
constexpr u32 DER_TAG_INTEGER = 0x02;
constexpr u32 DER_TAG_BIT_STRING = 0x03;
constexpr u32 DER_TAG_OCTET_STRING = 0x04;
constexpr u32 DER_TAG_NULL = 0x05;
constexpr u32 DER_TAG_OID = 0x06;
constexpr u32 DER_TAG_UTF8_STRING = 0x0C;
constexpr u32 DER_TAG_NUMERIC_STRING = 0x12;
constexpr u32 DER_TAG_PRINTABLE_STRING = 0x13;
constexpr u32 DER_TAG_TELETEX_STRING = 0x14;
constexpr u32 DER_TAG_VIDEOTEX_STRING = 0x15;
constexpr u32 DER_TAG_IA5_STRING = 0x16;
constexpr u32 DER_TAG_UTC_TIME = 0x17;
constexpr u32 DER_TAG_GENERALIZED_TIME = 0x18;
constexpr u32 DER_TAG_GRAPHIC_STRING = 0x19;
constexpr u32 DER_TAG_VISIBLE_STRING = 0x1A;
constexpr u32 DER_TAG_GENERAL_STRING = 0x1B;
constexpr u32 DER_TAG_UNIVERSAL_STRING = 0x1C;
constexpr u32 DER_TAG_BMP_STRING = 0x1E;
constexpr u32 DER_TAG_SEQUENCE = 0x30;     // constructed, as DER always writes it
constexpr u32 DER_TAG_SET = 0x31;

constexpr u32 DER_CONSTRUCTED = 0x20;
constexpr u32 DER_CONTEXT = 0x80;          // [n] primitive is DER_CONTEXT + n
constexpr u32 DER_CONTEXT_CONSTRUCTED = DER_CONTEXT | DER_CONSTRUCTED;

}  // namespace kf
