// RC4: RFC 6229 key streams, streaming against one shot, and the calls' edge rules.
#include <gtest/gtest.h>

#include "cipher_helpers.h"
#include "cipher.h"

namespace {

using kftest::Bytes;
using kftest::ToHex;

// checkKeyStream: the key stream at offset, XORed over the plaintext, is the ciphertext.
// Rc4_Apply does it in one call; Rc4_SetKey and Rc4_Crypt in uneven pieces must agree.
void checkKeyStream(const Bytes& key, size_t offset, const Bytes& pt, const Bytes& ct, const std::string& where) {
    Bytes data(offset);
    data.insert(data.end(), pt.begin(), pt.end());
    Bytes streamed = data;
    EXPECT_EQ(kf::Rc4_Apply(data.data(), int(data.size()), key.data(), u32(key.size())), int(data.size()));
    EXPECT_EQ(ToHex(Bytes(data.begin() + std::ptrdiff_t(offset), data.end())), ToHex(ct)) << where;

    kf::Rc4State st;
    kf::Rc4_SetKey(st, key.data(), u32(key.size()));
    for (size_t off = 0, piece = 1; off < streamed.size(); off += piece, piece = piece * 3 % 301 + 1) {
        size_t n = std::min(piece, streamed.size() - off);
        kf::Rc4_Crypt(st, int(n), streamed.data() + off, streamed.data() + off);
    }
    EXPECT_EQ(streamed, data) << where;
}

TEST(Rc4, PublishedKeyStreams) {
    for (auto& c : kftest::LoadVectors("cipher/rc4.txt")) {
        checkKeyStream(c.TakeHex("Key"), c.TakeNumber("Offset"), c.TakeHex("Plaintext"), c.TakeHex("Ciphertext"),
                       c.Where());
        c.Finish();
    }
}

// RFC 6229 in full: keys of 40 to 256 bits at offsets up to 4096 (the files of the
// cryptography vectors package), and that package's own key streams.
TEST(Rc4, Rfc6229KeyStreams) {
    for (const char* file : {"rfc-6229-40.txt", "rfc-6229-56.txt", "rfc-6229-64.txt", "rfc-6229-80.txt",
                             "rfc-6229-128.txt", "rfc-6229-192.txt", "rfc-6229-256.txt", "arc4.txt"}) {
        for (auto& c : kftest::VectorsFile(std::string("ciphers/ARC4/") + file)) {
            c.Take("COUNT");
            checkKeyStream(c.TakeHex("KEY"), c.TakeNumber("OFFSET"), c.TakeHex("PLAINTEXT"), c.TakeHex("CIPHERTEXT"),
                           c.Where());
            c.Finish();
        }
    }
}

// Every call starts the key stream afresh, so a second call with the key restores the data,
// at any length (the generator works in chunks with a tail).
TEST(Rc4, ApplyingTwiceRestores) {
    const Bytes key = kftest::RandomBytes(16, 31);
    for (size_t len : {1u, 7u, 255u, 256u, 257u, 1000u, 4099u}) {
        Bytes orig = kftest::RandomBytes(len, uint32_t(len)), data = orig;
        kf::Rc4_Apply(data.data(), int(len), key.data(), 16);
        EXPECT_NE(data, orig);
        kf::Rc4_Apply(data.data(), int(len), key.data(), 16);
        EXPECT_EQ(data, orig) << "length " << len;
    }
}

// Calls that process nothing leave the data alone; a key of no bytes is refused with 0
// rather than dividing by its length.
TEST(Rc4, CallsThatProcessNothing) {
    const Bytes key = kftest::RandomBytes(16, 32), orig = kftest::RandomBytes(32, 33);
    struct Case {
        int length;
        u32 keyLen;
        int result;
    } cases[] = {{0, 16, 0}, {-4, 16, -4}, {32, 0, 0}};
    for (const Case& c : cases) {
        Bytes data = orig;
        EXPECT_EQ(kf::Rc4_Apply(data.data(), c.length, key.data(), c.keyLen), c.result);
        EXPECT_EQ(data, orig) << "length " << c.length << " key length " << c.keyLen;
    }
    kf::Rc4State st;
    kf::Rc4_SetKey(st, key.data(), 0);
    for (int n = 0; n < 256; ++n) EXPECT_EQ(st.s[n], n);
}

}  // namespace
