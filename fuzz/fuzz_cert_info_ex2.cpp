// Arbitrary bytes as a certificate read with every output of the many-field call, each in a
// heap buffer of its documented size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cert_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 0xFFFF) return 0;
    u32 len = static_cast<u32>(size - 1);
    u8* der = static_cast<u8*>(std::malloc(len == 0 ? 1 : len));
    std::memcpy(der, data + 1, len);
    u32 keyCap = data[0];          // the capacities come from the input too
    u32 serialCap = data[0] >> 3;
    u8* key = static_cast<u8*>(std::malloc(keyCap + 1));
    u8* serial = static_cast<u8*>(std::malloc(serialCap + 1));
    auto* issuer = static_cast<RdnName*>(std::malloc(sizeof(RdnName)));
    auto* subject = static_cast<RdnName*>(std::malloc(sizeof(RdnName)));
    auto* uid = static_cast<char*>(std::malloc(KF_SUBJECT_UID_SIZE));
    auto* crl = static_cast<char*>(std::malloc(KF_CRL_URL_SIZE));
    u32 version = 0, sigAlg = 0, keyAlg = 0, keyLen = keyCap, serialLen = serialCap;
    DateTime nb, na;
    kf::CertInfo_Many(der, len, {&version, serial, &serialLen, &sigAlg, issuer, &nb, &na, uid,
                                 subject, &keyAlg, key, &keyLen, crl});
    std::free(crl);
    std::free(uid);
    std::free(subject);
    std::free(issuer);
    std::free(serial);
    std::free(key);
    std::free(der);
    return 0;
}
