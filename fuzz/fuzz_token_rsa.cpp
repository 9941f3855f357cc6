// Arbitrary bytes as signatures, ciphertexts and public keys against a real 1024-bit key.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device.h"
#include "platform.h"
#include "rsa.h"
#include "rsa_token.h"

namespace {

// One logged-in device with key pair 1, made once.
kf::DeviceContext& device() {
    static kf::DeviceContext* ctx = [] {
        auto* c = static_cast<kf::DeviceContext*>(kf::Platform_Alloc(sizeof(kf::DeviceContext)));
        kf::RsaPublicKeyRecord pub{};
        pub.bits = c->privateKeys[0].bits = 1024;
        if (kf::RSA_GenerateKeyPair(pub, c->privateKeys[0]) != KF_OK) std::abort();
        std::memcpy(c->image.publicKey[0], pub.modulus, 128);
        c->loggedIn = 1;
        c->capabilities = CAP_PUBKEY1 | CAP_PRIVKEY1;
        return c;
    }();
    return *ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    kf::DeviceContext& ctx = device();
    u32 len = static_cast<u32>(size - 1);
    const u8* body = data + 1;
    static const u32 sources[] = {KF_KEY_SOURCE_PAIR1, KF_KEY_SOURCE_CERT,
                                  KF_KEY_SOURCE_RSA_PUBLIC_KEY, KF_KEY_SOURCE_MODULUS};
    const u8 message[] = "message";
    u8 out[256];
    u32 outLen = sizeof out;
    switch (data[0] % 3) {
        case 0:   // the bytes as a signature under the token's key
            kf::Token_VerifySign(ctx, message, 7, KF_SIGN_SHA1_RSA, KF_KEY_SOURCE_PAIR1, body, len,
                                 nullptr, 0);
            break;
        case 1:   // the bytes as a ciphertext: no block is ever reported as badly padded
            if (kf::Token_PrivateDecrypt(ctx, body, len, 1, out, &outLen) == KF_ERR_BAD_PADDING)
                std::abort();
            break;
        default:  // the bytes as the key data of a public-key operation
            for (u32 source : sources) {
                outLen = sizeof out;
                kf::Token_PublicEncrypt(ctx, message, 7, source, out, &outLen, body, len);
                kf::Token_VerifySign(ctx, message, 7, KF_SIGN_SHA1_RSA, source, out, 128, body, len);
            }
    }
    return 0;
}
