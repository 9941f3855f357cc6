// DER headers, whole primitive elements and the twelve primitive codecs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "der_codec.h"
#include "der_header.h"
#include "der_test_util.h"
#include "vectors.h"

#ifdef KF_HAVE_OPENSSL
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#endif

namespace {

using kftest::Bytes;
using kftest::FromHex;
using kftest::ToHex;

// Runs each header through both readers. No content follows the headers, so neither reader may
// treat a length that runs past the input as an error; that is left to the element reader. In
// 048180 the 81 announces one length octet and 80 is the length, 128, so the header takes 3 bytes.
TEST(DerHeader, ReadsShortLongAndInvalidLengths) {
    struct Case {
        const char* hex;
        u32 tag, contentLength, headerLength;
    } cases[] = {
        {"3003", 0x30, 3, 2},
        {"047f", 0x04, 127, 2},
        {"048180", 0x04, 128, 3},
        {"30820100", 0x30, 256, 4},
        {"3083010000", 0x30, 65536, 5},
        {"3080", 0x30, kf::DER_LENGTH_INVALID, 2},       // indefinite
        {"308401000000", 0x30, kf::DER_LENGTH_INVALID, 2},  // four length octets
    };
    for (const Case& c : cases) {
        Bytes b = FromHex(c.hex);
        u32 tag = 0, len = 0;
        EXPECT_EQ(kf::DER_ReadHeader(b.data(), &tag, &len), c.headerLength) << c.hex;
        EXPECT_EQ(tag, c.tag) << c.hex;
        EXPECT_EQ(len, c.contentLength) << c.hex;
        u32 h = 0;
        // The result is 0 for the rows with an invalid length too, so a caller must also compare
        // the length with DER_LENGTH_INVALID before using it.
        EXPECT_EQ(kf::DER_ReadHeaderIn(b.data(), static_cast<u32>(b.size()), &tag, &len, &h), 0u);
        EXPECT_EQ(h, c.headerLength);
    }
    // The bounded reader never reads length octets past its input.
    Bytes cut = FromHex("3082");
    u32 tag = 0, len = 0, h = 0;
    // 82 announces two length octets and the input ends before them, which gives 53. With one byte
    // there is not even a first length octet, which gives 56.
    EXPECT_EQ(kf::DER_ReadHeaderIn(cut.data(), 2, &tag, &len, &h), 53u);
    EXPECT_EQ(kf::DER_ReadHeaderIn(cut.data(), 1, &tag, &len, &h), 56u);
}

// The lengths sit at the edges where an octet is added: 127 still fits the short form, 128 needs
// 81 80 and 256 needs 82 01 00. The last row has four length octets, a form the readers above
// report as invalid.
TEST(DerHeader, WritesTheFewestLengthOctets) {
    struct Case {
        u32 length;
        const char* header;
    } cases[] = {{0, "0400"}, {127, "047f"}, {128, "048180"}, {255, "0481ff"}, {256, "04820100"},
                 {0xFFFFFF, "0483ffffff"}, {0x1000000, "048401000000"}};
    for (const Case& c : cases) {
        u8 out[8] = {};
        u32 n = kf::DER_WriteHeader(out, 0x04, c.length);
        EXPECT_EQ(ToHex(out, n), c.header);
        // A null output only measures, and must give the size that was really written; callers can
        // size a buffer with it.
        EXPECT_EQ(kf::DER_WriteHeader(nullptr, 0x04, c.length), n);
        EXPECT_EQ(kf::DER_HeaderSize(c.length, true), n);
        // The flag says whether the tag byte is counted, hence the difference of one.
        EXPECT_EQ(kf::DER_HeaderSize(c.length, false), n - 1);
    }
}

// Walks through the buffer convention: a null output asks for the size, a short buffer gives 8
// together with the size needed, and a sufficient one is filled. Three content bytes and a
// two-byte header make the 5.
TEST(DerElement, EncodeFollowsTheOutputBufferConvention) {
    const u8 content[3] = {1, 2, 3};
    u32 len = 0;
    EXPECT_EQ(kf::DER_EncodePrimitive(4, content, 3, nullptr, &len), 0u);
    EXPECT_EQ(len, 5u);
    u8 out[5] = {};
    len = 4;
    EXPECT_EQ(kf::DER_EncodePrimitive(4, content, 3, out, &len), 8u);
    EXPECT_EQ(len, 5u);
    // With neither a buffer nor a length there is nothing to report, and the call still succeeds.
    EXPECT_EQ(kf::DER_EncodePrimitive(4, content, 3, nullptr, nullptr), 0u);
    len = 5;
    EXPECT_EQ(kf::DER_EncodePrimitive(4, content, 3, out, &len), 0u);
    EXPECT_EQ(ToHex(out, 5), "0403010203");

    // Empty and null parts are skipped.
    const u8 a[2] = {0xAA, 0xBB}, b[1] = {0xCC};
    // The second part has length 0 and the third has no data in spite of its length 5, so the
    // content is 2 + 1 = 3 bytes.
    DerBlob parts[4] = {{2, a}, {0, b}, {5, nullptr}, {1, b}};
    u8 cat[8] = {};
    len = sizeof cat;
    EXPECT_EQ(kf::DER_EncodeConcat(0x30, 4, parts, cat, &len), 0u);
    EXPECT_EQ(ToHex(cat, len), "3003aabbcc");
    // Contents past 32 bits are refused, not wrapped (nothing is read from these parts).
    DerBlob huge[2] = {{0xFFFFFFF0u, a}, {0x20, a}};
    len = sizeof cat;
    EXPECT_EQ(kf::DER_EncodeConcat(0x30, 2, huge, cat, &len), 56u);
}

// An element can be wrong in several ways at once, so the rows fix which result wins. An expected
// tag of 0 skips the comparison, and the tag found is stored in its place.
TEST(DerElement, ReadPrimitiveChecksInOrder) {
    struct Case {
        const char* hex;
        u32 expectedTag;
        u32 result, tagFound, contentLength;
    } cases[] = {
        {"0403010203", 4, 0, 4, 3},
        {"0403010203", 0, 0, 4, 3},
        {"0403010203", 2, 55, 4, 3},
        {"0400", 4, 56, 4, 0},      // empty content
        {"0500", 5, 0, 5, 0},       // ... except NULL
        {"04050102", 4, 53, 4, 5},  // past the input
        {"0405", 2, 55, 4, 5},      // the tag is checked before the length
        {"04", 4, 56, 0, 0},        // one byte
        {"0480010203", 4, 53, 4, kf::DER_LENGTH_INVALID},
    };
    for (const Case& c : cases) {
        Bytes b = FromHex(c.hex);
        u32 tag = c.expectedTag, avail = static_cast<u32>(b.size()), contentLen = 0;
        const u8* content = nullptr;
        u32 rc = kf::DER_ReadPrimitive(&tag, b.data(), &avail, DECODE_NOCOPY, &content, &contentLen);
        EXPECT_EQ(rc, c.result) << c.hex;
        // A tagFound of 0 marks the row whose tag is not compared: its single byte is refused
        // before a header can be read.
        if (c.tagFound != 0) {
            EXPECT_EQ(tag, c.tagFound) << c.hex;
        }
        // Tag and length are reported after a wrong tag or a length past the input too, so a
        // caller can see what stood there. After 56 the length is not compared.
        if (rc == 0 || rc == 55 || rc == 53) {
            EXPECT_EQ(contentLen, c.contentLength) << c.hex;
        }
        if (rc == 0) {
            // On success avail changes its meaning, from the bytes at hand to the bytes the
            // element took. The content pointer leads into the input, just past the two header
            // bytes, because of DECODE_NOCOPY.
            EXPECT_EQ(avail, b.size()) << c.hex;
            EXPECT_EQ(content, b.data() + 2) << c.hex;
        }
    }
    // Copying: a size query, a small destination, a copy.
    Bytes b = FromHex("0403010203");
    u8 dest[3] = {};
    const u8* where = nullptr;
    u32 tag = 4, avail = 5, cap = 0;
    // Without DECODE_NOCOPY the content pointer is an input as well: null asks for the size, and
    // any other value is the destination, with cap as its room.
    EXPECT_EQ(kf::DER_ReadPrimitive(&tag, b.data(), &avail, 0, &where, &cap), 0u);
    EXPECT_EQ(cap, 3u);
    where = dest;
    cap = 2;
    EXPECT_EQ(kf::DER_ReadPrimitive(&tag, b.data(), &avail, 0, &where, &cap), 8u);
    cap = 3;
    EXPECT_EQ(kf::DER_ReadPrimitive(&tag, b.data(), &avail, 0, &where, &cap), 0u);
    EXPECT_EQ(ToHex(dest, 3), "010203");
    EXPECT_EQ(kf::DER_ReadPrimitive(nullptr, b.data(), &avail, 0, &where, &cap), 60u);
}

// ---- The codec vectors ----------------------------------------------------------------------

const kf::DerCodec* codecNamed(const std::string& name) {
    for (const kf::DerCodec& c : kf::DER_CODECS)
        if (name == c.name) return &c;
    // A section of the vector file that names no codec ends here; Vectors asserts on the null
    // before it uses the result.
    return nullptr;
}

// The tag for an encode case without a Tag field. ANY is the one codec not listed, as it has no
// tag of its own, and gets 0.
u32 naturalTag(const std::string& codec) {
    static const std::pair<const char*, u32> TAGS[] = {
        {"ObjectId", 6}, {"UTCTime", 0x17}, {"GeneralTime", 0x18}, {"Octets", 4}, {"Bool", 1},
        {"Null", 5}, {"Uint", 2}, {"MultibyteUint", 2}, {"BitString", 3}, {"BMPString", 0x1E},
        {"UTF8String", 0x0C}};
    for (const auto& t : TAGS)
        if (codec == t.first) return t.second;
    return 0;
}

// Expects the year in four digits for UTCTime as well, although its encoding carries two. The
// widths in the format split the digits: 20120305070809 becomes 2012, 3, 5, 7, 8, 9.
DateTime parseTime(const std::string& text) {
    int f[6] = {};
    EXPECT_EQ(std::sscanf(text.c_str(), "%4d%2d%2d%2d%2d%2d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]), 6);
    DateTime dt = {};
    dt.year = static_cast<u16>(f[0]);
    dt.month = static_cast<u8>(f[1]);
    dt.day = static_cast<u8>(f[2]);
    dt.hour = static_cast<u8>(f[3]);
    dt.minute = static_cast<u8>(f[4]);
    dt.second = static_cast<u8>(f[5]);
    return dt;
}

// Names the codecs whose value is a DerBlob. fillSlot and checkDecoded both rely on it: a blob
// codec left out here would fall through to their last branch and be handled as a 32-bit number.
bool isBlobCodec(const std::string& c) {
    return c == "ANY" || c == "Octets" || c == "MultibyteUint" || c == "BMPString" || c == "UTF8String";
}

// The record value of an encode case, in a slot large enough for every value form.
struct Slot {
    // fillSlot copies the value to the start of this array without a bounds check, so a value form
    // larger than 32 bytes would need more room here.
    alignas(8) u8 bytes[32] = {};
    // data and text own the memory that pointers inside bytes lead to, so both must stay unchanged
    // until the encoder has run.
    Bytes data;
    std::string text;
};

// Builds the value the encoder will read, in the form its codec name calls for. Null has no value:
// nothing is taken from the case and the bytes stay zero.
void fillSlot(kftest::VectorCase& v, const std::string& codec, Slot& s) {
    if (isBlobCodec(codec)) {
        s.data = v.TakeHex("Value");
        DerBlob b = kftest::BlobOf(s.data);
        std::memcpy(s.bytes, &b, sizeof b);
    } else if (codec == "BitString") {
        s.data = v.TakeHex("Value");
        DerBitString bits = {static_cast<u32>(s.data.size()), s.data.data(),
                             static_cast<u8>(v.TakeNumber("Unused"))};
        std::memcpy(s.bytes, &bits, sizeof bits);
    } else if (codec == "ObjectId") {
        s.text = v.Take("Text");
        const char* p = s.text.c_str();
        // The value of an ObjectId is a pointer to the text, so the address goes into the slot,
        // not the characters.
        std::memcpy(s.bytes, &p, sizeof p);
    } else if (codec == "UTCTime" || codec == "GeneralTime") {
        DateTime dt = parseTime(v.Take("Text"));
        std::memcpy(s.bytes, &dt, sizeof dt);
    } else if (codec != "Null") {
        // Bool and Uint are the codecs left for this branch; both take a 32-bit number.
        u32 n = static_cast<u32>(v.TakeNumber("Number"));
        std::memcpy(s.bytes, &n, 4);
    }
}

// Reads back the value forms that fillSlot writes. Decoded pointers can lead into the input or the
// extra area, so the caller must keep both alive during this call.
void checkDecoded(kftest::VectorCase& v, const std::string& codec, const u8* value) {
    if (isBlobCodec(codec)) {
        DerBlob b;
        std::memcpy(&b, value, sizeof b);
        EXPECT_EQ(ToHex(kftest::BlobBytes(b)), ToHex(v.TakeHex("Value"))) << v.Where();
    } else if (codec == "BitString") {
        DerBitString bits;
        std::memcpy(&bits, value, sizeof bits);
        EXPECT_EQ(ToHex(bits.data, bits.length), ToHex(v.TakeHex("Value"))) << v.Where();
        EXPECT_EQ(bits.unusedBits, v.TakeNumber("Unused")) << v.Where();
    } else if (codec == "ObjectId") {
        const char* text = nullptr;
        std::memcpy(&text, value, sizeof text);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, v.Take("Text").c_str()) << v.Where();
    } else if (codec == "UTCTime" || codec == "GeneralTime") {
        DateTime want = parseTime(v.Take("Text")), got;
        std::memcpy(&got, value, sizeof got);
        EXPECT_EQ(std::memcmp(&want, &got, sizeof got), 0) << v.Where();
    } else if (codec != "Null") {
        u32 n;
        std::memcpy(&n, value, 4);
        EXPECT_EQ(n, v.TakeNumber("Number")) << v.Where();
    }
}

// Encodes for the size alone, then into a buffer one byte short, then into one with a byte to
// spare. A case that expects an error ends after the first call, so an encoder must refuse a bad
// value even while it only measures.
void runEncodeCase(kftest::VectorCase& v, const kf::DerCodec& codec) {
    u32 tag = v.Has("Tag") ? static_cast<u32>(v.TakeHex("Tag")[0]) : naturalTag(codec.name);
    Slot s;
    fillSlot(v, codec.name, s);
    u32 expected = v.Has("Result") ? static_cast<u32>(v.TakeNumber("Result")) : 0;
    // Not 0, so that an encoder which leaves the length unset is not taken for one that reports an
    // empty element.
    u32 len = 0xDEAD;
    u32 rc = codec.encode(tag, s.bytes, nullptr, &len);
    // A failed ASSERT leaves only this function; Vectors goes on with the next case.
    ASSERT_EQ(rc, expected) << v.Where();
    if (rc != 0) return;
    Bytes want = v.TakeHex("Der");
    ASSERT_EQ(len, want.size()) << v.Where();
    Bytes out(len + 1, 0xEE);
    // For an empty encoding len - 1 would wrap to 0xFFFFFFFF, and no buffer can be too short for
    // it anyway.
    if (len > 0) {
        u32 small = len - 1;
        EXPECT_EQ(codec.encode(tag, s.bytes, out.data(), &small), 8u) << v.Where();
        EXPECT_EQ(small, len);
    }
    // One more than needed, so the comparison below shows that the encoder brings the length down
    // to the size used.
    u32 room = static_cast<u32>(out.size());
    EXPECT_EQ(codec.encode(tag, s.bytes, out.data(), &room), 0u) << v.Where();
    EXPECT_EQ(room, len);
    EXPECT_EQ(ToHex(out.data(), len), ToHex(want)) << v.Where();
    EXPECT_EQ(out[len], 0xEE) << "wrote past the element: " << v.Where();
}

void runDecodeCase(kftest::VectorCase& v, const kf::DerCodec& codec) {
    Bytes der = v.TakeHex("Der");
    // Without a Tag field the element's own first byte is expected, so the tag comparison cannot
    // be what fails. An empty input has no such byte and gets 0.
    u32 tag = v.Has("Tag") ? static_cast<u32>(v.TakeHex("Tag")[0]) : (der.empty() ? 0 : der[0]);
    u32 expected = static_cast<u32>(v.TakeNumber("Result"));
    // Decoding in place, then by copy into an extra area sized by a first, size-only call.
    for (u32 flags : {u32{DECODE_NOCOPY}, u32{0}}) {
        alignas(8) u8 value[32] = {};
        u32 avail = static_cast<u32>(der.size()), extraLen = 0;
        // Asks for sizes only. It must already give the result of the case, and it leaves the
        // bytes taken in avail and the room needed in extraLen, which the second call has to
        // confirm.
        u32 rc = codec.decode(tag, der.data(), &avail, flags, nullptr, nullptr, &extraLen);
        ASSERT_EQ(rc, expected) << v.Where();
        if (rc != 0) continue;
        // The spare byte guards the end, and it also keeps the pointer from being null when no
        // extra room is needed.
        Bytes extra(extraLen + 1, 0xEE);
        u32 consumed = static_cast<u32>(der.size()), filled = extraLen;
        ASSERT_EQ(codec.decode(tag, der.data(), &consumed, flags, value, extra.data(), &filled), 0u);
        EXPECT_EQ(filled, extraLen) << v.Where();
        EXPECT_EQ(consumed, avail) << v.Where();
        EXPECT_EQ(extra[extraLen], 0xEE) << v.Where();
        if (extraLen > 0) {
            u32 small = extraLen - 1;
            // The call before replaced the input size with the bytes taken, so the size must be
            // set again.
            consumed = static_cast<u32>(der.size());
            EXPECT_EQ(codec.decode(tag, der.data(), &consumed, flags, value, extra.data(), &small), 8u);
        }
        // The value is compared in the in-place round only, so each field of the case is taken
        // once.
        if (flags == DECODE_NOCOPY) {
            if (v.Has("Consumed")) {
                EXPECT_EQ(consumed, v.TakeNumber("Consumed")) << v.Where();
            }
            checkDecoded(v, codec.name, value);
        }
    }
}

TEST(DerCodecs, TwelveInOrder) {
    const char* names[] = {"ANY",       "ObjectId",      "UTCTime",   "GeneralTime",
                           "Octets",    "Bool",          "Null",      "Uint",
                           "MultibyteUint", "BitString", "BMPString", "UTF8String"};
    // The loop runs to CODEC_COUNT, so names has to grow with the table. A codec moved within it
    // fails here even though lookups by name still work.
    for (u32 i = 0; i < kf::CODEC_COUNT; ++i) EXPECT_STREQ(kf::DER_CODECS[i].name, names[i]);
}

TEST(DerCodecs, Vectors) {
    for (kftest::VectorCase& v : kftest::LoadVectors("der/primitives.txt")) {
        bool encode = v.section.rfind("Encode", 0) == 0;
        // Encode and Decode both have six letters, so one cut serves both: DecodeBool gives Bool.
        // A section that does not begin with Encode is run as a decode case.
        std::string name = v.section.substr(6);
        const kf::DerCodec* codec = codecNamed(name);
        ASSERT_NE(codec, nullptr) << v.section;
        if (encode) runEncodeCase(v, *codec);
        else runDecodeCase(v, *codec);
        v.Finish();
    }
}

TEST(DerCodecs, NullArgumentsAreRefused) {
    u32 len = 0, extraLen = 0;
    u8 der[2] = {5, 0};
    for (const kf::DerCodec& c : kf::DER_CODECS) {
        EXPECT_EQ(c.encode(0, nullptr, nullptr, &len), 60u) << c.name;
        EXPECT_EQ(c.decode(5, nullptr, &len, 0, nullptr, nullptr, &extraLen), 60u) << c.name;
        // The input is a complete NULL element, so 60 can only come from the missing size pointer.
        EXPECT_EQ(c.decode(5, der, nullptr, 0, nullptr, nullptr, &extraLen), 60u) << c.name;
    }
}

#ifdef KF_HAVE_OPENSSL
// OpenSSL's INTEGER, OBJECT IDENTIFIER and time encoders check ours on random values.
TEST(DerCodecsOpenSsl, IntegersMatchOpenSsl) {
    // With a fixed seed mt19937 gives the same numbers on each run, so a failing case can be
    // repeated.
    std::mt19937 rng(1);
    for (int i = 0; i < 2000; ++i) {
        Bytes mag(1 + rng() % 40);
        for (u8& b : mag) b = static_cast<u8>(rng());
        // Leading zeros must go, but one comes back where the top bit is set, or the number would
        // read as negative: 00 80 is encoded as 02 02 00 80, while 00 05 becomes 02 01 05.
        if (rng() % 4 == 0) mag[0] = 0;   // leading zeros to drop
        if (rng() % 8 == 0 && mag.size() > 1) mag[1] = 0;
        BIGNUM* bn = BN_bin2bn(mag.data(), static_cast<int>(mag.size()), nullptr);
        ASN1_INTEGER* ai = BN_to_ASN1_INTEGER(bn, nullptr);
        unsigned char* ref = nullptr;
        // Because ref is null, OpenSSL allocates the buffer itself, and the test has to free it.
        int refLen = i2d_ASN1_INTEGER(ai, &ref);
        DerBlob blob = kftest::BlobOf(mag);
        Bytes ours(64);
        u32 len = static_cast<u32>(ours.size());
        ASSERT_EQ(kf::DER_EncodeMultibyteUint(2, &blob, ours.data(), &len), 0u);
        EXPECT_EQ(ToHex(ours.data(), len), ToHex(ref, static_cast<size_t>(refLen)));
        // Decoding OpenSSL's bytes gives the magnitude without its zero bytes (0 stays 00).
        DerBlob back = {};
        u32 avail = static_cast<u32>(refLen), extra = 0;
        ASSERT_EQ(kf::DER_DecodeMultibyteUint(2, ref, &avail, DECODE_NOCOPY, &back, nullptr, &extra), 0u);
        Bytes want(static_cast<size_t>(BN_num_bytes(bn)));
        BN_bn2bin(bn, want.data());
        // BN_num_bytes gives 0 for the number zero, so want is empty then, while the decoder
        // returns one 00 byte.
        if (want.empty()) want.push_back(0);
        EXPECT_EQ(ToHex(kftest::BlobBytes(back)), ToHex(want));
        OPENSSL_free(ref);
        ASN1_INTEGER_free(ai);
        BN_free(bn);
    }
}

TEST(DerCodecsOpenSsl, ObjectIdentifiersMatchOpenSsl) {
    std::mt19937 rng(2);
    for (int i = 0; i < 2000; ++i) {
        u32 first = static_cast<u32>(rng() % 3);
        std::string text = std::to_string(first);
        text += '.';
        // The first two arcs share one number, 40 * first + second, so below 0 and 1 the second
        // must stay under 40. Below 2 it may be larger: 2.999 becomes 1079.
        text += std::to_string(first < 2 ? rng() % 40 : rng() % 1000);
        int arcs = static_cast<int>(rng() % 8);
        for (int a = 0; a < arcs; ++a) {
            // A quarter of the arcs use all 32 bits. At seven bits an octet, the largest take five
            // octets.
            u32 arc = static_cast<u32>(rng() % 4 == 0 ? rng() : rng() % 300);
            text += '.';
            text += std::to_string(arc);
        }
        ASN1_OBJECT* obj = OBJ_txt2obj(text.c_str(), 1);
        ASSERT_NE(obj, nullptr) << text;
        unsigned char* ref = nullptr;
        int refLen = i2d_ASN1_OBJECT(obj, &ref);
        const char* p = text.c_str();
        Bytes ours(128);
        u32 len = static_cast<u32>(ours.size());
        ASSERT_EQ(kf::DER_EncodeObjectId(6, &p, ours.data(), &len), 0u) << text;
        EXPECT_EQ(ToHex(ours.data(), len), ToHex(ref, static_cast<size_t>(refLen))) << text;
        // At most 2 + 7 * 5 = 37 content bytes arise here, so the header is two bytes long and
        // refLen - 2 is the content length. A text such as 1.2 has one content byte and is only
        // encoded.
        if (refLen - 2 >= 2 && refLen - 2 <= 30) {   // the decoder takes 2 to 30 content bytes
            char buf[128];
            u32 avail = static_cast<u32>(refLen), extraLen = sizeof buf;
            const char* back = nullptr;
            ASSERT_EQ(kf::DER_DecodeObjectId(6, ref, &avail, 0, &back, reinterpret_cast<u8*>(buf), &extraLen), 0u);
            char refText[128];
            OBJ_obj2txt(refText, sizeof refText, obj, 1);
            EXPECT_STREQ(back, refText);
        }
        OPENSSL_free(ref);
        ASN1_OBJECT_free(obj);
    }
}

TEST(DerCodecsOpenSsl, TimesMatchOpenSsl) {
    std::mt19937 rng(3);
    for (int i = 0; i < 500; ++i) {
        time_t t = static_cast<time_t>(rng() % 2524608000u);   // 1970 to 2049, UTCTime's range
        struct tm tm;
        gmtime_r(&t, &tm);
        DateTime dt = {};
        // struct tm counts years from 1900 and months from 0, DateTime from 0 and 1.
        dt.year = static_cast<u16>(tm.tm_year + 1900);
        dt.month = static_cast<u8>(tm.tm_mon + 1);
        dt.day = static_cast<u8>(tm.tm_mday);
        dt.hour = static_cast<u8>(tm.tm_hour);
        dt.minute = static_cast<u8>(tm.tm_min);
        dt.second = static_cast<u8>(tm.tm_sec);
        ASN1_UTCTIME* utc = ASN1_UTCTIME_set(nullptr, t);
        ASN1_GENERALIZEDTIME* gen = ASN1_GENERALIZEDTIME_set(nullptr, t);
        unsigned char* ref = nullptr;
        int refLen = i2d_ASN1_UTCTIME(utc, &ref);
        u8 ours[32];
        u32 len = sizeof ours;
        ASSERT_EQ(kf::DER_EncodeUTCTime(0x17, &dt, ours, &len), 0u);
        EXPECT_EQ(ToHex(ours, len), ToHex(ref, static_cast<size_t>(refLen)));
        DateTime back = {};
        u32 avail = static_cast<u32>(refLen), extraLen = 0;
        // UTCTime keeps two digits of the year, so the decoder has to restore the century: 70 must
        // come back as 1970 and 49 as 2049.
        ASSERT_EQ(kf::DER_DecodeUTCTime(0x17, ref, &avail, 0, &back, nullptr, &extraLen), 0u);
        EXPECT_EQ(std::memcmp(&back, &dt, sizeof dt), 0);
        OPENSSL_free(ref);
        // Needed before the next call: with a pointer that is not null, OpenSSL would write into
        // the buffer just freed.
        ref = nullptr;
        refLen = i2d_ASN1_GENERALIZEDTIME(gen, &ref);
        len = sizeof ours;
        ASSERT_EQ(kf::DER_EncodeGeneralTime(0x18, &dt, ours, &len), 0u);
        EXPECT_EQ(ToHex(ours, len), ToHex(ref, static_cast<size_t>(refLen)));
        OPENSSL_free(ref);
        ASN1_UTCTIME_free(utc);
        ASN1_GENERALIZEDTIME_free(gen);
    }
}
#endif

}  // namespace
