// platform.h - the provider's only window on the operating system.
//
// One backend per OS (posix/, win32/), chosen by CMake. Nothing else in kfprov includes an OS
// header. Paths and texts are NUL-terminated bytes in the process code page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kf {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// ---- Files ----------------------------------------------------------------------------------

// ReadOnly: the file's permission bits (or its read-only attribute) forbid writing it.
enum class FileStatus : u32 { Ok = 0, CannotOpen, ReadError, WriteError, NoMemory, ReadOnly };

// FileStamp tells one version of a file from another without reading it: the file's identity
// (volume and file number), its size and its times. Every replace makes a new file, so a
// changed file shows a changed stamp; an equal stamp means the content read last is current.
struct FileStamp {
    u64 volume, identity, size;
    u64 modified, changed;      // OS time units; compared only for equality
};
inline bool Platform_SameStamp(const FileStamp& a, const FileStamp& b) {
    return a.volume == b.volume && a.identity == b.identity && a.size == b.size &&
           a.modified == b.modified && a.changed == b.changed;
}

// Platform_ReadFilePrefix reads up to cap bytes from the start of the file into buf and stores
// the count in *readLen (0 on failure). A file shorter than cap is not an error. With stamp
// non-null it receives the stamp of the very file the bytes came from.
FileStatus Platform_ReadFilePrefix(const char* path, u8* buf, size_t cap, size_t* readLen,
                                   FileStamp* stamp = nullptr);

// Platform_StatFile stores the stamp of the file at path (following symbolic links).
// CannotOpen when there is no such plain file.
FileStatus Platform_StatFile(const char* path, FileStamp* stamp);

// Platform_ReadWholeFile reads the whole file into a buffer from Platform_Alloc (release it
// with Platform_Free(*data, *len)). Refuses files over maxLen bytes with ReadError.
FileStatus Platform_ReadWholeFile(const char* path, size_t maxLen, u8** data, size_t* len);

// Platform_ReplaceFile writes data to a temporary file in the target's folder, flushes it to
// disk and renames it over path, so a failure at any point leaves the previous file whole.
// An existing file keeps its permissions; a new file is readable by its owner only. An
// existing file whose permission bits (or read-only attribute) forbid writing is refused with
// ReadOnly, for the super-user too, whom the OS would let through: the rename would otherwise
// ignore the bits. A path
// through symbolic links replaces the final target and the links stay. The temporary file is
// named after the target (see Platform_RemoveStaleTemporaries) and removed on failure. The
// save has failed unless the folder entry reached the disk too. With written non-null it
// receives the stamp of the file now at path.
FileStatus Platform_ReplaceFile(const char* path, const u8* data, size_t len,
                                FileStamp* written = nullptr);

// Platform_RemoveStaleTemporaries deletes the temporary files that Platform_ReplaceFile made
// for path and that are still there: those of a writer that died before its rename. Call it
// only under the file's lock (Platform_LockFileBeside), when no save of path is under way.
void Platform_RemoveStaleTemporaries(const char* path);

// An exclusive lock on a file, held by one open file (not by the process or the thread), so
// two threads of one process exclude each other like two processes do. The OS drops it when
// its holder dies.
struct FileLock {
    std::intptr_t handle = -1;
};

// Platform_LockFileBeside waits for the exclusive lock of path, taken on a lock file beside it
// (path + ".lock", made when missing; the key file itself is replaced, never locked). Symbolic
// links are followed first, so every path to one file takes one lock. Returns CannotOpen when
// the lock file can neither be opened nor made.
FileStatus Platform_LockFileBeside(const char* path, FileLock* lock);
// Platform_ReleaseFileLock drops the lock; a lock not held is fine.
void Platform_ReleaseFileLock(FileLock* lock);

// Platform_FileNamePart returns where the last component of path begins (after the last
// folder separator of the OS, stepping over multi-byte characters of the process code page).
const char* Platform_FileNamePart(const char* path);

// Platform_FileExists reports whether path names an existing file.
bool Platform_FileExists(const char* path);

// Platform_AppendText appends len bytes to path. With mustExist, a missing file is left
// missing (and the call fails with CannotOpen); otherwise the file is created.
FileStatus Platform_AppendText(const char* path, const char* text, size_t len, bool mustExist);

// ---- Time -----------------------------------------------------------------------------------

// Platform_Seconds returns the current time in whole seconds since 1970-01-01 00:00 UTC.
u64 Platform_Seconds();

struct CalendarTime {
    int year, month, day;          // month 1..12, day 1..31
    int hour, minute, second;
};

// Platform_LocalTime returns the local calendar time now.
CalendarTime Platform_LocalTime();

// ---- Process-wide lock ----------------------------------------------------------------------

// One process-wide mutex, ready before its first use. Not recursive.
void Platform_Lock();
void Platform_Unlock();

// ---- Memory ---------------------------------------------------------------------------------

// Platform_Alloc returns n zero-filled bytes, or null when memory is exhausted (also for n = 0
// it returns a valid, freeable pointer).
void* Platform_Alloc(size_t n);
// Platform_Free wipes n bytes at p, then releases the block. Null is fine.
void Platform_Free(void* p, size_t n);
// Platform_Wipe overwrites n bytes with zeros in a way the compiler cannot drop.
void Platform_Wipe(void* p, size_t n);

// ---- Random ---------------------------------------------------------------------------------

// Platform_Random fills out with n bytes from the OS random source; false if it failed.
bool Platform_Random(u8* out, size_t n);

// Platform_ProcessId identifies the calling process. State that must not be shared between a
// process and the children it forks compares it with the id it was made under.
u32 Platform_ProcessId();

// ---- Settings -------------------------------------------------------------------------------

// Platform_Environment copies the value of the environment variable name into out (cap bytes
// of room, NUL-terminated). False when it is unset, empty or longer than cap - 1 bytes.
bool Platform_Environment(const char* name, char* out, size_t cap);

// ---- Code pages -----------------------------------------------------------------------------

enum class CodePage : u32 { Ansi, Utf8 };

// Platform_ToUtf16 converts inLen bytes of text in the code page to UTF-16 code units (native
// order). With out null it only counts. Stores the unit count in *outLen; false when the
// input is not valid in the code page or out has fewer than the needed units.
bool Platform_ToUtf16(CodePage cp, const char* in, size_t inLen, u16* out, size_t outCap,
                      size_t* outLen);
// Platform_FromUtf16 converts UTF-16 code units to bytes in the code page; the same contract.
// A character the code page cannot represent fails the conversion.
bool Platform_FromUtf16(CodePage cp, const u16* in, size_t inLen, char* out, size_t outCap,
                        size_t* outLen);

// ---- File prompt ----------------------------------------------------------------------------

struct PromptRequest {
    u32 mode;                 // PROMPT_OPEN, PROMPT_SAVE, PROMPT_CREATE
    const char* title;        // in the process code page
    const char* filter;       // "label|pattern|label|pattern||"
    const char* defaultExt;   // without the dot
    const char* initialName;
};

// Platform_FilePrompt asks the user for a file the OS's own way (a dialog, or the controlling
// terminal). Returns 0 with a NUL-terminated path in path (pathCap bytes of room), non-zero
// when the user cancelled or there is no way to ask.
int Platform_FilePrompt(const PromptRequest& request, char* path, size_t pathCap);

}  // namespace kf
