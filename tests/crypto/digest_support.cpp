// Our digests one-shot, streamed in pieces and through the hash calls, for the test drivers.
#include "digest_support.h"

#include <algorithm>

namespace kftest {

// Produces a digest of the same bytes by three routes, so that test drivers can compare them: one
// call, a stream of pieces, and Crypt_HashData. The one-shot and Crypt_HashData routes start with
// room for their longest digest and trim to the length reported. The fixed-size streaming overload
// wraps its size in a callable and forwards to the general one. Streaming SM3 fails the test and
// returns empty bytes.
Bytes DigestOf(DigestAlg alg, const Bytes& m) {
    Bytes out(32);
    const u32 len = u32(m.size());
    u32 n = 0;
    switch (alg) {
    case DigestAlg::MD5: n = kf::Md5_Digest(m.data(), len, out.data()); break;
    case DigestAlg::SHA1: n = kf::Sha1_Digest(m.data(), len, out.data()); break;
    case DigestAlg::SHA256: n = kf::Sha256_Digest(m.data(), len, out.data()); break;
    case DigestAlg::SM3: n = kf::Sm3_Digest(m.data(), len, out.data()); break;
    }
    out.resize(n);
    return out;
}

Bytes StreamedDigestOf(DigestAlg alg, const Bytes& m, size_t piece) {
    return StreamedDigestOf(alg, m, [piece] { return piece; });
}

Bytes StreamedDigestOf(DigestAlg alg, const Bytes& m, const std::function<size_t()>& nextPiece) {
    Bytes out;
    // The same feeding loop over each algorithm's own state and functions.
    auto feed = [&](auto& state, auto update) {
        for (size_t at = 0; at < m.size();) {
            // The last piece is cut to what remains: 10 bytes in pieces of 4 go in as 4, 4 and 2.
            // A piece of 0 makes an empty update without advancing, so nextPiece must sooner or
            // later return more than 0. An empty message gets no update at all.
            const size_t n = std::min(nextPiece(), m.size() - at);
            update(state, m.data() + at, u32(n));
            at += n;
        }
    };
    switch (alg) {
    case DigestAlg::MD5: {
        kf::Md5State s;
        kf::Md5_Init(s);
        feed(s, kf::Md5_Update);
        out.resize(16);
        kf::Md5_Final(s, out.data());
        break;
    }
    case DigestAlg::SHA1: {
        kf::Sha1State s;
        kf::Sha1_Init(s);
        feed(s, kf::Sha1_Update);
        out.resize(20);
        kf::Sha1_Final(s, out.data());
        break;
    }
    case DigestAlg::SHA256: {
        kf::Sha256State s;
        kf::Sha256_Init(s);
        feed(s, kf::Sha256_Update);
        out.resize(32);
        kf::Sha256_Final(s, out.data());
        break;
    }
    case DigestAlg::SM3: ADD_FAILURE() << "SM3 has no streaming form"; break;
    }
    return out;
}

Bytes HashDataOf(DigestAlg alg, const Bytes& m) {
    Bytes out(20);
    u32 outLen = u32(out.size());
    // Anything other than MD5 is hashed as SHA-1, so callers must pass only these two.
    const u32 id = alg == DigestAlg::MD5 ? KF_ALG_MD5 : KF_ALG_SHA1;
    EXPECT_EQ(kf::Crypt_HashData(m.data(), u32(m.size()), id, out.data(), &outLen), 0u);
    out.resize(outLen);
    return out;
}

}  // namespace kftest
