// login.h - logging in, changing the PIN, and the key pairs and certificate slots of a device.
#pragma once

#include "device.h"

namespace kf {

// Device_Login checks the PIN and, the first time, opens the image and unpacks both private
// keys. A logged-in device only compares the PIN with the verifier. Results: 0, 2, 60 (null
// PIN), 66, 168, a key decoder's result; on failure the image stays sealed.
KfResult Device_Login(DeviceContext& ctx, const char* pin);
// Device_ChangePin re-seals the key file under newPin (logging in with oldPin first when
// needed). Results: those of Device_Login, and 1, 64 from the save; on failure the device is
// as before (a device that was not logged in stays open with its image sealed).
KfResult Device_ChangePin(DeviceContext& ctx, const char* oldPin, const char* newPin);
// KeyStore_UnpackPrivateKeys decodes both private-key slots of the open image into
// privateKeys, each value right-aligned in its L or L/2 window, and sets CAP_PRIVKEYk for keys
// of 1024 bits or more. An empty slot leaves its record zero. Results: 0, a decoder's result.
KfResult KeyStore_UnpackPrivateKeys(DeviceContext& ctx);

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
