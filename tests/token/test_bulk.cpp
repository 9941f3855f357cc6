// Bulk encryption and session keys through the exports and the function table.
#include <gtest/gtest.h>

#include <cstring>

#include "hex.h"
#include "kfprov.h"

#ifdef KF_HAVE_OPENSSL
#include <openssl/evp.h>
#include <openssl/provider.h>
#endif

using namespace kftest;

namespace {

// Long enough for triple DES, which takes all 24 bytes. Other cases pass a shorter length with the
// same pointer, or copy a prefix, as the RC4 comparison does with 16 bytes.
const Bytes KEY24 = FromHex("0123456789abcdef23456789abcdef01456789abcdef0123");
const u32 BLOCK_ALGS[] = {KF_CIPHER_DES3_CBC, KF_CIPHER_IDEA_CBC, KF_CIPHER_SSF33};

// Calls the export twice: with a null output to learn the size, then with a buffer of that size.
// The final resize keeps only what the second call reports. Failures are recorded with EXPECT
// because ASSERT cannot be used in a function that returns a value.
Bytes Encrypt(u32 alg, const Bytes& in, const Bytes& key = KEY24) {
    u32 len = 0;
    EXPECT_EQ(Crypt_Encrypt(nullptr, in.data(), static_cast<u32>(in.size()), alg, nullptr, &len,
                            key.data(), static_cast<u32>(key.size())), 0u);
    Bytes out(len);
    EXPECT_EQ(Crypt_Encrypt(nullptr, in.data(), static_cast<u32>(in.size()), alg, out.data(),
                            &len, key.data(), static_cast<u32>(key.size())), 0u);
    out.resize(len);
    return out;
}

// Returns the result code instead of checking it, so that tests can ask for refusals. If the size
// query already fails, out keeps its old content. Otherwise the second call lowers len to the
// length without padding, and the resize drops the rest.
KfResult Decrypt(u32 alg, const Bytes& in, Bytes& out, const Bytes& key = KEY24) {
    u32 len = 0;
    KfResult rc = Crypt_Decrypt(nullptr, in.data(), static_cast<u32>(in.size()), alg, nullptr,
                                &len, key.data(), static_cast<u32>(key.size()));
    if (rc != KF_OK) return rc;
    out.assign(len, 0);
    rc = Crypt_Decrypt(nullptr, in.data(), static_cast<u32>(in.size()), alg, out.data(), &len,
                       key.data(), static_cast<u32>(key.size()));
    out.resize(len);
    return rc;
}

// The pointer stays null if the call does not fill it in, so callers check it before use.
const CryptFunctionList* Table() {
    const CryptFunctionList* t = nullptr;
    Crypt_GetFunctionList(&t);
    return t;
}

}  // namespace

// Padding is added even when the input already fills its last block: 16 bytes become 24 and 0
// become 8, while 13 only grow to 16. RC4 is a stream cipher and keeps 13 at 13.
TEST(Bulk, BlockCiphersPadToTheNextBlock) {
    struct Case {
        u32 alg;
        size_t inLen, outLen;
    } cases[] = {{KF_CIPHER_DES3_CBC, 16, 24}, {KF_CIPHER_IDEA_CBC, 13, 16},
                 {KF_CIPHER_SSF33, 0, 8},      {KF_CIPHER_RC4, 13, 13}};
    for (const Case& c : cases) {
        Bytes in(c.inLen, 0x5A);
        EXPECT_EQ(Encrypt(c.alg, in).size(), c.outLen) << c.alg;
    }
}

// Lengths 0 to 17 pass the 8-byte block boundary twice and include the empty message. Mixing n
// into the bytes gives each length its own content, so output left from another length would not
// compare equal.
TEST(Bulk, RoundTripsEveryLengthUpToSeventeen) {
    for (u32 alg : {u32(KF_CIPHER_RC4), BLOCK_ALGS[0], BLOCK_ALGS[1], BLOCK_ALGS[2]}) {
        for (size_t n = 0; n <= 17; ++n) {
            Bytes in(n);
            for (size_t i = 0; i < n; ++i) in[i] = static_cast<u8>(i * 37 + n);
            Bytes back;
            ASSERT_EQ(Decrypt(alg, Encrypt(alg, in), back), 0u) << alg << " " << n;
            EXPECT_EQ(back, in) << alg << " " << n;
        }
    }
}

TEST(Bulk, PaddingIsCheckedByteForByte) {
    // An encrypted block whose plaintext ends in given bytes: encrypt 8 bytes, keep the first
    // block (CBC with a zero IV: block 1 depends on plaintext block 1 only).
    auto blockEndingIn = [](const Bytes& tail) {
        Bytes plain(8, 0x41);
        std::memcpy(plain.data() + 8 - tail.size(), tail.data(), tail.size());
        // Eight bytes encrypt to two blocks, the second holding nothing but padding. Cutting it
        // off makes the decryptor read the tail chosen here as the padding.
        Bytes cipher = Encrypt(KF_CIPHER_DES3_CBC, plain);
        cipher.resize(8);
        return cipher;
    };
    Bytes out;
    // The last byte, 05, claims five padding bytes, but the first of those five is 04, so checking
    // the last byte alone would miss it. With five times 05 the block is accepted and 8 - 5 = 3
    // bytes remain. A 09 claims more than the block holds.
    EXPECT_EQ(Decrypt(KF_CIPHER_DES3_CBC, blockEndingIn(FromHex("0405050505")), out),
              u32(KF_ERR_BAD_PADDING));
    ASSERT_EQ(Decrypt(KF_CIPHER_DES3_CBC, blockEndingIn(FromHex("0505050505")), out), 0u);
    EXPECT_EQ(out, Bytes(3, 0x41));
    EXPECT_EQ(Decrypt(KF_CIPHER_DES3_CBC, blockEndingIn(FromHex("09")), out),
              u32(KF_ERR_BAD_PADDING));
    ASSERT_EQ(Decrypt(KF_CIPHER_DES3_CBC, blockEndingIn(FromHex("00")), out), 0u);
    EXPECT_EQ(out.size(), 8u) << "a last byte of 0 removes nothing";
}

TEST(Bulk, RefusesWhatItCannotDo) {
    u8 out[32];
    std::memset(out, 0xCC, sizeof out);
    u32 len = sizeof out;
    const u8 in[16] = {};
    struct Case {
        const char* what;
        u32 alg;
        u32 inLen;
        u32 keyLen;
        KfResult encrypt, decrypt;
    } cases[] = {
        {"306 has no cipher", KF_CIPHER_DES3_ECB, 8, 24, KF_ERR_UNSUPPORTED_ALG, KF_ERR_UNSUPPORTED_ALG},
        {"833 has no cipher", KF_CIPHER_IDEA_ECB, 8, 24, KF_ERR_UNSUPPORTED_ALG, KF_ERR_UNSUPPORTED_ALG},
        {"unknown id", 0x999, 8, 24, KF_ERR_UNSUPPORTED_ALG, KF_ERR_UNSUPPORTED_ALG},
        {"3DES key of 16", KF_CIPHER_DES3_CBC, 8, 16, KF_ERR_BAD_ARGUMENT, KF_ERR_BAD_ARGUMENT},
        {"IDEA key of 15", KF_CIPHER_IDEA_CBC, 8, 15, KF_ERR_BAD_ARGUMENT, KF_ERR_BAD_ARGUMENT},
        {"RC4 key of 0", KF_CIPHER_RC4, 8, 0, KF_ERR_BAD_ARGUMENT, KF_ERR_BAD_ARGUMENT},
        {"partial block", KF_CIPHER_SSF33, 12, 16, KF_OK, KF_ERR_BAD_PADDING},
        {"empty ciphertext", KF_CIPHER_IDEA_CBC, 0, 16, KF_OK, KF_ERR_BAD_PADDING},
    };
    for (const Case& c : cases) {
        // KF_OK in the encrypt column marks input that only decryption refuses, such as 12 bytes,
        // which encryption would pad to 16. Encryption is skipped there because its output would
        // overwrite the 0xCC fill that is checked after the loop.
        if (c.encrypt != KF_OK) {
            len = sizeof out;
            EXPECT_EQ(Crypt_Encrypt(nullptr, in, c.inLen, c.alg, out, &len, KEY24.data(), c.keyLen),
                      c.encrypt) << c.what;
            EXPECT_EQ(len, sizeof out) << c.what;
        }
        // Set again before each call, since a refusal must leave the caller's length as it was,
        // not only the buffer.
        len = sizeof out;
        EXPECT_EQ(Crypt_Decrypt(nullptr, in, c.inLen, c.alg, out, &len, KEY24.data(), c.keyLen),
                  c.decrypt) << c.what;
        EXPECT_EQ(len, sizeof out) << c.what;
    }
    for (u8 b : out) ASSERT_EQ(b, 0xCC) << "nothing written on a refusal";

    // Eight bytes pad to 16, so a capacity of 3 is refused and len comes back as the size needed.
    // The two RC4 calls after it cover the optional pointers: a null output only reports the
    // length, and a null length pointer is accepted when there is an output buffer.
    len = 3;
    EXPECT_EQ(Crypt_Encrypt(nullptr, in, 8, KF_CIPHER_DES3_CBC, out, &len, KEY24.data(), 24),
              u32(KF_ERR_BUFFER_TOO_SMALL));
    EXPECT_EQ(len, 16u);
    EXPECT_EQ(Crypt_Encrypt(nullptr, in, 8, KF_CIPHER_RC4, nullptr, &len, KEY24.data(), 5), 0u);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(Crypt_Encrypt(nullptr, in, 8, KF_CIPHER_RC4, out, nullptr, KEY24.data(), 5), 0u);
}

TEST(Bulk, InPlaceEqualsOutOfPlace) {
    for (u32 alg : {u32(KF_CIPHER_RC4), BLOCK_ALGS[0], BLOCK_ALGS[1], BLOCK_ALGS[2]}) {
        Bytes in(21, 0x33);
        Bytes expected = Encrypt(alg, in);
        // The 21 bytes grow to 24 under the block ciphers, so a buffer shared by input and output
        // needs room beyond the message. A cipher that overwrote input before reading it would
        // differ from the separate-buffer result.
        Bytes buf(32, 0);
        std::memcpy(buf.data(), in.data(), in.size());
        u32 len = static_cast<u32>(buf.size());
        ASSERT_EQ(Crypt_Encrypt(nullptr, buf.data(), 21, alg, buf.data(), &len, KEY24.data(), 24), 0u);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), expected) << alg;
    }
}

#ifdef KF_HAVE_OPENSSL
TEST(BulkOracle, TripleDesAndRc4EqualOpenSsl) {
    // OpenSSL 3 keeps RC4 in the legacy provider. Loading a provider explicitly stops the default
    // one from being loaded on its own, so it is loaded by hand for triple DES.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    struct Case {
        u32 alg;
        const char* name;
        size_t keyLen;
    } cases[] = {{KF_CIPHER_DES3_CBC, "DES-EDE3-CBC", 24}, {KF_CIPHER_RC4, "RC4", 16}};
    for (const Case& c : cases) {
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.name, nullptr);
        ASSERT_NE(cipher, nullptr) << c.name;
        for (size_t n : {0u, 1u, 7u, 8u, 9u, 100u}) {
            Bytes key(KEY24.begin(), KEY24.begin() + static_cast<long>(c.keyLen));
            Bytes in(n, static_cast<u8>(n));
            // Padding adds at most one 8-byte block, so n + 16 is enough. For triple DES with n =
            // 9, Update writes 8 bytes and Final the other 8; the resize to l1 + l2 makes that 16.
            Bytes expected(n + 16);
            int l1 = 0, l2 = 0;
            const u8 iv[8] = {};
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
            // The exports take no IV, and this comparison pins down that CBC starts from eight
            // zero bytes. RC4 has no IV, so it gets null.
            ASSERT_EQ(EVP_EncryptInit_ex2(ctx, cipher, key.data(), c.alg == KF_CIPHER_RC4 ? nullptr : iv, nullptr), 1);
            EVP_EncryptUpdate(ctx, expected.data(), &l1, in.data(), static_cast<int>(n));
            EVP_EncryptFinal_ex(ctx, expected.data() + l1, &l2);
            EVP_CIPHER_CTX_free(ctx);
            expected.resize(static_cast<size_t>(l1 + l2));
            EXPECT_EQ(ToHex(Encrypt(c.alg, in, key)), ToHex(expected)) << c.name << " " << n;
        }
        EVP_CIPHER_free(cipher);
    }
    OSSL_PROVIDER_unload(legacy);
    OSSL_PROVIDER_unload(deflt);
}
#endif

TEST(SessionKeys, GenerateDeriveUseDestroy) {
    const CryptFunctionList* t = Table();
    ASSERT_NE(t, nullptr);
    int device;   // the session-key calls need a handle but do not read it
    // Starts as a non-null value so that the check below proves a failed call clears the pointer.
    void* key = reinterpret_cast<void*>(1);
    EXPECT_EQ(t->GenSessionKey(nullptr, KF_CIPHER_DES3_CBC, nullptr, &key), u32(KF_ERR_NULL_HANDLE));
    EXPECT_EQ(key, nullptr);

    struct Case {
        u32 alg;
        u32 generated, derived;
    } cases[] = {{KF_CIPHER_RC4, 16, 16}, {KF_CIPHER_DES3_ECB, 24, 24}, {KF_CIPHER_DES3_CBC, 24, 24},
                 {KF_CIPHER_IDEA_CBC, 16, 16}, {KF_CIPHER_SSF33, 16, 16}, {0x999, 32, 16}};
    // DeriveKey is given no length for its input, so the buffer must hold at least as many bytes
    // as the longest key derived here, 24.
    Bytes bytes(32);
    for (size_t i = 0; i < 32; ++i) bytes[i] = static_cast<u8>(i + 1);
    for (const Case& c : cases) {
        ASSERT_EQ(t->GenSessionKey(&device, c.alg, nullptr, &key), 0u);
        // Word 1 of the key record is its length, after the algorithm id in word 0. For the
        // unknown id the two calls differ: 32 bytes when generated, 16 when derived.
        EXPECT_EQ(static_cast<const u32*>(key)[1], c.generated) << c.alg;
        EXPECT_EQ(t->DestroySessionKey(&device, key), 0u);
        ASSERT_EQ(t->DeriveKey(nullptr, c.alg, bytes.data(), nullptr, nullptr, &key), 0u);
        EXPECT_EQ(static_cast<const u32*>(key)[1], c.derived) << c.alg;
        EXPECT_EQ(t->DestroySessionKey(nullptr, key), 0u);
    }
    EXPECT_EQ(t->DestroySessionKey(nullptr, nullptr), 0u);

    // A session key encrypts exactly as its bytes do, and the algId argument chooses.
    ASSERT_EQ(t->DeriveKey(nullptr, KF_CIPHER_DES3_CBC, KEY24.data(), nullptr, nullptr, &key), 0u);
    // 19 bytes plus 5 of padding fill the 24-byte output exactly.
    Bytes in(19, 0x77), out(24), back(24);
    u32 len = 24;
    ASSERT_EQ(t->SessionEncrypt(nullptr, key, in.data(), 19, KF_CIPHER_DES3_CBC, out.data(), &len), 0u);
    EXPECT_EQ(out, Encrypt(KF_CIPHER_DES3_CBC, in));
    len = 24;
    ASSERT_EQ(t->SessionDecrypt(nullptr, key, out.data(), 24, KF_CIPHER_DES3_CBC, back.data(), &len), 0u);
    back.resize(len);
    EXPECT_EQ(back, in);
    len = 24;
    // The key was derived for triple DES, yet the call names RC4: a length of 19 instead of 24
    // shows that the argument decides.
    ASSERT_EQ(t->SessionEncrypt(nullptr, key, in.data(), 19, KF_CIPHER_RC4, out.data(), &len), 0u);
    EXPECT_EQ(len, 19u);
    EXPECT_EQ(t->SessionEncrypt(nullptr, nullptr, in.data(), 19, KF_CIPHER_RC4, out.data(), &len), 0u);
    t->DestroySessionKey(nullptr, key);

    // A 16-byte key cannot supply the 24 bytes triple DES reads.
    ASSERT_EQ(t->DeriveKey(nullptr, KF_CIPHER_IDEA_CBC, KEY24.data(), nullptr, nullptr, &key), 0u);
    len = 24;
    EXPECT_EQ(t->SessionEncrypt(nullptr, key, in.data(), 19, KF_CIPHER_DES3_CBC, out.data(), &len),
              u32(KF_ERR_BAD_ARGUMENT));
    t->DestroySessionKey(nullptr, key);
}
