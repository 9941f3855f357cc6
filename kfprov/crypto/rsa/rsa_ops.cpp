// The raw RSA operations (RFC 8017, 5.1.1 RSAEP and 5.1.2 RSADP in its CRT form).
#include "mp.h"
#include "rsa.h"
#include "secure.h"

namespace kf {
namespace {

const u8 EXPONENT_65537[3] = {0x01, 0x00, 0x01};

}  // namespace

KfResult RSA_PublicOperation(const u8* in, u8* out, u32* ioLen, const u8* modulus, u32 L,
                             const u8* exponent, u32 exponentLen) {
    if (ioLen == nullptr || out == nullptr || modulus == nullptr) return KF_ERR_BAD_ARGUMENT;
    if (*ioLen > L || (in == nullptr && *ioLen != 0)) return KF_ERR_BAD_ARGUMENT;
    const u32 N = 2 * (L / 8 + 1) + (L % 8 != 0 ? 2 : 0);
    const u8* e = exponent != nullptr ? exponent : EXPONENT_65537;
    const u32 eLen = exponent != nullptr ? exponentLen : sizeof EXPONENT_65537;
    if (eLen > 4 * N) return KF_ERR_BAD_ARGUMENT;
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * 3 * N)) return KF_ERR_NO_MEMORY;
    u32* mod = reinterpret_cast<u32*>(scratch.data());
    u32* exp = mod + N;
    u32* value = exp + N;
    Mp_FromBytes(mod, modulus, L);
    Mp_FromBytes(exp, e, eLen);
    Mp_FromBytes(value, in, *ioLen);
    // The exponentiation uses the words of its base up to the modulus's length only, so an
    // input with words above them is reduced first.
    if (Mp_Digits(value, N) > Mp_Digits(mod, N) && !Mp_Mod(value, value, mod, N, N)) {
        return KF_ERR_RSA_FAILED;
    }
    if (!Mp_ModExp(value, value, exp, mod, N)) return KF_ERR_RSA_FAILED;
    Mp_ToBytes(value, out, L);
    *ioLen = L;
    return KF_OK;
}

KfResult RSA_PrivateOperation(const u8* in, u8* out, u32* ioLen, const u8* prime1,
                              const u8* prime2, const u8* exponent1, const u8* exponent2,
                              const u8* coefficient, u32 L) {
    if (ioLen == nullptr || out == nullptr) return KF_ERR_BAD_ARGUMENT;
    if (*ioLen > L || (in == nullptr && *ioLen != 0)) return KF_ERR_BAD_ARGUMENT;
    const u32 hw = L / 8 + 1 + (L % 8 != 0 ? 1 : 0);
    const u32 h = L / 2;
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * 9 * hw)) return KF_ERR_NO_MEMORY;
    u32* value = reinterpret_cast<u32*>(scratch.data());     // 2 hw words
    u32* p = value + 2 * hw;
    u32* q = p + hw;
    u32* dP = q + hw;
    u32* dQ = dP + hw;
    u32* qInv = dQ + hw;
    u32* result = qInv + hw;                                    // 2 hw words
    Mp_FromBytes(value, in, *ioLen);
    Mp_FromBytes(p, prime1, h);
    Mp_FromBytes(q, prime2, h);
    Mp_FromBytes(dP, exponent1, h);
    Mp_FromBytes(dQ, exponent2, h);
    Mp_FromBytes(qInv, coefficient, h);
    if (!Mp_ModExpCrt(result, value, p, q, dP, dQ, qInv, 2 * hw)) return KF_ERR_RSA_FAILED;
    Mp_ToBytes(result, out, L);
    *ioLen = L;
    return KF_OK;
}

KfResult RSA_PrivateOperationWithKey(const u8* in, u32 inLen, u8* out, u32* outLen,
                                     const RsaPrivateKeyRecord& key) {
    if (outLen == nullptr) return KF_ERR_BAD_ARGUMENT;
    const u32 L = key.bits / 8u;
    if (L / 2 > sizeof key.prime1) return KF_ERR_RSA_FAILED;
    u32 ioLen = inLen;
    KfResult rc = RSA_PrivateOperation(in, out, &ioLen, key.prime1, key.prime2, key.exponent1,
                                       key.exponent2, key.coefficient, L);
    if (rc == KF_OK) *outLen = ioLen;
    return rc;
}

}  // namespace kf
