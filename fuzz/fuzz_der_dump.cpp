// The DER listing over any bytes: it must stay inside the input and end however deep it nests.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "der_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFF) return 0;
    std::vector<std::uint8_t> der(data, data + size);
    std::size_t written = 0;
    kf::ListingSink sink{&written, [](void* ctx, const char*, std::size_t n) {
                             *static_cast<std::size_t*>(ctx) += n;
                         }};
    kf::Der_WriteListing(der.data(), static_cast<std::uint32_t>(der.size()), sink);
    // Each input byte is listed at most once, in at most a few dozen characters.
    if (written > 64 + der.size() * 256) std::abort();
    return 0;
}
