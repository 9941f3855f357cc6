// Win32 heap: the local heap's zero-filled blocks, wiped before they are released.
#include <windows.h>

#include "platform.h"

namespace kf {

void* Platform_Alloc(size_t n) { return ::LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, n == 0 ? 1 : n); }

void Platform_Free(void* p, size_t n) {
    if (p == nullptr) return;
    Platform_Wipe(p, n);
    ::LocalFree(p);
}

void Platform_Wipe(void* p, size_t n) {
    if (p == nullptr || n == 0) return;
    // SecureZeroMemory writes through a volatile pointer, so the stores cannot be dropped.
    ::SecureZeroMemory(p, n);
}

}  // namespace kf
