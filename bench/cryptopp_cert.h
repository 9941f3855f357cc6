// cryptopp_cert.h - the Crypto++ peer of the certificate benchmarks: one BER walk over an X.509
// certificate that keeps as much as a benchmark asks for.
#pragma once

#include <string>
#include <vector>

#include <crypto++/integer.h>

namespace kfbench {

struct CryptoppCertWalk {
    bool decodeAlgorithms = false;        // each AlgorithmIdentifier's OID and NULL, else skipped
    std::string* issuer = nullptr;        // the name's 13 first values kept, else skipped
    std::string* subject = nullptr;
    CryptoPP::Integer* modulus = nullptr; // the RSA key decoded, else only its bit string read
    std::string* crlUrl = nullptr;        // the CRL distribution point's URL, when there is one
    bool signature = false;               // the signature algorithm and value after the TBS part
};

// Cryptopp_WalkCert walks the certificate; Crypto++ throws on malformed input, which the
// benchmarks' fixed certificates never are.
void Cryptopp_WalkCert(const std::vector<unsigned char>& cert, const CryptoppCertWalk& walk);

}  // namespace kfbench
