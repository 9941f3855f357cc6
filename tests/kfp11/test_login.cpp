// Roles and PINs over the key file's one PIN.
#include <cstring>

#include "p11_fixture.h"

namespace kfp11test {
namespace {

using Kfp11Login = P11;

// Returns the module's result unchecked, so the tests can expect refusals as well as success.
CK_RV setPin(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE s, const char* oldPin, const char* newPin) {
    return f->C_SetPIN(s, (CK_UTF8CHAR_PTR)oldPin, std::strlen(oldPin), (CK_UTF8CHAR_PTR)newPin,
                       std::strlen(newPin));
}

TEST_F(Kfp11Login, UserLoginFollowsTheFilesPin) {
    CK_SESSION_HANDLE s = Open();
    EXPECT_EQ(Login(s), CKR_USER_PIN_NOT_INITIALIZED);  // no key file yet
    // C_InitToken refuses a slot with an open session, so this one has to be closed first.
    f_->C_CloseSession(s);
    InitToken(0);
    s = Open();
    struct Case {
        const char* pin;
        CK_USER_TYPE user;
        CK_RV expected;
    };
    // The order matters: the first three rows must leave the session logged out so that the fourth
    // can log in, and the last two test what a second login gives. User type 7 is refused even
    // with the right PIN.
    const Case cases[] = {
        {"wrong", CKU_USER, CKR_PIN_INCORRECT},
        {"", CKU_USER, CKR_PIN_INCORRECT},
        {PIN, 7, CKR_USER_TYPE_INVALID},
        {PIN, CKU_USER, CKR_OK},
        {PIN, CKU_USER, CKR_USER_ALREADY_LOGGED_IN},
        {PIN, CKU_SO, CKR_USER_ANOTHER_ALREADY_LOGGED_IN},
    };
    for (const Case& c : cases) EXPECT_EQ(Login(s, c.pin, c.user), c.expected) << c.pin;
    EXPECT_EQ(f_->C_Logout(s), CKR_OK);
    EXPECT_EQ(f_->C_Logout(s), CKR_USER_NOT_LOGGED_IN);
    // A null PIN is a bad argument, unlike the empty string above, which is merely a wrong PIN.
    EXPECT_EQ(f_->C_Login(s, CKU_USER, nullptr, 0), CKR_ARGUMENTS_BAD);
}

TEST_F(Kfp11Login, LogoutForgetsThePrivateKeys) {
    CK_SESSION_HANDLE s = UserSession();
    ASSERT_EQ(GeneratePair(s, 1), CKR_OK);
    CK_OBJECT_CLASS priv = CKO_PRIVATE_KEY;
    EXPECT_EQ(Find(s, {{CKA_CLASS, &priv, sizeof priv}}).size(), 1u);
    ASSERT_EQ(f_->C_Logout(s), CKR_OK);
    // The private key is hidden from the search, not reported as an error.
    EXPECT_TRUE(Find(s, {{CKA_CLASS, &priv, sizeof priv}}).empty());
    CK_MECHANISM m = {CKM_SHA1_RSA_PKCS, nullptr, 0};
    // Using the old handle reports the missing login, not an invalid handle.
    EXPECT_EQ(f_->C_SignInit(s, &m, 3), CKR_USER_NOT_LOGGED_IN);
    // The public key stays readable without a login.
    EXPECT_EQ(Attribute(s, 1, CKA_MODULUS).size(), 128u);
}

TEST_F(Kfp11Login, SecurityOfficerChangesThePinWithInitPin) {
    InitToken(0, "so-pin");
    CK_SESSION_HANDLE ro = Open(0, false);
    // A security officer may not log in while a read-only session exists, and once logged in, as
    // tested below, no read-only session can be opened.
    EXPECT_EQ(Login(ro, "so-pin", CKU_SO), CKR_SESSION_READ_ONLY_EXISTS);
    f_->C_CloseSession(ro);
    CK_SESSION_HANDLE s = Open();
    EXPECT_EQ(Login(s, "bad", CKU_SO), CKR_PIN_INCORRECT);
    // The failed login must not have given the session the officer's rights.
    EXPECT_EQ(f_->C_InitPIN(s, (CK_UTF8CHAR_PTR) "new", 3), CKR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(Login(s, "so-pin", CKU_SO), CKR_OK);
    CK_SESSION_HANDLE other = 0;
    EXPECT_EQ(f_->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &other),
              CKR_SESSION_READ_WRITE_SO_EXISTS);
    EXPECT_EQ(f_->C_InitPIN(s, (CK_UTF8CHAR_PTR) "seventeen-bytes!!", 17), CKR_PIN_LEN_RANGE);
    ASSERT_EQ(f_->C_InitPIN(s, (CK_UTF8CHAR_PTR) "user-pin", 8), CKR_OK);
    // The security officer sees no private object.
    CK_OBJECT_CLASS priv = CKO_PRIVATE_KEY;
    EXPECT_TRUE(Find(s, {{CKA_CLASS, &priv, sizeof priv}}).empty());
    ASSERT_EQ(f_->C_Logout(s), CKR_OK);
    // There is one PIN for both roles, so C_InitPIN has replaced the officer's as well.
    EXPECT_EQ(Login(s, "so-pin"), CKR_PIN_INCORRECT);
    EXPECT_EQ(Login(s, "user-pin"), CKR_OK);
}

TEST_F(Kfp11Login, SetPinRules) {
    InitToken(0);
    CK_SESSION_HANDLE ro = Open(0, false);
    EXPECT_EQ(setPin(f_, ro, PIN, "5678"), CKR_SESSION_READ_ONLY);
    CK_SESSION_HANDLE s = Open();
    struct Case {
        const char* oldPin;
        const char* newPin;
        CK_RV expected;
    };
    // Each row starts from the PIN the row before left: the two refusals keep PIN, the third sets
    // 16 bytes, the longest accepted, and the last leaves "5678" for the checks below.
    const Case cases[] = {
        {"nope", "5678", CKR_PIN_INCORRECT},
        {PIN, "0123456789abcdefX", CKR_PIN_LEN_RANGE},  // 17 bytes: more than the token compares
        {PIN, "0123456789abcdef", CKR_OK},
        {"0123456789abcdef", "5678", CKR_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(setPin(f_, s, c.oldPin, c.newPin), c.expected) << c.newPin;
    // A change in a public session leaves the session public.
    CK_SESSION_INFO si;
    ASSERT_EQ(f_->C_GetSessionInfo(s, &si), CKR_OK);
    EXPECT_EQ(si.state, CKS_RW_PUBLIC_SESSION);
    EXPECT_EQ(Login(s, PIN), CKR_PIN_INCORRECT);
    ASSERT_EQ(Login(s, "5678"), CKR_OK);
    // The same change made while logged in: the login lasts until C_Logout, and the next one needs
    // the new PIN.
    EXPECT_EQ(setPin(f_, s, "5678", "9999"), CKR_OK);
    ASSERT_EQ(f_->C_Logout(s), CKR_OK);
    EXPECT_EQ(Login(s, "9999"), CKR_OK);
    // A login keeps the token's rule: only the first 16 bytes count.
    ASSERT_EQ(setPin(f_, s, "9999", "0123456789abcdef"), CKR_OK);
    ASSERT_EQ(f_->C_Logout(s), CKR_OK);
    // Only setting a PIN refuses more than 16 bytes. A login with 25 bytes passes here, as its
    // first 16 match.
    EXPECT_EQ(Login(s, "0123456789abcdef and more"), CKR_OK);
}

TEST_F(Kfp11Login, InitTokenOnAnExistingFileNeedsItsPinAndStartsAfresh) {
    CK_SESSION_HANDLE s = UserSession();
    ASSERT_EQ(GeneratePair(s, 1), CKR_OK);
    std::string label = Padded32("again");
    // The PIN is right here, so the open session alone causes the refusal.
    EXPECT_EQ(f_->C_InitToken(0, (CK_UTF8CHAR_PTR)PIN, 4, (CK_UTF8CHAR_PTR)label.data()),
              CKR_SESSION_EXISTS);
    f_->C_CloseSession(s);
    EXPECT_EQ(f_->C_InitToken(0, (CK_UTF8CHAR_PTR) "wrong", 5, (CK_UTF8CHAR_PTR)label.data()),
              CKR_PIN_INCORRECT);
    s = Open();
    // No login is needed to read the public key, so its modulus shows that pair 1 is still there.
    EXPECT_EQ(Attribute(s, 1, CKA_MODULUS).size(), 128u);  // the refused call changed nothing
    f_->C_CloseSession(s);
    ASSERT_EQ(f_->C_InitToken(0, (CK_UTF8CHAR_PTR)PIN, 4, (CK_UTF8CHAR_PTR)label.data()), CKR_OK);
    s = Open();
    // Public objects would show without a login, so an empty result means the pair's public key is
    // gone.
    EXPECT_TRUE(Find(s, {}).empty());
    EXPECT_EQ(Login(s), CKR_OK);
}

TEST_F(Kfp11Login, NewTokenPinLongerThanSixteenBytesIsRefused) {
    std::string label = Padded32("long");
    EXPECT_EQ(f_->C_InitToken(0, (CK_UTF8CHAR_PTR) "0123456789abcdefX", 17,
                              (CK_UTF8CHAR_PTR)label.data()),
              CKR_PIN_LEN_RANGE);
    // The PIN has to be refused before a key file is created, or the slot would hold a token
    // nobody asked for.
    EXPECT_FALSE(std::filesystem::exists(SlotFile(0)));
}

}  // namespace
}  // namespace kfp11test
