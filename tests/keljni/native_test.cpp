// keljni's exports called through a fake JNI environment (fake_jni.h): exact-size copies make
// AddressSanitizer the judge of every read, in every build including i386.
#include <gtest/gtest.h>

#include <climits>

#include "fake_jni.h"
#include "recorder.h"

extern "C" {
// In JNI names "_1" stands for an underscore, so this is the Java method Time_StrToByte. With
// extern "C" the symbol carries no parameter types: a declaration that differs from its definition
// still links and then passes wrong arguments, so the two must be kept in step.
JNIEXPORT jint JNICALL Java_kel_crypt_KelJcrypt_Time_1StrToByte(JNIEnv*, jobject, jstring,
                                                                jbyteArray);
JNIEXPORT jstring JNICALL Java_kel_crypt_KelJcrypt_Time_1ByteToStr(JNIEnv*, jobject, jbyteArray);
JNIEXPORT jstring JNICALL Java_kel_crypt_KelJcrypt_ByteToHexString(JNIEnv*, jobject, jbyteArray,
                                                                   jint);
JNIEXPORT jstring JNICALL Java_kel_crypt_KelJcrypt_toString(JNIEnv*, jobject, jbyteArray, jint);
JNIEXPORT jstring JNICALL Java_kel_crypt_KelJcrypt_toString2(JNIEnv*, jobject, jbyteArray, jint,
                                                             jint);
JNIEXPORT jint JNICALL Java_kel_crypt_KelJcrypt_Crypt_1ServerHello(JNIEnv*, jobject, jint,
                                                                   jbyteArray, jint, jbyteArray,
                                                                   jintArray, jbyteArray,
                                                                   jintArray);
JNIEXPORT jint JNICALL Java_kel_crypt_KelJcrypt_Crypt_1HashFile(JNIEnv*, jobject, jint, jstring,
                                                                jint, jbyteArray, jintArray);
}

namespace {

using Bytes = std::vector<uint8_t>;

// One n serves two functions with different rules. As a length it is clipped to 0..size, so 4 on
// three bytes gives all three and -1 gives none. As an offset it may equal the size, which gives
// an empty string, but a negative or larger one gives a null string.
struct ClipCase {
    const char* name;
    Bytes data;
    jint n;                 // length or offset
    const char* hex;        // ByteToHexString(data, n)
    const char* string2;    // toString2(data, n)
};

// No array below has a zero byte at its end: every read must stop at the array's end.
const ClipCase CLIP_CASES[] = {
    // name             data                  n          hex        toString2
    {"within",          {0x61, 0x62, 0x63},   1,         "61",      "bc"},
    {"whole",           {0x61, 0x62, 0x63},   3,         "616263",  ""},
    {"past the end",    {0x61, 0x62, 0x63},   4,         "616263",  "<null>"},
    {"far past",        {0x61, 0x62, 0x63},   INT_MAX,   "616263",  "<null>"},
    {"negative",        {0x61, 0x62, 0x63},   -1,        "",        "<null>"},
    {"most negative",   {0x61, 0x62, 0x63},   INT_MIN,   "",        "<null>"},
    {"empty",           {},                   0,         "",        ""},
    {"empty, past",     {},                   1,         "",        "<null>"},
    {"zero inside",     {0x41, 0x00, 0x42},   2,         "4100",    "B"},
};

TEST(KeljniNative, HexAndStringReadsStayInsideTheArray) {
    for (const ClipCase& c : CLIP_CASES) {
        SCOPED_TRACE(c.name);
        // A fresh FakeJvm per case starts the counters at 0, so a leak is reported under the case
        // that caused it.
        FakeJvm jvm;
        jbyteArray data = jvm.bytes(c.data);
        EXPECT_EQ(c.hex, jvm.text(Java_kel_crypt_KelJcrypt_ByteToHexString(jvm.env(), nullptr,
                                                                            data, c.n)));
        EXPECT_EQ(c.string2, jvm.text(Java_kel_crypt_KelJcrypt_toString2(jvm.env(), nullptr,
                                                                         data, c.n, 0)));
        // The expected toString result ends at the first zero byte, so 41 00 42 gives "A". Without
        // a zero, find returns npos and substr keeps everything.
        std::string whole(c.data.begin(), c.data.end());
        whole = whole.substr(0, whole.find('\0'));
        EXPECT_EQ(whole, jvm.text(Java_kel_crypt_KelJcrypt_toString(jvm.env(), nullptr, data, 0)));
        // Release in mode 0 copies the lent buffer back, so a stray write by an export would show
        // up here as changed contents.
        EXPECT_EQ(jvm.contents(data), c.data);
        EXPECT_EQ(jvm.outstanding, 0);
        EXPECT_EQ(jvm.releasesNotInModeZero, 0);
    }
}

// The seven bytes are the year, low byte first, then month, day, hour, minute and second: 2012 is
// 0x07DC, stored as DC 07. Fields absent from the text become 0. An array of six is too short, so
// the result is 0 and the array is zeroed.
TEST(KeljniNative, TimeConversionsReadOnlyWhatTheyAreGiven) {
    const struct {
        const char* text;
        size_t outLen;
        jint result;
        Bytes out;
    } cases[] = {
        {"20120315 08:05:09", 7, 7, {0xDC, 0x07, 0x03, 0x0F, 0x08, 0x05, 0x09}},
        {"2012",              7, 7, {0xDC, 0x07, 0, 0, 0, 0, 0}},
        {"20120315 0",        7, 7, {0xDC, 0x07, 0x03, 0x0F, 0, 0, 0}},
        {"20120315 08:05:09", 6, 0, {0, 0, 0, 0, 0, 0}},
        {"",                  0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FakeJvm jvm;
        // The 0x55 filling proves that the zeros expected below were written by the export and
        // were not there from the start.
        jbyteArray out = jvm.bytes(Bytes(c.outLen, 0x55));
        EXPECT_EQ(c.result,
                  Java_kel_crypt_KelJcrypt_Time_1StrToByte(jvm.env(), nullptr, jvm.string(c.text), out));
        EXPECT_EQ(c.out, jvm.contents(out));
        EXPECT_EQ(jvm.outstanding, 0);
    }
    // The way back needs all seven bytes: six give a null string, and adding the seconds byte
    // gives the full text.
    FakeJvm jvm;
    Bytes six = {0xDC, 0x07, 0x03, 0x0F, 0x08, 0x05};
    EXPECT_EQ("<null>", jvm.text(Java_kel_crypt_KelJcrypt_Time_1ByteToStr(jvm.env(), nullptr,
                                                                          jvm.bytes(six))));
    six.push_back(0x09);
    EXPECT_EQ("20120315 08:05:09", jvm.text(Java_kel_crypt_KelJcrypt_Time_1ByteToStr(
                                       jvm.env(), nullptr, jvm.bytes(six))));
    EXPECT_EQ(jvm.outstanding, 0);
}

// An array whose elements the JVM cannot provide reaches the outside function as null and is
// not released; once that has left an exception pending, nothing more is acquired.
TEST(KeljniNative, RefusedElementsArriveAsNullAndAreNotReleased) {
    FakeJvm jvm;
    standin::Reset();
    jbyteArray a = jvm.bytes({1, 2});
    jbyteArray b = jvm.bytes({3});
    jintArray c = jvm.ints({4});
    jbyteArray d = jvm.bytes({5});
    jintArray e = jvm.ints({6});
    // Only the second array is refused, so a is already lent when the exception becomes pending,
    // and c, d and e come after it. This covers both the cleanup of an earlier loan and the stop
    // on later ones.
    jvm.refuse(b);
    standin::SetResult("Crypt_ServerHello", 31);

    // The outside function is still called, and its result 31 comes back although an exception is
    // pending.
    EXPECT_EQ(31, Java_kel_crypt_KelJcrypt_Crypt_1ServerHello(jvm.env(), nullptr, 7, a, 8, b, c,
                                                              d, e));
    const std::string line = standin::TakeLog();
    // The 8 is passed on unchanged beside the null buffer, so the length is not reset to 0 when
    // the elements are refused.
    EXPECT_NE(line.find(" i:8 b:null "), std::string::npos) << line;
    EXPECT_EQ(jvm.getsWhilePending, 0);
    // The refused b never raised the count, so 0 here means that a was given back despite the
    // pending exception.
    EXPECT_EQ(jvm.outstanding, 0);
    EXPECT_EQ(jvm.releasesNotInModeZero, 0);
}

// Input-only buffers and strings go back in mode 0 as well, and a string is lent with its NUL.
TEST(KeljniNative, EveryLentBufferIsReleasedInModeZero) {
    FakeJvm jvm;
    standin::Reset();
    // Positions count from 0 over the outside function's arguments: 3 is out, recorded as two
    // bytes, and 4 is len.
    standin::SetLength(3, 2);
    standin::SetLength(4, 1);
    // The length is given explicitly because the data holds zero bytes. Read as a little-endian
    // int, 10 00 00 00 is the 0x10 expected in len afterwards.
    standin::SetOutput(4, "\x10\x00\x00\x00", 4);
    jbyteArray out = jvm.bytes({0xAA, 0xBB});
    jintArray len = jvm.ints({2});

    EXPECT_EQ(0, Java_kel_crypt_KelJcrypt_Crypt_1HashFile(jvm.env(), nullptr, 1,
                                                          jvm.string("f\xc3\xa9"), 0x220, out, len));
    // The log holds the values on entry, so len still reads 2 here. 0x220 appears as 544, and the
    // string as its UTF-8 bytes 66 c3 a9.
    EXPECT_EQ("Crypt_HashFile i:1 s:66c3a9 i:544 b:aabb n:2\n", standin::TakeLog());
    // The new value reaches the Java array only through the copy back on release; with JNI_ABORT
    // len would still hold 2.
    EXPECT_EQ(jvm.contents(len), std::vector<int32_t>{0x10});
    EXPECT_EQ(jvm.outstanding, 0);
    EXPECT_EQ(jvm.releasesNotInModeZero, 0);
}

}  // namespace
