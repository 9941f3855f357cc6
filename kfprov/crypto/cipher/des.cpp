// des.cpp - DES (FIPS 46-3) and three-key triple DES, EDE in CBC mode (SP 800-67, SP 800-38A).
//
// Each half of the block is kept as a word whose FIPS bit 1 is bit 31, rotated right by one.
// In that form the E expansion needs no work: the six-bit groups feeding S1, S3, S5 and S7
// are bits 26..31, 18..23, 10..15 and 2..7 of the half, and those feeding S2, S4, S6 and S8
// sit at the same places of the half rotated left by four. The S-box outputs, P and the
// rotation are folded into eight tables of 64 words, and the subkeys are laid out to match.
#include <array>
#include <cstring>

#include "bytes.h"
#include "cipher.h"
#include "secure.h"

namespace kf {
namespace {

// FIPS 46-3 tables; bit numbers count from 1 at the most significant end.
constexpr u8 SBOX[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,
     0,  15, 7,  4,  14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3,  8,
     4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5,  0,
     15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0,  1,  10, 6,  9,  11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,  9,  3,  2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3,  4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15,
     13, 8,  11, 5,  6,  15, 0,  3,  4,  7,  2,  12, 1,  10, 14, 9,
     10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14, 5,  2,  8,  4,
     3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9,  8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3,  0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7,  12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,
     13, 0,  11, 7,  4,  9,  1,  10, 14, 3,  5,  12, 2,  15, 8,  6,
     1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,  0,  5,  9,  2,
     6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};
constexpr u8 PERM_P[32] = {16, 7,  20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                           2,  8,  24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr u8 PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                        10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                        63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                        14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr u8 PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                        26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                        51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr u8 SHIFTS[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr u32 rotr(u32 x, unsigned n) { return (x >> n) | (x << ((32 - n) & 31)); }
constexpr u32 rotl(u32 x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }

// SP[k][v]: S-box k+1 on the six-bit group v (in E order), placed at its output nibble,
// permuted by P and rotated right by one like the halves.
using SpTables = std::array<std::array<u32, 64>, 8>;
constexpr SpTables makeSp() {
    SpTables t{};
    for (unsigned k = 0; k < 8; ++k) {
        for (unsigned v = 0; v < 64; ++v) {
            unsigned row = ((v >> 4) & 2) | (v & 1), col = (v >> 1) & 15;
            u32 pre = u32(SBOX[k][row * 16 + col]) << (28 - 4 * k);
            u32 out = 0;
            for (unsigned i = 0; i < 32; ++i)
                if ((pre >> (32 - PERM_P[i])) & 1) out |= 1u << (31 - i);
            t[k][v] = rotr(out, 1);
        }
    }
    return t;
}
constexpr SpTables SP = makeSp();

// Key schedule tables. C and D (FIPS 46-3 notation) are kept together as CD, 56 bits with
// CD bit 1 at bit 55. PC1_NIBBLE[u][v] is what key nibble u (key bits 4u+1..4u+4) with
// value v contributes to CD; PC2_NIBBLE[w][v] is what nibble w of CD contributes to a round
// key, laid out as (word for S1, S3, S5, S7) << 32 | (word for S2, S4, S6, S8).
using NibbleTables16 = std::array<std::array<u64, 16>, 16>;
using NibbleTables14 = std::array<std::array<u64, 16>, 14>;

constexpr NibbleTables16 makePc1() {
    NibbleTables16 t{};
    for (unsigned u = 0; u < 16; ++u)
        for (unsigned v = 0; v < 16; ++v)
            for (unsigned i = 0; i < 56; ++i) {
                unsigned src = PC1[i] - 1u;
                if (src / 4 == u && ((v >> (3 - src % 4)) & 1)) t[u][v] |= u64(1) << (55 - i);
            }
    return t;
}
constexpr NibbleTables14 makePc2() {
    NibbleTables14 t{};
    for (unsigned w = 0; w < 14; ++w)
        for (unsigned v = 0; v < 16; ++v)
            for (unsigned j = 0; j < 48; ++j) {
                unsigned src = PC2[j] - 1u;
                if (src / 4 != w || !((v >> (3 - src % 4)) & 1)) continue;
                unsigned box = j / 6;
                unsigned pos = 31 - 8 * (box / 2) - j % 6 + (box % 2 == 0 ? 32 : 0);
                t[w][v] |= u64(1) << pos;
            }
    return t;
}
constexpr NibbleTables16 PC1_NIBBLE = makePc1();
constexpr NibbleTables14 PC2_NIBBLE = makePc2();

constexpr u32 MASK28 = 0x0FFFFFFF;
inline u32 rotl28(u32 x, unsigned n) { return ((x << n) | (x >> (28 - n))) & MASK28; }

// balanced hides a partial result from the optimiser so that the table words are combined
// as a tree; re-associated into one chain they would put eight XORs on the round's critical
// path.
inline u32 balanced(u32 v) {
    __asm__("" : "+r"(v));
    return v;
}

// feistelRound returns l ^ f(r, k), with r and k in the layout described at the top. The words
// of S1, S3, S5 and S7 arrive first (their half needs no rotation), so l joins them before
// the other four.
inline u32 feistelRound(u32 l, u32 r, const u32* k) {
    u32 t1 = r ^ k[0];
    u32 t2 = rotl(r, 4) ^ k[1];
    u32 a = balanced(SP[0][t1 >> 26] ^ SP[2][(t1 >> 18) & 63]);
    u32 b = balanced(SP[4][(t1 >> 10) & 63] ^ SP[6][(t1 >> 2) & 63]);
    u32 c = balanced(SP[1][t2 >> 26] ^ SP[3][(t2 >> 18) & 63]);
    u32 d = balanced(SP[5][(t2 >> 10) & 63] ^ SP[7][(t2 >> 2) & 63]);
    return balanced(l ^ balanced(a ^ b)) ^ balanced(c ^ d);
}

// swapBits exchanges the bits of a selected by (mask << shift) with the bits of b selected by
// mask.
inline void swapBits(u32& a, u32& b, unsigned shift, u32 mask) {
    u32 t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

// IP on the block loaded as two little-endian words a (bytes 0..3) and b (bytes 4..7).
// Seen as one 64-bit word, bit 8 * byte + bit, IP moves the bits by a permutation of the six
// bits of their index; the five exchanges below realise it, leaving L0 in a and R0 in b.
inline void initialPermutation(u32& a, u32& b) {
    swapBits(a, b, 4, 0x0F0F0F0F);
    swapBits(a, b, 16, 0x0000FFFF);
    swapBits(a, b, 2, 0x33333333);
    swapBits(a, b, 8, 0x00FF00FF);
    swapBits(a, b, 1, 0x55555555);
    a = rotr(a, 1);
    b = rotr(b, 1);
}

// FP, the inverse of IP: the same exchanges in reverse order.
inline void finalPermutation(u32& a, u32& b) {
    a = rotl(a, 1);
    b = rotl(b, 1);
    swapBits(a, b, 1, 0x55555555);
    swapBits(a, b, 8, 0x00FF00FF);
    swapBits(a, b, 2, 0x33333333);
    swapBits(a, b, 16, 0x0000FFFF);
    swapBits(a, b, 4, 0x0F0F0F0F);
}

enum Direction { ENCRYPT, DECRYPT };

// desRounds runs the sixteen rounds on n independent blocks at once (interleaved so that
// their table loads overlap). On return a and b hold the preoutput R16, L16, which is the
// input of FP, or directly the (L, R) input of the next cipher of a triple-DES chain: FP
// followed by IP is the identity.
template <Direction DIR, size_t N>
inline void desRounds(u32 (&a)[N], u32 (&b)[N], const DesKeySchedule& ks) {
    for (int round = 0; round < 16; round += 2) {
        const u32* k1 = ks.subkeys + (DIR == ENCRYPT ? 2 * round : 30 - 2 * round);
        const u32* k2 = DIR == ENCRYPT ? k1 + 2 : k1 - 2;
        for (size_t n = 0; n < N; ++n) a[n] = feistelRound(a[n], b[n], k1);
        for (size_t n = 0; n < N; ++n) b[n] = feistelRound(b[n], a[n], k2);
    }
    for (size_t n = 0; n < N; ++n) {
        u32 t = a[n];
        a[n] = b[n];
        b[n] = t;
    }
}

struct Des3Keys {
    DesKeySchedule k1, k2, k3;
};

void cbcEncrypt(const u8* in, u8* out, size_t blocks, const u8 iv[8], const Des3Keys& ks) {
    // CBC is linear through IP, so the chain is kept after IP and FP leaves the loop's
    // dependency path: C_i = FP(E(IP(P_i) ^ IP(C_i-1))).
    u32 chainA[1] = {Load32Le(iv)}, chainB[1] = {Load32Le(iv + 4)};
    initialPermutation(chainA[0], chainB[0]);
    for (size_t i = 0; i < blocks; ++i, in += 8, out += 8) {
        u32 a = Load32Le(in), b = Load32Le(in + 4);
        initialPermutation(a, b);
        chainA[0] ^= a;
        chainB[0] ^= b;
        desRounds<ENCRYPT>(chainA, chainB, ks.k1);
        desRounds<DECRYPT>(chainA, chainB, ks.k2);
        desRounds<ENCRYPT>(chainA, chainB, ks.k3);
        a = chainA[0];
        b = chainB[0];
        finalPermutation(a, b);
        Store32Le(out, a);
        Store32Le(out + 4, b);
    }
}

// decryptGroup decrypts N blocks; every input word is read before the first output is
// written, so in may equal out. prev holds C_i-1 as two words and is advanced.
template <size_t N>
inline void decryptGroup(const u8* in, u8* out, u32 prev[2], const Des3Keys& ks) {
    u32 a[N], b[N], c[2 * N + 2];
    c[0] = prev[0];
    c[1] = prev[1];
    for (size_t n = 0; n < N; ++n) {
        a[n] = c[2 * n + 2] = Load32Le(in + 8 * n);
        b[n] = c[2 * n + 3] = Load32Le(in + 8 * n + 4);
        initialPermutation(a[n], b[n]);
    }
    desRounds<DECRYPT>(a, b, ks.k3);
    desRounds<ENCRYPT>(a, b, ks.k2);
    desRounds<DECRYPT>(a, b, ks.k1);
    for (size_t n = 0; n < N; ++n) {
        finalPermutation(a[n], b[n]);
        Store32Le(out + 8 * n, a[n] ^ c[2 * n]);
        Store32Le(out + 8 * n + 4, b[n] ^ c[2 * n + 1]);
    }
    prev[0] = c[2 * N];
    prev[1] = c[2 * N + 1];
}

void cbcDecrypt(const u8* in, u8* out, size_t blocks, const u8 iv[8], const Des3Keys& ks) {
    constexpr size_t GROUP = 4;   // independent blocks in flight
    u32 prev[2] = {Load32Le(iv), Load32Le(iv + 4)};
    size_t i = 0;
    for (; i + GROUP <= blocks; i += GROUP) decryptGroup<GROUP>(in + 8 * i, out + 8 * i, prev, ks);
    for (; i < blocks; ++i) decryptGroup<1>(in + 8 * i, out + 8 * i, prev, ks);
}

}  // namespace

void Des_SetKey(const u8 key[8], DesKeySchedule& ks) {
    u64 cd = 0;
    for (unsigned u = 0; u < 16; ++u) cd |= PC1_NIBBLE[u][(key[u / 2] >> (u % 2 ? 0 : 4)) & 15];
    u32 c = u32(cd >> 28), d = u32(cd) & MASK28;
    for (unsigned round = 0; round < 16; ++round) {
        c = rotl28(c, SHIFTS[round]);
        d = rotl28(d, SHIFTS[round]);
        cd = u64(c) << 28 | d;
        u64 k = 0;
        for (unsigned w = 0; w < 14; ++w) k |= PC2_NIBBLE[w][(cd >> (52 - 4 * w)) & 15];
        ks.subkeys[2 * round] = u32(k >> 32);
        ks.subkeys[2 * round + 1] = u32(k);
    }
}

void Des_Block(const u8 in[8], u8 out[8], const DesKeySchedule& ks, u32 encrypt) {
    u32 a[1] = {Load32Le(in)}, b[1] = {Load32Le(in + 4)};
    initialPermutation(a[0], b[0]);
    if (encrypt)
        desRounds<ENCRYPT>(a, b, ks);
    else
        desRounds<DECRYPT>(a, b, ks);
    finalPermutation(a[0], b[0]);
    Store32Le(out, a[0]);
    Store32Le(out + 4, b[0]);
}

void Des3_SetKeys(DesKeySchedule& k1, DesKeySchedule& k2, DesKeySchedule& k3, const u8 key[24]) {
    Des_SetKey(key, k1);
    Des_SetKey(key + 8, k2);
    Des_SetKey(key + 16, k3);
}

u32 Des3_Cbc(const u8* in, u8* out, int length, const u8 iv[8], const u8 key[24], u32 encrypt) {
    if (length <= 0) return 0;
    size_t blocks = (size_t(u32(length)) + 7) / 8;
    Wiped<Des3Keys> ks;
    Des3_SetKeys(ks->k1, ks->k2, ks->k3, key);
    if (encrypt)
        cbcEncrypt(in, out, blocks, iv, *ks);
    else
        cbcDecrypt(in, out, blocks, iv, *ks);
    return 0;
}

}  // namespace kf
