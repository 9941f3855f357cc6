// pin.h - the PIN buffer and what is derived from it.
//
// The PIN buffer is the PIN string's first 16 bytes, zero-padded: a PIN of 16 or more
// characters is cut to 16 bytes, so two PINs that agree in their first 16 characters are one.
#pragma once

#include <cstring>

#include "kfprov.h"

namespace kf {

// PinBytes holds a PIN buffer. Its 16 bytes are not NUL-terminated when the PIN had 16
// characters or more, so it is never handed on as a C string.
struct PinBytes {
    u8 bytes[16];
};
static_assert(sizeof(PinBytes) == 16);

// PinText is a PIN argument: a NUL-terminated PIN string or a PIN buffer, of which only the
// first 16 bytes count (a PIN buffer's zero padding ends it early). A string must not be null.
class PinText {
public:
    PinText(const char* pin)   // implicit: every PIN string is a PIN argument
        : data_(reinterpret_cast<const u8*>(pin)), len_(strnlen(pin, 16)) {}
    PinText(const PinBytes& buffer)   // and so is every PIN buffer
        : data_(buffer.bytes), len_(strnlen(reinterpret_cast<const char*>(buffer.bytes), 16)) {}
    const u8* data() const { return data_; }
    size_t size() const { return len_; }

private:
    const u8* data_;
    size_t len_;
};

// Pin_Buffer forms the PIN buffer of pin.
void Pin_Buffer(PinText pin, PinBytes& out);
// Pin_Verifier stores MD5(PIN buffer), the value kept in the file's pinVerifier.
void Pin_Verifier(PinText pin, u8 digest[16]);
// Pin_ImageKey stores MD5(PIN buffer XOR 0xFF in every byte) XOR salt, the IDEA key of the
// protected area.
void Pin_ImageKey(PinText pin, const u8 salt[16], u8 key[16]);
// Pin_InitialPin returns the PIN of new key files: a non-empty KFPROV_INITIAL_PIN from the
// environment, else the build's setting.
const char* Pin_InitialPin();

}  // namespace kf
