// der_codec.h - the twelve primitive codecs of the DER engine.
//
// Each codec turns one kind of leaf value between its record form (a field of a decoded record)
// and one DER element. The schema codec reaches them through the DER_CODECS table; every codec
// is a record of its name (which the decoder trace prints), its encoder and its decoder.
//
// Encoders: (tag, value, out or null, outLen) write one complete element with the given tag
// under the output-buffer convention; an empty value (a DerBlob or DerBitString of length 0 or
// null data, a null OID text) gives *outLen 0 and result 0. Results: 0, 2, 8, 56.
//
// Decoders: (tag, data, dataLength, flags, value or null, extra or null, extraLength). tag is
// the tag found on the element at data; *dataLength holds the bytes available and receives the
// element's length; value is the record field to fill (null: sizes only); extra receives the
// variable-length data under the output-buffer convention (*extraLength: capacity in, bytes
// needed out; extra null: only the size). With DECODE_NOCOPY byte strings point into data.
// Results: 0, 2, 8, 52, 53, 55, 56, 60.
#pragma once

#include "kfprov.h"

namespace kf {

using DerEncodeFn = KfResult (*)(u32 tag, const void* value, u8* out, u32* outLen);
using DerDecodeFn = KfResult (*)(u32 tag, const u8* data, u32* dataLength, u32 flags,
                                 void* value, u8* extra, u32* extraLength);

struct DerCodec {
    const char* name;
    DerEncodeFn encode;
    DerDecodeFn decode;
};

// Positions in DER_CODECS.
enum DerCodecIndex : u32 {
    CODEC_ANY,             // complete element       -> DerBlob of the whole element
    CODEC_OBJECT_ID,       // OBJECT IDENTIFIER      -> pointer to dotted text
    CODEC_UTC_TIME,        // UTCTime                -> DateTime (8-byte slot)
    CODEC_GENERAL_TIME,    // GeneralizedTime        -> DateTime (8-byte slot)
    CODEC_OCTETS,          // OCTET STRING, strings  -> DerBlob of the content
    CODEC_BOOL,            // BOOLEAN                -> u32 0 or 1
    CODEC_NULL,            // NULL                   -> u32 0
    CODEC_UINT,            // INTEGER of 32 bits     -> u32
    CODEC_MULTIBYTE_UINT,  // INTEGER                -> DerBlob, unsigned magnitude
    CODEC_BIT_STRING,      // BIT STRING             -> DerBitString
    CODEC_BMP_STRING,      // BMPString              -> DerBlob, text in the process code page
    CODEC_UTF8_STRING,     // UTF8String             -> DerBlob, text in the process code page
    CODEC_COUNT
};

extern const DerCodec DER_CODECS[CODEC_COUNT];

KfResult DER_EncodeANY(u32 tag, const void* value, u8* out, u32* outLen);
KfResult DER_EncodeObjectId(u32 tag, const void* value, u8* out, u32* outLen);
KfResult DER_EncodeUTCTime(u32 tag, const void* value, u8* out, u32* outLen);
KfResult DER_EncodeGeneralTime(u32 tag, const void* value, u8* out, u32* outLen);
KfResult DER_EncodeOctets(u32 tag, const void* value, u8* out, u32* outLen);
KfResult DER_EncodeBool(u32 tag, const void* value, u8* out, u32* outLen);
KfResult DER_EncodeNull(u32 tag, const void* value, u8* out, u32* outLen);
KfResult DER_EncodeUint(u32 tag, const void* value, u8* out, u32* outLen);
KfResult DER_EncodeMultibyteUint(u32 tag, const void* value, u8* out, u32* outLen);
KfResult DER_EncodeBitString(u32 tag, const void* value, u8* out, u32* outLen);
KfResult DER_EncodeBMPString(u32 tag, const void* value, u8* out, u32* outLen);
KfResult DER_EncodeUTF8String(u32 tag, const void* value, u8* out, u32* outLen);

KfResult DER_DecodeANY(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                       u8* extra, u32* extraLength);
KfResult DER_DecodeObjectId(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                            u8* extra, u32* extraLength);
// DER_DecodeUTCTime reads UTCTime and GeneralizedTime alike, as its tag argument says;
// DER_DecodeGeneralTime is the same decoder under the codec table's GeneralizedTime row.
KfResult DER_DecodeUTCTime(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                           u8* extra, u32* extraLength);
KfResult DER_DecodeGeneralTime(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                               u8* extra, u32* extraLength);
KfResult DER_DecodeOctets(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                          u8* extra, u32* extraLength);
KfResult DER_DecodeBool(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                        u8* extra, u32* extraLength);
KfResult DER_DecodeNull(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                        u8* extra, u32* extraLength);
KfResult DER_DecodeUint(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                        u8* extra, u32* extraLength);
KfResult DER_DecodeMultibyteUint(u32 tag, const u8* data, u32* dataLength, u32 flags,
                                 void* value, u8* extra, u32* extraLength);
KfResult DER_DecodeBitString(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                             u8* extra, u32* extraLength);
KfResult DER_DecodeBMPString(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                             u8* extra, u32* extraLength);
KfResult DER_DecodeUTF8String(u32 tag, const u8* data, u32* dataLength, u32 flags, void* value,
                              u8* extra, u32* extraLength);

}  // namespace kf
