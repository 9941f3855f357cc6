// IDEA: published vectors, the multiplication against its definition, the lane kernels
// against the scalar block function, and the block-count rules of the ECB calls.
#include <gtest/gtest.h>

#include <cstring>

#include "cipher_helpers.h"
#include "cipher.h"
#include "idea_lanes.h"
#include "idea_mul.h"

namespace {

using kftest::Bytes;
using kftest::ToHex;

// Checks the IDEA block function against known ciphertexts, then uses it as the reference for
// everything faster. The ecb and cbc helpers run the public calls and check their return code,
// while scalarRun rebuilds ECB and chained decryption from Idea_Block alone. Lane kernels and
// public modes are compared with scalarRun over many block counts. Decryption schedules are made
// in two steps, Idea_ExpandKey and then Idea_InvertKey on its result.
Bytes ecb(const Bytes& key, const Bytes& in, bool encrypt) {
    Bytes out(in.size());
    // Starts at a value no test length matches, so a call that fails to set it is caught below.
    u32 outLen = 0xFFFFFFFF;
    u32 rc = encrypt ? kf::Idea_EcbEncrypt(key.data(), in.data(), int(in.size()), out.data(), &outLen)
                         : kf::Idea_EcbDecrypt(key.data(), in.data(), int(in.size()), out.data(), &outLen);
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(outLen, in.size());
    return out;
}

// Passes a copy of the IV and expects it unchanged: Idea_Cbc keeps its chaining to itself, unlike
// the lane kernels, which advance the chain they are given.
Bytes cbc(const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt) {
    Bytes out(in.size()), ivCopy = iv;
    EXPECT_EQ(kf::Idea_Cbc(in.data(), out.data(), int(in.size()), ivCopy.data(), key.data(), encrypt), 0u);
    EXPECT_EQ(ivCopy, iv) << "IV written back";
    return out;
}

TEST(Idea, PublishedVectors) {
    for (auto& c : kftest::LoadVectors("cipher/idea.txt")) {
        Bytes key = c.TakeHex("Key"), pt = c.TakeHex("Plaintext"), ct = c.TakeHex("Ciphertext");
        EXPECT_EQ(ToHex(ecb(key, pt, true)), ToHex(ct)) << c.Where();
        EXPECT_EQ(ToHex(ecb(key, ct, false)), ToHex(pt)) << c.Where();
        c.Finish();
    }
}

// NESSIE's set: every key bit and plaintext bit on its own, and random cases, each also
// iterated 100 and 1000 times.
TEST(Idea, NessieVectors) {
    for (auto& c : kftest::VectorsFile("ciphers/IDEA/idea-ecb.txt")) {
        c.Take("COUNT");
        Bytes key = c.TakeHex("KEY"), pt = c.TakeHex("PLAINTEXT"), ct = c.TakeHex("CIPHERTEXT");
        EXPECT_EQ(ToHex(ecb(key, pt, true)), ToHex(ct)) << c.Where();
        EXPECT_EQ(ToHex(ecb(key, ct, false)), ToHex(pt)) << c.Where();
        kf::IdeaSchedule s;
        kf::Idea_ExpandKey(key.data(), s);
        Bytes x = pt;
        // Each pass encrypts x in place, so after pass i it holds the plaintext encrypted i times.
        // This also covers Idea_Block with the same input and output buffer.
        for (int i = 1; i <= 1000; ++i) {
            kf::Idea_Block(x.data(), x.data(), s);
            // Not every case has to carry the iterated results, so they are compared only where
            // present.
            if (i == 100 && c.Has("CIPHERTEXT100")) {
                EXPECT_EQ(ToHex(x), ToHex(c.TakeHex("CIPHERTEXT100"))) << c.Where();
            }
            if (i == 1000 && c.Has("CIPHERTEXT1000")) {
                EXPECT_EQ(ToHex(x), ToHex(c.TakeHex("CIPHERTEXT1000"))) << c.Where();
            }
        }
        c.Finish();
    }
}

TEST(Idea, CbcVectors) {
    for (auto& c : kftest::VectorsFile("ciphers/IDEA/idea-cbc.txt")) {
        c.Take("COUNT");
        Bytes key = c.TakeHex("KEY"), iv = c.TakeHex("IV");
        Bytes pt = c.TakeHex("PLAINTEXT"), ct = c.TakeHex("CIPHERTEXT");
        EXPECT_EQ(ToHex(cbc(key, iv, pt, true)), ToHex(ct)) << c.Where();
        EXPECT_EQ(ToHex(cbc(key, iv, ct, false)), ToHex(pt)) << c.Where();
        c.Finish();
    }
}

// The multiplication against its definition: a * b mod 65537 with 0 standing for 65536.
TEST(Idea, MulMatchesModularDefinition) {
    // Needs 64 bits, since 65536 * 65536 is 2^32. For a = b = 0 the product is 1 modulo 65537 and
    // the result 1; for a = 0, b = 1 the remainder 65536 is masked to 0, which again stands for
    // 65536. As 65537 is prime, no product leaves a true remainder of 0, so the mask loses
    // nothing.
    auto reference = [](u32 a, u32 b) {
        uint64_t x = a ? a : 65536, y = b ? b : 65536;
        return u16((x * y % 65537) & 0xFFFF);
    };
    // The special operand 0, small values, and the neighbours of the 16-bit midpoint and maximum,
    // each tried with every a.
    const u32 fixed[] = {0, 1, 2, 3, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
    Bytes rnd = kftest::RandomBytes(2 * 64, 7);
    for (u32 a = 0; a < 65536; ++a) {
        for (u32 b : fixed) ASSERT_EQ(kf::Idea_Mul(a, b), reference(a, b)) << a << " * " << b;
        // Picks one of 64 random words by a % 64, high byte first: a = 65 reads bytes 2 and 3.
        // Each word thus meets 1024 values of a.
        u32 b = u32(rnd[2 * (a % 64)] << 8 | rnd[2 * (a % 64) + 1]);
        ASSERT_EQ(kf::Idea_Mul(a, b), reference(a, b)) << a << " * " << b;
    }
}

// Scalar reference of the modes: Idea_Block block by block.
Bytes scalarRun(const Bytes& in, const kf::IdeaSchedule& s, const Bytes* iv) {
    Bytes out(in.size());
    Bytes chain = iv ? *iv : Bytes();
    for (size_t off = 0; off + 8 <= in.size(); off += 8) {
        kf::Idea_Block(in.data() + off, out.data() + off, s);
        if (!iv) continue;
        // With an IV, the block function's output is XORed with the previous input block, which is
        // CBC decryption. The same formula is applied to an encryption schedule, because the
        // kernels chain alike for either schedule.
        for (size_t i = 0; i < 8; ++i) out[off + i] ^= chain[i];
        // The chain comes from the input, not the output, so the reference writes to a separate
        // buffer.
        chain.assign(in.begin() + std::ptrdiff_t(off), in.begin() + std::ptrdiff_t(off) + 8);
    }
    return out;
}

// One kernel under test: fn is null where it cannot run, and lanes is the number of blocks it
// takes per group.
struct KernelCase {
    const char* name;
    kf::IdeaLanesFn fn;
    size_t lanes;
};

// Keys for the lane tests: random, and all zero, whose subkeys are all 0 (= 65536), the
// multiplication's special case; data with many zero words hits the other operand's.
std::vector<Bytes> laneKeys() { return {kftest::RandomBytes(16, 1), Bytes(16, 0)}; }
Bytes laneData(size_t blocks, uint32_t seed) {
    Bytes d = kftest::RandomBytes(8 * blocks, seed);
    // Clears one 16-bit word in three. Over three blocks this hits words 0 and 3, then 2, then 1,
    // so every word position of a block gets a zero.
    for (size_t i = 0; i + 1 < d.size(); i += 6) d[i] = d[i + 1] = 0;
    return d;
}

TEST(Idea, LaneKernelsMatchScalar) {
    const KernelCase kernels[] = {{"sse2", kf::IdeaLanes_Sse2(), 8}, {"avx2", kf::IdeaLanes_Avx2(), 16}};
    int ran = 0;
    for (const KernelCase& k : kernels) {
        if (!k.fn) continue;  // not on this processor or build
        ++ran;
        for (const Bytes& key : laneKeys()) {
            kf::IdeaSchedule enc, dec;
            kf::Idea_ExpandKey(key.data(), enc);
            kf::Idea_InvertKey(enc, dec);
            // Counts on and around multiples of 8 and 16, including 0 and counts too small for one
            // group.
            for (size_t blocks : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 48u, 71u}) {
                Bytes in = laneData(blocks, uint32_t(blocks)), iv = kftest::RandomBytes(8, 3);
                for (const kf::IdeaSchedule* s : {&enc, &dec}) {
                    for (bool chained : {false, true}) {
                        Bytes want = scalarRun(in, *s, chained ? &iv : nullptr);
                        // The fill pattern shows any write beyond the blocks the kernel reports as
                        // done.
                        Bytes out(in.size(), 0xA5), chain = iv;
                        size_t done = k.fn(in.data(), out.data(), blocks, *s, chained ? chain.data() : nullptr);
                        // A kernel does whole groups only and returns the blocks done: of 31
                        // blocks, 8 lanes do 24 and 16 lanes do 16.
                        ASSERT_EQ(done, blocks / k.lanes * k.lanes) << k.name;
                        Bytes got(out.begin(), out.begin() + std::ptrdiff_t(8 * done));
                        EXPECT_EQ(ToHex(got), ToHex(Bytes(want.begin(), want.begin() + std::ptrdiff_t(8 * done))))
                            << k.name << " blocks " << blocks << " chained " << chained;
                        for (size_t i = 8 * done; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << k.name;
                        // The chain must end as the last input block consumed, so that a caller
                        // can continue with the remaining blocks. With nothing done there is no
                        // such block, and 8 * done - 8 would wrap.
                        if (chained && done > 0) {
                            Bytes last(in.begin() + std::ptrdiff_t(8 * done - 8), in.begin() + std::ptrdiff_t(8 * done));
                            EXPECT_EQ(ToHex(chain), ToHex(last)) << k.name << " chain after " << blocks;
                        }
                        // In place, chained decryption still needs input blocks that the output
                        // overwrites, so a kernel has to keep them first. The chain is reset
                        // because the first call advanced it.
                        Bytes inPlace = in;
                        chain = iv;
                        k.fn(inPlace.data(), inPlace.data(), blocks, *s, chained ? chain.data() : nullptr);
                        EXPECT_EQ(Bytes(inPlace.begin(), inPlace.begin() + std::ptrdiff_t(8 * done)), got) << k.name;
                    }
                }
            }
        }
    }
    if (ran == 0) GTEST_SKIP() << "no lane kernel on this processor";
}

// The public calls hand whole lane groups to the fastest kernel and the rest to the scalar
// path; every length must come out as the block-by-block definition.
TEST(Idea, ModesMatchBlockByBlockForManyLengths) {
    for (const Bytes& key : laneKeys()) {
        kf::IdeaSchedule enc, dec;
        kf::Idea_ExpandKey(key.data(), enc);
        kf::Idea_InvertKey(enc, dec);
        Bytes iv = kftest::RandomBytes(8, 11);
        // Covers no data, less than one group, and up to four groups of 16 with 6 blocks left
        // over.
        for (size_t blocks = 0; blocks <= 70; ++blocks) {
            Bytes in = laneData(blocks, uint32_t(100 + blocks));
            Bytes out(in.size());
            kf::Idea_Ecb(in.data(), out.data(), int(in.size()), key.data(), 1);
            EXPECT_EQ(out, scalarRun(in, enc, nullptr)) << "ECB encrypt, blocks " << blocks;
            kf::Idea_Ecb(in.data(), out.data(), int(in.size()), key.data(), 0);
            EXPECT_EQ(out, scalarRun(in, dec, nullptr)) << "ECB decrypt, blocks " << blocks;
            // The data serves as ciphertext here, since any whole blocks can be decrypted.
            EXPECT_EQ(cbc(key, iv, in, false), scalarRun(in, dec, &iv)) << "CBC decrypt, blocks " << blocks;
            // scalarRun has no chained encryption, so this direction is checked by decrypting it
            // again; CbcVectors compares it with known ciphertext.
            EXPECT_EQ(cbc(key, iv, cbc(key, iv, in, true), false), in) << "CBC round trip, blocks " << blocks;
        }
    }
}

// (length + 7) / 8 whole blocks are read and written; *outLen counts them.
TEST(Idea, EcbProcessesRoundedUpBlocks) {
    // The input has three full blocks because length 17 makes the call read 24 bytes, beyond the
    // length passed.
    const Bytes key = kftest::RandomBytes(16, 5), in = kftest::RandomBytes(24, 6);
    struct Case {
        int length;
        u32 outLen;
    } cases[] = {{13, 16}, {16, 16}, {17, 24}, {1, 8}, {0, 0}, {-5, 0}};
    for (bool encrypt : {true, false}) {
        // ECB blocks do not depend on each other, so the start of this 24-byte result is the
        // expected output for every shorter length.
        Bytes whole = ecb(key, in, encrypt);
        for (const Case& c : cases) {
            // Eight bytes more than the longest output, so an extra block written would show even
            // at length 17.
            Bytes out(32, 0xEE);
            u32 outLen = 12345;
            u32 rc = encrypt ? kf::Idea_EcbEncrypt(key.data(), in.data(), c.length, out.data(), &outLen)
                                 : kf::Idea_EcbDecrypt(key.data(), in.data(), c.length, out.data(), &outLen);
            EXPECT_EQ(rc, 0u);
            EXPECT_EQ(outLen, c.outLen) << "length " << c.length;
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::ptrdiff_t(c.outLen), whole.begin())) << "length " << c.length;
            for (size_t i = c.outLen; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "length " << c.length;
        }
    }
}

}  // namespace
