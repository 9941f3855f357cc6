// PKCS#1 v1.5 blocks of types 0, 1 and 2.
#include <gtest/gtest.h>

#include "hex.h"
#include "pkcs1_pad.h"

using namespace kf;
using namespace kftest;

TEST(Pkcs1Pad, BlocksOfEachType) {
    auto pad = [](u32 type, u32 k, const Bytes& in, Bytes& out) {
        // Filled with EE, so a byte the padding fails to write shows up in the comparison.
        out.assign(k, 0xEE);
        u32 len = k;
        return PKCS1_PadBlock(in.data(), static_cast<u32>(in.size()), type, k, out.data(), &len);
    };
    Bytes out;
    // Three bytes go to the header and the separator and two to the data, which leaves 8 - 3 - 2 =
    // 3 bytes of FF.
    ASSERT_EQ(pad(1, 8, FromHex("aabb"), out), 0u);
    EXPECT_EQ(ToHex(out), "0001ffffff00aabb");
    ASSERT_EQ(pad(1, 8, FromHex("aabbccdd"), out), 0u);
    EXPECT_EQ(ToHex(out), "0001ff00aabbccdd") << "one padding byte for k - 4 bytes of input";
    // Type 0 has no separator of its own, so the data may take up k - 2 bytes.
    ASSERT_EQ(pad(0, 8, FromHex("aabbccddeeff"), out), 0u);
    EXPECT_EQ(ToHex(out), "0000aabbccddeeff");
    ASSERT_EQ(pad(2, 16, FromHex("aabb"), out), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 2);
    // Type 2 padding is random, so only its form is checked: 16 - 3 - 2 = 11 nonzero bytes at 2 to
    // 12. A zero among them would be taken for the separator.
    for (int i = 2; i < 13; ++i) EXPECT_NE(out[i], 0) << i;
    EXPECT_EQ(out[13], 0);
    // Five bytes are one more than k - 4 = 4.
    EXPECT_EQ(pad(1, 8, FromHex("aabbccddee"), out), u32(KF_ERR_DATA_TOO_LONG));
    EXPECT_EQ(pad(2, 8, FromHex("aabbccddee"), out), u32(KF_ERR_DATA_TOO_LONG));
    EXPECT_EQ(pad(0, 8, FromHex("aabbccddeeff001122"), out), u32(KF_ERR_DATA_TOO_LONG));
    EXPECT_EQ(pad(3, 8, FromHex("aa"), out), u32(KF_ERR_BLOCK_TYPE));
}

// Every malformation a decryptor must catch, and the sound blocks next to them (k = 16).
TEST(Pkcs1Pad, TypeTwoCheck) {
    struct Case {
        const char* block;
        bool good;
        u32 messageLen;
    } cases[] = {
        {"0002 0102030405060708 00 aabbccddee", true,  5},
        {"0002 0102030405060708090a0b0c0d 00",  true,  0},     // an empty message
        {"0002 ffffffffffffffff 00 0000000000", true,  5},     // zeros after the separator
        {"0002 01020304050607 00 aabbccddeeff", false, 0},     // 7 padding bytes
        {"0002 00 0102030405060708 aabbccddee", false, 0},     // no padding at all
        {"0002 0102030405060708090a0b0c0d0e",   false, 0},     // no separator
        {"0001 ffffffffffffffff 00 aabbccddee", false, 0},     // type 1
        {"0000 0000000000000000 00 aabbccddee", false, 0},     // type 0
        {"0003 0102030405060708 00 aabbccddee", false, 0},     // type 3
        {"0102 0102030405060708 00 aabbccddee", false, 0},     // first byte not zero
        {"0000 0000000000000000 000000000000", false, 0},      // zero (c = n decrypts to it)
    };
    for (const Case& c : cases) {
        Bytes block = FromHex(c.block);
        ASSERT_EQ(block.size(), 16u) << c.block;
        // A value no case expects, which shows that the length is written on a refusal too, as 0.
        u32 len = 99;
        // The result is a mask of all ones or all zeros, so a caller can combine it with values
        // without branching on it.
        u32 mask = PKCS1_CheckTypeTwo(block.data(), 16, &len);
        EXPECT_EQ(mask, c.good ? ~0u : 0u) << c.block;
        EXPECT_EQ(len, c.messageLen) << c.block;
    }
    u32 len = 99;
    // Two header bytes, eight of padding and the separator make 11; the next block has one padding
    // byte fewer and is refused.
    EXPECT_EQ(PKCS1_CheckTypeTwo(FromHex("0002010203040506070800").data(), 11, &len), ~0u);
    EXPECT_EQ(len, 0u) << "the shortest block that carries 8 padding bytes";
    EXPECT_EQ(PKCS1_CheckTypeTwo(FromHex("00020102030405060700").data(), 10, &len), 0u);
}

TEST(Pkcs1Pad, MoveToFrontTakesTheTailOfEveryLength) {
    for (u32 k : {11u, 16u, 128u, 129u, 256u}) {
        Bytes original(k);
        // Since 7 is odd, the values do not repeat within 256 bytes, so a move that is off by one
        // position cannot go unseen.
        for (u32 i = 0; i < k; ++i) original[i] = static_cast<u8>(i * 7 + 1);
        // Length 0 must clear the buffer, and length k must leave it as it was.
        for (u32 len = 0; len <= k; ++len) {
            Bytes buf = original;
            PKCS1_MoveToFront(buf.data(), k, len);
            // For k = 11 and length 3, bytes 8 to 10 come to the front and the other eight become
            // zero.
            Bytes expected(original.end() - len, original.end());
            expected.resize(k, 0);
            ASSERT_EQ(ToHex(buf), ToHex(expected)) << "k " << k << " len " << len;
        }
    }
}
