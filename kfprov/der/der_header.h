// der_header.h - DER element headers and whole primitive elements (X.690 8.1, 10.1).
//
// Tags are one byte; the high-tag-number form is not supported. Lengths are read in the short
// form or the long form with one to three length octets; an indefinite length (0x80) and a
// length of four or more octets read as DER_LENGTH_INVALID, which is longer than any input and
// so refused with KF_ERR_DER_LENGTH by every caller.
#pragma once

#include "der_tags.h"
#include "kfprov.h"

namespace kf {

constexpr u32 DER_LENGTH_INVALID = 0xFFFFFFFFu;

// DER_ReadHeader reads the header at p and returns its length (2 + length octets). It reads only
// what the header occupies but does not know the input's length: callers that hold one use
// DER_ReadHeaderIn.
inline u32 DER_ReadHeader(const u8* p, u32* tag, u32* contentLength) {
    *tag = p[0];
    u32 b = p[1];
    if (b < 0x80) {
        *contentLength = b;
        return 2;
    }
    u32 n = b & 0x7F;
    if (n == 0 || n > 3) {   // content lengths up to 16 777 215
        *contentLength = DER_LENGTH_INVALID;
        return 2;
    }
    u32 len = 0;
    for (u32 i = 0; i < n; ++i) len = (len << 8) | p[2 + i];
    *contentLength = len;
    return 2 + n;
}

// DER_ReadHeaderIn reads the header of the element at p within avail bytes. Returns 0 with the
// tag, content length and header length; 56 when fewer than 2 bytes are available; 53 when the
// length octets run past avail. The content is not checked against avail: see DER_Fits.
inline KfResult DER_ReadHeaderIn(const u8* p, u32 avail, u32* tag, u32* contentLength,
                                 u32* headerLength) {
    if (avail < 2) return KF_ERR_DER_MALFORMED;
    u32 n = p[1] < 0x80 ? 0 : (p[1] & 0x7Fu);
    if (n > 3) n = 0;   // the invalid forms read no octets: their header is the two bytes
    if (2 + n > avail) return KF_ERR_DER_LENGTH;
    *headerLength = DER_ReadHeader(p, tag, contentLength);
    return KF_OK;
}

// DER_Fits reports whether a header and its content lie within avail bytes (no overflow).
inline bool DER_Fits(u32 headerLength, u32 contentLength, u32 avail) {
    return static_cast<unsigned long long>(headerLength) + contentLength <= avail;
}

// DER_HeaderSize returns the octets a header needs for contentLength: 1 length octet below 128,
// else 1 + the significant bytes of the length; plus 1 for the tag when withTag.
u32 DER_HeaderSize(u32 contentLength, bool withTag);

// DER_WriteHeader writes tag and length at out (or only measures with out null) and returns the
// header length.
u32 DER_WriteHeader(u8* out, u32 tag, u32 contentLength);

// DER_EncodePrimitive writes one element (header and content) under the output-buffer
// convention. Results: 0, 8, 56 content too long for a 32-bit length.
KfResult DER_EncodePrimitive(u32 tag, const u8* content, u32 contentLength, u8* out, u32* outLen);

// DER_EncodeConcat writes one element whose content is the parts one after another; parts with
// length 0 or null data are skipped. Output-buffer convention. Results: 0, 8, 56.
KfResult DER_EncodeConcat(u32 tag, u32 count, const DerBlob parts[], u8* out, u32* outLen);

// DER_ReadPrimitive reads one element of *dataLength available bytes. On entry *tag is the tag
// expected (0: any). With DECODE_NOCOPY in flags *content receives the address of the content
// inside data; otherwise *content is a destination of *contentLength bytes (null: report the
// length only). On return *tag and *contentLength describe the element found, and on success
// *dataLength is the whole element's length.
// Results: 0; 8 destination too small; 53 element past the input; 55 other tag; 56 fewer than 2
// bytes, or empty content with a tag other than NULL; 60 null argument.
KfResult DER_ReadPrimitive(u32* tag, const u8* data, u32* dataLength, u32 flags,
                           const u8** content, u32* contentLength);

}  // namespace kf
