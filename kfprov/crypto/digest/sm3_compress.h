// sm3_compress.h - the SM3 compression function and the choice between its two forms.
#pragma once

#include <cstddef>

#include "kfprov.h"

namespace kf {

// Sm3_Compress runs the GB/T 32905 compression over `count` consecutive 64-byte blocks, with
// the vector form when the processor has SSSE3 and BMI2, else with the portable form.
void Sm3_Compress(u32 v[8], const u8* blocks, size_t count);

// Sm3_CompressPortable is the portable form, usable everywhere.
void Sm3_CompressPortable(u32 v[8], const u8* blocks, size_t count);

// Sm3_HasVectorForm tells whether the processor offers what Sm3_CompressVector needs.
bool Sm3_HasVectorForm();
// Sm3_CompressVector expands the message four words at a time in SSE registers beside the
// scalar rounds; call it only when Sm3_HasVectorForm().
void Sm3_CompressVector(u32 v[8], const u8* blocks, size_t count);

// Sm3_ForcePortable(true) makes Sm3_Compress take the portable form even where the vector
// form could run, so both can be checked and measured on one machine. Process-wide.
void Sm3_ForcePortable(bool on);

}  // namespace kf
