// keys.h - the key pairs and certificate slots of a device.
#pragma once

#include "device.h"

namespace kf {

// The key pairs and certificate slots; see the Crypt_* declarations in kfprov.h. The writes
// first bring the device up to its key file (KeyStore_Refresh), change the file by
// read-modify-write (KeyStore_Update) and check every output before the file changes; the
// reads expect their caller to have refreshed the device.
KfResult Device_GenKeyPair(DeviceContext& ctx, u32 sizeAndIndex, u8* pubOut, u32* pubOutLen,
                           u8* privOut, u32* privOutLen);
KfResult Device_ReadPublicKey(const DeviceContext& ctx, u32 index, u8* out, u32* outLen);
KfResult Device_WriteCert(DeviceContext& ctx, u32 selector, const u8* cert, u32 len);
KfResult Device_ReadCert(const DeviceContext& ctx, u32 selector, u8* out, u32* outLen);

}  // namespace kf
