// Signatures, RSA encryption, digests and the session keys' ciphers, single and multi-part.
#include <cstring>

#include "kfprov.h"
#include "p11_fixture.h"
#ifdef KF_HAVE_OPENSSL
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#endif

namespace kfp11test {
namespace {

using kftest::FromHex;
using kftest::FromText;

// Gives each test a logged-in read-write session s_ and a 1024-bit RSA pair. The tests use fixed
// handles: 1 is the pair's public key, 3 its private key, and 4 would be the private key of a
// second pair, which is not generated here. The helpers work on s_, so an operation one of them
// leaves active would make the next init of that kind fail.
class Kfp11Crypto : public P11 {
protected:
    void SetUp() override {
        // The base SetUp fills f_, which UserSession needs.
        P11::SetUp();
        s_ = UserSession();
        ASSERT_EQ(GeneratePair(s_, 1), CKR_OK);
    }
    Bytes Sign(CK_MECHANISM_TYPE type, const Bytes& data, CK_OBJECT_HANDLE key = 3) {
        CK_MECHANISM m = {type, nullptr, 0};
        EXPECT_EQ(f_->C_SignInit(s_, &m, key), CKR_OK);
        // A 1024-bit key signs into 128 bytes; n carries the room in and the length written out.
        Bytes sig(128);
        CK_ULONG n = sig.size();
        EXPECT_EQ(f_->C_Sign(s_, (CK_BYTE_PTR)data.data(), data.size(), sig.data(), &n), CKR_OK);
        sig.resize(n);
        return sig;
    }
    Bytes SignParts(CK_MECHANISM_TYPE type, const Bytes& data, size_t chunk) {
        CK_MECHANISM m = {type, nullptr, 0};
        EXPECT_EQ(f_->C_SignInit(s_, &m, 3), CKR_OK);
        // The last part is whatever remains: 300 bytes in parts of 7 make 42 full parts and one of
        // 6.
        for (size_t i = 0; i < data.size(); i += chunk)
            EXPECT_EQ(f_->C_SignUpdate(s_, (CK_BYTE_PTR)data.data() + i,
                                       std::min(chunk, data.size() - i)),
                      CKR_OK);
        Bytes sig(128);
        CK_ULONG n = sig.size();
        EXPECT_EQ(f_->C_SignFinal(s_, sig.data(), &n), CKR_OK);
        return sig;
    }
    CK_RV Verify(CK_MECHANISM_TYPE type, const Bytes& data, const Bytes& sig) {
        CK_MECHANISM m = {type, nullptr, 0};
        EXPECT_EQ(f_->C_VerifyInit(s_, &m, 1), CKR_OK);
        // Only the init must succeed; the verdict goes back to the caller, so a test can expect a
        // particular refusal.
        return f_->C_Verify(s_, (CK_BYTE_PTR)data.data(), data.size(), (CK_BYTE_PTR)sig.data(),
                            sig.size());
    }
    Bytes Digest(CK_MECHANISM_TYPE type, const Bytes& data) {
        CK_MECHANISM m = {type, nullptr, 0};
        EXPECT_EQ(f_->C_DigestInit(s_, &m), CKR_OK);
        CK_ULONG n = 0;
        // A null output asks for the length and leaves the operation active, so the second call
        // needs no new init.
        EXPECT_EQ(f_->C_Digest(s_, (CK_BYTE_PTR)data.data(), data.size(), nullptr, &n), CKR_OK);
        Bytes out(n);
        EXPECT_EQ(f_->C_Digest(s_, (CK_BYTE_PTR)data.data(), data.size(), out.data(), &n), CKR_OK);
        return out;
    }
    Bytes Crypt(bool encrypt, CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE key, const Bytes& iv,
                const Bytes& in, size_t chunk, CK_RV* rvOut = nullptr);

    CK_SESSION_HANDLE s_ = 0;
};

// Runs one whole encryption or decryption on s_. With chunk 0 it uses the single-part call, after
// asking it for the length; otherwise it feeds the input in parts of chunk bytes and finishes with
// the final call. A caller that passes rvOut receives the result and judges it; without rvOut a
// failure fails the test. The init must succeed in both cases.
Bytes Kfp11Crypto::Crypt(bool encrypt, CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE key,
                         const Bytes& iv, const Bytes& in, size_t chunk, CK_RV* rvOut) {
    // An empty iv becomes a null parameter of length 0, as RC4 takes none.
    CK_MECHANISM m = {type, iv.empty() ? nullptr : (void*)iv.data(), iv.size()};
    auto init = encrypt ? f_->C_EncryptInit : f_->C_DecryptInit;
    auto single = encrypt ? f_->C_Encrypt : f_->C_Decrypt;
    auto update = encrypt ? f_->C_EncryptUpdate : f_->C_DecryptUpdate;
    auto final = encrypt ? f_->C_EncryptFinal : f_->C_DecryptFinal;
    EXPECT_EQ(init(s_, &m, key), CKR_OK);
    // Padding adds at most one 8-byte block, so 16 spare bytes are enough. They also keep the
    // buffer non-empty for empty input, where a null output pointer would be taken for a length
    // query.
    Bytes out(in.size() + 16);
    CK_RV rv;
    size_t total = 0;
    if (chunk == 0) {
        CK_ULONG n = 0;
        rv = single(s_, (CK_BYTE_PTR)in.data(), in.size(), nullptr, &n);
        if (rv == CKR_OK) {
            // The query may report more than the second call writes, since the padding of a
            // ciphertext is only known after decryption. The final size is therefore the n of the
            // second call.
            EXPECT_LE(n, out.size());
            rv = single(s_, (CK_BYTE_PTR)in.data(), in.size(), out.data(), &n);
        }
        total = rv == CKR_OK ? n : 0;
    } else {
        rv = CKR_OK;
        // Stops at the first failing part. Empty input makes no update call and goes straight to
        // the final.
        for (size_t i = 0; i < in.size() && rv == CKR_OK; i += chunk) {
            // Going in, n is the room left; coming out, it is the bytes produced. That can be 0,
            // since a block cipher holds back bytes until a block is full.
            CK_ULONG n = out.size() - total;
            rv = update(s_, (CK_BYTE_PTR)in.data() + i, std::min(chunk, in.size() - i),
                        out.data() + total, &n);
            total += n;
        }
        if (rv == CKR_OK) {
            CK_ULONG n = out.size() - total;
            // The final call delivers what was held back: the padded last block when encrypting,
            // or the last block without its padding when decrypting.
            rv = final(s_, out.data() + total, &n);
            total += n;
        }
    }
    if (rvOut != nullptr)
        *rvOut = rv;
    else
        EXPECT_EQ(rv, CKR_OK);
    out.resize(total);
    return out;
}

TEST_F(Kfp11Crypto, DigestsMatchPublishedVectorsSingleAndInParts) {
    const CK_MECHANISM_TYPE SM3 = CKM_VENDOR_DEFINED | 0x534D33UL;
    struct Case {
        CK_MECHANISM_TYPE type;
        const char* abc;  // RFC 1321, FIPS 180 and GB/T 32905 examples for "abc"
    };
    const Case cases[] = {
        {CKM_MD5, "900150983cd24fb0d6963f7d28e17f72"},
        {CKM_SHA_1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {CKM_SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {SM3, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
    };
    Bytes longer(1000);
    // The cast keeps the low byte, so the values wrap: index 37 gives 259, stored as 3.
    for (size_t i = 0; i < longer.size(); ++i) longer[i] = (uint8_t)(i * 7);
    for (const Case& c : cases) {
        EXPECT_EQ(Digest(c.type, FromText("abc")), FromHex(c.abc));
        Bytes whole = Digest(c.type, longer);
        // The sizes lie around the 64-byte block of these digests, to reach partly filled, exactly
        // full and overrun buffers. With 65 the 1000 bytes go in as 15 parts and a rest of 25;
        // with 999 a single byte is left.
        for (size_t chunk : {1, 63, 64, 65, 999}) {
            CK_MECHANISM m = {c.type, nullptr, 0};
            ASSERT_EQ(f_->C_DigestInit(s_, &m), CKR_OK);
            for (size_t i = 0; i < longer.size(); i += chunk)
                ASSERT_EQ(
                    f_->C_DigestUpdate(s_, longer.data() + i, std::min(chunk, longer.size() - i)),
                    CKR_OK);
            Bytes out(whole.size());
            // One byte is too little for each of these digests. The refusal must keep the
            // operation active, because the next final call has to return the digest without a new
            // init.
            CK_ULONG n = 1;
            EXPECT_EQ(f_->C_DigestFinal(s_, out.data(), &n), CKR_BUFFER_TOO_SMALL);
            // The refused call may have changed n, so the room is set again.
            n = out.size();
            ASSERT_EQ(f_->C_DigestFinal(s_, out.data(), &n), CKR_OK);
            EXPECT_EQ(out, whole) << chunk;
        }
    }
    // SM3 of the 64-byte "abcd" x 16 example of GB/T 32905.
    std::string abcd;
    for (int i = 0; i < 16; ++i) abcd += "abcd";
    EXPECT_EQ(Digest(SM3, FromText(abcd)),
              FromHex("debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"));
}

TEST_F(Kfp11Crypto, SignaturesVerifyAndMultiPartEqualsSinglePart) {
    Bytes data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)i;
    for (CK_MECHANISM_TYPE type : {CKM_SHA1_RSA_PKCS, CKM_MD5_RSA_PKCS, CKM_SHA256_RSA_PKCS}) {
        Bytes sig = Sign(type, data);
        ASSERT_EQ(sig.size(), 128u);
        EXPECT_EQ(SignParts(type, data, 7), sig);  // PKCS #1 v1.5 is deterministic
        EXPECT_EQ(Verify(type, data, sig), CKR_OK);
        Bytes other = data;
        // One changed bit in the data, and below one in the signature, must each be noticed.
        other[5] ^= 1;
        EXPECT_EQ(Verify(type, other, sig), CKR_SIGNATURE_INVALID);
        Bytes flipped = sig;
        flipped[100] ^= 0x10;
        EXPECT_EQ(Verify(type, data, flipped), CKR_SIGNATURE_INVALID);
        // A signature of 127 bytes is refused for its length, with a different code from a wrong
        // one of 128 bytes.
        EXPECT_EQ(Verify(type, data, Bytes(sig.begin(), sig.end() - 1)), CKR_SIGNATURE_LEN_RANGE);
    }
    // CKM_RSA_PKCS signs a DigestInfo made by the caller: the same signature as the token's
    // SHA-1 signature of the data.
    Bytes digest = Digest(CKM_SHA_1, data);
    Bytes info = FromHex("3021300906052b0e03021a05000414");
    // The 15-byte prefix and the 20-byte SHA-1 digest make a DigestInfo of 35 bytes.
    info.insert(info.end(), digest.begin(), digest.end());
    EXPECT_EQ(Sign(CKM_RSA_PKCS, info), Sign(CKM_SHA1_RSA_PKCS, data));
    EXPECT_EQ(Verify(CKM_RSA_PKCS, info, Sign(CKM_SHA1_RSA_PKCS, data)), CKR_OK);
    // A SHA-512 DigestInfo (SSH's rsa-sha2-512) is signed as the token signs SHA-512 digests.
    Bytes info512 = FromHex("3051300d060960864801650304020305000440");
    // The 64 filler bytes stand where the digest would be. This mechanism never sees the message,
    // so it has nothing to compare them with; prefix and filler make 83 bytes.
    info512.resize(info512.size() + 64, 0x5a);
    EXPECT_EQ(Verify(CKM_RSA_PKCS, info512, Sign(CKM_RSA_PKCS, info512)), CKR_OK);
    // Anything else is refused rather than signed as something it is not.
    CK_MECHANISM m = {CKM_RSA_PKCS, nullptr, 0};
    Bytes sig(128);
    CK_ULONG n = sig.size();
    ASSERT_EQ(f_->C_SignInit(s_, &m, 3), CKR_OK);
    // These are the bytes 0 to 35, which do not form a DigestInfo. The init above still succeeds,
    // because only C_Sign sees the data.
    EXPECT_EQ(f_->C_Sign(s_, data.data(), 36, sig.data(), &n), CKR_DATA_INVALID);
}

// Walks one session through the order of calls the module accepts. The steps build on each other:
// n and sig carry over from one call to the next, so moving a step can change what a later one
// tests.
TEST_F(Kfp11Crypto, OperationStateRules) {
    CK_MECHANISM m = {CKM_SHA1_RSA_PKCS, nullptr, 0};
    CK_BYTE data[3] = {1, 2, 3};
    CK_BYTE sig[128];
    CK_ULONG n = 0;
    EXPECT_EQ(f_->C_Sign(s_, data, 3, sig, &n), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(f_->C_SignFinal(s_, sig, &n), CKR_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(f_->C_SignInit(s_, &m, 1), CKR_KEY_FUNCTION_NOT_PERMITTED);  // a public key
    EXPECT_EQ(f_->C_SignInit(s_, &m, 4), CKR_KEY_HANDLE_INVALID);          // pair 2 is empty
    CK_MECHANISM none = {CKM_SHA512_RSA_PKCS, nullptr, 0};
    // Signing with SHA-512 is not offered as a mechanism of its own, although a ready-made SHA-512
    // DigestInfo is signed through CKM_RSA_PKCS.
    EXPECT_EQ(f_->C_SignInit(s_, &none, 3), CKR_MECHANISM_INVALID);
    CK_MECHANISM digestOnly = {CKM_SHA_1, nullptr, 0};
    EXPECT_EQ(f_->C_SignInit(s_, &digestOnly, 3), CKR_MECHANISM_INVALID);
    // This succeeds only if the refused inits above left no operation active.
    ASSERT_EQ(f_->C_SignInit(s_, &m, 3), CKR_OK);
    EXPECT_EQ(f_->C_SignInit(s_, &m, 3), CKR_OPERATION_ACTIVE);
    // A length query and a short buffer leave the operation active.
    EXPECT_EQ(f_->C_Sign(s_, data, 3, nullptr, &n), CKR_OK);
    EXPECT_EQ(n, 128u);
    // One byte less than the signature needs. The refusal writes the needed 128 back to n, so the
    // next call can use n as it is.
    n = 127;
    EXPECT_EQ(f_->C_Sign(s_, data, 3, sig, &n), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(n, 128u);
    EXPECT_EQ(f_->C_Sign(s_, data, 3, sig, &n), CKR_OK);
    // The successful call ended the operation, so signing again needs a new init.
    EXPECT_EQ(f_->C_Sign(s_, data, 3, sig, &n), CKR_OPERATION_NOT_INITIALIZED);
    // After an update the single-part call is refused; the final still works.
    ASSERT_EQ(f_->C_SignInit(s_, &m, 3), CKR_OK);
    ASSERT_EQ(f_->C_SignUpdate(s_, data, 3), CKR_OK);
    EXPECT_EQ(f_->C_Sign(s_, data, 3, sig, &n), CKR_OPERATION_ACTIVE);
    // The refused C_Sign must not have added its data: this signature covers the three bytes once,
    // and the C_Verify below relies on that.
    EXPECT_EQ(f_->C_SignFinal(s_, sig, &n), CKR_OK);
    // Each kind of operation has its own state.
    ASSERT_EQ(f_->C_SignInit(s_, &m, 3), CKR_OK);
    ASSERT_EQ(f_->C_VerifyInit(s_, &m, 1), CKR_OK);
    ASSERT_EQ(f_->C_DigestInit(s_, &digestOnly), CKR_OK);
    // Checks the signature left in sig by the C_SignFinal above, while a signing and a digest
    // operation are also open.
    EXPECT_EQ(f_->C_Verify(s_, data, 3, sig, 128), CKR_OK);
    // No update came before this, so it signs an empty message; what matters is that the signing
    // operation outlived the verification.
    EXPECT_EQ(f_->C_SignFinal(s_, sig, &n), CKR_OK);
}

TEST_F(Kfp11Crypto, RsaEncryptionRoundTripAndBadBlocksGiveNoDistinctError) {
    Bytes secret = FromText("sixteen byte key");
    CK_MECHANISM m = {CKM_RSA_PKCS, nullptr, 0};
    ASSERT_EQ(f_->C_EncryptInit(s_, &m, 1), CKR_OK);
    CK_ULONG n = 0;
    ASSERT_EQ(f_->C_Encrypt(s_, secret.data(), secret.size(), nullptr, &n), CKR_OK);
    Bytes ct(n);
    ASSERT_EQ(f_->C_Encrypt(s_, secret.data(), secret.size(), ct.data(), &n), CKR_OK);
    ASSERT_EQ(n, 128u);
    ASSERT_EQ(f_->C_DecryptInit(s_, &m, 3), CKR_OK);
    // The buffer has the size of the modulus, since the plaintext length is known only after
    // decryption; here n comes back as 16.
    Bytes pt(128);
    n = pt.size();
    ASSERT_EQ(f_->C_Decrypt(s_, ct.data(), ct.size(), pt.data(), &n), CKR_OK);
    pt.resize(n);
    EXPECT_EQ(pt, secret);

    ASSERT_EQ(f_->C_EncryptInit(s_, &m, 1), CKR_OK);
    // PKCS #1 v1.5 padding takes at least 11 bytes of the block, so a 128-byte key encrypts at
    // most 117; 118 is the first length refused.
    Bytes tooLong(118);
    n = 128;
    EXPECT_EQ(f_->C_Encrypt(s_, tooLong.data(), tooLong.size(), ct.data(), &n), CKR_DATA_LEN_RANGE);
    ASSERT_EQ(f_->C_DecryptInit(s_, &m, 3), CKR_OK);
    n = 128;
    // A ciphertext must be as long as the modulus; 127 bytes is one short.
    EXPECT_EQ(f_->C_Decrypt(s_, ct.data(), 127, pt.data(), &n), CKR_ENCRYPTED_DATA_LEN_RANGE);

    // A block that is not type 2 comes out as the token's own decryption gives it, byte for
    // byte: the module adds no answer of its own that could tell bad blocks from good ones.
    Bytes forged(128, 0);
    // As a number this ciphertext is 5. That is below the modulus, so the private key can be
    // applied, but the block was not made by padding a message.
    forged[127] = 5;
    ASSERT_EQ(f_->C_DecryptInit(s_, &m, 3), CKR_OK);
    Bytes out(128);
    n = out.size();
    CK_RV rv = f_->C_Decrypt(s_, forged.data(), forged.size(), out.data(), &n);
    // A failure counts as empty output on both sides, so the two results can be compared whether
    // or not the decryption succeeded.
    out.resize(rv == CKR_OK ? n : 0);
    void* dev = nullptr;
    char path[KF_MAX_PATH];
    std::snprintf(path, sizeof path, "%s", SlotFile(0).c_str());
    // Opens the same key file directly, past the module, to get the answer that the module's
    // result is measured against.
    ASSERT_EQ(Crypt_OpenDevice(&dev, path, 0, 0, 0), KF_OK);
    ASSERT_EQ(Crypt_Login(dev, PIN), KF_OK);
    Bytes direct(128);
    u32 directLen = (u32)direct.size();
    KfResult rc = Crypt_PrivateDecrypt(dev, forged.data(), 128, 1, direct.data(), &directLen);
    Crypt_CloseDevice(dev);
    direct.resize(rc == KF_OK ? directLen : 0);
    EXPECT_EQ(rv, rc == KF_OK ? CKR_OK : CKR_ENCRYPTED_DATA_INVALID);
    EXPECT_EQ(out, direct);
}

TEST_F(Kfp11Crypto, SessionKeyCiphersRoundTripInAnyParts) {
    struct Case {
        CK_MECHANISM_TYPE gen, cipher;
        bool iv, padded;
    };
    const Case cases[] = {
        {CKM_DES3_KEY_GEN, CKM_DES3_CBC_PAD, true, true},
        {CKM_DES3_KEY_GEN, CKM_DES3_CBC, true, false},
        {CKM_IDEA_KEY_GEN, CKM_IDEA_CBC_PAD, true, true},
        {CKM_IDEA_KEY_GEN, CKM_IDEA_CBC, true, false},
        {CKM_RC4_KEY_GEN, CKM_RC4, false, false},
    };
    Bytes iv = FromHex("0102030405060708");
    for (const Case& c : cases) {
        CK_MECHANISM gm = {c.gen, nullptr, 0};
        CK_OBJECT_HANDLE key = 0;
        ASSERT_EQ(f_->C_GenerateKey(s_, &gm, nullptr, 0, &key), CKR_OK);
        if (c.gen == CKM_DES3_KEY_GEN) {
            // DES keeps the low bit of each key byte as parity, so a generated key must have an
            // odd number of one bits in each byte.
            for (uint8_t b : Attribute(s_, key, CKA_VALUE)) EXPECT_EQ(__builtin_popcount(b) % 2, 1);
        }
        // The lengths cover empty input, one block, a broken block, two blocks and five.
        for (size_t len : {0, 8, 13, 16, 40}) {
            // CBC without padding takes whole 8-byte blocks only, so length 13 is left out there.
            if (!c.padded && c.iv && len % 8 != 0) continue;
            Bytes pt(len);
            for (size_t i = 0; i < len; ++i) pt[i] = (uint8_t)(i * 3 + 1);
            Bytes civ = c.iv ? iv : Bytes{};
            Bytes ct = Crypt(true, c.cipher, key, civ, pt, 0);
            // Padding adds 1 to 8 bytes, a full block when the input already fills its blocks: 0
            // gives 8, 8 gives 16 and 13 gives 16.
            EXPECT_EQ(ct.size(), c.padded ? len / 8 * 8 + 8 : len) << std::hex << c.cipher;
            // The single-part ciphertext is the reference. Parts of 1 and 5 bytes split blocks, 8
            // matches them and 17 runs past two. For RC4 the equality also shows that each init
            // starts the key stream again.
            for (size_t chunk : {1, 5, 8, 17}) {
                EXPECT_EQ(Crypt(true, c.cipher, key, civ, pt, chunk), ct)
                    << std::hex << c.cipher << " " << chunk;
                EXPECT_EQ(Crypt(false, c.cipher, key, civ, ct, chunk), pt)
                    << std::hex << c.cipher << " " << chunk;
            }
            EXPECT_EQ(Crypt(false, c.cipher, key, civ, ct, 0), pt);
        }
    }
}

TEST_F(Kfp11Crypto, CiphersAgreeWithTheTokensOwnAndTheirErrors) {
    // The token's bulk calls (zero IV, always padded) are an oracle for the padded modes and RC4.
    struct Case {
        CK_KEY_TYPE type;
        CK_MECHANISM_TYPE mechanism;
        u32 tokenAlg;
        const char* key;
    };
    const Case cases[] = {
        {CKK_DES3, CKM_DES3_CBC_PAD, KF_CIPHER_DES3_CBC,
         "0123456789abcdeffedcba987654321089abcdef01234567"},
        {CKK_IDEA, CKM_IDEA_CBC_PAD, KF_CIPHER_IDEA_CBC, "000102030405060708090a0b0c0d0e0f"},
        {CKK_RC4, CKM_RC4, KF_CIPHER_RC4, "0102030405"},
    };
    Bytes pt = FromText("The quick brown fox jumps over");
    for (const Case& c : cases) {
        Bytes key = FromHex(c.key);
        CK_OBJECT_HANDLE h = SecretKey(s_, c.type, key);
        // Room for one more block: the 30 bytes of text pad to 32, while RC4 keeps them at 30.
        Bytes expected(pt.size() + 8);
        u32 n = (u32)expected.size();
        ASSERT_EQ(Crypt_Encrypt(nullptr, pt.data(), (u32)pt.size(), c.tokenAlg, expected.data(), &n,
                                key.data(), (u32)key.size()),
                  KF_OK);
        expected.resize(n);
        // The module must be given the zero IV that the token's own call uses, or the ciphertexts
        // would differ.
        Bytes iv = c.type == CKK_RC4 ? Bytes{} : Bytes(8, 0);
        EXPECT_EQ(Crypt(true, c.mechanism, h, iv, pt, 0), expected) << c.key;
    }
    // The byte 0x11 has two one bits, so this key lacks DES parity, and SecretKey still expects it
    // to be accepted.
    CK_OBJECT_HANDLE des = SecretKey(s_, CKK_DES3, Bytes(24, 0x11));
    Bytes iv(8, 0);
    CK_RV rv;
    // Passing rv lets these calls fail without failing the test. Each failure must also end its
    // operation, since the next Crypt in the same direction expects its init to succeed.
    Crypt(true, CKM_DES3_CBC, des, iv, Bytes(13), 0, &rv);
    EXPECT_EQ(rv, CKR_DATA_LEN_RANGE);
    Crypt(false, CKM_DES3_CBC_PAD, des, iv, Bytes(13), 0, &rv);
    EXPECT_EQ(rv, CKR_ENCRYPTED_DATA_LEN_RANGE);
    // Encrypted without padding, so decryption with padding finds 0x42 as the last byte. That is
    // 66, and a pad length can only be 1 to 8.
    Bytes garbage = Crypt(true, CKM_DES3_CBC, des, iv, Bytes(16, 0x42), 0);
    Crypt(false, CKM_DES3_CBC_PAD, des, iv, garbage, 0, &rv);
    EXPECT_EQ(rv, CKR_ENCRYPTED_DATA_INVALID);
    CK_MECHANISM noIv = {CKM_DES3_CBC, nullptr, 0};
    EXPECT_EQ(f_->C_EncryptInit(s_, &noIv, des), CKR_MECHANISM_PARAM_INVALID);
    CK_MECHANISM idea = {CKM_IDEA_CBC, iv.data(), 8};
    // A DES3 key cannot serve the IDEA mechanism, and neither can the RSA public key, handle 1,
    // below.
    EXPECT_EQ(f_->C_EncryptInit(s_, &idea, des), CKR_KEY_TYPE_INCONSISTENT);
    EXPECT_EQ(f_->C_EncryptInit(s_, &idea, 1), CKR_KEY_TYPE_INCONSISTENT);
}

TEST_F(Kfp11Crypto, WrapAndUnwrapSessionKeys) {
    CK_OBJECT_HANDLE des =
        SecretKey(s_, CKK_DES3, FromHex("0123456789abcdeffedcba987654321089abcdef01234567"));
    CK_MECHANISM m = {CKM_RSA_PKCS, nullptr, 0};
    CK_ULONG n = 0;
    ASSERT_EQ(f_->C_WrapKey(s_, &m, 1, des, nullptr, &n), CKR_OK);
    Bytes wrapped(n);
    ASSERT_EQ(f_->C_WrapKey(s_, &m, 1, des, wrapped.data(), &n), CKR_OK);
    CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
    CK_KEY_TYPE type = CKK_DES3;
    CK_BBOOL yes = CK_TRUE;
    // The template gives no length, so the module has to take 24 bytes from the key type.
    CK_ATTRIBUTE t[] = {{CKA_CLASS, &cls, sizeof cls},
                        {CKA_KEY_TYPE, &type, sizeof type},
                        {CKA_SENSITIVE, &yes, 1}};
    CK_OBJECT_HANDLE unwrapped = 0;
    ASSERT_EQ(f_->C_UnwrapKey(s_, &m, 3, wrapped.data(), wrapped.size(), t, 3, &unwrapped), CKR_OK);
    Bytes iv(8, 7), pt = FromText("same key, same ciphertext");
    // The unwrapped key is sensitive and its value cannot be read, so the two keys are compared
    // through what they encrypt.
    EXPECT_EQ(Crypt(true, CKM_DES3_CBC_PAD, unwrapped, iv, pt, 0),
              Crypt(true, CKM_DES3_CBC_PAD, des, iv, pt, 0));
    CK_BYTE value[24];
    CK_ATTRIBUTE v = {CKA_VALUE, value, sizeof value};
    EXPECT_EQ(f_->C_GetAttributeValue(s_, unwrapped, &v, 1), CKR_ATTRIBUTE_SENSITIVE);
    // Damaged ciphertexts and blocks of the wrong length are no error: the caller gets a key
    // of the length it asked for and cannot tell a well-formed block from a bad one.
    CK_OBJECT_HANDLE idea = SecretKey(s_, CKK_IDEA, Bytes(16, 9));
    Bytes ideaWrapped(n);
    ASSERT_EQ(f_->C_WrapKey(s_, &m, 1, idea, ideaWrapped.data(), &n), CKR_OK);
    Bytes damaged = wrapped;
    damaged[40] ^= 0x01;
    // The first block has one flipped bit. The second was wrapped correctly but holds a 16-byte
    // IDEA key where a 24-byte DES3 key is asked for.
    for (const Bytes& c : {damaged, ideaWrapped}) {
        CK_OBJECT_HANDLE k = 0;
        ASSERT_EQ(f_->C_UnwrapKey(s_, &m, 3, const_cast<CK_BYTE*>(c.data()), c.size(), t, 3, &k),
                  CKR_OK);
        CK_ULONG len = 0;
        CK_ATTRIBUTE l = {CKA_VALUE_LEN, &len, sizeof len};
        ASSERT_EQ(f_->C_GetAttributeValue(s_, k, &l, 1), CKR_OK);
        EXPECT_EQ(len, 24u);
        // Success must not mean that the original key came back: the substitute has to encrypt
        // differently.
        EXPECT_NE(Crypt(true, CKM_DES3_CBC_PAD, k, iv, pt, 0),
                  Crypt(true, CKM_DES3_CBC_PAD, des, iv, pt, 0));
    }
    CK_OBJECT_HANDLE fixed = SecretKey(s_, CKK_DES3, Bytes(24, 1), false);
    EXPECT_EQ(f_->C_WrapKey(s_, &m, 1, fixed, wrapped.data(), &n), CKR_KEY_UNEXTRACTABLE);
    // Wrapping takes the public half of the pair; handle 3 is the private one.
    EXPECT_EQ(f_->C_WrapKey(s_, &m, 3, des, wrapped.data(), &n), CKR_KEY_FUNCTION_NOT_PERMITTED);
    // Session keys end with their session.
    EXPECT_EQ(f_->C_DestroyObject(s_, fixed), CKR_OK);
    // This is the only session open on the slot, so closing it also ends the login. The new
    // session starts public and must not find the old key's handle.
    f_->C_CloseSession(s_);
    s_ = Open();
    EXPECT_EQ(f_->C_GetAttributeValue(s_, des, &v, 1), CKR_OBJECT_HANDLE_INVALID);
}

TEST_F(Kfp11Crypto, RandomBytes) {
    Bytes a(64), b(64);
    ASSERT_EQ(f_->C_GenerateRandom(s_, a.data(), a.size()), CKR_OK);
    ASSERT_EQ(f_->C_GenerateRandom(s_, b.data(), b.size()), CKR_OK);
    // Two honest draws of 64 bytes are equal with a chance of 1 in 2 to the 512th, so equality
    // means the output repeats.
    EXPECT_NE(a, b);
    EXPECT_EQ(f_->C_SeedRandom(s_, a.data(), 4), CKR_RANDOM_SEED_NOT_SUPPORTED);
}

#ifdef KF_HAVE_OPENSSL
// OpenSSL checks what the token signed and reads what it encrypted.
TEST_F(Kfp11Crypto, OpenSslVerifiesSignaturesAndEncryptsForTheToken) {
    // The subject public key info is a key OpenSSL reads, with the pair's modulus.
    Bytes modulus = Attribute(s_, 1, CKA_MODULUS);
    Bytes spki = Attribute(s_, 1, CKA_PUBLIC_KEY_INFO);
    // d2i_PUBKEY moves the pointer it is given past the bytes it read, so it gets a copy.
    const unsigned char* p = spki.data();
    EVP_PKEY* pkey = d2i_PUBKEY(nullptr, &p, (long)spki.size());
    ASSERT_NE(pkey, nullptr);
    BIGNUM* n = nullptr;
    // With n null, OpenSSL allocates the number and the caller has to free it.
    ASSERT_EQ(EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n), 1);
    Bytes parsed(128);
    // The padded form keeps leading zero bytes, so the result is 128 bytes wide like the
    // attribute.
    ASSERT_EQ(BN_bn2binpad(n, parsed.data(), 128), 128);
    BN_free(n);
    EXPECT_EQ(parsed, modulus);
    Bytes data = FromText("signed through the module");
    struct Case {
        CK_MECHANISM_TYPE type;
        const EVP_MD* md;
    };
    const Case cases[] = {{CKM_SHA1_RSA_PKCS, EVP_sha1()},
                          {CKM_MD5_RSA_PKCS, EVP_md5()},
                          {CKM_SHA256_RSA_PKCS, EVP_sha256()}};
    for (const Case& c : cases) {
        Bytes sig = Sign(c.type, data);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, c.md, nullptr, pkey), 1);
        // Only 1 means the signature matches; 0 or a negative value is a failure.
        EXPECT_EQ(EVP_DigestVerify(ctx, sig.data(), sig.size(), data.data(), data.size()), 1);
        EVP_MD_CTX_free(ctx);
    }
    EVP_PKEY_CTX* ectx = EVP_PKEY_CTX_new(pkey, nullptr);
    ASSERT_EQ(EVP_PKEY_encrypt_init(ectx), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ectx, RSA_PKCS1_PADDING), 1);
    Bytes ct(128);
    size_t ctLen = ct.size();
    // The other direction: OpenSSL encrypts with the public key and the module decrypts with the
    // private one, so both must agree on the padding.
    ASSERT_EQ(EVP_PKEY_encrypt(ectx, ct.data(), &ctLen, data.data(), data.size()), 1);
    EVP_PKEY_CTX_free(ectx);
    CK_MECHANISM m = {CKM_RSA_PKCS, nullptr, 0};
    ASSERT_EQ(f_->C_DecryptInit(s_, &m, 3), CKR_OK);
    Bytes pt(128);
    CK_ULONG ptLen = pt.size();
    ASSERT_EQ(f_->C_Decrypt(s_, ct.data(), ctLen, pt.data(), &ptLen), CKR_OK);
    pt.resize(ptLen);
    EXPECT_EQ(pt, data);
    EVP_PKEY_free(pkey);
}
#endif

}  // namespace
}  // namespace kfp11test
