// The primitive codecs and the time text reader over any bytes: byte 0 picks the codec (12:
// the time text). Decoding sizes first, then fills an extra area of exactly that size; what
// decodes encodes again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "der_codec.h"
#include "der_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 0xFFFF) return 0;
    // The modulus is one more than the table size, so the extra value selects the time text and a
    // smaller one is a valid DER_CODECS index.
    std::uint32_t pick = data[0] % (kf::CODEC_COUNT + 1);
    std::vector<std::uint8_t> in(data + 1, data + size);
    if (pick == kf::CODEC_COUNT) {
        // The text reader is given no length, so the terminator must be added here.
        in.push_back(0);
        DateTime dt;
        char text[kf::ATIME_SEPARATED_LEN + 1];
        for (bool sep : {false, true}) {
            // The result is ignored on purpose of the check below: whatever the reader leaves in
            // dt must still print within the length of the chosen form.
            kf::DateTime_FromText(reinterpret_cast<const char*>(in.data()), &dt, sep);
            kf::DateTime_ToText(dt, text, sep);
            if (std::strlen(text) > (sep ? kf::ATIME_SEPARATED_LEN : kf::ATIME_LEN)) std::abort();
        }
        return 0;
    }
    // in[0] is read below, so an input of the codec byte alone stops here.
    if (in.empty()) return 0;
    const kf::DerCodec& codec = kf::DER_CODECS[pick];
    for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(DECODE_NOCOPY)}) {
        std::uint32_t avail = static_cast<std::uint32_t>(in.size()), extraLen = 0;
        // A refusal ends the run, so the second flag value is tried only on input that decoded
        // with flags 0.
        if (codec.decode(in[0], in.data(), &avail, flags, nullptr, nullptr, &extraLen) != KF_OK) return 0;
        std::vector<std::uint8_t> extra(extraLen);
        alignas(8) std::uint8_t value[32] = {};
        std::uint32_t consumed = static_cast<std::uint32_t>(in.size()), filled = extraLen;
        if (codec.decode(in[0], in.data(), &consumed, flags, value, extra.data(), &filled) != KF_OK ||
            consumed != avail || filled != extraLen || consumed > in.size())
            std::abort();
        std::uint32_t len = 0;
        KfResult rc = codec.encode(in[0], value, nullptr, &len);
        // The encoder may refuse a decoded value, but only as malformed.
        if (rc != KF_OK && rc != KF_ERR_DER_MALFORMED) std::abort();
        if (rc != KF_OK) continue;
        std::vector<std::uint8_t> out(len);
        std::uint32_t room = len;
        if (codec.encode(in[0], value, out.data(), &room) != KF_OK || room != len) std::abort();
    }
    return 0;
}
