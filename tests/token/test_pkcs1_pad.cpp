// PKCS#1 v1.5 blocks of types 0, 1 and 2.
#include <gtest/gtest.h>

#include "hex.h"
#include "pkcs1_pad.h"

using namespace kf;
using namespace kftest;

TEST(Pkcs1Pad, BlocksOfEachType) {
    auto pad = [](u32 type, u32 k, const Bytes& in, Bytes& out) {
        out.assign(k, 0xEE);
        u32 len = k;
        return PKCS1_PadBlock(in.data(), static_cast<u32>(in.size()), type, k, out.data(), &len);
    };
    Bytes out;
    ASSERT_EQ(pad(1, 8, FromHex("aabb"), out), 0u);
    EXPECT_EQ(ToHex(out), "0001ffffff00aabb");
    ASSERT_EQ(pad(1, 8, FromHex("aabbccdd"), out), 0u);
    EXPECT_EQ(ToHex(out), "0001ff00aabbccdd") << "one padding byte for k - 4 bytes of input";
    ASSERT_EQ(pad(0, 8, FromHex("aabbccddeeff"), out), 0u);
    EXPECT_EQ(ToHex(out), "0000aabbccddeeff");
    ASSERT_EQ(pad(2, 16, FromHex("aabb"), out), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 2);
    for (int i = 2; i < 13; ++i) EXPECT_NE(out[i], 0) << i;
    EXPECT_EQ(out[13], 0);
    EXPECT_EQ(pad(1, 8, FromHex("aabbccddee"), out), u32(KF_ERR_DATA_TOO_LONG));
    EXPECT_EQ(pad(2, 8, FromHex("aabbccddee"), out), u32(KF_ERR_DATA_TOO_LONG));
    EXPECT_EQ(pad(0, 8, FromHex("aabbccddeeff001122"), out), u32(KF_ERR_DATA_TOO_LONG));
    EXPECT_EQ(pad(3, 8, FromHex("aa"), out), u32(KF_ERR_BLOCK_TYPE));
}

TEST(Pkcs1Pad, UnpadFindsTheMessage) {
    struct Case {
        const char* block;
        KfResult rc;
        const char* message;
        u32 type;
    } cases[] = {
        {"0001ffffff00aabb", KF_OK, "aabb", 1},
        {"000212345600aabb", KF_OK, "aabb", 2},
        {"0002123456789abc", KF_OK, "", 2},            // no separator: an empty message
        {"0000000000aabbcc", KF_OK, "aabbcc", 0},
        {"0001fffeff00aabb", KF_ERR_BAD_PADDING, "", 0},
        {"0101ffffff00aabb", KF_ERR_BAD_PADDING, "", 0},
        {"0003ffffff00aabb", KF_ERR_BAD_PADDING, "", 0},
    };
    for (const Case& c : cases) {
        Bytes block = FromHex(c.block);
        u8 out[16];
        u32 len = sizeof out, type = 99;
        EXPECT_EQ(PKCS1_UnpadBlock(block.data(), static_cast<u32>(block.size()), &type, out, &len),
                  c.rc) << c.block;
        if (c.rc != KF_OK) continue;
        EXPECT_EQ(ToHex(out, len), c.message) << c.block;
        EXPECT_EQ(type, c.type) << c.block;
    }
}
