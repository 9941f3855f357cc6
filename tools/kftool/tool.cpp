#include "tool.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kftool {
namespace {

struct ResultName {
    KfResult code;
    const char* text;
};
constexpr ResultName RESULT_TEXTS[] = {
    {KF_OK, "success"},
    {KF_ERR_CANCELLED, "cancelled at the file prompt"},
    {KF_ERR_NO_MEMORY, "out of memory or no random source"},
    {KF_ERR_BUFFER_TOO_SMALL, "too large for its place"},
    {KF_ERR_BAD_PADDING, "bad padding or malformed block"},
    {KF_ERR_RSA_FAILED, "RSA operation failed (or unsupported key size)"},
    {KF_ERR_NULL_HANDLE, "no device"},
    {KF_ERR_NOT_LOGGED_IN, "not logged in"},
    {KF_ERR_BAD_SIGNATURE, "signature does not match the data"},
    {KF_ERR_MALFORMED_SIGNATURE, "signature malformed or made with another key"},
    {KF_ERR_NOT_RSA_KEY, "not an RSA key"},
    {KF_ERR_NO_PRIVATE_KEY, "no private key in that key pair"},
    {KF_ERR_NO_PUBLIC_KEY, "no public key in that key pair"},
    {KF_ERR_BLOCK_TYPE, "PKCS#1 block type above 2"},
    {KF_ERR_DATA_TOO_LONG, "data too long for the key"},
    {KF_ERR_OID_LENGTH, "object identifier length out of range"},
    {KF_ERR_DER_LENGTH, "DER element longer than its input"},
    {KF_ERR_DER_TAG, "unexpected DER tag"},
    {KF_ERR_DER_MALFORMED, "malformed DER"},
    {KF_ERR_UNSUPPORTED_ALG, "unsupported algorithm"},
    {KF_ERR_UNKNOWN_OID, "unknown object identifier"},
    {KF_ERR_BAD_ARGUMENT, "bad or missing argument"},
    {KF_ERR_CERT_SLOT_EMPTY, "certificate slot empty"},
    {KF_ERR_FILE_WRITE, "the key file cannot be written"},
    {KF_ERR_FILE_FORMAT, "not a key file (wrong size or header)"},
    {KF_ERR_FILE_DAMAGED, "the key file is damaged"},
    {KF_ERR_FILE_OPEN, "the key file cannot be opened"},
    {KF_ERR_INDEX_RANGE, "key or slot index out of range"},
    {KF_ERR_WRONG_PIN, "wrong PIN"},
};

// The key file named on the command line answers every prompt, so no question appears.
int KF_CALL answerWithFile(void* file, u32, const char*, const char*, char* path) {
    const char* name = static_cast<const char*>(file);
    if (std::strlen(name) >= KF_MAX_PATH) return 1;
    std::memcpy(path, name, std::strlen(name) + 1);
    return 0;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool fromPem(const std::string& text, Bytes& out) {
    size_t begin = text.find("-----BEGIN ");
    if (begin == std::string::npos) return false;
    begin = text.find('\n', begin);
    size_t end = text.find("-----END ", begin);
    if (begin == std::string::npos || end == std::string::npos) return false;
    out.clear();
    u32 acc = 0;
    int bits = 0;
    for (size_t i = begin; i < end; ++i) {
        int v = base64Value(text[i]);
        if (v < 0) continue;
        acc = acc << 6 | static_cast<u32>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<u8>(acc >> bits));
        }
    }
    return !out.empty();
}

// A PIN line from the terminal, typed without echo.
bool askPin(const char* prompt, std::string& pin) {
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

}  // namespace

bool Provider::load() {
    const char* fromEnv = std::getenv("KFPROV_LIB");
    lib_ = ::dlopen(fromEnv != nullptr && *fromEnv ? fromEnv : "libkfprov.so.0", RTLD_NOW);
    if (lib_ == nullptr) {
        std::fprintf(stderr, "kftool: cannot load the provider: %s\n", ::dlerror());
        return false;
    }
    auto getList = sym<KfResult(KF_CALL*)(const CryptFunctionList**)>("Crypt_GetFunctionList");
    if (getList == nullptr || getList(&table_) != KF_OK) {
        std::fprintf(stderr, "kftool: the library has no function table\n");
        return false;
    }
    return true;
}

void* Provider::symbol(const char* name) const { return ::dlsym(lib_, name); }

const char* ResultText(KfResult rc) {
    for (const ResultName& r : RESULT_TEXTS)
        if (r.code == rc) return r.text;
    return "unknown result";
}

int Fail(const char* what, KfResult rc) {
    std::fprintf(stderr, "kftool: %s: %s (%u)\n", what, ResultText(rc), rc);
    return 1;
}

int Error(const std::string& message) {
    std::fprintf(stderr, "kftool: %s\n", message.c_str());
    return 1;
}

bool ReadFile(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

bool ReadDer(const std::string& path, Bytes& out) {
    if (!ReadFile(path, out)) return false;
    if (!out.empty() && out[0] == 0x30) return true;
    Bytes der;
    if (!fromPem(std::string(out.begin(), out.end()), der)) return false;
    out = der;
    return true;
}

std::string Pem(const Bytes& der, const char* label) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string body;
    for (size_t i = 0; i < der.size(); i += 3) {
        u32 v = u32(der[i]) << 16;
        if (i + 1 < der.size()) v |= u32(der[i + 1]) << 8;
        if (i + 2 < der.size()) v |= der[i + 2];
        body += alphabet[v >> 18 & 63];
        body += alphabet[v >> 12 & 63];
        body += i + 1 < der.size() ? alphabet[v >> 6 & 63] : '=';
        body += i + 2 < der.size() ? alphabet[v & 63] : '=';
    }
    std::string pem = std::string("-----BEGIN ") + label + "-----\n";
    for (size_t i = 0; i < body.size(); i += 64) pem += body.substr(i, 64) + "\n";
    return pem + "-----END " + label + "-----\n";
}

std::string Hex(const Bytes& b) {
    std::string s;
    char buf[3];
    for (u8 x : b) {
        std::snprintf(buf, sizeof buf, "%02x", x);
        s += buf;
    }
    return s;
}

bool ReadPin(const Args& args, const char* option, const char* prompt, std::string& pin) {
    if (args.has(option)) {
        Bytes bytes;
        if (!ReadFile(args.get(option), bytes)) return false;
        pin.assign(bytes.begin(), bytes.end());
        size_t eol = pin.find_first_of("\r\n");
        if (eol != std::string::npos) pin.resize(eol);
        return true;
    }
    return askPin(prompt, pin);
}

int OpenDevice(const Provider& p, const Args& args, u32 flags, bool login, void** dev) {
    if (args.words.empty()) return Error("no key file named");
    const std::string& file = args.words[0];
    if (file.size() >= KF_MAX_PATH) return Error("path too long");
    auto setPrompt = p.sym<void(KF_CALL*)(Crypt_FilePromptFn, void*)>("Crypt_SetFilePrompt");
    if (setPrompt != nullptr) setPrompt(answerWithFile, const_cast<char*>(file.c_str()));
    char path[KF_MAX_PATH];
    std::snprintf(path, sizeof path, "%s", file.c_str());
    KfResult rc = p.table().OpenDevice(dev, path, 0, 0, flags);
    if (rc != KF_OK) return Fail(flags & OPEN_CREATE ? "create" : "open", rc);
    if (!login) return 0;
    std::string pin;
    if (!ReadPin(args, "pin-file", "PIN: ", pin)) {
        p.table().CloseDevice(*dev);
        *dev = nullptr;
        return Error("no PIN: give --pin-file FILE or run on a terminal");
    }
    rc = p.table().Login(*dev, pin.c_str());
    std::fill(pin.begin(), pin.end(), '\0');
    if (rc != KF_OK) {
        p.table().CloseDevice(*dev);
        *dev = nullptr;
        return Fail("login", rc);
    }
    return 0;
}

}  // namespace kftool
