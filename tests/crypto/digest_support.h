// digest_support.h - our digests behind one small interface, for the digest test drivers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "digest.h"
#include "sha1_compress.h"
#include "sha256.h"
#include "sha256_compress.h"
#include "sm3_compress.h"
#include "hex.h"

namespace kftest {

enum class DigestAlg { MD5, SHA1, SHA256, SM3 };

// DigestOf returns our one-shot digest of m.
Bytes DigestOf(DigestAlg alg, const Bytes& m);
// StreamedDigestOf feeds m through Init/Update/Final in pieces of `piece` bytes (MD5, SHA-1,
// SHA-256); with nextPiece, each piece is as long as nextPiece() says (0 is an empty update).
Bytes StreamedDigestOf(DigestAlg alg, const Bytes& m, size_t piece);
Bytes StreamedDigestOf(DigestAlg alg, const Bytes& m, const std::function<size_t()>& nextPiece);
// HashDataOf returns the digest that Crypt_HashData delivers (MD5, SHA-1).
Bytes HashDataOf(DigestAlg alg, const Bytes& m);

// ForEachForm runs body once with the portable compression functions of SHA-1, SHA-256 and
// SM3 and once with the forms this processor accelerates (SHA extensions, vector SM3), if any,
// with a trace naming the forms.
template <class Body>
void ForEachForm(Body body) {
    const bool accelerated = kf::Sha1_HasShaExtensions() || kf::Sm3_HasVectorForm();
    for (bool portable : {true, false}) {
        if (!portable && !accelerated) continue;
        SCOPED_TRACE(portable ? "portable compression" : "accelerated compression");
        kf::Sha1_ForcePortable(portable);
        kf::Sha256_ForcePortable(portable);
        kf::Sm3_ForcePortable(portable);
        body();
        kf::Sha1_ForcePortable(false);
        kf::Sha256_ForcePortable(false);
        kf::Sm3_ForcePortable(false);
    }
}

}  // namespace kftest
