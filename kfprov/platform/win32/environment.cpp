// Win32 environment variables: the process block, which a host's SetEnvironmentVariable (and
// the C run-time's _putenv of any module) updates, rather than this module's C run-time copy.
#include <windows.h>

#include "platform.h"

namespace kf {

bool Platform_Environment(const char* name, char* out, size_t cap) {
    if (cap == 0) return false;
    DWORD room = static_cast<DWORD>(cap < 0x7FFFFFFF ? cap : 0x7FFFFFFF);
    DWORD len = ::GetEnvironmentVariableA(name, out, room);
    return len != 0 && len < room;
}

}  // namespace kf
