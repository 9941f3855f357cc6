// DateTime records to and from their time texts.
#include "der_time.h"

#include <cstdio>

namespace kf {
namespace {

// Prints DateTime records as text and parses them back, with the digits run together or with
// separators. Parsing moves one pointer through six fields in order and stops at the first that
// does not match; that field and the later ones stay zero, and the caller is not told.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads 1 to width digits at p; false when there is none.
bool readNumber(const char*& p, int width, int& value) {
    value = 0;
    int n = 0;
    // The width limit is what splits run-together digits: 20240305 gives 2024, then 03, then 05.
    // Fewer digits are accepted too.
    while (n < width && isDigit(*p)) {
        value = value * 10 + (*p - '0');
        ++p;
        ++n;
    }
    return n > 0;
}

}  // namespace

void DateTime_ToText(const DateTime& dt, char* text, bool withSeparators) {
    const char* format = withSeparators ? "%04d%02d%02d %02d:%02d:%02d" : "%04d%02d%02d%02d%02d%02d";
    // The caller's buffer must hold this many bytes, the NUL included.
    size_t size = (withSeparators ? ATIME_SEPARATED_LEN : ATIME_LEN) + 1;
    std::snprintf(text, size, format, dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second);
}

void DateTime_FromText(const char* text, DateTime* dateTime, bool withSeparators) {
    static const int WIDTH[6] = {4, 2, 2, 2, 2, 2};
    int field[6] = {};
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        if (withSeparators && i == 3) {
            while (isSpace(*p)) ++p;
        } else if (withSeparators && i > 3) {
            if (*p != ':') break;
            ++p;
        }
        if (!readNumber(p, WIDTH[i], field[i])) break;
    }
    DateTime dt = {};
    // The casts only narrow; no calendar ranges are checked, so month 13 is stored as it is.
    dt.year = static_cast<u16>(field[0]);
    dt.month = static_cast<u8>(field[1]);
    dt.day = static_cast<u8>(field[2]);
    dt.hour = static_cast<u8>(field[3]);
    dt.minute = static_cast<u8>(field[4]);
    dt.second = static_cast<u8>(field[5]);
    *dateTime = dt;
}

}  // namespace kf
