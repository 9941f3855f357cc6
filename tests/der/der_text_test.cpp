// BMPString and UTF8String text under a GBK locale and under UTF-8, and the text conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "der_codec.h"
#include "der_test_util.h"
#include "host.h"
#include "text_convert.h"

namespace {

using kftest::Bytes;
using kftest::FromHex;
using kftest::ToHex;

using kftest::ThreadLocale;

// "中文": GBK D6D0 CEC4, UTF-16 U+4E2D U+6587, UTF-8 E4B8AD E69687 (Unicode 15, GB 18030).
const char* ZHONGWEN_GBK = "d6d0cec4";
const char* ZHONGWEN_UTF8 = "e4b8ade69687";
const char* ZHONGWEN_BMP = "1e044e2d6587";
const char* ZHONGWEN_UTF8_ELEMENT = "0c06e4b8ade69687";

Bytes encodeText(const kf::DerCodec& codec, u32 tag, const Bytes& text, u32* rc) {
    DerBlob b = kftest::BlobOf(text);
    u32 len = 0;
    *rc = codec.encode(tag, &b, nullptr, &len);
    if (*rc != 0) return {};
    Bytes out(len);
    *rc = codec.encode(tag, &b, out.data(), &len);
    return out;
}

// Decodes one element (the text is always copied) and checks the NUL after it.
Bytes decodeText(const kf::DerCodec& codec, const Bytes& der, u32* rc) {
    u32 avail = static_cast<u32>(der.size()), extraLen = 0;
    *rc = codec.decode(der[0], der.data(), &avail, DECODE_NOCOPY, nullptr, nullptr, &extraLen);
    if (*rc != 0) return {};
    Bytes extra(extraLen);
    DerBlob b = {};
    avail = static_cast<u32>(der.size());
    *rc = codec.decode(der[0], der.data(), &avail, DECODE_NOCOPY, &b, extra.data(), &extraLen);
    if (*rc != 0) return {};
    EXPECT_EQ(kftest::V(b.data), extra.data());
    EXPECT_EQ(extraLen, b.length + 1);
    EXPECT_EQ(extra[b.length], 0);
    return kftest::BlobBytes(b);
}

const kf::DerCodec& BMP = kf::DER_CODECS[kf::CODEC_BMP_STRING];
const kf::DerCodec& UTF8 = kf::DER_CODECS[kf::CODEC_UTF8_STRING];

TEST(DerText, GbkLocale) {
    ThreadLocale gbk("zh_CN.GBK");
    KF_REQUIRE_LOCALE(gbk) << "zh_CN.GBK is missing: run scripts/deps";
    u32 rc = 0;
    EXPECT_EQ(ToHex(encodeText(BMP, 0x1E, FromHex(ZHONGWEN_GBK), &rc)), ZHONGWEN_BMP);
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(ToHex(decodeText(BMP, FromHex(ZHONGWEN_BMP), &rc)), ZHONGWEN_GBK);
    EXPECT_EQ(ToHex(encodeText(UTF8, 0x0C, FromHex(ZHONGWEN_GBK), &rc)), ZHONGWEN_UTF8_ELEMENT);
    EXPECT_EQ(ToHex(decodeText(UTF8, FromHex(ZHONGWEN_UTF8_ELEMENT), &rc)), ZHONGWEN_GBK);
    // A character without a GBK form (U+1F600) and a byte sequence that is not GBK are refused.
    decodeText(BMP, FromHex("1e04d83dde00"), &rc);
    EXPECT_EQ(rc, 56u);
    encodeText(BMP, 0x1E, FromHex("d6"), &rc);
    EXPECT_EQ(rc, 56u);
}

TEST(DerText, Utf8Locale) {
    ThreadLocale utf8("C.UTF-8");
    KF_REQUIRE_LOCALE(utf8);
    u32 rc = 0;
    EXPECT_EQ(ToHex(encodeText(BMP, 0x1E, FromHex(ZHONGWEN_UTF8), &rc)), ZHONGWEN_BMP);
    EXPECT_EQ(ToHex(decodeText(BMP, FromHex(ZHONGWEN_BMP), &rc)), ZHONGWEN_UTF8);
    EXPECT_EQ(ToHex(encodeText(UTF8, 0x0C, FromHex(ZHONGWEN_UTF8), &rc)), ZHONGWEN_UTF8_ELEMENT);
    EXPECT_EQ(ToHex(decodeText(UTF8, FromHex(ZHONGWEN_UTF8_ELEMENT), &rc)), ZHONGWEN_UTF8);
    // RFC 2781: a surrogate pair; an unpaired surrogate is no text.
    EXPECT_EQ(ToHex(decodeText(BMP, FromHex("1e04d83dde00"), &rc)), "f09f9880");
    decodeText(BMP, FromHex("1e02d800"), &rc);
    EXPECT_EQ(rc, 56u);
    // An odd last byte is ignored; UTF8String text ends at a zero byte; invalid UTF-8 is refused.
    EXPECT_EQ(ToHex(decodeText(BMP, FromHex("1e03004142"), &rc)), "41");
    EXPECT_EQ(ToHex(decodeText(UTF8, FromHex("0c03410042"), &rc)), "41");
    decodeText(UTF8, FromHex("0c02c328"), &rc);
    EXPECT_EQ(rc, 56u);
    // The empty text decodes to length 0 (no value) and encodes to nothing.
    EXPECT_EQ(decodeText(BMP, FromHex("1e0100"), &rc).size(), 0u);
    EXPECT_EQ(encodeText(BMP, 0x1E, Bytes{}, &rc).size(), 0u);
}

TEST(DerText, ConversionsFollowTheOutputBufferConvention) {
    ThreadLocale gbk("zh_CN.GBK");
    KF_REQUIRE_LOCALE(gbk);
    Bytes gbkText = FromHex(ZHONGWEN_GBK);
    std::string ansi(gbkText.begin(), gbkText.end());
    u32 len = 0;
    EXPECT_EQ(kf::Str_AnsiToUtf8(ansi.c_str(), nullptr, &len), 0u);
    EXPECT_EQ(len, 7u);
    u8 out[8] = {};
    len = 6;
    EXPECT_EQ(kf::Str_AnsiToUtf8(ansi.c_str(), out, &len), 8u);
    EXPECT_EQ(len, 7u);
    EXPECT_EQ(kf::Str_AnsiToUtf8(ansi.c_str(), out, &len), 0u);
    EXPECT_EQ(ToHex(out, 7), std::string(ZHONGWEN_UTF8) + "00");
    char back[8] = {};
    len = sizeof back;
    EXPECT_EQ(kf::Str_Utf8ToAnsi(out, back, &len), 0u);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(ansi, back);
    EXPECT_EQ(kf::Str_AnsiToUtf8(nullptr, out, &len), 60u);
}

}  // namespace
