// Arbitrary bytes as a DER Name. A name that decodes and re-encodes must decode again to the
// same fields (a missing country comes back as the default "CN").
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFF) return 0;
    u32 len = static_cast<u32>(size);
    u8* der = static_cast<u8*>(std::malloc(len == 0 ? 1 : len));
    if (len != 0) std::memcpy(der, data, len);
    RdnName first, second;
    if (kf::Name_Decode(der, len, first) == KF_OK) {
        u32 outLen = 0;
        if (kf::Name_Encode(first, nullptr, &outLen) == KF_OK) {
            u8* again = static_cast<u8*>(std::malloc(outLen));
            u32 got = outLen;
            if (kf::Name_Encode(first, again, &got) != KF_OK || got != outLen) std::abort();
            if (kf::Name_Decode(again, got, second) != KF_OK) std::abort();
            if (first.country[0] == '\0') std::strcpy(first.country, "CN");
            for (u32 f : {kf::RDN_C, kf::RDN_ST, kf::RDN_L, kf::RDN_CN, kf::RDN_SN, kf::RDN_G,
                          kf::RDN_T, kf::RDN_OU, kf::RDN_O, kf::RDN_E})
                if (std::strcmp(kf::Rdn_Field(first, f), kf::Rdn_Field(second, f)) != 0)
                    std::abort();
            std::free(again);
        }
    }
    std::free(der);
    return 0;
}
