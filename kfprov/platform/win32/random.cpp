// Win32 random source: the system-preferred CSPRNG of CNG.
#include <windows.h>
#include <bcrypt.h>

#include "platform.h"

namespace kf {

// Fills the buffer from the system generator in chunks of at most 0x10000000 bytes, because one
// call takes a 32-bit count, and returns false at the first failure.
bool Platform_Random(u8* out, size_t n) {
    while (n > 0) {
        ULONG chunk = n > 0x10000000u ? 0x10000000u : static_cast<ULONG>(n);
        NTSTATUS status =
            ::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status)) return false;
        out += chunk;
        n -= chunk;
    }
    return true;
}

u32 Platform_ProcessId() { return static_cast<u32>(::GetCurrentProcessId()); }

}  // namespace kf
