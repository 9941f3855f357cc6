// RSA key generation: two primes from the key seed, p > q, d = e^-1 mod (p-1)(q-1), and the
// CRT values of PKCS#1 (RFC 8017, 3.2). The search may branch on its candidates; once two
// primes are chosen, the derivation of the key from them does not (for a one-word e).
#include <cstring>

#include "bytes.h"
#include "mp.h"
#include "mp_mont.h"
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
    u32 *p, *q, *pm1, *qm1, *pm2, *two, *dP, *dQ, *qInv;        // hw words each
    u32 *e, *n, *phi, *g, *d, *y, *quot;                        // 2 hw words each
};

KeyWork layOut(u32* w, u32 hw) {
    KeyWork k;
    u32** half[] = {&k.p, &k.q, &k.pm1, &k.qm1, &k.pm2, &k.two, &k.dP, &k.dQ, &k.qInv};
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

// Draws two distinct primes from the seed halves; 0 when a search finds no prime.
int drawPrimes(KeyWork& k, u32* seed, u32 w, u32 hw) {
    for (u32 i = 0; i < hw; ++i) k.p[i] = k.q[i] = 0;
    if (!Mp_GeneratePrime(k.p, seed, w) || !Mp_GeneratePrime(k.q, seed + w, w)) return 0;
    // Equal primes are a refused draw, so the loop may branch on the comparison; the
    // comparison itself reads every word whatever the first difference.
    const size_t bytes = sizeof(u32) * hw;
    for (u32 draw = 0; Secure_Equal(reinterpret_cast<const u8*>(k.p),
                                    reinterpret_cast<const u8*>(k.q), bytes);
         ++draw) {
        if (draw == MAX_DRAWS) return 0;
        alterSeed(seed + w, w);
        if (!Mp_GeneratePrime(k.q, seed + w, w)) return 0;
    }
    return 1;
}

// out = e^-1 mod a for the one-word e (a of len words, its top word zero), given t = a^-1
// mod e: 1 + a (e - t) is a multiple of e below a e, so its exact quotient by e is the inverse.
void inverseOfWord(u32* out, const u32* a, u32 t, u32 e, u32 len) {
    Mp_SetWord(out, 1, len);
    Mp_MulAddWord(out, e - t, a, len);
    Mp_CtDivExactWord(out, out, e, len);
}

// The key from the two distinct primes in k.p and k.q (w significant words each, top bit set):
// p > q, n, phi, d, dP, dQ and qInv. accept is all ones when e is prime to p - 1 and q - 1,
// zero when the draw is to be refused. For a one-word e no branch and no memory address
// follows the primes: the order by a masked swap, the inverses by the remainders modulo e,
// their small inverses and exact divisions, qInv = q^(p-2) mod p by the constant-time
// exponentiation. A longer e (the token never uses one) takes the extended Euclidean
// algorithm and long division, whose steps follow the values. 0 when a step fails.
int deriveKey(KeyWork& k, u32 w, u32 hw, u32& accept) {
    const u32 n2 = 2 * hw;
    Mp_CtSwap(Mp_CtLess(k.p, k.q, hw), k.p, k.q, hw);
    for (u32 i = 0; i < hw; ++i) {
        k.pm1[i] = k.p[i];
        k.qm1[i] = k.q[i];
    }
    k.pm1[0] -= 1;                       // p and q are odd
    k.qm1[0] -= 1;
    Mp_CtMul(k.n, k.p, k.q, hw);
    Mp_CtMul(k.phi, k.pm1, k.qm1, hw);

    if (Mp_Digits(k.e, n2) == 1) {
        const u32 e = k.e[0];
        // t[0], t[1]: (p - 1)^-1 and (q - 1)^-1 mod e; t[2..3]: their product, whose
        // remainder is phi^-1 mod e. They tell p and q modulo e, so they are wiped.
        u32 t[4];
        const u32 okP = Mp_CtInvModWord(&t[0], Mp_CtModWord(k.pm1, hw, e), e);
        const u32 okQ = Mp_CtInvModWord(&t[1], Mp_CtModWord(k.qm1, hw, e), e);
        accept = okP & okQ;
        const u64 product = u64(t[0]) * t[1];
        t[2] = u32(product);
        t[3] = u32(product >> 32);
        inverseOfWord(k.d, k.phi, Mp_CtModWord(t + 2, 2, e), e, n2);
        inverseOfWord(k.dP, k.pm1, t[0], e, hw);
        inverseOfWord(k.dQ, k.qm1, t[1], e, hw);
        Platform_Wipe(t, sizeof t);
    } else {
        if (!Mp_ExtGcd(k.g, k.d, k.y, k.e, k.phi, n2)) return 0;
        accept = Mp_Digits(k.g, n2) == 1 && k.g[0] == 1 ? 0xFFFFFFFFu : 0;
        if (accept != 0 && (!Mp_DivMod(k.quot, k.dP, k.d, k.pm1, n2, hw) ||
                            !Mp_DivMod(k.quot, k.dQ, k.d, k.qm1, n2, hw))) {
            return 0;
        }
    }
    // qInv = q^(p-2) mod p (Fermat), over the even width that holds the primes.
    Mp_SetWord(k.two, 2, hw);
    Mp_Sub(k.pm2, k.p, k.two, hw);
    const u32 W = w + w % 2;
    for (u32 i = 0; i < hw; ++i) k.qInv[i] = 0;
    return Mp_ModExpCt(k.qInv, k.q, k.pm2, k.p, 32 * w, W);
}

// Draws primes until e is prime to (p-1)(q-1) and derives the key; 0 when that fails.
int drawKey(KeyWork& k, u32* seed, u32 w, u32 hw) {
    for (u32 draw = 0; draw < MAX_DRAWS; ++draw) {
        if (draw > 0) {
            alterSeed(seed, w);
            alterSeed(seed + w, w);
        }
        u32 accept = 0;
        if (!drawPrimes(k, seed, w, hw) || !deriveKey(k, w, hw, accept)) return 0;
        if (accept != 0) return 1;       // a test of the candidates: they are dropped if not
    }
    return 0;
}

// Checks L and e and lays out the work block; KF_OK or the result to return.
KfResult prepare(Scratch& scratch, KeyWork& k, u32 L, const u8* e, u32 eLen, u32& w, u32& hw) {
    const u32 nbits = 8 * L;
    if (nbits < 32 || L > RSA_MAX_KEYGEN_BYTES) return KF_ERR_RSA_FAILED;
    if (e == nullptr || eLen == 0 || eLen > L) return KF_ERR_RSA_FAILED;
    hw = (nbits + 63) / 64 + 1;
    w = nbits / 64;
    if (!scratch.alloc(sizeof(u32) * KEY_WORK_HALVES * hw)) return KF_ERR_NO_MEMORY;
    k = layOut(reinterpret_cast<u32*>(scratch.data()), hw);
    Mp_FromBytes(k.e, e, eLen);
    // An even e (or e = 1) is never prime to (p-1)(q-1) with a usable d.
    if ((k.e[0] & 1) == 0 || (Mp_Digits(k.e, 2 * hw) == 1 && k.e[0] == 1)) return KF_ERR_RSA_FAILED;
    return KF_OK;
}

// Writes the key's fields, each word masked with keep (all ones or zero).
void writeKey(const KeyWork& k, u32 keep, u8* privExp, u8* modulus, u8* prime1, u8* prime2,
              u8* exponent1, u8* exponent2, u8* coefficient, u32 L) {
    struct Field {
        u32* words;
        u8* out;
        u32 len;
    };
    const Field fields[] = {{k.d, privExp, L},       {k.n, modulus, L},
                            {k.p, prime1, L / 2},    {k.q, prime2, L / 2},
                            {k.dP, exponent1, L / 2}, {k.dQ, exponent2, L / 2},
                            {k.qInv, coefficient, L / 2}};
    for (const Field& f : fields) {
        for (u32 i = 0; i < (f.len + 3) / 4; ++i) f.words[i] &= keep;
        Mp_ToBytes(f.words, f.out, f.len);
    }
}

}  // namespace

KfResult RSA_GenerateKey(u32* seed, u8* privExp, u8* modulus, u8* prime1, u8* prime2,
                         u8* exponent1, u8* exponent2, u8* coefficient, u32 L, const u8* e,
                         u32 eLen) {
    Scratch scratch;
    KeyWork k;
    u32 w = 0, hw = 0;
    if (KfResult rc = prepare(scratch, k, L, e, eLen, w, hw); rc != KF_OK) return rc;
    if (!drawKey(k, seed, w, hw)) return KF_ERR_RSA_FAILED;
    writeKey(k, 0xFFFFFFFFu, privExp, modulus, prime1, prime2, exponent1, exponent2,
             coefficient, L);
    return KF_OK;
}

KfResult RSA_DeriveKey(const u8* primeA, const u8* primeB, u8* privExp, u8* modulus,
                       u8* prime1, u8* prime2, u8* exponent1, u8* exponent2, u8* coefficient,
                       u32 L, const u8* e, u32 eLen) {
    Scratch scratch;
    KeyWork k;
    u32 w = 0, hw = 0;
    if (KfResult rc = prepare(scratch, k, L, e, eLen, w, hw); rc != KF_OK) return rc;
    if (w < 2) return KF_ERR_RSA_FAILED;
    Mp_FromBytes(k.p, primeA, L / 2);
    Mp_FromBytes(k.q, primeB, L / 2);
    u32 accept = 0;
    if (!deriveKey(k, w, hw, accept)) return KF_ERR_RSA_FAILED;
    writeKey(k, accept, privExp, modulus, prime1, prime2, exponent1, exponent2, coefficient, L);
    return KfResult(KF_ERR_RSA_FAILED & ~accept);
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
