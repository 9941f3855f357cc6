// Run under Valgrind memcheck with the block, the ciphertext and the key marked undefined:
// memcheck then reports every branch and every memory index that depends on them. The
// finishing step of a decryption (the type 2 check, the substitute message, the selection and
// the move of the message) must give none, for good and bad blocks alike. Exits non-zero when
// a result is wrong; memcheck's error exit code reports the rest.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>

#include "rsa.h"
#include "rsa_token.h"

using namespace kf;

namespace {

constexpr u32 K = 128;

int check(const char* kind, const u8 (&start)[K], bool good, u32 messageLen) {
    static RsaPrivateKeyRecord key;
    key.bits = 8 * K;
    std::memset(key.modulus, 0xFF, K);                        // every ciphertext below it
    for (u32 i = 0; i < K; ++i) key.privExp[i] = static_cast<u8>(i * 11 + 3);
    u8 cipher[K], block[K];
    for (u32 i = 0; i < K; ++i) cipher[i] = static_cast<u8>(i * 29 + 7);
    std::memcpy(block, start, K);
    VALGRIND_MAKE_MEM_UNDEFINED(block, K);
    VALGRIND_MAKE_MEM_UNDEFINED(cipher, K);
    VALGRIND_MAKE_MEM_UNDEFINED(key.privExp, K);
    VALGRIND_MAKE_MEM_UNDEFINED(key.modulus, K);

    u32 len = 0;
    u32 mask = Token_MessageOrSubstitute(key, cipher, block, K, &len);

    VALGRIND_MAKE_MEM_DEFINED(&mask, sizeof mask);
    VALGRIND_MAKE_MEM_DEFINED(&len, sizeof len);
    VALGRIND_MAKE_MEM_DEFINED(block, K);
    bool ok = mask == (good ? ~0u : 0u) && len <= K - 11 &&
              (!good || (len == messageLen &&
                         std::memcmp(block, start + K - messageLen, messageLen) == 0));
    std::printf("%-16s %s (length %u)\n", kind, ok ? "ok" : "WRONG", len);
    return ok ? 0 : 1;
}

}  // namespace

int main() {
    u8 good[K], type1[K], shortPadding[K], noSeparator[K];
    for (u32 i = 0; i < K; ++i) good[i] = static_cast<u8>(i | 1);
    good[0] = 0, good[1] = 2, good[K - 21] = 0;
    std::memcpy(type1, good, K);
    type1[1] = 1;
    std::memcpy(shortPadding, good, K);
    shortPadding[9] = 0;
    std::memcpy(noSeparator, good, K);
    noSeparator[K - 21] = 0x55;
    int failures = check("sound block", good, true, 20) + check("type 1", type1, false, 0) +
                   check("7 padding bytes", shortPadding, false, 0) +
                   check("no separator", noSeparator, false, 0);
    return failures == 0 ? 0 : 1;
}
