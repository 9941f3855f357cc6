// der_schema.h - the schema codec: one table-driven encoder and one decoder over node trees.
//
// A schema node describes one member of a structure and, at once, its place in the record that
// callers fill before encoding and read after decoding. The struct type codes of kfprov.h select
// a top-level node in the schema table.
#pragma once

#include "der_codec.h"
#include "kfprov.h"

namespace kf {

// Node tag: low byte the DER tag, or a pseudo-tag; high byte 0xFE marks a node whose codec takes
// the complete element (low byte 0: any tag).
constexpr u16 TAG_CHOICE = 0x00F0;
constexpr u16 TAG_CASE = 0x00FC;
constexpr u16 TAG_WHOLE = 0xFE00;

// Node flags. Bits 0-7 hold the node's number: context tag [n] (bits 0-4), CHOICE alternative
// number, or DEFAULT value.
constexpr u16 NF_NUMBER_MASK = 0x00FF;
constexpr u16 NF_TAG_NUMBER_MASK = 0x001F;
constexpr u16 NF_OPTIONAL = 0x0100;
constexpr u16 NF_DEFAULT = 0x0200;    // BOOLEAN and INTEGER only
constexpr u16 NF_EXPLICIT = 0x0400;
constexpr u16 NF_IMPLICIT = 0x0800;   // documents implicit tagging; no effect of its own
constexpr u16 NF_CONTEXT = 0x1000;    // context-specific tag [n]
// An OPTIONAL member whose empty element (05 00) is written: the encoder drops every other
// empty OPTIONAL member, but algorithm parameters keep their NULL.
constexpr u16 NF_KEEP_EMPTY = 0x2000;

constexpr u16 COUNT_SEQUENCE_OF = 0xFFFF;

struct AsnNode {
    const char* name;           // member or structure name, as traces print it
    u16 tag;
    u16 size;                   // bytes of the node's value in the enclosing record
    u16 flags;
    u16 count;                  // members, or COUNT_SEQUENCE_OF
    const AsnNode* members;     // count members, or the element node of a SEQUENCE OF / SET OF
    const DerCodec* codec;      // leaves only
};

enum class NodeKind : u32 { Choice, Case, Whole, SequenceOf, Sequence, Primitive };

// Node_Kind decides a node's kind: CHOICE, CASE, whole element, constructed (SEQUENCE OF when
// count is COUNT_SEQUENCE_OF), else primitive.
constexpr NodeKind Node_Kind(const AsnNode& node) {
    u32 low = node.tag & 0xFFu;
    if (low == TAG_CHOICE) return NodeKind::Choice;
    if (low == TAG_CASE) return NodeKind::Case;
    if ((node.tag & 0xFF00u) == TAG_WHOLE) return NodeKind::Whole;
    if ((low & 0x20u) != 0)
        return node.count == COUNT_SEQUENCE_OF ? NodeKind::SequenceOf : NodeKind::Sequence;
    return NodeKind::Primitive;
}

constexpr u32 Align4(u32 n) { return (n + 3u) & ~3u; }

// One row per structure type: the code and the top-level node together.
struct SchemaRow {
    u32 structType;
    AsnNode node;
};

constexpr u32 SCHEMA_ROWS = 35;
extern const SchemaRow SCHEMA_TABLE[SCHEMA_ROWS];

// Schema_Find returns the row index of the struct type (the last row with that code), or -1.
int Schema_Find(u32 structType);

// ASN_EncodeObject encodes the record at value by the node under the output-buffer convention.
// An absent member gives *outLen 0. Results: 0, 2, 8, 56, 60. A value the schema refuses is
// found while sizing, before anything is written; only a failed allocation can leave out
// partly written.
KfResult ASN_EncodeObject(const AsnNode* node, const void* value, u8* out, u32* outLen);

// ASN_DecodeObject decodes the node from *dataLength bytes at data into the record at value
// (null: sizes only) and its variable data into extra (null: sizes only; capacity *extraLength).
// On success *dataLength is the bytes consumed and *extraLength the extra bytes used.
// Results: 0, 2, 8, 52, 53, 56, 60.
KfResult ASN_DecodeObject(const AsnNode* node, const u8* data, u32* dataLength, u32 flags,
                          void* value, u8* extra, u32* extraLength);

// X509_EncodeObject encodes a record of the struct type. encodingType is not interpreted.
// Results: 0, 2, 8, 56 unknown struct type or a value the schema refuses, 60.
KfResult X509_EncodeObject(u32 encodingType, u32 structType, const void* record, u8* out,
                           u32* outLen);

// X509_DecodeObject decodes *derLen bytes of der as the struct type into one heap block (the
// record followed by its variable data) that the caller releases with ASN_FreeObject. On
// success *derLen is the length decoded; on failure *object is null, nothing stays allocated
// and *derLen is unchanged. Results: 0, 2, 52, 53, 56, 60.
KfResult X509_DecodeObject(u32 encodingType, u32 structType, const u8* der, u32* derLen,
                           u32 flags, void** object);

// ASN_FreeObject wipes and releases a block from X509_DecodeObject; null is fine.
void ASN_FreeObject(void* object);

}  // namespace kf
