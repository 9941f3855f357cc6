// host.h - what the tests need of the OS beyond the standard library, with one form for POSIX
// and one for Windows: a thread's code page, environment variables, loading a shared library.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kftest {

// ThreadLocale makes a locale's codeset the provider's process code page for the calling thread
// for the life of the guard (LC_CTYPE through uselocale). On Windows the code page is fixed
// for the process: the guard then only reports whether the locale's codeset is that one.
class ThreadLocale {
public:
    explicit ThreadLocale(const char* name);
    ~ThreadLocale();
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;
    bool ok() const { return ok_; }
#ifdef _WIN32
    static constexpr bool FIXED = true;
#else
    static constexpr bool FIXED = false;
#endif

private:
    void* loc_ = nullptr;
    void* old_ = nullptr;
    bool ok_ = false;
};

// KF_REQUIRE_LOCALE(guard): asserts that the guard took effect; where the code page is fixed
// for the process and is another one, the test is skipped instead.
#define KF_REQUIRE_LOCALE(guard)                                                                   \
    if (::kftest::ThreadLocale::FIXED && !(guard).ok())                                            \
        GTEST_SKIP() << "the process code page is fixed and is not this locale's";                 \
    ASSERT_TRUE((guard).ok())

void SetEnv(const char* name, const char* value);
void UnsetEnv(const char* name);

// SharedLibrary loads a library by path for the life of the object.
class SharedLibrary {
public:
    explicit SharedLibrary(const char* path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    void* Symbol(const char* name) const;

private:
    void* handle_ = nullptr;
    std::string error_;
};

#ifdef _WIN32
// HeldOpen keeps a file open for reading, sharing neither writes nor deletion, so that the file
// cannot be replaced or renamed over while it lives.
class HeldOpen {
public:
    explicit HeldOpen(const std::string& path);
    ~HeldOpen();
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool Held() const;

private:
    void* handle_;
};
#endif

}  // namespace kftest
