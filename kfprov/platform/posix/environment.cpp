// POSIX environment variables.
#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace kf {

bool Platform_Environment(const char* name, char* out, size_t cap) {
    const char* value = std::getenv(name);
    if (value == nullptr || cap == 0) return false;
    size_t len = std::strlen(value);
    // An empty value counts as unset; with cap 8 the longest value accepted is 7 characters,
    // leaving room for the terminator.
    if (len == 0 || len >= cap) return false;
    std::memcpy(out, value, len + 1);
    return true;
}

}  // namespace kf
