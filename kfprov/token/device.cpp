// Opening and creating a device, its capability flags, and closing it.
#include "device.h"

#include <cstring>

#include "key_image.h"
#include "keystore.h"
#include "pin.h"
#include "platform.h"
#include "prompt.h"
#include "random.h"

namespace kf {
namespace {

constexpr char MAGIC[12] = {'U', 'S', 'E', 'R', 'C', 'E', 'R', 'T', 'V', 'E', 'R', '1'};

// A public-key block counts as present when more than 100 of its 128 bytes are non-zero.
bool publicKeyPresent(const u8 block[128]) {
    int nonZero = 0;
    for (int i = 0; i < 128; ++i) nonZero += block[i] != 0;
    return nonZero > 100;
}

// createKeyFile: the new image gets a random salt and is saved under the initial PIN; the
// user always names the file, the given path pre-filling the question.
KfResult createKeyFile(DeviceContext& ctx) {
    Pin_Buffer(Pin_InitialPin(), ctx.pinBuffer);
    if (KfResult rc = Token_Random(ctx.image.salt, sizeof ctx.image.salt); rc != KF_OK)
        return rc;
    return KeyStore_Save(ctx.image, ctx.filePath,
                         ctx.pinBuffer, OPEN_CREATE);
}

}  // namespace

u32 Device_Capabilities(const KeyImage& image) {
    u32 caps = 0;
    if (publicKeyPresent(image.publicKey[0])) caps |= CAP_PUBKEY1;
    if (publicKeyPresent(image.publicKey[1])) caps |= CAP_PUBKEY2;
    if (image.certSlot[0].length != 0) caps |= CAP_CERT1;
    if (image.certSlot[1].length != 0) caps |= CAP_CERT2;
    if (image.certSlot[2].length != 0) caps |= CAP_CERT3;
    return caps;
}

KfResult Device_Open(void** handle, char* path, u32 flags) {
    if (handle == nullptr || path == nullptr) return KF_ERR_BAD_ARGUMENT;
    *handle = nullptr;
    if (strnlen(path, KF_MAX_PATH) >= KF_MAX_PATH) return KF_ERR_BAD_ARGUMENT;

    auto* ctx = static_cast<DeviceContext*>(Platform_Alloc(sizeof(DeviceContext)));
    if (ctx == nullptr) return KF_ERR_NO_MEMORY;
    ctx->image.imageLength = IMAGE_SIZE;
    std::memcpy(ctx->image.magic, MAGIC, sizeof MAGIC);
    Path_Copy(ctx->filePath, path);

    KfResult rc = KF_OK;
    if ((flags & OPEN_CREATE) != 0) rc = createKeyFile(*ctx);
    // After creating, the file just written is loaded, so the image holds its protected area
    // encrypted exactly as after opening an existing file.
    if (rc == KF_OK) rc = KeyStore_Load(ctx->image, ctx->filePath, &ctx->stamp);
    if (rc != KF_OK) {
        Device_Close(ctx);
        return rc;
    }
    ctx->capabilities = Device_Capabilities(ctx->image);
    std::memcpy(ctx->sealedDigest, ctx->image.imageDigest, sizeof ctx->sealedDigest);
    *handle = ctx;
    Path_Copy(path, ctx->filePath);
    return KF_OK;
}

void Device_Close(DeviceContext* ctx) { Platform_Free(ctx, sizeof(DeviceContext)); }

}  // namespace kf
