// x5info.h: the certificate-information function that keljni imports by name.
// GetCertInfo(selector, certificate, item, scratch, values, out) reads one item of a
// certificate; the buffers follow the rules of cspcore.h. scratch points to a 32-bit value
// owned by the caller, set to 0 before the call and not looked at afterwards.
#pragma once

#include <stdint.h>

extern "C" int32_t GetCertInfo(int32_t selector, uint8_t* certificate, int32_t item,
                               int32_t* scratch, int32_t* values, uint8_t* out);
