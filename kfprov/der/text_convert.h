// text_convert.h - text between the process code page ("ANSI"), UTF-16 and UTF-8, for the
// BMPString and UTF8String codecs. Results: 0; 2 no working memory; 56 a text that is not valid
// in its code page or has no form in the target code page.
#pragma once

#include <cstddef>

#include "kfprov.h"
#include "platform.h"
#include "secure.h"

namespace kf {

// Str_ToUtf16 converts inLen bytes of text to UTF-16 units (native order) in units.
KfResult Str_ToUtf16(CodePage cp, const char* in, size_t inLen, Scratch& units, size_t* count);

// Str_FromUtf16 converts count UTF-16 units to text in out (not NUL-terminated).
KfResult Str_FromUtf16(CodePage cp, const u16* in, size_t count, Scratch& out, size_t* outLen);

// Str_Recode converts inLen bytes of text from one code page to another through UTF-16.
KfResult Str_Recode(CodePage from, CodePage to, const char* in, size_t inLen, Scratch& out,
                    size_t* outLen);

// Str_AnsiToUtf8 / Str_Utf8ToAnsi convert NUL-terminated text; the result is NUL-terminated and
// goes out under the output-buffer convention (its length counts the NUL). Results: 0, 2, 8,
// 56, 60 null text.
KfResult Str_AnsiToUtf8(const char* text, u8* out, u32* outLen);
KfResult Str_Utf8ToAnsi(const u8* text, char* out, u32* outLen);

}  // namespace kf
