// secure.h - owners that wipe what they held (scratch buffers, secret values on the stack), and
// the comparison of secret-derived bytes.
#pragma once

#include <cstddef>
#include <utility>

#include "platform.h"

namespace kf {

// Scratch owns a zero-filled heap block and wipes it before releasing it.
class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    Scratch(Scratch&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ~Scratch() { release(); }

    // alloc replaces the block with n zero bytes; false (and empty) when memory is exhausted.
    [[nodiscard]] bool alloc(size_t n) {
        release();
        data_ = static_cast<u8*>(Platform_Alloc(n));
        if (data_ == nullptr) return false;
        size_ = n;
        return true;
    }
    void release() {
        Platform_Free(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
    u8* data() { return data_; }
    const u8* data() const { return data_; }
    size_t size() const { return size_; }

private:
    u8* data_ = nullptr;
    size_t size_ = 0;
};

// Wiped<T> holds a secret value (a key schedule, a PIN buffer, a digest of one) and zeroes it
// when it goes out of scope, on every path.
template <class T>
class Wiped {
public:
    Wiped() : value_{} {}
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() { Platform_Wipe(&value_, sizeof value_); }
    T& operator*() { return value_; }
    T* operator->() { return &value_; }
    T* get() { return &value_; }

private:
    T value_;
};

// WipeOnExit wipes n bytes at p when it goes out of scope, on every path: for stack words whose
// count is known only at run time, which Wiped<T> would clear whole on the way in and out.
class WipeOnExit {
public:
    WipeOnExit(void* p, size_t n) : p_(p), n_(n) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { Platform_Wipe(p_, n_); }

private:
    void* p_;
    size_t n_;
};

// Secure_Equal compares len bytes in constant time: every byte is read whatever the first
// difference, so the time says nothing about where two secret-derived values part.
inline bool Secure_Equal(const u8* a, const u8* b, size_t len) {
    u8 diff = 0;
    for (size_t i = 0; i < len; ++i) diff = static_cast<u8>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

}  // namespace kf
