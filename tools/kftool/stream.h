// stream.h - files read and written in pieces, so that any size a 64-bit file system holds
// goes through kftool in a few MiB of memory, and output that appears only when it is whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tool.h"

namespace kftool {

// The piece size of every streamed input: a u32 length for the provider's calls, and small.
constexpr size_t PIECE = 1u << 20;

// InFile reads a file in pieces; size() is known up front (a regular file) or 0.
class InFile {
public:
    InFile() = default;
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;
    ~InFile();
    // open fails with a message that names the file and says why.
    bool open(const std::string& path, std::string& message);
    // read fills up to want bytes into buf; returns the count, 0 at the end; failed() after.
    size_t read(u8* buf, size_t want);
    bool failed() const { return failed_; }
    uint64_t size() const { return size_; }

private:
    std::FILE* f_ = nullptr;
    uint64_t size_ = 0;
    bool failed_ = false;
};

// OutFile writes to a temporary file beside the target and renames it over the target only
// when commit() is called: a failed or refused run leaves no partial output behind.
class OutFile {
public:
    OutFile() = default;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile();
    bool open(const std::string& path, std::string& message);
    bool write(const u8* data, size_t len);
    // commit flushes and renames; false (with the reason) when anything failed.
    bool commit(std::string& message);

private:
    std::FILE* f_ = nullptr;
    std::string path_, temp_;
    bool failed_ = false;
};

// Progress reports bytes done, rate and time left on standard error while a long job runs,
// when standard error is a terminal; otherwise it stays silent.
class Progress {
public:
    Progress(const char* what, uint64_t total);
    ~Progress();
    void advance(uint64_t bytes);

private:
    const char* what_;
    uint64_t total_, done_ = 0;
    double start_, last_ = 0;
    bool shown_ = false, enabled_;
};

}  // namespace kftool
