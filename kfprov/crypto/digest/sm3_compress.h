// sm3_compress.h - the SM3 compression function and the choice between its two forms.
#pragma once

#include <cstddef>

#include "kfprov.h"

namespace kf {

// Sm3_Compress runs the GB/T 32905 compression over `count` consecutive 64-byte blocks with
// the fastest form the processor can run: the AVX-512 vector form, the SSSE3 vector form, or
// the portable form.
void Sm3_Compress(u32 v[8], const u8* blocks, size_t count);

// Sm3_CompressPortable is the portable form, usable everywhere.
void Sm3_CompressPortable(u32 v[8], const u8* blocks, size_t count);

// Sm3_HasVectorForm tells whether the processor offers what Sm3_CompressVector needs.
bool Sm3_HasVectorForm();
// Sm3_CompressVector expands the message four words at a time in SSE registers beside the
// scalar rounds; call it only when Sm3_HasVectorForm().
void Sm3_CompressVector(u32 v[8], const u8* blocks, size_t count);

// Sm3_HasVectorAvx512Form tells whether the processor and the operating system offer what
// Sm3_CompressVectorAvx512 needs.
bool Sm3_HasVectorAvx512Form();
// Sm3_CompressVectorAvx512 is the vector form with the AVX-512 rotation; call it only when
// Sm3_HasVectorAvx512Form().
void Sm3_CompressVectorAvx512(u32 v[8], const u8* blocks, size_t count);

// The forms Sm3_Compress may choose from: SM3_FORM_BEST, or at most the SSSE3 vector form, or
// only the portable form.
enum Sm3Form : int { SM3_FORM_BEST = 0, SM3_FORM_VECTOR = 1, SM3_FORM_PORTABLE = 2 };
// Sm3_LimitForm keeps Sm3_Compress from forms faster than `form`, so that each form can be
// checked and measured on one machine. Process-wide.
void Sm3_LimitForm(Sm3Form form);

}  // namespace kf
