// Arbitrary bytes as a key file, taken the whole way: opened, logged into with the initial PIN,
// its keys and certificates read.
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "device.h"
#include "keys.h"
#include "login.h"
#include "platform.h"
#include "prompt.h"

namespace {
int KF_CALL cancel(void*, u32, const char*, const char*, char*) { return 1; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static char path[64];
    if (path[0] == '\0') std::snprintf(path, sizeof path, "fuzz-token-%d.key", ::getpid());
    if (kf::Platform_ReplaceFile(path, data, size) != kf::FileStatus::Ok) return 0;
    kf::Prompt_SetHandler(cancel, nullptr);

    char p[KF_MAX_PATH];
    std::snprintf(p, sizeof p, "%s", path);
    void* handle = nullptr;
    if (kf::Device_Open(&handle, p, 0) == KF_OK) {
        auto& ctx = *static_cast<kf::DeviceContext*>(handle);
        kf::Device_Login(ctx, "24681357");
        u8 out[2048];
        for (u32 i = 0; i < 3; ++i) {
            u32 len = sizeof out;
            kf::Device_ReadCert(ctx, i, out, &len);
            len = sizeof out;
            kf::Device_ReadPublicKey(ctx, i, out, &len);
        }
        kf::Device_Close(&ctx);
    }
    ::unlink(path);
    return 0;
}
