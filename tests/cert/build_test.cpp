// Certificate building: the extension profiles byte for byte, key identifiers, the TBS fields.
#include <utility>
#include <vector>

#include "cert_test_util.h"

using namespace kftest;

namespace {

// Feeds fixed inputs to the certificate encoders and compares the DER they produce, as hex text,
// with expected values. Extensions and Tbs wrap an encoder in a callback for Call, which supplies
// the output buffer and length; Split and Elements then cut the result into its parts. Refusals
// are checked by result code, partly through direct calls with a null output buffer. The key
// identifier test instead takes its expected value from a certificate fixture.
struct ExtArgs {
    // Profile 1 reads this as a UPN, profile 8 as a GUID in hex. The first three GUID groups come
    // out byte-reversed: 00112233-4455-6677 becomes 33221100 5544 7766, and the remaining bytes
    // keep their order. A GUID that is too short, such as 0011, adds no name.
    const char* alt = nullptr;
    const char* dns = nullptr;
    // The CRL and OCSP URLs are both written as a [6] URI name, so "u" ends either value as 86 01
    // 75.
    const char* crl = nullptr;
    const char* ocsp = nullptr;
    const u8* aki = nullptr;
    const u8* ski = nullptr;
    // The low bits choose the profile and 0x80 asks for the signing set of key usages: 7 gives
    // 030201ba, 0x87 gives 030201c2. On profiles 0 and 8 the expected key usage is the same with
    // or without that bit.
    u32 certType = 0;
};

Bytes Extensions(const ExtArgs& a, u32* rc) {
    return Call(
        [&](u8* out, u32* len) {
            return Cert_EncodeCertExtensions(a.alt, a.dns, a.crl, a.ocsp, a.aki, a.ski,
                                             a.certType, out, len);
        },
        rc);
}

// The extensions as (OID hex, value hex) in their order; none may be critical.
std::vector<std::pair<std::string, std::string>> Split(const Bytes& der) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Bytes& ext : Elements(der)) {
        std::vector<Bytes> parts = Elements(ext);
        // An extension is an OID, an optional critical BOOLEAN and an OCTET STRING, so two parts
        // mean no critical flag. A third part fails here and also drops the entry, which makes the
        // caller's comparison fail as well.
        EXPECT_EQ(parts.size(), 2u) << "critical flag or missing value: " << ToHex(ext);
        if (parts.size() != 2) continue;
        out.emplace_back(ToHex(Contents(parts[0])), ToHex(Contents(parts[1])));
    }
    return out;
}

const std::string KU = "551d0f", BC = "551d13", EKU = "551d25", SAN = "551d11", AKI = "551d23",
                  SKI = "551d0e", CDP = "551d1f", AIA = "2b06010505070101",
                  TEMPLATE = "2b0601040182371402";
// These keep their tag and length because they are pasted into the EKU sequence. Each takes 10
// bytes, so three of them give the 30 bytes of the 301e header.
const std::string SERVER_AUTH = "06082b06010505070301", CLIENT_AUTH = "06082b06010505070302",
                  EMAIL = "06082b06010505070304", CODE = "06082b06010505070303",
                  OCSP_SIGN = "06082b06010505070309";

std::string Hex(std::string s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

// The length 0x20 is 32 bytes: two OIDs of 10 bytes and the last one of 12.
const std::string SMARTCARD_EKU = "3020" + CLIENT_AUTH + EMAIL + "060a2b060104018237140202";

}  // namespace

TEST(Extensions, ProfilesByteForByte) {
    u8 aki[20], ski[20];
    // The two identifiers share no byte value (00 to 13 against F0 down to DD), so swapping them
    // in the encoder would show.
    for (int i = 0; i < 20; ++i) {
        aki[i] = static_cast<u8>(i);
        ski[i] = static_cast<u8>(0xF0 - i);
    }
    const std::string akiHex = ToHex(aki, 20), skiHex = ToHex(ski, 20);
    // 1e is the BMPString tag, with two bytes to a character: 0x20 is 32 bytes, or 16 characters.
    const std::string dcTemplate = "1e20" + Hex("0044006f006d00610069006e0043006f006e0074"
                                                "0072006f006c006c00650072");
    const std::string scTemplate = "1e1a" + Hex("0053006d0061007200740063006100720064"
                                                "0055007300650072");
    struct Case {
        const char* what;
        ExtArgs args;
        // Compared as a whole, so the order and number of extensions matter too. In a key usage
        // value such as 030203b8, 03 02 is a BIT STRING of two bytes, 03 the count of unused bits,
        // and b8 = 10111000 sets bits 0, 2, 3 and 4. The CA profile's c6 sets bits 0, 1, 5 and 6,
        // which include certificate and CRL signing.
        std::vector<std::pair<std::string, std::string>> want;
    } cases[] = {
        {"CA profile", {}, {{KU, "030201c6"}, {BC, "30030101ff"}}},
        {"server, signing set", {.certType = 0x82},
         {{KU, "030206c0"}, {BC, "3000"}, {EKU, "301e" + SERVER_AUTH + EMAIL + CLIENT_AUTH}}},
        {"profile 3 as 2", {.certType = 3},
         {{KU, "030203b8"}, {BC, "3000"}, {EKU, "301e" + SERVER_AUTH + EMAIL + CLIENT_AUTH}}},
        {"code signing", {.certType = 4},
         {{KU, "030203b8"}, {BC, "3000"},
          {EKU, "302a" + CODE + CLIENT_AUTH + EMAIL + "060a2b060104018237140202"}}},
        {"user", {.certType = 5}, {{KU, "030203b8"}, {BC, "3000"}, {EKU, SMARTCARD_EKU}}},
        {"OCSP signing", {.certType = 6}, {{KU, "030203b8"}, {BC, "3000"}, {EKU, "300a" + OCSP_SIGN}}},
        {"CRL signing", {.certType = 7}, {{KU, "030201ba"}, {BC, "3000"}}},
        {"CRL signing, signing set", {.certType = 0x87}, {{KU, "030201c2"}, {BC, "3000"}}},
        {"profile 9", {.certType = 9}, {{KU, "030203b8"}, {BC, "3000"}}},
        {"profile 0x100 as the last row", {.certType = 0x100}, {{KU, "030203b8"}, {BC, "3000"}}},
        {"signing bit on the CA profile", {.certType = 0x80}, {{KU, "030201c6"}, {BC, "30030101ff"}}},
        {"smartcard without UPN", {.alt = "", .certType = 1},
         {{KU, "030203b8"}, {BC, "3000"}, {EKU, SMARTCARD_EKU}}},
        {"smartcard UPN abc", {.alt = "abc", .dns = "ignored", .certType = 1},
         {{SAN, "3015a013060a2b060104018237140203a0050c03616263"},
          {KU, "030203b8"}, {BC, "3000"}, {EKU, SMARTCARD_EKU}, {TEMPLATE, scTemplate}}},
        {"URLs and key identifiers",
         {.crl = "u", .ocsp = "u", .aki = aki, .ski = ski, .certType = 0},
         {{AKI, "30168014" + akiHex}, {SKI, "0414" + skiHex}, {CDP, "30093007a005a003860175"},
          {AIA, "300f300d06082b06010505073001860175"}, {KU, "030201c6"}, {BC, "30030101ff"}}},
        {"DC with a short GUID and no DNS name", {.alt = "0011", .certType = 8},
         {{SAN, "3000"}, {KU, "030205a0"}, {BC, "3000"},
          {EKU, "301e" + SERVER_AUTH + EMAIL + CLIENT_AUTH}, {TEMPLATE, dcTemplate}}},
        {"DC with GUID and DNS name",
         {.alt = "00112233-4455-6677-8899-AABBCCDDEEFF", .dns = "dc.example", .certType = 0x88},
         {{SAN, "302d" "a01f" "06092b0601040182371901" "a012" "0410" "33221100554477668899aabbccddeeff"
                "820a" + ToHex(FromText("dc.example"))},
          {KU, "030205a0"}, {BC, "3000"},
          {EKU, "301e" + SERVER_AUTH + EMAIL + CLIENT_AUTH}, {TEMPLATE, dcTemplate}}},
    };
    for (const Case& c : cases) {
        u32 rc = 0;
        Bytes der = Extensions(c.args, &rc);
        // A refused profile ends the test, while a mismatch in the bytes below lets the remaining
        // cases run.
        ASSERT_EQ(rc, 0u) << c.what;
        EXPECT_EQ(Split(der), c.want) << c.what << ": " << ToHex(der);
    }
}

TEST(Extensions, RefusedInputs) {
    // 98 and 99 sit on either side of the longest UPN accepted. With a null output buffer the
    // calls only ask for the length, so the limit applies before anything is written.
    std::string upn98(98, 'u'), upn99(99, 'u'), longUrl(600, 'h');
    u32 len = 0;
    EXPECT_EQ(Cert_EncodeCertExtensions(upn98.c_str(), nullptr, nullptr, nullptr, nullptr,
                                        nullptr, 1, nullptr, &len),
              0u);
    EXPECT_EQ(Cert_EncodeCertExtensions(upn99.c_str(), nullptr, nullptr, nullptr, nullptr,
                                        nullptr, 1, nullptr, &len),
              60u);
    // The text has the full GUID length, and only the G in eighth place is not a hex digit.
    EXPECT_EQ(Cert_EncodeCertExtensions("0011223G-4455-6677-8899-AABBCCDDEEFF", nullptr, nullptr,
                                        nullptr, nullptr, nullptr, 8, nullptr, &len),
              60u);
    // Two 600-byte URLs do not fit the 1000-byte working area; nothing is written.
    Bytes out(4000, 0xEE);
    // The caller offers 4000 bytes, so the result 8 below comes from the working area and not from
    // a short output buffer.
    len = static_cast<u32>(out.size());
    EXPECT_EQ(Cert_EncodeCertExtensions(nullptr, nullptr, longUrl.c_str(), longUrl.c_str(),
                                        nullptr, nullptr, 2, out.data(), &len),
              8u);
    EXPECT_EQ(out[0], 0xEE);
    // One fits.
    EXPECT_EQ(Cert_EncodeCertExtensions(nullptr, nullptr, longUrl.c_str(), nullptr, nullptr,
                                        nullptr, 2, nullptr, &len),
              0u);
}

TEST(Extensions, GeneratedKeyIdMatchesOpenSslSubjectKeyId) {
    // OpenSSL's "hash" subject key identifier of the fixture is RFC 5280 method 1.
    Bytes cert = ReadCertFile("rsa_wide.der");
    u32 rc = 0;
    Bytes modulus = Call(
        [&](u8* out, u32* len) {
            return Cert_GetRSAPublicKey(cert.data(), static_cast<u32>(cert.size()), out, len,
                                        nullptr, nullptr);
        },
        &rc);
    ASSERT_EQ(rc, 0u);
    Bytes ski = Call(
        [&](u8* out, u32* len) {
            return Cert_GetCertInfo(cert.data(), static_cast<u32>(cert.size()),
                                    CERT_ITEM_SUBJECT_KEY_ID, out, len);
        },
        &rc);
    // The result code of the call above is not looked at; the size check stands in for it and
    // keeps the comparisons below from using a missing identifier.
    ASSERT_EQ(ski.size(), 20u);
    u8 id[20], id2[20];
    const u8 e[3] = {1, 0, 1};
    // A null exponent must give the same identifier as the explicit 01 00 01, that is 65537. Both
    // match the certificate only if the hash covers the encoded public key, exponent included,
    // rather than the modulus alone.
    ASSERT_EQ(Cert_GenerateKeyID(modulus.data(), static_cast<u32>(modulus.size()), nullptr, 0, id),
              0u);
    EXPECT_EQ(ToHex(id, 20), ToHex(ski));
    ASSERT_EQ(Cert_GenerateKeyID(modulus.data(), static_cast<u32>(modulus.size()), e, 3, id2), 0u);
    EXPECT_EQ(ToHex(id2, 20), ToHex(ski));
    EXPECT_EQ(Cert_GenerateKeyID(nullptr, 0, nullptr, 0, id), 60u);
}

namespace {

const DateTime NOT_BEFORE = {2024, 1, 2, 3, 4, 5, 0}, NOT_AFTER = {2050, 12, 31, 23, 59, 59, 0};

// Uses one name as both issuer and subject. Name, key and extensions go in without a length, so
// each must be a complete DER element whose header gives its size.
Bytes Tbs(u32 version, u32 algorithms, const Bytes& name, const Bytes& key, const Bytes& exts,
          const char* uid, u32* rc, const Bytes& serial = {0x00, 0x80, 0x01}) {
    return Call(
        [&](u8* out, u32* len) {
            return Cert_EncodeTBSCertificate(version, serial.data(),
                                             static_cast<u32>(serial.size()), algorithms,
                                             name.data(), &NOT_BEFORE, &NOT_AFTER, uid,
                                             name.data(), key.data(), exts.data(), out, len);
        },
        rc);
}

}  // namespace

TEST(Tbs, FieldsAndRefusals) {
    const Bytes name = FromHex("300d310b3009060355040614024e43");
    const Bytes key = FromHex("30080201050203010001");
    const Bytes exts = FromHex("300d300b0603551d0f040403020780");
    u32 rc = 0;
    // The algorithms value packs two choices: the low part is the signature algorithm (6 or 5
    // here), the part above it the key kind. 0x20005 below therefore gives MD5withRSA beside an EC
    // key identifier.
    Bytes v3 = Tbs(2, 6, name, key, exts, "uid", &rc);
    ASSERT_EQ(rc, 0u);
    std::vector<Bytes> f = Elements(v3);
    ASSERT_EQ(f.size(), 9u);
    EXPECT_EQ(ToHex(f[0]), "a003020102");
    // Exactly one leading zero must remain: without it the top bit of 80 would make the INTEGER
    // negative, and a second one would not be minimal DER.
    EXPECT_EQ(ToHex(f[1]), "0203008001");                    // unsigned 80 01
    EXPECT_EQ(ToHex(f[2]), "300d06092a864886f70d0101050500");  // SHA1withRSA, NULL
    EXPECT_EQ(ToHex(f[3]), ToHex(name));
    EXPECT_EQ(ToHex(f[4]), "301e170d3234303130323033303430355a170d3530313233313233353935395a");
    // 0b is 11: the unused-bits byte and the 10 key bytes. The outer 1c is 28: 15 for the
    // algorithm and 13 for the BIT STRING.
    EXPECT_EQ(ToHex(f[6]), "301c300d06092a864886f70d0101010500030b00" + ToHex(key));
    EXPECT_EQ(ToHex(f[7]), "820400756964");                  // [2] IMPLICIT BIT STRING "uid"
    // [3] EXPLICIT wraps the extension list unchanged; 0f is its 15 bytes.
    EXPECT_EQ(ToHex(f[8]), "a30f" + ToHex(exts));

    Bytes v1 = Tbs(0, 0x20005, name, key, exts, "", &rc);     // MD5withRSA, an EC key kind
    ASSERT_EQ(rc, 0u);
    f = Elements(v1);
    // With the version gone, the indexes below are one lower than in the v3 case: the serial is
    // f[0] and the key f[5].
    ASSERT_EQ(f.size(), 7u);                                  // no version, no unique id
    EXPECT_EQ(f[0][0], 0x02);
    EXPECT_EQ(ToHex(f[1]), "300d06092a864886f70d0101040500");
    EXPECT_EQ(ToHex(Elements(f[5])[0]), "300b06072a8648ce3d0201" "0500");

    Tbs(2, 0x260, name, key, exts, nullptr, &rc);
    EXPECT_EQ(rc, 58u) << "signature algorithm outside the table";
    Tbs(2, 6, name, key, exts, nullptr, &rc, Bytes{});
    EXPECT_EQ(rc, 60u) << "empty serial number";
    u32 len = 0;
    // A null issuer is refused. The first byte of key serves merely as a serial of length 1.
    EXPECT_EQ(Cert_EncodeTBSCertificate(2, key.data(), 1, 6, nullptr, &NOT_BEFORE, &NOT_AFTER,
                                        nullptr, name.data(), key.data(), exts.data(), nullptr,
                                        &len),
              60u);
    // 30 80 opens an indefinite length, which DER does not allow, so the encoder cannot take the
    // name's size from its header.
    const Bytes indefinite = FromHex("30800000");
    EXPECT_EQ(Cert_EncodeTBSCertificate(2, key.data(), 1, 6, indefinite.data(), &NOT_BEFORE,
                                        &NOT_AFTER, nullptr, name.data(), key.data(),
                                        exts.data(), nullptr, &len),
              53u);
}

TEST(Tbs, CertificateAroundIt) {
    // The encoder is expected to copy this element as it stands, so a 5-byte SEQUENCE is enough
    // here.
    const Bytes tbs = FromHex("3003020101");
    const Bytes sig = FromHex("0102ff");
    u32 rc = 0;
    Bytes cert = Call(
        [&](u8* out, u32* len) {
            return Cert_EncodeCertificate(tbs.data(), static_cast<u32>(tbs.size()), 5, sig.data(),
                                          static_cast<u32>(sig.size()), out, len);
        },
        &rc);
    ASSERT_EQ(rc, 0u);
    // 1a is 26: 5 bytes of TBS, 15 of algorithm and 6 of BIT STRING, whose own length 4 counts the
    // unused-bits byte and the 3 signature bytes.
    EXPECT_EQ(ToHex(cert), "301a" "3003020101" "300d06092a864886f70d0101040500" "0304000102ff");
    u32 len = 0;
    EXPECT_EQ(Cert_EncodeCertificate(tbs.data(), 5, 0x12345, sig.data(), 3, nullptr, &len), 58u);
    EXPECT_EQ(Cert_EncodeCertificate(nullptr, 5, 5, sig.data(), 3, nullptr, &len), 60u);
    // The length comes from the DER header alone: 2 header bytes and 26 of content make 28, the
    // whole certificate.
    EXPECT_EQ(Cert_GetCertificateLength(cert.data()), cert.size());
}
