// Win32 files through the ANSI functions: reads, atomic replace, existence, append.
#include <windows.h>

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

// The folder part of path ("." for a bare name), where the temporary file is made so that the
// final move stays on one volume and is a rename.
bool folderOf(const char* path, char* out, size_t cap) {
    const char* cut = lastSeparator(path);
    bool drive = path[0] != '\0' && path[1] == ':';
    size_t len;
    if (cut != nullptr) {
        bool root = cut == path || (drive && cut == path + 2);   // "\name", "C:\name"
        len = static_cast<size_t>(cut - path) + (root ? 1 : 0);
    } else {
        len = drive ? 2 : 0;   // "C:name" lies in drive C's current folder
    }
    if (len + 2 > cap) return false;
    std::memcpy(out, path, len);
    out[len] = '\0';
    if (cut == nullptr) std::memcpy(out + len, ".", 2);
    return true;
}

}  // namespace

FileStatus Platform_ReadFilePrefix(const char* path, u8* buf, size_t cap, size_t* readLen) {
    *readLen = 0;
    File f(openForReading(path));
    if (!f.ok()) return FileStatus::CannotOpen;
    return readFull(f.get(), buf, cap, readLen) ? FileStatus::Ok : FileStatus::ReadError;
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

FileStatus Platform_ReplaceFile(const char* path, const u8* data, size_t len) {
    DWORD attributes = ::GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileStatus::WriteError;
    char folder[MAX_PATH];
    char temp[MAX_PATH];
    if (!folderOf(path, folder, sizeof folder)) return FileStatus::WriteError;
    // GetTempFileNameA creates the empty file under a name no one else holds.
    if (::GetTempFileNameA(folder, "kf", 0, temp) == 0) return FileStatus::WriteError;

    bool ok;
    {
        File f(::CreateFileA(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
        ok = f.ok() && writeFull(f.get(), data, len) && ::FlushFileBuffers(f.get()) != 0;
        if (f.ok()) ok = f.close() && ok;
    }
    // Write-through: the call returns once the move has reached the disk.
    if (ok)
        ok = ::MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        ::DeleteFileA(temp);
        return FileStatus::WriteError;
    }
    return FileStatus::Ok;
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
