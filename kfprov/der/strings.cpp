// Text between the process code page, UTF-8 and UTF-16, for the string codecs and exports.
#include <cstring>

#include "buffer.h"
#include "text_convert.h"

namespace kf {
namespace {

// Converts text between code pages with UTF-16 as the pivot: Str_Recode decodes into units, then
// encodes those units for the target. Each half asks the platform for the size, allocates,
// converts, and stores its length only on success. The two functions for NUL-terminated text go
// through recodeOut, which adds the NUL and applies the output-buffer convention.
KfResult recodeOut(CodePage from, CodePage to, const char* text, u8* out, u32* outLen) {
    if (text == nullptr) return KF_ERR_BAD_ARGUMENT;
    Scratch converted;
    size_t len = 0;
    if (KfResult rc = Str_Recode(from, to, text, std::strlen(text), converted, &len); rc != KF_OK)
        return rc;
    // The length with its NUL must fit a u32: at 0xFFFFFFFF, len + 1 would wrap to 0 and even an
    // empty buffer would pass.
    if (len >= 0xFFFFFFFFu) return KF_ERR_NO_MEMORY;
    bool writeNow = false;
    KfResult rc = Buf_CheckOut(out, outLen, static_cast<u32>(len + 1), writeNow);
    // A size query and a short buffer both leave here, with rc as 0 or 8; for a three-byte result
    // the length stored is 4.
    if (!writeNow) return rc;
    if (len != 0) std::memcpy(out, converted.data(), len);
    out[len] = 0;
    return KF_OK;
}

}  // namespace

KfResult Str_ToUtf16(CodePage cp, const char* in, size_t inLen, Scratch& units, size_t* count) {
    *count = 0;
    size_t n = 0;
    if (!Platform_ToUtf16(cp, in, inLen, nullptr, 0, &n)) return KF_ERR_DER_MALFORMED;
    // n counts units while the buffer counts bytes: 5 units take 10.
    if (!units.alloc(n * sizeof(u16))) return KF_ERR_NO_MEMORY;
    if (!Platform_ToUtf16(cp, in, inLen, reinterpret_cast<u16*>(units.data()), n, &n))
        return KF_ERR_DER_MALFORMED;
    *count = n;
    return KF_OK;
}

KfResult Str_FromUtf16(CodePage cp, const u16* in, size_t count, Scratch& out, size_t* outLen) {
    *outLen = 0;
    size_t n = 0;
    if (!Platform_FromUtf16(cp, in, count, nullptr, 0, &n)) return KF_ERR_DER_MALFORMED;
    if (!out.alloc(n)) return KF_ERR_NO_MEMORY;
    if (!Platform_FromUtf16(cp, in, count, reinterpret_cast<char*>(out.data()), n, &n))
        return KF_ERR_DER_MALFORMED;
    *outLen = n;
    return KF_OK;
}

KfResult Str_Recode(CodePage from, CodePage to, const char* in, size_t inLen, Scratch& out,
                    size_t* outLen) {
    Scratch units;
    size_t count = 0;
    if (KfResult rc = Str_ToUtf16(from, in, inLen, units, &count); rc != KF_OK) return rc;
    return Str_FromUtf16(to, reinterpret_cast<const u16*>(units.data()), count, out, outLen);
}

KfResult Str_AnsiToUtf8(const char* text, u8* out, u32* outLen) {
    return recodeOut(CodePage::Ansi, CodePage::Utf8, text, out, outLen);
}

KfResult Str_Utf8ToAnsi(const u8* text, char* out, u32* outLen) {
    return recodeOut(CodePage::Utf8, CodePage::Ansi, reinterpret_cast<const char*>(text),
                     reinterpret_cast<u8*>(out), outLen);
}

}  // namespace kf
