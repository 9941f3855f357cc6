// Arbitrary bytes as a certificate: one item or info type chosen by the first two input bytes,
// read first as a size query and then into a heap buffer of exactly the size reported.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cert_info.h"

namespace {

// The size query and the read must agree, and the read must stay within the reported size.
void readExactly(const std::uint8_t* der, u32 len, u32 selector, bool byType) {
    u32 need = 0, kind = 0;
    u32 rc = byType ? kf::CertInfo_ByType(der, len, selector, &kind, nullptr, &need)
                    : kf::CertInfo_Item(der, len, selector, nullptr, &need);
    if (rc != KF_OK) return;
    // Items 12 and 13 fill a whole RdnName whatever the size says.
    u32 cap = !byType && (selector == 12 || selector == 13) ? KF_RDN_NAME_SIZE : need;
    u8* out = static_cast<u8*>(std::malloc(cap == 0 ? 1 : cap));
    u32 got = need;
    rc = byType ? kf::CertInfo_ByType(der, len, selector, &kind, out, &got)
                : kf::CertInfo_Item(der, len, selector, out, &got);
    if (rc == KF_OK && got != need) std::abort();
    std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 0xFFFF) return 0;
    u32 selector = data[0];
    bool byType = (data[1] & 1) != 0;
    // A copy of exactly the certificate's bytes, so a read past them is caught.
    u32 len = static_cast<u32>(size - 2);
    u8* der = static_cast<u8*>(std::malloc(len == 0 ? 1 : len));
    std::memcpy(der, data + 2, len);
    readExactly(der, len, byType ? selector % 48 : selector % 30, byType);
    std::free(der);
    return 0;
}
