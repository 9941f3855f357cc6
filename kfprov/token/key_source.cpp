// Where the public key of a verification or encryption comes from.
#include "buffer.h"
#include "cert_info.h"
#include "keys.h"
#include "pkcs1.h"
#include "rsa_token.h"
#include "secure.h"


namespace kf {
namespace {

constexpr u32 CERT_KEY_MAX = 512;
// In bytes: the largest modulus or exponent accepted is 2048 bits long.
constexpr u32 VALUE_MAX = 256;

// modulusOfPublicKey decodes an RSAPublicKey and hands out its modulus; the exponent is read
// and ignored, as every public operation here uses 65537.
KfResult modulusOfPublicKey(const u8* der, u32 derLen, u8* modulusOut, u32* modulusLen) {
    u8 modulus[VALUE_MAX], exponent[VALUE_MAX];
    // Both lengths go in as the buffer capacities, and mLen must come back as the decoded size,
    // since it decides how much is copied out.
    u32 mLen = sizeof modulus, eLen = sizeof exponent;
    KfResult rc = PKCS1_DecodePublicKey(der, derLen, modulus, &mLen, exponent, &eLen);
    if (rc != KF_OK) return rc;
    return Buf_CopyOut(modulusOut, modulusLen, modulus, mLen);
}

}  // namespace

// Every successful path ends in a bare modulus in modulusOut. For the two device pairs ctx must
// already be refreshed, because it is read here as it stands.
KfResult Crypt_GetKeyModulus(const DeviceContext& ctx, u32 keySource, const u8* keyData,
                             u32 keyDataLen, u8* modulusOut, u32* modulusLen) {
    switch (keySource) {
        case KF_KEY_SOURCE_PAIR1:
        case KF_KEY_SOURCE_PAIR2:
            // keySource doubles as the pair index, so these two constants have to stay 1 and 2.
            // keyData is ignored.
            return Device_ReadPublicKey(ctx, keySource, modulusOut, modulusLen);
        case KF_KEY_SOURCE_CERT: {
            if (keyData == nullptr) return KF_ERR_BAD_ARGUMENT;
            u8 key[CERT_KEY_MAX];
            u32 keyLen = sizeof key;
            // A certificate takes two steps: its public-key item is extracted into key, then
            // decoded like a key passed in directly.
            KfResult rc = CertInfo_Item(keyData, keyDataLen, CERT_ITEM_PUBLIC_KEY, key, &keyLen);
            if (rc != KF_OK) return rc;
            return modulusOfPublicKey(key, keyLen, modulusOut, modulusLen);
        }
        case KF_KEY_SOURCE_RSA_PUBLIC_KEY:
            if (keyData == nullptr) return KF_ERR_BAD_ARGUMENT;
            return modulusOfPublicKey(keyData, keyDataLen, modulusOut, modulusLen);
        case KF_KEY_SOURCE_MODULUS:
            // A raw modulus has no encoding to check, only its length: 1 to 256 bytes pass, 257 is
            // refused.
            if (keyData == nullptr || keyDataLen == 0 || keyDataLen > VALUE_MAX)
                return KF_ERR_BAD_ARGUMENT;
            return Buf_CopyOut(modulusOut, modulusLen, keyData, keyDataLen);
        default:
            return KF_ERR_BAD_ARGUMENT;
    }
}

}  // namespace kf
