// rc4.cpp - the RC4 stream cipher: key scheduling over a 256-byte permutation, then the
// output generator XORed over the data.
#include "cipher.h"
#include "secure.h"

namespace kf {

void Rc4_SetKey(Rc4State& st, const u8* key, u32 keyLen) {
    for (u32 n = 0; n < 256; ++n) st.s[n] = u8(n);
    st.i = 0;
    st.j = 0;
    // Without a key byte there is nothing to mix in (and no index modulo 0).
    if (key == nullptr || keyLen == 0) return;
    u32 j = 0, k = 0;
    for (u32 n = 0; n < 256; ++n) {
        u8 t = st.s[n];
        j = (j + t + key[k]) & 0xFF;
        st.s[n] = st.s[j];
        st.s[j] = t;
        if (++k == keyLen) k = 0;
    }
}

void Rc4_Crypt(Rc4State& st, int length, const u8* in, u8* out) {
    if (length <= 0) return;
    u8* s = st.s;
    u32 i = st.i, j = st.j;
    for (size_t n = 0, len = size_t(u32(length)); n < len; ++n) {
        i = (i + 1) & 0xFF;
        u32 x = s[i];
        j = (j + x) & 0xFF;
        u32 y = s[j];
        s[i] = u8(y);
        s[j] = u8(x);
        out[n] = u8(in[n] ^ s[(x + y) & 0xFF]);
    }
    st.i = u8(i);
    st.j = u8(j);
}

int Rc4_Apply(u8* data, int length, const u8* key, u32 keyLen) {
    // A key of no bytes is refused: the data stays as it is and nothing is reported done.
    if (key == nullptr || keyLen == 0) return 0;
    Wiped<Rc4State> st;
    Rc4_SetKey(*st, key, keyLen);
    Rc4_Crypt(*st, length, data, data);
    return length;
}

}  // namespace kf
