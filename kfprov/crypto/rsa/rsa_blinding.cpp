// Blinding for the private RSA operation: the input is multiplied by r^e before the
// exponentiation and the result by r^-1 after it, so the exponentiation works on a value the
// caller neither knows nor chooses.
//
// A fresh pair costs an inversion modulo n, so pairs are kept per modulus and squared from one
// operation to the next ((r^2)^e and (r^2)^-1 are again a pair); every RENEW operations a new
// r from the OS random source starts a new chain. The inversion itself runs on r * s for a
// second random s, which says nothing about r, so it may take a time that depends on its value.
//
// Many threads sign with one key at once, so the steady state takes no lock that two of them
// share: an entry is found by its tag and held by a count of pins (an entry with pins is never
// replaced), and each thread starts at a chain of its own, taking another only when that one is
// busy. The cache lock is taken only to put a new modulus in.
#include <atomic>
#include <cstring>
#include <mutex>

#include "mp_mont.h"
#include "rsa_blinding.h"

namespace kf {
namespace {

constexpr u32 MAX = MP_MONT_MAX_WORDS;
constexpr u32 RENEW = 32;    // operations per chain of squares
constexpr u32 ENTRIES = 16;  // moduli kept, the least recently used replaced
constexpr u32 CHAINS = 16;   // chains per modulus: more than the threads that usually share a key
constexpr u32 EVICTING = 0x80000000u;  // in Entry::pins: the entry is being replaced
constexpr u32 NO_CHAIN = ~0u;

// One chain of pairs, under its own lock; on cache lines of its own, so that threads on
// neighbouring chains do not slow each other down.
struct alignas(64) Chain {
    std::mutex lock;
    u32 a[MAX];
    u32 b[MAX];
    u32 uses = 0;           // pairs handed out since the chain's fresh pair; 0 while it has none
};

struct Entry {
    // Read by every operation without a lock. pins is written by every operation on the key,
    // so it has a cache line to itself.
    alignas(64) std::atomic<u32> pins{0};  // operations holding the entry; EVICTING meanwhile
    alignas(64) std::atomic<u64> tag{0};   // tagOf the modulus held; 0 while free or replaced
    std::atomic<u64> lastUse{0};
    // Written only while the entry is replaced (pins == EVICTING), read while holding a pin.
    u32 words = 0;
    u32 n[MAX];
    u32 e[MAX];
    u32 nR2[MAX];
    Chain chains[CHAINS];
};

// The lock orders the replacements; holders of a pin read an entry without it.
std::mutex cacheLock;
Entry cache[ENTRIES];
std::atomic<u64> useClock{0};
std::atomic<u32> threadsSeen{0};
thread_local u32 lastEntry = 0;        // the entry this thread used last: looked at first
thread_local u32 ownChain = NO_CHAIN;  // the chain this thread starts at

// A digest of (n, e) that tells entries apart at a glance; never 0. A match is confirmed by
// comparing the values, so a collision costs time only.
u64 tagOf(const u32* n, const u32* e, u32 words) {
    u64 h = 0xCBF29CE484222325ull ^ words;
    for (u32 j = 0; j < words; ++j) h = (h ^ n[j]) * 0x100000001B3ull;
    for (u32 j = 0; j < words; ++j) h = (h ^ e[j]) * 0x100000001B3ull;
    return h | 1;
}

// pin holds en when it holds (n, e): true with a pin taken, which the caller drops with unpin.
// The pin is taken before the values are compared, so the entry cannot be replaced while
// they are read; a pin taken during a replacement is dropped at once.
bool pin(Entry& en, u64 tag, const u32* n, const u32* e, u32 words) {
    if (en.tag.load(std::memory_order_acquire) != tag) return false;
    if ((en.pins.fetch_add(1, std::memory_order_acquire) & EVICTING) == 0 && en.words == words &&
        std::memcmp(en.n, n, sizeof(u32) * words) == 0 &&
        std::memcmp(en.e, e, sizeof(u32) * words) == 0) {
        return true;
    }
    en.pins.fetch_sub(1, std::memory_order_release);
    return false;
}

void unpin(Entry* en) {
    if (en != nullptr) en->pins.fetch_sub(1, std::memory_order_release);
}

// The clock moves only when another entry was used since: one key in steady use writes nothing
// shared, and the entry used last always holds the latest time.
void touch(Entry& en) {
    if (en.lastUse.load(std::memory_order_relaxed) != useClock.load(std::memory_order_relaxed))
        en.lastUse.store(useClock.fetch_add(1, std::memory_order_relaxed) + 1,
                         std::memory_order_relaxed);
}

// find returns the entry of (n, e), pinned, or null.
Entry* find(u64 tag, const u32* n, const u32* e, u32 words) {
    const u32 hint = lastEntry;
    if (pin(cache[hint], tag, n, e, words)) return &cache[hint];
    for (u32 i = 0; i < ENTRIES; ++i) {
        if (i != hint && pin(cache[i], tag, n, e, words)) {
            lastEntry = i;
            return &cache[i];
        }
    }
    return nullptr;
}

// evictable claims the least recently used entry that no operation holds (a free one first:
// it was never used) for a replacement; null when every entry is held.
Entry* evictable() {
    for (u32 attempt = 0; attempt < ENTRIES; ++attempt) {
        Entry* oldest = nullptr;
        for (Entry& en : cache) {
            if (en.pins.load(std::memory_order_relaxed) == 0 &&
                (oldest == nullptr || en.lastUse.load(std::memory_order_relaxed) <
                                          oldest->lastUse.load(std::memory_order_relaxed)))
                oldest = &en;
        }
        if (oldest == nullptr) return nullptr;
        u32 idle = 0;
        // A thread may pin the entry between the look and the claim: then look again.
        if (oldest->pins.compare_exchange_strong(idle, EVICTING, std::memory_order_acquire))
            return oldest;
    }
    return nullptr;
}

// install puts (n, e) with its R^2 into the cache and returns its entry, pinned; null when
// every entry is held. Another thread may have put it in meanwhile: that entry is returned.
Entry* install(u64 tag, const u32* n, const u32* e, u32 words, const u32* nR2) {
    const size_t len = sizeof(u32) * words;
    std::lock_guard<std::mutex> hold(cacheLock);
    if (Entry* en = find(tag, n, e, words)) return en;
    Entry* en = evictable();
    if (en == nullptr) return nullptr;
    en->tag.store(0, std::memory_order_relaxed);
    std::memcpy(en->n, n, len);
    std::memcpy(en->e, e, len);
    std::memcpy(en->nR2, nR2, len);
    en->words = words;
    // The pairs of the modulus replaced go with it.
    for (Chain& c : en->chains) {
        Platform_Wipe(c.a, sizeof c.a);
        Platform_Wipe(c.b, sizeof c.b);
        c.uses = 0;
    }
    en->lastUse.store(useClock.fetch_add(1, std::memory_order_relaxed) + 1,
                      std::memory_order_relaxed);
    en->tag.store(tag, std::memory_order_release);
    // The claim becomes this operation's pin; pins that others took and are dropping meanwhile
    // stay counted.
    en->pins.fetch_sub(EVICTING - 1, std::memory_order_release);
    lastEntry = static_cast<u32>(en - cache);
    return en;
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

// nextPair hands out the chain's next pair, or a fresh one that starts it again when it has
// none or has lasted RENEW operations. The caller holds the chain's lock.
KfResult nextPair(Chain& c, const MpMont& mont, const u32* e, const u32* nR2, u32* a, u32* b) {
    const size_t len = sizeof(u32) * mont.n;
    if (c.uses == 0 || c.uses >= RENEW) {
        if (KfResult rc = freshPair(mont, e, nR2, a, b); rc != KF_OK) return rc;
        Mp_MontMul(mont, c.a, a, a);
        Mp_MontMul(mont, c.b, b, b);
        c.uses = 1;
        return KF_OK;
    }
    std::memcpy(a, c.a, len);
    std::memcpy(b, c.b, len);
    Mp_MontMul(mont, c.a, c.a, c.a);
    Mp_MontMul(mont, c.b, c.b, c.b);
    ++c.uses;
    return KF_OK;
}

// pairOf takes a pair from one of the chains of the pinned entry: the thread's own first, the
// others when it is busy, and a fresh pair of the operation's own when every chain is busy, so
// that no operation waits for another.
KfResult pairOf(Entry& en, const MpMont& mont, const u32* e, u32* a, u32* b) {
    if (ownChain == NO_CHAIN)
        ownChain = threadsSeen.fetch_add(1, std::memory_order_relaxed) % CHAINS;
    for (u32 j = 0; j < CHAINS; ++j) {
        Chain& c = en.chains[(ownChain + j) % CHAINS];
        std::unique_lock<std::mutex> hold(c.lock, std::try_to_lock);
        if (hold.owns_lock()) return nextPair(c, mont, e, en.nR2, a, b);
    }
    return freshPair(mont, e, en.nR2, a, b);
}

// acquire finds or makes the entry of (m, e), both n words, pinned, and sets nR2 from it.
// R^2 mod n comes from the modulus alone, which is public, so its division may take its own
// time. Null when every entry is held (nR2 is then computed here); false in ok when nR2 could
// not be had.
Entry* acquire(const u32* m, const u32* e, u32 n, u32* nR2, bool* ok) {
    const u64 tag = tagOf(m, e, n);
    Entry* en = find(tag, m, e, n);
    *ok = true;
    if (en == nullptr) {
        if (!Mp_MontR2(nR2, m, n, n)) {
            *ok = false;
            return nullptr;
        }
        return install(tag, m, e, n, nR2);
    }
    touch(*en);
    std::memcpy(nR2, en->nR2, sizeof(u32) * n);
    return en;
}

}  // namespace

KfResult Rsa_Blinding(const MpMont& mont, const u32* e, u32* nR2, u32* a, u32* b) {
    bool ok = false;
    Entry* en = acquire(mont.m, e, mont.n, nR2, &ok);
    KfResult rc = KF_ERR_RSA_FAILED;
    if (ok) rc = en != nullptr ? pairOf(*en, mont, e, a, b) : freshPair(mont, e, nR2, a, b);
    unpin(en);
    return rc;
}

bool Rsa_ModulusR2(const u32* n, u32 words, const u32* e, u32* r2) {
    const u32 mm = Mp_Digits(n, words), W = Mp_MontWidth(n, words);
    if (mm == 0 || W > MAX || (n[0] & 1) == 0 || Mp_Digits(e, words) > W) return false;
    u32 m[MAX] = {}, ew[MAX] = {};
    std::memcpy(m, n, sizeof(u32) * mm);
    std::memcpy(ew, e, sizeof(u32) * Mp_Digits(e, words));
    bool ok = false;
    unpin(acquire(m, ew, W, r2, &ok));
    return ok;
}

}  // namespace kf
