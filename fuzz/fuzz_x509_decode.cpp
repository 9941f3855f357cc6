// X509_DecodeObject over any bytes: byte 0 picks the struct type, byte 1 bit 0 the flags. What
// decodes must encode again, and decoding and encoding our own output must settle: a few rules
// drop information once (a non-minimal OID, the bit string 03 02 nn 00 written as 03 01 00,
// which then reads as no value), so the encoding may shrink for a round or two, then repeats.
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "der_schema.h"

namespace {

std::vector<std::uint8_t> encode(std::uint32_t type, const void* record, KfResult* rc) {
    std::uint32_t len = 0;
    *rc = kf::X509_EncodeObject(KF_ENCODING_DER, type, record, nullptr, &len);
    if (*rc != KF_OK) return {};
    std::vector<std::uint8_t> out(len);
    std::uint32_t room = len;
    *rc = kf::X509_EncodeObject(KF_ENCODING_DER, type, record, out.data(), &room);
    if (*rc != KF_OK || room != len) std::abort();   // sizing and filling disagree
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 0xFFFF) return 0;
    std::uint32_t type = kf::SCHEMA_TABLE[data[0] % kf::SCHEMA_ROWS].structType;
    std::uint32_t flags = data[1] & 1u;
    std::vector<std::uint8_t> der(data + 2, data + size);   // exactly the input, for ASan
    std::uint32_t len = static_cast<std::uint32_t>(der.size());
    void* obj = reinterpret_cast<void*>(1);
    KfResult rc = kf::X509_DecodeObject(KF_ENCODING_DER, type, der.data(), &len, flags, &obj);
    if (rc != KF_OK) {
        if (obj != nullptr) std::abort();
        return 0;
    }
    if (obj == nullptr || len > der.size()) std::abort();
    std::vector<std::uint8_t> previous;
    for (int round = 0; round < 4; ++round) {
        // 56 only where the schema refuses a value its decoder produced (a mandatory CHOICE
        // left empty by a short SEQUENCE, an OID text over 100 characters).
        KfResult erc = KF_OK;
        std::vector<std::uint8_t> y = encode(type, obj, &erc);
        kf::ASN_FreeObject(obj);
        if (erc != KF_OK && erc != KF_ERR_DER_MALFORMED) std::abort();
        if (erc != KF_OK || (round > 0 && y == previous)) return 0;
        previous = std::move(y);   // the next object may point into it
        len = static_cast<std::uint32_t>(previous.size());
        rc = kf::X509_DecodeObject(KF_ENCODING_DER, type, previous.data(), &len, flags, &obj);
        if (rc == KF_OK) continue;
        if (rc != KF_ERR_OID_LENGTH && rc != KF_ERR_DER_MALFORMED) std::abort();
        return 0;
    }
    std::abort();   // the encoding never settled
}
