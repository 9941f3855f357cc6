// der_oid.h - OBJECT IDENTIFIER content octets <-> dotted decimal text (X.690 8.19).
#pragma once

#include "kfprov.h"

namespace kf {

constexpr u32 OID_MAX_TEXT = 100;          // characters of an OID text the encoder accepts
constexpr u32 OID_MAX_CONTENT = 256;       // content octets a text of OID_MAX_TEXT can need
constexpr u32 OID_MIN_DECODED = 2;         // content octets the decoder accepts
constexpr u32 OID_MAX_DECODED = 30;
// Each content octet yields at most four characters (".127"), plus the NUL.
constexpr u32 OID_MAX_DECODED_TEXT = 4 * OID_MAX_DECODED + 1;

// Oid_TextToDer encodes dotted decimal text as content octets: the first two arcs form one
// subidentifier arc1 * 40 + arc2, each subidentifier is written base-128, most significant group
// first. A text with a single arc gives no octets. Results: 0 with *contentLength set; 56 for a
// text longer than OID_MAX_TEXT, an empty or non-decimal arc, or a subidentifier above 32 bits.
KfResult Oid_TextToDer(const char* text, u8 content[OID_MAX_CONTENT], u32* contentLength);

// Oid_DerToText writes the dotted text of length content octets (text holds 4 * length + 1
// bytes) and returns the text length including its NUL. Arcs are unsigned 32-bit numbers; a
// subidentifier cut off by the end of the content ends there.
u32 Oid_DerToText(const u8* content, u32 length, char* text);

}  // namespace kf
