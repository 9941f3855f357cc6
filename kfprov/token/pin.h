// pin.h - the PIN buffer and what is derived from it.
//
// The PIN buffer is the PIN string's first 16 bytes, zero-padded: a PIN of 16 or more
// characters is cut to 16 bytes, so two PINs that agree in their first 16 characters are one.
#pragma once

#include "kfprov.h"

namespace kf {

// Pin_Buffer forms the PIN buffer of pin; pin is read up to its NUL or 16 bytes, whichever
// comes first, so a PIN buffer is itself a valid pin argument.
void Pin_Buffer(const char* pin, u8 out[16]);
// Pin_Verifier stores MD5(PIN buffer), the value kept in the file's pinVerifier.
void Pin_Verifier(const char* pin, u8 digest[16]);
// Pin_ImageKey stores MD5(PIN buffer XOR 0xFF in every byte) XOR salt, the IDEA key of the
// protected area.
void Pin_ImageKey(const char* pin, const u8 salt[16], u8 key[16]);
// Pin_InitialPin returns the PIN of new key files: a non-empty KFPROV_INITIAL_PIN from the
// environment, else the build's setting.
const char* Pin_InitialPin();

}  // namespace kf
