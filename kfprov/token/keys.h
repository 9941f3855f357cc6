// keys.h - the key pairs and certificate slots of a device.
#pragma once

#include "device.h"

namespace kf {

// The key pairs and certificate slots; see the Crypt_* declarations in kfprov.h.
KfResult Device_GenKeyPair(DeviceContext& ctx, u32 sizeAndIndex, u8* pubOut, u32* pubOutLen,
                           u8* privOut, u32* privOutLen);
KfResult Device_ReadPublicKey(const DeviceContext& ctx, u32 index, u8* out, u32* outLen);
KfResult Device_WriteCert(DeviceContext& ctx, u32 selector, const u8* cert, u32 len);
KfResult Device_ReadCert(const DeviceContext& ctx, u32 selector, u8* out, u32* outLen);

}  // namespace kf
