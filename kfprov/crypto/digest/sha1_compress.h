// sha1_compress.h - the SHA-1 compression function and the choice between its two forms.
#pragma once

#include <cstddef>

#include "kfprov.h"

namespace kf {

// Sha1_Compress runs the FIPS 180-1 compression over `count` consecutive 64-byte blocks,
// with the x86 SHA extensions when the processor has them, else with the portable code.
void Sha1_Compress(u32 h[5], const u8* blocks, size_t count);

// Sha1_CompressPortable is the portable form, usable everywhere.
void Sha1_CompressPortable(u32 h[5], const u8* blocks, size_t count);

// Sha1_HasShaExtensions tells whether the processor offers the SHA, SSSE3 and SSE4.1
// instructions that Sha1_CompressShaExt needs (CPUID, read once).
bool Sha1_HasShaExtensions();
// Sha1_CompressShaExt is the SHA-extension form; call it only when Sha1_HasShaExtensions().
void Sha1_CompressShaExt(u32 h[5], const u8* blocks, size_t count);

// Sha1_ForcePortable(true) makes Sha1_Compress take the portable form even where the
// extensions exist, so both forms can be checked and measured on one machine. Process-wide.
void Sha1_ForcePortable(bool on);

}  // namespace kf
