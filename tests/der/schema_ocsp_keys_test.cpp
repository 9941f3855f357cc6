// OCSP requests and responses made by the openssl tool, RSA private keys and ECDSA signatures
// made by OpenSSL, and ECC values: decoded, checked against OpenSSL and re-encoded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "der_records.h"
#include "fixture_util.h"

#ifdef KF_HAVE_OPENSSL
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#endif

namespace {

using kftest::Bytes;
using kftest::BlobBytes;
using kftest::Decoded;
using kftest::ToHex;
using namespace kf;

TEST(Fixtures, OcspRequest) {
    Bytes req = kftest::ReadDerFile("ocsp_req.der");
    // Without a signature the request does not round-trip: the zero Signature record still has
    // its mandatory SignAlgId (30 00), so the optional [0] is written. Its TBSRequest does.
    Decoded whole;
    ASSERT_EQ(whole.decode(KF_STRUCT_OCSP_REQ, req), 0u);
    EXPECT_EQ(ToHex(BlobBytes(whole.as<OCSPReqRec>().tbsOCSPReq)), ToHex(kftest::Child(req, 0)));
    EXPECT_EQ(whole.as<OCSPReqRec>().signature.signature.length, 0u);
    Bytes tbs = kftest::Child(req, 0);
    kftest::RoundTrip(KF_STRUCT_TBS_OCSP_REQ, tbs, "TBSRequest");
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_TBS_OCSP_REQ, tbs), 0u);
    const auto& t = d.as<TBSOCSPReqRec>();
    EXPECT_EQ(t.version, 0u);
    EXPECT_EQ(t.reqName.selector, 0u);
    // Neither version nor requestorName is encoded, so the request list is child 0 and the [2]
    // extensions are child 1. reqExtens.whole starts inside the [2] wrapper, hence Content on the
    // next line.
    EXPECT_EQ(ToHex(BlobBytes(t.reqList.whole)), ToHex(kftest::Child(tbs, 0)));
    EXPECT_EQ(ToHex(BlobBytes(t.reqExtens.whole)), ToHex(kftest::Content(kftest::Child(tbs, 1))));
    Bytes request = kftest::Path(tbs, {0, 0});
    kftest::RoundTrip(KF_STRUCT_REQ_CERT, request, "Request");
    Decoded one;
    ASSERT_EQ(one.decode(KF_STRUCT_REQ_CERT, request), 0u);
    const auto& id = one.as<ReqCertRec>().certID;
    EXPECT_STREQ(id.hashAlgid.algorithm, "1.3.14.3.2.26");
    // The top bit is set, so DER writes this serial as 02 05 00 c0 ff ee 01; the record drops the
    // sign byte.
    EXPECT_EQ(ToHex(BlobBytes(id.serialNum)), "c0ffee01");
    // 0x6D takes the requests for algorithm identifiers, so a real request list is refused.
    EXPECT_EQ(d.decode(KF_STRUCT_TBS_OCSP_REQ_EXT, tbs), 56u);
#ifdef KF_HAVE_OPENSSL
    const unsigned char* p = req.data();
    OCSP_REQUEST* ref = d2i_OCSP_REQUEST(nullptr, &p, static_cast<long>(req.size()));
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(OCSP_request_onereq_count(ref), 1);
    ASN1_OCTET_STRING* nameHash = nullptr;
    ASN1_OCTET_STRING* keyHash = nullptr;
    ASN1_INTEGER* serial = nullptr;
    ASN1_OBJECT* md = nullptr;
    // The four results point into ref, so they are compared before OCSP_REQUEST_free.
    OCSP_id_get0_info(&nameHash, &md, &keyHash, &serial, OCSP_onereq_get0_id(OCSP_request_onereq_get0(ref, 0)));
    EXPECT_EQ(kftest::V(id.hashAlgid.algorithm), kftest::OidText(md));
    EXPECT_EQ(ToHex(BlobBytes(id.issuerNameHash)), ToHex(kftest::StringBytes(nameHash)));
    EXPECT_EQ(ToHex(BlobBytes(id.issuerKeyHash)), ToHex(kftest::StringBytes(keyHash)));
    EXPECT_EQ(ToHex(BlobBytes(id.serialNum)), ToHex(kftest::StringBytes(serial)));
    EXPECT_EQ(OCSP_REQUEST_get_ext_count(ref), 1);   // the nonce
    OCSP_REQUEST_free(ref);
#endif
}

TEST(Fixtures, SignedOcspRequest) {
    Bytes req = kftest::ReadDerFile("ocsp_req_signed.der");
    kftest::RoundTrip(KF_STRUCT_OCSP_REQ, req, "signed OCSPRequest");
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_OCSP_REQ, req), 0u);
    const auto& sig = d.as<OCSPReqRec>().signature;
    EXPECT_STREQ(sig.signAlgId.algorithm, "1.2.840.113549.1.1.11");
    // 128 bytes is the signature size of a 1024-bit RSA key.
    EXPECT_EQ(sig.signature.length, 128u);
    ASSERT_EQ(sig.certs.count, 1u);
    const DerBlob& cert = *static_cast<const DerBlob*>(sig.certs.items);
    Decoded c;
    EXPECT_EQ(c.decode(KF_STRUCT_CERT, cert.data, cert.length, DECODE_NOCOPY), 0u);
    // The request names its requestor, and 0x6C's ReqName has no alternative to take it.
    EXPECT_EQ(c.decode(KF_STRUCT_TBS_OCSP_REQ, kftest::Child(req, 0)), 56u);
}

TEST(Fixtures, OcspResponses) {
    Bytes resp = kftest::ReadDerFile("ocsp_resp.der");
    Decoded d;
    // OCSPResponseStatus is ENUMERATED; the schema's respStatus is an INTEGER.
    EXPECT_EQ(d.decode(KF_STRUCT_OCSP_RESP, resp), 56u);
    Bytes asInteger = resp;
    ASSERT_EQ(asInteger.at(4), 0x0A);
    // A header of 30 82 and two length bytes fills offsets 0 to 3, which puts the status tag at
    // offset 4. ENUMERATED and INTEGER encode their content alike, so changing the tag alone is
    // enough; the assertion above guards the offset.
    asInteger[4] = 0x02;
    kftest::RoundTrip(KF_STRUCT_OCSP_RESP, asInteger, "OCSPResponse");
    ASSERT_EQ(d.decode(KF_STRUCT_OCSP_RESP, asInteger), 0u);
    EXPECT_EQ(d.as<OCSPRespRec>().respStatus, 0u);
    EXPECT_STREQ(d.as<OCSPRespRec>().respBytes.respType, "1.3.6.1.5.5.7.48.1.1");

    // Child 1 of the response is [0], its child 0 the ResponseBytes SEQUENCE, and child 1 of that
    // the OCTET STRING. Content strips the OCTET STRING header and leaves the BasicOCSPResponse.
    Bytes basic = kftest::Content(kftest::Path(resp, {1, 0, 1}));
    EXPECT_EQ(ToHex(BlobBytes(d.as<OCSPRespRec>().respBytes.response)), ToHex(basic));
    kftest::RoundTrip(KF_STRUCT_OCSP_BASIC_RESP, basic, "BasicOCSPResponse");
    ASSERT_EQ(d.decode(KF_STRUCT_OCSP_BASIC_RESP, basic), 0u);
    const auto& b = d.as<OCSPBaseRespRec>();
    EXPECT_STREQ(b.signAlgId.algorithm, "1.2.840.113549.1.1.11");
    ASSERT_EQ(b.certs.count, 1u);
    EXPECT_EQ(ToHex(BlobBytes(*static_cast<const DerBlob*>(b.certs.items))),
              ToHex(kftest::ReadDerFile("ca.der")));
    // ResponderID byName is [1] EXPLICIT Name; the schema's CASE wants another [1] inside.
    Bytes data = kftest::Child(basic, 0);
    Decoded rd;
    EXPECT_EQ(rd.decode(KF_STRUCT_TBS_OCSP_RESP, data), 56u);
    EXPECT_EQ(rd.decode(KF_STRUCT_TBS_OCSP_RESP_EXT, data), 56u);
    // A revocation reason is ENUMERATED; the schema's revokReason is an INTEGER.
    EXPECT_EQ(rd.decode(KF_STRUCT_SINGLE_RESP, kftest::Path(data, {2, 0})), 56u);

    // The status "unknown" ([2] IMPLICIT NULL) decodes. (It does not round-trip: the schema's
    // NextUpdate is mandatory, so the zero time is written.)
    Bytes unknown = kftest::ReadDerFile("ocsp_resp_unknown.der");
    // Unwraps the BasicOCSPResponse as above and takes its child 0, the response data. With the
    // default version left out, the children there are responder, producedAt and responses, so {2,
    // 0} is the first single response.
    Bytes single = kftest::Path(kftest::Child(kftest::Content(kftest::Path(unknown, {1, 0, 1})), 0), {2, 0});
    Decoded s;
    ASSERT_EQ(s.decode(KF_STRUCT_SINGLE_RESP, single), 0u);
    // The selector is one above the context tag: [2] gives 3.
    EXPECT_EQ(s.as<ResponseRec>().certStatus.selector, 3u);
    EXPECT_EQ(ToHex(BlobBytes(s.as<ResponseRec>().certID.serialNum)), "07");
#ifdef KF_HAVE_OPENSSL
    const unsigned char* p = unknown.data();
    OCSP_RESPONSE* ref = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(unknown.size()));
    ASSERT_NE(ref, nullptr);
    // get1 returns an object of its own that needs its own free, while thisUpdate below points
    // into bs and must be compared before bs is freed.
    OCSP_BASICRESP* bs = OCSP_response_get1_basic(ref);
    ASSERT_NE(bs, nullptr);
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    int reason = 0;
    int status = OCSP_single_get0_status(OCSP_resp_get0(bs, 0), &reason, nullptr, &thisUpdate, nullptr);
    EXPECT_EQ(status, V_OCSP_CERTSTATUS_UNKNOWN);
    kftest::ExpectTime(s.as<ResponseRec>().thisUpdate, thisUpdate);
    OCSP_BASICRESP_free(bs);
    OCSP_RESPONSE_free(ref);
#endif
}

TEST(Schema, EccEncedValueRoundTrip) {
    // The values cover the cases of INTEGER encoding: x has its top bit set and needs a sign byte,
    // y goes out unchanged, and c becomes a 32-byte 0x42 with leading zeros. m is an OCTET STRING
    // and is written as it is.
    Bytes x(32, 0x81), y(32, 0x01), c(32, 0x00), m(5, 0x7F);
    c[31] = 0x42;
    EccEncedRec rec = {kftest::BlobOf(x), kftest::BlobOf(y), kftest::BlobOf(c), kftest::BlobOf(m)};
    Bytes der;
    // The content adds up to 35 bytes for x, 34 for y, 3 for c and 7 for m: 79, the 4f in the
    // expected header.
    ASSERT_EQ(kftest::Encode(KF_STRUCT_ECC_ENCED, &rec, der), 0u);
    // X.690 8.3: 81.. gets a zero byte in front; the 31 leading zero bytes of C go.
    EXPECT_EQ(ToHex(der), "304f" "022100" + ToHex(x) + "0220" + ToHex(y) + "020142" "0205" + ToHex(m));
    kftest::RoundTrip(KF_STRUCT_ECC_ENCED, der, "EccEnced");
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_ECC_ENCED, der), 0u);
    EXPECT_EQ(ToHex(BlobBytes(d.as<EccEncedRec>().x)), ToHex(x));
    // The leading zeros dropped by the encoder do not come back: c went in with 32 bytes and
    // returns with one, so code that needs a fixed width has to pad it.
    EXPECT_EQ(ToHex(BlobBytes(d.as<EccEncedRec>().c)), "42");
}

TEST(Schema, GeneralNameOtherAlternatives) {
    // The selector is the context tag number plus one: a0 is [0] and gives 1, 83 is [3] and gives
    // 4, 88 is [8] and gives 9.
    struct Case {
        const char* hex;
        u32 selector;
    } cases[] = {
        {"a00a06032a0304a0030c0141", 1},          // otherName: type-id, [0] EXPLICIT value
        {"830378797a", 4},                        // x400Address (an IA5String here)
        {"a505a103020105", 6},                    // ediParty: partyName [1] IMPLICIT
        {"87047f000001", 8},                      // iPAddress 127.0.0.1
        {"88032a0304", 9},                        // registeredID 1.2.3.4
    };
    for (const Case& c : cases) {
        Bytes der = kftest::FromHex(c.hex);
        Decoded d;
        ASSERT_EQ(d.decode(KF_STRUCT_GENERAL_NAME, der), 0u) << c.hex;
        EXPECT_EQ(d.as<GeneralNameRec>().selector, c.selector) << c.hex;
        kftest::RoundTrip(KF_STRUCT_GENERAL_NAME, der, c.hex);
    }
    Bytes other = kftest::FromHex("a00a06032a0304a0030c0141");
    Decoded d;
    ASSERT_EQ(d.decode(KF_STRUCT_GENERAL_NAME, other), 0u);
    EXPECT_STREQ(d.as<GeneralNameRec>().otherName.typeId, "1.2.3.4");
    EXPECT_EQ(ToHex(BlobBytes(d.as<GeneralNameRec>().otherName.value)), "0c0141");
}

#ifdef KF_HAVE_OPENSSL
// Uses EXPECT because a gtest ASSERT can't stand in a function that returns a value. The BIGNUM is
// allocated by the call and freed here; the result is big-endian without leading zeros.
Bytes bnParam(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1) << name;
    Bytes b(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, b.data());
    BN_free(bn);
    return b;
}

// Fresh random keys vary which of the eight numbers need a sign byte in DER, so three rounds try
// more than one layout.
TEST(FixturesOpenSsl, RsaPrivateKeyMatchesOpenSsl) {
    for (int i = 0; i < 3; ++i) {
        EVP_PKEY* key = EVP_RSA_gen(1024);
        ASSERT_NE(key, nullptr);
        unsigned char* p = nullptr;
        int n = i2d_PrivateKey(key, &p);   // PKCS #1 RSAPrivateKey
        ASSERT_GT(n, 0);
        Bytes der(p, p + n);
        OPENSSL_free(p);
        kftest::RoundTrip(KF_STRUCT_RSA_PRIVATE_KEY, der, "RSAPrivateKey");
        Decoded d;
        ASSERT_EQ(d.decode(KF_STRUCT_RSA_PRIVATE_KEY, der), 0u);
        const auto& k = d.as<RsaPvivateKeyRec>();
        EXPECT_EQ(k.version, 0u);
        // Pairs record fields with OpenSSL's parameter names, in the order of RSAPrivateKey. The
        // pointers lead into d's record, so d must outlive the loop.
        const std::pair<const DerBlob*, const char*> fields[] = {
            {&k.modulus, "n"},          {&k.pubExp, "e"},          {&k.privExp, "d"},
            {&k.prime1, "rsa-factor1"}, {&k.prime2, "rsa-factor2"}, {&k.exponent1, "rsa-exponent1"},
            {&k.exponent2, "rsa-exponent2"}, {&k.coefficient, "rsa-coefficient1"}};
        for (const auto& [blob, name] : fields) EXPECT_EQ(ToHex(BlobBytes(*blob)), ToHex(bnParam(key, name))) << name;
        // 1024 bits are 128 bytes. The top bit of such a modulus is set, so its DER content has
        // 129, and the record leaves the 00 out.
        EXPECT_EQ(k.modulus.length, 128u);
        EVP_PKEY_free(key);
    }
}

TEST(FixturesOpenSsl, EcdsaSignaturesMatchOpenSsl) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    // r and s change with each signature, and about half of them have the top bit set, so 64
    // rounds make it very likely that INTEGERs with and without a sign byte both occur.
    for (int i = 0; i < 64; ++i) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key), 1);
        unsigned char msg[4] = {static_cast<unsigned char>(i), 1, 2, 3};
        size_t len = 0;
        // With no buffer this call only reports the largest possible size; the second one sets len
        // to the real size, often smaller. Without the resize below, leftover zero bytes would
        // follow the signature and spoil the byte-for-byte round trip.
        ASSERT_EQ(EVP_DigestSign(ctx, nullptr, &len, msg, sizeof msg), 1);
        Bytes sig(len);
        ASSERT_EQ(EVP_DigestSign(ctx, sig.data(), &len, msg, sizeof msg), 1);
        sig.resize(len);
        EVP_MD_CTX_free(ctx);
        kftest::RoundTrip(KF_STRUCT_ECC_SIGN, sig, "ECDSA-Sig-Value");
        const unsigned char* p = sig.data();
        ECDSA_SIG* ref = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
        ASSERT_NE(ref, nullptr);
        Decoded d;
        ASSERT_EQ(d.decode(KF_STRUCT_ECC_SIGN, sig), 0u);
        // r and s belong to ref, and their sizes carry no leading zeros, as the record's blobs
        // must not either.
        Bytes r(static_cast<size_t>(BN_num_bytes(ECDSA_SIG_get0_r(ref))));
        Bytes s(static_cast<size_t>(BN_num_bytes(ECDSA_SIG_get0_s(ref))));
        BN_bn2bin(ECDSA_SIG_get0_r(ref), r.data());
        BN_bn2bin(ECDSA_SIG_get0_s(ref), s.data());
        EXPECT_EQ(ToHex(BlobBytes(d.as<EccSignRec>().r)), ToHex(r));
        EXPECT_EQ(ToHex(BlobBytes(d.as<EccSignRec>().s)), ToHex(s));
        ECDSA_SIG_free(ref);
    }
    EVP_PKEY_free(key);
}
#endif

}  // namespace
