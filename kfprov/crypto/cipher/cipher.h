// cipher.h - IDEA (Lai-Massey, ISO/IEC 18033-3), DES and three-key triple DES (FIPS 46-3,
// SP 800-67, EDE), RC4, with ECB and CBC (SP 800-38A) modes.
//
// Block functions process (length + 7) / 8 whole blocks, so callers pass lengths that are
// multiples of 8 or buffers that extend to the next multiple of 8. A length of 0 or less
// processes nothing. in and out may be the same buffer. IVs are read, never written back.
#pragma once

#include "kfprov.h"

namespace kf {

struct IdeaSchedule {
    u16 k[52];
};
void Idea_ExpandKey(const u8 key[16], IdeaSchedule& enc);
void Idea_InvertKey(const IdeaSchedule& enc, IdeaSchedule& dec);
void Idea_Block(const u8 in[8], u8 out[8], const IdeaSchedule& s);
// Idea_EcbEncrypt / Idea_EcbDecrypt set *outLen to 8 x the block count (outLen may be null);
// return 0. The capacity of out is not checked.
u32 Idea_EcbEncrypt(const u8 key[16], const u8* in, int length, u8* out, u32* outLen);
u32 Idea_EcbDecrypt(const u8 key[16], const u8* in, int length, u8* out, u32* outLen);
void Idea_Ecb(const u8* in, u8* out, int length, const u8 key[16], u32 encrypt);
u32 Idea_Cbc(const u8* in, u8* out, int length, const u8 iv[8], const u8 key[16], u32 encrypt);

struct DesKeySchedule {
    u32 subkeys[32];     // 16 rounds, two words each
};
// Des_SetKey ignores the parity bits of the key.
void Des_SetKey(const u8 key[8], DesKeySchedule& ks);
void Des_Block(const u8 in[8], u8 out[8], const DesKeySchedule& ks, u32 encrypt);
// Des3_SetKeys: K1 = key[0..7], K2 = key[8..15], K3 = key[16..23].
void Des3_SetKeys(DesKeySchedule& k1, DesKeySchedule& k2, DesKeySchedule& k3, const u8 key[24]);
// Des3_Cbc: E_K3(D_K2(E_K1(x))) per block in CBC; returns 0.
u32 Des3_Cbc(const u8* in, u8* out, int length, const u8 iv[8], const u8 key[24], u32 encrypt);

struct Rc4State {
    u8 s[256];
    u8 i, j;
};
// Rc4_SetKey: the key is used cyclically. With no key byte (keyLen 0 or key null) the
// permutation stays the identity, which is no key at all: callers give at least one byte.
void Rc4_SetKey(Rc4State& st, const u8* key, u32 keyLen);
void Rc4_Crypt(Rc4State& st, int length, const u8* in, u8* out);
// Rc4_Apply encrypts data in place from the start of the key stream; returns length. A key of
// no bytes is refused: the data is left as it is and the result is 0.
int Rc4_Apply(u8* data, int length, const u8* key, u32 keyLen);

}  // namespace kf
