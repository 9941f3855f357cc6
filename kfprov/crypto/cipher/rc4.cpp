// rc4.cpp - the RC4 stream cipher: key scheduling over a 256-entry permutation, then the
// output generator XORed over the data.
//
// The work runs on a copy of the permutation with one 32-bit word per entry (byte entries
// make the loads of one step wait on the byte stores of the step before). The copy lives on
// the stack and is wiped before returning.
#include "bytes.h"
#include "cipher.h"
#include "secure.h"

namespace kf {
namespace {

using Perm = u32[256];

inline u64 load64Le(const u8* p) { return u64(Load32Le(p)) | u64(Load32Le(p + 4)) << 32; }
inline void store64Le(u8* p, u64 v) {
    Store32Le(p, u32(v));
    Store32Le(p + 4, u32(v >> 32));
}

// The working copy is stored rotated by one: p[n] = S[(n + 1) mod 256], where S is the
// permutation. The entries S[i+1..i+8] that a group of eight steps reads in order are then
// p[i..i+7] for i a multiple of 8: fixed offsets from one pointer, without masking. j is kept
// as j - 1, which makes p[j - 1] = S[j] an index by the running value itself.
inline u32& at(Perm& p, u32 n) { return p[(n - 1) & 0xFF]; }

// keySchedule sets the permutation to the identity and mixes in the key, used cyclically.
// Without a key byte there is nothing to mix in (and no index modulo 0).
void keySchedule(Perm& p, const u8* key, u32 keyLen) {
    for (u32 n = 0; n < 256; ++n) at(p, n) = n;
    if (key == nullptr || keyLen == 0) return;
    u32 j = 0, k = 0;
    for (u32 n = 0; n < 256; ++n) {
        u32 t = at(p, n);
        j = (j + t + key[k]) & 0xFF;
        at(p, n) = at(p, j);
        at(p, j) = t;
        if (++k == keyLen) k = 0;
    }
}

// step is one step of the output generator; it returns the key-stream byte.
inline u32 step(Perm& p, u32& i, u32& jm) {
    i = (i + 1) & 0xFF;
    u32 x = at(p, i);
    jm = (jm + x) & 0xFF;
    u32 y = p[jm];
    at(p, i) = y;
    p[jm] = x;
    return at(p, x + y);
}

// generate XORs len bytes of key stream from (p, i, j) over in into out (in may equal out).
void generate(Perm& p, u32& iRef, u32& jRef, size_t len, const u8* in, u8* out) {
    u32 i = iRef, jm = (jRef - 1) & 0xFF;
    size_t n = 0;
    for (; n < len && (i & 7) != 0; ++n) out[n] = u8(in[n] ^ step(p, i, jm));
    // The key stream is made CHUNK bytes at a time into a buffer beside the permutation, then
    // XORed over the data, so stores to the caller's buffer do not sit between the steps.
    // Within a chunk jm is only masked where it indexes: it is a chain of one addition.
    constexpr size_t CHUNK = 256;
    u64 ks[CHUNK / 8];
    for (; n + CHUNK <= len; n += CHUNK) {
        for (size_t w = 0; w < CHUNK / 8; ++w) {
            u32* q = p + i;
            u64 word = 0;
#pragma GCC unroll 8
            for (u32 b = 0; b < 8; ++b) {
                u32 x = q[b];
                jm += x;
                u32 jb = jm & 0xFF;
                u32 y = p[jb];
                q[b] = y;
                p[jb] = x;
                word |= u64(at(p, x + y)) << (8 * b);
            }
            i = (i + 8) & 0xFF;
            ks[w] = word;
        }
        jm &= 0xFF;
        for (size_t w = 0; w < CHUNK / 8; ++w)
            store64Le(out + n + 8 * w, load64Le(in + n + 8 * w) ^ ks[w]);
    }
    Platform_Wipe(ks, sizeof ks);
    for (; n < len; ++n) out[n] = u8(in[n] ^ step(p, i, jm));
    iRef = i;
    jRef = (jm + 1) & 0xFF;
}

}  // namespace

void Rc4_SetKey(Rc4State& st, const u8* key, u32 keyLen) {
    Wiped<Perm> s;
    keySchedule(*s, key, keyLen);
    for (u32 n = 0; n < 256; ++n) st.s[n] = u8(at(*s, n));
    st.i = 0;
    st.j = 0;
}

void Rc4_Crypt(Rc4State& st, int length, const u8* in, u8* out) {
    if (length <= 0) return;
    Wiped<Perm> s;
    for (u32 n = 0; n < 256; ++n) at(*s, n) = st.s[n];
    u32 i = st.i, j = st.j;
    generate(*s, i, j, size_t(u32(length)), in, out);
    for (u32 n = 0; n < 256; ++n) st.s[n] = u8(at(*s, n));
    st.i = u8(i);
    st.j = u8(j);
}

int Rc4_Apply(u8* data, int length, const u8* key, u32 keyLen) {
    // A key of no bytes is refused: the data stays as it is and nothing is reported done.
    if (key == nullptr || keyLen == 0) return 0;
    // The same as Rc4_SetKey into a fresh state and Rc4_Crypt, without the byte copy between.
    Wiped<Perm> s;
    keySchedule(*s, key, keyLen);
    if (length > 0) {
        u32 i = 0, j = 0;
        generate(*s, i, j, size_t(u32(length)), data, data);
    }
    return length;
}

}  // namespace kf
