// Unpacking the private keys of an open image: each slot's RSAPrivateKey decoded into the
// fixed-width record the RSA operations read.
#include <cstring>

#include "device.h"
#include "key_image.h"
#include "keystore.h"
#include "pkcs1.h"
#include "platform.h"

namespace kf {
namespace {

// rightAlign moves a value of len bytes to the end of its window of `window` bytes, zeroing
// what is in front of it. A value as long as its window, or longer, stays where it is.
void rightAlign(u8* field, u32 len, u32 window) {
    if (len >= window) return;
    std::memmove(field + (window - len), field, len);
    std::memset(field, 0, window - len);
}

KfResult unpackSlot(const KfPrivateKeySlot& slot, RsaPrivateKeyRecord& key, bool& fullSize) {
    Platform_Wipe(&key, sizeof key);
    fullSize = false;
    if (slot.length == 0) return KF_OK;
    u32 len[8] = {256, 256, 256, 128, 128, 128, 128, 128};
    KfResult rc = PKCS1_DecodeRSAPrivateKey(slot.der, slot.length, key.modulus, &len[0],
                                            key.pubExp, &len[1], key.privExp, &len[2],
                                            key.prime1, &len[3], key.prime2, &len[4],
                                            key.exponent1, &len[5], key.exponent2, &len[6],
                                            key.coefficient, &len[7]);
    if (rc != KF_OK) {
        Platform_Wipe(&key, sizeof key);
        return rc;
    }
    u32 L = len[0];
    key.bits = static_cast<u16>(8 * L);
    rightAlign(key.pubExp, len[1], L);
    rightAlign(key.privExp, len[2], L);
    u8* halves[5] = {key.prime1, key.prime2, key.exponent1, key.exponent2, key.coefficient};
    for (int i = 0; i < 5; ++i) rightAlign(halves[i], len[3 + i], L / 2);
    fullSize = key.bits >= 1024;
    return KF_OK;
}

}  // namespace

KfResult KeyStore_UnpackPrivateKeys(DeviceContext& ctx) {
    const u32 flags[2] = {CAP_PRIVKEY1, CAP_PRIVKEY2};
    for (int k = 0; k < 2; ++k) {
        bool fullSize = false;
        KfResult rc = unpackSlot(ctx.image.privateKeySlot[k], ctx.privateKeys[k], fullSize);
        if (rc != KF_OK) return rc;
        if (fullSize) ctx.capabilities |= flags[k];
    }
    return KF_OK;
}

}  // namespace kf
