// os_posix.cpp - the module's OS needs on POSIX systems (XDG folders).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os.h"

namespace kfp11 {
namespace {

// Builds the settings and key-file paths from environment variables in fixed 260-byte buffers, and
// creates the folders that lead to a path. Paths that depend on the environment go through
// xdgPath, and its false result means the buffer holds nothing usable. No state is kept, so each
// call reads the environment afresh.
bool nonEmpty(const char* s) { return s != nullptr && s[0] != '\0'; }

// xdgPath joins $VAR/tail, or $HOME/fallback/tail when VAR is unset or empty.
bool xdgPath(char out[260], const char* var, const char* fallback, const char* tail) {
    const char* base = std::getenv(var);
    int n;
    if (nonEmpty(base)) {
        n = std::snprintf(out, 260, "%s/%s", base, tail);
    } else {
        const char* home = std::getenv("HOME");
        if (!nonEmpty(home)) return false;
        n = std::snprintf(out, 260, "%s/%s/%s", home, fallback, tail);
    }
    // snprintf returns the length it needed, so 260 or more means the path was cut; 259 characters
    // is the longest accepted.
    return n > 0 && n < 260;
}

}  // namespace

unsigned long Os_ProcessId() { return static_cast<unsigned long>(getpid()); }

int Os_ConfigCandidates(char (*paths)[260], int count) {
    int n = 0;
    const char* explicitPath = std::getenv("KFP11_CONFIG");
    if (n < count && nonEmpty(explicitPath) && std::strlen(explicitPath) < 260)
        std::strcpy(paths[n++], explicitPath);
    // On failure n stays put, so the next candidate overwrites whatever xdgPath left in paths[n].
    if (n < count && xdgPath(paths[n], "XDG_CONFIG_HOME", ".config", "kfprov/kfp11.conf")) ++n;
    if (n < count) {
        std::strcpy(paths[n++], "/etc/kfprov/kfp11.conf");
    }
    return n;
}

bool Os_DefaultKeyFile(char path[260]) {
    return xdgPath(path, "XDG_DATA_HOME", ".local/share", "kfprov/token.key");
}

bool Os_MakeParentFolders(const char* path) {
    char buf[260];
    if (std::strlen(path) >= sizeof buf) return false;
    std::strcpy(buf, path);
    char* last = std::strrchr(buf, '/');
    if (last == nullptr || last == buf) return true;
    *last = '\0';
    // Starting after the first character keeps a leading slash from being cut to an empty name.
    // For /a/b/key the loop makes /a, and the call after it makes /a/b.
    for (char* p = buf + 1; *p != '\0'; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        if (mkdir(buf, 0700) != 0 && errno != EEXIST) return false;
        *p = '/';
    }
    if (mkdir(buf, 0700) != 0 && errno != EEXIST) return false;
    // EEXIST is also what mkdir reports for a plain file of that name, so only stat can confirm a
    // folder.
    struct stat st;
    return stat(buf, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kfp11
