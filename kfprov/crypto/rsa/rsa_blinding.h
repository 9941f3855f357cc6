// rsa_blinding.h - the blinding values of the private RSA operation.
#pragma once

#include "kfprov.h"
#include "mp_mont.h"

namespace kf {

// Rsa_Blinding prepares one private operation with the modulus of mont (odd, mont.n words)
// and the public exponent e (mont.n words): nR2 = R^2 mod n, a = r^e R mod n and b = r^-1 R
// mod n (R = 2^(32 mont.n)) for a blinding value r that no other operation receives. The pairs
// are kept per modulus: each is the square of the one handed out before, and every few
// operations a fresh r from the OS random source starts a new chain. Safe to call from many
// threads at once. Results: 0; 33 when the OS random source fails.
KfResult Rsa_Blinding(const MpMont& mont, const u32* e, u32* nR2, u32* a, u32* b);

// Rsa_ModulusR2 sets r2 (W words) = R^2 mod n, R = 2^(32W), W the significant length of n
// (n words) rounded up to even, from the same store (keyed by n and e) and returns true; false
// when n is zero, even or too long, or e is wider than the store's entries.
bool Rsa_ModulusR2(const u32* n, u32 words, const u32* e, u32* r2);

}  // namespace kf
