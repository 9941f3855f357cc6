// kftool's host functions on Win32: LoadLibrary, the console, descriptors, _open.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstring>

#include "host.h"

namespace kftool {
namespace {

// Opens the console devices by name instead of using standard input and output, so the prompt and
// the answer still reach the user when those are redirected. Returns true only when a newline
// ended the line; false covers a missing console and a read that stopped early.
bool readConsoleLine(const char* prompt, bool hidden, std::string& line) {
    HANDLE in = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    HANDLE out = ::CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    DWORD oldMode = 0;
    // oldMode is valid only when this call succeeds, so the same flag guards the restore after the
    // loop.
    bool console = hidden && ::GetConsoleMode(in, &oldMode) != 0;
    if (console) ::SetConsoleMode(in, oldMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    DWORD n = 0;
    if (out != INVALID_HANDLE_VALUE)
        ::WriteFile(out, prompt, static_cast<DWORD>(std::strlen(prompt)), &n, nullptr);
    line.clear();
    bool ok = false;
    char c;
    while (::ReadFile(in, &c, 1, &n, nullptr) && n == 1) {
        if (c == '\n') {
            ok = true;
            break;
        }
        // Enter arrives as CR LF; without the CR, "yes" compares equal in Host_AskYes.
        if (c != '\r') line.push_back(c);
    }
    // Ctrl-C ends the read here, so the console mode comes back on that path too.
    if (console) ::SetConsoleMode(in, oldMode);
    if (out != INVALID_HANDLE_VALUE) {
        // With echo off the user's Enter is not shown, so the line break is written here.
        if (hidden) ::WriteFile(out, "\r\n", 2, &n, nullptr);
        ::CloseHandle(out);
    }
    ::CloseHandle(in);
    return ok;
}

}  // namespace

const char* const HOST_PROVIDER_NAME = "kfprov.dll";

void* Host_LoadLibrary(const char* path, std::string* error) {
    HMODULE lib = ::LoadLibraryA(path);
    if (lib == nullptr) *error = "error " + std::to_string(::GetLastError()) + " loading " + path;
    return reinterpret_cast<void*>(lib);
}

void* Host_Symbol(void* lib, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(lib), name));
}

bool Host_AskPin(const char* prompt, std::string& pin) {
    return readConsoleLine(prompt, true, pin);
}

bool Host_AskYes(const char* question) {
    std::string answer;
    return readConsoleLine(question, false, answer) && (answer == "y" || answer == "yes");
}

// Reads one byte at a time so that nothing past the newline is taken: two calls on descriptor 0
// get the first and then the second line.
bool Host_ReadLineFd(int fd, size_t limit, std::string& line) {
    line.clear();
    char c;
    for (;;) {
        int n = ::_read(fd, &c, 1);
        // End of input or an error after some bytes still gives a line; with no bytes it is a
        // failure.
        if (n <= 0) return !line.empty();
        if (c == '\n') break;
        if (line.size() >= limit) return false;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::FILE* Host_CreateFile(const std::string& path, bool exclusive, bool ownerOnly) {
    (void)ownerOnly;  // a new file inherits the folder's access list, which is the owner's
    // _O_EXCL makes an existing file fail with EEXIST, which OutFile::open relies on to try its
    // next name. _O_BINARY keeps byte 0x0A from being written as CR LF.
    int flags = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | (exclusive ? _O_EXCL : 0);
    int fd = ::_open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* f = ::_fdopen(fd, "wb");
    if (f == nullptr) ::_close(fd);
    return f;
}

bool Host_StderrIsTerminal() { return ::_isatty(2) != 0; }

bool Host_ScratchFile(std::string& path) {
    char folder[MAX_PATH + 1];
    char name[MAX_PATH];
    DWORD len = ::GetTempPathA(sizeof folder, folder);
    if (len == 0 || len > MAX_PATH) return false;
    // A unique number of 0 makes Windows create the file, so an empty file already exists under
    // the returned name.
    if (::GetTempFileNameA(folder, "kft", 0, name) == 0) return false;
    path = name;
    return true;
}

}  // namespace kftool
