// cipher_helpers.h - small helpers shared by the cipher tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hex.h"
#include "vectors.h"

namespace kftest {

// RandomBytes returns n bytes from a generator seeded with seed (the same bytes every run).
inline Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(gen());
    return b;
}

// VectorsFile reads one file of the cryptography vectors package in place; the package is a
// test dependency, so a missing or empty file fails the test.
inline std::vector<VectorCase> VectorsFile(const std::string& relative) {
    std::string path = std::string(KF_VECTORS_DIR) + "/" + relative;
    std::vector<VectorCase> cases = LoadRspVectors(path);
    EXPECT_FALSE(cases.empty()) << "no vectors read from " << path;
    return cases;
}

// Concat joins byte strings.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace kftest
