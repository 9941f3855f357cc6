// os_win32.cpp - the module's OS needs on Windows (%APPDATA%, %PROGRAMDATA%).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os.h"

namespace kfp11 {
namespace {

// Builds the settings and key-file paths from Windows environment variables and creates the
// folders that lead to a path. The variable-based paths go through joined, which refuses an unset
// or empty variable and a result that does not fit 260 bytes with its terminator. No state is kept
// between calls.
bool nonEmpty(const char* s) { return s != nullptr && s[0] != '\0'; }

bool joined(char out[260], const char* var, const char* tail) {
    const char* base = std::getenv(var);
    if (!nonEmpty(base)) return false;
    int n = std::snprintf(out, 260, "%s\\%s", base, tail);
    return n > 0 && n < 260;
}

}  // namespace

unsigned long Os_ProcessId() { return GetCurrentProcessId(); }

int Os_ConfigCandidates(char (*paths)[260], int count) {
    int n = 0;
    const char* explicitPath = std::getenv("KFP11_CONFIG");
    if (n < count && nonEmpty(explicitPath) && std::strlen(explicitPath) < 260)
        std::strcpy(paths[n++], explicitPath);
    // A failed join leaves n unchanged, so the next candidate reuses the same entry.
    if (n < count && joined(paths[n], "APPDATA", "kfprov\\kfp11.conf")) ++n;
    if (n < count && joined(paths[n], "PROGRAMDATA", "kfprov\\kfp11.conf")) ++n;
    return n;
}

bool Os_DefaultKeyFile(char path[260]) { return joined(path, "APPDATA", "kfprov\\token.key"); }

bool Os_MakeParentFolders(const char* path) {
    char buf[260];
    if (std::strlen(path) >= sizeof buf) return false;
    std::strcpy(buf, path);
    char* last = std::strrchr(buf, '\\');
    char* slash = std::strrchr(buf, '/');
    // Windows accepts both separators, so the later of the two ends the folder part.
    if (slash > last) last = slash;
    if (last == nullptr) return true;
    *last = '\0';
    for (char* p = buf; *p != '\0'; ++p) {
        // Passes over a leading separator and the one after a drive colon, which name no folder to
        // make. For C:\a\b\key the loop makes C:\a, and the call after it makes C:\a\b.
        if ((*p != '\\' && *p != '/') || p == buf || p[-1] == ':') continue;
        char keep = *p;
        *p = '\0';
        // The result is ignored because the folder may already exist; the attribute check at the
        // end decides.
        CreateDirectoryA(buf, nullptr);
        *p = keep;
    }
    CreateDirectoryA(buf, nullptr);
    DWORD attributes = GetFileAttributesA(buf);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace kfp11
