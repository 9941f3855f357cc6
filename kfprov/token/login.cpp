// Logging in and changing the PIN: the image opened with the PIN, the keys unpacked.
#include "login.h"

#include <cstring>

#include "digest.h"
#include "key_image.h"
#include "keystore.h"
#include "pin.h"
#include "platform.h"
#include "secure.h"

namespace kf {
namespace {

// The verifier is derived from the PIN: compare without an early exit.
bool pinMatchesVerifier(const KeyImage& image, const char* pin) {
    Wiped<u8[16]> digest;
    Pin_Verifier(pin, *digest);
    return Secure_Equal(*digest, image.pinVerifier, sizeof image.pinVerifier);
}

// closeImage puts the sealed image back and forgets the keys unpacked from it.
void closeImage(DeviceContext& ctx, const u8* sealed, u32 capabilities) {
    std::memcpy(&ctx.image, sealed, sizeof ctx.image);
    Platform_Wipe(ctx.privateKeys, sizeof ctx.privateKeys);
    ctx.capabilities = capabilities;
}

// openImage unlocks the sealed image and unpacks the keys. On any failure the image is put
// back sealed and no key stays in memory, so the device remains open and a later login works.
KfResult openImage(DeviceContext& ctx, const char* pin) {
    Scratch sealed;
    if (!sealed.alloc(sizeof(KeyImage))) return KF_ERR_NO_MEMORY;
    std::memcpy(sealed.data(), &ctx.image, sizeof ctx.image);
    if (KfResult rc = KeyStore_Unlock(ctx.image, pin); rc != KF_OK) return rc;
    u32 capabilities = ctx.capabilities;
    if (KfResult rc = KeyStore_UnpackPrivateKeys(ctx); rc != KF_OK) {
        closeImage(ctx, sealed.data(), capabilities);
        return rc;
    }
    return KF_OK;
}

}  // namespace

KfResult Device_Login(DeviceContext& ctx, const char* pin) {
    if (pin == nullptr) return KF_ERR_BAD_ARGUMENT;
    // A device whose PIN no longer opens the file drops its login here and logs in again
    // below with the PIN given: after a PIN change elsewhere the new PIN works at once.
    if (KfResult rc = KeyStore_Refresh(ctx); rc == KF_ERR_NO_MEMORY) return rc;
    if (ctx.loggedIn != 0) return pinMatchesVerifier(ctx.image, pin) ? KF_OK : KF_ERR_WRONG_PIN;
    if (KfResult rc = openImage(ctx, pin); rc != KF_OK) return rc;
    Pin_Buffer(pin, ctx.pinBuffer);
    ctx.loggedIn = 1;
    return KF_OK;
}

KfResult Device_ChangePin(DeviceContext& ctx, const char* oldPin, const char* newPin) {
    if (oldPin == nullptr || newPin == nullptr) return KF_ERR_BAD_ARGUMENT;
    if (KfResult rc = KeyStore_Refresh(ctx); rc == KF_ERR_NO_MEMORY) return rc;
    if (ctx.loggedIn != 0 && !pinMatchesVerifier(ctx.image, oldPin)) return KF_ERR_WRONG_PIN;
    // The file as it is now must open with the old PIN; it is sealed again under the new one.
    if (KfResult rc = KeyStore_Update(ctx, oldPin, newPin, nullptr, nullptr); rc != KF_OK)
        return rc;
    Pin_Buffer(newPin, ctx.pinBuffer);
    ctx.loggedIn = 1;
    return KF_OK;
}

}  // namespace kf
