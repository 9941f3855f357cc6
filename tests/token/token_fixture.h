// token_fixture.h - a key file created under the initial PIN, opened through the exports.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hex.h"
#include "kfprov.h"
#include "tempdir.h"

namespace kftest {

constexpr const char* INITIAL_PIN = "24681357";

class TokenTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string file;
    void* dev = nullptr;

    void SetUp() override;
    void TearDown() override;
    // Reopen closes the device and opens the file again (not logged in).
    void Reopen();
    // Login logs in with the initial PIN, failing the test otherwise.
    void Login();
    // GenerateKey makes key pair index of the given size and returns its private key DER
    // (pair 1 only; empty for pair 2).
    Bytes GenerateKey(u32 index, u32 bits, Bytes* publicKeyDer = nullptr);
};

}  // namespace kftest
