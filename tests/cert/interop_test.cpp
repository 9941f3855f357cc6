// OpenSSL as the oracle: certificates we build and OpenSSL signs must parse, verify and read back
// through OpenSSL's accessors; every item we read from the fixtures equals what OpenSSL reads.
#ifdef KF_HAVE_OPENSSL

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>
#include <vector>

#include "cert_test_util.h"

using namespace kftest;

namespace {

// Deleter for unique_ptr. The free function is a template argument, so the deleter holds no state
// and each OpenSSL type gets its own pointer type.
template <class T, void (*F)(T*)>
struct Free {
    void operator()(T* p) const { F(p); }
};
using X509Ptr = std::unique_ptr<X509, Free<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;

// d2i_X509 moves p past what it read, so p must end at the end of der; trailing bytes fail the
// test. When parsing fails the returned pointer is empty, which the callers check with ASSERT_TRUE
// before using it.
X509Ptr Parse(const Bytes& der) {
    const u8* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_EQ(p, der.data() + der.size()) << "d2i_X509 consumed all";
    return X509Ptr(x);
}

// Gives the shortest big-endian form: no sign byte, no leading zeros, and an empty vector for
// zero. Expected values built with it therefore require the provider to return numbers without the
// 00 that DER adds.
Bytes BnBytes(const BIGNUM* bn) {
    Bytes b(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, b.data());
    return b;
}

// With a null output pointer, i2d allocates the buffer itself. It must go back through
// OPENSSL_free, after the bytes are copied.
Bytes Der(int (*i2d)(const X509_NAME*, unsigned char**), const X509_NAME* n) {
    unsigned char* p = nullptr;
    int len = i2d(n, &p);
    Bytes b(p, p + len);
    OPENSSL_free(p);
    return b;
}

// Inputs for the extension encoder; a null text is passed on as null. What alt holds depends on
// the certificate type: a user name for type 1, a GUID in text form for type 8.
struct ExtBuild {
    const char* alt;
    const char* dns;
    const char* crl;
    const char* ocsp;
    bool keyIds;
};

// A certificate of one profile built with our exports, signed by OpenSSL with SHA-1 and RSA.
Bytes BuildAndSign(EVP_PKEY* key, u32 certType, const ExtBuild& e) {
    // Both must start as null, because EVP_PKEY_get_bn_param then allocates the numbers, and this
    // function has to free them.
    BIGNUM *n = nullptr, *ex = nullptr;
    EVP_PKEY_get_bn_param(key, "n", &n);
    EVP_PKEY_get_bn_param(key, "e", &ex);
    Bytes modulus = BnBytes(n), exponent = BnBytes(ex);
    BN_free(n);
    BN_free(ex);
    u32 rc = 0;
    // The DER RSAPublicKey, as OpenSSL writes it.
    unsigned char* p = nullptr;
    int pubLen = i2d_PublicKey(key, &p);
    Bytes rsaPub(p, p + pubLen);
    OPENSSL_free(p);
    // 20 bytes is the size of a SHA-1 digest. The profile test compares this value, once it is in
    // the certificate, with the digest OpenSSL computes over the public key.
    u8 keyId[20];
    EXPECT_EQ(Cert_GenerateKeyID(modulus.data(), static_cast<u32>(modulus.size()), exponent.data(),
                                 static_cast<u32>(exponent.size()), keyId),
              0u);
    Bytes exts = Call([&](u8* out, u32* len) {
        // The same identifier serves as subject and authority key identifier, since the
        // certificate is signed with its own key.
        return Cert_EncodeCertExtensions(e.alt, e.dns, e.crl, e.ocsp, e.keyIds ? keyId : nullptr,
                                         e.keyIds ? keyId : nullptr, certType, out, len);
    }, &rc);
    EXPECT_EQ(rc, 0u);
    Bytes name = Call([&](u8* out, u32* len) {
        return Cert_EncodeNameEx("CN", "Beijing", nullptr, "Kfprov", "Test", "Profile", nullptr,
                                 nullptr, nullptr, "t@example.com", nullptr, out, len);
    }, &rc);
    // The leading 00 keeps the number positive, as c0 has its top bit set.
    const Bytes serial = FromHex("00c0ffee");
    // 2049 is the last year that certificates write as UTCTime; from 2050 on they use
    // GeneralizedTime.
    const DateTime nb{2024, 1, 1, 0, 0, 0, 0}, na{2049, 12, 31, 23, 59, 59, 0};
    Bytes tbs = Call([&](u8* out, u32* len) {
        // Version 2 means v3, which extensions require. The name serves as both issuer and
        // subject. Name, key and extensions are passed without lengths, so each must be one
        // complete DER element whose own header tells its size.
        return Cert_EncodeTBSCertificate(2, serial.data(), 4, KF_SIGN_SHA1_RSA, name.data(), &nb,
                                         &na, nullptr, name.data(), rsaPub.data(), exts.data(),
                                         out, len);
    }, &rc);
    EXPECT_EQ(rc, 0u);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t sigLen = 0;
    EXPECT_EQ(EVP_DigestSignInit(md, nullptr, EVP_sha1(), nullptr, key), 1);
    // The first call only asks for the largest signature size. The second one signs and sets
    // sigLen to the real length, which is what goes into the certificate.
    EXPECT_EQ(EVP_DigestSign(md, nullptr, &sigLen, tbs.data(), tbs.size()), 1);
    Bytes sig(sigLen);
    EXPECT_EQ(EVP_DigestSign(md, sig.data(), &sigLen, tbs.data(), tbs.size()), 1);
    EVP_MD_CTX_free(md);
    Bytes cert = Call([&](u8* out, u32* len) {
        // Takes the very bytes that were signed; any change to tbs after signing would break
        // verification. The algorithm id must be the one given to the TBS encoder, because
        // X509_verify rejects a certificate whose inner and outer algorithms differ.
        return Cert_EncodeCertificate(tbs.data(), static_cast<u32>(tbs.size()), KF_SIGN_SHA1_RSA,
                                      sig.data(), static_cast<u32>(sigLen), out, len);
    }, &rc);
    EXPECT_EQ(rc, 0u);
    return cert;
}

// Keeps the order of the certificate, and the callers compare whole vectors, so a reordered list
// counts as a difference. A certificate without the extension gives an empty vector.
std::vector<std::string> EkuOids(X509* x) {
    std::vector<std::string> out;
    auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x, NID_ext_key_usage, nullptr, nullptr));
    if (eku == nullptr) return out;
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i) {
        char buf[80];
        // The last argument, 1, forces dotted numbers; otherwise OpenSSL would return names for
        // the OIDs it knows.
        OBJ_obj2txt(buf, sizeof buf, sk_ASN1_OBJECT_value(eku, i), 1);
        out.emplace_back(buf);
    }
    EXTENDED_KEY_USAGE_free(eku);
    return out;
}

// Any other kind of name gives an empty string. The length is taken from the ASN1_STRING, so the
// copy does not depend on a terminating NUL.
std::string Uri(const GENERAL_NAME* g) {
    if (g->type != GEN_URI) return "";
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.uniformResourceIdentifier)),
                       static_cast<size_t>(ASN1_STRING_length(g->d.uniformResourceIdentifier)));
}

std::string FirstCrlUri(X509* x) {
    auto* cdp = static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(x, NID_crl_distribution_points, nullptr, nullptr));
    std::string out;
    if (cdp == nullptr) return out;
    for (int i = 0; i < sk_DIST_POINT_num(cdp) && out.empty(); ++i) {
        DIST_POINT* dp = sk_DIST_POINT_value(cdp, i);
        // Type 0 is a full name, a list of GENERAL_NAMEs; the other kind is relative to the CRL
        // issuer and has no list to walk. Points without a full name are skipped.
        if (dp->distpoint == nullptr || dp->distpoint->type != 0) continue;
        for (int j = 0; j < sk_GENERAL_NAME_num(dp->distpoint->name.fullname) && out.empty(); ++j)
            out = Uri(sk_GENERAL_NAME_value(dp->distpoint->name.fullname, j));
        // Only the first point with a full name counts. If it holds no URI, the result is empty
        // even when a later point has one.
        break;
    }
    CRL_DIST_POINTS_free(cdp);
    return out;
}

std::string OcspUri(X509* x) {
    auto* aia = static_cast<AUTHORITY_INFO_ACCESS*>(X509_get_ext_d2i(x, NID_info_access, nullptr, nullptr));
    std::string out;
    if (aia == nullptr) return out;
    for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(aia); ++i) {
        ACCESS_DESCRIPTION* ad = sk_ACCESS_DESCRIPTION_value(aia, i);
        // Other access methods, such as CA issuers, are passed over. The search ends at the first
        // OCSP entry, and if its location is not a URI the result is empty.
        if (OBJ_obj2nid(ad->method) == NID_ad_OCSP) {
            out = Uri(ad->location);
            break;
        }
    }
    AUTHORITY_INFO_ACCESS_free(aia);
    return out;
}

// The first otherName of the subject alternative name: its type OID and its value's DER.
std::pair<std::string, Bytes> OtherName(X509* x, std::string* dns) {
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
    std::pair<std::string, Bytes> out;
    if (names == nullptr) return out;
    // The loop goes on after the otherName is found, because a DNS name may follow it. If there
    // are several DNS names, dns ends up with the last one.
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
        if (g->type == GEN_DNS && dns != nullptr)
            *dns = std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName)),
                               static_cast<size_t>(ASN1_STRING_length(g->d.dNSName)));
        // A type OID already stored means the first otherName was taken, so later ones are
        // ignored.
        if (g->type != GEN_OTHERNAME || !out.first.empty()) continue;
        char buf[80];
        OBJ_obj2txt(buf, sizeof buf, g->d.otherName->type_id, 1);
        out.first = buf;
        unsigned char* p = nullptr;
        // Writes the value with its own tag and length but without the explicit wrapper around it,
        // so a UTF8String of 16 characters starts 0c 10. The callers rely on those two header
        // bytes.
        int len = i2d_ASN1_TYPE(g->d.otherName->value, &p);
        out.second.assign(p, p + len);
        OPENSSL_free(p);
    }
    GENERAL_NAMES_free(names);
    return out;
}

// Returns the inside of the extension's OCTET STRING, or an empty vector when the extension is
// absent. The data belongs to x, so it is copied and not freed.
Bytes ExtensionValue(X509* x, const char* oid) {
    ASN1_OBJECT* obj = OBJ_txt2obj(oid, 1);
    int at = X509_get_ext_by_OBJ(x, obj, -1);
    ASN1_OBJECT_free(obj);
    if (at < 0) return {};
    const ASN1_OCTET_STRING* v = X509_EXTENSION_get_data(X509_get_ext(x, at));
    return Bytes(v->data, v->data + v->length);
}

KeyPtr NewRsaKey() {
    // The bit count goes through a variadic argument list that reads a size_t; a plain int there
    // would be undefined behaviour.
    return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024}));
}

}  // namespace

TEST(Interop, OpenSslAcceptsEveryProfile) {
    KeyPtr key = NewRsaKey();
    ASSERT_TRUE(key);
    struct Case {
        // The two types with bit 0x80 set, 0x82 and 0x85, expect digital signature and
        // non-repudiation as their only key usages. The types from 1 to 9 without that bit all
        // expect key encipherment.
        u32 certType;
        ExtBuild ext;
        u32 keyUsage;                    // X509_get_key_usage bits
        bool ca;
        // In the order the encoder writes them, not sorted.
        std::vector<std::string> eku;
        std::string upn;
        std::string templateName;        // BMPString content as UTF-16BE hex
    } cases[] = {
        {0, {nullptr, nullptr, "http://crl.example/ca.crl", "http://ocsp.example/", true},
         KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION | KU_KEY_CERT_SIGN | KU_CRL_SIGN, true, {}, "", ""},
        {1, {"user@example.com", nullptr, nullptr, nullptr, false},
         KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT | KU_KEY_AGREEMENT, false,
         {"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4", "1.3.6.1.4.1.311.20.2.2"}, "user@example.com",
         "SmartcardUser"},
        {0x82, {nullptr, nullptr, "http://crl.example/s.crl", nullptr, true},
         KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION, false,
         {"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.4", "1.3.6.1.5.5.7.3.2"}, "", ""},
        {3, {nullptr, nullptr, nullptr, "http://ocsp.example/3", false},
         KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT | KU_KEY_AGREEMENT, false,
         {"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.4", "1.3.6.1.5.5.7.3.2"}, "", ""},
        {4, {nullptr, nullptr, nullptr, nullptr, true},
         KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT | KU_KEY_AGREEMENT, false,
         {"1.3.6.1.5.5.7.3.3", "1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4", "1.3.6.1.4.1.311.20.2.2"}, "", ""},
        {0x85, {nullptr, nullptr, nullptr, nullptr, false}, KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION,
         false, {"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4", "1.3.6.1.4.1.311.20.2.2"}, "", ""},
        {6, {nullptr, nullptr, nullptr, nullptr, false},
         KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT | KU_KEY_AGREEMENT, false,
         {"1.3.6.1.5.5.7.3.9"}, "", ""},
        {7, {nullptr, nullptr, "http://crl.example/7.crl", nullptr, true},
         KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT | KU_KEY_AGREEMENT | KU_CRL_SIGN,
         false, {}, "", ""},
        {8, {"00112233-4455-6677-8899-AABBCCDDEEFF", "dc.example.com", nullptr, nullptr, true},
         KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT, false,
         {"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.4", "1.3.6.1.5.5.7.3.2"}, "", "DomainController"},
        {9, {nullptr, nullptr, nullptr, nullptr, false},
         KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT | KU_KEY_AGREEMENT, false, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certType);
        Bytes der = BuildAndSign(key.get(), c.certType, c.ext);
        X509Ptr x = Parse(der);
        // A failed parse ends the whole test, so the remaining profiles are not run.
        ASSERT_TRUE(x);
        // Checks the signature only, not dates or a chain. It passes only if the TBS bytes inside
        // the certificate are still those that were signed.
        EXPECT_EQ(X509_verify(x.get(), key.get()), 1);
        EXPECT_EQ(X509_get_version(x.get()), 2);
        // OpenSSL returns all bits set when the extension is missing, so a certificate without key
        // usage fails here too.
        EXPECT_EQ(X509_get_key_usage(x.get()), c.keyUsage);
        EXPECT_EQ((X509_get_extension_flags(x.get()) & EXFLAG_CA) != 0, c.ca);
        // OpenSSL sets this flag when it finds an extension it cannot decode or whose values are
        // inconsistent.
        EXPECT_EQ(X509_get_extension_flags(x.get()) & EXFLAG_INVALID, 0u);
        EXPECT_EQ(EkuOids(x.get()), c.eku);
        EXPECT_EQ(FirstCrlUri(x.get()), c.ext.crl ? c.ext.crl : "");
        EXPECT_EQ(OcspUri(x.get()), c.ext.ocsp ? c.ext.ocsp : "");
        const ASN1_OCTET_STRING* skid = X509_get0_subject_key_id(x.get());
        const ASN1_OCTET_STRING* akid = X509_get0_authority_key_id(x.get());
        // Checked in both directions: identifiers must be there when asked for and absent when
        // not.
        EXPECT_EQ(skid != nullptr, c.ext.keyIds);
        EXPECT_EQ(akid != nullptr, c.ext.keyIds);
        if (c.ext.keyIds && skid != nullptr) {
            // OpenSSL's own key identifier of the key (RFC 5280 method 1).
            unsigned char md[20];
            unsigned int mdLen = 0;
            // Hashes the content of the public key BIT STRING without tag, length or unused-bits
            // octet. It must equal what Cert_GenerateKeyID made from modulus and exponent alone.
            X509_pubkey_digest(x.get(), EVP_sha1(), md, &mdLen);
            EXPECT_EQ(ToHex(skid->data, static_cast<size_t>(skid->length)), ToHex(md, mdLen));
        }
        std::string dns;
        auto other = OtherName(x.get(), &dns);
        if (!c.upn.empty()) {
            EXPECT_EQ(other.first, "1.3.6.1.4.1.311.20.2.3");
            EXPECT_EQ(ToHex(other.second), "0c" + ToHex(Bytes{static_cast<u8>(c.upn.size())}) +
                                               ToHex(FromText(c.upn)));
        }
        if (c.certType == 8) {
            EXPECT_EQ(other.first, "1.3.6.1.4.1.311.25.1");
            // 04 10 is an OCTET STRING of 16 bytes. The first three GUID fields are stored
            // little-endian, so 00112233 becomes 33221100, 4455 becomes 5544 and 6677 becomes
            // 7766; the last eight bytes keep their order.
            EXPECT_EQ(ToHex(other.second), "041033221100554477668899aabbccddeeff");
            EXPECT_EQ(dns, "dc.example.com");
        }
        Bytes tmpl = ExtensionValue(x.get(), "1.3.6.1.4.1.311.20.2");
        if (c.templateName.empty()) {
            // A profile without a template name must leave the extension out, not write an empty
            // one.
            EXPECT_TRUE(tmpl.empty());
        } else {
            const u8* p = tmpl.data();
            // Fails on any string type other than BMPString, so this checks the encoding as well
            // as the text.
            ASN1_BMPSTRING* bmp = d2i_ASN1_BMPSTRING(nullptr, &p, static_cast<long>(tmpl.size()));
            ASSERT_NE(bmp, nullptr);
            unsigned char* utf8 = nullptr;
            // Turns the two-byte characters into UTF-8, so the table can hold the template name as
            // ordinary text.
            int len = ASN1_STRING_to_UTF8(&utf8, bmp);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(len)), c.templateName);
            OPENSSL_free(utf8);
            ASN1_BMPSTRING_free(bmp);
        }
        // And our parser reads back what we built.
        u32 rc = 0;
        Bytes crl = Call([&](u8* out, u32* len) {
            return Cert_GetCertInfo(der.data(), static_cast<u32>(der.size()), CERT_ITEM_CRL_URL, out, len);
        }, &rc);
        // Call returns no bytes when the item fails, and Text turns that into an empty string, so
        // a profile without a CRL address compares equal whether the item fails or comes back
        // empty.
        EXPECT_EQ(Text(crl), c.ext.crl ? c.ext.crl : "");
        Bytes upn = Call([&](u8* out, u32* len) {
            return Cert_GetCertInfo(der.data(), static_cast<u32>(der.size()), CERT_ITEM_UPN, out, len);
        }, &rc);
        // Type 8 has an otherName as well, but it holds a GUID and c.upn is empty, so the parser
        // must tell the two apart by the type OID.
        EXPECT_EQ(Text(upn), c.upn);
    }
}

namespace {

// Returns the last entry of the given kind, as a repeated attribute is expected to end up in
// RdnName with its last value. Each search resumes after the index passed in, and -1 means none
// left; with no entry at all the result is an empty string.
std::string NameField(const X509_NAME* name, int nid) {
    int at = X509_NAME_get_index_by_NID(name, nid, -1), last = at;
    while (at >= 0) {
        last = at;
        at = X509_NAME_get_index_by_NID(name, nid, at);
    }
    if (last < 0) return "";
    const ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, last));
    if (ASN1_STRING_type(s) == V_ASN1_BMPSTRING || ASN1_STRING_type(s) == V_ASN1_UTF8STRING) {
        unsigned char* utf8 = nullptr;
        int n = ASN1_STRING_to_UTF8(&utf8, s);
        std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
        OPENSSL_free(utf8);
        // Cut at 63 bytes, the longest text expected in an RdnName field. The limit counts bytes,
        // not characters: 21 three-byte characters still fit. Strings of other types are returned
        // below as stored and uncut.
        return out.substr(0, 63);
    }
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<size_t>(ASN1_STRING_length(s)));
}

// Goes through Call, so every item read this way is also checked for a size query that agrees with
// the real read. A failing item gives an empty result with its code in *rc.
Bytes Item(const Bytes& der, u32 item, u32* rc) {
    return Call([&](u8* out, u32* len) {
        return Cert_GetCertInfo(der.data(), static_cast<u32>(der.size()), item, out, len);
    }, rc);
}

// Builds the 8 bytes expected for a date: a two-byte year in host order, one byte each for month,
// day, hour, minute and second, and a final zero. struct tm counts years from 1900 and months from
// 0, so 124 and 0 become 2024 and 1.
Bytes DateBytes(const ASN1_TIME* t) {
    struct tm tm {};
    ASN1_TIME_to_tm(t, &tm);
    u16 year = static_cast<u16>(tm.tm_year + 1900);
    Bytes b(8, 0);
    std::memcpy(b.data(), &year, 2);
    b[2] = static_cast<u8>(tm.tm_mon + 1);
    b[3] = static_cast<u8>(tm.tm_mday);
    b[4] = static_cast<u8>(tm.tm_hour);
    b[5] = static_cast<u8>(tm.tm_min);
    b[6] = static_cast<u8>(tm.tm_sec);
    return b;
}

}  // namespace

TEST(Interop, EveryItemEqualsOpenSsl) {
    // Must be in place before any name is read: the provider returns text in the thread's code
    // page, while NameField converts to UTF-8.
    ThreadLocale loc("C.UTF-8");
    KF_REQUIRE_LOCALE(loc);
    for (const char* file : {"rsa_wide.der", "rsa_v1.der", "ec_ou.der", "ca.der"}) {
        SCOPED_TRACE(file);
        Bytes der = ReadCertFile(file);
        X509Ptr x = Parse(der);
        ASSERT_TRUE(x);
        u32 rc = 0;
        Bytes v = Item(der, CERT_ITEM_VERSION, &rc);
        // The version is a four-byte little-endian number counted from 0, so a v3 certificate
        // gives 02 00 00 00.
        EXPECT_EQ(ToHex(v), ToHex(Bytes{static_cast<u8>(X509_get_version(x.get())), 0, 0, 0}));
        BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x.get()), nullptr);
        // BnBytes has no sign byte, so a serial stored as 00 c0 must come back from the provider
        // as c0.
        EXPECT_EQ(ToHex(Item(der, CERT_ITEM_SERIAL, &rc)), ToHex(BnBytes(serial)));
        BN_free(serial);
        EXPECT_EQ(ToHex(Item(der, CERT_ITEM_ISSUER_DER, &rc)),
                  ToHex(Der(i2d_X509_NAME, X509_get_issuer_name(x.get()))));
        EXPECT_EQ(ToHex(Item(der, CERT_ITEM_SUBJECT_DER, &rc)),
                  ToHex(Der(i2d_X509_NAME, X509_get_subject_name(x.get()))));
        EXPECT_EQ(ToHex(Item(der, CERT_ITEM_NOT_BEFORE, &rc)), ToHex(DateBytes(X509_get0_notBefore(x.get()))));
        EXPECT_EQ(ToHex(Item(der, CERT_ITEM_NOT_AFTER, &rc)), ToHex(DateBytes(X509_get0_notAfter(x.get()))));
        // The signature algorithm by its OID text: the ids of the table, 58 for one outside it.
        char sigOid[80];
        OBJ_obj2txt(sigOid, sizeof sigOid, X509_get0_tbs_sigalg(x.get())->algorithm, 1);
        struct {
            const char* oid;
            u32 id;
        } sigIds[] = {{"1.2.840.113549.1.1.5", 6}, {"1.2.840.10045.4.3.2", 0x1044}};
        Bytes sigAlg = Item(der, CERT_ITEM_SIGNATURE_ALG, &rc);
        // Assumes an unknown algorithm until a row matches. With 58 expected, the value is not
        // compared, as Call returns no bytes on failure.
        u32 wantRc = 58, wantId = 0;
        for (auto& row : sigIds) {
            if (std::strcmp(row.oid, sigOid) != 0) continue;
            wantRc = 0;
            wantId = row.id;
        }
        EXPECT_EQ(rc, wantRc) << sigOid;
        if (rc == 0) {
            // Low byte first: 0x1044 is expected as 44 10 00 00.
            EXPECT_EQ(ToHex(sigAlg), ToHex(Bytes{static_cast<u8>(wantId),
                                                 static_cast<u8>(wantId >> 8), 0, 0}));
        }
        const ASN1_BIT_STRING *issuerUid = nullptr, *subjectUid = nullptr;
        // The pointers stay null when the certificate has no unique identifiers, and then the item
        // must come back empty. They belong to x and are not freed.
        X509_get0_uids(x.get(), &issuerUid, &subjectUid);
        EXPECT_EQ(ToHex(Item(der, CERT_ITEM_ISSUER_UID, &rc)),
                  issuerUid ? ToHex(issuerUid->data, static_cast<size_t>(issuerUid->length)) : "");
        EXPECT_EQ(ToHex(Item(der, CERT_ITEM_SUBJECT_UID, &rc)),
                  subjectUid ? ToHex(subjectUid->data, static_cast<size_t>(subjectUid->length)) : "");
        ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(x.get());
        // bits->data starts after the unused-bits octet, so the item is the bare key: a DER
        // RSAPublicKey for RSA, or the point with its marker for EC.
        EXPECT_EQ(ToHex(Item(der, CERT_ITEM_PUBLIC_KEY, &rc)),
                  ToHex(bits->data, static_cast<size_t>(bits->length)));
        EVP_PKEY* pk = X509_get0_pubkey(x.get());
        if (EVP_PKEY_get_base_id(pk) == EVP_PKEY_RSA) {
            BIGNUM *n = nullptr, *e = nullptr;
            EVP_PKEY_get_bn_param(pk, "n", &n);
            EVP_PKEY_get_bn_param(pk, "e", &e);
            EXPECT_EQ(ToHex(Item(der, CERT_ITEM_KEY_VALUE, &rc)), ToHex(BnBytes(n)));
            EXPECT_EQ(ToHex(Item(der, CERT_ITEM_RSA_EXPONENT, &rc)), ToHex(BnBytes(e)));
            BN_free(n);
            BN_free(e);
        } else {
            // Skips the 0x04 marker, so the key value of a 65-byte point is its 64 coordinate
            // bytes.
            EXPECT_EQ(ToHex(Item(der, CERT_ITEM_KEY_VALUE, &rc)),
                      ToHex(bits->data + 1, static_cast<size_t>(bits->length - 1)));
        }
        const ASN1_OCTET_STRING* skid = X509_get0_subject_key_id(x.get());
        EXPECT_EQ(ToHex(Item(der, CERT_ITEM_SUBJECT_KEY_ID, &rc)),
                  skid ? ToHex(skid->data, static_cast<size_t>(skid->length)) : "");
        const ASN1_OCTET_STRING* akid = X509_get0_authority_key_id(x.get());
        EXPECT_EQ(ToHex(Item(der, CERT_ITEM_AUTHORITY_KEY_ID, &rc)),
                  akid ? ToHex(akid->data, static_cast<size_t>(akid->length)) : "");
        EXPECT_EQ(Text(Item(der, CERT_ITEM_CRL_URL, &rc)), FirstCrlUri(x.get()));
        EXPECT_EQ(Text(Item(der, CERT_ITEM_OCSP_URL, &rc)), OcspUri(x.get()));
        auto other = OtherName(x.get(), nullptr);
        EXPECT_EQ(Text(Item(der, CERT_ITEM_UPN, &rc)),
                  other.second.size() > 2 ? std::string(other.second.begin() + 2, other.second.end()) : "");
        Bytes ou = ExtensionValue(x.get(), "1.3.6.1.4.1.5315.100.5.1");
        EXPECT_EQ(Text(Item(der, CERT_ITEM_OU_EXTENSION, &rc)),
                  ou.size() > 2 ? std::string(ou.begin() + 2, ou.end()) : "");
        // The key algorithm: its id from the OID, its parameters whole.
        X509_PUBKEY* xpk = X509_get_X509_PUBKEY(x.get());
        X509_ALGOR* algor = nullptr;
        // Only the algorithm is asked for. It points into the certificate's own key structure, so
        // algor must not be freed.
        X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &algor, xpk);
        unsigned char* p = nullptr;
        int algLen = i2d_X509_ALGOR(algor, &p);
        Bytes algDer(p, p + algLen);
        OPENSSL_free(p);
        std::vector<Bytes> parts = Elements(algDer);
        // The AlgorithmIdentifier must have both an OID and parameters, since parts[1] is read
        // next. The parameters are compared as a whole element, with tag and length.
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(ToHex(Item(der, CERT_ITEM_KEY_PARAMS, &rc)), ToHex(parts[1]));
        u32 keyAlg = 0;
        Bytes ka = Item(der, CERT_ITEM_KEY_ALG, &rc);
        ASSERT_EQ(ka.size(), 4u);
        std::memcpy(&keyAlg, ka.data(), 4);
        // A key that is not RSA is expected to be elliptic-curve, so adding a fixture with another
        // key type needs a change here.
        EXPECT_EQ(keyAlg, EVP_PKEY_get_base_id(pk) == EVP_PKEY_RSA ? 1u : 0x1040u);
        // Names, field by field (texts in UTF-8 under this locale, T61 bytes as stored).
        struct NameItem {
            u32 item;
            const X509_NAME* name;
        } names[] = {{CERT_ITEM_ISSUER_NAME, X509_get_issuer_name(x.get())},
                     {CERT_ITEM_SUBJECT_NAME, X509_get_subject_name(x.get())}};
        for (const NameItem& ni : names) {
            RdnName n;
            u32 len = 0;
            // Fills the caller's structure directly, without the size query that Item makes. len
            // is 0 on entry and success is still expected, so the buffer has to be a full RdnName
            // whatever len says.
            ASSERT_EQ(Cert_GetCertInfo(der.data(), static_cast<u32>(der.size()), ni.item,
                                       reinterpret_cast<u8*>(&n), &len), 0u);
            EXPECT_EQ(std::string(n.commonName), NameField(ni.name, NID_commonName));
            EXPECT_EQ(std::string(n.surname), NameField(ni.name, NID_surname));
            EXPECT_EQ(std::string(n.givenName), NameField(ni.name, NID_givenName));
            EXPECT_EQ(std::string(n.country), NameField(ni.name, NID_countryName));
            EXPECT_EQ(std::string(n.stateOrProvince), NameField(ni.name, NID_stateOrProvinceName));
            EXPECT_EQ(std::string(n.locality), NameField(ni.name, NID_localityName));
            EXPECT_EQ(std::string(n.organization), NameField(ni.name, NID_organizationName));
            EXPECT_EQ(std::string(n.organizationalUnit), NameField(ni.name, NID_organizationalUnitName));
            EXPECT_EQ(std::string(n.title), NameField(ni.name, NID_title));
            EXPECT_EQ(std::string(n.email), NameField(ni.name, NID_pkcs9_emailAddress));
        }
    }
}

#endif
