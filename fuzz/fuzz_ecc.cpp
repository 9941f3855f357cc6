// Arbitrary bytes through the ECC decoders (the first byte chooses one). A signature or an
// encrypted value that decodes re-encodes from its numbers and decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ecc.h"

namespace {

// The decoder lays count numbers of one common width end to end, most significant byte first. They
// are sized, read into a buffer of exactly that size, encoded and decoded again, and a
// disagreement on the way aborts. Input the size query refuses is simply dropped.
void roundTrip(u32 structType, u32 count, u32 maxComponent, const u8* der, u32 len) {
    u32 need = 0;
    if (kf::Ecc_DecodeNumbers(structType, count, maxComponent, der, len, nullptr, &need) != KF_OK)
        return;
    u8* out = static_cast<u8*>(std::malloc(need == 0 ? 1 : need));
    u32 got = need;
    if (kf::Ecc_DecodeNumbers(structType, count, maxComponent, der, len, out, &got) != KF_OK ||
        got != need)
        std::abort();
    // For example, need 64 with count 2 gives two numbers of 32 bytes.
    u32 width = need / count;
    if (width != 0) {
        const u8* numbers[4] = {out, out + width, out + 2 * width, out + 3 * width};
        u32 encLen = 0;
        if (kf::Ecc_EncodeNumbers(structType, numbers, count, width, nullptr, &encLen) != KF_OK)
            std::abort();
        u8* enc = static_cast<u8*>(std::malloc(encLen));
        u32 encGot = encLen;
        if (kf::Ecc_EncodeNumbers(structType, numbers, count, width, enc, &encGot) != KF_OK)
            std::abort();
        u8 back[kf::ECC_WORK_SIZE];
        u32 backLen = sizeof back;
        // Numbers whose top bytes are all zero come back narrower; the value is the same.
        if (kf::Ecc_DecodeNumbers(structType, count, maxComponent, enc, encGot, back, &backLen) !=
                KF_OK ||
            backLen > need)
            std::abort();
        u32 w2 = backLen / count;
        // Compares the low w2 bytes of each number: with width 32 and w2 31, back's first number
        // is matched against out from offset 1.
        for (u32 i = 0; i < count; ++i)
            if (std::memcmp(back + i * w2, out + i * width + (width - w2), w2) != 0) std::abort();
        std::free(enc);
    }
    std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 0xFFFF) return 0;
    u32 len = static_cast<u32>(size - 1);
    // The copy has exactly the input's size, so a read past it leaves the allocation. An empty
    // value still gets one byte, as malloc(0) may return null.
    u8* der = static_cast<u8*>(std::malloc(len == 0 ? 1 : len));
    std::memcpy(der, data + 1, len);
    switch (data[0] % 3) {
    case 0: roundTrip(KF_STRUCT_ECC_SIGN, 2, kf::ECC_SIGN_MAX_COMPONENT, der, len); break;
    case 1: roundTrip(KF_STRUCT_ECC_ENCED, 4, kf::ECC_ENCED_MAX_COMPONENT, der, len); break;
    default: {
        u32 need = 0;
        // A public key is not encoded again; this branch only runs the size query and then the
        // read into a buffer of that size.
        if (kf::Ecc_DecodePublicKey(der, len, nullptr, &need) == KF_OK) {
            u8* out = static_cast<u8*>(std::malloc(need == 0 ? 1 : need));
            u32 got = need;
            kf::Ecc_DecodePublicKey(der, len, out, &got);
            std::free(out);
        }
    }
    }
    std::free(der);
    return 0;
}
