// idea.cpp - IDEA (Lai and Massey; ISO/IEC 18033-3) with ECB and CBC (SP 800-38A) modes.
//
// Runs of independent blocks (ECB both ways, CBC decryption) go to the widest lane kernel the
// processor offers; what is left over, and CBC encryption with its chained blocks, takes the
// scalar path. Both give the same bytes.
#include <cstring>

#include "cipher.h"
#include "idea_lanes.h"
#include "idea_mul.h"
#include "secure.h"

namespace kf {
namespace {

inline u16 load16Be(const u8* p) { return u16(p[0] << 8 | p[1]); }
inline void store16Be(u8* p, u16 v) {
    p[0] = u8(v >> 8);
    p[1] = u8(v);
}

inline u16 square(u16 x) { return Idea_Mul(x, x); }

// inverse returns x^-1 modulo 65537 as x^65535 (Fermat), with the fixed chain
// x^(2^2-1), x^(2^4-1), x^(2^8-1), x^(2^16-1): no branch on the key. 0 (= 65536 = -1) and 1
// are their own inverses.
u16 inverse(u16 x) {
    u16 x3 = Idea_Mul(square(x), x);
    u16 x15 = Idea_Mul(square(square(x3)), x3);
    u16 t = x15;
    for (int i = 0; i < 4; ++i) t = square(t);
    u16 x255 = Idea_Mul(t, x15);
    t = x255;
    for (int i = 0; i < 8; ++i) t = square(t);
    return Idea_Mul(t, x255);
}

inline u16 negate(u16 x) { return u16(0u - x); }

struct Words {
    u16 x1, x2, x3, x4;
};
inline Words loadWords(const u8* p) {
    return {load16Be(p), load16Be(p + 2), load16Be(p + 4), load16Be(p + 6)};
}
inline void storeWords(u8* p, const Words& w) {
    store16Be(p, w.x1);
    store16Be(p + 2, w.x2);
    store16Be(p + 4, w.x3);
    store16Be(p + 6, w.x4);
}

// cryptWords runs the eight rounds and the output transformation over one block.
inline void cryptWords(Words& w, const IdeaSchedule& s) {
    u16 x1 = w.x1, x2 = w.x2, x3 = w.x3, x4 = w.x4;
    const u16* k = s.k;
    for (int round = 0; round < 8; ++round, k += 6) {
        x1 = Idea_Mul(x1, k[0]);
        x2 = u16(x2 + k[1]);
        x3 = u16(x3 + k[2]);
        x4 = Idea_Mul(x4, k[3]);
        u16 t0 = Idea_Mul(u16(x1 ^ x3), k[4]);
        u16 t1 = Idea_Mul(u16((x2 ^ x4) + t0), k[5]);
        t0 = u16(t0 + t1);
        x1 ^= t1;
        x4 ^= t0;
        u16 swapped = x2 ^ t0;
        x2 = x3 ^ t1;
        x3 = swapped;
    }
    w = {Idea_Mul(x1, k[0]), u16(x3 + k[1]), u16(x2 + k[2]), Idea_Mul(x4, k[3])};
}

// runBlocks applies s to whole blocks: ECB when chain is null, else CBC decryption with chain
// as the previous ciphertext block (updated).
void runBlocks(const u8* in, u8* out, size_t blocks, const IdeaSchedule& s, u8* chain) {
    size_t done = 0;
    if (IdeaLanesFn lanes = IdeaLanes_Best()) done = lanes(in, out, blocks, s, chain);
    for (in += 8 * done, out += 8 * done; done < blocks; ++done, in += 8, out += 8) {
        u8 saved[8];
        std::memcpy(saved, in, 8);
        Idea_Block(saved, out, s);
        if (!chain) continue;
        for (int i = 0; i < 8; ++i) out[i] ^= chain[i];
        std::memcpy(chain, saved, 8);
    }
}

size_t blockCount(int length) { return length < 1 ? 0 : (size_t(u32(length)) + 7) / 8; }

}  // namespace

void Idea_ExpandKey(const u8 key[16], IdeaSchedule& enc) {
    // The 128-bit key as two halves; each group of eight subkeys follows a left rotation by 25.
    u64 hi = 0, lo = 0;
    for (int i = 0; i < 8; ++i) {
        hi = hi << 8 | key[i];
        lo = lo << 8 | key[i + 8];
    }
    for (int group = 0; group < 52; group += 8) {
        for (int w = 0; w < 8 && group + w < 52; ++w)
            enc.k[group + w] = u16((w < 4 ? hi : lo) >> (48 - 16 * (w % 4)));
        u64 h = hi << 25 | lo >> 39;
        lo = lo << 25 | hi >> 39;
        hi = h;
    }
}

void Idea_InvertKey(const IdeaSchedule& enc, IdeaSchedule& dec) {
    // Decryption round r undoes encryption round 7 - r: multiplicative and additive inverses of
    // that round's input subkeys (the two additive ones swapped, since the middle words cross,
    // except around the output transformation), and the same MA-structure subkeys.
    const u16* z = enc.k;
    for (int r = 0; r <= 8; ++r) {
        int src = 48 - 6 * r;
        bool outer = r == 0 || r == 8;
        dec.k[6 * r] = inverse(z[src]);
        dec.k[6 * r + 1] = negate(z[src + (outer ? 1 : 2)]);
        dec.k[6 * r + 2] = negate(z[src + (outer ? 2 : 1)]);
        dec.k[6 * r + 3] = inverse(z[src + 3]);
        if (r == 8) break;
        dec.k[6 * r + 4] = z[src - 2];
        dec.k[6 * r + 5] = z[src - 1];
    }
}

void Idea_Block(const u8 in[8], u8 out[8], const IdeaSchedule& s) {
    Words x = loadWords(in);
    cryptWords(x, s);
    storeWords(out, x);
}

u32 Idea_EcbEncrypt(const u8 key[16], const u8* in, int length, u8* out, u32* outLen) {
    Wiped<IdeaSchedule> enc;
    Idea_ExpandKey(key, *enc);
    if (outLen) *outLen = 0;
    size_t blocks = blockCount(length);
    if (blocks == 0) return 0;
    runBlocks(in, out, blocks, *enc, nullptr);
    if (outLen) *outLen = u32(8 * blocks);
    return 0;
}

u32 Idea_EcbDecrypt(const u8 key[16], const u8* in, int length, u8* out, u32* outLen) {
    Wiped<IdeaSchedule> enc, dec;
    Idea_ExpandKey(key, *enc);
    Idea_InvertKey(*enc, *dec);
    if (outLen) *outLen = 0;
    size_t blocks = blockCount(length);
    if (blocks == 0) return 0;
    runBlocks(in, out, blocks, *dec, nullptr);
    if (outLen) *outLen = u32(8 * blocks);
    return 0;
}

void Idea_Ecb(const u8* in, u8* out, int length, const u8 key[16], u32 encrypt) {
    if (encrypt)
        Idea_EcbEncrypt(key, in, length, out, nullptr);
    else
        Idea_EcbDecrypt(key, in, length, out, nullptr);
}

u32 Idea_Cbc(const u8* in, u8* out, int length, const u8 iv[8], const u8 key[16], u32 encrypt) {
    size_t blocks = blockCount(length);
    if (blocks == 0) return 0;
    Wiped<IdeaSchedule> enc;
    Idea_ExpandKey(key, *enc);
    if (encrypt) {
        // The chain stays in registers from block to block.
        Words chain = loadWords(iv);
        for (size_t i = 0; i < blocks; ++i, in += 8, out += 8) {
            Words p = loadWords(in);
            chain.x1 ^= p.x1;
            chain.x2 ^= p.x2;
            chain.x3 ^= p.x3;
            chain.x4 ^= p.x4;
            cryptWords(chain, *enc);
            storeWords(out, chain);
        }
        return 0;
    }
    u8 chain[8];
    std::memcpy(chain, iv, 8);
    Wiped<IdeaSchedule> dec;
    Idea_InvertKey(*enc, *dec);
    runBlocks(in, out, blocks, *dec, chain);
    return 0;
}

}  // namespace kf
