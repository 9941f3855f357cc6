// schema_walk.h - what the schema encoder and decoder share.
#pragma once

#include <cstring>

#include "der_schema.h"

namespace kf {

// Schema trees are acyclic and a dozen levels deep; the bound only guards the walkers.
constexpr u32 SCHEMA_MAX_DEPTH = 32;

inline u32 Node_TagNumber(const AsnNode& node) { return node.flags & NF_TAG_NUMBER_MASK; }
inline u32 Node_LowTag(const AsnNode& node) { return node.tag & 0xFFu; }

inline u32 Load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(u8* p, u32 v) { std::memcpy(p, &v, 4); }

}  // namespace kf
