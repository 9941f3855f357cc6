// p11.h - the standard's header as p11-kit ships it, and the module's small shared helpers.
//
// On Win32 the header packs its records to 1 byte and marks the entry points dllexport when
// CRYPTOKI_EXPORTS is defined; the calling convention is the default (cdecl), as the standard
// asks there. On ELF the entry file makes the declarations visible (see entry.cpp).
#pragma once

#if defined(_WIN32) && !defined(CRYPTOKI_EXPORTS)
#  define CRYPTOKI_EXPORTS
#endif
#include <p11-kit/pkcs11.h>

#include <cstring>

#include "kfprov.h"

namespace kfp11 {

// SM3 has no number of its own in the standard: the module names it in the vendor range.
// "SM3" in ASCII keeps the value recognisable in a trace.
constexpr CK_MECHANISM_TYPE CKM_KF_SM3 = CKM_VENDOR_DEFINED | 0x534D33UL;

// Module-wide limits: every table is a fixed array, so no call fails for want of memory.
constexpr CK_ULONG MAX_SLOTS = 16;
constexpr CK_ULONG MAX_SESSIONS = 512;
constexpr CK_ULONG MAX_SESSION_OBJECTS = 256;
constexpr u32 PIN_MAX = 16;            // the bytes of a PIN the token compares
constexpr u32 MODULUS_LEN = 128;       // the token's keys are 1024-bit
constexpr u32 MODULUS_BITS = 1024;

// padCopy fills a blank-padded text field of the standard's records.
inline void padCopy(CK_UTF8CHAR* field, size_t size, const char* text) {
    std::memset(field, ' ', size);
    size_t n = std::strlen(text);
    std::memcpy(field, text, n < size ? n : size);
}

// fitsU32 tells whether a length of the standard's interface fits the token's u32 lengths.
inline bool fitsU32(CK_ULONG n) { return n <= 0xFFFFFFFFUL; }

// LengthOut applies the standard's length convention to an output of `needed` bytes:
// a null buffer is a size query (CKR_OK), a short one CKR_BUFFER_TOO_SMALL; both leave the
// operation active. writeNow tells the caller to write the bytes.
inline CK_RV lengthOut(const void* out, CK_ULONG_PTR outLen, CK_ULONG needed, bool& writeNow) {
    writeNow = false;
    if (outLen == nullptr) return CKR_ARGUMENTS_BAD;
    if (out == nullptr) {
        *outLen = needed;
        return CKR_OK;
    }
    if (*outLen < needed) {
        *outLen = needed;
        return CKR_BUFFER_TOO_SMALL;
    }
    *outLen = needed;
    writeNow = true;
    return CKR_OK;
}

}  // namespace kfp11
