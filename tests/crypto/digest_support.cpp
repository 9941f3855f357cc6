#include "digest_support.h"

#include <algorithm>

namespace kftest {

Bytes DigestOf(DigestAlg alg, const Bytes& m) {
    Bytes out(32);
    const u32 len = u32(m.size());
    u32 n = 0;
    switch (alg) {
    case DigestAlg::MD5: n = kf::Md5_Digest(m.data(), len, out.data()); break;
    case DigestAlg::SHA1: n = kf::Sha1_Digest(m.data(), len, out.data()); break;
    case DigestAlg::SM3: n = kf::Sm3_Digest(m.data(), len, out.data()); break;
    }
    out.resize(n);
    return out;
}

Bytes StreamedDigestOf(DigestAlg alg, const Bytes& m, size_t piece) {
    kf::Md5State md5;
    kf::Sha1State sha1;
    kf::Md5_Init(md5);
    kf::Sha1_Init(sha1);
    for (size_t at = 0; at < m.size(); at += piece) {
        const u32 n = u32(std::min(piece, m.size() - at));
        if (alg == DigestAlg::MD5) kf::Md5_Update(md5, m.data() + at, n);
        else kf::Sha1_Update(sha1, m.data() + at, n);
    }
    Bytes out(alg == DigestAlg::MD5 ? 16 : 20);
    if (alg == DigestAlg::MD5) kf::Md5_Final(md5, out.data());
    else kf::Sha1_Final(sha1, out.data());
    return out;
}

Bytes HashDataOf(DigestAlg alg, const Bytes& m) {
    Bytes out(20);
    u32 outLen = u32(out.size());
    const u32 id = alg == DigestAlg::MD5 ? KF_ALG_MD5 : KF_ALG_SHA1;
    EXPECT_EQ(kf::Crypt_HashData(m.data(), u32(m.size()), id, out.data(), &outLen), 0u);
    out.resize(outLen);
    return out;
}

}  // namespace kftest
