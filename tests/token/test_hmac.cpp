// HMAC-SHA-256 against the published vectors, one-shot and fed in pieces.
#include <gtest/gtest.h>

#include "hmac_sha256.h"
#include "vectors.h"

using namespace kftest;

// Each case is hashed twice, in one call and in pieces, and the two results are compared over the
// full 32 bytes.
TEST(HmacSha256, PublishedVectors) {
    for (VectorCase& v : LoadVectors("digest/hmac_sha256.txt")) {
        Bytes key = v.TakeHex("Key"), data = v.TakeHex("Data"), mac = v.TakeHex("Mac");
        u8 out[32];
        kf::Hmac_Sha256(key.data(), static_cast<u32>(key.size()), data.data(),
                        static_cast<u32>(data.size()), out);
        // Compared over the length the vector gives, so a shorter Mac is matched against the front
        // of the output.
        EXPECT_EQ(ToHex(out, mac.size()), ToHex(mac)) << v.Where();
        kf::HmacSha256 h;
        kf::Hmac_Init(h, key.data(), static_cast<u32>(key.size()));
        // Seven does not divide the 64-byte block, so in longer data pieces straddle block
        // borders; 20 bytes go in as 7, 7 and 6.
        for (size_t at = 0; at < data.size(); at += 7)
            kf::Hmac_Update(h, data.data() + at, static_cast<u32>(std::min<size_t>(7, data.size() - at)));
        u8 pieces[32];
        kf::Hmac_Final(h, pieces);
        EXPECT_EQ(ToHex(pieces, 32), ToHex(out, 32)) << v.Where();
        v.Finish();
    }
}
