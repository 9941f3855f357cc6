// platform_support.h - what the tests of both platform backends share: the code-page
// conversions as strings, each sized by the query call first, as callers use them.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace kftest {

using kf::CodePage;

// ToUtf16 and FromUtf16 convert s or w whole; *ok is the result of the conversion.
inline std::vector<kf::u16> ToUtf16(CodePage cp, const std::string& s, bool* ok) {
    size_t n = 0;
    *ok = kf::Platform_ToUtf16(cp, s.data(), s.size(), nullptr, 0, &n);
    std::vector<kf::u16> out(n);
    if (*ok) *ok = kf::Platform_ToUtf16(cp, s.data(), s.size(), out.data(), out.size(), &n);
    return out;
}

inline std::string FromUtf16(CodePage cp, const std::vector<kf::u16>& w, bool* ok) {
    size_t n = 0;
    *ok = kf::Platform_FromUtf16(cp, w.data(), w.size(), nullptr, 0, &n);
    std::string out(n, '\0');
    if (*ok) *ok = kf::Platform_FromUtf16(cp, w.data(), w.size(), out.data(), out.size(), &n);
    return out;
}

}  // namespace kftest
