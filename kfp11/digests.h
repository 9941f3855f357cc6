// digests.h - the message digests of the digest and hash-and-sign mechanisms, streamed.
//
// The module streams every digest itself with the project's crypto library: the token's own
// streaming contexts are never released and keep only the last update's SM3 digest, and SHA-256
// is not among them.
#pragma once

#include "digest.h"
#include "p11.h"
#include "sha256.h"

namespace kfp11 {

struct Sm3Stream {
    u32 v[8];
    u8 block[64];
    u32 fill;
    u32 totalLow, totalHigh;   // message length in bytes
};

struct DigestAlg;
struct DigestState;

struct DigestFns {
    void (*init)(DigestState& s);
    void (*update)(DigestState& s, const u8* data, u32 len);
    void (*final)(DigestState& s, u8* out);
};

struct DigestState {
    const DigestAlg* alg;
    union {
        kf::Md5State md5;
        kf::Sha1State sha1;
        kf::Sha256State sha256;
        Sm3Stream sm3;
    } u;
};

struct DigestAlg {
    CK_MECHANISM_TYPE mechanism;
    u32 length;                       // digest bytes
    u32 signAlg;                      // the token's signature algorithm over this digest
    bool tokenHashes;                 // Crypt_Sign hashes the data itself
    const u8* digestInfoPrefix;       // DER DigestInfo up to the digest's bytes (RFC 8017 9.2)
    u32 prefixLen;
    const DigestFns* fns;             // null: a digest only ever handed over in a DigestInfo
};

enum { MAX_DIGEST = 32, MAX_DIGEST_INFO = 19 + MAX_DIGEST };

// Digest_Find returns the row of a digest mechanism, or null.
const DigestAlg* Digest_Find(CK_MECHANISM_TYPE mechanism);
// Digest_OfSignature returns the digest row of a hash-and-sign mechanism, or null.
const DigestAlg* Digest_OfSignature(CK_MECHANISM_TYPE mechanism);
// Digest_MatchDigestInfo finds the row whose DigestInfo `der` is, exactly, SHA-512 included;
// null for any other input (another algorithm, absent parameters, a digest of another length).
const DigestAlg* Digest_MatchDigestInfo(const u8* der, CK_ULONG len);

void Digest_Start(DigestState& s, const DigestAlg& alg);
// Digest_Feed takes any CK_ULONG length.
void Digest_Feed(DigestState& s, const u8* data, CK_ULONG len);
// Digest_Finish writes alg->length bytes; the state is wiped afterwards.
void Digest_Finish(DigestState& s, u8 out[MAX_DIGEST]);
// Digest_EncodeInfo writes the DigestInfo of a finished digest; returns its length.
u32 Digest_EncodeInfo(const DigestAlg& alg, const u8* digest, u8 out[MAX_DIGEST_INFO]);

}  // namespace kfp11
