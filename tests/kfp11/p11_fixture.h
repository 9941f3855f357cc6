// p11_fixture.h - a module with two configured slots in a scratch folder, driven through its
// function list as a program using it would.
#pragma once

#include <gtest/gtest.h>
#include <p11-kit/pkcs11.h>

#include <string>
#include <vector>

#include "hex.h"
#include "tempdir.h"

namespace kfp11test {

using kftest::Bytes;

constexpr const char* PIN = "1234";

std::string Padded32(const char* label);

class P11 : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // InitToken gives slot `slot` a key file under `pin`, labelled `label`.
    void InitToken(CK_SLOT_ID slot, const char* pin = PIN, const char* label = "Test token");
    CK_SESSION_HANDLE Open(CK_SLOT_ID slot = 0, bool rw = true);
    CK_RV Login(CK_SESSION_HANDLE s, const char* pin = PIN, CK_USER_TYPE user = CKU_USER);
    // UserSession: an initialised token, a read-write session, logged in.
    CK_SESSION_HANDLE UserSession();
    // GeneratePair makes pair `id` (1 or 2); returns C_GenerateKeyPair's result.
    CK_RV GeneratePair(CK_SESSION_HANDLE s, CK_BYTE id, CK_ULONG bits = 1024,
                       CK_OBJECT_HANDLE* pub = nullptr, CK_OBJECT_HANDLE* priv = nullptr);
    std::vector<CK_OBJECT_HANDLE> Find(CK_SESSION_HANDLE s, std::vector<CK_ATTRIBUTE> tmpl);
    Bytes Attribute(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE type);
    // SecretKey makes a session key of the type with the given value.
    CK_OBJECT_HANDLE SecretKey(CK_SESSION_HANDLE s, CK_KEY_TYPE type, const Bytes& value,
                               bool extractable = true);
    std::string SlotFile(int slot) const;

    kftest::TempDir dir_;
    CK_FUNCTION_LIST_PTR f_ = nullptr;
};

// The certificate the tests store: any DER certificate will do, its key is not checked.
Bytes TestCertificate();

}  // namespace kfp11test
