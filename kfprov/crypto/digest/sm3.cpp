// sm3.cpp - SM3 as GB/T 32905-2016 defines it, over a whole message in one call, and the
// portable form of its compression function.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "digest.h"
#include "platform.h"
#include "sm3_compress.h"
#include "sm3_round.h"

namespace kf {
namespace {

// GB/T 32905 5.3.2: W[j] = P1(W[j-16] ^ W[j-9] ^ (W[j-3] <<< 15)) ^ (W[j-13] <<< 7) ^ W[j-6],
// written over W[j-16] in a ring of 16 words.
template <int J>
KF_SM3_INLINE void expand(u32 w[16]) {
    // The ring holds only the last 16 words, and W[J-16] shares its slot with W[J], so it is read
    // here just before it is overwritten. For J = 16 the slots read are 0, 7, 13, 3 and 10, and
    // slot 0 then holds W[16]. Calls must come in rising J, each exactly once per block.
    w[J & 15] = Sm3_P1(w[J & 15] ^ w[(J - 9) & 15] ^ Rotl32(w[(J - 3) & 15], 15)) ^
                Rotl32(w[(J - 13) & 15], 7) ^ w[(J - 6) & 15];
}

// Round J needs W[J + 4] for W'[J], so the expansion runs four words ahead of the rounds.
template <int J>
KF_SM3_INLINE void portableRound(u32 a, u32& b, u32 c, u32& d, u32 e, u32& f, u32 g, u32& h,
                                 u32 w[16]) {
    // Rounds 0 to 11 find W[J + 4] among the 16 loaded words. Round 12 is the first to need a new
    // one, W[16], which replaces W[0], no longer read by a round. The expansion must come before
    // the round, which reads the new word at once.
    if constexpr (J >= 12) expand<J + 4>(w);
    // W'[J] is formed on the spot from two ring slots, so it needs no array of its own.
    Sm3_Round<J>(a, b, c, d, e, f, g, h, w[J & 15], w[J & 15] ^ w[(J + 4) & 15]);
}

// Relaxed order is enough: the value guards no other data, and each form computes the same
// function, so a stale limit changes speed and not the digest.
std::atomic<int> formLimit{SM3_FORM_BEST};

}  // namespace

void Sm3_CompressPortable(u32 v[8], const u8* p, size_t count) {
    u32 a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
    for (; count != 0; --count, p += 64) {
        u32 w[16];
        for (int i = 0; i < 16; ++i) w[i] = Load32Be(p + 4 * i);

        // A round leaves its new A in d and its new E in h, so the next call passes d and h first
        // in their groups. After four rounds the names are back in place, and after 64 a to h
        // again match v[0] to v[7].
        portableRound<0>(a, b, c, d, e, f, g, h, w);
        portableRound<1>(d, a, b, c, h, e, f, g, w);
        portableRound<2>(c, d, a, b, g, h, e, f, w);
        portableRound<3>(b, c, d, a, f, g, h, e, w);
        portableRound<4>(a, b, c, d, e, f, g, h, w);
        portableRound<5>(d, a, b, c, h, e, f, g, w);
        portableRound<6>(c, d, a, b, g, h, e, f, w);
        portableRound<7>(b, c, d, a, f, g, h, e, w);
        portableRound<8>(a, b, c, d, e, f, g, h, w);
        portableRound<9>(d, a, b, c, h, e, f, g, w);
        portableRound<10>(c, d, a, b, g, h, e, f, w);
        portableRound<11>(b, c, d, a, f, g, h, e, w);
        portableRound<12>(a, b, c, d, e, f, g, h, w);
        portableRound<13>(d, a, b, c, h, e, f, g, w);
        portableRound<14>(c, d, a, b, g, h, e, f, w);
        portableRound<15>(b, c, d, a, f, g, h, e, w);

        // From J = 16 Sm3_Round selects the late boolean functions and the second constant by its
        // template argument; the renaming pattern goes on unchanged.
        portableRound<16>(a, b, c, d, e, f, g, h, w);
        portableRound<17>(d, a, b, c, h, e, f, g, w);
        portableRound<18>(c, d, a, b, g, h, e, f, w);
        portableRound<19>(b, c, d, a, f, g, h, e, w);
        portableRound<20>(a, b, c, d, e, f, g, h, w);
        portableRound<21>(d, a, b, c, h, e, f, g, w);
        portableRound<22>(c, d, a, b, g, h, e, f, w);
        portableRound<23>(b, c, d, a, f, g, h, e, w);
        portableRound<24>(a, b, c, d, e, f, g, h, w);
        portableRound<25>(d, a, b, c, h, e, f, g, w);
        portableRound<26>(c, d, a, b, g, h, e, f, w);
        portableRound<27>(b, c, d, a, f, g, h, e, w);
        portableRound<28>(a, b, c, d, e, f, g, h, w);
        portableRound<29>(d, a, b, c, h, e, f, g, w);
        portableRound<30>(c, d, a, b, g, h, e, f, w);
        portableRound<31>(b, c, d, a, f, g, h, e, w);
        portableRound<32>(a, b, c, d, e, f, g, h, w);
        portableRound<33>(d, a, b, c, h, e, f, g, w);
        portableRound<34>(c, d, a, b, g, h, e, f, w);
        portableRound<35>(b, c, d, a, f, g, h, e, w);
        portableRound<36>(a, b, c, d, e, f, g, h, w);
        portableRound<37>(d, a, b, c, h, e, f, g, w);
        portableRound<38>(c, d, a, b, g, h, e, f, w);
        portableRound<39>(b, c, d, a, f, g, h, e, w);
        portableRound<40>(a, b, c, d, e, f, g, h, w);
        portableRound<41>(d, a, b, c, h, e, f, g, w);
        portableRound<42>(c, d, a, b, g, h, e, f, w);
        portableRound<43>(b, c, d, a, f, g, h, e, w);
        portableRound<44>(a, b, c, d, e, f, g, h, w);
        portableRound<45>(d, a, b, c, h, e, f, g, w);
        portableRound<46>(c, d, a, b, g, h, e, f, w);
        portableRound<47>(b, c, d, a, f, g, h, e, w);
        portableRound<48>(a, b, c, d, e, f, g, h, w);
        portableRound<49>(d, a, b, c, h, e, f, g, w);
        portableRound<50>(c, d, a, b, g, h, e, f, w);
        portableRound<51>(b, c, d, a, f, g, h, e, w);
        portableRound<52>(a, b, c, d, e, f, g, h, w);
        portableRound<53>(d, a, b, c, h, e, f, g, w);
        portableRound<54>(c, d, a, b, g, h, e, f, w);
        portableRound<55>(b, c, d, a, f, g, h, e, w);
        portableRound<56>(a, b, c, d, e, f, g, h, w);
        portableRound<57>(d, a, b, c, h, e, f, g, w);
        portableRound<58>(c, d, a, b, g, h, e, f, w);
        portableRound<59>(b, c, d, a, f, g, h, e, w);
        portableRound<60>(a, b, c, d, e, f, g, h, w);
        portableRound<61>(d, a, b, c, h, e, f, g, w);
        portableRound<62>(c, d, a, b, g, h, e, f, w);
        portableRound<63>(b, c, d, a, f, g, h, e, w);

        // SM3 feeds the old state forward by XOR, where SHA-256 adds. Each line also reloads the
        // working word, so the next block starts from the updated state.
        a = v[0] ^= a;
        b = v[1] ^= b;
        c = v[2] ^= c;
        d = v[3] ^= d;
        e = v[4] ^= e;
        f = v[5] ^= f;
        g = v[6] ^= g;
        h = v[7] ^= h;
    }
}

// The limit holds until the next call. A compression that has already read it finishes in the form
// it chose.
void Sm3_LimitForm(Sm3Form form) { formLimit.store(form, std::memory_order_relaxed); }

void Sm3_Compress(u32 v[8], const u8* blocks, size_t count) {
    // A message shorter than 64 bytes arrives here with no whole blocks; v stays as it was.
    if (count == 0) return;
    const int limit = formLimit.load(std::memory_order_relaxed);
    // A larger limit means a slower form: 0 passes both comparisons, 1 rules out AVX-512, and 2
    // leaves only the portable form. The limit never forces a form the processor lacks, since the
    // feature check must pass too.
    if (limit <= SM3_FORM_BEST && Sm3_HasVectorAvx512Form())
        Sm3_CompressVectorAvx512(v, blocks, count);
    else if (limit <= SM3_FORM_VECTOR && Sm3_HasVectorForm())
        Sm3_CompressVector(v, blocks, count);
    else
        Sm3_CompressPortable(v, blocks, count);
}

u32 Sm3_Digest(const u8* data, u32 len, u8 out[32]) {
    u32 v[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};
    // For len = 200, whole is 3 and rest is 8.
    const u32 whole = len / 64, rest = len % 64;
    Sm3_Compress(v, data, whole);

    // GB/T 32905 5.2: the message, 0x80, zeros, and the bit length as 64 bits big-endian, in
    // ((len + 72) / 64) * 64 bytes in all; the tail therefore takes one block or two. The bit
    // length is carried in full, so every u32 length gives the standard digest.
    u8 tail[128] = {};
    // With rest 0 there is nothing to copy, and an empty message may come with a null pointer,
    // which memcpy must not be given even for zero bytes.
    if (rest != 0) std::memcpy(tail, data + size_t(whole) * 64, rest);
    tail[rest] = 0x80;
    // The tail needs rest + 1 + 8 bytes: 55 gives exactly 64, while 56 gives 65 and takes a second
    // block.
    const u32 tailLen = rest < 56 ? 64 : 128;
    // Widened before the shift: a len of 0x20000000 is 2^32 bits, which would become 0 in 32 bits.
    const std::uint64_t bits = std::uint64_t(len) << 3;
    Store32Be(tail + tailLen - 8, u32(bits >> 32));
    Store32Be(tail + tailLen - 4, u32(bits));
    Sm3_Compress(v, tail, tailLen / 64);
    // The tail holds a copy of the last message bytes.
    Platform_Wipe(tail, sizeof tail);

    for (int i = 0; i < 8; ++i) Store32Be(out + 4 * i, v[i]);
    return 32;
}

}  // namespace kf
