// The fake JNI environment: arrays and strings of our own behind the JNI function table.
#include "fake_jni.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The cast works because env is the first member of Env, so both have the same address. Putting
// another member ahead of it would make this read the wrong memory.
FakeJvm& jvmOf(JNIEnv* env) { return *reinterpret_cast<FakeJvm::Env*>(env)->jvm; }
// A handle is the address of an Object in objects_. That deque only grows at its end, which never
// moves existing elements, so handles stay valid as long as the FakeJvm lives. The handle must not
// be null.
FakeJvm::Object& objectOf(jobject o) { return *reinterpret_cast<FakeJvm::Object*>(o); }

// A refused array leaves an exception pending and returns null without raising outstanding, so the
// caller owes no release for it. A get made while an exception is already pending is counted but
// still served, which lets the test finish and report it.
template <typename T>
T* lend(JNIEnv* env, jobject array, const std::vector<T>& data) {
    FakeJvm& jvm = jvmOf(env);
    if (jvm.pending) ++jvm.getsWhilePending;
    if (objectOf(array).refused) {
        jvm.pending = true;
        return nullptr;
    }
    T* copy = static_cast<T*>(malloc(data.size() * sizeof(T)));
    if (!data.empty()) memcpy(copy, data.data(), data.size() * sizeof(T));
    ++jvm.outstanding;
    return copy;
}

// Mode 0 copies the elements back and frees them, JNI_COMMIT copies back but keeps the loan open,
// and JNI_ABORT frees without copying. The size comes from the stored vector, so elements must be
// the pointer lent for this same array.
template <typename T>
void giveBack(JNIEnv* env, std::vector<T>& data, T* elements, jint mode) {
    FakeJvm& jvm = jvmOf(env);
    if (mode != 0) ++jvm.releasesNotInModeZero;
    if (mode != JNI_ABORT && !data.empty()) memcpy(data.data(), elements, data.size() * sizeof(T));
    if (mode != JNI_COMMIT) {
        free(elements);
        --jvm.outstanding;
    }
}

// An Object doesn't record its element type. Since an array fills only one of the two vectors, an
// empty bytes means the length is that of ints, which is 0 for an empty array of either type.
jsize JNICALL getArrayLength(JNIEnv*, jarray array) {
    const FakeJvm::Object& o = objectOf(array);
    return static_cast<jsize>(o.bytes.empty() ? o.ints.size() : o.bytes.size());
}

jbyte* JNICALL getByteArrayElements(JNIEnv* env, jbyteArray array, jboolean*) {
    return reinterpret_cast<jbyte*>(lend(env, array, objectOf(array).bytes));
}

void JNICALL releaseByteArrayElements(JNIEnv* env, jbyteArray array, jbyte* elements, jint mode) {
    giveBack(env, objectOf(array).bytes, reinterpret_cast<uint8_t*>(elements), mode);
}

// jint is int on Unix JDKs and long on 32-bit Windows ones; the stored values are 32-bit.
static_assert(sizeof(jint) == sizeof(int32_t));

jint* JNICALL getIntArrayElements(JNIEnv* env, jintArray array, jboolean*) {
    return reinterpret_cast<jint*>(lend(env, array, objectOf(array).ints));
}

void JNICALL releaseIntArrayElements(JNIEnv* env, jintArray array, jint* elements, jint mode) {
    giveBack(env, objectOf(array).ints, reinterpret_cast<int32_t*>(elements), mode);
}

// Strings share the outstanding count with arrays, so one check for 0 covers both. The refused
// flag is not consulted here.
const char* JNICALL getStringUTFChars(JNIEnv* env, jstring s, jboolean*) {
    FakeJvm& jvm = jvmOf(env);
    if (jvm.pending) ++jvm.getsWhilePending;
    const std::string& text = objectOf(s).text;
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    memcpy(copy, text.c_str(), text.size() + 1);
    ++jvm.outstanding;
    return copy;
}

void JNICALL releaseStringUTFChars(JNIEnv* env, jstring, const char* chars) {
    free(const_cast<char*>(chars));
    --jvmOf(env).outstanding;
}

jstring JNICALL newStringUTF(JNIEnv* env, const char* utf) {
    return jvmOf(env).string(utf);
}

// No function in the table clears pending, so once set it lasts until the test resets it or makes
// a new FakeJvm.
jboolean JNICALL exceptionCheck(JNIEnv* env) { return jvmOf(env).pending ? JNI_TRUE : JNI_FALSE; }

}  // namespace

// table_ starts zeroed, so code under test that calls a JNI function not set here jumps through a
// null pointer. A new JNI call in an export therefore needs its entry added. env_ points back into
// this very object, which is why FakeJvm can't be copied.
FakeJvm::FakeJvm() {
    table_.GetArrayLength = getArrayLength;
    table_.GetByteArrayElements = getByteArrayElements;
    table_.ReleaseByteArrayElements = releaseByteArrayElements;
    table_.GetIntArrayElements = getIntArrayElements;
    table_.ReleaseIntArrayElements = releaseIntArrayElements;
    table_.GetStringUTFChars = getStringUTFChars;
    table_.ReleaseStringUTFChars = releaseStringUTFChars;
    table_.NewStringUTF = newStringUTF;
    table_.ExceptionCheck = exceptionCheck;
    env_.env.functions = &table_;
    env_.jvm = this;
}

jbyteArray FakeJvm::bytes(std::vector<uint8_t> data) {
    objects_.push_back(Object{std::move(data), {}, {}, false});
    return reinterpret_cast<jbyteArray>(&objects_.back());
}

jintArray FakeJvm::ints(std::vector<int32_t> data) {
    objects_.push_back(Object{{}, std::move(data), {}, false});
    return reinterpret_cast<jintArray>(&objects_.back());
}

jstring FakeJvm::string(const std::string& utf8) {
    objects_.push_back(Object{{}, {}, utf8, false});
    return reinterpret_cast<jstring>(&objects_.back());
}

void FakeJvm::refuse(jobject array) { objectOf(array).refused = true; }

std::vector<uint8_t> FakeJvm::contents(jbyteArray array) const { return objectOf(array).bytes; }

std::vector<int32_t> FakeJvm::contents(jintArray array) const { return objectOf(array).ints; }

std::string FakeJvm::text(jstring s) const { return s == nullptr ? "<null>" : objectOf(s).text; }
