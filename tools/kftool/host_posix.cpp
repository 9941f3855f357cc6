// kftool's host functions on POSIX: dlopen, the controlling terminal, descriptors, open(2).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host.h"

namespace kftool {
namespace {

// While the echo is off, a signal that ends the process must first put the terminal back: the
// handler restores the saved modes and re-raises the signal with its default action.
int g_ttyFd = -1;
struct termios g_savedModes;
volatile sig_atomic_t g_echoOff = 0;
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreEchoAndDie(int sig) {
    if (g_echoOff) {
        ::tcsetattr(g_ttyFd, TCSANOW, &g_savedModes);
        ssize_t ignored = ::write(g_ttyFd, "\n", 1);
        (void)ignored;
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Reads one line from fd; the line ends at '\n' (a '\r' before it is dropped).
bool readLine(int fd, size_t limit, std::string& line) {
    line.clear();
    char c;
    for (;;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line.empty();
        if (c == '\n') break;
        if (line.size() >= limit) return false;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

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
    struct sigaction previous[sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]];
    bool terminal = ::tcgetattr(fd, &g_savedModes) == 0;
    if (terminal) {
        g_ttyFd = fd;
        struct sigaction restore {};
        restore.sa_handler = restoreEchoAndDie;
        sigemptyset(&restore.sa_mask);
        for (size_t i = 0; i < sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]; ++i)
            ::sigaction(ENDING_SIGNALS[i], &restore, &previous[i]);
        struct termios quiet = g_savedModes;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        g_echoOff = 1;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ssize_t ignored = ::write(fd, prompt, std::strlen(prompt));
    (void)ignored;
    // A line of the terminal; a PIN longer than this is not one anybody typed.
    bool ok = readLine(fd, 4096, pin);
    if (terminal) {
        ::tcsetattr(fd, TCSAFLUSH, &g_savedModes);
        g_echoOff = 0;
        for (size_t i = 0; i < sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]; ++i)
            ::sigaction(ENDING_SIGNALS[i], &previous[i], nullptr);
    }
    ignored = ::write(fd, "\n", 1);
    ::close(fd);
    return ok;
}

bool Host_AskYes(const char* question) {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t ignored = ::write(fd, question, std::strlen(question));
    (void)ignored;
    std::string answer;
    bool ok = readLine(fd, 64, answer);
    ::close(fd);
    return ok && (answer == "y" || answer == "yes");
}

bool Host_ReadLineFd(int fd, size_t limit, std::string& line) { return readLine(fd, limit, line); }

std::FILE* Host_CreateFile(const std::string& path, bool exclusive, bool ownerOnly) {
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    int fd = ::open(path.c_str(), flags, ownerOnly ? 0600 : 0666);
    if (fd < 0) return nullptr;
    // An existing file keeps its mode through O_TRUNC; one that must be private is made so.
    if (ownerOnly && ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) ::close(fd);
    return f;
}

bool Host_StderrIsTerminal() { return ::isatty(2) == 1; }

bool Host_ScratchFile(std::string& path) {
    path = (std::filesystem::temp_directory_path() / "kftool-dump.XXXXXX").string();
    int fd = ::mkstemp(path.data());
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace kftool
