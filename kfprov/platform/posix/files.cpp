// POSIX files: reads, atomic replace, existence, append.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

namespace kf {
namespace {

int openRetry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool readFull(int fd, u8* buf, size_t cap, size_t* got) {
    size_t total = 0;
    while (total < cap) {
        ssize_t n = ::read(fd, buf + total, cap - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    *got = total;
    return true;
}

bool writeFull(int fd, const u8* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// The folder part of path ("." for a bare name), for the temporary file and the folder sync.
void folderOf(const char* path, char* out, size_t cap) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::snprintf(out, cap, ".");
    } else if (slash == path) {
        std::snprintf(out, cap, "/");
    } else {
        std::snprintf(out, cap, "%.*s", static_cast<int>(slash - path), path);
    }
}

}  // namespace

FileStatus Platform_ReadFilePrefix(const char* path, u8* buf, size_t cap, size_t* readLen) {
    *readLen = 0;
    int fd = openRetry(path, O_RDONLY);
    if (fd < 0) return FileStatus::CannotOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileStatus::CannotOpen;
    }
    bool ok = readFull(fd, buf, cap, readLen);
    ::close(fd);
    return ok ? FileStatus::Ok : FileStatus::ReadError;
}

FileStatus Platform_ReadWholeFile(const char* path, size_t maxLen, u8** data, size_t* len) {
    *data = nullptr;
    *len = 0;
    int fd = openRetry(path, O_RDONLY);
    if (fd < 0) return FileStatus::CannotOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileStatus::CannotOpen;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxLen) {
        ::close(fd);
        return FileStatus::ReadError;
    }
    size_t size = static_cast<size_t>(st.st_size);
    // One byte more than the size tells a file that grew since fstat from one that did not.
    u8* buf = static_cast<u8*>(Platform_Alloc(size + 1));
    if (buf == nullptr) {
        ::close(fd);
        return FileStatus::NoMemory;
    }
    size_t got = 0;
    bool ok = readFull(fd, buf, size + 1, &got);
    ::close(fd);
    if (!ok || got != size) {
        Platform_Free(buf, size + 1);
        return FileStatus::ReadError;
    }
    *data = buf;
    *len = size;
    return FileStatus::Ok;
}

FileStatus Platform_ReplaceFile(const char* path, const u8* data, size_t len) {
    char folder[PATH_MAX];
    folderOf(path, folder, sizeof folder);
    char temp[PATH_MAX];
    if (std::snprintf(temp, sizeof temp, "%s.XXXXXX", path) >= static_cast<int>(sizeof temp))
        return FileStatus::WriteError;

    // An existing file keeps its mode; a new key file is for its owner only.
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat old {};
    if (::stat(path, &old) == 0) {
        if (!S_ISREG(old.st_mode)) return FileStatus::WriteError;
        mode = old.st_mode & 07777;
    }

    int fd = ::mkostemp(temp, O_CLOEXEC);
    if (fd < 0) return FileStatus::WriteError;
    bool ok = ::fchmod(fd, mode) == 0 && writeFull(fd, data, len) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp, path) == 0;
    if (!ok) {
        ::unlink(temp);
        return FileStatus::WriteError;
    }
    // The rename itself reaches the disk only with the folder's entry.
    int dirFd = openRetry(folder, O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return FileStatus::Ok;
}

const char* Platform_FileNamePart(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool Platform_FileExists(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

FileStatus Platform_AppendText(const char* path, const char* text, size_t len, bool mustExist) {
    int flags = O_WRONLY | O_APPEND | (mustExist ? 0 : O_CREAT);
    int fd = openRetry(path, flags, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    if (fd < 0) return FileStatus::CannotOpen;
    bool ok = writeFull(fd, reinterpret_cast<const u8*>(text), len);
    ok = (::close(fd) == 0) && ok;
    return ok ? FileStatus::Ok : FileStatus::WriteError;
}

}  // namespace kf
