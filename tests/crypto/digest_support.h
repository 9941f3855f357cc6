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

// ForEachForm runs body with each form of the compression functions this processor can run,
// with a trace naming the forms: the portable forms of SHA-1, SHA-256 and SM3; the fastest ones
// (SHA extensions, vector SM3 with AVX-512); and the vector forms of SHA-256 and SM3 with
// SSSE3, which machines without the SHA extensions or AVX-512 run.
template <class Body>
void ForEachForm(Body body) {
    struct Pass {
        const char* name;
        bool sha1Portable;
        kf::Sha256Form sha256;
        kf::Sm3Form sm3;
        bool runs;
    };
    const Pass passes[] = {
        {"portable compression", true, kf::SHA256_FORM_PORTABLE, kf::SM3_FORM_PORTABLE, true},
        {"fastest compression", false, kf::SHA256_FORM_BEST, kf::SM3_FORM_BEST,
         kf::Sha1_HasShaExtensions() || kf::Sha256_HasShaExtensions() || kf::Sm3_HasVectorForm()},
        {"SSSE3 vector compression", false, kf::SHA256_FORM_VECTOR, kf::SM3_FORM_VECTOR,
         (kf::Sha256_HasShaExtensions() && kf::Sha256_HasVectorForm()) ||
             (kf::Sm3_HasVectorAvx512Form() && kf::Sm3_HasVectorForm())},
    };
    for (const Pass& pass : passes) {
        if (!pass.runs) continue;
        SCOPED_TRACE(pass.name);
        kf::Sha1_ForcePortable(pass.sha1Portable);
        kf::Sha256_LimitForm(pass.sha256);
        kf::Sm3_LimitForm(pass.sm3);
        body();
        kf::Sha1_ForcePortable(false);
        kf::Sha256_LimitForm(kf::SHA256_FORM_BEST);
        kf::Sm3_LimitForm(kf::SM3_FORM_BEST);
    }
}

}  // namespace kftest
