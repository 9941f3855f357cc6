// The diagnostic call log: written only while ./cspcore.log exists, one entry at a time.
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace kf {
namespace {

// Builds each log entry completely in memory, then appends it to the file in one call under the
// platform lock. The logging functions first test level and file through worthFormatting, so a
// disabled log costs no formatting, then fill a local Entry and call write. A formatting or memory
// failure marks the Entry failed, and write then drops it whole without telling the caller.
constexpr int DUMP_LIMIT = 8192;

// A growable text buffer for one entry, written to the file in a single append.
class Entry {
public:
    Entry() = default;
    // The destructor frees text_, so a copied Entry would free the same block twice.
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() { std::free(text_); }

    void vprintf(const char* format, va_list args) {
        if (failed_) return;
        // Measuring uses up a va_list, so it runs on a copy and args stays at its start for the
        // real write.
        va_list copy;
        va_copy(copy, args);
        int need = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (need < 0 || !reserve(static_cast<size_t>(need))) {
            failed_ = true;
            return;
        }
        std::vsnprintf(text_ + len_, cap_ - len_, format, args);
        // The NUL is not counted, so the next piece overwrites it and the text stays continuous.
        len_ += static_cast<size_t>(need);
    }
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        vprintf(format, args);
        va_end(args);
    }
    // write takes the log mutex and appends the entry when the log file exists.
    void write() const {
        if (failed_ || len_ == 0) return;
        Platform_Lock();
        if (Platform_FileExists(LOG_FILE_NAME))
            Platform_AppendText(LOG_FILE_NAME, text_, len_, /*mustExist=*/true);
        Platform_Unlock();
    }

private:
    bool reserve(size_t more) {
        // One extra byte for the NUL. A first piece of 300 characters wants 301, so the capacity
        // doubles from 256 to 512.
        size_t want = len_ + more + 1;
        if (want <= cap_) return true;
        size_t cap = cap_ == 0 ? 256 : cap_;
        while (cap < want) cap *= 2;
        char* grown = static_cast<char*>(std::realloc(text_, cap));
        // After a failed realloc the old block is still held by text_, and the destructor frees
        // it.
        if (grown == nullptr) return false;
        text_ = grown;
        cap_ = cap;
        return true;
    }

    char* text_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
    bool failed_ = false;
};

// The existence test is cheap compared with formatting; it is repeated under the mutex.
bool worthFormatting(u32 level) { return Log_Enabled(level) && Platform_FileExists(LOG_FILE_NAME); }

}  // namespace

// LOG_LEVEL_DER shares no bit with the mask 0xFF, so its entries are dropped; a level of 0x10
// passes.
bool Log_Enabled(u32 level) { return level == LOG_LEVEL_ALWAYS || (level & LOG_MASK) != 0; }

void Log_CallTrace(u32 level, u32 result, u32 phase, const char* functionName, const char* format,
                   ...) {
    if (!worthFormatting(level)) return;
    Entry entry;
    CalendarTime t = Platform_LocalTime();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    entry.printf("%s: ", stamp);
    const char* name = functionName != nullptr ? functionName : "";
    // Only the begin header ends its line; after the other two the caller's text continues on the
    // same line.
    if (phase == LOG_PHASE_BEGIN) entry.printf("%s(),begin...\n", name);
    else if (phase == LOG_PHASE_END) entry.printf("%s(),ret:0x%x ...end", name, result);
    else entry.printf("%s() ", name);
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        entry.vprintf(format, args);
        va_end(args);
    }
    entry.write();
}

void Log_HexDump(u32 level, const char* label, const u8* data, int length) {
    if (!worthFormatting(level)) return;
    Entry entry;
    entry.printf("  %s(len=%d)\n", label != nullptr ? label : "", length);
    for (int i = 0; data != nullptr && i < length; ++i) {
        // The limit is a multiple of 16, so the last row is already complete, text column
        // included, when the notice is written.
        if (i == DUMP_LIMIT) {
            entry.printf("        ..................ignored %d bytes\n", length - DUMP_LIMIT);
            break;
        }
        int c = i % 16;
        if (c == 0) entry.printf("  %04X  ", static_cast<unsigned>(i));
        entry.printf("%02x ", data[i]);
        if (c == 15 || i == length - 1) {
            // Pads a short last row so its text column lines up: 5 bytes end at c = 4 and get 11
            // blanks of three spaces.
            for (int pad = 0; pad < 15 - c; ++pad) entry.printf("   ");
            entry.printf(" ");
            for (int k = i - c; k <= i; ++k) {
                u8 b = data[k];
                entry.printf("%c", b >= 0x20 && b <= 0x7F ? static_cast<char>(b) : '.');
            }
            entry.printf("\n");
        }
    }
    entry.printf("\n");
    entry.write();
}

void Log_Printf(u32 level, const char* format, ...) {
    if (!worthFormatting(level) || format == nullptr) return;
    Entry entry;
    va_list args;
    va_start(args, format);
    entry.vprintf(format, args);
    va_end(args);
    entry.write();
}

}  // namespace kf
