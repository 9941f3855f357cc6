// Blinding for the private RSA operation: the input is multiplied by r^e before the
// exponentiation and the result by r^-1 after it, so the exponentiation works on a value the
// caller neither knows nor chooses.
//
// A fresh pair costs an inversion modulo n, so pairs are kept per modulus and squared from one
// operation to the next ((r^2)^e and (r^2)^-1 are again a pair); every RENEW operations a new
// r from the OS random source starts a new chain. Each modulus has several chains, each under
// its own lock, so that threads signing with one key seldom wait for each other. The inversion itself runs on r * s for a
// second random s, which says nothing about r, so it may take a time that depends on its value.
#include <cstring>
#include <mutex>

#include "mp_mont.h"
#include "rsa_blinding.h"

namespace kf {
namespace {

constexpr u32 MAX = MP_MONT_MAX_WORDS;
constexpr u32 RENEW = 32;    // operations per chain of squares
constexpr u32 ENTRIES = 16;  // moduli kept, the least recently used replaced
constexpr u32 CHAINS = 8;    // chains per modulus, so that threads on one key seldom wait

// One chain of pairs, under its own lock.
struct Chain {
    std::mutex lock;
    u32 a[MAX];
    u32 b[MAX];
    u32 uses = 0;           // pairs handed out from this chain; 0 while it has none
    bool renewing = false;  // a thread is drawing the chain's fresh pair
};

struct Entry {
    u32 n[MAX];
    u32 e[MAX];
    u32 nR2[MAX];
    u32 words = 0;          // 0: free
    bool hasR2 = false;
    u32 active = 0;         // operations using the entry: it is not replaced meanwhile
    u64 lastUse = 0;
    Chain chains[CHAINS];
};

// The lock guards which modulus each entry holds, and the fields above the chains.
std::mutex cacheLock;
Entry cache[ENTRIES];
u64 useClock = 0;
u32 nextChain = 0;

Entry* find(const u32* n, const u32* e, u32 words) {
    for (Entry& en : cache) {
        if (en.words == words && std::memcmp(en.n, n, sizeof(u32) * words) == 0 &&
            std::memcmp(en.e, e, sizeof(u32) * words) == 0) {
            return &en;
        }
    }
    return nullptr;
}

// A free entry, else the least recently used one that no operation holds; null when every
// entry is held.
Entry* replaceable() {
    Entry* oldest = nullptr;
    for (Entry& en : cache) {
        if (en.words == 0) return &en;
        if (en.active == 0 && (oldest == nullptr || en.lastUse < oldest->lastUse)) oldest = &en;
    }
    return oldest;
}

bool isOne(const u32* x, u32 n) {
    u32 rest = 0;
    for (u32 j = 1; j < n; ++j) rest |= x[j];
    return x[0] == 1 && rest == 0;
}

bool isZero(const u32* x, u32 n) { return Mp_Digits(x, n) == 0; }

// x (n + 1 words, even or odd, below 2m) halved modulo the odd m.
void halveMod(u32* x, const u32* m, u32 n) {
    if ((x[0] & 1) != 0) x[n] += Mp_Add(x, x, m, n);
    Mp_ShiftRight(x, n + 1, 1);
}

// x = x - y mod m for x, y below m.
void subMod(u32* x, const u32* y, const u32* m, u32 n) {
    if (Mp_Sub(x, x, y, n) != 0) Mp_Add(x, x, m, n);
}

// out = x^-1 mod m (odd m, n words) by the binary extended Euclidean algorithm; false when x
// has no inverse. Its time depends on x.
bool invert(u32* out, const u32* x, const u32* m, u32 n) {
    u32 u[MAX + 1] = {}, v[MAX + 1] = {}, x1[MAX + 1] = {}, x2[MAX + 1] = {};
    std::memcpy(u, x, sizeof(u32) * n);
    std::memcpy(v, m, sizeof(u32) * n);
    x1[0] = 1;
    if (isZero(u, n)) return false;
    while (!isOne(u, n) && !isOne(v, n)) {
        while ((u[0] & 1) == 0) {
            Mp_ShiftRight(u, n, 1);
            halveMod(x1, m, n);
        }
        while ((v[0] & 1) == 0) {
            Mp_ShiftRight(v, n, 1);
            halveMod(x2, m, n);
        }
        if (Mp_Compare(u, v, n) >= 0) {
            Mp_Sub(u, u, v, n);
            subMod(x1, x2, m, n);
            if (isZero(u, n)) return false;   // u was v: their gcd is not 1
        } else {
            Mp_Sub(v, v, u, n);
            subMod(x2, x1, m, n);
        }
    }
    std::memcpy(out, isOne(u, n) ? x1 : x2, sizeof(u32) * n);
    Platform_Wipe(x1, sizeof x1);
    Platform_Wipe(x2, sizeof x2);
    return true;
}

// A fresh pair (a, b) = (r^e R, r^-1 R) mod n.
KfResult freshPair(const MpMont& mont, const u32* e, const u32* nR2, u32* a, u32* b) {
    const u32 n = mont.n;
    u32 r[MAX], s[MAX], x[MAX], unit[MAX] = {1};
    KfResult rc = KF_ERR_RSA_FAILED;
    for (int attempt = 0; attempt < 8 && rc != KF_OK; ++attempt) {
        if (!Platform_Random(reinterpret_cast<u8*>(r), sizeof(u32) * n) ||
            !Platform_Random(reinterpret_cast<u8*>(s), sizeof(u32) * n)) {
            break;
        }
        Mp_MontMul(mont, r, r, nR2);              // r R: r taken modulo n
        Mp_MontMul(mont, s, s, nR2);              // s R
        Mp_MontMul(mont, x, r, s);                // r s R
        Mp_MontMul(mont, x, x, unit);             // r s
        if (!invert(x, x, mont.m, n)) continue;
        Mp_MontMul(mont, x, x, s);                // (r s)^-1 s = r^-1
        Mp_MontMul(mont, b, x, nR2);              // r^-1 R
        // a = r^e R, left to right over the public exponent.
        Mp_MontMul(mont, a, nR2, unit);           // R, the 1 of the Montgomery form
        for (u32 bit = Mp_Bits(e, n); bit-- > 0;) {
            Mp_MontMul(mont, a, a, a);
            if (((e[bit / 32] >> (bit % 32)) & 1) != 0) Mp_MontMul(mont, a, a, r);
        }
        rc = KF_OK;
    }
    Platform_Wipe(r, sizeof r);
    Platform_Wipe(s, sizeof s);
    Platform_Wipe(x, sizeof x);
    return rc;
}

}  // namespace

namespace {

// acquire finds or makes the entry of (m, e), both n words, and sets nR2 from it or computes
// it; the entry stays held (not replaced) until release. Null when every entry is held; false
// in ok when nR2 could not be had.
Entry* acquire(const u32* m, const u32* e, u32 n, u32* nR2, u32* chainIndex, bool* ok) {
    const size_t len = sizeof(u32) * n;
    Entry* en = nullptr;
    bool hasR2 = false;
    {
        std::lock_guard<std::mutex> hold(cacheLock);
        en = find(m, e, n);
        if (en == nullptr && (en = replaceable()) != nullptr) {
            std::memcpy(en->n, m, len);
            std::memcpy(en->e, e, len);
            en->words = n;
            en->hasR2 = false;
            for (Chain& c : en->chains) {
                c.uses = 0;
                c.renewing = false;
            }
        }
        if (en != nullptr) {
            ++en->active;
            en->lastUse = ++useClock;
            hasR2 = en->hasR2;
            if (hasR2) std::memcpy(nR2, en->nR2, len);
            *chainIndex = nextChain++ % CHAINS;
        }
    }
    // R^2 mod n from the modulus alone: public, so the division may take its own time.
    *ok = hasR2 || Mp_MontR2(nR2, m, n, n);
    return en;
}

void release(Entry* en, const u32* nR2, bool ok) {
    if (en == nullptr) return;
    std::lock_guard<std::mutex> hold(cacheLock);
    if (ok && !en->hasR2) {
        std::memcpy(en->nR2, nR2, sizeof(u32) * en->words);
        en->hasR2 = true;
    }
    --en->active;
}

}  // namespace

KfResult Rsa_Blinding(const MpMont& mont, const u32* e, u32* nR2, u32* a, u32* b) {
    const size_t len = sizeof(u32) * mont.n;
    u32 chainIndex = 0;
    bool ok = false;
    Entry* en = acquire(mont.m, e, mont.n, nR2, &chainIndex, &ok);
    KfResult rc = ok ? KF_OK : KF_ERR_RSA_FAILED;
    if (rc == KF_OK && en == nullptr) rc = freshPair(mont, e, nR2, a, b);
    if (rc == KF_OK && en != nullptr) {
        Chain& c = en->chains[chainIndex];
        bool renew = false;
        {
            std::lock_guard<std::mutex> hold(c.lock);
            if (c.uses > 0 && (c.uses < RENEW || c.renewing)) {
                std::memcpy(a, c.a, len);
                std::memcpy(b, c.b, len);
                Mp_MontMul(mont, c.a, c.a, c.a);
                Mp_MontMul(mont, c.b, c.b, c.b);
                ++c.uses;
            } else {
                renew = true;
                c.renewing = c.uses > 0;
            }
        }
        if (renew) {
            // The fresh pair is drawn outside the lock: meanwhile the chain's other users go on
            // with its squares.
            rc = freshPair(mont, e, nR2, a, b);
            std::lock_guard<std::mutex> hold(c.lock);
            c.renewing = false;
            if (rc == KF_OK) {
                Mp_MontMul(mont, c.a, a, a);
                Mp_MontMul(mont, c.b, b, b);
                c.uses = 1;
            }
        }
    }
    release(en, nR2, ok);
    return rc;
}

bool Rsa_ModulusR2(const u32* n, u32 words, const u32* e, u32* r2) {
    const u32 mm = Mp_Digits(n, words), W = Mp_MontWidth(n, words);
    if (mm == 0 || W > MAX || (n[0] & 1) == 0 || Mp_Digits(e, words) > W) return false;
    u32 m[MAX] = {}, ew[MAX] = {};
    std::memcpy(m, n, sizeof(u32) * mm);
    std::memcpy(ew, e, sizeof(u32) * Mp_Digits(e, words));
    u32 chainIndex = 0;
    bool ok = false;
    Entry* en = acquire(m, ew, W, r2, &chainIndex, &ok);
    release(en, r2, ok);
    return ok;
}

}  // namespace kf
