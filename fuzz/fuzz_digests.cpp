// Every compression form of SHA-1, SHA-256 and SM3 this processor can run must give the
// portable form's chaining values over the same blocks, and streaming SHA-256 split at any
// point must give the one-shot digest.
// Input: byte 0 chooses the split point, the rest is the message.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sha1_compress.h"
#include "sha256.h"
#include "sha256_compress.h"
#include "sm3_compress.h"

namespace {

using Compress = void (*)(u32*, const u8*, size_t);

// expectSame runs each available form from the same chaining value over the whole blocks of
// m and aborts when one differs from the first (the portable form).
template <size_t WORDS, size_t N>
void expectSame(const u32* iv, const Compress (&forms)[N], const bool (&runs)[N], const u8* m,
                size_t blocks) {
    u32 want[WORDS];
    std::memcpy(want, iv, sizeof want);
    forms[0](want, m, blocks);
    for (size_t i = 1; i < N; ++i) {
        if (!runs[i]) continue;
        u32 got[WORDS];
        std::memcpy(got, iv, sizeof got);
        forms[i](got, m, blocks);
        if (std::memcmp(got, want, sizeof got) != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const u8* m = data + 1;
    const size_t len = size - 1, blocks = len / 64;
    // Chaining values taken from the input too, so every form starts from arbitrary words.
    u32 iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(iv, m, len < sizeof iv ? len : sizeof iv);

    const Compress sha1[] = {kf::Sha1_CompressPortable, kf::Sha1_CompressShaExt};
    const bool sha1Runs[] = {true, kf::Sha1_HasShaExtensions()};
    expectSame<5>(iv, sha1, sha1Runs, m, blocks);

    const Compress sha256[] = {kf::Sha256_CompressPortable, kf::Sha256_CompressVector,
                               kf::Sha256_CompressShaExt};
    const bool sha256Runs[] = {true, kf::Sha256_HasVectorForm(), kf::Sha256_HasShaExtensions()};
    expectSame<8>(iv, sha256, sha256Runs, m, blocks);

    const Compress sm3[] = {kf::Sm3_CompressPortable, kf::Sm3_CompressVector,
                            kf::Sm3_CompressVectorAvx512};
    const bool sm3Runs[] = {true, kf::Sm3_HasVectorForm(), kf::Sm3_HasVectorAvx512Form()};
    expectSame<8>(iv, sm3, sm3Runs, m, blocks);

    u8 whole[32], split[32];
    kf::Sha256_Digest(m, u32(len), whole);
    const size_t at = len == 0 ? 0 : data[0] % (len + 1);
    kf::Sha256State s;
    kf::Sha256_Init(s);
    kf::Sha256_Update(s, m, u32(at));
    kf::Sha256_Update(s, m + at, u32(len - at));
    kf::Sha256_Final(s, split);
    if (std::memcmp(whole, split, sizeof whole) != 0) std::abort();
    return 0;
}
