// idea_lanes.h - IDEA on many independent blocks at once with 16-bit vector lanes.
#pragma once

#include <cstddef>

#include "cipher.h"

namespace kf {

// An IdeaLanesFn runs the schedule s over the leading blocks of in (8 bytes each) and returns
// how many it did: a multiple of its lane count, at most blocks. With chain non-null it
// decrypts in CBC mode: each output block is XORed with the ciphertext block before it, the
// first with chain, and chain is left holding the last ciphertext block processed. in may
// equal out. The results are byte for byte those of Idea_Block.
using IdeaLanesFn = size_t (*)(const u8* in, u8* out, size_t blocks, const IdeaSchedule& s,
                               u8 chain[8]);

// IdeaLanes_Sse2 (8 blocks at a time) and IdeaLanes_Avx2 (16) return their kernel, or null
// where the processor or the build lacks the instructions.
IdeaLanesFn IdeaLanes_Sse2();
IdeaLanesFn IdeaLanes_Avx2();

// IdeaLanes_Best returns the widest kernel available here, or null.
IdeaLanesFn IdeaLanes_Best();

// The kernels themselves, each built for its instruction set; reach them through the
// selectors above, which check that the processor has it.
size_t IdeaKernel_Sse2(const u8* in, u8* out, size_t blocks, const IdeaSchedule& s, u8 chain[8]);
size_t IdeaKernel_Avx2(const u8* in, u8* out, size_t blocks, const IdeaSchedule& s, u8 chain[8]);

}  // namespace kf
