// Native half of the test class kel.crypt.StandIn: lets the Java tests arm the cspcore and
// x5info stand-ins, read what crossed into them, and capture the process's standard output.
#include <jni.h>

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "recorder.h"

namespace {

// Both variables belong to the whole process, so captures can't nest or overlap: a second begin
// before the end would overwrite the only descriptor leading back to the real output.
int savedStdout = -1;
FILE* capture = nullptr;

}  // namespace

extern "C" JNIEXPORT void JNICALL Java_kel_crypt_StandIn_reset(JNIEnv*, jclass) {
    standin::Reset();
}

extern "C" JNIEXPORT void JNICALL Java_kel_crypt_StandIn_setResult(JNIEnv* env, jclass,
                                                                   jstring function, jint result) {
    const char* name = env->GetStringUTFChars(function, nullptr);
    standin::SetResult(name, result);
    env->ReleaseStringUTFChars(function, name);
}

extern "C" JNIEXPORT void JNICALL Java_kel_crypt_StandIn_setLength(JNIEnv*, jclass, jint position,
                                                                   jint count) {
    // Neither number may be negative, since the cast to size_t turns -1 into the largest value.
    standin::SetLength(static_cast<size_t>(position), static_cast<size_t>(count));
}

extern "C" JNIEXPORT void JNICALL Java_kel_crypt_StandIn_setOutput(JNIEnv* env, jclass,
                                                                   jint position, jbyteArray bytes) {
    jbyte* b = env->GetByteArrayElements(bytes, nullptr);
    standin::SetOutput(static_cast<size_t>(position), b,
                       static_cast<size_t>(env->GetArrayLength(bytes)));
    // The bytes were only read, so JNI_ABORT frees a possible copy without writing it back.
    env->ReleaseByteArrayElements(bytes, b, JNI_ABORT);
}

extern "C" JNIEXPORT void JNICALL Java_kel_crypt_StandIn_setOutputInts(JNIEnv* env, jclass,
                                                                       jint position, jintArray ints) {
    jint* v = env->GetIntArrayElements(ints, nullptr);
    // SetOutput takes a size in bytes, so three ints are passed as 12, in the machine's own byte
    // order.
    standin::SetOutput(static_cast<size_t>(position), v,
                       static_cast<size_t>(env->GetArrayLength(ints)) * sizeof(jint));
    env->ReleaseIntArrayElements(ints, v, JNI_ABORT);
}

extern "C" JNIEXPORT jstring JNICALL Java_kel_crypt_StandIn_takeLog(JNIEnv* env, jclass) {
    return env->NewStringUTF(standin::TakeLog().c_str());
}

// beginCapture sends file descriptor 1 to a temporary file until endCapture, which returns
// the bytes written meanwhile.
extern "C" JNIEXPORT void JNICALL Java_kel_crypt_StandIn_beginCapture(JNIEnv*, jclass) {
    // Text still buffered from before must go out first, or it would land in the capture file.
    fflush(stdout);
    capture = tmpfile();
    savedStdout = dup(1);
    dup2(fileno(capture), 1);
}

extern "C" JNIEXPORT jbyteArray JNICALL Java_kel_crypt_StandIn_endCapture(JNIEnv* env, jclass) {
    // This flush must come before descriptor 1 is restored, or the last captured text would go to
    // the real output.
    fflush(stdout);
    dup2(savedStdout, 1);
    close(savedStdout);
    std::string bytes;
    // The file shares its position with the duplicate that was written through, so it stands at
    // the end until rewound.
    rewind(capture);
    // c is an int so that a byte 0xFF is not mistaken for EOF.
    for (int c; (c = fgetc(capture)) != EOF;) bytes += static_cast<char>(c);
    fclose(capture);
    jbyteArray out = env->NewByteArray(static_cast<jsize>(bytes.size()));
    env->SetByteArrayRegion(out, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<const jbyte*>(bytes.data()));
    return out;
}
