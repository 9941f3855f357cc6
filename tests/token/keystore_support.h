// keystore_support.h - building key files for tests, with an MD5 that does not come from the
// code under test where OpenSSL is available.
#pragma once

#include <cstring>
#include <string>

#include "digest.h"
#include "hex.h"
#include "kfprov.h"

#ifdef KF_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace kftest {

inline Bytes OracleMd5(const u8* data, size_t len) {
    Bytes out(16);
#ifdef KF_HAVE_OPENSSL
    unsigned int n = 0;
    EVP_Digest(data, len, out.data(), &n, EVP_md5(), nullptr);
#else
    kf::Md5_Digest(data, static_cast<u32>(len), out.data());
#endif
    return out;
}

inline Bytes PinBuffer(const std::string& pin) {
    Bytes b(16, 0);
    std::memcpy(b.data(), pin.data(), std::min<size_t>(pin.size(), 16));
    return b;
}

}  // namespace kftest
