// POSIX files: reads, stamps, atomic replace, locks, existence, append.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// The temporary files of a replace are "<name>.kfsave-XXXXXX" beside the target, so that a
// later save can tell them from anything else in the folder.
constexpr char TEMP_MARK[] = ".kfsave-";
constexpr size_t TEMP_RANDOM_LEN = 6;      // the XXXXXX of mkostemp

void stampOf(const struct stat& st, FileStamp* stamp) {
    stamp->volume = static_cast<u64>(st.st_dev);
    stamp->identity = static_cast<u64>(st.st_ino);
    stamp->size = static_cast<u64>(st.st_size);
    stamp->modified = static_cast<u64>(st.st_mtim.tv_sec) * 1000000000u +
                      static_cast<u64>(st.st_mtim.tv_nsec);
    stamp->changed = static_cast<u64>(st.st_ctim.tv_sec) * 1000000000u +
                     static_cast<u64>(st.st_ctim.tv_nsec);
}

// resolveLinks follows symbolic links from path to the file they end at, which need not exist
// yet (a link to a file still to be made). A path that is no link comes back as it is. False
// when the result does not fit or the links loop.
bool resolveLinks(const char* path, char* out, size_t cap) {
    if (std::snprintf(out, cap, "%s", path) >= static_cast<int>(cap)) return false;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char target[PATH_MAX];
        ssize_t n = ::readlink(out, target, sizeof target - 1);
        if (n < 0) return false;
        target[n] = '\0';
        if (target[0] == '/') {
            std::memcpy(out, target, static_cast<size_t>(n) + 1);
            continue;
        }
        // A relative target is relative to the folder that holds the link.
        const char* slash = std::strrchr(out, '/');
        size_t keep = slash != nullptr ? static_cast<size_t>(slash - out) + 1 : 0;
        if (keep + static_cast<size_t>(n) + 1 > cap) return false;
        std::memcpy(out + keep, target, static_cast<size_t>(n) + 1);
    }
    return false;
}

// writable: whether the permission bits let this process write the file. The super-user, whom
// access() lets through, needs at least one write bit.
bool writable(const char* path, const struct stat& st) {
    if (::geteuid() == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

}  // namespace

FileStatus Platform_ReadFilePrefix(const char* path, u8* buf, size_t cap, size_t* readLen,
                                   FileStamp* stamp) {
    *readLen = 0;
    int fd = openRetry(path, O_RDONLY);
    if (fd < 0) return FileStatus::CannotOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileStatus::CannotOpen;
    }
    if (stamp != nullptr) stampOf(st, stamp);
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

FileStatus Platform_StatFile(const char* path, FileStamp* stamp) {
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return FileStatus::CannotOpen;
    stampOf(st, stamp);
    return FileStatus::Ok;
}

FileStatus Platform_ReplaceFile(const char* path, const u8* data, size_t len,
                                FileStamp* written) {
    char target[PATH_MAX];
    if (!resolveLinks(path, target, sizeof target)) return FileStatus::WriteError;
    char folder[PATH_MAX];
    folderOf(target, folder, sizeof folder);
    char temp[PATH_MAX];
    if (std::snprintf(temp, sizeof temp, "%s%sXXXXXX", target, TEMP_MARK) >=
        static_cast<int>(sizeof temp))
        return FileStatus::WriteError;

    // An existing file keeps its mode; a new key file is for its owner only.
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat old {};
    if (::stat(target, &old) == 0) {
        if (!S_ISREG(old.st_mode)) return FileStatus::WriteError;
        if (!writable(target, old)) return FileStatus::ReadOnly;
        mode = old.st_mode & 07777;
    }

    int fd = ::mkostemp(temp, O_CLOEXEC);
    if (fd < 0) return FileStatus::WriteError;
    bool ok = ::fchmod(fd, mode) == 0 && writeFull(fd, data, len) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp, target) == 0;
    if (!ok) {
        ::unlink(temp);
        return FileStatus::WriteError;
    }
    // The rename itself reaches the disk only with the folder's entry: until then a crash may
    // bring the previous file back, so a failed folder sync is a failed save. A file system
    // that cannot sync folders at all (EINVAL) keeps its entries by other means.
    int dirFd = openRetry(folder, O_RDONLY | O_DIRECTORY);
    if (dirFd < 0) return FileStatus::WriteError;
    bool synced = ::fsync(dirFd) == 0 || errno == EINVAL;
    ::close(dirFd);
    if (!synced) return FileStatus::WriteError;
    if (written != nullptr && Platform_StatFile(target, written) != FileStatus::Ok)
        return FileStatus::WriteError;
    return FileStatus::Ok;
}

void Platform_RemoveStaleTemporaries(const char* path) {
    char target[PATH_MAX];
    if (!resolveLinks(path, target, sizeof target)) return;
    char folder[PATH_MAX];
    folderOf(target, folder, sizeof folder);
    char prefix[PATH_MAX];
    int prefixLen = std::snprintf(prefix, sizeof prefix, "%s%s", Platform_FileNamePart(target),
                                  TEMP_MARK);
    if (prefixLen < 0 || prefixLen >= static_cast<int>(sizeof prefix)) return;
    DIR* dir = ::opendir(folder);
    if (dir == nullptr) return;
    int dirFd = ::dirfd(dir);
    while (const struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix, static_cast<size_t>(prefixLen)) != 0 ||
            std::strlen(name) != static_cast<size_t>(prefixLen) + TEMP_RANDOM_LEN)
            continue;
        ::unlinkat(dirFd, name, 0);
    }
    ::closedir(dir);
}

FileStatus Platform_LockFileBeside(const char* path, FileLock* lock) {
    lock->handle = -1;
    char target[PATH_MAX];
    if (!resolveLinks(path, target, sizeof target)) return FileStatus::CannotOpen;
    char lockPath[PATH_MAX];
    if (std::snprintf(lockPath, sizeof lockPath, "%s.lock", target) >=
        static_cast<int>(sizeof lockPath))
        return FileStatus::CannotOpen;
    // flock needs no write access: a lock file made by another user still serves.
    int fd = openRetry(lockPath, O_RDONLY | O_CREAT, S_IRUSR | S_IWUSR);
    if (fd < 0) fd = openRetry(lockPath, O_RDONLY);
    if (fd < 0) return FileStatus::CannotOpen;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return FileStatus::CannotOpen;
    }
    lock->handle = fd;
    return FileStatus::Ok;
}

void Platform_ReleaseFileLock(FileLock* lock) {
    if (lock->handle < 0) return;
    // Closing the only descriptor of the open file drops its lock.
    ::close(static_cast<int>(lock->handle));
    lock->handle = -1;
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
