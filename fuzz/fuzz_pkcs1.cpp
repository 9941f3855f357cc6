// Arbitrary bytes as RSAPublicKey and RSAPrivateKey DER: decoding never reads out of bounds,
// and whatever decodes encodes again.
#include <cstdint>
#include <cstdlib>

#include "pkcs1.h"

// Feeds the same input first to the public-key decoder and then to the private-key decoder, and
// aborts when a key that decoded cannot be encoded again. Both halves share v and n: n[i] goes
// into a decode as the room in slot v[i] and comes out as the length of the number stored there,
// which the encoder then takes. A rejected input is a normal outcome and is passed over.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The limit equals the size of one slot, so no number lying inside the input can be longer
    // than the slot that receives it. It also keeps the narrowing to u32 below lossless.
    if (size > 4096) return 0;
    u32 len = static_cast<u32>(size);
    // Static keeps these 32 KB off the stack. The bytes survive from one call to the next, so only
    // the first n[i] bytes of a slot mean anything, and only after a decode returned KF_OK.
    static u8 v[8][4096];
    u32 n[8];
    for (u32& l : n) l = sizeof v[0];
    if (kf::PKCS1_DecodePublicKey(data, len, v[0], &n[0], v[1], &n[1]) == KF_OK) {
        // Two numbers of at most 4096 bytes make 8192, which leaves 108 bytes for the DER tags,
        // lengths and sign bytes around them.
        u8 again[8300];
        u32 againLen = sizeof again;
        if (kf::PKCS1_EncodePublicKey(v[0], n[0], v[1], n[1], again, &againLen) != KF_OK) std::abort();
    }
    // The first decode may have replaced n[0] and n[1] with the lengths it found. Without this
    // reset the private-key decoder would be told that those slots are smaller than they are.
    for (u32& l : n) l = sizeof v[0];
    if (kf::PKCS1_DecodeRSAPrivateKey(data, len, v[0], &n[0], v[1], &n[1], v[2], &n[2], v[3], &n[3],
                                      v[4], &n[4], v[5], &n[5], v[6], &n[6], v[7], &n[7]) == KF_OK) {
        // Eight numbers of at most 4096 bytes make 32768, which leaves 232 bytes for the DER
        // framing. The buffer is static because of its size.
        static u8 again[33000];
        u32 againLen = sizeof again;
        if (kf::PKCS1_EncodeRSAPrivateKey(v[0], n[0], v[1], n[1], v[2], n[2], v[3], n[3], v[4], n[4],
                                          v[5], n[5], v[6], n[6], v[7], n[7], again,
                                          &againLen) != KF_OK)
            std::abort();
    }
    return 0;
}
