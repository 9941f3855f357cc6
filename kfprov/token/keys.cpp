// Key-pair generation, public-key reads and the certificate slots of a device.
#include "keys.h"

#include <cstring>

#include "buffer.h"
#include "key_image.h"
#include "keystore.h"
#include "pkcs1.h"
#include "rsa.h"
#include "secure.h"

namespace kf {
namespace {

constexpr u32 MAX_KEY_BITS = 1024;     // the public-key field holds 128 bytes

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

// Every save goes through a read-modify-write under the device's own PIN.
KfResult updateFile(DeviceContext& ctx, DeviceChange change, const void* arg) {
    return KeyStore_Update(ctx, ctx.pinBuffer, ctx.pinBuffer, change, arg);
}

// RSAPublicKey of a key of up to 1024 bits: two headers, the sign byte, modulus and exponent.
constexpr u32 PUBLIC_DER_MAX = 160;

struct KeyWork {
    RsaPublicKeyRecord pub;
    RsaPrivateKeyRecord priv;
    u8 der[PRIVATE_DER_MAX];
    u32 derLen;
    u8 publicDer[PUBLIC_DER_MAX];
    u32 publicDerLen;
    u32 modulusLen;
    int pair;                           // 0 or 1
};

// installKeyPair puts a generated pair into the file as it is now; the other slots stay.
KfResult installKeyPair(DeviceContext& next, const void* arg) {
    const KeyWork& w = *static_cast<const KeyWork*>(arg);
    int k = w.pair;
    std::memcpy(next.image.publicKey[k], w.pub.modulus, w.modulusLen);
    KfPrivateKeySlot& slot = next.image.privateKeySlot[k];
    std::memset(slot.der, 0, sizeof slot.der);
    std::memcpy(slot.der, w.der, w.derLen);
    slot.length = w.derLen;
    next.privateKeys[k] = w.priv;
    next.capabilities |= u32(CAP_PUBKEY1 | CAP_PRIVKEY1 | CAP_CERT1) << k;
    return KF_OK;
}

struct CertWrite {
    int slot;
    const u8* cert;
    u32 len;
};

// storeCert writes one certificate slot of the file as it is now. Slots 1 and 2 need their key
// pair in that file: one removed elsewhere since this device looked is not written over.
KfResult storeCert(DeviceContext& next, const void* arg) {
    const CertWrite& c = *static_cast<const CertWrite*>(arg);
    if (c.slot < 2 && (next.capabilities & (u32(CAP_PUBKEY1 | CAP_PRIVKEY1) << c.slot)) == 0)
        return KF_ERR_NO_PUBLIC_KEY;
    KfCertSlot& target = next.image.certSlot[c.slot];
    if (c.len != 0) std::memcpy(target.data, c.cert, c.len);
    target.length = c.len;
    next.capabilities |= u32(CAP_CERT1) << c.slot;
    return KF_OK;
}

}  // namespace

KfResult Device_GenKeyPair(DeviceContext& ctx, u32 sizeAndIndex, u8* pubOut, u32* pubOutLen,
                           u8* privOut, u32* privOutLen) {
    u32 index = sizeAndIndex & 0xFFFF;
    u32 bits = sizeAndIndex >> 16;
    if (index != 1 && index != 2) return KF_ERR_INDEX_RANGE;
    if (KfResult rc = KeyStore_Refresh(ctx); rc != KF_OK) return rc;
    // Before login the protected area is ciphertext: saving it would seal it a second time.
    if (ctx.loggedIn == 0) return KF_ERR_NOT_LOGGED_IN;
    if (bits > MAX_KEY_BITS) return KF_ERR_RSA_FAILED;

    Scratch area;
    if (!area.alloc(sizeof(KeyWork))) return KF_ERR_NO_MEMORY;
    KeyWork& w = *reinterpret_cast<KeyWork*>(area.data());
    w.pub.bits = w.priv.bits = static_cast<u16>(bits);
    if (KfResult rc = RSA_GenerateKeyPair(w.pub, w.priv); rc != KF_OK) return rc;
    u32 L = bits / 8, H = L / 2;
    w.modulusLen = L;
    w.pair = static_cast<int>(index) - 1;

    // Both encodings and both outputs are settled before the file changes: a call that reports
    // a failure has changed nothing.
    w.derLen = sizeof w.der;
    KfResult rc = PKCS1_EncodeRSAPrivateKey(w.priv.modulus, L, w.priv.pubExp, L, w.priv.privExp,
                                            L, w.priv.prime1, H, w.priv.prime2, H,
                                            w.priv.exponent1, H, w.priv.exponent2, H,
                                            w.priv.coefficient, H, w.der, &w.derLen);
    if (rc != KF_OK) return rc;
    bool writePublic = false, writePrivate = false;
    if (pubOut != nullptr) {
        w.publicDerLen = sizeof w.publicDer;
        rc = PKCS1_EncodePublicKey(w.pub.modulus, L, w.pub.pubExp, L, w.publicDer,
                                   &w.publicDerLen);
        if (rc != KF_OK) return rc;
        if ((rc = Buf_CheckOut(pubOut, pubOutLen, w.publicDerLen, writePublic)) != KF_OK)
            return rc;
    }
    // Only key pair 1 hands its private key out.
    if (index == 1 && privOut != nullptr)
        if ((rc = Buf_CheckOut(privOut, privOutLen, w.derLen, writePrivate)) != KF_OK) return rc;

    if ((rc = updateFile(ctx, installKeyPair, &w)) != KF_OK) return rc;
    if (writePublic) std::memcpy(pubOut, w.publicDer, w.publicDerLen);
    if (writePrivate) std::memcpy(privOut, w.der, w.derLen);
    return KF_OK;
}

KfResult Device_ReadPublicKey(const DeviceContext& ctx, u32 index, u8* out, u32* outLen) {
    if (index != 1 && index != 2) return KF_ERR_INDEX_RANGE;
    if ((ctx.capabilities & (u32(CAP_PUBKEY1) << (index - 1))) == 0) return KF_ERR_NO_PUBLIC_KEY;
    return Buf_CopyOut(out, outLen, ctx.image.publicKey[index - 1], 128);
}

KfResult Device_WriteCert(DeviceContext& ctx, u32 selector, const u8* cert, u32 len) {
    int slot = certSlotOf(selector);
    if (slot < 0) return KF_ERR_INDEX_RANGE;
    if (KfResult rc = KeyStore_Refresh(ctx); rc != KF_OK) return rc;
    if (ctx.loggedIn == 0) return KF_ERR_NOT_LOGGED_IN;
    if (slot < 2 && (ctx.capabilities & (u32(CAP_PUBKEY1 | CAP_PRIVKEY1) << slot)) == 0)
        return KF_ERR_NO_PUBLIC_KEY;
    if (cert == nullptr && len != 0) return KF_ERR_BAD_ARGUMENT;
    if (len > CERT_MAX) return KF_ERR_BUFFER_TOO_SMALL;
    CertWrite write{slot, cert, len};
    return updateFile(ctx, storeCert, &write);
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
