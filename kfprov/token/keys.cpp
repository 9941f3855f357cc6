#include "keys.h"

#include <cstring>
#include <mutex>

#include "buffer.h"
#include "key_image.h"
#include "keystore.h"
#include "pkcs1.h"
#include "rsa.h"
#include "secure.h"

namespace kf {
namespace {

constexpr u32 MAX_KEY_BITS = 1024;     // the public-key field holds 128 bytes

// The key-seed generator is one state for the process: generations from different devices and
// threads take turns.
std::mutex keyGeneration;

// Certificate slot selectors: only the low 8 bits count; 1 and 2 go with their key pairs, 0 is
// slot 3, which belongs to no key pair.
int certSlotOf(u32 selector) {
    switch (selector & 0xFF) {
        case 1: return 0;
        case 2: return 1;
        case 0: return 2;
        default: return -1;
    }
}

KfResult saveImage(DeviceContext& ctx) {
    return KeyStore_Save(ctx.image, ctx.filePath, reinterpret_cast<const char*>(ctx.pinBuffer), 0);
}

struct KeyWork {
    RsaPublicKeyRecord pub;
    RsaPrivateKeyRecord priv;
    u8 der[PRIVATE_DER_MAX];
};

}  // namespace

KfResult Device_GenKeyPair(DeviceContext& ctx, u32 sizeAndIndex, u8* pubOut, u32* pubOutLen,
                           u8* privOut, u32* privOutLen) {
    u32 index = sizeAndIndex & 0xFFFF;
    u32 bits = sizeAndIndex >> 16;
    if (index != 1 && index != 2) return KF_ERR_INDEX_RANGE;
    // Before login the protected area is ciphertext: saving it would seal it a second time.
    if (ctx.loggedIn == 0) return KF_ERR_NOT_LOGGED_IN;
    if (bits > MAX_KEY_BITS) return KF_ERR_RSA_FAILED;
    int k = static_cast<int>(index) - 1;

    Scratch area;
    if (!area.alloc(sizeof(KeyWork))) return KF_ERR_NO_MEMORY;
    KeyWork& w = *reinterpret_cast<KeyWork*>(area.data());
    w.pub.bits = w.priv.bits = static_cast<u16>(bits);
    {
        std::lock_guard<std::mutex> turn(keyGeneration);
        if (KfResult rc = RSA_GenerateKeyPair(w.pub, w.priv); rc != KF_OK) return rc;
    }
    u32 L = bits / 8, H = L / 2;

    // The private key is encoded before anything changes, so a failure leaves the image whole.
    u32 derLen = sizeof w.der;
    KfResult rc = PKCS1_EncodeRSAPrivateKey(w.priv.modulus, L, w.priv.pubExp, L, w.priv.privExp,
                                            L, w.priv.prime1, H, w.priv.prime2, H,
                                            w.priv.exponent1, H, w.priv.exponent2, H,
                                            w.priv.coefficient, H, w.der, &derLen);
    if (rc != KF_OK) return rc;

    std::memcpy(ctx.image.publicKey[k], w.pub.modulus, L);
    KfPrivateKeySlot& slot = ctx.image.privateKeySlot[k];
    std::memset(slot.der, 0, sizeof slot.der);
    std::memcpy(slot.der, w.der, derLen);
    slot.length = derLen;
    ctx.privateKeys[k] = w.priv;
    ctx.capabilities |= u32(CAP_PUBKEY1 | CAP_PRIVKEY1 | CAP_CERT1) << k;

    if ((rc = saveImage(ctx)) != KF_OK) return rc;
    if (pubOut != nullptr) {
        rc = PKCS1_EncodePublicKey(w.pub.modulus, L, w.pub.pubExp, L, pubOut, pubOutLen);
        if (rc != KF_OK) return rc;
    }
    // Only key pair 1 hands its private key out.
    if (index == 1 && privOut != nullptr) rc = Buf_CopyOut(privOut, privOutLen, slot.der, slot.length);
    return rc;
}

KfResult Device_ReadPublicKey(const DeviceContext& ctx, u32 index, u8* out, u32* outLen) {
    if (index != 1 && index != 2) return KF_ERR_INDEX_RANGE;
    if ((ctx.capabilities & (u32(CAP_PUBKEY1) << (index - 1))) == 0) return KF_ERR_NO_PUBLIC_KEY;
    return Buf_CopyOut(out, outLen, ctx.image.publicKey[index - 1], 128);
}

KfResult Device_WriteCert(DeviceContext& ctx, u32 selector, const u8* cert, u32 len) {
    int slot = certSlotOf(selector);
    if (slot < 0) return KF_ERR_INDEX_RANGE;
    if (ctx.loggedIn == 0) return KF_ERR_NOT_LOGGED_IN;
    if (slot < 2 && (ctx.capabilities & (u32(CAP_PUBKEY1 | CAP_PRIVKEY1) << slot)) == 0)
        return KF_ERR_NO_PUBLIC_KEY;
    if (cert == nullptr && len != 0) return KF_ERR_BAD_ARGUMENT;
    KfCertSlot& target = ctx.image.certSlot[slot];
    if (len > sizeof target.data) return KF_ERR_BUFFER_TOO_SMALL;
    if (len != 0) std::memcpy(target.data, cert, len);
    target.length = len;
    ctx.capabilities |= u32(CAP_CERT1) << slot;
    return saveImage(ctx);
}

KfResult Device_ReadCert(const DeviceContext& ctx, u32 selector, u8* out, u32* outLen) {
    int slot = certSlotOf(selector);
    if (slot < 0) return KF_ERR_INDEX_RANGE;
    if ((ctx.capabilities & (u32(CAP_CERT1) << slot)) == 0) return KF_ERR_CERT_SLOT_EMPTY;
    const KfCertSlot& source = ctx.image.certSlot[slot];
    // A length past the slot comes only from a damaged or forged file.
    if (source.length > sizeof source.data) return KF_ERR_FILE_DAMAGED;
    return Buf_CopyOut(out, outLen, source.data, source.length);
}

}  // namespace kf
