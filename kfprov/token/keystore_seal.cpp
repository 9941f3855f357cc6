// Sealing and unlocking the key-file image: the digests that guard it and the IDEA encryption
// of its protected area under a key derived from the PIN.
#include <cstring>

#include "cipher.h"
#include "digest.h"
#include "key_image.h"
#include "keystore.h"
#include "pin.h"
#include "platform.h"
#include "secure.h"

namespace kf {
namespace {

void md5Of(const KeyImage& image, u32 offset, u32 len, u8 out[16]) {
    Md5_Digest(ImageBytes(image) + offset, len, out);
}

void cryptProtectedArea(KeyImage& image, PinText pin, bool encrypt) {
    Wiped<u8[16]> key;
    Pin_ImageKey(pin, image.salt, *key);
    u8* area = ImageBytes(image) + PROTECTED_BEGIN;
    u32 outLen = 0;
    if (encrypt) Idea_EcbEncrypt(*key, area, PROTECTED_LEN, area, &outLen);
    else Idea_EcbDecrypt(*key, area, PROTECTED_LEN, area, &outLen);
}

bool privateSlotsFit(const KeyImage& image) {
    for (const KfPrivateKeySlot& slot : image.privateKeySlot)
        if (slot.length > PRIVATE_DER_MAX) return false;
    return true;
}

}  // namespace

void KeyStore_Seal(KeyImage& image, PinText pin) {
    Pin_Verifier(pin, image.pinVerifier);
    md5Of(image, PROTECTED_BEGIN, PRIVATE_SLOTS_LEN, image.privateDigest);
    cryptProtectedArea(image, pin, /*encrypt=*/true);
    md5Of(image, 0, DIGESTED_LEN, image.imageDigest);
}

KfResult KeyStore_Unlock(KeyImage& image, PinText pin) {
    Scratch backup;
    if (!backup.alloc(sizeof(KeyImage))) return KF_ERR_NO_MEMORY;
    std::memcpy(backup.data(), &image, sizeof image);

    KfResult rc = KF_OK;
    Wiped<u8[16]> digest;
    md5Of(image, 0, DIGESTED_LEN, *digest);
    if (!Secure_Equal(*digest, image.imageDigest, 16)) {
        rc = KF_ERR_FILE_DAMAGED;
    } else {
        Pin_Verifier(pin, *digest);
        if (!Secure_Equal(*digest, image.pinVerifier, 16)) {
            rc = KF_ERR_WRONG_PIN;
        } else {
            cryptProtectedArea(image, pin, /*encrypt=*/false);
            md5Of(image, PROTECTED_BEGIN, PRIVATE_SLOTS_LEN, *digest);
            // A slot length past its slot would send readers beyond the slot: damaged.
            if (!Secure_Equal(*digest, image.privateDigest, 16) || !privateSlotsFit(image))
                rc = KF_ERR_FILE_DAMAGED;
        }
    }
    if (rc != KF_OK) std::memcpy(&image, backup.data(), sizeof image);
    return rc;
}

}  // namespace kf
