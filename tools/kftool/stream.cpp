// Files in pieces for kftool: streamed input, output committed by rename, progress lines.
#include "stream.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host.h"

namespace kftool {
namespace {

// Seconds on a clock that does not follow changes of the system time; only the difference between
// two calls has a meaning.
double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string mib(double bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return buf;
}

}  // namespace

InFile::~InFile() {
    if (f_ != nullptr) std::fclose(f_);
}

bool InFile::open(const std::string& path, std::string& message) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        message = path + ": no such file";
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        message = path + " is a folder";
        return false;
    }
    f_ = std::fopen(path.c_str(), "rb");
    if (f_ == nullptr) {
        message = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // A pipe or device has no length to ask for, so size_ stays 0, which as a Progress total means
    // unknown.
    if (std::filesystem::is_regular_file(status)) {
        auto n = std::filesystem::file_size(path, ec);
        if (!ec) size_ = n;
    }
    return true;
}

size_t InFile::read(u8* buf, size_t want) {
    size_t got = 0;
    // fread may return less than asked, so the loop goes on until want is met or a call yields
    // nothing. Only then does ferror tell an error from the end of the file.
    while (got < want) {
        size_t n = std::fread(buf + got, 1, want - got, f_);
        if (n == 0) {
            failed_ = std::ferror(f_) != 0;
            break;
        }
        got += n;
    }
    return got;
}

OutFile::~OutFile() {
    if (f_ != nullptr) std::fclose(f_);
    // temp_ is empty after a commit or a failed open; otherwise the unfinished file goes, after
    // the close because Windows will not delete a file held open here.
    if (!temp_.empty()) std::remove(temp_.c_str());
}

bool OutFile::open(const std::string& path, std::string& message) {
    path_ = path;
    std::filesystem::path target(path);
    std::string base = target.filename().string();
    std::filesystem::path folder = target.parent_path();
    // A name beside the target, so that the rename stays on one file system.
    for (int attempt = 0; attempt < 100 && f_ == nullptr; ++attempt) {
        // For "out/a.sig" the first try is "out/.a.sig.kftool-0". A leftover of that name leads to
        // -1 and so on up to -99; any other error stops the loop at once.
        temp_ = (folder / ("." + base + ".kftool-" + std::to_string(attempt))).string();
        f_ = Host_CreateFile(temp_, true, false);
        if (f_ == nullptr && errno != EEXIST) break;
    }
    if (f_ == nullptr) {
        temp_.clear();
        message = "cannot write " + path + ": " + NotWritten(path);
        return false;
    }
    return true;
}

bool OutFile::write(const u8* data, size_t len) {
    // One failed write sticks: later pieces are skipped and commit refuses to rename.
    if (failed_) return false;
    if (len != 0 && std::fwrite(data, 1, len, f_) != len) failed_ = true;
    return !failed_;
}

bool OutFile::commit(std::string& message) {
    bool ok = !failed_ && std::fflush(f_) == 0;
    int saved = errno;
    // fclose stands first so that it runs even after a failed flush. Its own failure counts too,
    // since the last bytes may be lost there.
    ok = std::fclose(f_) == 0 && ok;
    f_ = nullptr;
    if (!ok) {
        message = "cannot write " + path_ + ": " +
                  (saved == ENOSPC ? std::string("the disk is full") : NotWritten(path_));
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp_, path_, ec);
    if (ec) {
        message = "cannot write " + path_ + ": " + ec.message();
        return false;
    }
    // Tells the destructor that nothing is left to remove; after a failed rename temp_ stays set
    // and the file is removed.
    temp_.clear();
    return true;
}

Progress::Progress(const char* what, uint64_t total)
    : what_(what), total_(total), start_(now()), enabled_(Host_StderrIsTerminal()) {}

Progress::~Progress() {
    if (shown_) std::fprintf(stderr, "\n");
}

void Progress::advance(uint64_t bytes) {
    done_ += bytes;
    if (!enabled_) return;
    double t = now();
    // A job shorter than a second shows nothing; after that, four updates a second.
    if (t - start_ < 1.0 || t - last_ < 0.25) return;
    last_ = t;
    shown_ = true;
    // The average since the start, not the current speed: 50 of 200 MiB after 5 seconds gives 10
    // MiB/s and 15 s left.
    double rate = static_cast<double>(done_) / (t - start_);
    std::string line = std::string(what_) + ": " + mib(static_cast<double>(done_));
    if (total_ != 0) line += " of " + mib(static_cast<double>(total_));
    line += ", " + mib(rate) + "/s";
    // Keeps the unsigned difference from wrapping when more was done than announced, and leaves
    // out the estimate when the total is 0.
    if (total_ > done_ && rate > 0) {
        char left[32];
        std::snprintf(left, sizeof left, ", %.0f s left",
                      static_cast<double>(total_ - done_) / rate);
        line += left;
    }
    // The carriage return rewrites the same line; the three spaces cover the tail of a slightly
    // longer one before it.
    std::fprintf(stderr, "\r%s   ", line.c_str());
}

}  // namespace kftool
