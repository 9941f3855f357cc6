// tool.h - what the commands of kftool share: the provider, arguments, exit codes, files, PINs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kfprov.h"
#include "kfprov_result.h"

namespace kftool {

using Bytes = std::vector<u8>;

// Exit codes by cause, so that scripts can tell a wrong PIN from a damaged file.
enum Exit {
    EXIT_OK = 0,
    EXIT_OTHER = 1,       // anything not listed below
    EXIT_USAGE = 2,       // unknown command or option, missing or malformed argument
    EXIT_WRONG_PIN = 3,
    EXIT_DAMAGED = 4,     // the key file or an input file is damaged or not what it should be
    EXIT_IO = 5,          // a file cannot be read or written
    EXIT_NOT_FOUND = 6,   // a file, key pair or certificate that is not there
    EXIT_REFUSED = 7      // the input or the request is refused (too long, would replace, ...)
};

// The provider, loaded at run time the way a host loads it; the device operations go through
// its function table, the rest through named exports.
class Provider {
public:
    bool load();
    template <class Fn>
    Fn sym(const char* name) const {
        return reinterpret_cast<Fn>(symbol(name));
    }
    const CryptFunctionList& table() const { return *table_; }

private:
    void* symbol(const char* name) const;
    void* lib_ = nullptr;
    const CryptFunctionList* table_ = nullptr;
};

// Closes a device when a command ends, on every path.
struct Device {
    const Provider& p;
    void* handle = nullptr;
    explicit Device(const Provider& provider) : p(provider) {}
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device() {
        if (handle != nullptr) p.table().CloseDevice(handle);
    }
};

// Args: the positional words and the options of a command line, as kftool.cpp parsed them
// against the command's own option list (a flag's value is "1").
struct Args {
    std::vector<std::string> words;
    std::map<std::string, std::string> options;
    bool has(const std::string& name) const { return options.count(name) != 0; }
    std::string get(const std::string& name, const std::string& fallback = "") const {
        auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
};

// ExitFor maps a provider result to the exit code of its cause.
int ExitFor(KfResult rc);
// Fail prints "kftool: what: text (code)" and returns the exit code of the cause.
int Fail(const char* what, KfResult rc);
// Error prints "kftool: message" and returns code.
int Error(const std::string& message, int code = EXIT_OTHER);
int Usage(const std::string& message);

// Number parses a whole decimal word within [low, high]; false on anything else.
bool Number(const std::string& text, long long low, long long high, long long& out);
// Index reads --name as 1 or 2 (a key pair) with fallback "1"; false when it is neither.
bool PairIndex(const Args& a, const char* name, u32& out);

bool ReadFile(const std::string& path, Bytes& out);
// ReadSmallFile reads at most limit bytes and fails (with a message naming the file and the
// limit) on a larger file; code is set to the exit code of the failure.
bool ReadSmallFile(const std::string& path, size_t limit, Bytes& out, int& code);
bool WriteFile(const std::string& path, const Bytes& data);
// WriteNewFile creates path with the given mode and fails when it exists; nothing is left on
// failure.
bool WriteNewFile(const std::string& path, const Bytes& data, unsigned mode);
// ReadDer accepts DER or PEM (the first block's base64 body). Bundles count as one element:
// CountPemBlocks tells how many PEM blocks a text holds.
bool ReadDer(const std::string& path, Bytes& out);
size_t CountPemBlocks(const Bytes& text);
// DerElementLength is the length of the DER element that begins data (header included), or 0
// when the header is cut off or not definite.
uint64_t DerElementLength(const Bytes& data);
std::string Pem(const Bytes& der, const char* label);
std::string Hex(const Bytes& b);
std::string JsonString(const std::string& s);

// KeyFileWritable says why the key file at path cannot be written (empty when it can).
std::string KeyFileProblem(const std::string& path);
// RefuseReadOnly: 0 when the key file named by the first word may change, else the exit code
// after saying why; commands that change the key file call it before they ask for the PIN.
int RefuseReadOnly(const Args& a);
// NotWrittenError reports a failed write to path with its reason and returns EXIT_IO.
int NotWrittenError(const std::string& path);
// NotWritten explains a failed write to path: folder missing, read-only file or folder, disk full.
std::string NotWritten(const std::string& path);

// ReadPin takes the PIN from --pin-fd N, --pin-file FILE ("-": standard input; first line) or
// asks on the terminal without echo. PINs never come from the command line. On failure
// *message says why.
bool ReadPin(const Args& args, const char* fileOption, const char* prompt, std::string& pin,
             std::string& message);

// OpenDevice opens the key file named by the first word; the file answers every prompt.
// With login, it also logs in (PIN from --pin-fd, --pin-file or the terminal). Returns an exit
// code; *dev is null on failure.
int OpenDevice(const Provider& p, const Args& args, u32 flags, bool login, void** dev);
// LoginDevice logs an open device in; the exit code of the cause on failure.
int LoginDevice(const Provider& p, const Args& args, void* dev);

inline const char* ResultText(KfResult rc) { return Kf_ResultText(rc); }

// Wipe clears memory that held a secret in a way the compiler keeps.
void Wipe(void* p, size_t n);

}  // namespace kftool
