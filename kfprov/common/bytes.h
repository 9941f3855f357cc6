// bytes.h - loads and stores of fixed byte order, and rotations.
#pragma once

#include <cstdint>
#include <cstring>

namespace kf {

// Loads and stores 32-bit words byte by byte, so neither the host's byte order nor the pointer's
// alignment matters, and rotates words.
inline std::uint32_t Load32Le(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline std::uint32_t Load32Be(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}
inline void Store32Le(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
inline void Store32Be(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
inline std::uint32_t Rotl32(std::uint32_t x, unsigned n) {
    // The masks keep both counts in 0..31: for n = 0 the right shift is 32 & 31 = 0, not an
    // undefined shift by 32, and x | x gives x.
    return (x << (n & 31)) | (x >> ((32 - n) & 31));
}

}  // namespace kf
