// POSIX heap: zero-filled blocks that are wiped before they are released.
#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace kf {

void* Platform_Alloc(size_t n) { return std::calloc(n == 0 ? 1 : n, 1); }

void Platform_Free(void* p, size_t n) {
    if (p == nullptr) return;
    Platform_Wipe(p, n);
    std::free(p);
}

void Platform_Wipe(void* p, size_t n) {
    if (p == nullptr || n == 0) return;
    std::memset(p, 0, n);
    // The barrier tells the compiler the zeros are read, so the memset cannot be dropped.
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace kf
