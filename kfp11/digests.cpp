// digests.cpp - MD5, SHA-1 and SM3 streams with their DigestInfo prefixes.
#include "digests.h"

#include "platform.h"
#include "sm3_compress.h"

namespace kfp11 {
namespace {

// Computes MD5, SHA-1, SHA-256 and SM3 over data that arrives in pieces, and ties each digest to
// its DigestInfo prefix and signature algorithm. Small adapters give every algorithm the same
// init, update and final signature, and the DIGESTS table points at them. A caller looks up a row,
// passes it to Digest_Start, feeds data and calls Digest_Finish; the row kept in the state steers
// each step. SM3 does its own buffering and padding here, while the others pass straight to the
// library.
void md5Init(DigestState& s) { kf::Md5_Init(s.u.md5); }
void md5Update(DigestState& s, const u8* d, u32 n) { kf::Md5_Update(s.u.md5, d, n); }
void md5Final(DigestState& s, u8* out) { kf::Md5_Final(s.u.md5, out); }

void sha1Init(DigestState& s) { kf::Sha1_Init(s.u.sha1); }
void sha1Update(DigestState& s, const u8* d, u32 n) { kf::Sha1_Update(s.u.sha1, d, n); }
void sha1Final(DigestState& s, u8* out) { kf::Sha1_Final(s.u.sha1, out); }

void sha256Init(DigestState& s) { kf::Sha256_Init(s.u.sha256); }
void sha256Update(DigestState& s, const u8* d, u32 n) { kf::Sha256_Update(s.u.sha256, d, n); }
void sha256Final(DigestState& s, u8* out) { kf::Sha256_Final(s.u.sha256, out); }

// GB/T 32905: the initial value, then Merkle-Damgard over 64-byte blocks with the bit length
// in the last 8 bytes, as SHA-256 pads.
constexpr u32 SM3_IV[8] = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                           0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};

void sm3Init(DigestState& s) {
    // Zeroes the fill and both length counters as well as the block; sm3Update relies on them
    // starting at 0.
    std::memset(&s.u.sm3, 0, sizeof s.u.sm3);
    std::memcpy(s.u.sm3.v, SM3_IV, sizeof SM3_IV);
}

void sm3Update(DigestState& s, const u8* d, u32 n) {
    Sm3Stream& st = s.u.sm3;
    // 64-bit byte count in two halves: the sum wrapped exactly when it is smaller than before.
    // 0xFFFFFFF0 + 0x20 gives 0x10, so 1 carries into totalHigh.
    u32 low = st.totalLow + n;
    st.totalHigh += low < st.totalLow ? 1u : 0u;
    st.totalLow = low;
    if (st.fill != 0) {
        // Tops up a partly filled block first, since bytes must be compressed in order. With fill
        // 60 and n 10, take is 4 and 6 bytes remain.
        u32 take = 64 - st.fill < n ? 64 - st.fill : n;
        std::memcpy(st.block + st.fill, d, take);
        st.fill += take;
        d += take;
        n -= take;
        if (st.fill < 64) return;
        kf::Sm3_Compress(st.v, st.block, 1);
        st.fill = 0;
    }
    // Whole blocks are compressed straight from the input, without a copy through st.block.
    if (n >= 64) {
        kf::Sm3_Compress(st.v, d, n / 64);
        d += n / 64 * 64;
        n %= 64;
    }
    std::memcpy(st.block, d, n);
    st.fill = n;
}

void sm3Final(DigestState& s, u8* out) {
    Sm3Stream& st = s.u.sm3;
    // Bytes to bits is a shift by 3 across both halves: the top 3 bits of totalLow move into
    // bitsHigh. Taken before the padding goes through sm3Update, which adds to the counters.
    u32 bitsHigh = (st.totalHigh << 3) | (st.totalLow >> 29);
    u32 bitsLow = st.totalLow << 3;
    u8 pad[72] = {0x80};
    // Pads so that 8 bytes remain in the last block. Fill 3 gives 53, and 3 + 53 + 8 = 64; fill 60
    // has no room, so it gives 60 and ends at 128. The longest case, fill 56, needs 64 + 8 = 72
    // bytes, the size of pad.
    u32 padLen = (st.fill < 56 ? 56 : 120) - st.fill;
    for (u32 i = 0; i < 4; ++i) {
        pad[padLen + i] = static_cast<u8>(bitsHigh >> (24 - 8 * i));
        pad[padLen + 4 + i] = static_cast<u8>(bitsLow >> (24 - 8 * i));
    }
    u32 keepHigh = st.totalHigh, keepLow = st.totalLow;
    sm3Update(s, pad, padLen + 8);
    st.totalHigh = keepHigh;
    st.totalLow = keepLow;
    // Each word goes out most significant byte first, whatever the host's byte order.
    for (u32 i = 0; i < 8; ++i)
        for (u32 b = 0; b < 4; ++b) out[4 * i + b] = static_cast<u8>(st.v[i] >> (24 - 8 * b));
    kf::Platform_Wipe(&st, sizeof st);
}

// The DER DigestInfo of each algorithm up to its digest: SEQUENCE { SEQUENCE { OID, NULL },
// OCTET STRING }, the form the token signs.
constexpr u8 MD5_INFO[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86,
                           0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
constexpr u8 SHA1_INFO[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                            0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
constexpr u8 SHA256_INFO[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                              0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
constexpr u8 SHA512_INFO[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                              0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};
// SM3 carries the token's own identifier, 1.2.156.197.1.401: the DigestInfo the token makes.
constexpr u8 SM3_INFO[] = {0x30, 0x30, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x81, 0x1c, 0x81,
                           0x45, 0x01, 0x83, 0x11, 0x05, 0x00, 0x04, 0x20};

constexpr DigestFns MD5_FNS = {md5Init, md5Update, md5Final};
constexpr DigestFns SHA1_FNS = {sha1Init, sha1Update, sha1Final};
constexpr DigestFns SHA256_FNS = {sha256Init, sha256Update, sha256Final};
constexpr DigestFns SM3_FNS = {sm3Init, sm3Update, sm3Final};

// mechanism    length signAlg              token  prefix       prefixLen           fns
constexpr DigestAlg DIGESTS[] = {
    {CKM_MD5,     16,    KF_SIGN_MD5_RSA,     true,  MD5_INFO,    sizeof MD5_INFO,    &MD5_FNS},
    {CKM_SHA_1,   20,    KF_SIGN_SHA1_RSA,    true,  SHA1_INFO,   sizeof SHA1_INFO,   &SHA1_FNS},
    {CKM_SHA256,  32,    KF_SIGN_GBEC_SHA256, false, SHA256_INFO, sizeof SHA256_INFO, &SHA256_FNS},
    {CKM_KF_SM3,  32,    KF_SIGN_GBEC_SM3,    false, SM3_INFO,    sizeof SM3_INFO,    &SM3_FNS},
    // Signed from a caller's DigestInfo only (SSH's rsa-sha2-512): the module does not hash it.
    {CKM_SHA512,  64,    KF_SIGN_SHA512,      false, SHA512_INFO, sizeof SHA512_INFO, nullptr},
};
static_assert(sizeof DIGESTS / sizeof DIGESTS[0] == 5);

struct SignedDigest {
    CK_MECHANISM_TYPE signature;
    CK_MECHANISM_TYPE digest;
};
constexpr SignedDigest SIGNED[] = {
    {CKM_MD5_RSA_PKCS,  CKM_MD5},
    {CKM_SHA1_RSA_PKCS, CKM_SHA_1},
    {CKM_SHA256_RSA_PKCS, CKM_SHA256},
};

}  // namespace

// Skips rows without functions, so a row returned here can go to Digest_Start. SHA-512 therefore
// gives null.
const DigestAlg* Digest_Find(CK_MECHANISM_TYPE mechanism) {
    for (const DigestAlg& row : DIGESTS)
        if (row.mechanism == mechanism && row.fns != nullptr) return &row;
    return nullptr;
}

const DigestAlg* Digest_OfSignature(CK_MECHANISM_TYPE mechanism) {
    for (const SignedDigest& row : SIGNED)
        if (row.signature == mechanism) return Digest_Find(row.digest);
    return nullptr;
}

// The length is compared first, so memcmp stays inside der. A SHA-256 DigestInfo must be exactly
// 19 + 32 = 51 bytes.
const DigestAlg* Digest_MatchDigestInfo(const u8* der, CK_ULONG len) {
    for (const DigestAlg& row : DIGESTS)
        if (len == row.prefixLen + row.length &&
            std::memcmp(der, row.digestInfoPrefix, row.prefixLen) == 0)
            return &row;
    return nullptr;
}

void Digest_Start(DigestState& s, const DigestAlg& alg) {
    s.alg = &alg;
    alg.fns->init(s);
}

// The update functions take a u32 length, so longer input is cut into pieces of at most 1 GiB: 3
// GiB makes three calls. Length 0 never touches data.
void Digest_Feed(DigestState& s, const u8* data, CK_ULONG len) {
    while (len > 0) {
        u32 chunk = len > 0x40000000UL ? 0x40000000u : static_cast<u32>(len);
        s.alg->fns->update(s, data, chunk);
        data += chunk;
        len -= chunk;
    }
}

void Digest_Finish(DigestState& s, u8 out[MAX_DIGEST]) {
    s.alg->fns->final(s, out);
    kf::Platform_Wipe(&s.u, sizeof s.u);
}

// Rows from Digest_Find need at most 19 + 32 = 51 bytes, which is MAX_DIGEST_INFO.
u32 Digest_EncodeInfo(const DigestAlg& alg, const u8* digest, u8 out[MAX_DIGEST_INFO]) {
    std::memcpy(out, alg.digestInfoPrefix, alg.prefixLen);
    std::memcpy(out + alg.prefixLen, digest, alg.length);
    return alg.prefixLen + alg.length;
}

}  // namespace kfp11
