/*
 * Starts the module on a two-slot configuration written to a scratch folder and wraps its function
 * list in helpers for the tests. SetUp has to run first, because it points KFP11_CONFIG at that
 * configuration and fills f_, through which the helpers call. A test then usually goes from
 * InitToken to Open to Login, makes keys with GeneratePair or SecretKey, and reads objects back
 * with Find and Attribute. Login and GeneratePair hand the module's result to the caller, so a
 * test can expect an error.
 */
#include "p11_fixture.h"

#include <cstring>
#include <fstream>

#include "host.h"

namespace kfp11test {

std::string Padded32(const char* label) {
    std::string s(label);
    // C_InitToken takes the label as 32 bytes with neither length nor terminator, so a short one
    // is filled with blanks and a longer one is cut.
    s.resize(32, ' ');
    return s;
}

std::string P11::SlotFile(int slot) const {
    return dir_.Path(slot == 0 ? "alpha.key" : "beta.key");
}

void P11::SetUp() {
    std::string conf = dir_.Path("kfp11.conf");
    std::ofstream out(conf);
    // The second slot's path has no extension: the module adds ".key" as the provider would.
    out << "# two slots\n[slot]\npath = " << SlotFile(0) << "\nlabel = Alpha\n\n"
        << "[slot]\nlabel = no path: dropped\n\n"
        << "[slot]\n  path =  " << dir_.Path("beta") << "  \n";
    // Closing flushes the text, so the file is complete before the module starts with it.
    out.close();
    kftest::SetEnv("KFP11_CONFIG", conf.c_str());
    ASSERT_EQ(C_GetFunctionList(&f_), CKR_OK);
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
}

void P11::TearDown() {
    // TearDown runs even when SetUp stopped early, and f_ is then possibly still null.
    if (f_ != nullptr) f_->C_Finalize(nullptr);
    kftest::UnsetEnv("KFP11_CONFIG");
}

void P11::InitToken(CK_SLOT_ID slot, const char* pin, const char* label) {
    std::string l = Padded32(label);
    ASSERT_EQ(
        f_->C_InitToken(slot, (CK_UTF8CHAR_PTR)pin, std::strlen(pin), (CK_UTF8CHAR_PTR)l.data()),
        CKR_OK);
}

CK_SESSION_HANDLE P11::Open(CK_SLOT_ID slot, bool rw) {
    CK_SESSION_HANDLE s = 0;
    CK_FLAGS flags = CKF_SERIAL_SESSION | (rw ? CKF_RW_SESSION : 0);
    // ASSERT_EQ works only in functions returning void, so a failure is recorded here and the
    // caller still gets s.
    EXPECT_EQ(f_->C_OpenSession(slot, flags, nullptr, nullptr, &s), CKR_OK);
    return s;
}

CK_RV P11::Login(CK_SESSION_HANDLE s, const char* pin, CK_USER_TYPE user) {
    return f_->C_Login(s, user, (CK_UTF8CHAR_PTR)pin, std::strlen(pin));
}

CK_SESSION_HANDLE P11::UserSession() {
    InitToken(0);
    CK_SESSION_HANDLE s = Open();
    EXPECT_EQ(Login(s), CKR_OK);
    return s;
}

CK_RV P11::GeneratePair(CK_SESSION_HANDLE s, CK_BYTE id, CK_ULONG bits, CK_OBJECT_HANDLE* pub,
                        CK_OBJECT_HANDLE* priv) {
    CK_MECHANISM m = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_BBOOL yes = CK_TRUE;
    // The exponent is a big-endian number: 1, 0, 1 is 65537.
    CK_BYTE e[] = {1, 0, 1};
    CK_ATTRIBUTE pubT[] = {{CKA_TOKEN, &yes, 1},
                           {CKA_MODULUS_BITS, &bits, sizeof bits},
                           {CKA_PUBLIC_EXPONENT, e, 3},
                           {CKA_ID, &id, 1}};
    CK_ATTRIBUTE privT[] = {{CKA_TOKEN, &yes, 1}, {CKA_SIGN, &yes, 1}, {CKA_ID, &id, 1}};
    CK_OBJECT_HANDLE a = 0, b = 0;
    CK_RV rv = f_->C_GenerateKeyPair(s, &m, pubT, 4, privT, 3, &a, &b);
    if (pub) *pub = a;
    if (priv) *priv = b;
    return rv;
}

std::vector<CK_OBJECT_HANDLE> P11::Find(CK_SESSION_HANDLE s, std::vector<CK_ATTRIBUTE> tmpl) {
    std::vector<CK_OBJECT_HANDLE> found;
    // An empty template sets no condition and so matches each object the session may see.
    EXPECT_EQ(f_->C_FindObjectsInit(s, tmpl.data(), tmpl.size()), CKR_OK);
    CK_OBJECT_HANDLE batch[3];
    CK_ULONG n = 0;
    do {
        EXPECT_EQ(f_->C_FindObjects(s, batch, 3, &n), CKR_OK);
        // A full batch of 3 means there may be more: three matches take a second call, which
        // returns none and ends the loop.
        found.insert(found.end(), batch, batch + n);
    } while (n == 3);
    EXPECT_EQ(f_->C_FindObjectsFinal(s), CKR_OK);
    return found;
}

Bytes P11::Attribute(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE type) {
    // With a null pValue the first call only reports the length; the second fills a buffer of that
    // size.
    CK_ATTRIBUTE a = {type, nullptr, 0};
    EXPECT_EQ(f_->C_GetAttributeValue(s, o, &a, 1), CKR_OK);
    Bytes v(a.ulValueLen);
    a.pValue = v.data();
    EXPECT_EQ(f_->C_GetAttributeValue(s, o, &a, 1), CKR_OK);
    return v;
}

CK_OBJECT_HANDLE P11::SecretKey(CK_SESSION_HANDLE s, CK_KEY_TYPE type, const Bytes& value,
                                bool extractable) {
    CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
    CK_BBOOL ext = extractable ? CK_TRUE : CK_FALSE;
    // Without CKA_TOKEN the object is a session object and is not stored on the token.
    CK_ATTRIBUTE t[] = {{CKA_CLASS, &cls, sizeof cls},
                        {CKA_KEY_TYPE, &type, sizeof type},
                        {CKA_VALUE, (void*)value.data(), value.size()},
                        {CKA_EXTRACTABLE, &ext, 1}};
    CK_OBJECT_HANDLE h = 0;
    EXPECT_EQ(f_->C_CreateObject(s, t, 4, &h), CKR_OK);
    return h;
}

Bytes TestCertificate() {
    return kftest::ReadFileBytes(std::string(KF_TEST_DATA_DIR) + "/cert/rsa_v1.der");
}

}  // namespace kfp11test
