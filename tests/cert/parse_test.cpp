// Certificate parsing over the fixtures made by the openssl tool: every item, the info types,
// the many-field call, the public keys, and what truncated or damaged input gives.
#include "cert_test_util.h"

using namespace kftest;

namespace {

// Holds one certificate for the length of a test and asks for its items through Cert_GetCertInfo.
// number, text and name record a test failure themselves when the call fails; item leaves the
// status to the caller, so it also serves for expected errors.
struct Fixture {
    Bytes der;
    explicit Fixture(const char* name) : der(ReadCertFile(name)) {}
    u32 len() const { return static_cast<u32>(der.size()); }
    Bytes item(u32 item, u32* rc) const {
        return Call([&](u8* out, u32* l) { return Cert_GetCertInfo(der.data(), len(), item, out, l); },
                    rc);
    }
    u32 number(u32 which) const {
        u32 rc = 0;
        Bytes b = item(which, &rc);
        EXPECT_EQ(rc, 0u) << which;
        u32 v = 0;
        // Numbers arrive as a u32 in the host's byte order. A result of another size leaves v at
        // 0, and a failed call gives 0xFFFFFFFF, so that the caller's comparison is likely to fail
        // too.
        if (b.size() == 4) std::memcpy(&v, b.data(), 4);
        return rc == 0 ? v : 0xFFFFFFFF;
    }
    std::string text(u32 which) const {
        u32 rc = 0;
        Bytes b = item(which, &rc);
        EXPECT_EQ(rc, 0u) << which;
        // An absent item is a success with no bytes, not even a NUL, so the check applies to
        // non-empty results only.
        if (!b.empty()) {
            EXPECT_EQ(b.back(), 0) << "texts end with their NUL";
        }
        return Text(b);
    }
    RdnName name(u32 which) const {
        RdnName n;
        std::memset(&n, 0x66, sizeof n);
        u32 l = 0;
        // The record itself is the output buffer. The length goes in as 0 and the call still
        // succeeds, so *outLen is no capacity check for names and the caller must supply a whole
        // RdnName.
        EXPECT_EQ(Cert_GetCertInfo(der.data(), len(), which, reinterpret_cast<u8*>(&n), &l), 0u);
        EXPECT_EQ(l, 653u);
        return n;
    }
};

}  // namespace

TEST(Parse, FixtureItemsFromTheirCommands) {
    // The values the fixture script asked openssl for.
    Fixture wide("rsa_wide.der"), v1("rsa_v1.der"), ec("ec_ou.der"), ca("ca.der");
    u32 rc = 0;
    // Versions are reported as encoded, one below their usual name: 2 is an X.509 v3 certificate
    // and 0 is v1.
    EXPECT_EQ(wide.number(CERT_ITEM_VERSION), 2u);
    EXPECT_EQ(v1.number(CERT_ITEM_VERSION), 0u);
    // The first byte, a1, has its top bit set, so DER stores a 00 before it to keep the INTEGER
    // positive. The item comes without that byte.
    EXPECT_EQ(ToHex(wide.item(CERT_ITEM_SERIAL, &rc)), "a1b2c3d4e5f60718");
    EXPECT_EQ(ToHex(v1.item(CERT_ITEM_SERIAL, &rc)), "07");
    EXPECT_EQ(ToHex(ec.item(CERT_ITEM_SERIAL, &rc)), "7fffffff");
    EXPECT_EQ(wide.number(CERT_ITEM_SIGNATURE_ALG), u32{KF_SIGN_SHA1_RSA});
    EXPECT_EQ(ec.number(CERT_ITEM_SIGNATURE_ALG), u32{KF_SIGN_EC_SHA256});
    ca.item(CERT_ITEM_SIGNATURE_ALG, &rc);
    EXPECT_EQ(rc, 58u) << "sha256WithRSAEncryption is not in the algorithm table";
    EXPECT_EQ(wide.number(CERT_ITEM_KEY_ALG), 1u);
    EXPECT_EQ(ec.number(CERT_ITEM_KEY_ALG), 0x1040u);
    EXPECT_EQ(wide.text(CERT_ITEM_CRL_URL), "http://crl.example.com/root.crl");
    EXPECT_EQ(wide.text(CERT_ITEM_OCSP_URL), "http://ocsp.example.com/");
    EXPECT_EQ(wide.text(CERT_ITEM_UPN), "alice@example.com");
    EXPECT_EQ(ec.text(CERT_ITEM_OU_EXTENSION), "ABC");
    EXPECT_EQ(ToHex(wide.item(CERT_ITEM_RSA_EXPONENT, &rc)), "010001");
    EXPECT_EQ(wide.item(CERT_ITEM_KEY_VALUE, &rc).size(), 128u) << "modulus without its 00";
    EXPECT_EQ(ec.item(CERT_ITEM_KEY_VALUE, &rc).size(), 64u) << "P-256 point without its 04";
    // Parameters come back as a complete element with tag and length: the OID of the P-256 curve
    // for the EC key, NULL for RSA.
    EXPECT_EQ(ToHex(ec.item(CERT_ITEM_KEY_PARAMS, &rc)), "06082a8648ce3d030107");
    EXPECT_EQ(ToHex(wide.item(CERT_ITEM_KEY_PARAMS, &rc)), "0500");
    // Absent extensions and unique ids: success with nothing.
    for (u32 item : {CERT_ITEM_CRL_URL, CERT_ITEM_OCSP_URL, CERT_ITEM_UPN, CERT_ITEM_OU_EXTENSION,
                     CERT_ITEM_AUTHORITY_KEY_ID, CERT_ITEM_ISSUER_UID, CERT_ITEM_SUBJECT_UID}) {
        // The status alone does not tell an absent item from a present one; the caller has to look
        // at the length.
        EXPECT_TRUE(v1.item(item, &rc).empty()) << item;
        EXPECT_EQ(rc, 0u) << item;
    }
    for (u32 item : {0u, 11u, 21u, 22u, 24u, 28u, 1000u}) {
        // The buffer has ample room, so 60 is about the item number and not about size.
        u32 l = 100;
        u8 out[100];
        EXPECT_EQ(Cert_GetCertInfo(wide.der.data(), wide.len(), item, out, &l), 60u) << item;
    }
    // Two item numbers lead to the same key bytes.
    EXPECT_EQ(ToHex(wide.item(CERT_ITEM_PUBLIC_KEY, &rc)),
              ToHex(wide.item(CERT_ITEM_PUBLIC_KEY2, &rc)));
}

TEST(Parse, NamesUnderUtf8) {
    Fixture wide("rsa_wide.der");
    ThreadLocale loc("C.UTF-8");
    KF_REQUIRE_LOCALE(loc);
    // The locale has to be in force before this call, because the UTF8String is converted while
    // the name is being read.
    RdnName s = wide.name(CERT_ITEM_SUBJECT_NAME);
    EXPECT_EQ(std::string(s.commonName), UTF8_ZHANGSAN);
    EXPECT_EQ(std::string(s.surname), "Zhang");
    EXPECT_EQ(std::string(s.givenName), "San");
    EXPECT_EQ(std::string(s.title), "Engineer");
    EXPECT_EQ(std::string(s.email), "alice@example.com");
    EXPECT_EQ(std::string(s.country), "CN");
    RdnName i = wide.name(CERT_ITEM_ISSUER_NAME);
    EXPECT_EQ(std::string(i.commonName), "Fixture Root");
    EXPECT_EQ(std::string(i.stateOrProvince), "Beijing");
}

TEST(Parse, NamesUnderGbk) {
    Fixture wide("rsa_wide.der"), v1("rsa_v1.der");
    ThreadLocale loc("zh_CN.GBK");
    KF_REQUIRE_LOCALE(loc);
    EXPECT_EQ(std::string(wide.name(CERT_ITEM_SUBJECT_NAME).commonName), GBK_ZHANGSAN)
        << "UTF8String arrives in the thread's code page";
    // TeletexStrings of GBK bytes are kept as stored: 李四, 测试单位.
    RdnName s = v1.name(CERT_ITEM_SUBJECT_NAME);
    // Both names are read under the same locale, but only the UTF8String is converted.
    // TeletexString bytes pass through, so they read correctly only if they were stored in the
    // reader's code page.
    EXPECT_EQ(std::string(s.commonName), "\xC0\xEE\xCB\xC4");
    EXPECT_EQ(std::string(s.organization), "\xB2\xE2\xCA\xD4\xB5\xA5\xCE\xBB");
    // Item 12 reports 653 whatever *outLen was, also for a size query.
    u32 l = 3;
    EXPECT_EQ(Cert_GetCertInfo(wide.der.data(), wide.len(), CERT_ITEM_ISSUER_NAME, nullptr, &l), 0u);
    EXPECT_EQ(l, 653u);
}

TEST(Parse, UrlBuffersAndTextSizes) {
    Fixture wide("rsa_wide.der"), ec("ec_ou.der");
    const std::string url = "http://crl.example.com/root.crl";
    u32 l = 0;
    EXPECT_EQ(Cert_GetCertInfo(wide.der.data(), wide.len(), CERT_ITEM_CRL_URL, nullptr, &l), 0u);
    // The URL has 31 characters and its NUL counts, so the query reports 32. The buffer below
    // holds 31, one byte too few.
    EXPECT_EQ(l, url.size() + 1);
    Bytes out(url.size(), 0xEE);
    l = static_cast<u32>(url.size());
    EXPECT_EQ(Cert_GetCertInfo(wide.der.data(), wide.len(), CERT_ITEM_CRL_URL, out.data(), &l), 52u);
    EXPECT_EQ(l, url.size()) << "52 leaves *outLen alone";
    EXPECT_EQ(out[0], 0xEE);
    l = 0;
    EXPECT_EQ(Cert_GetCertInfo(ec.der.data(), ec.len(), CERT_ITEM_OU_EXTENSION, nullptr, &l), 0u);
    EXPECT_EQ(l, 4u);
    u8 two[2];
    l = 2;
    // "ABC" and its NUL need 4 bytes. This item answers a short buffer with 8 and the needed size,
    // unlike the URL above, whose size has to be asked for with a null buffer.
    EXPECT_EQ(Cert_GetCertInfo(ec.der.data(), ec.len(), CERT_ITEM_OU_EXTENSION, two, &l), 8u);
    EXPECT_EQ(l, 4u);
}

TEST(Parse, InfoTypes) {
    Fixture wide("rsa_wide.der");
    ThreadLocale loc("C.UTF-8");
    // kind is reset before each call, so a value left by the previous one cannot satisfy a check.
    // In the cases below it comes back as 1 for a four-byte number, 2 for raw bytes and 3 for text
    // with its NUL.
    auto info = [&](u32 type, u32* kind, u32* rc) {
        *kind = 0;
        return Call([&](u8* out, u32* l) {
            return Cert_GetCertInfo2(wide.der.data(), wide.len(), type, kind, out, l);
        }, rc);
    };
    u32 kind = 0, rc = 0;
    Bytes b = info(27, &kind, &rc);
    // Windows keeps its process code page (936) whatever the locale asked for.
    EXPECT_EQ(Text(b), ThreadLocale::FIXED ? GBK_ZHANGSAN : UTF8_ZHANGSAN);
    EXPECT_EQ(kind, 3u);
    EXPECT_EQ(Text(info(9, &kind, &rc)), "Fixture Root");
    EXPECT_EQ(Text(info(23, &kind, &rc)), "CN");
    EXPECT_EQ(Text(info(33, &kind, &rc)), "alice@example.com");
    for (u32 type : {14u, 32u}) {
        b = info(type, &kind, &rc);
        EXPECT_EQ(rc, 0u);
        // The single byte is the NUL of an empty text, so these types succeed where an unsupported
        // one would give an error.
        EXPECT_EQ(b.size(), 1u) << "initials are never decoded";
    }
    b = info(0, &kind, &rc);
    // The version 2 as a u32 in memory, lowest byte first, so the expected text assumes a
    // little-endian host.
    EXPECT_EQ(ToHex(b), "02000000");
    EXPECT_EQ(kind, 1u);
    b = info(1, &kind, &rc);
    EXPECT_EQ(ToHex(b), "a1b2c3d4e5f60718");
    EXPECT_EQ(kind, 2u);
    b = info(2, &kind, &rc);
    EXPECT_EQ(ToHex(b), "06000000");
    b = info(39, &kind, &rc);
    EXPECT_EQ(ToHex(b), ToHex(Fixture("rsa_wide.der").item(CERT_ITEM_PUBLIC_KEY, &rc)));
    EXPECT_EQ(kind, 2u);
    b = info(21, &kind, &rc);
    // Fourteen characters and a NUL, which makes the 14-byte buffer below exactly one too small.
    ASSERT_EQ(b.size(), 15u);
    EXPECT_EQ(kind, 3u);
    EXPECT_EQ(b[14], 0);
    u8 small[14];
    u32 l = 14;
    kind = 77;
    EXPECT_EQ(Cert_GetCertInfo2(wide.der.data(), wide.len(), 22, &kind, small, &l), 8u);
    EXPECT_EQ(l, 15u);
    EXPECT_EQ(kind, 77u) << "kind written on success only";
    for (u32 type : {3u, 4u, 40u, 43u, 255u}) {
        l = 0;
        // The certificate is null as well, and the answer is still 88, so the type is judged
        // before the input. The types in the next loop give 60 with a good certificate.
        EXPECT_EQ(Cert_GetCertInfo2(nullptr, 0, type, &kind, nullptr, &l), 88u) << type;
    }
    for (u32 type : {16u, 20u, 34u, 38u}) {
        l = 100;
        u8 out[100];
        EXPECT_EQ(Cert_GetCertInfo2(wide.der.data(), wide.len(), type, &kind, out, &l), 60u) << type;
    }
}

TEST(Parse, ManyFieldsInOneCall) {
    Fixture ec("ec_ou.der"), wide("rsa_wide.der");
    // serialLen and keyLen go in as capacities and come back as the lengths used. The 9 in version
    // is a value the certificate cannot give, so it shows whether the field was written.
    u32 version = 9, serialLen = 16, sigAlg = 0, keyAlg = 0, keyLen = 100;
    u8 serial[16], key[100];
    RdnName issuer, subject;
    DateTime nb{}, na{};
    char uid[KF_SUBJECT_UID_SIZE];
    char crl[KF_CRL_URL_SIZE];
    // Filled so that the empty strings checked below must have been written by the call.
    std::memset(crl, 'x', sizeof crl);
    std::memset(uid, 'x', sizeof uid);
    ASSERT_EQ(Cert_GetCertInfoEx2(ec.der.data(), ec.len(), &version, serial, &serialLen, &sigAlg,
                                  &issuer, &nb, &na, uid, &subject, &keyAlg, key, &keyLen, crl),
              0u);
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(ToHex(serial, serialLen), "7fffffff");
    EXPECT_EQ(sigAlg, u32{KF_SIGN_EC_SHA256});
    EXPECT_EQ(keyAlg, 0x1040u);
    EXPECT_EQ(keyLen, 64u);
    EXPECT_EQ(std::string(subject.organizationalUnit), "ABC") << "from the private extension";
    EXPECT_EQ(std::string(issuer.organizationalUnit), "");
    EXPECT_EQ(std::string(subject.commonName), "ec.example.com");
    EXPECT_EQ(crl[0], 0);
    EXPECT_EQ(uid[0], 0);
    EXPECT_EQ(na.year - nb.year, 1);

    // Outputs that are not wanted may be null; here only the CRL address is asked for.
    Cert_GetCertInfoEx(wide.der.data(), wide.len(), nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, crl);
    EXPECT_EQ(std::string(crl), "http://crl.example.com/root.crl");
    // The serial does not fit: the first error ends the call, earlier outputs stay written.
    serialLen = 2;
    version = 9;
    sigAlg = 0;
    EXPECT_EQ(Cert_GetCertInfoEx2(wide.der.data(), wide.len(), &version, serial, &serialLen,
                                  &sigAlg, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr),
              8u);
    // The outputs show how far the call got: version precedes the serial and is written, while
    // sigAlg follows it and keeps its 0. serialLen still reports the 8 bytes needed.
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(serialLen, 8u);
    EXPECT_EQ(sigAlg, 0u);
}

TEST(Parse, PublicKeys) {
    Fixture ec("ec_ou.der"), wide("rsa_wide.der");
    u32 rc = 0, alg = 0;
    Bytes point = Call([&](u8* out, u32* l) {
        return Cert_GetPublicKey(ec.der.data(), ec.len(), &alg, out, l);
    }, &rc);
    EXPECT_EQ(alg, 0x1040u);
    Bytes bits = ec.item(CERT_ITEM_PUBLIC_KEY, &rc);
    ASSERT_EQ(bits.size(), 65u);
    // The item keeps the leading 04 of the uncompressed point, 1 + 32 + 32 = 65 bytes.
    // Cert_GetPublicKey gives only the two coordinates, so the comparison starts at the second
    // byte.
    EXPECT_EQ(ToHex(point), ToHex(Bytes(bits.begin() + 1, bits.end())));
    u32 ml = 0, el = 0;
    // A key of the wrong kind is reported even when only sizes are asked for.
    EXPECT_EQ(Cert_GetRSAPublicKey(ec.der.data(), ec.len(), nullptr, &ml, nullptr, &el), 44u);
    Bytes modulus = Call([&](u8* out, u32* l) {
        return Cert_GetPublicKey(wide.der.data(), wide.len(), &alg, out, l);
    }, &rc);
    EXPECT_EQ(alg, 1u);
    EXPECT_EQ(ToHex(modulus), ToHex(wide.item(CERT_ITEM_KEY_VALUE, &rc)));
    // The token's path: item 8 is the DER RSAPublicKey.
    Bytes rsaKey = wide.item(CERT_ITEM_PUBLIC_KEY, &rc);
    EXPECT_EQ(rsaKey[0], 0x30);
    u8 m[128], e[4];
    // 64 is half the modulus. The 4 in el is both a capacity and a marker: the exponent takes 3
    // bytes, so a 4 afterwards shows that el was not written.
    ml = 64;
    el = 4;
    EXPECT_EQ(Cert_GetRSAPublicKey(wide.der.data(), wide.len(), m, &ml, e, &el), 8u);
    EXPECT_EQ(ml, 128u);
    EXPECT_EQ(el, 4u) << "the exponent is not reached";
}

TEST(Parse, OuterLayer) {
    Fixture wide("rsa_wide.der");
    EXPECT_EQ(Cert_GetCertificateLength(wide.der.data()), wide.len());
    const Bytes header = FromHex("3082010a");
    // 82 announces two length bytes, 0x010a = 266, and the four header bytes make 270. Only the
    // header is supplied here, so the function must not look at the contents. It receives no
    // length, so the caller has to make sure the header is readable.
    EXPECT_EQ(Cert_GetCertificateLength(header.data()), 270u);
    const Bytes other = FromHex("3182010a"), indefinite = FromHex("3080");
    EXPECT_EQ(Cert_GetCertificateLength(other.data()), 0u);
    // A length byte of 80 means that the size is not stated, so there is no total to return and 0
    // stands for failure.
    EXPECT_EQ(Cert_GetCertificateLength(indefinite.data()), 0u);
    EXPECT_EQ(Cert_GetCertificateLength(nullptr), 0u);
    u32 rc = 0, alg = 0;
    Bytes tbs = Call([&](u8* out, u32* l) {
        return Cert_DecodeCertificate(wide.der.data(), wide.len(), out, l, &alg, nullptr, nullptr);
    }, &rc);
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ(alg, 6u);
    std::vector<Bytes> top = Elements(wide.der);
    ASSERT_EQ(top.size(), 3u);
    // A certificate is a SEQUENCE of the signed part, the algorithm and the signature. The signed
    // part must come back with its own tag and length, because the signature covers those bytes
    // too.
    EXPECT_EQ(ToHex(tbs), ToHex(top[0]));
    Bytes sig = Call([&](u8* out, u32* l) {
        return Cert_DecodeCertificate(wide.der.data(), wide.len(), nullptr, nullptr, nullptr, out, l);
    }, &rc);
    Bytes bits = Contents(top[2]);
    EXPECT_EQ(ToHex(sig), ToHex(Bytes(bits.begin() + 1, bits.end())));   // after the unused bits
}

TEST(Parse, TruncatedAndDamagedInputFail) {
    for (const char* name : {"rsa_wide.der", "rsa_v1.der", "ec_ou.der"}) {
        Fixture f(name);
        // Cuts go byte by byte up to 64, then in steps of 17: 64, 81, 98 and so on.
        for (u32 cut = 0; cut < f.len(); cut += (cut < 64 ? 1 : 17)) {
            // A copy of exactly cut bytes, so the rest of the certificate does not sit behind it
            // to hide a read past the end.
            Bytes part(f.der.begin(), f.der.begin() + cut);
            u8 out[1000];
            u32 l = sizeof out;
            // An absent extension counts as success with no bytes, so a truncated certificate must
            // not pass for one that merely lacks this item.
            u32 rc = Cert_GetCertInfo(part.data(), cut, CERT_ITEM_SUBJECT_KEY_ID, out, &l);
            EXPECT_NE(rc, 0u) << name << " cut at " << cut;
            RdnName n;
            char crl[KF_CRL_URL_SIZE];
            rc = Cert_GetCertInfoEx2(part.data(), cut, nullptr, nullptr, nullptr, nullptr, &n,
                                     nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, crl);
            EXPECT_NE(rc, 0u) << name << " cut at " << cut;
        }
    }
    u32 l = 0;
    EXPECT_EQ(Cert_GetCertInfo(nullptr, 10, 1, nullptr, &l), 60u);
    EXPECT_EQ(Cert_GetCertInfo(nullptr, 10, 1, nullptr, nullptr), 0u) << "null outLen: nothing";
}

TEST(Parse, SubjectUniqueIdIsBounded) {
    // A certificate of our own making with a 100-byte subject unique id (the signature is not
    // checked by the parsers).
    const Bytes name = FromHex("300d310b300906035504061302434e");
    const Bytes key = FromHex("30080201050203010001");
    const Bytes exts = FromHex("300d300b0603551d0f040403020780");
    const Bytes serial = {0x01};
    const DateTime t{2030, 1, 1, 0, 0, 0, 0};
    std::string uid(100, 'u');
    // A distinct first letter reveals a copy that starts at the wrong offset, which a run of equal
    // letters would hide.
    uid[0] = 'A';
    u32 rc = 0;
    Bytes tbs = Call([&](u8* out, u32* l) {
        // Name, key and extensions are passed without lengths, so each must be a complete DER
        // element that states its own size. The key is an RSAPublicKey with modulus 5 and exponent
        // 010001, enough for parsing.
        return Cert_EncodeTBSCertificate(2, serial.data(), 1, KF_SIGN_SHA1_RSA, name.data(), &t, &t,
                                         uid.c_str(), name.data(), key.data(), exts.data(), out, l);
    }, &rc);
    ASSERT_EQ(rc, 0u);
    const u8 sig[4] = {1, 2, 3, 4};
    Bytes cert = Call([&](u8* out, u32* l) {
        return Cert_EncodeCertificate(tbs.data(), static_cast<u32>(tbs.size()), KF_SIGN_SHA1_RSA,
                                      sig, 4, out, l);
    }, &rc);
    ASSERT_EQ(rc, 0u);
    Bytes item = Call([&](u8* out, u32* l) {
        return Cert_GetCertInfo(cert.data(), static_cast<u32>(cert.size()), CERT_ITEM_SUBJECT_UID, out, l);
    }, &rc);
    // The item is raw bytes without a NUL, so one is added before Text reads it.
    item.push_back(0);
    EXPECT_EQ(Text(item), uid) << "the item reports the whole id";
    // Cert_GetCertInfoEx2 takes no size for this output; the constant is the whole agreement. The
    // eight extra bytes are there to catch a write beyond it.
    std::vector<char> out(KF_SUBJECT_UID_SIZE + 8, 'z');
    ASSERT_EQ(Cert_GetCertInfoEx2(cert.data(), static_cast<u32>(cert.size()), nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, out.data(), nullptr,
                                  nullptr, nullptr, nullptr, nullptr),
              0u);
    EXPECT_EQ(std::string(out.data()), uid.substr(0, KF_SUBJECT_UID_SIZE - 1));
    EXPECT_EQ(out[KF_SUBJECT_UID_SIZE], 'z') << "nothing past the documented size";
}
