// POSIX clock, local time and the process-wide mutex.
#include <ctime>
#include <pthread.h>

#include "platform.h"

namespace kf {
namespace {
// Not recursive: a thread holding it must not call Platform_Lock again.
pthread_mutex_t processMutex = PTHREAD_MUTEX_INITIALIZER;
}

u64 Platform_Seconds() {
    std::time_t now = std::time(nullptr);
    // A failed time call gives -1, which the cast alone would turn into a huge count.
    return now < 0 ? 0 : static_cast<u64>(now);
}

CalendarTime Platform_LocalTime() {
    std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 become 2024 and 1.
    return CalendarTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                        local.tm_hour,        local.tm_min,     local.tm_sec};
}

void Platform_Lock() { ::pthread_mutex_lock(&processMutex); }
void Platform_Unlock() { ::pthread_mutex_unlock(&processMutex); }

}  // namespace kf
