// The PIN buffer, the verifier and image key derived from it, and the initial PIN.
#include "pin.h"

#include <cstdlib>
#include <cstring>

#include "digest.h"
#include "kfprov_config.h"
#include "secure.h"

namespace kf {

void Pin_Buffer(PinText pin, PinBytes& out) {
    // Clearing first supplies the zero padding, and PinText caps size() at 16, so the copy fits:
    // "1234" gives 31 32 33 34 and twelve zero bytes.
    std::memset(out.bytes, 0, sizeof out.bytes);
    std::memcpy(out.bytes, pin.data(), pin.size());
}

void Pin_Verifier(PinText pin, u8 digest[16]) {
    Wiped<PinBytes> buffer;
    Pin_Buffer(pin, *buffer);
    Md5_Digest(buffer->bytes, 16, digest);
}

void Pin_ImageKey(PinText pin, const u8 salt[16], u8 key[16]) {
    Wiped<PinBytes> buffer;
    Pin_Buffer(pin, *buffer);
    // Without this inversion the key would be just the stored verifier XOR salt.
    for (u8& b : buffer->bytes) b = static_cast<u8>(b ^ 0xFF);
    Md5_Digest(buffer->bytes, 16, key);
    for (int i = 0; i < 16; ++i) key[i] = static_cast<u8>(key[i] ^ salt[i]);
}

const char* Pin_InitialPin() {
    const char* fromEnv = std::getenv("KFPROV_INITIAL_PIN");
    // The pointer is the environment's own storage, so use it before the environment changes.
    if (fromEnv != nullptr && *fromEnv != '\0') return fromEnv;
    return KFPROV_INITIAL_PIN_DEFAULT;
}

}  // namespace kf
