// The C surface of the DER engine: time texts and the DER listing.
#include "der_dump.h"
#include "der_time.h"

extern "C" KF_API void KF_CALL DateTime_aTime(const DateTime* dateTime, char* text,
                                              int withSeparators) {
    if (dateTime == nullptr || text == nullptr) return;
    kf::DateTime_ToText(*dateTime, text, withSeparators != 0);
}

extern "C" KF_API void KF_CALL aTime_DateTime(const char* text, DateTime* dateTime,
                                              int withSeparators) {
    if (text == nullptr || dateTime == nullptr) return;
    kf::DateTime_FromText(text, dateTime, withSeparators != 0);
}

extern "C" KF_API u32 KF_CALL DER_Printf(const char* fileName, const u8* der) {
    return kf::Der_PrintListing(fileName, der);
}

// One entry point, two export names (a DLL takes the second from its module-definition file).
#ifndef KF_EXPORTS_FROM_DEF
extern "C" KF_API u32 KF_CALL Cert_Printf(const char* fileName, const u8* der)
    __attribute__((alias("DER_Printf")));
#endif
