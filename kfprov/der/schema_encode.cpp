// The schema encoder. One walker serves both passes: with a counting sink it measures, with a
// filling sink it writes into a buffer of exactly the measured size. In the filling pass every
// node is first sized by the same walker with a counting sink, so absent members are never
// written and a node never needs more room than it was measured at; the filling sink refuses
// (and asserts against) any write past its capacity.
#include <cassert>
#include <cstring>

#include "buffer.h"
#include "der_header.h"
#include "schema_walk.h"

namespace kf {
namespace {

// A DER length never exceeds 32 bits: content sums above this are refused.
constexpr u32 MAX_ENCODED = 0xFFFFFFFFu - 8;

class CountSink {
public:
    static constexpr bool MEASURING = true;
    u32 pos() const { return pos_; }
    void rewind(u32 p) { pos_ = p; }
    KfResult leaf(const DerCodec& codec, u32 tag, const u8* value) {
        u32 len = 0;
        if (KfResult rc = codec.encode(tag, value, nullptr, &len); rc != KF_OK) return rc;
        return add(len);
    }
    KfResult insertHeader(u32, u32, u32 contentLength) {
        return add(DER_HeaderSize(contentLength, true));
    }
    void retag(u32, u32) {}

private:
    KfResult add(u32 n) {
        if (n > MAX_ENCODED - pos_) return KF_ERR_DER_MALFORMED;
        pos_ += n;
        return KF_OK;
    }
    u32 pos_ = 0;
};

class FillSink {
public:
    static constexpr bool MEASURING = false;
    FillSink(u8* out, u32 capacity) : out_(out), cap_(capacity) {}
    u32 pos() const { return pos_; }
    u32 room() const { return cap_ - pos_; }
    void rewind(u32 p) { pos_ = p; }
    KfResult leaf(const DerCodec& codec, u32 tag, const u8* value) {
        u32 room = cap_ - pos_;
        KfResult rc = codec.encode(tag, value, out_ + pos_, &room);
        if (rc == KF_ERR_BUFFER_TOO_SMALL) return overrun();
        if (rc != KF_OK) return rc;
        pos_ += room;
        return KF_OK;
    }
    // Puts a header in front of the contentLength bytes written from start.
    KfResult insertHeader(u32 start, u32 tag, u32 contentLength) {
        u32 h = DER_HeaderSize(contentLength, true);
        if (h > cap_ - pos_) return overrun();
        std::memmove(out_ + start + h, out_ + start, contentLength);
        DER_WriteHeader(out_ + start, tag, contentLength);
        pos_ += h;
        return KF_OK;
    }
    // [n] IMPLICIT: the context tag replaces the element's tag and keeps its constructed bit.
    void retag(u32 start, u32 n) {
        out_[start] = static_cast<u8>(DER_CONTEXT | n | (out_[start] & DER_CONSTRUCTED));
    }
    KfResult overrun() {
        assert(false && "the fill pass passed the measured size");
        return KF_ERR_BUFFER_TOO_SMALL;
    }

private:
    u8* out_;
    u32 cap_;
    u32 pos_ = 0;
};

template <class Sink>
KfResult encodeNode(const AsnNode& node, const u8* value, Sink& sink, u32 depth);

// Selects the alternative of a CHOICE (by number) or CASE (by position) and encodes it.
template <class Sink>
KfResult encodeChoice(const AsnNode& node, const u8* value, Sink& sink, u32 depth) {
    u32 selector = Load32(value);
    if (selector == 0) return (node.flags & NF_OPTIONAL) != 0 ? KF_OK : KF_ERR_DER_MALFORMED;
    const AsnNode* alt = nullptr;
    if (Node_Kind(node) == NodeKind::Case) {
        if (selector <= node.count) alt = &node.members[selector - 1];
    } else {
        for (u32 i = 0; i < node.count && alt == nullptr; ++i)
            if (Node_TagNumber(node.members[i]) == (selector & 0xFFFFu)) alt = &node.members[i];
    }
    if (alt == nullptr) return KF_ERR_DER_MALFORMED;
    return encodeNode(*alt, value + 4, sink, depth + 1);
}

// Encodes the members (SEQUENCE, SET) or items (SEQUENCE OF, SET OF) of a constructed node,
// then puts the header in front of them.
template <class Sink>
KfResult encodeConstructed(const AsnNode& node, const u8* value, Sink& sink, u32 depth) {
    u32 start = sink.pos();
    if (Node_Kind(node) == NodeKind::SequenceOf) {
        DerArray list;
        std::memcpy(&list, value, sizeof list);
        const u8* items = static_cast<const u8*>(list.items);
        u32 stride = Align4(node.members[0].size);
        if (list.count != 0 && items == nullptr) return KF_ERR_BAD_ARGUMENT;
        for (u32 i = 0; i < list.count; ++i) {
            const u8* item = items + static_cast<size_t>(i) * stride;
            if (KfResult rc = encodeNode(node.members[0], item, sink, depth + 1); rc != KF_OK) return rc;
        }
    } else {
        const u8* member = value;
        for (u32 i = 0; i < node.count; ++i) {
            if (KfResult rc = encodeNode(node.members[i], member, sink, depth + 1); rc != KF_OK) return rc;
            member += Align4(node.members[i].size);
        }
    }
    return sink.insertHeader(start, Node_LowTag(node), sink.pos() - start);
}

// X.690 11.5: a DEFAULT value is not encoded. Only BOOLEAN and INTEGER members carry one.
bool isDefaultValue(const AsnNode& node, const u8* value, u32 len) {
    u32 low = Node_LowTag(node);
    return (node.flags & NF_DEFAULT) != 0 && len == 3 && (low == 1 || low == 2) &&
           Load32(value) == (node.flags & NF_NUMBER_MASK);
}

// An encoding of 0 or 1 byte is no element; an empty element (05 00, 30 00) of an OPTIONAL
// member is dropped, except for algorithm parameters, which keep their NULL.
bool isAbsent(const AsnNode& node, u32 len) {
    if (len <= 1) return true;
    return len == 2 && (node.flags & NF_OPTIONAL) != 0 && (node.flags & NF_KEEP_EMPTY) == 0;
}

template <class Sink>
KfResult encodeNode(const AsnNode& node, const u8* value, Sink& sink, u32 depth) {
    if (depth > SCHEMA_MAX_DEPTH) return KF_ERR_DER_MALFORMED;
    u32 measured = 0;
    if constexpr (!Sink::MEASURING) {
        CountSink count;
        if (KfResult rc = encodeNode(node, value, count, depth); rc != KF_OK) return rc;
        measured = count.pos();
        if (measured == 0) return KF_OK;   // absent: nothing to write
        if (measured > sink.room()) return sink.overrun();
    }
    u32 start = sink.pos();
    KfResult rc = KF_OK;
    switch (Node_Kind(node)) {
    case NodeKind::Choice:
    case NodeKind::Case:
        rc = encodeChoice(node, value, sink, depth);
        break;
    case NodeKind::SequenceOf:
    case NodeKind::Sequence:
        rc = encodeConstructed(node, value, sink, depth);
        break;
    case NodeKind::Whole:
    case NodeKind::Primitive:
        if (node.codec == nullptr) return KF_ERR_DER_MALFORMED;
        rc = sink.leaf(*node.codec, Node_Kind(node) == NodeKind::Whole ? 0xFEu : Node_LowTag(node),
                       value);
        break;
    }
    if (rc != KF_OK) return rc;
    u32 len = sink.pos() - start;
    if (isAbsent(node, len) || isDefaultValue(node, value, len)) {
        sink.rewind(start);
        return KF_OK;
    }
    if ((node.flags & NF_CONTEXT) != 0) {
        if ((node.flags & NF_EXPLICIT) != 0) {
            rc = sink.insertHeader(start, 0xA0u + Node_TagNumber(node), len);
            if (rc != KF_OK) return rc;
        } else {
            sink.retag(start, Node_TagNumber(node));
        }
    }
    if constexpr (!Sink::MEASURING) {
        assert(sink.pos() - start == measured);
        if (sink.pos() - start != measured) return sink.overrun();
    }
    return KF_OK;
}

}  // namespace

KfResult ASN_EncodeObject(const AsnNode* node, const void* value, u8* out, u32* outLen) {
    if (node == nullptr || value == nullptr || outLen == nullptr) return KF_ERR_BAD_ARGUMENT;
    const u8* record = static_cast<const u8*>(value);
    CountSink measure;
    if (KfResult rc = encodeNode(*node, record, measure, 0); rc != KF_OK) return rc;
    u32 needed = measure.pos();
    bool writeNow = false;
    KfResult rc = Buf_CheckOut(out, outLen, needed, writeNow);
    if (!writeNow) return rc;
    FillSink fill(out, needed);
    if (KfResult frc = encodeNode(*node, record, fill, 0); frc != KF_OK) return frc;
    assert(fill.pos() == needed);
    return fill.pos() == needed ? KF_OK : KF_ERR_BUFFER_TOO_SMALL;
}

KfResult X509_EncodeObject(u32, u32 structType, const void* record, u8* out, u32* outLen) {
    if (record == nullptr || outLen == nullptr) return KF_ERR_BAD_ARGUMENT;
    int row = Schema_Find(structType);
    if (row < 0) return KF_ERR_DER_MALFORMED;
    return ASN_EncodeObject(&SCHEMA_TABLE[row].node, record, out, outLen);
}

}  // namespace kf
