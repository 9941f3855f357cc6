// bulk.h - bulk encryption with raw key bytes, and session-key objects.
#pragma once

#include "kfprov.h"

namespace kf {

struct SessionKey {
    u32 algId;
    u32 keyLength;     // at most 32
    u8 key[32];
};

// Bulk_Encrypt encrypts in under the algorithm of algId (RC4, or a block cipher with 1 to 8
// bytes of padding, each of the pad's value) into out under the output-buffer convention.
// Results: 0, 8; 57 an algorithm without a bulk cipher; 60 a key shorter than the cipher
// needs or a missing input.
KfResult Bulk_Encrypt(const u8* in, u32 inLen, u32 algId, u8* out, u32* outLen, const u8* key,
                      u32 keyLen);
// Bulk_Decrypt reverses Bulk_Encrypt. A size query decrypts the whole input to learn the exact
// plaintext length. Results as Bulk_Encrypt, and 2; 10 bad padding or a block-cipher input
// that is not a whole number of blocks (nothing is written then).
KfResult Bulk_Decrypt(const u8* in, u32 inLen, u32 algId, u8* out, u32* outLen, const u8* key,
                      u32 keyLen);

// Session_Generate makes a key of the algorithm's generated length from the random source.
KfResult Session_Generate(u32 algId, SessionKey** out);
// Session_GeneratedLength is the key length Session_Generate gives the algorithm.
u32 Session_GeneratedLength(u32 algId);
// Session_Derive makes a key of the algorithm's derived length from the caller's bytes as they
// are.
KfResult Session_Derive(u32 algId, const u8* keyBytes, SessionKey** out);
// Session_FromBytes makes a key holding len (at most 32) bytes; 10 when len is above 32.
KfResult Session_FromBytes(u32 algId, const u8* bytes, u32 len, SessionKey** out);
// Session_Destroy wipes and frees the key; null is fine.
void Session_Destroy(SessionKey* key);

}  // namespace kf
