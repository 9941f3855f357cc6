// DES and three-key triple DES: FIPS and NIST vectors, parity bits, the block-count rule.
#include <gtest/gtest.h>

#include "cipher_helpers.h"
#include "cipher.h"

namespace {

using kftest::Bytes;
using kftest::Concat;
using kftest::ToHex;

Bytes des3Cbc(const Bytes& key24, const Bytes& iv, const Bytes& in, bool encrypt) {
    Bytes out(in.size()), ivCopy = iv;
    EXPECT_EQ(kf::Des3_Cbc(in.data(), out.data(), int(in.size()), ivCopy.data(), key24.data(), encrypt), 0u);
    EXPECT_EQ(ivCopy, iv) << "IV written back";
    return out;
}

Bytes desEcb(const Bytes& key, const Bytes& in, bool encrypt) {
    kf::DesKeySchedule ks;
    kf::Des_SetKey(key.data(), ks);
    Bytes out(in.size());
    for (size_t off = 0; off + 8 <= in.size(); off += 8)
        kf::Des_Block(in.data() + off, out.data() + off, ks, encrypt);
    return out;
}

// Single DES in ECB through Des_Block, and in CBC through Des3_Cbc with K1 = K2 = K3,
// which must reduce to single DES.
TEST(Des, PublishedVectors) {
    for (auto& c : kftest::LoadVectors("cipher/des.txt")) {
        Bytes key = c.TakeHex("Key"), pt = c.TakeHex("Plaintext"), ct = c.TakeHex("Ciphertext");
        if (c.section == "DES-ECB") {
            EXPECT_EQ(ToHex(desEcb(key, pt, true)), ToHex(ct)) << c.Where();
            EXPECT_EQ(ToHex(desEcb(key, ct, false)), ToHex(pt)) << c.Where();
        } else {
            Bytes iv = c.TakeHex("IV"), key3 = Concat({key, key, key});
            EXPECT_EQ(ToHex(des3Cbc(key3, iv, pt, true)), ToHex(ct)) << c.Where();
            EXPECT_EQ(ToHex(des3Cbc(key3, iv, ct, false)), ToHex(pt)) << c.Where();
        }
        c.Finish();
    }
}

// NIST SP 800-20 known answers (variable key, variable text, the permutations and the
// substitution tables), run as triple DES with one key; each also through Des_Block.
TEST(Des, NistSingleKeyKnownAnswers) {
    for (const char* file : {"TCBCvarkey.rsp", "TCBCvartext.rsp", "TCBCinvperm.rsp", "TCBCpermop.rsp",
                             "TCBCsubtab.rsp"}) {
        for (auto& c : kftest::VectorsFile(std::string("ciphers/3DES/CBC/") + file)) {
            c.Take("COUNT");
            Bytes key = c.TakeHex("KEYs"), iv = c.TakeHex("IV");
            Bytes pt = c.TakeHex("PLAINTEXT"), ct = c.TakeHex("CIPHERTEXT");
            Bytes key3 = Concat({key, key, key});
            EXPECT_EQ(ToHex(des3Cbc(key3, iv, pt, true)), ToHex(ct)) << c.Where();
            EXPECT_EQ(ToHex(des3Cbc(key3, iv, ct, false)), ToHex(pt)) << c.Where();
            ASSERT_EQ(iv, Bytes(8, 0)) << c.Where();  // one block with a zero IV is plain DES
            EXPECT_EQ(ToHex(desEcb(key, pt, true)), ToHex(ct)) << c.Where();
            c.Finish();
        }
    }
}

// NIST multi-block messages with one, two and three distinct keys.
TEST(Des, NistMultiBlockMessages) {
    for (const char* file : {"TCBCMMT1.rsp", "TCBCMMT2.rsp", "TCBCMMT3.rsp"}) {
        for (auto& c : kftest::VectorsFile(std::string("ciphers/3DES/CBC/") + file)) {
            c.Take("COUNT");
            Bytes key3 = Concat({c.TakeHex("KEY1"), c.TakeHex("KEY2"), c.TakeHex("KEY3")});
            Bytes iv = c.TakeHex("IV"), pt = c.TakeHex("PLAINTEXT"), ct = c.TakeHex("CIPHERTEXT");
            EXPECT_EQ(ToHex(des3Cbc(key3, iv, pt, true)), ToHex(ct)) << c.Where();
            EXPECT_EQ(ToHex(des3Cbc(key3, iv, ct, false)), ToHex(pt)) << c.Where();
            c.Finish();
        }
    }
}

TEST(Des, ParityBitsAreIgnored) {
    Bytes key = kftest::RandomBytes(8, 21), flipped = key, block = kftest::RandomBytes(8, 22);
    for (auto& b : flipped) b ^= 1;
    EXPECT_EQ(desEcb(key, block, true), desEcb(flipped, block, true));
}

// (length + 7) / 8 whole blocks are read and written; nothing for a length of 0 or less.
TEST(Des, CbcProcessesRoundedUpBlocks) {
    const Bytes key = kftest::RandomBytes(24, 23), iv = kftest::RandomBytes(8, 24);
    const Bytes in = kftest::RandomBytes(24, 25);
    struct Case {
        int length;
        size_t written;
    } cases[] = {{13, 16}, {16, 16}, {17, 24}, {1, 8}, {0, 0}, {-8, 0}};
    for (bool encrypt : {true, false}) {
        Bytes whole = des3Cbc(key, iv, in, encrypt);
        for (const Case& c : cases) {
            Bytes out(32, 0xEE), ivCopy = iv;
            EXPECT_EQ(kf::Des3_Cbc(in.data(), out.data(), c.length, ivCopy.data(), key.data(), encrypt), 0u);
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::ptrdiff_t(c.written), whole.begin())) << c.length;
            for (size_t i = c.written; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "length " << c.length;
        }
    }
}

// Decryption works on groups of independent blocks; every group size and remainder must give
// back the plaintext.
TEST(Des, CbcRoundTripForManyLengths) {
    const Bytes key = kftest::RandomBytes(24, 26), iv = kftest::RandomBytes(8, 27);
    for (size_t blocks = 1; blocks <= 13; ++blocks) {
        Bytes pt = kftest::RandomBytes(8 * blocks, uint32_t(blocks));
        EXPECT_EQ(des3Cbc(key, iv, des3Cbc(key, iv, pt, true), false), pt) << blocks << " blocks";
    }
}

}  // namespace
