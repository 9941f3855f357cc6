// fake_jni.h: a JNI environment of our own, for calling keljni's exports without a JVM.
// Every Java array is lent as a heap copy of exactly its size and every string as exactly its
// bytes and NUL, so a read past either is caught under AddressSanitizer. The fake counts what
// is lent and released, and can refuse an array's elements the way an exhausted JVM does.
#pragma once

#include <jni.h>
#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

class FakeJvm {
public:
    FakeJvm();
    FakeJvm(const FakeJvm&) = delete;
    FakeJvm& operator=(const FakeJvm&) = delete;

    JNIEnv* env() { return &env_.env; }

    jbyteArray bytes(std::vector<uint8_t> data);
    jintArray ints(std::vector<int32_t> data);
    jstring string(const std::string& utf8);
    // refuse makes every later Get of the array's elements fail with an exception pending.
    void refuse(jobject array);

    std::vector<uint8_t> contents(jbyteArray array) const;
    std::vector<int32_t> contents(jintArray array) const;
    // text returns a string made by NewStringUTF; null strings give "<null>".
    std::string text(jstring s) const;

    int outstanding = 0;           // lent and not yet released
    int releasesNotInModeZero = 0;
    int getsWhilePending = 0;      // JNI forbids these
    bool pending = false;

    struct Object {
        std::vector<uint8_t> bytes;
        std::vector<int32_t> ints;
        std::string text;
        bool refused = false;
    };
    struct Env {
        JNIEnv env;
        FakeJvm* jvm;
    };

private:
    JNINativeInterface_ table_{};
    Env env_{};
    std::deque<Object> objects_;
};
