// kftool's host functions on Win32: LoadLibrary, the console, GetTempFileName.
#include <windows.h>

#include <cstring>

#include "host.h"

namespace kftool {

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
    HANDLE in = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    HANDLE out = ::CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    DWORD oldMode = 0;
    bool console = ::GetConsoleMode(in, &oldMode) != 0;
    if (console) ::SetConsoleMode(in, oldMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    DWORD n = 0;
    if (out != INVALID_HANDLE_VALUE)
        ::WriteFile(out, prompt, static_cast<DWORD>(std::strlen(prompt)), &n, nullptr);
    pin.clear();
    bool ok = false;
    char c;
    while (::ReadFile(in, &c, 1, &n, nullptr) && n == 1) {
        if (c == '\n') {
            ok = true;
            break;
        }
        if (c != '\r') pin.push_back(c);
    }
    if (console) ::SetConsoleMode(in, oldMode);
    if (out != INVALID_HANDLE_VALUE) {
        ::WriteFile(out, "\r\n", 2, &n, nullptr);
        ::CloseHandle(out);
    }
    ::CloseHandle(in);
    return ok;
}

bool Host_UtcTime(std::time_t t, std::tm& out) { return ::gmtime_s(&out, &t) == 0; }

bool Host_ScratchFile(std::string& path) {
    char folder[MAX_PATH + 1];
    char name[MAX_PATH];
    DWORD len = ::GetTempPathA(sizeof folder, folder);
    if (len == 0 || len > MAX_PATH) return false;
    if (::GetTempFileNameA(folder, "kft", 0, name) == 0) return false;
    path = name;
    return true;
}

}  // namespace kftool
