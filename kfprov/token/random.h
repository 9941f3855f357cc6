// random.h - random bytes for salts, session keys and padding.
#pragma once

#include "kfprov.h"

namespace kf {

// Token_Random fills out with length bytes from the OS random source.
// Results: 0; 60 null out with length > 0; 2 the source failed.
KfResult Token_Random(u8* out, u32 length);

}  // namespace kf
