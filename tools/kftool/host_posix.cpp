// kftool's host functions on POSIX: dlopen, the controlling terminal, mkstemp.
#include <dlfcn.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host.h"

namespace kftool {

const char* const HOST_PROVIDER_NAME = "libkfprov.so.0";

void* Host_LoadLibrary(const char* path, std::string* error) {
    void* lib = ::dlopen(path, RTLD_NOW);
    if (lib == nullptr) *error = ::dlerror();
    return lib;
}

void* Host_Symbol(void* lib, const char* name) { return ::dlsym(lib, name); }

bool Host_AskPin(const char* prompt, std::string& pin) {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct termios old {};
    bool terminal = ::tcgetattr(fd, &old) == 0;
    if (terminal) {
        struct termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ssize_t ignored = ::write(fd, prompt, std::strlen(prompt));
    (void)ignored;
    pin.clear();
    char c;
    bool ok = false;
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n') {
            ok = true;
            break;
        }
        pin.push_back(c);
    }
    if (terminal) ::tcsetattr(fd, TCSAFLUSH, &old);
    ignored = ::write(fd, "\n", 1);
    ::close(fd);
    return ok;
}

bool Host_UtcTime(std::time_t t, std::tm& out) { return ::gmtime_r(&t, &out) != nullptr; }

bool Host_ScratchFile(std::string& path) {
    path = (std::filesystem::temp_directory_path() / "kftool-dump.XXXXXX").string();
    int fd = ::mkstemp(path.data());
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace kftool
