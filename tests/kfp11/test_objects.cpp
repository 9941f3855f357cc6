// Objects: fixed handles, attribute templates, search, certificates and key generation.
#include <cstring>

#include "p11_fixture.h"

namespace kfp11test {
namespace {

using Kfp11Objects = P11;

// Checks how objects are numbered, described, found, made and removed on one token. Handles follow
// from the id: a public key is id, its private key id + 2 and a certificate id + 4, so pair 2 with
// its certificate is 2, 4 and 6. There are places for two key pairs and three certificates, the
// third having no key. Each test logs in through UserSession and fills the places it needs before
// it looks at them. Private keys are seen only while the login lasts.
TEST_F(Kfp11Objects, KeyPairAndCertificateShareTheirIdAndHandlesAreFixed) {
    CK_SESSION_HANDLE s = UserSession();
    EXPECT_TRUE(Find(s, {}).empty());
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    ASSERT_EQ(GeneratePair(s, 2, 1024, &pub, &priv), CKR_OK);
    EXPECT_EQ(pub, 2u);
    EXPECT_EQ(priv, 4u);
    Bytes cert = TestCertificate();
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE type = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    // The id matches the key pair made above, which is what ties the certificate to it.
    CK_BYTE id = 2;
    // The template holds pointers to the locals above, so they must outlive the call.
    CK_ATTRIBUTE t[] = {{CKA_CLASS, &cls, sizeof cls},
                        {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                        {CKA_TOKEN, &yes, 1},
                        {CKA_ID, &id, 1},
                        {CKA_VALUE, cert.data(), cert.size()}};
    CK_OBJECT_HANDLE h = 0;
    ASSERT_EQ(f_->C_CreateObject(s, t, 5, &h), CKR_OK);
    EXPECT_EQ(h, 6u);
    // One search by id crosses all three classes and returns the handles in ascending order; the
    // comparison is sensitive to that order.
    EXPECT_EQ(Find(s, {{CKA_ID, &id, 1}}), (std::vector<CK_OBJECT_HANDLE>{2, 4, 6}));
    EXPECT_EQ(Attribute(s, 6, CKA_VALUE), cert);
    // The key's label and subject come from the certificate stored with it.
    EXPECT_EQ(Attribute(s, 2, CKA_LABEL), Attribute(s, 6, CKA_LABEL));
    EXPECT_EQ(Attribute(s, 4, CKA_SUBJECT), Attribute(s, 6, CKA_SUBJECT));
    EXPECT_EQ(Attribute(s, 2, CKA_MODULUS), Attribute(s, 4, CKA_MODULUS));

    // Without a login only the public objects are there, under the same handles.
    ASSERT_EQ(f_->C_Logout(s), CKR_OK);
    // Handle 4 drops out, but the certificate keeps 6: hiding an object does not renumber the
    // others.
    EXPECT_EQ(Find(s, {{CKA_ID, &id, 1}}), (std::vector<CK_OBJECT_HANDLE>{2, 6}));
    f_->C_Finalize(nullptr);
    ASSERT_EQ(f_->C_Initialize(nullptr), CKR_OK);
    // Finalising ended the old session, so a new one is needed. It is not logged in and finds the
    // public objects read back from the token's file.
    s = Open();
    EXPECT_EQ(Find(s, {}), (std::vector<CK_OBJECT_HANDLE>{2, 6}));
}

TEST_F(Kfp11Objects, AttributeTemplateRules) {
    CK_SESSION_HANDLE s = UserSession();
    ASSERT_EQ(GeneratePair(s, 1), CKR_OK);
    CK_BYTE small[4], big[256];
    CK_BBOOL flag = 0;
    CK_ULONG bits = 0;
    struct Case {
        CK_OBJECT_HANDLE object;
        CK_ATTRIBUTE_TYPE type;
        void* buf;
        CK_ULONG len;
        CK_RV rv;
        CK_ULONG outLen;
    };
    // A secret attribute is refused even when only its length is asked for, as with CKA_PRIME_1
    // and a null buffer. For a readable one, a null buffer returns the length, 1024 / 8 = 128
    // bytes for the modulus. Too small a buffer gets CK_UNAVAILABLE_INFORMATION and not the needed
    // length, so callers have to ask with null first. A private key and a public key differ in
    // what they know: CKA_VALUE is not an attribute of an RSA public key.
    const Case cases[] = {
        {3, CKA_PRIVATE_EXPONENT, big, sizeof big, CKR_ATTRIBUTE_SENSITIVE,
         CK_UNAVAILABLE_INFORMATION},
        {3, CKA_PRIME_1, nullptr, 0, CKR_ATTRIBUTE_SENSITIVE, CK_UNAVAILABLE_INFORMATION},
        {3, CKA_MODULUS, small, sizeof small, CKR_BUFFER_TOO_SMALL, CK_UNAVAILABLE_INFORMATION},
        {3, CKA_MODULUS, nullptr, 0, CKR_OK, 128},
        {3, CKA_SENSITIVE, &flag, 1, CKR_OK, 1},
        {3, CKA_EXTRACTABLE, &flag, 1, CKR_OK, 1},
        {1, CKA_MODULUS_BITS, &bits, sizeof bits, CKR_OK, sizeof bits},
        {1, CKA_PUBLIC_EXPONENT, big, sizeof big, CKR_OK, 3},
        {1, CKA_VALUE, big, sizeof big, CKR_ATTRIBUTE_TYPE_INVALID, CK_UNAVAILABLE_INFORMATION},
        {1, CKA_VENDOR_DEFINED, big, sizeof big, CKR_ATTRIBUTE_TYPE_INVALID,
         CK_UNAVAILABLE_INFORMATION},
    };
    for (const Case& c : cases) {
        // The call overwrites ulValueLen, so each case starts from a new record.
        CK_ATTRIBUTE a = {c.type, c.buf, c.len};
        EXPECT_EQ(f_->C_GetAttributeValue(s, c.object, &a, 1), c.rv) << std::hex << c.type;
        EXPECT_EQ(a.ulValueLen, c.outLen) << std::hex << c.type;
    }
    // bits was filled by the CKA_MODULUS_BITS case, so this can only be checked after the loop.
    EXPECT_EQ(bits, 1024u);
    // Every attribute of a template is answered, and the worst result reported.
    CK_OBJECT_CLASS cls = 0;
    // The refused attribute sits in the middle, which shows that the one after it is still
    // processed.
    CK_ATTRIBUTE many[] = {
        {CKA_CLASS, &cls, sizeof cls}, {CKA_COEFFICIENT, big, sizeof big}, {CKA_SIGN, &flag, 1}};
    EXPECT_EQ(f_->C_GetAttributeValue(s, 3, many, 3), CKR_ATTRIBUTE_SENSITIVE);
    EXPECT_EQ(cls, CKO_PRIVATE_KEY);
    EXPECT_EQ(flag, CK_TRUE);
    EXPECT_EQ(many[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    // Handle 7 is in the numbering but its certificate place is empty; 0x4000 lies outside the
    // numbering. Both give the same error.
    EXPECT_EQ(f_->C_GetAttributeValue(s, 7, many, 1), CKR_OBJECT_HANDLE_INVALID);
    EXPECT_EQ(f_->C_GetAttributeValue(s, 0x4000, many, 1), CKR_OBJECT_HANDLE_INVALID);

    // Nothing changes; re-stating a value is accepted.
    Bytes label = Attribute(s, 3, CKA_LABEL);
    CK_ATTRIBUTE same = {CKA_LABEL, label.data(), label.size()};
    EXPECT_EQ(f_->C_SetAttributeValue(s, 3, &same, 1), CKR_OK);
    // pValue is a plain void pointer, so the cast drops const from the literal; 7 is its length
    // without the NUL.
    CK_ATTRIBUTE other = {CKA_LABEL, (void*)"renamed", 7};
    EXPECT_EQ(f_->C_SetAttributeValue(s, 3, &other, 1), CKR_ATTRIBUTE_READ_ONLY);
}

TEST_F(Kfp11Objects, SearchTemplates) {
    CK_SESSION_HANDLE s = UserSession();
    ASSERT_EQ(GeneratePair(s, 1), CKR_OK);
    ASSERT_EQ(GeneratePair(s, 2), CKR_OK);
    CK_OBJECT_CLASS pubClass = CKO_PUBLIC_KEY;
    CK_KEY_TYPE rsa = CKK_RSA;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    CK_BYTE two = 2;
    // Both halves of a pair carry the same modulus, so searching for this one must give 2 and 4.
    Bytes modulus = Attribute(s, 2, CKA_MODULUS);
    struct Case {
        std::vector<CK_ATTRIBUTE> tmpl;
        std::vector<CK_OBJECT_HANDLE> found;
    };
    // The attributes of a template must all match. Id 2 alone would give 2 and 4, and CKA_PRIVATE
    // false leaves only 2. An empty template matches everything visible. All objects live on the
    // token, so CKA_TOKEN false finds none.
    const Case cases[] = {
        {{}, {1, 2, 3, 4}},
        {{{CKA_CLASS, &pubClass, sizeof pubClass}}, {1, 2}},
        {{{CKA_KEY_TYPE, &rsa, sizeof rsa}, {CKA_SIGN, &yes, 1}}, {3, 4}},
        {{{CKA_ID, &two, 1}, {CKA_PRIVATE, &no, 1}}, {2}},
        {{{CKA_MODULUS, modulus.data(), modulus.size()}}, {2, 4}},
        {{{CKA_PRIVATE_EXPONENT, modulus.data(), modulus.size()}}, {}},  // never matches
        {{{CKA_TOKEN, &no, 1}}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(s, c.tmpl), c.found);

    EXPECT_EQ(f_->C_FindObjectsInit(s, nullptr, 0), CKR_OK);
    // A session holds one search at a time. The refused second start leaves the first one active,
    // as the final call after it succeeds.
    EXPECT_EQ(f_->C_FindObjectsInit(s, nullptr, 0), CKR_OPERATION_ACTIVE);
    EXPECT_EQ(f_->C_FindObjectsFinal(s), CKR_OK);
    CK_OBJECT_HANDLE h;
    CK_ULONG n;
    EXPECT_EQ(f_->C_FindObjects(s, &h, 1, &n), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(f_->C_FindObjectsFinal(s), CKR_OPERATION_NOT_INITIALIZED);
    // A null pointer with a length of 1 contradicts itself and is refused when the search starts.
    CK_ATTRIBUTE broken = {CKA_ID, nullptr, 1};
    EXPECT_EQ(f_->C_FindObjectsInit(s, &broken, 1), CKR_ARGUMENTS_BAD);
}

TEST_F(Kfp11Objects, KeyGenerationTemplates) {
    CK_SESSION_HANDLE s = UserSession();
    // Only 1024 bits are accepted: both a larger and a smaller size are refused. Id 3 is refused
    // as well, because only a certificate can have it.
    EXPECT_EQ(GeneratePair(s, 1, 2048), CKR_KEY_SIZE_RANGE);
    EXPECT_EQ(GeneratePair(s, 1, 512), CKR_KEY_SIZE_RANGE);
    EXPECT_EQ(GeneratePair(s, 3), CKR_ATTRIBUTE_VALUE_INVALID);
    // None of the refused calls may have left half a pair behind.
    EXPECT_TRUE(Find(s, {}).empty());

    CK_MECHANISM m = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_ULONG bits = 1024;
    CK_BYTE three[] = {3};
    CK_BYTE one = 1, two = 2;
    CK_OBJECT_HANDLE a, b;
    // A public exponent of 3 is refused even though the key size is right.
    CK_ATTRIBUTE e3[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_PUBLIC_EXPONENT, three, 1}};
    EXPECT_EQ(f_->C_GenerateKeyPair(s, &m, e3, 2, nullptr, 0, &a, &b), CKR_ATTRIBUTE_VALUE_INVALID);
    // The modulus size has no default, so a missing template is incomplete and not merely empty.
    EXPECT_EQ(f_->C_GenerateKeyPair(s, &m, nullptr, 0, nullptr, 0, &a, &b),
              CKR_TEMPLATE_INCOMPLETE);
    CK_ATTRIBUTE idOne[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_ID, &one, 1}};
    CK_ATTRIBUTE idTwo[] = {{CKA_ID, &two, 1}};
    // The two halves share one id. Naming 1 in the public template and 2 in the private one cannot
    // be satisfied.
    EXPECT_EQ(f_->C_GenerateKeyPair(s, &m, idOne, 2, idTwo, 1, &a, &b), CKR_TEMPLATE_INCONSISTENT);

    // Without an id the first empty pair is filled; with both full an id is needed.
    CK_ATTRIBUTE plain[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}};
    ASSERT_EQ(f_->C_GenerateKeyPair(s, &m, plain, 1, nullptr, 0, &a, &b), CKR_OK);
    EXPECT_EQ(a, 1u);
    ASSERT_EQ(f_->C_GenerateKeyPair(s, &m, plain, 1, nullptr, 0, &a, &b), CKR_OK);
    EXPECT_EQ(a, 2u);
    // A full token is never overwritten by a call that names no id.
    EXPECT_EQ(f_->C_GenerateKeyPair(s, &m, plain, 1, nullptr, 0, &a, &b), CKR_TEMPLATE_INCOMPLETE);

    CK_SESSION_HANDLE ro = Open(0, false);
    // The login made through s covers this session too, so the refusal is about the read-only
    // session and not about a missing login.
    EXPECT_EQ(GeneratePair(ro, 1), CKR_SESSION_READ_ONLY);
}

TEST_F(Kfp11Objects, CertificatesAreStoredAndDestroyedKeysAreNot) {
    CK_SESSION_HANDLE s = UserSession();
    Bytes cert = TestCertificate();
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    CK_BYTE one = 1, three = 3, four = 4;
    CK_OBJECT_HANDLE h = 0;
    // A null id leaves CKA_ID out of the template, so the module has to choose the place. The
    // handle of a successful call is left in h.
    auto create = [&](CK_BYTE* id, const Bytes& value) {
        std::vector<CK_ATTRIBUTE> t = {{CKA_CLASS, &cls, sizeof cls},
                                       {CKA_VALUE, (void*)value.data(), value.size()}};
        if (id != nullptr) t.push_back({CKA_ID, id, 1});
        return f_->C_CreateObject(s, t.data(), t.size(), &h);
    };
    EXPECT_EQ(create(&one, cert), CKR_TEMPLATE_INCONSISTENT);  // certificate 1 needs key pair 1
    EXPECT_EQ(create(&four, cert), CKR_ATTRIBUTE_VALUE_INVALID);
    // One byte less makes the certificate shorter than its outer DER length says.
    EXPECT_EQ(create(&three, Bytes(cert.begin(), cert.end() - 1)), CKR_ATTRIBUTE_VALUE_INVALID);
    // 3000 bytes of 0x30 are not a certificate either, though the first byte is the tag of a DER
    // SEQUENCE.
    EXPECT_EQ(create(&three, Bytes(3000, 0x30)), CKR_ATTRIBUTE_VALUE_INVALID);
    ASSERT_EQ(create(nullptr, cert), CKR_OK);  // no id and no matching key: certificate 3
    EXPECT_EQ(h, 7u);
    // The braces make one byte of value 3; round brackets would make three zero bytes.
    EXPECT_EQ(Attribute(s, 7, CKA_ID), Bytes{3});
    Bytes serial = Attribute(s, 7, CKA_SERIAL_NUMBER);
    // Tag, length and at least one content byte make 3. The check also guards the index below.
    ASSERT_GE(serial.size(), 3u);
    EXPECT_EQ(serial[0], 0x02);                                 // a DER INTEGER
    EXPECT_EQ(create(nullptr, cert), CKR_TEMPLATE_INCOMPLETE);  // slot 3 is taken

    ASSERT_EQ(GeneratePair(s, 1), CKR_OK);
    // An existing key gives CKR_ACTION_PROHIBITED for either half, unlike the invalid handle
    // reported for an object that is gone.
    EXPECT_EQ(f_->C_DestroyObject(s, 1), CKR_ACTION_PROHIBITED);
    EXPECT_EQ(f_->C_DestroyObject(s, 3), CKR_ACTION_PROHIBITED);
    EXPECT_EQ(f_->C_DestroyObject(s, 7), CKR_OK);
    EXPECT_EQ(f_->C_DestroyObject(s, 7), CKR_OBJECT_HANDLE_INVALID);
    EXPECT_EQ(Find(s, {{CKA_CLASS, &cls, sizeof cls}}).size(), 0u);
}

}  // namespace
}  // namespace kfp11test
