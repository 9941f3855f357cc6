// RSA key generation: two primes from the key seed, p > q, d = e^-1 mod (p-1)(q-1), and the
// CRT values of PKCS#1 (RFC 8017, 3.2).
#include <cstring>

#include "bytes.h"
#include "mp.h"
#include "rsa.h"
#include "secure.h"

namespace kf {
namespace {

const u8 EXPONENT_65537[3] = {0x01, 0x00, 0x01};

// Bounds the redraws; with e = 65537 a draw is refused with probability about 2 / 65537.
constexpr u32 MAX_DRAWS = 64;

// A seed half for a new draw: each word but the last is increased by the word after it.
void alterSeed(u32* s, u32 w) {
    for (u32 i = 0; i + 1 < w; ++i) s[i] += s[i + 1];
}

struct KeyWork {
    u32 *p, *q, *pm1, *qm1, *dP, *dQ, *g2, *x2, *qInv;    // hw words each
    u32 *e, *n, *phi, *g, *d, *y, *quot;                   // 2 hw words each
};

KeyWork layOut(u32* w, u32 hw) {
    KeyWork k;
    u32** half[] = {&k.p, &k.q, &k.pm1, &k.qm1, &k.dP, &k.dQ, &k.g2, &k.x2, &k.qInv};
    for (u32** f : half) {
        *f = w;
        w += hw;
    }
    u32** full[] = {&k.e, &k.n, &k.phi, &k.g, &k.d, &k.y, &k.quot};
    for (u32** f : full) {
        *f = w;
        w += 2 * hw;
    }
    return k;
}
constexpr u32 KEY_WORK_HALVES = 9 + 2 * 7;

// Draws p > q from the seed halves; 0 when a search finds no prime.
int drawPrimes(KeyWork& k, u32* seed, u32 w, u32 hw) {
    for (u32 i = 0; i < hw; ++i) k.p[i] = k.q[i] = 0;
    if (!Mp_GeneratePrime(k.p, seed, w) || !Mp_GeneratePrime(k.q, seed + w, w)) return 0;
    for (u32 draw = 0; Mp_Compare(k.p, k.q, hw) == 0; ++draw) {
        if (draw == MAX_DRAWS) return 0;
        alterSeed(seed + w, w);
        if (!Mp_GeneratePrime(k.q, seed + w, w)) return 0;
    }
    if (Mp_Compare(k.p, k.q, hw) < 0) {
        u32* keep = k.p;
        k.p = k.q;
        k.q = keep;
    }
    return 1;
}

// Draws primes until e is prime to (p-1)(q-1), then derives d; 0 when that fails.
int drawKey(KeyWork& k, u32* seed, u32 w, u32 hw) {
    const u32 n2 = 2 * hw;
    for (u32 draw = 0; draw < MAX_DRAWS; ++draw) {
        if (draw > 0) {
            alterSeed(seed, w);
            alterSeed(seed + w, w);
        }
        if (!drawPrimes(k, seed, w, hw)) return 0;
        for (u32 i = 0; i < hw; ++i) {
            k.pm1[i] = k.p[i];
            k.qm1[i] = k.q[i];
        }
        k.pm1[0] -= 1;                       // p and q are odd
        k.qm1[0] -= 1;
        Mp_Mul(k.n, k.p, k.q, hw);
        Mp_Mul(k.phi, k.pm1, k.qm1, hw);
        if (!Mp_ExtGcd(k.g, k.d, k.y, k.e, k.phi, n2)) return 0;
        if (Mp_Digits(k.g, n2) == 1 && k.g[0] == 1) return 1;
    }
    return 0;
}

}  // namespace

KfResult RSA_GenerateKey(u32* seed, u8* privExp, u8* modulus, u8* prime1, u8* prime2,
                         u8* exponent1, u8* exponent2, u8* coefficient, u32 L, const u8* e,
                         u32 eLen) {
    const u32 nbits = 8 * L;
    if (nbits < 32 || L > RSA_MAX_KEYGEN_BYTES) return KF_ERR_RSA_FAILED;
    if (e == nullptr || eLen == 0 || eLen > L) return KF_ERR_RSA_FAILED;
    const u32 hw = (nbits + 63) / 64 + 1;
    const u32 w = nbits / 64;
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * KEY_WORK_HALVES * hw)) return KF_ERR_NO_MEMORY;
    KeyWork k = layOut(reinterpret_cast<u32*>(scratch.data()), hw);

    Mp_FromBytes(k.e, e, eLen);
    // An even e (or e = 1) is never prime to (p-1)(q-1) with a usable d.
    if ((k.e[0] & 1) == 0 || (Mp_Digits(k.e, 2 * hw) == 1 && k.e[0] == 1)) return KF_ERR_RSA_FAILED;
    if (!drawKey(k, seed, w, hw)) return KF_ERR_RSA_FAILED;
    if (!Mp_DivMod(k.quot, k.dP, k.d, k.pm1, 2 * hw, hw) ||
        !Mp_DivMod(k.quot, k.dQ, k.d, k.qm1, 2 * hw, hw) ||
        !Mp_ExtGcd(k.g2, k.x2, k.qInv, k.p, k.q, hw)) {
        return KF_ERR_RSA_FAILED;
    }
    Mp_ToBytes(k.d, privExp, L);
    Mp_ToBytes(k.n, modulus, L);
    Mp_ToBytes(k.p, prime1, L / 2);
    Mp_ToBytes(k.q, prime2, L / 2);
    Mp_ToBytes(k.dP, exponent1, L / 2);
    Mp_ToBytes(k.dQ, exponent2, L / 2);
    Mp_ToBytes(k.qInv, coefficient, L / 2);
    return KF_OK;
}

KfResult RSA_GenerateKeyPair(RsaPublicKeyRecord& pub, RsaPrivateKeyRecord& priv) {
    const u32 L = pub.bits / 8u;
    if (L > RSA_MAX_KEYGEN_BYTES) return KF_ERR_RSA_FAILED;
    const u32 h = L / 2;
    Wiped<u8[RSA_MAX_KEYGEN_BYTES]> seedBytes;
    if (KfResult rc = RSA_RandomBytes(nullptr, h, *seedBytes); rc != KF_OK) return rc;
    if (KfResult rc = RSA_RandomBytes(nullptr, h, *seedBytes + h); rc != KF_OK) return rc;
    Wiped<u32[RSA_MAX_KEYGEN_BYTES / 4]> seed;
    for (u32 i = 0; i < RSA_MAX_KEYGEN_BYTES / 4; ++i) (*seed)[i] = Load32Le(*seedBytes + 4 * i);

    std::memset(&pub, 0, sizeof pub);
    std::memset(&priv, 0, sizeof priv);
    pub.bits = priv.bits = u16(8 * L);
    KfResult rc = RSA_GenerateKey(*seed, priv.privExp, priv.modulus, priv.prime1, priv.prime2,
                                  priv.exponent1, priv.exponent2, priv.coefficient, L,
                                  EXPONENT_65537, sizeof EXPONENT_65537);
    if (rc != KF_OK) return rc;
    std::memcpy(pub.modulus, priv.modulus, L);
    std::memcpy(pub.pubExp + L - 3, EXPONENT_65537, 3);
    std::memcpy(priv.pubExp + L - 3, EXPONENT_65537, 3);
    return KF_OK;
}

}  // namespace kf
