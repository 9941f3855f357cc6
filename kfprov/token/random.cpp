// Random bytes for salts, session keys and padding, from the OS source.
#include "random.h"

#include "platform.h"

namespace kf {

// Salts, session keys and padding bytes come from the operating system's CSPRNG: a
// predictable generator would make every one of them guessable.
KfResult Token_Random(u8* out, u32 length) {
    if (length == 0) return KF_OK;
    if (out == nullptr) return KF_ERR_BAD_ARGUMENT;
    return Platform_Random(out, length) ? KF_OK : KF_ERR_NO_MEMORY;
}

}  // namespace kf
