// The stand-ins' shared call log: what each call received, and the results tests set up.
#include "recorder.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <vector>

namespace standin {
namespace {

struct Arming {
    size_t length = 0;
    std::vector<uint8_t> output;
};

struct State {
    std::string log;
    std::map<std::string, int32_t> results;
    std::map<size_t, Arming> positions;
};

// Built on first use, so no call can reach it before its construction.
State& state() {
    static State s;
    return s;
}

// Uses find, not operator[], so asking about an unarmed position adds no entry.
size_t armedLength(size_t position) {
    auto it = state().positions.find(position);
    return it == state().positions.end() ? 0 : it->second.length;
}

void appendHex(std::string& line, const uint8_t* bytes, size_t len) {
    char two[3];
    for (size_t i = 0; i < len; ++i) {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        line += two;
    }
}

void appendDecimal(std::string& line, int32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    line += text;
}

}  // namespace

void Reset() { state() = State(); }

void SetResult(const char* function, int32_t result) { state().results[function] = result; }

void SetLength(size_t position, size_t count) { state().positions[position].length = count; }

void SetOutput(size_t position, const void* bytes, size_t size) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    state().positions[position].output.assign(b, b + size);
}

// Swapping with an empty string hands over the lines and clears the log in one step; results and
// armings stay in force.
std::string TakeLog() {
    std::string log;
    log.swap(state().log);
    return log;
}

Call::Call(const char* function) : function_(function), line_(function) {}

void Call::arg(int32_t value) {
    line_ += " i:";
    appendDecimal(line_, value);
    ++position_;
}

void Call::arg(uint8_t* bytes) {
    line_ += " b:";
    if (bytes == nullptr) {
        line_ += "null";
    } else {
        // Must come before writeOutput, which may overwrite the same bytes. Both must come before
        // position_ moves on, since they look up the arming by it.
        appendHex(line_, bytes, armedLength(position_));
        writeOutput(bytes, 1);
    }
    ++position_;
}

void Call::arg(int32_t* ints) {
    line_ += " n:";
    if (ints == nullptr) {
        line_ += "null";
    } else {
        const size_t count = armedLength(position_);
        for (size_t i = 0; i < count; ++i) {
            if (i != 0) line_ += ',';
            appendDecimal(line_, ints[i]);
        }
        writeOutput(ints, sizeof(int32_t));
    }
    ++position_;
}

void Call::arg(const char* text) {
    line_ += " s:";
    if (text == nullptr) {
        line_ += "null";
    } else {
        appendHex(line_, reinterpret_cast<const uint8_t*>(text), strlen(text));
    }
    ++position_;
}

// The limit is in bytes: two armed ints give room for 2 * 4 = 8, so a 10-byte output is cut to 8
// and a 3-byte one is written whole. An output armed without a length has room 0 and writes
// nothing.
void Call::writeOutput(void* buffer, size_t elementSize) {
    auto it = state().positions.find(position_);
    if (it == state().positions.end()) return;
    const size_t room = it->second.length * elementSize;
    const size_t size = it->second.output.size() < room ? it->second.output.size() : room;
    if (size != 0) memcpy(buffer, it->second.output.data(), size);
}

int32_t Call::finish() {
    state().log += line_;
    state().log += '\n';
    auto it = state().results.find(function_);
    return it == state().results.end() ? 0 : it->second;
}

}  // namespace standin
