// The guards of marshal.h: Java array and string access, released in the mode each names.
#include "marshal.h"

namespace kel {

// JNI allows no further Get call while an exception is pending; a failed acquisition leaves an
// OutOfMemoryError pending, so every later one in the same call yields null as well.
namespace {
bool canAcquire(JNIEnv* env, jobject ref) { return ref != nullptr && !env->ExceptionCheck(); }
}  // namespace

ByteElements::ByteElements(JNIEnv* env, jbyteArray array) : env_(env), array_(array) {
    if (!canAcquire(env, array)) return;
    elements_ = env->GetByteArrayElements(array, nullptr);
    if (elements_ != nullptr) length_ = env->GetArrayLength(array);
}

ByteElements::~ByteElements() {
    if (elements_ != nullptr) env_->ReleaseByteArrayElements(array_, elements_, 0);
}

IntElements::IntElements(JNIEnv* env, jintArray array) : env_(env), array_(array) {
    if (!canAcquire(env, array)) return;
    elements_ = env->GetIntArrayElements(array, nullptr);
}

IntElements::~IntElements() {
    if (elements_ != nullptr) env_->ReleaseIntArrayElements(array_, elements_, 0);
}

Utf8Chars::Utf8Chars(JNIEnv* env, jstring text) : env_(env), text_(text) {
    if (!canAcquire(env, text)) return;
    chars_ = env->GetStringUTFChars(text, nullptr);
}

Utf8Chars::~Utf8Chars() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(text_, chars_);
}

}  // namespace kel
