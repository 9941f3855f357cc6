// The schema decoder: one walker over the node tree and the DER, run twice by X509_DecodeObject
// (first for the sizes, then into one block holding the record and its variable data).
#include <atomic>
#include <cstring>

#include "codec_util.h"
#include "der_header.h"
#include "platform.h"
#include "schema_walk.h"

namespace kf {
namespace {

// The nesting level numbers the trace lines. It is shared by every thread without a lock:
// concurrent decodes only garble the numbering.
std::atomic<int> g_loopLevel{0};

struct DecodeCtx {
    u32 flags;
    bool trace;
};

bool isTime(u32 tag) { return tag == DER_TAG_UTC_TIME || tag == DER_TAG_GENERALIZED_TIME; }

// The tag a node expects when the tag t is found: t itself for an any-element node and between
// the two time types, else the node's own tag.
u32 expectedTag(const AsnNode& node, u32 t) {
    u32 low = Node_LowTag(node);
    if ((node.tag & 0xFF00u) == TAG_WHOLE && low == 0) return t;
    if (isTime(t) && isTime(low)) return t;
    return low;
}

bool isChoiceKind(const AsnNode& node) {
    NodeKind k = Node_Kind(node);
    return k == NodeKind::Choice || k == NodeKind::Case;
}

// Finds the alternative of a CHOICE or CASE that the tag t stands for. A CASE alternative with a
// context tag [n] matches 0x80 + n and 0xA0 + n and gives the selector n + 1; other
// alternatives match their own tag and give their number (CHOICE) or position + 1 (CASE).
const AsnNode* findAlternative(const AsnNode& node, u32 t, u32* selector, u32* position) {
    bool isCase = Node_Kind(node) == NodeKind::Case;
    for (u32 i = 0; i < node.count; ++i) {
        const AsnNode& alt = node.members[i];
        if (isCase && (alt.flags & NF_CONTEXT) != 0) {
            u32 n = Node_TagNumber(alt);
            if (t != DER_CONTEXT + n && t != DER_CONTEXT_CONSTRUCTED + n) continue;
            *selector = n + 1;
        } else {
            if (t != Node_LowTag(alt)) continue;
            *selector = isCase ? i + 1 : Node_TagNumber(alt);
        }
        *position = i;
        return &alt;
    }
    return nullptr;
}

// The extra area of one node: its start, its capacity (when filling) and what it has used.
struct Extra {
    u8* base;         // null: sizes only
    u32 capacity;
    u32 used = 0;

    u8* next() const { return base != nullptr ? base + used : nullptr; }
    u32 room() const { return base != nullptr && used < capacity ? capacity - used : 0; }
    // Each node's share is rounded up to 4, so every share starts 4-aligned.
    KfResult take(u32 n) {
        unsigned long long total = static_cast<unsigned long long>(used) + Align4(n);
        if (total > 0xFFFFFFFFull - 3) return KF_ERR_NO_MEMORY;
        if (base != nullptr && total > capacity) return KF_ERR_BUFFER_TOO_SMALL;
        used = static_cast<u32>(total);
        return KF_OK;
    }
};

KfResult decodeNode(const DecodeCtx& ctx, const AsnNode& node, const u8* data, u32* dataLength,
                    u8* value, u8* extra, u32* extraLength, u32 depth);

// The header of the element a node reads: at data + skip, skip being the length of an explicit
// wrapper's header (0 without one).
struct Element {
    u32 skip = 0;
    u32 tag = 0;
    u32 contentLength = 0;
    u32 headerLength = 0;
};

// Matching of the element at data against the node (tag check, context tags, the inner
// element of an explicit wrapper). Returns 0 (match), 55 (not this node's element) or a failure;
// on 0 and 55 *e describes the element at data + e->skip, which lies within avail.
KfResult matchNode(const AsnNode& node, const u8* data, u32 avail, Element* e) {
    u32 t = 0, c = 0, h = 0;
    if (KfResult rc = DER_ReadHeaderIn(data, avail, &t, &c, &h); rc != KF_OK) return rc;
    if (!DER_Fits(h, c, avail)) return KF_ERR_DER_LENGTH;
    *e = Element{0, t, c, h};
    bool context = (node.flags & NF_CONTEXT) != 0;
    bool explicitTag = (node.flags & NF_EXPLICIT) != 0;
    if (!context && !explicitTag && t == expectedTag(node, t)) return KF_OK;
    if (context) {
        u32 n = Node_TagNumber(node);
        if (!explicitTag)
            return t == DER_CONTEXT + n || t == DER_CONTEXT_CONSTRUCTED + n ? KF_OK : KF_ERR_DER_TAG;
        if (t != DER_CONTEXT_CONSTRUCTED + n) return KF_ERR_DER_TAG;
        u32 ih = 0;
        if (DER_ReadHeaderIn(data + h, avail - h, &t, &c, &ih) != KF_OK ||
            !DER_Fits(ih, c, avail - h))
            return KF_ERR_DER_LENGTH;
        *e = Element{h, t, c, ih};
        if (t == expectedTag(node, t)) return KF_OK;
    }
    // Only a CHOICE or CASE can still take the element, through one of its alternatives.
    if (!isChoiceKind(node)) return KF_ERR_DER_TAG;
    if (node.count == 0) return KF_ERR_DER_MALFORMED;
    u32 selector = 0, position = 0;
    return findAlternative(node, t, &selector, &position) != nullptr ? KF_OK : KF_ERR_DER_MALFORMED;
}

// Decodes the children of a constructed node: the members of a SEQUENCE or SET into the record,
// or the items of a SEQUENCE OF or SET OF into an array at the start of the node's extra area.
KfResult decodeChildren(const DecodeCtx& ctx, const AsnNode& node, const u8* content,
                        u32 remaining, u8* value, Extra& extra, u32* consumed, u32 depth) {
    bool array = Node_Kind(node) == NodeKind::SequenceOf;
    u32 count = node.count;
    u32 stride = 0;
    u8* items = nullptr;
    if (array) {
        if (ctx.trace) Log_Printf(LOG_LEVEL_DER, "对数组解码\n");
        count = 0;
        for (u32 pos = 0; pos < remaining; ++count) {
            u32 t = 0, c = 0, h = 0;
            if (DER_ReadHeaderIn(content + pos, remaining - pos, &t, &c, &h) != KF_OK ||
                !DER_Fits(h, c, remaining - pos))
                return KF_ERR_DER_MALFORMED;
            pos += h + c;
        }
        stride = Align4(node.members[0].size);
        items = extra.next();
        if (value != nullptr) Field_Store(value, DerArray{count, items});
        unsigned long long itemsLen = static_cast<unsigned long long>(count) * stride;
        if (itemsLen > 0xFFFFFFFFull) return KF_ERR_NO_MEMORY;
        if (KfResult rc = extra.take(static_cast<u32>(itemsLen)); rc != KF_OK) return rc;
    }
    if (ctx.trace) Log_Printf(LOG_LEVEL_DER, "子项个数=%d\n", static_cast<int>(count));
    u32 offset = 0;
    u32 done = 0;
    for (u32 i = 0; i < count; ++i) {
        if (ctx.trace)
            Log_Printf(LOG_LEVEL_DER, "对子项解码:i=%d/%d\n", static_cast<int>(i), static_cast<int>(count));
        const AsnNode& child = array ? node.members[0] : node.members[i];
        u8* childValue = nullptr;
        if (array) {
            if (items != nullptr) childValue = items + static_cast<size_t>(i) * stride;
        } else if (value != nullptr) {
            childValue = value + offset;
            offset += Align4(child.size);
        }
        u32 len = remaining - done;
        u32 used = extra.room();
        if (KfResult rc = decodeNode(ctx, child, content + done, &len, childValue, extra.next(),
                                     &used, depth + 1);
            rc != KF_OK)
            return rc;
        done += len;
        if (KfResult rc = extra.take(used); rc != KF_OK) return rc;
    }
    *consumed = done;
    return KF_OK;
}

// The matched element at data + el.skip, by the kind of its node.
KfResult decodeMatched(const DecodeCtx& ctx, const AsnNode& node, const u8* data,
                       const Element& el, u8* value, Extra& extra, u32* consumed, u32 depth) {
    const u32 skip = el.skip, t = el.tag, c = el.contentLength, h = el.headerLength;
    const u8* element = data + skip;
    u32 len = h + c;
    if (isChoiceKind(node)) {
        if (ctx.trace)
            Log_Printf(LOG_LEVEL_DER, "对选择(CHOICE)或CASE解码,项数=%d\n", static_cast<int>(node.count));
        u32 selector = 0, position = 0;
        const AsnNode* alt = node.count == 0 ? nullptr : findAlternative(node, t, &selector, &position);
        if (alt == nullptr) return KF_ERR_DER_MALFORMED;
        if (value != nullptr) Store32(value, selector);
        if (ctx.trace)
            Log_Printf(LOG_LEVEL_DER, "解码第i个choice或case子项 i=%d/%d\n", static_cast<int>(position),
                       static_cast<int>(node.count));
        u32 used = extra.room();
        if (KfResult rc = decodeNode(ctx, *alt, element, &len, value != nullptr ? value + 4 : nullptr,
                                     extra.next(), &used, depth + 1);
            rc != KF_OK)
            return rc;
        *consumed = skip + len;
        return extra.take(used);
    }
    u32 e = expectedTag(node, t);
    if (Node_Kind(node) == NodeKind::Whole || (e & DER_CONSTRUCTED) == 0) {
        if (node.codec == nullptr) return KF_ERR_DER_MALFORMED;
        if (ctx.trace) {
            Log_Printf(LOG_LEVEL_DER, "对本原(PRIMITIVE)的项解码\n");
            Log_Printf(LOG_LEVEL_DER, "直接调用解码函数进行解码,Tag=0x%x 解码函数：DER_Decode%s\n", t,
                       node.codec->name);
            Log_HexDump(LOG_LEVEL_DER, "ToBeDecode:", element, static_cast<int>(len));
        }
        u32 used = extra.room();
        if (KfResult rc = node.codec->decode(t, element, &len, ctx.flags, value, extra.next(), &used);
            rc != KF_OK)
            return rc;
        *consumed = skip + len;
        return extra.take(used);
    }
    if (ctx.trace) Log_Printf(LOG_LEVEL_DER, "对结构类型解码\n");
    u32 inner = 0;
    if (KfResult rc = decodeChildren(ctx, node, element + h, c, value, extra, &inner, depth);
        rc != KF_OK)
        return rc;
    *consumed = skip + h + inner;
    return KF_OK;
}

KfResult decodeBody(const DecodeCtx& ctx, const AsnNode& node, const u8* data, u32* dataLength,
                    u8* value, u8* extra, u32* extraLength, u32 depth) {
    u32 avail = *dataLength;
    Extra area{extra, *extraLength};
    *dataLength = 0;
    *extraLength = 0;
    if (value != nullptr) std::memset(value, 0, node.size);
    if (avail == 0) return KF_OK;   // absent: the value stays zero
    if (avail == 1) return KF_ERR_DER_MALFORMED;
    Element el;
    KfResult match = matchNode(node, data, avail, &el);
    if (match != KF_OK && match != KF_ERR_DER_TAG) return match;
    u32 e = expectedTag(node, el.tag);
    if (ctx.trace)
        Log_Printf(LOG_LEVEL_DER, "TAG=0x%x codeLen=0x%x expectTag=0x%x\n", el.tag,
                   el.headerLength + el.contentLength, e);
    if (match == KF_ERR_DER_TAG) {
        // Not this member's element: a DEFAULT takes its value, an OPTIONAL stays zero.
        if ((node.flags & NF_DEFAULT) != 0 && (e == 1 || e == 2)) {
            if (value != nullptr) Store32(value, node.flags & NF_NUMBER_MASK);
            return KF_OK;
        }
        return (node.flags & NF_OPTIONAL) != 0 ? KF_OK : KF_ERR_DER_MALFORMED;
    }
    u32 consumed = 0;
    if (KfResult rc = decodeMatched(ctx, node, data, el, value, area, &consumed, depth);
        rc != KF_OK)
        return rc;
    *dataLength = consumed;
    *extraLength = area.used;
    return KF_OK;
}

// Every call writes a begin and an end trace entry and moves the nesting level around them.
KfResult decodeNode(const DecodeCtx& ctx, const AsnNode& node, const u8* data, u32* dataLength,
                    u8* value, u8* extra, u32* extraLength, u32 depth) {
    if (data == nullptr || dataLength == nullptr || extraLength == nullptr)
        return KF_ERR_BAD_ARGUMENT;
    if (depth > SCHEMA_MAX_DEPTH) return KF_ERR_DER_MALFORMED;
    int level = 0;
    if (ctx.trace) {
        level = ++g_loopLevel;
        Log_CallTrace(LOG_LEVEL_DER, 0, LOG_PHASE_BEGIN, "ASN_DecodeObject",
                      "LoopLevel=%d Ans_Name=%s dwFlags=0x%x\n", level, node.name, ctx.flags);
        Log_HexDump(LOG_LEVEL_DER, "ToBeDecode:", data, static_cast<int>(*dataLength));
    }
    KfResult rc = decodeBody(ctx, node, data, dataLength, value, extra, extraLength, depth);
    if (ctx.trace) {
        Log_CallTrace(LOG_LEVEL_DER, rc, LOG_PHASE_END, "ASN_DecodeObject", " LoopLevel=%d\n", level);
        --g_loopLevel;
    }
    return rc;
}

// A decoded object is one block: a header that remembers the block's size (for the wipe on
// release), then the record, then the extra area.
constexpr size_t BLOCK_HEADER = 16;

}  // namespace

KfResult ASN_DecodeObject(const AsnNode* node, const u8* data, u32* dataLength, u32 flags,
                          void* value, u8* extra, u32* extraLength) {
    if (node == nullptr) return KF_ERR_BAD_ARGUMENT;
    DecodeCtx ctx{flags, Der_TraceOn()};
    return decodeNode(ctx, *node, data, dataLength, static_cast<u8*>(value), extra, extraLength, 0);
}

KfResult X509_DecodeObject(u32, u32 structType, const u8* der, u32* derLen, u32 flags,
                           void** object) {
    if (object == nullptr) return KF_ERR_BAD_ARGUMENT;
    *object = nullptr;
    if (der == nullptr || derLen == nullptr) return KF_ERR_BAD_ARGUMENT;
    DecodeCtx ctx{flags, Der_TraceOn()};
    if (ctx.trace) {
        Log_CallTrace(LOG_LEVEL_DER, 0, LOG_PHASE_BEGIN, "X509_DecodeObject",
                      "dwStructType=0x%x dwFlags=0x%x\n", structType, flags);
        Log_HexDump(LOG_LEVEL_DER, "pbEncoded:", der, static_cast<int>(*derLen));
    }
    auto finish = [&](KfResult rc) {
        if (ctx.trace) Log_CallTrace(LOG_LEVEL_DER, rc, LOG_PHASE_END, "X509_DecodeObject", "\n");
        return rc;
    };
    int row = Schema_Find(structType);
    if (row < 0) return finish(KF_ERR_DER_MALFORMED);
    const AsnNode& node = SCHEMA_TABLE[row].node;

    g_loopLevel = 0;
    u32 len = *derLen;
    u32 extraLen = 0;
    if (KfResult rc = decodeNode(ctx, node, der, &len, nullptr, nullptr, &extraLen, 0); rc != KF_OK)
        return finish(rc);

    if (extraLen > static_cast<size_t>(-1) - BLOCK_HEADER - node.size)
        return finish(KF_ERR_NO_MEMORY);
    size_t blockSize = BLOCK_HEADER + node.size + static_cast<size_t>(extraLen);
    u8* block = static_cast<u8*>(Platform_Alloc(blockSize));
    if (block == nullptr) return finish(KF_ERR_NO_MEMORY);
    std::memcpy(block, &blockSize, sizeof blockSize);
    u8* record = block + BLOCK_HEADER;

    g_loopLevel = 0;
    len = *derLen;
    u32 filled = extraLen;
    KfResult rc = decodeNode(ctx, node, der, &len, record, record + node.size, &filled, 0);
    if (rc == KF_OK && filled != extraLen) rc = KF_ERR_BUFFER_TOO_SMALL;
    if (rc != KF_OK) {
        Platform_Free(block, blockSize);
        return finish(rc);
    }
    *derLen = len;
    *object = record;
    return finish(KF_OK);
}

void ASN_FreeObject(void* object) {
    if (object == nullptr) return;
    u8* block = static_cast<u8*>(object) - BLOCK_HEADER;
    size_t blockSize = 0;
    std::memcpy(&blockSize, block, sizeof blockSize);
    Platform_Free(block, blockSize);
}

}  // namespace kf
