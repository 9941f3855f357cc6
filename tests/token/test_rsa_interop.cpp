// The token's RSA operations against OpenSSL: each side checks what the other made.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "token_fixture.h"

using namespace kftest;

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PKey PrivateKeyFromDer(const Bytes& der) {
    // The parser advances the pointer it is given, so it gets a local one. On bad input it returns
    // null, which the fixture checks.
    const u8* p = der.data();
    return PKey(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())),
                EVP_PKEY_free);
}

bool OpenSslVerify(EVP_PKEY* key, const EVP_MD* md, const Bytes& data, const Bytes& sig) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Success is exactly 1; a mismatch gives 0 and some errors are negative, so testing for
    // nonzero would accept errors.
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, sig.data(), sig.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

Bytes OpenSslSign(EVP_PKEY* key, const EVP_MD* md, const Bytes& data) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t len = 0;
    EVP_DigestSignInit(ctx, nullptr, md, nullptr, key);
    // The first call, with a null buffer, only asks for the largest signature size; the second
    // signs and sets the real length.
    EVP_DigestSign(ctx, nullptr, &len, data.data(), data.size());
    Bytes sig(len);
    EVP_DigestSign(ctx, sig.data(), &len, data.data(), data.size());
    EVP_MD_CTX_free(ctx);
    sig.resize(len);
    return sig;
}

// A self-signed certificate of the key, made by OpenSSL.
Bytes SelfSigned(EVP_PKEY* key) {
    X509* x = X509_new();
    // X.509 counts versions from zero, so 2 means version 3.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const u8*>("token"), -1,
                               -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs. The name still
    // belongs to the certificate and is not freed separately.
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, key);
    X509_sign(x, key, EVP_sha1());
    // The encoder is called once for the length and once to write. It moves the pointer it writes
    // through, so that pointer is separate from the vector.
    int len = i2d_X509(x, nullptr);
    Bytes der(static_cast<size_t>(len));
    u8* p = der.data();
    i2d_X509(x, &p);
    X509_free(x);
    return der;
}

// Puts one key pair on both sides: the token generates pair 1 and hands out its private key, and
// OpenSSL loads that. Either side can then check what the other made.
class RsaInterop : public TokenTest {
protected:
    Bytes privDer, pubDer;
    // The deleter is a function pointer, so the smart pointer has no default constructor and must
    // be given it here.
    PKey key{nullptr, EVP_PKEY_free};
    void SetUp() override {
        TokenTest::SetUp();
        // Key generation is refused before a login, so the order of these calls matters.
        Login();
        privDer = GenerateKey(1, 1024, &pubDer);
        key = PrivateKeyFromDer(privDer);
        ASSERT_NE(key, nullptr);
    }
};

}  // namespace

TEST_F(RsaInterop, GeneratedKeyIsSoundAndItsPublicKeyMatches) {
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new(key.get(), nullptr);
    // OpenSSL checks the parts of the private key against each other, not merely that the DER
    // parses.
    EXPECT_EQ(EVP_PKEY_check(check), 1);
    EVP_PKEY_CTX_free(check);
    int len = i2d_PublicKey(key.get(), nullptr);
    Bytes expected(static_cast<size_t>(len));
    u8* p = expected.data();
    i2d_PublicKey(key.get(), &p);
    // DER allows one encoding for a given key, so the two public keys can be compared as bytes.
    EXPECT_EQ(ToHex(pubDer), ToHex(expected));
}

TEST_F(RsaInterop, OpenSslVerifiesTokenSignatures) {
    Bytes data = FromText("the road of one signature");
    struct Case {
        u32 signAlg;
        const EVP_MD* md;
    } cases[] = {{KF_SIGN_SHA1_RSA, EVP_sha1()}, {KF_SIGN_MD5_RSA, EVP_md5()}};
    for (const Case& c : cases) {
        Bytes sig(128);
        u32 len = 128;
        ASSERT_EQ(Crypt_Sign(dev, data.data(), static_cast<u32>(data.size()), c.signAlg, 1,
                             sig.data(), &len), 0u);
        EXPECT_EQ(len, 128u);
        EXPECT_TRUE(OpenSslVerify(key.get(), c.md, data, sig)) << c.signAlg;
    }
    // A null buffer asks for the size: the call succeeds and reports 128 although the length
    // passed in was 0.
    u32 len = 0;
    EXPECT_EQ(Crypt_SignHash(dev, data.data(), 20, KF_SIGN_SHA1_RSA, 1, nullptr, &len), 0u);
    EXPECT_EQ(len, 128u);
    // One byte short is refused, yet the needed size is still reported, so the caller can retry
    // with a larger buffer.
    len = 127;
    u8 sig[128];
    EXPECT_EQ(Crypt_SignHash(dev, data.data(), 20, KF_SIGN_SHA1_RSA, 1, sig, &len),
              u32(KF_ERR_BUFFER_TOO_SMALL));
    EXPECT_EQ(len, 128u);
    // Restored, so the refusals below come from the algorithm or the missing key pair and not from
    // the buffer.
    len = 128;
    EXPECT_EQ(Crypt_Sign(dev, data.data(), 5, KF_SIGN_GBEC_SHA256, 1, sig, &len),
              u32(KF_ERR_UNSUPPORTED_ALG));
    EXPECT_EQ(Crypt_SignHash(dev, data.data(), 20, KF_SIGN_EC_SHA384, 1, sig, &len),
              u32(KF_ERR_UNSUPPORTED_ALG));
    EXPECT_EQ(Crypt_SignHash(dev, data.data(), 20, KF_SIGN_SHA1_RSA, 2, sig, &len),
              u32(KF_ERR_NO_PRIVATE_KEY));
}

TEST_F(RsaInterop, TokenVerifiesOpenSslSignaturesThroughEveryKeySource) {
    Bytes data = FromText("signed elsewhere");
    Bytes sig = OpenSslSign(key.get(), EVP_sha1(), data);
    Bytes cert = SelfSigned(key.get());
    Bytes modulus(128);
    u32 mLen = 128;
    ASSERT_EQ(Crypt_ReadPublicKey(dev, 1, modulus.data(), &mLen), 0u);
    // The same public key reaches the verifier in four forms: held by the device, in a
    // certificate, as a DER public key and as a bare modulus. The answers must not depend on the
    // form.
    struct Source {
        u32 source;
        Bytes keyData;
    } sources[] = {{1, {}}, {KF_KEY_SOURCE_CERT, cert}, {KF_KEY_SOURCE_RSA_PUBLIC_KEY, pubDer},
                   {KF_KEY_SOURCE_MODULUS, modulus}};
    u8 digest[20];
    unsigned int dLen = 0;
    EVP_Digest(data.data(), data.size(), digest, &dLen, EVP_sha1(), nullptr);
    for (const Source& s : sources) {
        auto verify = [&](const Bytes& d, const Bytes& signature) {
            return Crypt_VerifySign(dev, d.data(), static_cast<u32>(d.size()), KF_SIGN_SHA1_RSA,
                                    s.source, signature.data(), static_cast<u32>(signature.size()),
                                    s.keyData.data(), static_cast<u32>(s.keyData.size()));
        };
        EXPECT_EQ(verify(data, sig), 0u) << s.source;
        // A 20-byte input is accepted as the SHA-1 digest itself, so the signature also verifies
        // without the data.
        EXPECT_EQ(verify(Bytes(digest, digest + 20), sig), 0u) << "the digest itself " << s.source;
        // The block opens correctly here and only its digest differs, which has its own error
        // code.
        EXPECT_EQ(verify(FromText("other data"), sig), u32(KF_ERR_BAD_SIGNATURE)) << s.source;
        Bytes bad = sig;
        // One changed bit in the signature scrambles the whole opened block, so the fault shows as
        // broken padding and not as a wrong digest.
        bad[5] ^= 1;
        EXPECT_EQ(verify(data, bad), u32(KF_ERR_MALFORMED_SIGNATURE)) << s.source;
        Bytes longer = sig;
        // 129 bytes are not the length of this key's signatures, so the call is refused as a bad
        // argument.
        longer.push_back(0);
        EXPECT_EQ(verify(data, longer), u32(KF_ERR_BAD_ARGUMENT)) << s.source;
    }
    EXPECT_EQ(Crypt_VerifySign(dev, data.data(), 5, KF_SIGN_SHA1_RSA, 3, sig.data(), 128, nullptr, 0),
              u32(KF_ERR_BAD_ARGUMENT));

    // A SHA-256 signature: its digest does not fit the 20-byte area.
    Bytes sig256 = OpenSslSign(key.get(), EVP_sha256(), data);
    EXPECT_EQ(Crypt_VerifySign(dev, data.data(), static_cast<u32>(data.size()), KF_SIGN_SHA1_RSA, 1,
                               sig256.data(), 128, nullptr, 0),
              u32(KF_ERR_MALFORMED_SIGNATURE));
}

// A raw RSA signature of a block built by hand, so each part of it can be spoiled.
Bytes RawSign(EVP_PKEY* key, const Bytes& block) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_sign_init(ctx);
    // Without padding OpenSSL signs the block as it stands. It must be exactly as long as the
    // modulus and smaller in value, which the leading 00 ensures.
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
    Bytes sig(128);
    size_t len = sig.size();
    EVP_PKEY_sign(ctx, sig.data(), &len, block.data(), block.size());
    EVP_PKEY_CTX_free(ctx);
    return sig;
}

TEST_F(RsaInterop, CorruptedSignaturesAreRefusedByKind) {
    Bytes data = FromText("each part of the block");
    u8 digest[20];
    unsigned int dLen = 0;
    EVP_Digest(data.data(), data.size(), digest, &dLen, EVP_sha1(), nullptr);
    // 00 01 FF.. 00 DigestInfo(SHA-1) as PKCS#1 v1.5 lays it out.
    Bytes info = FromHex("3021300906052b0e03021a05000414");
    // The 15-byte prefix and the 20-byte digest make 35 bytes.
    info.insert(info.end(), digest, digest + 20);
    auto block = [&](const Bytes& content) {
        // For 35 bytes of content the separator falls on index 92, and the FF run covers 2 to 91.
        Bytes b(128, 0xFF);
        b[0] = 0x00, b[1] = 0x01;
        b[127 - content.size()] = 0x00;
        std::memcpy(b.data() + 128 - content.size(), content.data(), content.size());
        return b;
    };
    auto verify = [&](const Bytes& b) {
        Bytes sig = RawSign(key.get(), b);
        return Crypt_VerifySign(dev, data.data(), static_cast<u32>(data.size()), KF_SIGN_SHA1_RSA, 1,
                                sig.data(), 128, nullptr, 0);
    };
    // The untouched block must verify first; otherwise the refusals below would prove nothing
    // about the part each one spoils.
    EXPECT_EQ(verify(block(info)), 0u);
    Bytes b = block(info);
    b[10] = 0xFE;
    EXPECT_EQ(verify(b), u32(KF_ERR_MALFORMED_SIGNATURE)) << "padding byte";
    b = block(info);
    b[1] = 0x02;
    EXPECT_EQ(verify(b), u32(KF_ERR_MALFORMED_SIGNATURE)) << "block type";
    Bytes badInfo = info;
    badInfo[0] = 0x31;
    EXPECT_EQ(verify(block(badInfo)), u32(KF_ERR_MALFORMED_SIGNATURE)) << "DigestInfo tag";
    Bytes otherDigest = info;
    // Still a well-formed block, so the answer is a wrong signature and not a malformed one.
    otherDigest.back() ^= 1;
    EXPECT_EQ(verify(block(otherDigest)), u32(KF_ERR_BAD_SIGNATURE)) << "digest";
    Bytes shortDigest(info.begin(), info.end() - 1);
    // Both lengths are lowered with the missing byte, the outer from 21 to 20 and the digest's
    // from 14 to 13. The structure stays consistent, and only a check for a full 20-byte digest
    // can refuse it.
    shortDigest[1] = 0x20, shortDigest[14] = 0x13;
    EXPECT_EQ(verify(block(shortDigest)), u32(KF_ERR_MALFORMED_SIGNATURE)) << "digest length";
}

TEST_F(RsaInterop, EncryptionBothWays) {
    Bytes secret = FromText("sixteen byte key");
    Bytes cipher(128);
    u32 len = 128;
    // Encryption padding is random, so the ciphertexts of the two sides cannot be compared; each
    // side has to decrypt what the other made.
    ASSERT_EQ(Crypt_PublicEncrypt(dev, secret.data(), 16, 1, cipher.data(), &len, nullptr, 0), 0u);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    EVP_PKEY_decrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    u8 plain[128];
    size_t plainLen = sizeof plain;
    ASSERT_EQ(EVP_PKEY_decrypt(ctx, plain, &plainLen, cipher.data(), cipher.size()), 1);
    EXPECT_EQ(Bytes(plain, plain + plainLen), secret);

    EVP_PKEY_encrypt_init(ctx);
    // The context now starts a new operation, so its padding is set again.
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    size_t outLen = cipher.size();
    ASSERT_EQ(EVP_PKEY_encrypt(ctx, cipher.data(), &outLen, secret.data(), secret.size()), 1);
    EVP_PKEY_CTX_free(ctx);
    u8 back[128];
    u32 backLen = sizeof back;
    ASSERT_EQ(Crypt_PrivateDecrypt(dev, cipher.data(), 128, 1, back, &backLen), 0u);
    EXPECT_EQ(Bytes(back, back + backLen), secret);

    u8 msg[128] = {};
    len = 128;
    // 124 is 128 - 4, the longest message that still leaves one padding byte.
    EXPECT_EQ(Crypt_PublicEncrypt(dev, msg, 124, 1, cipher.data(), &len, nullptr, 0), 0u);
    EXPECT_EQ(Crypt_PublicEncrypt(dev, msg, 125, 1, cipher.data(), &len, nullptr, 0),
              u32(KF_ERR_DATA_TOO_LONG)) << "types 1 and 2 need a padding byte";
    // Only pair 1 was generated, so there is no second public key to encrypt with.
    EXPECT_EQ(Crypt_PublicEncrypt(dev, msg, 16, 2, cipher.data(), &len, nullptr, 0),
              u32(KF_ERR_NO_PUBLIC_KEY));
}

TEST_F(RsaInterop, SessionKeysTravelUnderTheTokenKey) {
    const CryptFunctionList* t = nullptr;
    ASSERT_EQ(Crypt_GetFunctionList(&t), 0u);
    void* key1 = nullptr;
    ASSERT_EQ(t->GenSessionKey(dev, KF_CIPHER_DES3_CBC, nullptr, &key1), 0u);
    Bytes wrapped(128);
    u32 len = 128;
    // The session key leaves the device encrypted with the public key of pair 1, and the import
    // below recovers it with the private key.
    ASSERT_EQ(t->ExportSessionKey(dev, key1, 1, wrapped.data(), &len, nullptr, 0), 0u);
    void* key2 = nullptr;
    ASSERT_EQ(t->ImportSessionKey(dev, wrapped.data(), len, KF_CIPHER_DES3_CBC, 1, &key2), 0u);
    // The text has 29 bytes, which round up to 32 in 8-byte cipher blocks, so 40 is room enough.
    Bytes in = FromText("bulk data under a session key"), a(40), b(40);
    u32 aLen = 40, bLen = 40;
    ASSERT_EQ(t->SessionEncrypt(dev, key1, in.data(), static_cast<u32>(in.size()),
                                KF_CIPHER_DES3_CBC, a.data(), &aLen), 0u);
    ASSERT_EQ(t->SessionEncrypt(dev, key2, in.data(), static_cast<u32>(in.size()),
                                KF_CIPHER_DES3_CBC, b.data(), &bLen), 0u);
    // Equal output from both handles shows that the imported key is the exported one, without
    // either being revealed.
    EXPECT_EQ(a, b);
    t->DestroySessionKey(dev, key1);
    t->DestroySessionKey(dev, key2);

    // A block that unwraps to more than 32 bytes is no session key.
    Bytes forty(40, 0x42);
    len = 128;
    ASSERT_EQ(Crypt_PublicEncrypt(dev, forty.data(), 40, 1, wrapped.data(), &len, nullptr, 0), 0u);
    // Starts out non-null, so the null found below must have been written by the refused import; a
    // caller cannot mistake an old value for a key.
    void* key3 = reinterpret_cast<void*>(1);
    EXPECT_EQ(t->ImportSessionKey(dev, wrapped.data(), len, KF_CIPHER_RC4, 1, &key3),
              u32(KF_ERR_BAD_PADDING));
    EXPECT_EQ(key3, nullptr);
}
