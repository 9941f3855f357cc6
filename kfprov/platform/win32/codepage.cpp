// Win32 code pages: the process ANSI code page is CP_ACP.
#include <windows.h>

#include <climits>

#include "platform.h"

namespace kf {
namespace {

// A process whose ANSI code page is UTF-8 (65001) takes the UTF-8 rules: the default-character
// checks below exist only for the other code pages.
UINT codePageOf(CodePage cp) {
    if (cp == CodePage::Utf8 || ::GetACP() == CP_UTF8) return CP_UTF8;
    return CP_ACP;
}

bool fitsInt(size_t n) { return n <= static_cast<size_t>(INT_MAX); }

}  // namespace

bool Platform_ToUtf16(CodePage cp, const char* in, size_t inLen, u16* out, size_t outCap,
                      size_t* outLen) {
    *outLen = 0;
    if (inLen == 0) return true;   // the API refuses an empty input rather than count it
    if (!fitsInt(inLen)) return false;
    UINT page = codePageOf(cp);
    int need = ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in, static_cast<int>(inLen),
                                     nullptr, 0);
    if (need <= 0) return false;
    if (out == nullptr) {
        *outLen = static_cast<size_t>(need);
        return true;
    }
    if (outCap < static_cast<size_t>(need)) return false;
    int got = ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in, static_cast<int>(inLen),
                                    reinterpret_cast<wchar_t*>(out), need);
    if (got != need) return false;
    *outLen = static_cast<size_t>(got);
    return true;
}

bool Platform_FromUtf16(CodePage cp, const u16* in, size_t inLen, char* out, size_t outCap,
                        size_t* outLen) {
    *outLen = 0;
    if (inLen == 0) return true;
    if (!fitsInt(inLen)) return false;
    UINT page = codePageOf(cp);
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(in);
    // UTF-8 reports an unpaired surrogate as an error; other code pages report a character
    // they lack through the default-character flag, and must not map it to a look-alike.
    DWORD flags = page == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = page == CP_UTF8 ? nullptr : &usedDefault;
    int need = ::WideCharToMultiByte(page, flags, wide, static_cast<int>(inLen), nullptr, 0,
                                     nullptr, usedDefaultOut);
    if (need <= 0 || usedDefault) return false;
    if (out == nullptr) {
        *outLen = static_cast<size_t>(need);
        return true;
    }
    if (outCap < static_cast<size_t>(need)) return false;
    int got = ::WideCharToMultiByte(page, flags, wide, static_cast<int>(inLen), out, need,
                                    nullptr, usedDefaultOut);
    if (got != need || usedDefault) return false;
    *outLen = static_cast<size_t>(got);
    return true;
}

}  // namespace kf
