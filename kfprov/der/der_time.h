// der_time.h - DateTime records and their digit texts ("aTime": YYYYMMDDhhmmss, or
// YYYYMMDD hh:mm:ss with separators).
#pragma once

#include "kfprov.h"

namespace kf {

constexpr u32 ATIME_LEN = 14;              // characters without separators
constexpr u32 ATIME_SEPARATED_LEN = 17;

// DateTime_ToText writes the record's text with its NUL into text, which holds ATIME_LEN + 1
// bytes (ATIME_SEPARATED_LEN + 1 with separators). Fields too wide for their digits are cut at
// the end of the text rather than written past it.
void DateTime_ToText(const DateTime& dateTime, char* text, bool withSeparators);

// DateTime_FromText reads the six numbers of the text (year 4 digits, the others 2 each; with
// separators a run of white space before the hour and ':' before minute and second). Reading
// stops at the first character that does not fit; fields not reached are 0.
void DateTime_FromText(const char* text, DateTime* dateTime, bool withSeparators);

}  // namespace kf
