// marshal.h: guards that lend Java arrays and strings to native code for one call.
// A guard acquires in its constructor and releases in its destructor, so every path releases.
// Arrays are released in mode 0 (copied back into the Java array, then freed), inputs as well
// as outputs. A null reference is never touched and yields a null pointer; so do elements the
// virtual machine cannot provide, and then nothing is released for them.
#pragma once

#include <jni.h>
#include <stdint.h>

namespace kel {

class ByteElements {
public:
    ByteElements(JNIEnv* env, jbyteArray array);
    ~ByteElements();
    ByteElements(const ByteElements&) = delete;
    ByteElements& operator=(const ByteElements&) = delete;

    uint8_t* data() const { return reinterpret_cast<uint8_t*>(elements_); }
    operator uint8_t*() const { return data(); }
    // length returns the Java array's length, 0 for a null array or missing elements.
    jsize length() const { return length_; }

private:
    JNIEnv* env_;
    jbyteArray array_;
    jbyte* elements_ = nullptr;
    jsize length_ = 0;
};

class IntElements {
public:
    IntElements(JNIEnv* env, jintArray array);
    ~IntElements();
    IntElements(const IntElements&) = delete;
    IntElements& operator=(const IntElements&) = delete;

    // jint is int on Unix JDKs and long on 32-bit Windows ones: 32 bits either way.
    operator int32_t*() const {
        static_assert(sizeof(jint) == sizeof(int32_t));
        return reinterpret_cast<int32_t*>(elements_);
    }

private:
    JNIEnv* env_;
    jintArray array_;
    jint* elements_ = nullptr;
};

// Utf8Chars lends a string's modified UTF-8 characters, NUL-terminated, unconverted.
class Utf8Chars {
public:
    Utf8Chars(JNIEnv* env, jstring text);
    ~Utf8Chars();
    Utf8Chars(const Utf8Chars&) = delete;
    Utf8Chars& operator=(const Utf8Chars&) = delete;

    const char* c_str() const { return chars_; }
    operator const char*() const { return chars_; }

private:
    JNIEnv* env_;
    jstring text_;
    const char* chars_ = nullptr;
};

inline jint Marshal(JNIEnv*, jint value) { return value; }
inline ByteElements Marshal(JNIEnv* env, jbyteArray array) { return ByteElements(env, array); }
inline IntElements Marshal(JNIEnv* env, jintArray array) { return IntElements(env, array); }
inline Utf8Chars Marshal(JNIEnv* env, jstring text) { return Utf8Chars(env, text); }

// Forward calls fn with each Java argument lent as its native form and returns fn's result.
// The guards are temporaries of the call expression: they live until fn has returned and are
// released whatever it returned. A Java type that does not convert to fn's parameter type at
// its position, or a wrong count, fails to compile.
template <typename... Params, typename... JavaArgs>
jint Forward(int32_t (*fn)(Params...), JNIEnv* env, JavaArgs... args) {
    static_assert(sizeof...(Params) == sizeof...(JavaArgs), "argument count differs");
    return fn(Marshal(env, args)...);
}

}  // namespace kel
