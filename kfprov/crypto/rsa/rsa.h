// rsa.h - RSA key records, key generation and the raw public and private operations.
//
// Every RSA value is an unsigned big-endian byte string. L is the modulus length in bytes
// (bits / 8, rounded down); the five CRT values take L / 2 bytes. Each value fills the first
// L (or L / 2) bytes of its field, left-padded with zero bytes; the bytes after it are zero.
#pragma once

#include "kfprov.h"

namespace kf {

// The records are byte images identical on every target (no pointers, no padding).
struct RsaPublicKeyRecord {
    u16 bits;                 // modulus length in bits (a multiple of 8 after generation)
    u8 modulus[256];          // n in the first L bytes
    u8 pubExp[256];           // e in the first L bytes, leading zeros (65537 ends at byte L)
};

struct RsaPrivateKeyRecord {
    u16 bits;
    u8 modulus[256];          // n, first L bytes
    u8 pubExp[256];           // e, first L bytes
    u8 privExp[256];          // d, first L bytes
    u8 prime1[128];           // p, first L / 2 bytes, p > q
    u8 prime2[128];           // q
    u8 exponent1[128];        // d mod (p - 1)
    u8 exponent2[128];        // d mod (q - 1)
    u8 coefficient[128];      // q^-1 mod p
};

static_assert(sizeof(RsaPublicKeyRecord) == 514);
static_assert(sizeof(RsaPrivateKeyRecord) == 1410);

enum { RSA_MAX_KEYGEN_BYTES = 128 };    // the key seed holds 128 bytes: 1024-bit keys at most

// RSA_RandomBytes fills out[0..count) from the key-seed generator: a 40-byte block, filled from
// the OS random source on first use in each process and kept, hashed with MD5 into a 16-byte chaining value
// together with the time. extra (16 bytes, may be null) is mixed in and receives the last
// chaining value XORed into it. Safe to call from several threads: draws take turns.
// Results: 0; 33 when the OS random source fails on first use in a process (nothing is written
// then).
KfResult RSA_RandomBytes(u8* extra, u32 count, u8* out);

// RSA_GenerateKeyPair generates a key of pub.bits bits (rounded down to whole bytes) with the
// public exponent 65537 into both records. Both records are cleared but for bits = 8 * L before
// the search. Results: 0; 33 size below 128 or above 1024 bits, or no prime found; 2.
KfResult RSA_GenerateKeyPair(RsaPublicKeyRecord& pub, RsaPrivateKeyRecord& priv);

// RSA_GenerateKey is the byte-level core: primes from the seed words (2 * floor(8L / 64) of
// them, altered in place), p > q, e from eLen bytes (odd, at least 3). Primes are drawn again
// until e is prime to (p - 1)(q - 1). privExp and modulus receive L bytes, the CRT values L / 2
// bytes; on failure nothing is written. Results: 0; 33; 2.
KfResult RSA_GenerateKey(u32* seed, u8* privExp, u8* modulus, u8* prime1, u8* prime2,
                         u8* exponent1, u8* exponent2, u8* coefficient, u32 L, const u8* e,
                         u32 eLen);

// RSA_DeriveKey is RSA_GenerateKey once its primes are drawn: from two distinct odd primes of
// L / 2 bytes, floor(8L / 64) words each with the top bit of the top word set (as the search
// makes them), in either order, it writes the key of RSA_GenerateKey. With a one-word e it
// runs in constant time: no branch and no memory address depends on the primes, and whether e
// is prime to p - 1 and q - 1 shows only in the result. Results: 0; 33 for such a refused pair
// (every output is then zero), for an L or e that RSA_GenerateKey refuses, or when memory is
// short in a step; 2.
KfResult RSA_DeriveKey(const u8* primeA, const u8* primeB, u8* privExp, u8* modulus,
                       u8* prime1, u8* prime2, u8* exponent1, u8* exponent2, u8* coefficient,
                       u32 L, const u8* e, u32 eLen);

// RSA_PublicOperation sets out (L bytes, not capacity-checked) = in^e mod n, in being *ioLen
// bytes, and sets *ioLen = L. exponent null means 65537. out may be in. On failure out and
// *ioLen are unchanged. Results: 0; 60 input longer than L or exponent too long; 33 the
// exponentiation failed (zero modulus); 2.
KfResult RSA_PublicOperation(const u8* in, u8* out, u32* ioLen, const u8* modulus, u32 L,
                             const u8* exponent, u32 exponentLen);

// RSA_PrivateOperation sets out (L bytes) = in^d mod n by the Chinese remainder theorem from
// the five CRT values of L / 2 bytes each, and sets *ioLen = L. out may be in. On failure out
// and *ioLen are unchanged. Results: 0; 60 input longer than L; 33; 2.
// For an even L and odd primes it runs in constant time: no branch and no memory address
// depends on the key or the input. Without the public exponent it cannot blind; the token
// uses RSA_PrivateOperationWithKey.
KfResult RSA_PrivateOperation(const u8* in, u8* out, u32* ioLen, const u8* prime1,
                              const u8* prime2, const u8* exponent1, const u8* exponent2,
                              const u8* coefficient, u32 L);

// RSA_PrivateOperationWithKey runs RSA_PrivateOperation with the key's CRT values and
// L = key.bits / 8; on success *outLen = L, on failure *outLen is unchanged. A key whose bits
// exceed its fields gives 33. With the key's odd modulus it is blinded as well (r^e before,
// r^-1 after; Rsa_Blinding), so the record must be consistent (modulus p * q, e * d = 1 mod
// lambda(n)); the result is then in^d mod n as without blinding. Safe from many threads at
// once on one key. 33 also when the OS random source fails.
KfResult RSA_PrivateOperationWithKey(const u8* in, u32 inLen, u8* out, u32* outLen,
                                     const RsaPrivateKeyRecord& key);

}  // namespace kf
