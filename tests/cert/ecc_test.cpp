// ECC encodings and object lists: the byte examples, round trips, limits; OpenSSL reads the
// signatures we write and we read the ones it writes.
#include "cert_test_util.h"

#ifdef KF_HAVE_OPENSSL
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#endif

#include <cstdlib>

using namespace kftest;

namespace {

// Wraps each byte string in an INTEGER (0x02) and the whole run in a SEQUENCE (0x30). The bytes go
// in exactly as given, so the caller must supply the DER form itself: a leading 00 when the top
// bit is set, and no surplus zeros.
Bytes Seq(std::initializer_list<Bytes> ints) {
    Bytes content;
    for (const Bytes& v : ints) {
        Bytes i = Tlv(0x02, v);
        content.insert(content.end(), i.begin(), i.end());
    }
    return Tlv(0x30, content);
}

// The guard lets n be 0, which gives an empty result instead of a write to b[0].
Bytes Fill(size_t n, u8 first, u8 rest) {
    Bytes b(n, rest);
    if (n) b[0] = first;
    return b;
}

Bytes Cat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace

TEST(Ecc, PublicKeyPoint) {
    // 0x04 marks an uncompressed point, so 1 + 64 bytes give the 65 passed below; decoding returns
    // the 64 coordinate bytes without the marker.
    Bytes point = Cat({0x04}, Fill(64, 0x11, 0x22));
    u32 rc = 0;
    Bytes coords = Call([&](u8* out, u32* len) {
        return X509_DecodeECCPublicKey(point.data(), 65, out, len);
    }, &rc);
    EXPECT_EQ(ToHex(coords), ToHex(Bytes(point.begin() + 1, point.end())));
    Bytes copy = Call([&](u8* out, u32* len) { return X509_EncodeECCPublicKey(point.data(), 65, out, len); }, &rc);
    EXPECT_EQ(copy, point);
    Bytes compressed = Cat({0x02}, Fill(32, 1, 2));
    u32 len = 100;
    u8 out[100];
    // The 100-byte buffer is larger than needed, so the 10 answers the 0x02 marker and not a lack
    // of room. A zero length or a null input gives 60 instead.
    EXPECT_EQ(X509_DecodeECCPublicKey(compressed.data(), 33, out, &len), 10u);
    EXPECT_EQ(X509_DecodeECCPublicKey(point.data(), 0, out, &len), 60u);
    EXPECT_EQ(X509_DecodeECCPublicKey(nullptr, 5, out, &len), 60u);
}

TEST(Ecc, SignatureExamples) {
    // The two cases of DER integers: r starts with 0x80 and needs a 00 in front (33 bytes), while
    // s starts with 00 42 and loses its zero (31 bytes). The content is 35 + 33 = 68 bytes.
    Bytes r = Fill(32, 0x80, 0x01), s = Fill(32, 0x00, 0x42);
    u32 rc = 0;
    Bytes der = Call([&](u8* out, u32* len) { return X509_EncodeECCSignature(r.data(), s.data(), 32, out, len); }, &rc);
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ(ToHex(der), ToHex(Seq({Cat({0x00}, r), Bytes(s.begin() + 1, s.end())})));
    // Decoding drops the sign byte and pads both numbers on the left to the longer one's width. So
    // 33 and 31 bytes become 32 + 32, but two 31-byte numbers give 62 bytes, not 64.
    struct Case {
        const char* what;
        Bytes der;
        Bytes want;
    } cases[] = {
        {"33-byte r and 31-byte s", Seq({Cat({0x00}, Fill(32, 0x90, 3)), Fill(31, 0x44, 5)}),
         Cat(Fill(32, 0x90, 3), Cat({0x00}, Fill(31, 0x44, 5)))},
        {"two short numbers", Seq({Fill(31, 0x11, 1), Fill(31, 0x22, 2)}),
         Cat(Fill(31, 0x11, 1), Fill(31, 0x22, 2))},
        {"our own encoding back", der, Cat(r, s)},
    };
    for (const Case& c : cases) {
        Bytes got = Call([&](u8* out, u32* len) {
            return X509_DecodeECCSignature(c.der.data(), static_cast<u32>(c.der.size()), out, len);
        }, &rc);
        EXPECT_EQ(rc, 0u) << c.what;
        EXPECT_EQ(ToHex(got), ToHex(c.want)) << c.what;
    }
    // Components beyond the 128-byte work-area share are refused.
    Bytes wide = Seq({Fill(129, 0x11, 1), Fill(2, 1, 1)});
    u32 len = 0;
    EXPECT_EQ(X509_DecodeECCSignature(wide.data(), static_cast<u32>(wide.size()), nullptr, &len), 56u);
    Bytes edge = Seq({Fill(128, 0x11, 1), Fill(2, 1, 1)});
    EXPECT_EQ(X509_DecodeECCSignature(edge.data(), static_cast<u32>(edge.size()), nullptr, &len), 0u);
    // The 2-byte second number is padded to the 128 bytes of the first, so the result is 2 * 128.
    EXPECT_EQ(len, 256u);
    EXPECT_EQ(X509_EncodeECCSignature(nullptr, s.data(), 32, nullptr, &len), 60u);
}

TEST(Ecc, EncryptedValue) {
    Bytes x = Fill(32, 0x81, 1), y = Fill(32, 0x7F, 2), c = Fill(32, 0x00, 3), m = Fill(32, 0x55, 4);
    // Twelve leading zeros, then 0x33 with its top bit clear: c must be written as 20 bytes, and
    // decoding must restore all 32.
    std::fill(c.begin(), c.begin() + 12, 0);
    c[12] = 0x33;
    u32 rc = 0;
    Bytes der = Call([&](u8* out, u32* len) {
        return X509_EncodeECCEncedValue(x.data(), y.data(), c.data(), m.data(), 32, out, len);
    }, &rc);
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ(ToHex(der), ToHex(Seq({Cat({0}, x), y, Bytes(c.begin() + 12, c.end()), m})));
    Bytes back = Call([&](u8* out, u32* len) {
        return X509_DecodeECCEncedValue(der.data(), static_cast<u32>(der.size()), out, len);
    }, &rc);
    ASSERT_EQ(back.size(), 128u);
    EXPECT_EQ(ToHex(back), ToHex(Cat(Cat(x, y), Cat(c, m))));
    Bytes wide = Seq({Fill(65, 1, 1), Fill(2, 1, 1), Fill(2, 1, 1), Fill(2, 1, 1)});
    u32 len = 0;
    EXPECT_EQ(X509_DecodeECCEncedValue(wide.data(), static_cast<u32>(wide.size()), nullptr, &len), 56u);
}

TEST(Ecc, Lists) {
    X509ListNode* head = X509_CreateList();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->next, nullptr);
    EXPECT_EQ(head->reserved, 0u);
    // The record is 4-byte packed: on 64-bit targets data is read as a value, not referenced.
    const void* data = head->data;
    EXPECT_EQ(data, nullptr);
    head->next = X509_CreateList();
    ASSERT_NE(head->next, nullptr);
    // Only the second node owns a block, so freeing it depends on the walk along next reaching
    // that node.
    head->next->data = std::malloc(40);       // the provider's allocator on this platform
    X509_DestroyList(head);                   // ASan checks that both nodes and the block go
    X509_DestroyList(nullptr);
}

#ifdef KF_HAVE_OPENSSL
TEST(EccOpenSsl, SignatureValuesBothWays) {
    for (int round = 0; round < 50; ++round) {
        Bytes r(32), s(32);
        for (size_t i = 0; i < 32; ++i) {
            r[i] = static_cast<u8>(std::rand());
            s[i] = static_cast<u8>(std::rand());
        }
        // Applies in 17 of the 50 rounds, so the encoder's zero stripping is exercised on every
        // run.
        if (round % 3 == 0) r[0] = 0;          // a short number
        u32 rc = 0;
        Bytes der = Call([&](u8* out, u32* len) { return X509_EncodeECCSignature(r.data(), s.data(), 32, out, len); }, &rc);
        // d2i advances the pointer it is given, so it gets a copy and der stays usable.
        const u8* p = der.data();
        ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(sig, nullptr) << ToHex(der);
        Bytes r2(32), s2(32);
        // Pads back to 32 bytes, since a BIGNUM keeps no leading zeros and r with r[0] = 0 would
        // otherwise not compare equal.
        BN_bn2binpad(ECDSA_SIG_get0_r(sig), r2.data(), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(sig), s2.data(), 32);
        EXPECT_EQ(r2, r);
        EXPECT_EQ(s2, s);
        unsigned char* q = nullptr;
        int n = i2d_ECDSA_SIG(sig, &q);
        EXPECT_EQ(ToHex(q, static_cast<size_t>(n)), ToHex(der)) << "OpenSSL writes the same DER";
        OPENSSL_free(q);
        ECDSA_SIG_free(sig);
    }
}
#endif
