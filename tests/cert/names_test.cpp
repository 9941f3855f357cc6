// Distinguished names: the RdnName record, its DER form in both directions, the Unicode switch
// under GBK and UTF-8, and OpenSSL reading the names we write.
#include "cert_test_util.h"

#ifdef KF_HAVE_OPENSSL
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#endif

using namespace kftest;

namespace {

// The lambda binds the record, so Call sees only the buffer and length arguments. The status goes
// back through rc unchecked, which lets each test decide whether a failure is expected.
Bytes EncodeName(const RdnName& name, u32* rc) {
    return Call([&](u8* out, u32* len) { return Cert_EncodeName(&name, out, len); }, rc);
}

RdnName Pack(const char* cn, const char* o = nullptr, const char* c = nullptr) {
    RdnName n;
    // The 0x5A fill makes a field that packing leaves unwritten show up as garbage instead of
    // passing as an accidental zero. Fields without a parameter here go in as null; a test that
    // needs street, initials, email or DC writes them into the returned record.
    std::memset(&n, 0x5A, sizeof n);
    EXPECT_EQ(Cert_PackRdnName(c, nullptr, nullptr, o, nullptr, cn, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &n),
              0u);
    return n;
}

// A DER Name of one RDN per (OID, tag, value) triple.
Bytes NameOf(std::initializer_list<std::tuple<Bytes, u8, std::string>> attrs) {
    Bytes seq;
    for (auto& [oid, tag, value] : attrs) {
        // Builds from the inside out: OID and value side by side, a SEQUENCE around them, then a
        // SET. For OID_CN, 0x13 and "abc" the pair takes 5 + 5 = 10 bytes, the SEQUENCE 12 and the
        // SET 14. The caller picks the string tag, so the decoder can be given types the encoder
        // tests never produce.
        Bytes attr = Tlv(0x06, oid);
        Bytes v = Tlv(tag, FromText(value));
        attr.insert(attr.end(), v.begin(), v.end());
        Bytes set = Tlv(0x31, Tlv(0x30, attr));
        seq.insert(seq.end(), set.begin(), set.end());
    }
    return Tlv(0x30, seq);
}

// Contents octets only, because NameOf adds tag and length itself. The first two arcs share one
// byte: 2.5 packs as 2 * 40 + 5 = 85 = 0x55.
const Bytes OID_CN = {0x55, 0x04, 0x03}, OID_OU = {0x55, 0x04, 0x0B}, OID_C = {0x55, 0x04, 0x06};

}  // namespace

TEST(Names, EmptyRecordEncodesCountryCn) {
    RdnName n = Pack(nullptr);
    u32 rc = 0;
    // An empty record must not give an empty SEQUENCE but one country attribute, "CN" as a
    // TeletexString. The lengths nest as 5 + 4 = 9, then 11, then 13, so the whole name takes 15
    // bytes, the size the short-buffer call below has to report.
    EXPECT_EQ(ToHex(EncodeName(n, &rc)), "300d310b300906035504061402434e");
    EXPECT_EQ(rc, 0u);
    // Too small: 8 and the size needed.
    u8 small[4];
    u32 len = sizeof small;
    EXPECT_EQ(Cert_EncodeName(&n, small, &len), 8u);
    EXPECT_EQ(len, 15u);
}

TEST(Names, PackCutsAndUnpackCopiesFields) {
    std::string cn64(64, 'x');
    std::string sn50(50, 's');
    RdnName n;
    ASSERT_EQ(Cert_PackRdnName("CN-LONG-COUNTRY-TEXT", "ST", "L", "O", "OU", cn64.c_str(),
                               sn50.c_str(), nullptr, "T", "e@x", "dc", &n),
              0u);
    // Cert_UnPackRdnName takes no buffer sizes, so these arrays must hold a full field with its
    // NUL: 63 + 1 for the common name, 39 + 1 for the surname, 15 + 1 for the country. g starts as
    // "junk" so that an empty result proves the null given name was written out.
    char c[16], st[64], l[64], o[64], ou[64], cn[64], sn[40], g[16] = "junk", t[64], e[64];
    ASSERT_EQ(Cert_UnPackRdnName(&n, c, st, l, o, ou, cn, sn, g, t, e), 0u);
    EXPECT_EQ(std::string(cn), cn64.substr(0, 63));
    EXPECT_EQ(std::string(sn), sn50.substr(0, 39));
    EXPECT_EQ(std::string(c), "CN-LONG-COUNTRY");
    EXPECT_EQ(std::string(g), "");
    EXPECT_EQ(std::string(e), "e@x");
    // The domain component has no output parameter in the unpack call, so it is read from the
    // record. The same goes for street and initials, which packing has no argument for and must
    // clear, since n was never initialised.
    EXPECT_EQ(std::string(n.domainComponent), "dc");
    EXPECT_EQ(n.street[0], 0);
    EXPECT_EQ(n.initials[0], 0);
    // Each output may be null when the caller does not want that field.
    EXPECT_EQ(Cert_UnPackRdnName(&n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
              0u);
}

TEST(Names, OrderTypesAndWhatDecodingKeeps) {
    RdnName n = Pack("Common", "Org", "US");
    // These four are set by hand because Pack has no parameter for them.
    std::strcpy(n.street, "Street");
    std::strcpy(n.initials, "AB");
    std::strcpy(n.email, "a@b.c");
    std::strcpy(n.domainComponent, "example");
    u32 rc = 0;
    Bytes der = EncodeName(n, &rc);
    ASSERT_EQ(rc, 0u);
    // DC first and CN last; DC and E are IA5Strings, the others TeletexStrings.
    std::string hex = ToHex(der);
    size_t pos = 0;
    for (const char* attr : {"060a0992268993f22c640119" "1607" "6578616d706c65",
                             "06092a864886f70d010901" "1605" "6140622e63",
                             "060355042b" "1402" "4142", "060355040a" "1403" "4f7267",
                             "0603550409" "1406" "537472656574", "0603550406" "1402" "5553",
                             "0603550403" "1406" "436f6d6d6f6e"}) {
        // Each search starts at the previous match, so the loop checks order as well as content:
        // an attribute written before its predecessor is not found. In the last entry 0603550403
        // is the OID, 1406 a TeletexString of six bytes, and the rest "Common".
        size_t at = hex.find(attr, pos);
        ASSERT_NE(at, std::string::npos) << attr << " after " << pos << " in " << hex;
        pos = at;
    }
    RdnName back;
    ASSERT_EQ(Cert_DecodeName(der.data(), static_cast<u32>(der.size()), &back), 0u);
    EXPECT_EQ(std::string(back.commonName), "Common");
    EXPECT_EQ(std::string(back.organization), "Org");
    EXPECT_EQ(std::string(back.country), "US");
    EXPECT_EQ(std::string(back.email), "a@b.c");
    // The encoder wrote these three, as the loop above showed, but decoding drops them. A round
    // trip through DER therefore loses street, initials and domain component.
    EXPECT_EQ(back.street[0], 0);
    EXPECT_EQ(back.initials[0], 0);
    EXPECT_EQ(back.domainComponent[0], 0);
}

TEST(Names, DecodeLimitsAndRepeats) {
    // The lengths bracket two limits. 128 bytes leave the field empty, while 127 and 64 bytes are
    // cut to the 63 characters that fit before the NUL. All of them still count as success, so a
    // caller gets no sign of the loss.
    struct Case {
        const char* what;
        Bytes der;
        std::string cn, ou;
    } cases[] = {
        {"value of 128 bytes skipped", NameOf({{OID_CN, 0x13, std::string(128, 'a')}}), "", ""},
        {"value of 127 bytes cut", NameOf({{OID_CN, 0x13, std::string(127, 'b')}}),
         std::string(63, 'b'), ""},
        {"value of 64 bytes cut", NameOf({{OID_CN, 0x13, std::string(64, 'c')}}),
         std::string(63, 'c'), ""},
        {"second OU wins", NameOf({{OID_OU, 0x13, "first"}, {OID_OU, 0x0C, "second"}}), "",
         "second"},
        {"IA5 and Teletex kept as bytes", NameOf({{OID_CN, 0x16, "ia5"}, {OID_OU, 0x14, "t61"}}),
         "ia5", "t61"},
    };
    for (const Case& c : cases) {
        RdnName n;
        // With the record full of 0x77, an empty field can only come from the decoder clearing it.
        std::memset(&n, 0x77, sizeof n);
        ASSERT_EQ(Cert_DecodeName(c.der.data(), static_cast<u32>(c.der.size()), &n), 0u) << c.what;
        EXPECT_EQ(std::string(n.commonName), c.cn) << c.what;
        EXPECT_EQ(std::string(n.organizationalUnit), c.ou) << c.what;
        // No case holds a country, and decoding must leave it empty rather than supply the "CN"
        // that encoding an empty record gives.
        EXPECT_EQ(n.country[0], 0) << c.what;
    }
}

TEST(Names, DecodeFailures) {
    RdnName n;
    u8 junk = 0x30;
    EXPECT_EQ(Cert_DecodeName(&junk, 1, nullptr), 0u);        // null record: nothing read
    EXPECT_EQ(Cert_DecodeName(nullptr, 0, &n), 60u);
    Bytes good = NameOf({{OID_CN, 0x13, "abc"}, {OID_C, 0x13, "CN"}});
    // The name is 29 bytes long, so the cuts run from 1 to 28. From 16 on, the common name's RDN
    // is complete and could already have been stored; the record must still come back empty, so
    // that a caller who ignores the status sees no half-read name.
    for (size_t cut = 1; cut < good.size(); ++cut) {
        std::memset(&n, 0x77, sizeof n);
        u32 rc = Cert_DecodeName(good.data(), static_cast<u32>(cut), &n);
        EXPECT_NE(rc, 0u) << cut;
        EXPECT_EQ(n.commonName[0], 0) << "record cleared on failure, cut " << cut;
    }
}

TEST(Names, UnicodeSwitchUnderGbkAndUtf8) {
    struct Case {
        const char* locale;
        // The same two characters as different bytes. Getting one BMPString from both shows that
        // the encoder reads the text in the thread's code page.
        std::string text;
    } cases[] = {{"zh_CN.GBK", GBK_ZHANGSAN}, {"C.UTF-8", UTF8_ZHANGSAN}};
    for (const Case& c : cases) {
        ThreadLocale loc(c.locale);
        if (ThreadLocale::FIXED && !loc.ok()) continue;   // Windows: only the process code page
        ASSERT_TRUE(loc.ok()) << c.locale << " is generated by scripts/deps";
        RdnName n = Pack(c.text.c_str(), "ascii");
        u32 rc = 0;
        Cert_SetUnicode(1);
        Bytes bmp = EncodeName(n, &rc);
        ASSERT_EQ(rc, 0u);
        // 张三 is U+5F20 U+4E09 as a BMPString; the ASCII O stays a TeletexString.
        EXPECT_NE(ToHex(bmp).find("0603550403" "1e04" "5f204e09"), std::string::npos) << c.locale;
        EXPECT_NE(ToHex(bmp).find("060355040a" "1405"), std::string::npos) << c.locale;
        RdnName back;
        ASSERT_EQ(Cert_DecodeName(bmp.data(), static_cast<u32>(bmp.size()), &back), 0u);
        // Decoding converts the BMPString back, so the original bytes of this locale return.
        EXPECT_EQ(std::string(back.commonName), c.text) << c.locale;

        Cert_SetUnicode(0);
        Bytes t61 = EncodeName(n, &rc);
        // The switch outlives the call, so it is turned back on before the assertion; a failing
        // ASSERT leaves the test at once and would otherwise hand the off state to later tests.
        Cert_SetUnicode(1);
        ASSERT_EQ(rc, 0u);
        // With the switch off, the text goes in byte for byte as a TeletexString, so its length
        // depends on the locale: 4 bytes in GBK, 6 in UTF-8.
        EXPECT_NE(ToHex(t61).find("0603550403" "14" + ToHex(Bytes{static_cast<u8>(c.text.size())}) +
                                  ToHex(FromText(c.text))),
                  std::string::npos)
            << c.locale;
    }
}

TEST(Names, TextInvalidInTheCodePageIsRefused) {
    ThreadLocale loc("zh_CN.GBK");
    ASSERT_TRUE(loc.ok());
    RdnName n = Pack("ab\x81");               // a GBK lead byte without its trail byte
    u32 len = 0;
    // A null buffer only asks for the size, yet the bad text is already reported at that stage.
    EXPECT_EQ(Cert_EncodeName(&n, nullptr, &len), 56u);
    // A null record is an error here, whereas Cert_DecodeName returns 0 for one.
    EXPECT_EQ(Cert_EncodeName(nullptr, nullptr, &len), 60u);
}

TEST(Names, EncodeNameExEqualsPackThenEncode) {
    // 70 characters exceed the 63 a record keeps, so equal results also show that both routes cut
    // the common name at the same place.
    std::string cn64(70, 'q');
    u32 rc = 0;
    Bytes ex = Call(
        [&](u8* out, u32* len) {
            return Cert_EncodeNameEx("CN", "ST", "L", "O", "OU", cn64.c_str(), "SN", "G", "T",
                                     "e@x", "dc", out, len);
        },
        &rc);
    ASSERT_EQ(rc, 0u);
    RdnName n;
    Cert_PackRdnName("CN", "ST", "L", "O", "OU", cn64.c_str(), "SN", "G", "T", "e@x", "dc", &n);
    EXPECT_EQ(ToHex(ex), ToHex(EncodeName(n, &rc)));
}

#ifdef KF_HAVE_OPENSSL
// OpenSSL reads every attribute of a name we write, with its type and its text.
TEST(NamesOpenSsl, OpenSslReadsOurNames) {
    ThreadLocale loc("zh_CN.GBK");
    KF_REQUIRE_LOCALE(loc);
    Cert_SetUnicode(1);
    u32 rc = 0;
    Bytes der = Call(
        [&](u8* out, u32* len) {
            return Cert_EncodeNameEx("CN", "Beijing", "Haidian", "Org", "Dept",
                                     GBK_ZHANGSAN.c_str(), "Zhang", "San", "Eng", "a@b.c",
                                     "example", out, len);
        },
        &rc);
    ASSERT_EQ(rc, 0u);
    // d2i_X509_NAME advances the pointer it is given, so it gets a copy. Ending exactly at the end
    // of der means that no bytes trail the name.
    const u8* p = der.data();
    X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(p, der.data() + der.size());
    // The rows stand in encoding order and are compared by index, so a swapped pair fails even
    // when both values are right. Only the common name has non-ASCII text, hence the single
    // BMPString.
    struct Want {
        int nid;
        int type;
        std::string utf8;
    } want[] = {{NID_domainComponent, V_ASN1_IA5STRING, "example"},
                {NID_pkcs9_emailAddress, V_ASN1_IA5STRING, "a@b.c"},
                {NID_title, V_ASN1_T61STRING, "Eng"},
                {NID_organizationalUnitName, V_ASN1_T61STRING, "Dept"},
                {NID_organizationName, V_ASN1_T61STRING, "Org"},
                {NID_localityName, V_ASN1_T61STRING, "Haidian"},
                {NID_stateOrProvinceName, V_ASN1_T61STRING, "Beijing"},
                {NID_countryName, V_ASN1_T61STRING, "CN"},
                {NID_givenName, V_ASN1_T61STRING, "San"},
                {NID_surname, V_ASN1_T61STRING, "Zhang"},
                {NID_commonName, V_ASN1_BMPSTRING, UTF8_ZHANGSAN}};
    ASSERT_EQ(X509_NAME_entry_count(name), 11);
    for (int i = 0; i < 11; ++i) {
        // The entry, its object and its data belong to name and are released with it, so they are
        // not freed one by one.
        const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e)), want[i].nid) << i;
        const ASN1_STRING* s = X509_NAME_ENTRY_get_data(e);
        EXPECT_EQ(ASN1_STRING_type(s), want[i].type) << i;
        // OpenSSL allocates this buffer and returns its length, or a negative value on failure.
        // Converting to UTF-8 gives the string types one form to compare.
        unsigned char* utf8 = nullptr;
        int n = ASN1_STRING_to_UTF8(&utf8, s);
        ASSERT_GE(n, 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(n)), want[i].utf8)
            << i;
        OPENSSL_free(utf8);
    }
    X509_NAME_free(name);
}
#endif
