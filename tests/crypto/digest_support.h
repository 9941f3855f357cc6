// digest_support.h - our digests behind one small interface, for the digest test drivers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "crypto/digest.h"
#include "crypto/sha1_compress.h"
#include "hex.h"

namespace kftest {

enum class DigestAlg { MD5, SHA1, SM3 };

// DigestOf returns our one-shot digest of m.
Bytes DigestOf(DigestAlg alg, const Bytes& m);
// StreamedDigestOf feeds m through Init/Update/Final in pieces of `piece` bytes (MD5, SHA-1).
Bytes StreamedDigestOf(DigestAlg alg, const Bytes& m, size_t piece);
// HashDataOf returns the digest that Crypt_HashData delivers (MD5, SHA-1).
Bytes HashDataOf(DigestAlg alg, const Bytes& m);

// ForEachSha1Path runs body once with the portable SHA-1 compression and once with the SHA
// extensions (when the processor has them), with a trace naming the path.
template <class Body>
void ForEachSha1Path(Body body) {
    for (bool portable : {true, false}) {
        if (!portable && !kf::Sha1_HasShaExtensions()) continue;
        SCOPED_TRACE(portable ? "SHA-1 portable" : "SHA-1 with SHA extensions");
        kf::Sha1_ForcePortable(portable);
        body();
        kf::Sha1_ForcePortable(false);
    }
}

}  // namespace kftest
