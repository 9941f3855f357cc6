// Certificates, their extension values and names, requests and CRLs made by the openssl tool
// (tests/data/der/make-fixtures.sh): decoded with the matching struct types, checked against
// OpenSSL's own parse, and re-encoded byte for byte where the schema keeps every member whole.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "der_records.h"
#include "fixture_util.h"

#ifdef KF_HAVE_OPENSSL
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#endif

namespace {

using kftest::Bytes;
using kftest::BlobBytes;
using kftest::Decoded;
using kftest::ToHex;
using namespace kf;

// The file loops run over this list, so a certificate added here must fit their checks: an RSA
// key, NULL signature parameters and a subject with one attribute per RDN. v1.der has neither the
// [0] version nor extensions.
const char* CERTS[] = {"leaf.der", "ca.der", "v1.der"};

TEST(Fixtures, CertificatesRoundTrip) {
    for (const char* file : CERTS) {
        Bytes cert = kftest::ReadDerFile(file);
        kftest::RoundTrip(KF_STRUCT_CERT, cert, file);
        Bytes tbs = kftest::Child(cert, 0);
        kftest::RoundTrip(KF_STRUCT_TBS_CERT, tbs, file);
        // 0x66 has no DEFAULT version: a version 1 certificate comes back with [0] 0 in it.
        if (std::string(file) != "v1.der") kftest::RoundTrip(KF_STRUCT_TBS_CERT_EXT, tbs, file);
        // 0xA0 is the tag of the optional [0] version. Without it the later fields move down by
        // one: the serial number from child 1 to child 0, the issuer from child 3 to child 2.
        bool hasVersion = kftest::Child(tbs, 0).at(0) == 0xA0;
        kftest::RoundTrip(KF_STRUCT_MULTI_INT, kftest::Child(tbs, hasVersion ? 1 : 0), file);
        kftest::RoundTrip(KF_STRUCT_NAME, kftest::Child(tbs, hasVersion ? 3 : 2), file);
    }
}

TEST(Fixtures, VersionOneCertificate) {
    Bytes tbs = kftest::Child(kftest::ReadDerFile("v1.der"), 0);
    for (u32 type : {u32{KF_STRUCT_TBS_CERT}, u32{KF_STRUCT_TBS_CERT_EXT}, u32{KF_STRUCT_TBS_CERT_SKIP}}) {
        Decoded d;
        ASSERT_EQ(d.decode(type, tbs), 0u);
        EXPECT_EQ(d.as<TBSCertRec>().version, 0u);
        EXPECT_EQ(d.as<TBSCertRec>().extensions.list.count, 0u);
        EXPECT_EQ(ToHex(BlobBytes(d.as<TBSCertRec>().serialNum)), "07");
    }
}

// Works out from the raw bytes where a 0x74 decode should stop: past the seven fields before the
// extensions and past the headers of [3] and of the SEQUENCE inside it, but not past the
// extensions themselves.
TEST(Fixtures, ExtensionsSkippedAfterTheirHeaders) {
    Bytes tbs = kftest::Child(kftest::ReadDerFile("leaf.der"), 0);
    Bytes exts = kftest::Child(tbs, 7);   // [3]
    ASSERT_EQ(exts.at(0), 0xA3);
    size_t before = 0;
    for (int i = 0; i < 7; ++i) before += kftest::Child(tbs, i).size();
    // The byte after the tag gives the header size: 0x82 means two length bytes follow (1 + 1 + 2
    // = 4), 0x81 one (3), and a value below 0x80 is the length itself (2). The TBS line handles
    // the first two forms, so the leaf's TBS must be at least 128 bytes long.
    u32 tbsHeader = tbs.size() > 0 && tbs[1] == 0x82 ? 4 : 3;
    u32 wrapper = exts[1] == 0x82 ? 4 : exts[1] == 0x81 ? 3 : 2;
    // The inner SEQUENCE starts right after the [3] header. With a3 81 b0 30 81 ad, for example,
    // wrapper and inner are both 3, and the 173 bytes of extensions that follow stay unread.
    u32 inner = exts[wrapper + 1] == 0x82 ? 4 : exts[wrapper + 1] == 0x81 ? 3 : 2;
    Decoded d;
    u32 consumed = 0;
    ASSERT_EQ(d.decode(KF_STRUCT_TBS_CERT_SKIP, tbs, DECODE_NOCOPY, &consumed), 0u);
    EXPECT_EQ(consumed, tbsHeader + before + wrapper + inner);
    EXPECT_EQ(d.as<TBSCertRec>().extensions.whole.length, 0u);
    EXPECT_EQ(d.as<TBSCertRec>().version, 2u);
    // Extensions are never written for 0x74: the encoding is the TBS without them.
    Bytes again;
    ASSERT_EQ(kftest::Encode(KF_STRUCT_TBS_CERT_SKIP, d.get(), again), 0u);
    // Holds while the shorter TBS needs as many length bytes as the full one. If its content fell
    // from 256 bytes or more to below that, the header would shrink from 4 bytes to 3 and the sum
    // would be one short.
    EXPECT_EQ(again.size() + exts.size(), tbs.size());
}

// The extension values of the leaf, each decoded with its struct type and re-encoded.
TEST(Fixtures, ExtensionValuesRoundTrip) {
    Bytes tbs = kftest::Child(kftest::ReadDerFile("leaf.der"), 0);
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_TBS_CERT_EXT, tbs), 0u);
    const auto& list = d.as<TBSCertRec>().extensions.list;
    ASSERT_EQ(list.count, 8u);
    kftest::RoundTrip(KF_STRUCT_EXTENSIONS, kftest::Content(kftest::Child(tbs, 7)), "Extensions");
    // Two struct types decode authorityKeyIdentifier, so its OID has two rows, and the loop below
    // goes on after a match instead of breaking off.
    struct Known {
        const char* oid;
        u32 structType;
    } known[] = {{"2.5.29.19", KF_STRUCT_BASIC_CONSTRAINTS}, {"2.5.29.17", KF_STRUCT_ALT_NAME},
                 {"2.5.29.37", KF_STRUCT_EXT_KEY_USAGE},     {"2.5.29.31", KF_STRUCT_CRL_DIST_POINTS},
                 {"1.3.6.1.5.5.7.1.1", KF_STRUCT_AUTH_INFO_ACCESS},
                 {"2.5.29.35", KF_STRUCT_AUTH_KEY_ID},       {"2.5.29.35", KF_STRUCT_AUTH_KEY_ID2}};
    u32 seen = 0;
    for (u32 i = 0; i < list.count; ++i) {
        const auto& ext = static_cast<const ExtensionRec*>(list.items)[i];
        for (const Known& k : known) {
            if (std::string(ext.extnID) != k.oid) continue;
            // extnValue is the content of the extension's OCTET STRING, itself a complete DER
            // element, so it decodes on its own.
            kftest::RoundTrip(k.structType, BlobBytes(ext.extnValue), k.oid);
            ++seen;
        }
    }
    // One hit per table row: five OIDs with one struct type and one with two. Without this count,
    // an extension that is absent or whose OID text differs would be passed over silently.
    EXPECT_EQ(seen, 7u);
}

#ifdef KF_HAVE_OPENSSL
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Gives back null when OpenSSL can't parse the bytes. d2i_X509 moves the pointer it is given,
// hence the local p. The X509 doesn't point into der, which may therefore be a temporary, as in
// NamesMatchOpenSsl.
X509Ptr parseCert(const Bytes& der) {
    const unsigned char* p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// With p null, i2d_X509_NAME allocates the buffer, leaves p at its start and returns the length.
// The bytes are copied before OPENSSL_free releases it.
Bytes nameDer(const X509_NAME* name) {
    unsigned char* p = nullptr;
    int n = i2d_X509_NAME(name, &p);
    Bytes b(p, p + n);
    OPENSSL_free(p);
    return b;
}

// Decodes in three steps, each fed by the one before: the certificate gives the raw TBS, the TBS
// gives the public key bits, and those decode as an RSA key.
TEST(FixturesOpenSsl, CertificateFieldsMatchOpenSsl) {
    for (const char* file : CERTS) {
        SCOPED_TRACE(file);
        Bytes der = kftest::ReadDerFile(file);
        X509Ptr x = parseCert(der);
        ASSERT_TRUE(x);
        Decoded cert;
        ASSERT_EQ(cert.decode(KF_STRUCT_CERT, der), 0u);
        const auto& c = cert.as<CertRec>();
        const ASN1_BIT_STRING* sig = nullptr;
        const X509_ALGOR* alg = nullptr;
        // The get0 calls in this test hand out pointers into x: they are not freed here and hold
        // only while x lives.
        X509_get0_signature(&sig, &alg, x.get());
        EXPECT_EQ(ToHex(c.signature.data, c.signature.length), ToHex(kftest::StringBytes(sig)));
        EXPECT_EQ(c.signature.unusedBits, 0u);
        const ASN1_OBJECT* algOid = nullptr;
        X509_ALGOR_get0(&algOid, nullptr, nullptr, alg);
        EXPECT_EQ(kftest::V(c.signAlgId.algorithm), kftest::OidText(algOid));
        // algparams keeps the whole element, header included: 05 00 is the DER NULL that goes with
        // these RSA signature algorithms.
        EXPECT_EQ(ToHex(BlobBytes(c.signAlgId.algparams)), "0500");

        Decoded tbs;
        ASSERT_EQ(tbs.decode(KF_STRUCT_TBS_CERT_EXT, c.toBeSigned.data, c.toBeSigned.length, DECODE_NOCOPY), 0u);
        const auto& t = tbs.as<TBSCertRec>();
        EXPECT_EQ(t.version, static_cast<u32>(X509_get_version(x.get())));
        EXPECT_EQ(ToHex(BlobBytes(t.serialNum)), ToHex(kftest::StringBytes(X509_get0_serialNumber(x.get()))));
        EXPECT_EQ(ToHex(BlobBytes(t.issuer)), ToHex(nameDer(X509_get_issuer_name(x.get()))));
        EXPECT_EQ(ToHex(BlobBytes(t.subject)), ToHex(nameDer(X509_get_subject_name(x.get()))));
        kftest::ExpectTime(t.vilidity.notBefore, X509_get0_notBefore(x.get()));
        kftest::ExpectTime(t.vilidity.notAfter, X509_get0_notAfter(x.get()));
        ASN1_OBJECT* keyAlg = nullptr;
        const unsigned char* pk = nullptr;
        int pkLen = 0;
        X509_PUBKEY_get0_param(&keyAlg, &pk, &pkLen, nullptr, X509_get_X509_PUBKEY(x.get()));
        EXPECT_EQ(kftest::V(t.pkInfo.algorithm.algorithm), kftest::OidText(keyAlg));
        EXPECT_EQ(ToHex(t.pkInfo.publicKey.data, t.pkInfo.publicKey.length),
                  ToHex(pk, static_cast<size_t>(pkLen)));
        // Equal counts keep i valid on both sides. For v1.der both are 0 and the loop doesn't run.
        ASSERT_EQ(t.extensions.list.count, static_cast<u32>(X509_get_ext_count(x.get())));
        for (u32 i = 0; i < t.extensions.list.count; ++i) {
            const auto& ext = static_cast<const ExtensionRec*>(t.extensions.list.items)[i];
            X509_EXTENSION* ref = X509_get_ext(x.get(), static_cast<int>(i));
            EXPECT_EQ(kftest::V(ext.extnID), kftest::OidText(X509_EXTENSION_get_object(ref)));
            EXPECT_EQ(ext.critical, static_cast<u32>(X509_EXTENSION_get_critical(ref)));
            EXPECT_EQ(ToHex(BlobBytes(ext.extnValue)), ToHex(kftest::StringBytes(X509_EXTENSION_get_data(ref))));
        }
        // The RSA public key inside the BIT STRING, as struct type 0x13.
        Decoded key;
        ASSERT_EQ(key.decode(KF_STRUCT_RSA_PUBLIC_KEY, t.pkInfo.publicKey.data, t.pkInfo.publicKey.length, 1), 0u);
        BIGNUM* n = nullptr;
        BIGNUM* e = nullptr;
        // Given a null BIGNUM pointer, EVP_PKEY_get_bn_param allocates one, which the caller has
        // to free.
        ASSERT_EQ(EVP_PKEY_get_bn_param(X509_get0_pubkey(x.get()), "n", &n), 1);
        ASSERT_EQ(EVP_PKEY_get_bn_param(X509_get0_pubkey(x.get()), "e", &e), 1);
        // BN_num_bytes counts no leading zeros, so the buffers hold the bare magnitude. DER puts
        // 00 before a modulus with its top bit set, and the comparison requires the record to
        // leave that byte out.
        Bytes nb(static_cast<size_t>(BN_num_bytes(n))), eb(static_cast<size_t>(BN_num_bytes(e)));
        BN_bn2bin(n, nb.data());
        BN_bn2bin(e, eb.data());
        BN_free(n);
        BN_free(e);
        EXPECT_EQ(ToHex(BlobBytes(key.as<RsaPubKeyRec>().modulus)), ToHex(nb));
        EXPECT_EQ(ToHex(BlobBytes(key.as<RsaPubKeyRec>().pubExp)), ToHex(eb));
    }
}

// A Name is a SEQUENCE of SETs of attributes and decodes into an array of arrays: the outer items
// are DerArray records, the inner ones RDNAttrRec.
TEST(FixturesOpenSsl, NamesMatchOpenSsl) {
    for (const char* file : CERTS) {
        SCOPED_TRACE(file);
        X509Ptr x = parseCert(kftest::ReadDerFile(file));
        const X509_NAME* ref = X509_get_subject_name(x.get());
        Bytes der = nameDer(ref);
        Decoded d;
        ASSERT_EQ(d.decode(KF_STRUCT_NAME, der), 0u);
        const auto& name = d.as<DerArray>();
        // OpenSSL counts attributes, the record counts RDNs. The two agree, and share the index i,
        // only because no RDN here has more than one attribute, which the loop asserts before it
        // dereferences rdn.items.
        ASSERT_EQ(name.count, static_cast<u32>(X509_NAME_entry_count(ref)));
        for (u32 i = 0; i < name.count; ++i) {
            const auto& rdn = static_cast<const DerArray*>(name.items)[i];
            ASSERT_EQ(rdn.count, 1u);
            const auto& attr = *static_cast<const RDNAttrRec*>(rdn.items);
            const X509_NAME_ENTRY* e = X509_NAME_get_entry(ref, static_cast<int>(i));
            EXPECT_EQ(kftest::V(attr.type), kftest::OidText(X509_NAME_ENTRY_get_object(e)));
            const ASN1_STRING* v = X509_NAME_ENTRY_get_data(e);
            // The selector tells which string type the value had: 5 for PrintableString, 13 for
            // UTF8String. Other types are expected to give 0.
            u32 wantSelector = ASN1_STRING_type(v) == V_ASN1_PRINTABLESTRING ? 5u
                               : ASN1_STRING_type(v) == V_ASN1_UTF8STRING   ? 13u
                                                                             : 0u;
            EXPECT_EQ(attr.value.selector, wantSelector);
            // UTF8String text arrives in the process code page: ASCII here, so unchanged.
            EXPECT_EQ(ToHex(BlobBytes(attr.value.value)), ToHex(kftest::StringBytes(v)));
        }
    }
}

// Decodes one extension value after another into the same d. Results must be checked before the
// next decode, which replaces what as<>() returns.
TEST(FixturesOpenSsl, ExtensionValuesMatchOpenSsl) {
    Bytes der = kftest::ReadDerFile("leaf.der");
    X509Ptr x = parseCert(der);
    // The values stay alive while the decoded records point into them.
    std::vector<Bytes> values;
    // The returned reference is good until the next call, since push_back may reallocate values;
    // the uses below pass it straight to a decode. The leaf must have the extension, as
    // X509_get_ext_by_NID returns -1 for an absent one.
    auto valueOf = [&](int nid) -> const Bytes& {
        int at = X509_get_ext_by_NID(x.get(), nid, -1);
        values.push_back(kftest::StringBytes(X509_EXTENSION_get_data(X509_get_ext(x.get(), at))));
        return values.back();
    };
    Decoded d;
    // subjectAltName: DNS and email, in order.
    ASSERT_EQ(d.decode(KF_STRUCT_ALT_NAME, valueOf(NID_subject_alt_name)), 0u);
    auto* san = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x.get(), NID_subject_alt_name, nullptr, nullptr));
    ASSERT_EQ(d.as<DerArray>().count, static_cast<u32>(sk_GENERAL_NAME_num(san)));
    for (u32 i = 0; i < d.as<DerArray>().count; ++i) {
        const auto& gn = static_cast<const GeneralNameRec*>(d.as<DerArray>().items)[i];
        const GENERAL_NAME* ref = sk_GENERAL_NAME_value(san, static_cast<int>(i));
        EXPECT_EQ(gn.selector, static_cast<u32>(ref->type + 1));   // GEN_EMAIL 1 -> [1] -> 2
        // d.ia5 is the right union member for email, DNS and URI names, so the leaf's
        // subjectAltName must hold no other kind.
        EXPECT_EQ(ToHex(BlobBytes(gn.text)), ToHex(kftest::StringBytes(ref->d.ia5)));
    }
    GENERAL_NAMES_free(san);
    // basicConstraints CA:FALSE: cA absent (0), no pathLen.
    ASSERT_EQ(d.decode(KF_STRUCT_BASIC_CONSTRAINTS, valueOf(NID_basic_constraints)), 0u);
    EXPECT_EQ(d.as<Constraints2Rec>().cA, 0u);
    EXPECT_EQ(d.as<Constraints2Rec>().pathLen.length, 0u);
    // extendedKeyUsage: serverAuth, clientAuth.
    ASSERT_EQ(d.decode(KF_STRUCT_EXT_KEY_USAGE, valueOf(NID_ext_key_usage)), 0u);
    ASSERT_EQ(d.as<DerArray>().count, 2u);
    EXPECT_STREQ(static_cast<const OidItem*>(d.as<DerArray>().items)[0].oid, "1.3.6.1.5.5.7.3.1");
    EXPECT_STREQ(static_cast<const OidItem*>(d.as<DerArray>().items)[1].oid, "1.3.6.1.5.5.7.3.2");
    // authorityInfoAccess: OCSP with a URI.
    ASSERT_EQ(d.decode(KF_STRUCT_AUTH_INFO_ACCESS, valueOf(NID_info_access)), 0u);
    ASSERT_EQ(d.as<DerArray>().count, 1u);
    const auto& ad = *static_cast<const AccessDescRec*>(d.as<DerArray>().items);
    EXPECT_STREQ(ad.accessMethod, "1.3.6.1.5.5.7.48.1");
    EXPECT_EQ(ad.accessLocation.selector, 7u);
    EXPECT_EQ(kftest::BlobText(ad.accessLocation.text), "http://ocsp.example.com/");
    // authorityKeyIdentifier: the key id is the CA's subjectKeyIdentifier.
    X509Ptr ca = parseCert(kftest::ReadDerFile("ca.der"));
    const ASN1_OCTET_STRING* caKeyId = X509_get0_subject_key_id(ca.get());
    for (u32 type : {u32{KF_STRUCT_AUTH_KEY_ID}, u32{KF_STRUCT_AUTH_KEY_ID2}}) {
        ASSERT_EQ(d.decode(type, valueOf(NID_authority_key_identifier)), 0u);
        EXPECT_EQ(ToHex(BlobBytes(d.as<CAkeyIdRec>().keyId)), ToHex(kftest::StringBytes(caKeyId)));
    }
    // The CA's basicConstraints: critical, CA:TRUE, pathlen 3.
    int at = X509_get_ext_by_NID(ca.get(), NID_basic_constraints, -1);
    Bytes caConstraints = kftest::StringBytes(X509_EXTENSION_get_data(X509_get_ext(ca.get(), at)));
    ASSERT_EQ(d.decode(KF_STRUCT_BASIC_CONSTRAINTS, caConstraints), 0u);
    EXPECT_EQ(d.as<Constraints2Rec>().cA, 1u);
    // pathLen holds the INTEGER's content bytes, so its length shows whether it was present: 1
    // here, 0 for the leaf.
    EXPECT_EQ(ToHex(BlobBytes(d.as<Constraints2Rec>().pathLen)), "03");
}
#endif

// Works from the outside in: request, CertificationRequestInfo, its one attribute, the attribute's
// one value, and the extension in that value. The count asserted at each level makes the
// dereference of items after it valid.
TEST(Fixtures, CertificationRequest) {
    Bytes req = kftest::ReadDerFile("req.der");
    kftest::RoundTrip(KF_STRUCT_CERT, req, "CertificationRequest");   // same outer shape
    Bytes info = kftest::Child(req, 0);
    kftest::RoundTrip(KF_STRUCT_TBS_CERT_REQ, info, "CertificationRequestInfo");
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_TBS_CERT_REQ, info), 0u);
    const auto& r = d.as<TBSCertReqRec>();
    EXPECT_EQ(r.version, 0u);
    ASSERT_EQ(r.attributes.count, 1u);
    const auto& attr = *static_cast<const AttributeRec*>(r.attributes.items);
    EXPECT_STREQ(attr.type, "1.2.840.113549.1.9.14");   // PKCS #9 extensionRequest
    ASSERT_EQ(attr.values.count, 1u);
    // The value is an Extensions SEQUENCE holding subjectAltName DNS:req.example.com.
    const DerBlob& value = *static_cast<const DerBlob*>(attr.values.items);
    Decoded exts;
    ASSERT_EQ(exts.decode(KF_STRUCT_EXTENSIONS, value.data, value.length, DECODE_NOCOPY), 0u);
    ASSERT_EQ(exts.as<DerArray>().count, 1u);
    const auto& san = *static_cast<const ExtensionRec*>(exts.as<DerArray>().items);
    EXPECT_STREQ(san.extnID, "2.5.29.17");
    // The [0] IMPLICIT attribute set, re-tagged as a plain SET, is struct type 0x30.
    Bytes set = kftest::Child(info, 3);
    // IMPLICIT tagging replaces only the SET's tag, so changing A0 to 31 gives a well-formed SET
    // with length and content untouched. set is a copy, and info stays as read.
    set[0] = 0x31;
    kftest::RoundTrip(KF_STRUCT_ATTRIBUTES, set, "Attributes");
}

// Decodes one TBSCertList with two struct types: whole keeps the revoked entries as raw bytes,
// decoded turns them into records. Both are compared with pieces cut from the file.
TEST(Fixtures, RevocationLists) {
    Bytes crl = kftest::ReadDerFile("crl_v1.der");
    kftest::RoundTrip(KF_STRUCT_CERT, crl, "CertificateList");
    Bytes tbs = kftest::Child(crl, 0);
    Decoded whole, decoded;
    ASSERT_EQ(whole.decode(KF_STRUCT_TBS_CERT_LIST, tbs), 0u);
    ASSERT_EQ(decoded.decode(KF_STRUCT_TBS_CERT_LIST_EXT, tbs), 0u);
    const auto& w = whole.as<TBSCertListRec>();
    const auto& e = decoded.as<TBSCertListRec>();
    // A version 1 list starts with the algorithm, so the entries are child 4, after issuer,
    // thisUpdate and nextUpdate.
    EXPECT_EQ(ToHex(BlobBytes(w.crlEntrys.whole)), ToHex(kftest::Child(tbs, 4)));
    EXPECT_EQ(w.crlExtensions.whole.length, 0u);
    ASSERT_EQ(e.crlEntrys.list.count, 1u);
    const auto& entry = *static_cast<const CrlEntryRec*>(e.crlEntrys.list.items);
    EXPECT_EQ(ToHex(BlobBytes(entry.certSerial)), "7f");
    EXPECT_EQ(entry.entryExts.length, 0u);
    // The entries alone, as struct types 0x69 and 0x68.
    Bytes entries = kftest::Child(tbs, 4);
    Decoded list;
    ASSERT_EQ(list.decode(KF_STRUCT_CRL_ENTRIES, entries), 0u);
    ASSERT_EQ(list.as<DerArray>().count, 1u);
    Decoded one;
    ASSERT_EQ(one.decode(KF_STRUCT_CRL_ENTRY, kftest::Child(entries, 0)), 0u);
    EXPECT_EQ(std::memcmp(&one.as<CrlEntryRec>().revokDate, &entry.revokDate, sizeof(DateTime)), 0);
    // A version 2 list has a version INTEGER, which the schema never matches: 56.
    Bytes tbs2 = kftest::Child(kftest::ReadDerFile("crl_v2.der"), 0);
    EXPECT_EQ(whole.decode(KF_STRUCT_TBS_CERT_LIST, tbs2), 56u);
    // Both failing decodes go into whole, whose record w is no longer needed. The OpenSSL checks
    // below still read e and entry, which belong to decoded, so decoded must not be reused here.
    EXPECT_EQ(whole.decode(KF_STRUCT_TBS_CERT_LIST_EXT, tbs2), 56u);

#ifdef KF_HAVE_OPENSSL
    const unsigned char* p = crl.data();
    X509_CRL* ref = d2i_X509_CRL(nullptr, &p, static_cast<long>(crl.size()));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ToHex(BlobBytes(e.issuer)), ToHex(nameDer(X509_CRL_get_issuer(ref))));
    kftest::ExpectTime(e.thisUpdate, X509_CRL_get0_lastUpdate(ref));
    kftest::ExpectTime(e.nextUpdate, X509_CRL_get0_nextUpdate(ref));
    // The stack and its entries belong to ref, so X509_CRL_free comes after the last comparison.
    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(ref);
    ASSERT_EQ(sk_X509_REVOKED_num(revoked), 1);
    X509_REVOKED* r = sk_X509_REVOKED_value(revoked, 0);
    EXPECT_EQ(ToHex(BlobBytes(entry.certSerial)),
              ToHex(kftest::StringBytes(X509_REVOKED_get0_serialNumber(r))));
    kftest::ExpectTime(entry.revokDate, X509_REVOKED_get0_revocationDate(r));
    X509_CRL_free(ref);
#endif
}

}  // namespace
