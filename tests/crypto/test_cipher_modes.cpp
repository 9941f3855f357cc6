// Every mode of every cipher: in place gives the bytes of separate buffers, and the IV is
// read, never written back.
#include <gtest/gtest.h>

#include <functional>

#include "cipher_helpers.h"
#include "cipher.h"

namespace {

using kftest::Bytes;

// Runs each cipher mode twice on the same input, first into a separate buffer and then in place,
// and expects equal output and an unchanged IV. Mode gives the differing cipher calls one
// signature, so a single loop drives them; the ECB and RC4 entries ignore the IV. The lambdas hold
// the keys by reference and must not outlive the test body. The check is for consistency, not
// against known ciphertext.
struct Mode {
    const char* name;
    std::function<void(const u8* in, u8* out, int length, u8* iv)> run;
};

TEST(CipherModes, InPlaceMatchesSeparateBuffersAndIvIsKept) {
    const Bytes ideaKey = kftest::RandomBytes(16, 41), desKey = kftest::RandomBytes(24, 42);
    const Bytes rc4Key = kftest::RandomBytes(16, 43);
    const Mode modes[] = {
        {"IDEA-ECB-enc", [&](const u8* in, u8* out, int len, u8*) { kf::Idea_Ecb(in, out, len, ideaKey.data(), 1); }},
        {"IDEA-ECB-dec", [&](const u8* in, u8* out, int len, u8*) { kf::Idea_Ecb(in, out, len, ideaKey.data(), 0); }},
        {"IDEA-CBC-enc", [&](const u8* in, u8* out, int len, u8* iv) { kf::Idea_Cbc(in, out, len, iv, ideaKey.data(), 1); }},
        {"IDEA-CBC-dec", [&](const u8* in, u8* out, int len, u8* iv) { kf::Idea_Cbc(in, out, len, iv, ideaKey.data(), 0); }},
        {"DES-EDE3-CBC-enc", [&](const u8* in, u8* out, int len, u8* iv) { kf::Des3_Cbc(in, out, len, iv, desKey.data(), 1); }},
        {"DES-EDE3-CBC-dec", [&](const u8* in, u8* out, int len, u8* iv) { kf::Des3_Cbc(in, out, len, iv, desKey.data(), 0); }},
        {"RC4", [&](const u8* in, u8* out, int len, u8*) {
             // RC4 state advances with the data, so each run sets the key afresh; a shared state
             // would give the in-place run a different keystream.
             kf::Rc4State st;
             kf::Rc4_SetKey(st, rc4Key.data(), 16);
             kf::Rc4_Crypt(st, len, in, out);
         }},
    };
    const Bytes iv = kftest::RandomBytes(8, 44);
    for (const Mode& m : modes) {
        // Lengths around the lane groups of IDEA (8 and 16 blocks) and the DES decryption groups.
        for (size_t blocks : {1u, 3u, 4u, 9u, 16u, 17u, 40u}) {
            // Each length is a whole number of 8-byte blocks, 17 blocks being 136 bytes, and the
            // block count also seeds the data.
            Bytes in = kftest::RandomBytes(8 * blocks, uint32_t(blocks)), out(in.size()), ivCopy = iv;
            m.run(in.data(), out.data(), int(in.size()), ivCopy.data());
            EXPECT_EQ(ivCopy, iv) << m.name;
            Bytes inPlace = in;
            ivCopy = iv;
            m.run(inPlace.data(), inPlace.data(), int(inPlace.size()), ivCopy.data());
            EXPECT_EQ(inPlace, out) << m.name << ", " << blocks << " blocks";
            EXPECT_EQ(ivCopy, iv) << m.name;
            // A mode that merely copied its input would pass the other checks; this one catches
            // it.
            EXPECT_NE(out, in) << m.name;
        }
    }
}

}  // namespace
