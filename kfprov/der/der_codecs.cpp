// The primitive codec table: each codec's name, encoder and decoder, in the schema's order.
#include "der_codec.h"

namespace kf {

// The order is fixed: schema nodes and traces refer to the codecs by these positions and names.
const DerCodec DER_CODECS[CODEC_COUNT] = {
    {"ANY",           DER_EncodeANY,           DER_DecodeANY},
    {"ObjectId",      DER_EncodeObjectId,      DER_DecodeObjectId},
    {"UTCTime",       DER_EncodeUTCTime,       DER_DecodeUTCTime},
    {"GeneralTime",   DER_EncodeGeneralTime,   DER_DecodeGeneralTime},
    {"Octets",        DER_EncodeOctets,        DER_DecodeOctets},
    {"Bool",          DER_EncodeBool,          DER_DecodeBool},
    {"Null",          DER_EncodeNull,          DER_DecodeNull},
    {"Uint",          DER_EncodeUint,          DER_DecodeUint},
    {"MultibyteUint", DER_EncodeMultibyteUint, DER_DecodeMultibyteUint},
    {"BitString",     DER_EncodeBitString,     DER_DecodeBitString},
    {"BMPString",     DER_EncodeBMPString,     DER_DecodeBMPString},
    {"UTF8String",    DER_EncodeUTF8String,    DER_DecodeUTF8String},
};

}  // namespace kf
