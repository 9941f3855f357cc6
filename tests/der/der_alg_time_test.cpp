// The algorithm table and the time texts (also through the library's exports).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "der_alg.h"
#include "der_time.h"
#include "host.h"

#ifdef KF_HAVE_OPENSSL
#include <openssl/objects.h>
#endif

namespace {


// Tries fixed pairs first, then each row of the table in both directions. A hit returns 0 and
// stores the identifier; an OID without a row returns 58 and a null one 60.
TEST(AlgTable, LooksUpByOidAndId) {
    u32 id = 99;
    EXPECT_EQ(kf::Alg_OidToId("1.3.14.3.2.26", &id), 0u);
    EXPECT_EQ(id, 0x220u);
    EXPECT_EQ(kf::Alg_OidToId("1.2.840.113549.3.33", &id), 0u);
    EXPECT_EQ(id, 0x80001061u);
    EXPECT_EQ(kf::Alg_OidToId("1.2.156.197.1.503", &id), 0u);
    EXPECT_EQ(id, 0x13u);
    // Puts a value in id that the lookup must replace: a miss has to store 0, so a caller that
    // overlooks the 58 does not go on with an old identifier.
    id = 99;
    EXPECT_EQ(kf::Alg_OidToId("1.2.156.10197.1.401", &id), 58u);   // not the 197 arc
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(kf::Alg_OidToId("1.3.14.3.2.26 ", &id), 58u);        // exact comparison
    EXPECT_EQ(kf::Alg_OidToId(nullptr, &id), 60u);
    EXPECT_STREQ(kf::Alg_IdToOid(0x210), "1.2.840.113549.2.5");
    EXPECT_STREQ(kf::Alg_IdToOid(0), "1.2.840.113549.3.0");
    // An identifier without a row gives a null pointer, not an empty text, so the result must be
    // tested before it is used as a string.
    EXPECT_EQ(kf::Alg_IdToOid(0x260), nullptr);
    // Each identifier and each OID has one row, so the first match is the only one.
    for (u32 i = 0; i < kf::ALG_TABLE_ROWS; ++i) {
        EXPECT_STREQ(kf::Alg_IdToOid(kf::ALG_TABLE[i].id), kf::ALG_TABLE[i].oid);
        ASSERT_EQ(kf::Alg_OidToId(kf::ALG_TABLE[i].oid, &id), 0u);
        EXPECT_EQ(id, kf::ALG_TABLE[i].id);
    }
}

#ifdef KF_HAVE_OPENSSL
// The rows of internationally registered algorithms carry OpenSSL's OIDs for them.
TEST(AlgTable, RegisteredOidsMatchOpenSsl) {
    const std::pair<u32, int> rows[] = {
        {0x210, NID_md5},           {0x220, NID_sha1},
        {1, NID_rsaEncryption},     {5, NID_md5WithRSAEncryption},
        {6, NID_sha1WithRSAEncryption}, {0x111, NID_rc4},
        {0x133, NID_des_ede3_cbc},  {0x342, NID_idea_cbc},
        {0x1040, NID_X9_62_id_ecPublicKey}, {0x250, NID_sha256},
        {0x270, NID_sha512},        {0x1042, NID_ecdsa_with_SHA1},
        {0x1044, NID_ecdsa_with_SHA256}, {0x1046, NID_ecdsa_with_SHA512}};
    for (const auto& [id, nid] : rows) {
        char text[64];
        // The last argument, 1, asks for the dotted numbers even where OpenSSL has a name for the
        // object. With 0 the text would be that name and could not match the table.
        OBJ_obj2txt(text, sizeof text, OBJ_nid2obj(nid), 1);
        EXPECT_STREQ(kf::Alg_IdToOid(id), text) << std::hex << id;
    }
}
#endif

// Takes one time through both text forms and back. Month, day, hour, minute and second are single
// digits, so a missing leading zero would shift the text and show.
TEST(DateTimeText, BothFormsReadBack) {
    DateTime dt = {2012, 3, 5, 7, 8, 9, 0};
    // The longer form has 8 digits, a space and 8 more characters, 17 in all, and the terminating
    // zero makes 18.
    char text[18];
    kf::DateTime_ToText(dt, text, false);
    EXPECT_STREQ(text, "20120305070809");
    DateTime back = {};
    kf::DateTime_FromText(text, &back, false);
    EXPECT_EQ(std::memcmp(&back, &dt, sizeof dt), 0);
    kf::DateTime_ToText(dt, text, true);
    EXPECT_STREQ(text, "20120305 07:08:09");
    // Cleared so that what the first reading left cannot make the second one pass.
    back = {};
    kf::DateTime_FromText(text, &back, true);
    EXPECT_EQ(std::memcmp(&back, &dt, sizeof dt), 0);
}

TEST(DateTimeText, ShortAndWideValues) {
    struct Case {
        const char* text;
        bool separators;
        DateTime want;
    } cases[] = {
        {"2012030507", false, {2012, 3, 5, 7, 0, 0, 0}},     // fields not supplied are 0
        {"2012x305070809", false, {2012, 0, 0, 0, 0, 0, 0}}, // reading stops at a non-digit
        {"20120305070809", true, {2012, 3, 5, 7, 0, 0, 0}},  // a missing ':' ends it
        {"20120305 07-08:09", true, {2012, 3, 5, 7, 0, 0, 0}},
        {"", false, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The nines show that the reader itself sets the fields it finds no digits for. Starting
        // from zeros, a reader that merely skipped them would pass too.
        DateTime got = {9, 9, 9, 9, 9, 9, 0};
        kf::DateTime_FromText(c.text, &got, c.separators);
        EXPECT_EQ(std::memcmp(&got, &c.want, sizeof got), 0) << c.text;
    }
    // A field wider than its digits is cut at the end of the text, never written past it.
    char text[16];
    std::memset(text, 'x', sizeof text);
    // 65535 has five digits where the text has room for four, and 200 has three for two. In full
    // the fields would take 16 characters; the cut leaves 14 and the terminator, so text[15] keeps
    // its x.
    DateTime wide = {65535, 200, 31, 23, 59, 59, 0};
    kf::DateTime_ToText(wide, text, false);
    EXPECT_EQ(std::strlen(text), 14u);
    EXPECT_EQ(text[15], 'x');
}

// The exports: DateTime_aTime, aTime_DateTime, and DER_Printf with its second name.
class Exports : public ::testing::Test {
protected:
    // When an ASSERT fails here, googletest does not run the test body, so sym is not reached
    // without a loaded library.
    void SetUp() override {
        const char* path = std::getenv("KFPROV_LIB");
        ASSERT_NE(path, nullptr);
        lib_ = std::make_unique<kftest::SharedLibrary>(path);
        ASSERT_TRUE(lib_->Loaded()) << lib_->Error();
    }
    void* sym(const char* name) { return lib_->Symbol(name); }
    std::unique_ptr<kftest::SharedLibrary> lib_;
};

TEST_F(Exports, TimeTextsAndTheListingAlias) {
    using ToText = void(KF_CALL*)(const DateTime*, char*, int);
    using FromText = void(KF_CALL*)(const char*, DateTime*, int);
    // The symbol is an untyped address, so the compiler cannot check this cast: arguments and
    // calling convention must be kept equal to the export's by hand. The flag is an int here, not
    // the bool of the kf functions.
    auto toText = reinterpret_cast<ToText>(sym("DateTime_aTime"));
    auto fromText = reinterpret_cast<FromText>(sym("aTime_DateTime"));
    ASSERT_NE(toText, nullptr);
    ASSERT_NE(fromText, nullptr);
    DateTime dt = {2012, 3, 5, 7, 8, 9, 0};
    char text[18];
    toText(&dt, text, 1);
    EXPECT_STREQ(text, "20120305 07:08:09");
    DateTime back = {};
    fromText("20120305070809", &back, 0);
    EXPECT_EQ(std::memcmp(&back, &dt, sizeof dt), 0);
    toText(nullptr, text, 0);       // null pointers: nothing happens
    fromText(nullptr, &back, 0);
    fromText(text, nullptr, 0);
    void* printf1 = sym("DER_Printf");
    ASSERT_NE(printf1, nullptr);
    // Both names must lead to the same address; a second function with equal behaviour would fail.
    EXPECT_EQ(sym("Cert_Printf"), printf1);
}

}  // namespace
