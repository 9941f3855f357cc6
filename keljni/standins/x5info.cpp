// Stand-in for the certificate-information library: GetCertInfo records its call
// (recorder.h) and returns the result the test set. Tests only; never installed.
#include "x5info.h"

#include "recorder.h"

extern "C" int32_t GetCertInfo(int32_t selector, uint8_t* certificate, int32_t item,
                               int32_t* scratch, int32_t* values, uint8_t* out) {
    return standin::Record("GetCertInfo", selector, certificate, item, scratch, values, out);
}
