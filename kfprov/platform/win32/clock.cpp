// Win32 clock, local time and the process-wide mutex.
#include <windows.h>

#include "platform.h"

namespace kf {
namespace {
// A slim reader/writer lock needs no run-time initialisation, so it is ready before any
// static constructor and never has to be destroyed.
SRWLOCK processLock = SRWLOCK_INIT;

// FILETIME counts 100 ns intervals since 1601-01-01; 1970-01-01 is this many seconds later.
constexpr u64 SECONDS_1601_TO_1970 = 11644473600ull;
}  // namespace

u64 Platform_Seconds() {
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    u64 ticks = (static_cast<u64>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    u64 seconds = ticks / 10000000ull;
    return seconds < SECONDS_1601_TO_1970 ? 0 : seconds - SECONDS_1601_TO_1970;
}

CalendarTime Platform_LocalTime() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    return CalendarTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

void Platform_Lock() { ::AcquireSRWLockExclusive(&processLock); }
void Platform_Unlock() { ::ReleaseSRWLockExclusive(&processLock); }

}  // namespace kf
