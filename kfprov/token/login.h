// login.h - logging in and changing the PIN.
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

}  // namespace kf
