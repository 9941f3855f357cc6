// The DER listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "der_dump.h"
#include "der_test_util.h"
#include "tempdir.h"

namespace {

using kftest::Bytes;
using kftest::FromHex;

std::string listing(const Bytes& der) {
    std::string text;
    kf::ListingSink sink{&text, [](void* ctx, const char* s, size_t n) {
                             static_cast<std::string*>(ctx)->append(s, n);
                         }};
    kf::Der_WriteListing(der.data(), static_cast<u32>(der.size()), sink);
    return text;
}

TEST(DerDump, NestedAndPrimitiveElements) {
    EXPECT_EQ(listing(FromHex("3003020105")), "0000: 30 03 \n0002:    02 01 \n0004:       05 \n");
    EXPECT_EQ(listing(FromHex("0500")), "0000: 05 00 \n");
    // 17 content bytes: a second content line starting at the offset of the 17th.
    EXPECT_EQ(listing(FromHex("0411000102030405060708090a0b0c0d0e0f10")),
              "0000: 04 11 \n"
              "0002:    00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n"
              "0012:    10 \n");
    // Siblings at one level, a long-form header, and offsets counted from the start.
    Bytes big(2 + 4 + 200, 0xAB);
    std::copy_n(FromHex("3081cb" "040100" "0481c5").begin(), 9, big.begin());
    big.resize(3 + 3 + 3 + 0xC5);
    std::string text = listing(big);
    EXPECT_EQ(text.rfind("0000: 30 81 cb \n0003:    04 01 \n0005:       00 \n0006:    04 81 c5 \n", 0), 0u);
    EXPECT_NE(text.find("\n0006:    04 81 c5 \n0009:       ab ab"), std::string::npos);
    EXPECT_NE(text.find("\n00c9:       ab "), std::string::npos);
}

TEST(DerDump, StopsAtBrokenLengthsAndDeepNesting) {
    // A nested element longer than its parent ends the branch after its header line.
    EXPECT_EQ(listing(FromHex("3003020901")), "0000: 30 03 \n0002:    02 09 \n");
    // An outer element longer than the input: its header line only.
    EXPECT_EQ(listing(FromHex("3005020101")), "0000: 30 05 \n");
    // Indefinite length: the header line only.
    EXPECT_EQ(listing(FromHex("30800201050000")), "0000: 30 80 \n");
    // The listing never reads past its input.
    EXPECT_EQ(listing(FromHex("0405aabb")), "0000: 04 05 \n");
    // Thousands of levels: the listing stops descending at its depth bound.
    Bytes deep;
    for (int i = 0; i < 5000; ++i) {
        Bytes outer = {0x30, 0x83, 0, 0, 0};
        u32 len = static_cast<u32>(deep.size());
        outer[2] = static_cast<u8>(len >> 16);
        outer[3] = static_cast<u8>(len >> 8);
        outer[4] = static_cast<u8>(len);
        outer.insert(outer.end(), deep.begin(), deep.end());
        deep.swap(outer);
    }
    std::string text = listing(deep);
    EXPECT_EQ(static_cast<u32>(std::count(text.begin(), text.end(), '\n')), kf::DUMP_MAX_DEPTH + 1);
}

TEST(DerDump, WritesTheFile) {
    kftest::TempDir dir;
    std::string path = dir.Path("list.txt");
    Bytes der = FromHex("3003020105" "ffff");   // bytes after the element are not listed
    EXPECT_EQ(kf::Der_PrintListing(path.c_str(), der.data()), 0u);
    std::ifstream in(path);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "0000: 30 03 \n0002:    02 01 \n0004:       05 \n");
    // A folder that does not exist: result 0 and no file.
    std::string missing = dir.Path("none/list.txt");
    EXPECT_EQ(kf::Der_PrintListing(missing.c_str(), der.data()), 0u);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(kf::Der_PrintListing(nullptr, der.data()), 0u);
}

}  // namespace
