// Arbitrary bytes as a key file: loading, then unlocking with a PIN taken from the input.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "key_image.h"
#include "keystore.h"
#include "platform.h"
#include "prompt.h"

namespace {
int KF_CALL cancel(void*, u32, const char*, const char*, char*) { return 1; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static char path[64];
    if (path[0] == '\0') std::snprintf(path, sizeof path, "fuzz-keystore-%d.key", ::getpid());
    if (kf::Platform_ReplaceFile(path, data, size) != kf::FileStatus::Ok) return 0;

    KeyImage image{};
    char p[KF_MAX_PATH];
    std::snprintf(p, sizeof p, "%s", path);
    // An unreadable file asks the user, who cancels.
    kf::Prompt_SetHandler(cancel, nullptr);
    if (kf::KeyStore_Load(image, p) == KF_OK) {
        char pin[17] = {};
        std::memcpy(pin, data + 16, 16);     // part of the reserved field
        kf::KeyStore_Unlock(image, pin);
        kf::KeyStore_Unlock(image, "24681357");
    }
    ::unlink(path);
    return 0;
}
