// device.h - the device context behind every device handle.
#pragma once

#include <cstddef>

#include "kfprov.h"
#include "pin.h"
#include "platform.h"
#include "rsa.h"

namespace kf {

struct DeviceContext {
    char filePath[KF_MAX_PATH];        // the key file; replaced by a path chosen in a prompt
    u32 capabilities;                  // CAP_* bits: set, never cleared, while open
    u16 loggedIn;                      // 1 after a successful login or PIN change
    PinBytes pinBuffer;                // the PIN used whenever the file is saved
    KeyImage image;                    // protected area: ciphertext until login
    RsaPrivateKeyRecord privateKeys[2];
    FileStamp stamp;                   // of the key file as last read or written
    u8 sealedDigest[16];               // that file's imageDigest
};

// Hosts may read the context's leading fields through the public KfDeviceHeader.
static_assert(offsetof(DeviceContext, filePath) == offsetof(KfDeviceHeader, filePath));
static_assert(offsetof(DeviceContext, capabilities) == offsetof(KfDeviceHeader, capabilities));
static_assert(offsetof(DeviceContext, loggedIn) == offsetof(KfDeviceHeader, loggedIn));

// Device_Open opens or creates (OPEN_CREATE) a key file; see Crypt_OpenDevice in kfprov.h.
KfResult Device_Open(void** handle, char* path, u32 flags);
// Device_Close wipes and frees the context; null is fine.
void Device_Close(DeviceContext* ctx);
// Device_Capabilities derives the CAP_* bits an image shows when it is opened.
u32 Device_Capabilities(const KeyImage& image);

}  // namespace kf
