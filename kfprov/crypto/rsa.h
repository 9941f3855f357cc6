// rsa.h - RSA keys in memory.
//
// Every value is an unsigned big-endian byte string in the first L bytes of its field
// (L = modulus length in bytes), or L/2 bytes for the five CRT values; the rest is zero.
#pragma once

#include "kfprov.h"

namespace kf {

struct RsaPublicKeyRecord {
    u16 bits;
    u8 modulus[256];
    u8 pubExp[256];
};

struct RsaPrivateKeyRecord {
    u16 bits;
    u8 modulus[256];
    u8 pubExp[256];
    u8 privExp[256];
    u8 prime1[128];        // p > q
    u8 prime2[128];
    u8 exponent1[128];     // d mod (p - 1)
    u8 exponent2[128];     // d mod (q - 1)
    u8 coefficient[128];   // q^-1 mod p
};

static_assert(sizeof(RsaPublicKeyRecord) == 514 && sizeof(RsaPrivateKeyRecord) == 1410);

}  // namespace kf
