// Hex text to bytes and back.
#include "hex.h"

#include <gtest/gtest.h>

namespace kftest {

Bytes FromHex(std::string_view hex) {
    Bytes out;
    // Holds the high digit of a byte, 0 to 15, or -1 when none is waiting.
    int pending = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\t') continue;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else {
            // The bytes read so far are still returned, so the caller goes on with a shortened
            // vector.
            ADD_FAILURE() << "bad hex digit '" << c << "' in " << hex;
            return out;
        }
        if (pending < 0) {
            pending = v;
        } else {
            // For "a1" this is 10 << 4 | 1 = 161; the shift binds tighter than the or.
            out.push_back(static_cast<std::uint8_t>(pending << 4 | v));
            pending = -1;
        }
    }
    if (pending >= 0) ADD_FAILURE() << "odd number of hex digits in " << hex;
    return out;
}

std::string ToHex(const std::uint8_t* data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(len * 2);
    for (size_t i = 0; i < len; ++i) {
        // High half first, so 0x07 gives "07" and keeps its zero.
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}

}  // namespace kftest
