// recorder.h: the shared call log of the cspcore and x5info stand-ins, for tests.
// A stand-in function records one line per call: its name, then one token per argument in
// order: "i:<decimal>" for a 32-bit value, "b:<hex>" for a byte buffer, "n:<d>,<d>..." for an
// int buffer, "s:<hex>" for a NUL-terminated string (without the NUL), and "b:null", "n:null"
// or "s:null" for a null pointer. A buffer's bytes are those it held when the call arrived,
// as many elements as the test armed for its position (none when unarmed). After recording,
// the function writes the output armed for each buffer position (never more than the armed
// length) and returns the result set for its name (0 unless set).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace standin {

// Reset clears the log, every result, length and output.
void Reset();
void SetResult(const char* function, int32_t result);
// SetLength arms the buffer at argument position (0-based) with count elements.
void SetLength(size_t position, size_t count);
// SetOutput arms the bytes written into the buffer at position after it is recorded.
void SetOutput(size_t position, const void* bytes, size_t size);
// TakeLog returns the lines recorded since the last Reset or TakeLog, each ending in '\n'.
std::string TakeLog();

class Call {
public:
    explicit Call(const char* function);
    void arg(int32_t value);
    void arg(uint8_t* bytes);
    void arg(int32_t* ints);
    void arg(const char* text);
    int32_t finish();

private:
    void writeOutput(void* buffer, size_t elementSize);
    const char* function_;
    std::string line_;
    size_t position_ = 0;
};

// Record logs a call of function with args and returns its result.
template <typename... Args>
int32_t Record(const char* function, Args... args) {
    Call call(function);
    (call.arg(args), ...);
    return call.finish();
}

}  // namespace standin
