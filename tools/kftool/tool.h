// tool.h - what the commands of kftool share: the provider, arguments, files, PINs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kfprov.h"

namespace kftool {

using Bytes = std::vector<u8>;

// The provider, loaded with dlopen the way a host loads it; the device operations go through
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

// Args: positional words and --name value options (a bare --name is "1").
struct Args {
    std::vector<std::string> words;
    std::map<std::string, std::string> options;
    bool has(const std::string& name) const { return options.count(name) != 0; }
    std::string get(const std::string& name, const std::string& fallback = "") const {
        auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
};

const char* ResultText(KfResult rc);
// Fail prints "kftool: what: text (code)" and returns 1.
int Fail(const char* what, KfResult rc);
int Error(const std::string& message);

bool ReadFile(const std::string& path, Bytes& out);
bool WriteFile(const std::string& path, const Bytes& data);
// ReadDer accepts DER or PEM (the first block's base64 body).
bool ReadDer(const std::string& path, Bytes& out);
std::string Pem(const Bytes& der, const char* label);
std::string Hex(const Bytes& b);

// ReadPin takes the PIN from the file named by option (first line) or asks on the terminal
// without echo. PINs never come from the command line.
bool ReadPin(const Args& args, const char* option, const char* prompt, std::string& pin);

// OpenDevice opens the key file named by the first word; the file answers every prompt.
// With login, it also logs in (PIN from --pin-file or the terminal).
int OpenDevice(const Provider& p, const Args& args, u32 flags, bool login, void** dev);

}  // namespace kftool
