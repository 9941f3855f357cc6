#include "pin.h"

#include <cstdlib>
#include <cstring>

#include "digest.h"
#include "kfprov_config.h"
#include "secure.h"

namespace kf {

void Pin_Buffer(const char* pin, u8 out[16]) {
    std::memset(out, 0, 16);
    size_t len = strnlen(pin, 16);
    std::memcpy(out, pin, len);
}

void Pin_Verifier(const char* pin, u8 digest[16]) {
    Wiped<u8[16]> buffer;
    Pin_Buffer(pin, *buffer);
    Md5_Digest(*buffer, 16, digest);
}

void Pin_ImageKey(const char* pin, const u8 salt[16], u8 key[16]) {
    Wiped<u8[16]> buffer;
    Pin_Buffer(pin, *buffer);
    for (u8& b : *buffer) b = static_cast<u8>(b ^ 0xFF);
    Md5_Digest(*buffer, 16, key);
    for (int i = 0; i < 16; ++i) key[i] = static_cast<u8>(key[i] ^ salt[i]);
}

const char* Pin_InitialPin() {
    const char* fromEnv = std::getenv("KFPROV_INITIAL_PIN");
    if (fromEnv != nullptr && *fromEnv != '\0') return fromEnv;
    return KFPROV_INITIAL_PIN_DEFAULT;
}

}  // namespace kf
