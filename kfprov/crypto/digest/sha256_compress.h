// sha256_compress.h - the SHA-256 compression function and the choice between its forms.
#pragma once

#include <cstddef>

#include "kfprov.h"

namespace kf {

// Sha256_Compress runs the FIPS 180-4 compression over `count` consecutive 64-byte blocks with
// the fastest form this processor offers.
void Sha256_Compress(u32 h[8], const u8* blocks, size_t count);

// Sha256_CompressPortable is the portable form, usable everywhere.
void Sha256_CompressPortable(u32 h[8], const u8* blocks, size_t count);

// Sha256_ForcePortable(true) makes Sha256_Compress take the portable form even where a faster
// one exists, so the forms can be checked and measured on one machine. Process-wide.
void Sha256_ForcePortable(bool on);

}  // namespace kf
