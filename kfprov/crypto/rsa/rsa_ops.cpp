// The raw RSA operations (RFC 8017, 5.1.1 RSAEP and 5.1.2 RSADP in its CRT form).
#include "mp.h"
#include "mp_mont.h"
#include "rsa.h"
#include "rsa_blinding.h"
#include "secure.h"

namespace kf {
namespace {

const u8 EXPONENT_65537[3] = {0x01, 0x00, 0x01};

// The word count of the public operation's numbers that live on the stack: up to 2048-bit
// moduli (L = 256 bytes: 66 words); longer ones take a scratch block.
constexpr u32 PUBLIC_STACK_WORDS = MP_MONT_MAX_WORDS + 2;

}  // namespace

KfResult RSA_PublicOperation(const u8* in, u8* out, u32* ioLen, const u8* modulus, u32 L,
                             const u8* exponent, u32 exponentLen) {
    if (ioLen == nullptr || out == nullptr || modulus == nullptr) return KF_ERR_BAD_ARGUMENT;
    if (*ioLen > L || (in == nullptr && *ioLen != 0)) return KF_ERR_BAD_ARGUMENT;
    const u32 N = 2 * (L / 8 + 1) + (L % 8 != 0 ? 2 : 0);
    const u8* e = exponent != nullptr ? exponent : EXPONENT_65537;
    const u32 eLen = exponent != nullptr ? exponentLen : sizeof EXPONENT_65537;
    if (eLen > 4 * N) return KF_ERR_BAD_ARGUMENT;
    // The input of an encryption is the padded message, so the words are wiped on return
    // either way (the scratch block wipes itself).
    u32 local[3 * PUBLIC_STACK_WORDS];
    const WipeOnExit wipe(local, N <= PUBLIC_STACK_WORDS ? sizeof(u32) * 3 * N : 0);
    Scratch scratch;
    u32* mod = local;
    if (N > PUBLIC_STACK_WORDS) {
        if (!scratch.alloc(sizeof(u32) * 3 * N)) return KF_ERR_NO_MEMORY;
        mod = reinterpret_cast<u32*>(scratch.data());
    }
    for (u32 j = 0; j < 3 * N; ++j) mod[j] = 0;   // the conversions write the string's words only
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
    // An odd modulus (every RSA modulus) goes by Montgomery products, with R^2 mod n kept
    // from one operation to the next.
    int ok;
    if ((mod[0] & 1) != 0) {
        u32 r2[MP_MONT_MAX_WORDS];
        const bool known = Rsa_ModulusR2(mod, N, exp, r2);
        ok = Mp_ModExpOdd(value, value, exp, mod, N, known ? r2 : nullptr);
    } else {
        ok = Mp_ModExp(value, value, exp, mod, N);
    }
    if (!ok) return KF_ERR_RSA_FAILED;
    Mp_ToBytes(value, out, L);
    *ioLen = L;
    return KF_OK;
}

namespace {

// The private operation in the general form, for what the constant-time form does not take
// (an odd L or an even modulus, neither of which a generated key has): not blinded.
KfResult privateGeneral(const u8* in, u32 inLen, u8* out, const u8* prime1, const u8* prime2,
                        const u8* exponent1, const u8* exponent2, const u8* coefficient, u32 L) {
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
    Mp_FromBytes(value, in, inLen);
    Mp_FromBytes(p, prime1, h);
    Mp_FromBytes(q, prime2, h);
    Mp_FromBytes(dP, exponent1, h);
    Mp_FromBytes(dQ, exponent2, h);
    Mp_FromBytes(qInv, coefficient, h);
    if (!Mp_ModExpCrt(result, value, p, q, dP, dQ, qInv, 2 * hw)) return KF_ERR_RSA_FAILED;
    Mp_ToBytes(result, out, L);
    return KF_OK;
}

// The CRT values of one key, as byte strings of L / 2 bytes.
struct CrtBytes {
    const u8* p;
    const u8* q;
    const u8* dP;
    const u8* dQ;
    const u8* qInv;
};

// The private operation in constant time: the exponentiations, the reduction of the input by
// the primes and the recombination run the same steps whatever the key and the input. With the
// modulus and a non-zero public exponent it is also blinded. Without a modulus, n is p * q.
// Sets *handled to false, doing nothing, for a key it does not take.
KfResult privateConstantTime(const u8* in, u32 inLen, u8* out, const CrtBytes& key, u32 L,
                             const u8* modulus, const u8* exponent, bool* handled) {
    *handled = false;
    if (L % 2 != 0) return KF_OK;
    const u32 hb = L / 2, h = (hb + 7) / 8 * 2, N = 2 * h;
    if (N > MP_MONT_MAX_WORDS) return KF_OK;
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * 17 * h)) return KF_ERR_NO_MEMORY;
    u32* n = reinterpret_cast<u32*>(scratch.data());
    u32 *c = n + N, *e = c + N, *nR2 = e + N, *a = nR2 + N, *b = a + N;
    u32 *p = b + N, *q = p + h, *dP = q + h, *dQ = dP + h, *qInv = dQ + h;
    Mp_FromBytes(p, key.p, hb);
    Mp_FromBytes(q, key.q, hb);
    if (modulus != nullptr) Mp_FromBytes(n, modulus, L);
    else Mp_CtMul(n, p, q, h);
    // n is public: an even one (which no pair of odd primes makes) goes the general way.
    if ((n[0] & 1) == 0) return KF_OK;
    *handled = true;
    Mp_FromBytes(dP, key.dP, hb);
    Mp_FromBytes(dQ, key.dQ, hb);
    Mp_FromBytes(qInv, key.qInv, hb);
    Mp_FromBytes(c, in, inLen);
    if (exponent != nullptr) Mp_FromBytes(e, exponent, L);
    MpMont mont;
    Mp_MontInit(mont, n, N);
    const bool blind = exponent != nullptr && Mp_Digits(e, N) != 0;
    if (blind) {
        if (KfResult rc = Rsa_Blinding(mont, e, nR2, a, b); rc != KF_OK) return rc;
        Mp_MontMul(mont, c, c, a);                   // c r^e mod n
    } else {
        u32 power[2 * MP_MONT_MAX_WORDS + 1];
        Mp_SetPowerOfTwo(power, 64 * N, 2 * N + 1);
        if (!Mp_Mod(nR2, power, n, 2 * N + 1, N)) return KF_ERR_RSA_FAILED;
        Mp_MontMul(mont, c, c, nR2);                 // c R mod n
        b[0] = 1;
        Mp_MontMul(mont, c, c, b);                   // c mod n
    }
    if (!Mp_ModExpCrtCt(a, c, p, q, dP, dQ, qInv, nR2, h)) return KF_ERR_NO_MEMORY;
    if (blind) Mp_MontMul(mont, a, a, b);            // times r^-1
    Mp_ToBytes(a, out, L);
    return KF_OK;
}

KfResult privateOperation(const u8* in, u8* out, u32* ioLen, const CrtBytes& key, u32 L,
                          const u8* modulus, const u8* exponent) {
    if (ioLen == nullptr || out == nullptr) return KF_ERR_BAD_ARGUMENT;
    if (*ioLen > L || (in == nullptr && *ioLen != 0)) return KF_ERR_BAD_ARGUMENT;
    bool handled = false;
    KfResult rc = privateConstantTime(in, *ioLen, out, key, L, modulus, exponent, &handled);
    if (!handled && rc == KF_OK) {
        rc = privateGeneral(in, *ioLen, out, key.p, key.q, key.dP, key.dQ, key.qInv, L);
    }
    if (rc == KF_OK) *ioLen = L;
    return rc;
}

}  // namespace

KfResult RSA_PrivateOperation(const u8* in, u8* out, u32* ioLen, const u8* prime1,
                              const u8* prime2, const u8* exponent1, const u8* exponent2,
                              const u8* coefficient, u32 L) {
    return privateOperation(in, out, ioLen, {prime1, prime2, exponent1, exponent2, coefficient},
                            L, nullptr, nullptr);
}

KfResult RSA_PrivateOperationWithKey(const u8* in, u32 inLen, u8* out, u32* outLen,
                                     const RsaPrivateKeyRecord& key) {
    if (outLen == nullptr) return KF_ERR_BAD_ARGUMENT;
    const u32 L = key.bits / 8u;
    if (L / 2 > sizeof key.prime1) return KF_ERR_RSA_FAILED;
    u32 ioLen = inLen;
    KfResult rc = privateOperation(
        in, out, &ioLen, {key.prime1, key.prime2, key.exponent1, key.exponent2, key.coefficient},
        L, key.modulus, key.pubExp);
    if (rc == KF_OK) *outLen = ioLen;
    return rc;
}

}  // namespace kf
