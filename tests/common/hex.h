// hex.h - hex text to bytes and back, for test vectors and messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kftest {

using Bytes = std::vector<std::uint8_t>;

// FromHex parses an even number of hex digits (spaces ignored); it fails the current test on
// anything else.
Bytes FromHex(std::string_view hex);
std::string ToHex(const std::uint8_t* data, size_t len);
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }
inline Bytes FromText(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace kftest
