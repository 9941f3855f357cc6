// POSIX random source: the kernel's CSPRNG through getrandom.
#include <cerrno>
#include <sys/random.h>
#include <unistd.h>

#include "platform.h"

namespace kf {

bool Platform_Random(u8* out, size_t n) {
    while (n > 0) {
        ssize_t got = ::getrandom(out, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

u32 Platform_ProcessId() { return static_cast<u32>(::getpid()); }

}  // namespace kf
