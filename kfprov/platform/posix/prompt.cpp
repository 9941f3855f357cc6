// POSIX file prompt: a question on the controlling terminal. Without a terminal the answer is
// "cancelled", as from a user who closed the dialog.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kfprov.h"
#include "platform.h"

namespace kf {
namespace {

// Owns the terminal's file descriptor for the duration of one question.
class Terminal {
public:
    Terminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Terminal() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void say(const char* text) const {
        size_t len = std::strlen(text);
        while (len > 0) {
            ssize_t n = ::write(fd_, text, len);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            text += n;
            len -= static_cast<size_t>(n);
        }
    }
    // readLine reads one line without its newline; false at end of input or when the line
    // does not fit.
    bool readLine(char* line, size_t cap) const {
        size_t used = 0;
        for (;;) {
            char c;
            ssize_t n = ::read(fd_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            if (c == '\n') break;
            if (used + 1 >= cap) return false;
            line[used++] = c;
        }
        if (used > 0 && line[used - 1] == '\r') --used;
        line[used] = '\0';
        return true;
    }

private:
    int fd_;
};

bool isPattern(const char* name) { return std::strpbrk(name, "*?") != nullptr; }

// A name whose last component has no extension gets the default one, before the existence
// check, so the question about replacing names the file that will be written.
void appendDefaultExt(char* name, size_t cap, const char* ext) {
    const char* last = Platform_FileNamePart(name);
    if (ext == nullptr || *ext == '\0' || std::strchr(last, '.') != nullptr) return;
    size_t len = std::strlen(name);
    std::snprintf(name + len, cap - len, ".%s", ext);
}

}  // namespace

int Platform_FilePrompt(const PromptRequest& request, char* path, size_t pathCap) {
    Terminal tty;
    if (!tty.ok()) return -1;

    const char* initial = request.initialName != nullptr ? request.initialName : "";
    bool offerInitial = *initial != '\0' && !isPattern(initial);
    char question[KF_MAX_PATH + 256];
    std::snprintf(question, sizeof question, "%s\n  (*.%s; an empty answer %s): ", request.title,
                  request.defaultExt, offerInitial ? "takes the name in brackets" : "cancels");
    tty.say(question);
    if (offerInitial) {
        tty.say("[");
        tty.say(initial);
        tty.say("] ");
    }

    char answer[KF_MAX_PATH];
    if (!tty.readLine(answer, sizeof answer)) return -1;
    if (answer[0] == '\0') {
        if (!offerInitial) return -1;
        std::snprintf(answer, sizeof answer, "%s", initial);
    }
    appendDefaultExt(answer, sizeof answer, request.defaultExt);
    if (std::strlen(answer) + 1 > pathCap) return -1;

    // The save modes confirm before an existing file is replaced.
    struct stat st {};
    if (request.mode != PROMPT_OPEN && ::stat(answer, &st) == 0) {
        tty.say("The file exists. Replace it? [y/N] ");
        char yes[16];
        if (!tty.readLine(yes, sizeof yes) || (yes[0] != 'y' && yes[0] != 'Y')) return -1;
    }
    std::memcpy(path, answer, std::strlen(answer) + 1);
    return 0;
}

}  // namespace kf
