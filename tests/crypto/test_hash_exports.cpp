// The hashing exports as a host sees them: Crypt_Hash with the output-buffer convention and the
// streaming calls Crypt_HashInit, Crypt_HashUpdate and Crypt_HashFinal with their lifecycle.
// Expected digests are published values (RFC 1321, FIPS 180-1, GB/T 32905) or OpenSSL's.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "hex.h"
#include "kfprov.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using kftest::Bytes;
using kftest::FromText;
using kftest::ToHex;

const std::string MD5_EMPTY = "d41d8cd98f00b204e9800998ecf8427e";
const std::string SHA1_EMPTY = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
const std::string SHA1_ABC = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string SM3_ABC = "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0";
// openssl dgst -sm3 of the single byte "c"
const std::string SM3_C = "839ebc85fbb93e5fe15db083fd516ea9b359c4287c44a598e04a1ba999b26620";

int deviceStandIn;                     // any non-null handle: the calls never read it
void* const DEVICE = &deviceStandIn;

// newContext returns a streaming context. The provider never releases contexts, so the leak
// checker is told that these stay allocated on purpose.
void* newContext(u32 alg) {
    void* c = nullptr;
    EXPECT_EQ(Crypt_HashInit(DEVICE, alg, &c), 0u);
    EXPECT_NE(c, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(c);
#endif
    return c;
}

void update(void* c, const std::string& text) {
    EXPECT_EQ(Crypt_HashUpdate(c, reinterpret_cast<const u8*>(text.data()), u32(text.size())), 0u);
}

std::string final(void* c, u32 size = 64) {
    u8 out[64] = {};
    u32 outLen = size;
    EXPECT_EQ(Crypt_HashFinal(c, out, &outLen), 0u);
    return ToHex(out, outLen);
}

TEST(HashExports, CryptHashOutputConvention) {
    const u8 abc[] = {'a', 'b', 'c'};
    struct Case {
        const char* name;
        void* handle;
        const u8* data;
        u32 dataLen;
        u32 alg;
        bool withOut;
        bool withOutLen;
        u32 outLen;             // before the call
        KfResult result;
        u32 outLenAfter;
        std::string digest;     // expected bytes written, empty: nothing written
    };
    const Case cases[] = {
        {"null handle",      nullptr, abc,     3, KF_ALG_MD5,  true,  true,  64, 35, 64, ""},
        {"SM3 refused",      DEVICE,  abc,     3, KF_ALG_SM3,  true,  true,  64, 57, 64, ""},
        {"signature hash",   DEVICE,  abc,     3, 0x250,       true,  true,  64, 57, 64, ""},
        {"MD5 size query",   DEVICE,  abc,     3, KF_ALG_MD5,  false, true,  0,  0,  16, ""},
        {"SHA-1 size query", DEVICE,  abc,     3, KF_ALG_SHA1, false, true,  0,  0,  20, ""},
        {"MD5 15 bytes",     DEVICE,  abc,     3, KF_ALG_MD5,  true,  true,  15, 8,  16, ""},
        {"SHA-1 19 bytes",   DEVICE,  abc,     3, KF_ALG_SHA1, true,  true,  19, 8,  20, ""},
        {"null outLen",      DEVICE,  abc,     3, KF_ALG_SHA1, true,  false, 0,  0,  0,  ""},
        {"MD5 empty",        DEVICE,  nullptr, 0, KF_ALG_MD5,  true,  true,  64, 0,  16, MD5_EMPTY},
        {"SHA-1 empty",      DEVICE,  nullptr, 0, KF_ALG_SHA1, true,  true,  64, 0,  20, SHA1_EMPTY},
        {"SHA-1 abc",        DEVICE,  abc,     3, KF_ALG_SHA1, true,  true,  20, 0,  20, SHA1_ABC},
        {"null data",        DEVICE,  nullptr, 3, KF_ALG_MD5,  true,  true,  64, 60, 64, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u8 out[64];
        std::fill(std::begin(out), std::end(out), u8(0xA5));
        u32 outLen = c.outLen;
        EXPECT_EQ(Crypt_Hash(c.handle, c.data, c.dataLen, c.alg, c.withOut ? out : nullptr,
                             c.withOutLen ? &outLen : nullptr),
                  c.result);
        if (c.withOutLen) {
            EXPECT_EQ(outLen, c.outLenAfter);
        }
        const size_t written = c.digest.size() / 2;
        if (written != 0) {
            EXPECT_EQ(ToHex(out, written), c.digest);
        }
        for (size_t i = written; i < sizeof out; ++i) ASSERT_EQ(out[i], 0xA5) << "byte " << i;
    }
}

TEST(HashExports, InitArguments) {
    void* c = DEVICE;
    EXPECT_EQ(Crypt_HashInit(DEVICE, 0x250, &c), 57u);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(Crypt_HashInit(DEVICE, KF_ALG_SM3, nullptr), 60u);
    EXPECT_EQ(Crypt_HashUpdate(nullptr, reinterpret_cast<const u8*>("abc"), 3), 0u);
    u8 out[32];
    u32 outLen = sizeof out;
    EXPECT_EQ(Crypt_HashFinal(nullptr, out, &outLen), 60u);
    // The device handle is stored, never read: a null one is no error.
    void* d = nullptr;
    EXPECT_EQ(Crypt_HashInit(nullptr, KF_ALG_SHA1, &d), 0u);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(d);
#endif
    EXPECT_EQ(final(d), SHA1_EMPTY);
}

// MD5 and SHA-1 of one million 'a' (RFC 1321 by OpenSSL, FIPS 180-1 appendix C) fed in pieces.
TEST(HashExports, StreamedPieces) {
    const std::string million(1000000, 'a');
    const struct {
        u32 alg;
        std::string digest;
    } algs[] = {{KF_ALG_MD5, "7707d6ae4e027c70eea2a935c2296f21"},
                {KF_ALG_SHA1, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"}};
    for (const auto& a : algs) {
        for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65)}) {
            SCOPED_TRACE("alg " + std::to_string(a.alg) + " pieces of " + std::to_string(piece));
            void* c = newContext(a.alg);
            for (size_t at = 0; at < million.size(); at += piece)
                update(c, million.substr(at, piece));
            EXPECT_EQ(final(c), a.digest);
        }
    }
}

TEST(HashExports, EmptyStreams) {
    void* md5 = newContext(KF_ALG_MD5);
    EXPECT_EQ(Crypt_HashUpdate(md5, nullptr, 0), 0u);
    EXPECT_EQ(final(md5), MD5_EMPTY);
    EXPECT_EQ(final(newContext(KF_ALG_SHA1)), SHA1_EMPTY);
}

TEST(HashExports, Sha1FinalStartsAnEmptyMessage) {
    void* c = newContext(KF_ALG_SHA1);
    update(c, "abc");
    u32 outLen = 0;
    EXPECT_EQ(Crypt_HashFinal(c, nullptr, &outLen), 0u);     // the size query finishes "abc"
    EXPECT_EQ(outLen, 20u);
    EXPECT_EQ(final(c), SHA1_EMPTY);
    update(c, "abc");                                        // and the context is reusable
    EXPECT_EQ(final(c), SHA1_ABC);

    update(c, "abc");
    u8 out[19];
    outLen = sizeof out;
    EXPECT_EQ(Crypt_HashFinal(c, out, &outLen), 8u);         // too small, still finished
    EXPECT_EQ(outLen, 20u);
    EXPECT_EQ(final(c), SHA1_EMPTY);
}

TEST(HashExports, Md5FinalTooSmall) {
    void* c = newContext(KF_ALG_MD5);
    u8 out[15];
    u32 outLen = sizeof out;
    EXPECT_EQ(Crypt_HashFinal(c, out, &outLen), 8u);
    EXPECT_EQ(outLen, 16u);
}

// SM3 is not streamed: each update replaces the digest with that of its own data.
TEST(HashExports, Sm3KeepsTheLastUpdateOnly) {
    void* c = newContext(KF_ALG_SM3);
    EXPECT_EQ(final(c), std::string(64, '0'));               // no update yet: 32 zero bytes
    update(c, "ab");
    update(c, "c");
    EXPECT_EQ(final(c), SM3_C);
    EXPECT_EQ(final(c), SM3_C);                              // final keeps the context
    u32 outLen = 31;
    u8 out[31];
    EXPECT_EQ(Crypt_HashFinal(c, out, &outLen), 8u);
    EXPECT_EQ(outLen, 32u);
    update(c, "abc");
    EXPECT_EQ(final(c), SM3_ABC);
}

}  // namespace
