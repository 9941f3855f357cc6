// Win32 files through the ANSI functions: reads, stamps, atomic replace, locks, existence,
// append.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace kf {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD CHUNK = 1u << 30;

// Owns one file handle.
class File {
public:
    explicit File(HANDLE h) : h_(h) {}
    ~File() {
        if (ok()) ::CloseHandle(h_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    // close reports whether the handle closed cleanly; the destructor then has nothing to do.
    bool close() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(h) != 0;
    }

private:
    HANDLE h_;
};

// openForReading refuses devices, pipes and folders: a key file is a plain disk file.
HANDLE openForReading(const char* path) {
    HANDLE h = ::CreateFileA(path, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

bool readFull(HANDLE h, u8* buf, size_t cap, size_t* got) {
    size_t total = 0;
    while (total < cap) {
        size_t left = cap - total;
        DWORD want = left > CHUNK ? CHUNK : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!::ReadFile(h, buf + total, want, &n, nullptr)) return false;
        if (n == 0) break;
        total += n;
    }
    *got = total;
    return true;
}

bool writeFull(HANDLE h, const u8* data, size_t len) {
    while (len > 0) {
        DWORD want = len > CHUNK ? CHUNK : static_cast<DWORD>(len);
        DWORD n = 0;
        if (!::WriteFile(h, data, want, &n, nullptr) || n == 0) return false;
        data += n;
        len -= n;
    }
    return true;
}

// lastSeparator finds the last folder separator of path, or null. The scan steps over
// double-byte characters: in code pages such as 936 a trail byte may have the value of a
// backslash.
const char* lastSeparator(const char* path) {
    const char* cut = nullptr;
    for (const char* p = path; *p != '\0'; ++p) {
        if (::IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != '\0') {
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '/') cut = p;
    }
    return cut;
}

// The temporary files of a replace are "<name>.kfsave-<8 hex digits>" beside the target, so
// that a later save can tell them from anything else in the folder.
constexpr char TEMP_MARK[] = ".kfsave-";
constexpr size_t TEMP_SUFFIX_LEN = 8;

bool stampOf(HANDLE h, FileStamp* stamp) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return false;
    auto join = [](DWORD high, DWORD low) { return (u64(high) << 32) | low; };
    stamp->volume = info.dwVolumeSerialNumber;
    stamp->identity = join(info.nFileIndexHigh, info.nFileIndexLow);
    stamp->size = join(info.nFileSizeHigh, info.nFileSizeLow);
    stamp->modified = join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    stamp->changed = join(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime);
    return true;
}

// A reader opens the key file for a moment; a replace that meets it retries for a while
// rather than failing the save.
bool moveOver(const char* temp, const char* path) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        DWORD error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
        ::Sleep(5);
    }
    return false;
}

// makeTemp creates an empty temporary file beside path under a name no one else holds.
HANDLE makeTemp(const char* path, char* temp, size_t cap) {
    static std::atomic<u32> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        u32 tag = (::GetCurrentProcessId() << 16) ^ (counter.fetch_add(1) * 2654435761u) ^
                  ::GetTickCount();
        if (std::snprintf(temp, cap, "%s%s%08lx", path, TEMP_MARK,
                          static_cast<unsigned long>(tag)) >= static_cast<int>(cap))
            return INVALID_HANDLE_VALUE;
        HANDLE h = ::CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

FileStatus Platform_ReadFilePrefix(const char* path, u8* buf, size_t cap, size_t* readLen,
                                   FileStamp* stamp) {
    *readLen = 0;
    File f(openForReading(path));
    if (!f.ok()) return FileStatus::CannotOpen;
    if (stamp != nullptr && !stampOf(f.get(), stamp)) return FileStatus::ReadError;
    return readFull(f.get(), buf, cap, readLen) ? FileStatus::Ok : FileStatus::ReadError;
}

FileStatus Platform_StatFile(const char* path, FileStamp* stamp) {
    // Opening without access rights reads the file's information and meets no sharing rule.
    File f(::CreateFileA(path, 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
    if (!f.ok() || ::GetFileType(f.get()) != FILE_TYPE_DISK) return FileStatus::CannotOpen;
    return stampOf(f.get(), stamp) ? FileStatus::Ok : FileStatus::CannotOpen;
}

FileStatus Platform_ReadWholeFile(const char* path, size_t maxLen, u8** data, size_t* len) {
    *data = nullptr;
    *len = 0;
    File f(openForReading(path));
    if (!f.ok()) return FileStatus::CannotOpen;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(f.get(), &size)) return FileStatus::ReadError;
    if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > maxLen)
        return FileStatus::ReadError;
    size_t n = static_cast<size_t>(size.QuadPart);
    // One byte more than the size tells a file that grew since the size was taken.
    u8* buf = static_cast<u8*>(Platform_Alloc(n + 1));
    if (buf == nullptr) return FileStatus::NoMemory;
    size_t got = 0;
    if (!readFull(f.get(), buf, n + 1, &got) || got != n) {
        Platform_Free(buf, n + 1);
        return FileStatus::ReadError;
    }
    *data = buf;
    *len = n;
    return FileStatus::Ok;
}

FileStatus Platform_ReplaceFile(const char* path, const u8* data, size_t len,
                                FileStamp* written) {
    DWORD attributes = ::GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileStatus::WriteError;
    // MoveFileEx would refuse a read-only target only after the temporary file is written.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return FileStatus::ReadOnly;
    char temp[MAX_PATH + 32];
    bool ok;
    {
        File f(makeTemp(path, temp, sizeof temp));
        if (!f.ok()) return FileStatus::WriteError;
        ok = writeFull(f.get(), data, len) && ::FlushFileBuffers(f.get()) != 0;
        ok = f.close() && ok;
    }
    // Write-through: the call returns once the move has reached the disk.
    if (ok) ok = moveOver(temp, path);
    if (!ok) {
        ::DeleteFileA(temp);
        return FileStatus::WriteError;
    }
    if (written != nullptr && Platform_StatFile(path, written) != FileStatus::Ok)
        return FileStatus::WriteError;
    return FileStatus::Ok;
}

void Platform_RemoveStaleTemporaries(const char* path) {
    char pattern[MAX_PATH + 32];
    if (std::snprintf(pattern, sizeof pattern, "%s%s*", path, TEMP_MARK) >=
        static_cast<int>(sizeof pattern))
        return;
    const char* name = Platform_FileNamePart(path);
    size_t prefixLen = std::strlen(name) + sizeof TEMP_MARK - 1;
    WIN32_FIND_DATAA found{};
    HANDLE search = ::FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // The pattern's "*" also matches short names and longer tails: check the whole name.
        const char* candidate = found.cFileName;
        if (std::strlen(candidate) != prefixLen + TEMP_SUFFIX_LEN ||
            std::strncmp(candidate, name, std::strlen(name)) != 0 ||
            std::strncmp(candidate + std::strlen(name), TEMP_MARK, sizeof TEMP_MARK - 1) != 0)
            continue;
        // The folder part of path, as given, then the name found in it.
        char full[MAX_PATH + 64];
        if (std::snprintf(full, sizeof full, "%.*s%s", static_cast<int>(name - path), path,
                          candidate) < static_cast<int>(sizeof full))
            ::DeleteFileA(full);
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
}

FileStatus Platform_LockFileBeside(const char* path, FileLock* lock) {
    lock->handle = -1;
    char lockPath[MAX_PATH + 8];
    if (std::snprintf(lockPath, sizeof lockPath, "%s.lock", path) >=
        static_cast<int>(sizeof lockPath))
        return FileStatus::CannotOpen;
    HANDLE h = ::CreateFileA(lockPath, GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        h = ::CreateFileA(lockPath, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileStatus::CannotOpen;
    OVERLAPPED at{};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
        ::CloseHandle(h);
        return FileStatus::CannotOpen;
    }
    lock->handle = reinterpret_cast<std::intptr_t>(h);
    return FileStatus::Ok;
}

void Platform_ReleaseFileLock(FileLock* lock) {
    if (lock->handle == -1) return;
    HANDLE h = reinterpret_cast<HANDLE>(lock->handle);
    OVERLAPPED at{};
    ::UnlockFileEx(h, 0, 1, 0, &at);
    ::CloseHandle(h);
    lock->handle = -1;
}

const char* Platform_FileNamePart(const char* path) {
    const char* cut = lastSeparator(path);
    if (cut != nullptr) return cut + 1;
    return path[0] != '\0' && path[1] == ':' ? path + 2 : path;   // "C:name"
}

bool Platform_FileExists(const char* path) {
    DWORD attributes = ::GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

FileStatus Platform_AppendText(const char* path, const char* text, size_t len, bool mustExist) {
    File f(::CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         mustExist ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.ok()) return FileStatus::CannotOpen;
    bool ok = writeFull(f.get(), reinterpret_cast<const u8*>(text), len);
    ok = f.close() && ok;
    return ok ? FileStatus::Ok : FileStatus::WriteError;
}

}  // namespace kf
