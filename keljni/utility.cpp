// keljni: the native methods of kel.crypt.KelJcrypt that do their work here instead of
// forwarding: date-time text to the 7-byte date-time and back, bytes to hex text, Java strings
// from NUL-terminated bytes, and one certificate item through x5info with a trace line.
// Reads never pass the end of a Java array, whatever lengths and offsets Java passes.
#include <jni.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "marshal.h"
#include "x5info.h"

namespace {

// 7-byte date-time: year u16 little-endian, then month, day, hour, minute, second.
constexpr jsize DATE_TIME_LEN = 7;

// Fields of the text "YYYYMMDD hh:mm:ss"; characters 8, 11 and 14 are separators, unread.
struct TimeField {
    size_t offset;
    size_t width;
};
constexpr TimeField TIME_FIELDS[] = {
    // offset  width
    {  0,      4 },  // year
    {  4,      2 },  // month
    {  6,      2 },  // day
    {  9,      2 },  // hour
    { 12,      2 },  // minute
    { 15,      2 },  // second
};
static_assert(sizeof(TIME_FIELDS) / sizeof(TIME_FIELDS[0]) == 6);

// leadingDecimal reads a decimal number the way atoi does (leading blanks, an optional sign,
// digits up to the first non-digit, 0 without digits) from at most len characters.
int32_t leadingDecimal(const char* s, size_t len) {
    size_t i = 0;
    while (i < len && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < len && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int32_t value = 0;
    for (; i < len && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10 + (s[i] - '0');
    return negative ? -value : value;
}

// timeField reads one field; a field that starts at or past the end of the text reads as 0.
int32_t timeField(const char* text, size_t textLen, TimeField field) {
    if (field.offset >= textLen) return 0;
    size_t len = textLen - field.offset;
    if (len > field.width) len = field.width;
    return leadingDecimal(text + field.offset, len);
}

uint8_t lowByte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

// utf8String builds a Java string from bytes[0, len) up to the first zero byte, never reading
// past len; without a zero byte in range the whole range is taken. Null when out of memory.
jstring utf8String(JNIEnv* env, const uint8_t* bytes, size_t len) {
    if (len == 0) return env->NewStringUTF("");
    if (memchr(bytes, 0, len) != nullptr) {
        return env->NewStringUTF(reinterpret_cast<const char*>(bytes));
    }
    char* copy = static_cast<char*>(malloc(len + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, bytes, len);
    copy[len] = '\0';
    jstring s = env->NewStringUTF(copy);
    free(copy);
    return s;
}

}  // namespace

// Time_StrToByte parses "YYYYMMDD hh:mm:ss" into out[0..6]. Returns 7, or 0 when out is shorter
// than 7 bytes. All of out is cleared first; values are not range-checked. A null text reads as
// the empty text.
extern "C" JNIEXPORT jint JNICALL Java_kel_crypt_KelJcrypt_Time_1StrToByte(
    JNIEnv* env, jobject, jstring text, jbyteArray out) {
    kel::ByteElements dateTime(env, out);
    uint8_t* d = dateTime.data();
    if (d != nullptr) memset(d, 0, static_cast<size_t>(dateTime.length()));
    kel::Utf8Chars chars(env, text);
    if (dateTime.length() < DATE_TIME_LEN) return 0;

    const char* s = chars.c_str() != nullptr ? chars.c_str() : "";
    const size_t sLen = strlen(s);
    const int32_t year = timeField(s, sLen, TIME_FIELDS[0]);
    d[0] = lowByte(year % 256);  // both truncate toward zero, as C division does
    d[1] = lowByte(year / 256);
    for (size_t i = 1; i < 6; ++i) d[i + 1] = lowByte(timeField(s, sLen, TIME_FIELDS[i]));
    return DATE_TIME_LEN;
}

// Time_ByteToStr formats in[0..6] as "YYYYMMDD hh:mm:ss", each byte in full (a byte above 99
// takes three digits). Null when in is shorter than 7 bytes.
extern "C" JNIEXPORT jstring JNICALL Java_kel_crypt_KelJcrypt_Time_1ByteToStr(
    JNIEnv* env, jobject, jbyteArray in) {
    char text[32];
    {
        kel::ByteElements dateTime(env, in);
        if (dateTime.length() < DATE_TIME_LEN) return nullptr;
        const uint8_t* d = dateTime.data();
        snprintf(text, sizeof text, "%d%02d%02d %02d:%02d:%02d", d[0] + 256 * d[1], d[2], d[3],
                 d[4], d[5], d[6]);
    }
    return env->NewStringUTF(text);
}

// ByteToHexString returns 2 upper-case hex digits per byte of data[0, len), with len clipped to
// the array (len <= 0 and a null array give the empty string). Null when out of memory.
extern "C" JNIEXPORT jstring JNICALL Java_kel_crypt_KelJcrypt_ByteToHexString(
    JNIEnv* env, jobject, jbyteArray data, jint len) {
    static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    kel::ByteElements bytes(env, data);
    if (data != nullptr && bytes.data() == nullptr) return nullptr;
    const jint clipped = len < bytes.length() ? len : bytes.length();
    const size_t count = clipped <= 0 ? 0 : static_cast<size_t>(clipped);
    if (count > (SIZE_MAX - 10) / 2) return nullptr;
    char* text = static_cast<char*>(malloc(2 * count + 10));
    if (text == nullptr) return nullptr;
    const uint8_t* b = bytes.data();
    for (size_t i = 0; i < count; ++i) {
        text[2 * i] = HEX_DIGITS[b[i] >> 4];
        text[2 * i + 1] = HEX_DIGITS[b[i] & 0x0F];
    }
    text[2 * count] = '\0';
    jstring s = env->NewStringUTF(text);
    free(text);
    return s;
}

// toString returns the string of data up to its first zero byte, or of the whole array when it
// has none. Null for a null array.
extern "C" JNIEXPORT jstring JNICALL Java_kel_crypt_KelJcrypt_toString(
    JNIEnv* env, jobject, jbyteArray data, jint) {
    kel::ByteElements bytes(env, data);
    if (bytes.data() == nullptr) return nullptr;
    return utf8String(env, bytes.data(), static_cast<size_t>(bytes.length()));
}

// toString2 is toString from data[offset]. Null for an offset outside 0 .. length; an offset
// equal to the length gives the empty string.
extern "C" JNIEXPORT jstring JNICALL Java_kel_crypt_KelJcrypt_toString2(
    JNIEnv* env, jobject, jbyteArray data, jint offset, jint) {
    kel::ByteElements bytes(env, data);
    if (bytes.data() == nullptr || offset < 0 || offset > bytes.length()) return nullptr;
    return utf8String(env, bytes.data() + offset, static_cast<size_t>(bytes.length() - offset));
}

// GetCertInfo reads one certificate item through x5info and returns its result unchanged. A
// non-zero result also writes a trace line to standard output, in the GBK code page.
extern "C" JNIEXPORT jint JNICALL Java_kel_crypt_KelJcrypt_GetCertInfo(
    JNIEnv* env, jobject, jint selector, jbyteArray certificate, jint item, jintArray values,
    jbyteArray out) {
    // "GetCertInfo()--取用户证书第%d项失败(%d)\n", GBK-encoded.
    static constexpr char TRACE_GBK[] =
        "GetCertInfo()--\xC8\xA1\xD3\xC3\xBB\xA7\xD6\xA4\xCA\xE9\xB5\xDA" "%d"
        "\xCF\xEE\xCA\xA7\xB0\xDC" "(%d)\n";
    kel::ByteElements cert(env, certificate);
    kel::IntElements ints(env, values);
    kel::ByteElements outBytes(env, out);
    int32_t scratch = 0;
    const int32_t r = GetCertInfo(selector, cert, item, &scratch, ints, outBytes);
    if (r != 0) {
        printf(TRACE_GBK, static_cast<int>(item), r);
        fflush(stdout);  // the JVM writes to the same descriptor without stdio's buffer
    }
    return r;
}
