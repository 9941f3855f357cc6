// The shared parts of kftool: loading the provider, results and exit codes, files, PINs.
#include "tool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host.h"
#include "kfprov_result.h"

namespace kftool {
namespace {

// The key file named on the command line answers every prompt, so no question appears.
int KF_CALL answerWithFile(void* file, u32, const char*, const char*, char* path) {
    const char* name = static_cast<const char*>(file);
    // The longest name that fits has KF_MAX_PATH - 1 characters, as the terminating null is copied
    // too. A longer one leaves path unwritten.
    if (std::strlen(name) >= KF_MAX_PATH) return 1;
    std::memcpy(path, name, std::strlen(name) + 1);
    return 0;
}

// -1 stands for every other character, including '=' and line breaks, which fromPem skips.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes the first PEM block in text, whatever its label, and ignores what follows. Fails when a
// marker is absent or nothing was decoded.
bool fromPem(const std::string& text, Bytes& out) {
    size_t begin = text.find("-----BEGIN ");
    if (begin == std::string::npos) return false;
    // Decoding must start after the header line, or the letters of "BEGIN" would count as base64.
    // With no newline begin becomes npos, and the test below catches that as well.
    begin = text.find('\n', begin);
    size_t end = text.find("-----END ", begin);
    if (begin == std::string::npos || end == std::string::npos) return false;
    out.clear();
    u32 acc = 0;
    int bits = 0;
    for (size_t i = begin; i < end; ++i) {
        int v = base64Value(text[i]);
        if (v < 0) continue;
        // acc keeps bits it has already given out; they leave at the top or are cut off by the
        // cast to u8. In "TWFu", T and W (19 and 22) make 1238 in 12 bits; 1238 >> 4 is 77, 'M',
        // and 4 bits wait for the next character.
        acc = acc << 6 | static_cast<u32>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<u8>(acc >> bits));
        }
    }
    return !out.empty();
}

}  // namespace

// KFPROV_LIB replaces the default library when it is set and not empty. The library itself fills
// table_ through Crypt_GetFunctionList, so load must succeed before OpenDevice or LoginDevice can
// call anything in the table.
bool Provider::load() {
    const char* fromEnv = std::getenv("KFPROV_LIB");
    std::string error;
    lib_ = Host_LoadLibrary(fromEnv != nullptr && *fromEnv ? fromEnv : HOST_PROVIDER_NAME, &error);
    if (lib_ == nullptr) {
        std::fprintf(stderr, "kftool: cannot load the provider: %s\n", error.c_str());
        return false;
    }
    auto getList = sym<KfResult(KF_CALL*)(const CryptFunctionList**)>("Crypt_GetFunctionList");
    if (getList == nullptr || getList(&table_) != KF_OK) {
        std::fprintf(stderr, "kftool: the library has no function table\n");
        return false;
    }
    return true;
}

void* Provider::symbol(const char* name) const { return Host_Symbol(lib_, name); }

// Folds the provider's many results into the few exit codes a script can test. A result not listed
// becomes EXIT_OTHER, so a new one needs a case here to be told apart.
int ExitFor(KfResult rc) {
    switch (rc) {
    case KF_OK: return EXIT_OK;
    case KF_ERR_WRONG_PIN: return EXIT_WRONG_PIN;
    case KF_ERR_FILE_DAMAGED:
    case KF_ERR_FILE_FORMAT: return EXIT_DAMAGED;
    case KF_ERR_FILE_WRITE:
    case KF_ERR_CANCELLED: return EXIT_IO;
    case KF_ERR_FILE_OPEN:
    case KF_ERR_CERT_SLOT_EMPTY:
    case KF_ERR_NO_PRIVATE_KEY:
    case KF_ERR_NO_PUBLIC_KEY: return EXIT_NOT_FOUND;
    case KF_ERR_BAD_SIGNATURE:
    case KF_ERR_MALFORMED_SIGNATURE:
    case KF_ERR_BAD_PADDING:
    case KF_ERR_DATA_TOO_LONG:
    case KF_ERR_BUFFER_TOO_SMALL:
    case KF_ERR_NOT_RSA_KEY:
    case KF_ERR_BLOCK_TYPE:
    case KF_ERR_OID_LENGTH:
    case KF_ERR_DER_LENGTH:
    case KF_ERR_DER_TAG:
    case KF_ERR_DER_MALFORMED:
    case KF_ERR_UNSUPPORTED_ALG:
    case KF_ERR_UNKNOWN_OID:
    case KF_ERR_BAD_ARGUMENT:
    case KF_ERR_INDEX_RANGE: return EXIT_REFUSED;
    default: return EXIT_OTHER;
    }
}

int Fail(const char* what, KfResult rc) {
    std::fprintf(stderr, "kftool: %s: %s (%u)\n", what, Kf_ResultText(rc), rc);
    return ExitFor(rc);
}

int Error(const std::string& message, int code) {
    std::fprintf(stderr, "kftool: %s\n", message.c_str());
    return code;
}

int Usage(const std::string& message) { return Error(message, EXIT_USAGE); }

// Accepts an optional minus and decimal digits only: no plus sign, spaces or trailing text. out is
// written only on success.
bool Number(const std::string& text, long long low, long long high, long long& out) {
    // At most 18 characters keep v below 10^18, which fits a long long, so the loop needs no
    // overflow check.
    if (text.empty() || text.size() > 18) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    if (text[0] == '-') v = -v;
    if (v < low || v > high) return false;
    out = v;
    return true;
}

bool PairIndex(const Args& a, const char* name, u32& out) {
    long long v = 0;
    if (!Number(a.get(name, "1"), 1, 2, v)) return false;
    out = static_cast<u32>(v);
    return true;
}

bool ReadFile(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool ReadSmallFile(const std::string& path, size_t limit, Bytes& out, int& code) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        code = Error(path + ": no such file", EXIT_NOT_FOUND);
        return false;
    }
    // The size is tested before reading, so a file known to be too large is refused without being
    // loaded.
    auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > limit) {
        code = Error(path + " is too large: at most " + std::to_string(limit) + " bytes here",
                     EXIT_REFUSED);
        return false;
    }
    if (!ReadFile(path, out)) {
        code = Error("cannot read " + path + ": " + std::strerror(errno), EXIT_IO);
        return false;
    }
    return true;
}

bool WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

bool WriteNewFile(const std::string& path, const Bytes& data, unsigned mode) {
    // Creation is exclusive, so an existing file makes the call fail and stays untouched, and the
    // remove below can only hit a file made here. Mode 0600 asks for an owner-only file.
    std::FILE* f = Host_CreateFile(path, true, mode == 0600);
    if (f == nullptr) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

bool ReadDer(const std::string& path, Bytes& out) {
    if (!ReadFile(path, out)) return false;
    // 0x30 is the DER tag of a SEQUENCE, with which certificates and RSAPublicKey elements start.
    // Anything else is tried as PEM.
    if (!out.empty() && out[0] == 0x30) return true;
    Bytes der;
    if (!fromPem(std::string(out.begin(), out.end()), der)) return false;
    out = der;
    return true;
}

// fromPem decodes the first block only, so a count above 1 shows that a file holds more than
// ReadDer returns.
size_t CountPemBlocks(const Bytes& text) {
    std::string s(text.begin(), text.end());
    size_t count = 0;
    for (size_t at = s.find("-----BEGIN "); at != std::string::npos;
         at = s.find("-----BEGIN ", at + 1))
        ++count;
    return count;
}

// The size of the first element as its header states it, header included; it can exceed
// der.size(), and 0 means the header is unusable. 30 0D gives 2 + 13 = 15; 30 82 01 0A has n = 2
// and len = 266, so 270.
uint64_t DerElementLength(const Bytes& der) {
    if (der.size() < 2) return 0;
    if (der[1] < 0x80) return 2u + der[1];
    size_t n = der[1] & 0x7Fu;
    // n of 0 is the indefinite form, which DER forbids. With at most 4 length bytes the 64-bit sum
    // cannot overflow.
    if (n == 0 || n > 4 || der.size() < 2 + n) return 0;
    uint64_t len = 0;
    for (size_t i = 0; i < n; ++i) len = (len << 8) | der[2 + i];
    return 2 + n + len;
}

std::string Pem(const Bytes& der, const char* label) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string body;
    for (size_t i = 0; i < der.size(); i += 3) {
        // Three bytes make four characters; missing bytes count as zero and the characters without
        // data become '='. The single byte 0x4D gives v = 0x4D0000 and the sextets 19 and 16, so
        // "TQ==".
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

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string KeyFileProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (!fs::exists(status)) return "";
    // The permission bits, not access(2): the superuser may write anything, but a key file
    // someone made read-only is meant to stay as it is.
    if ((status.permissions() & (fs::perms::owner_write | fs::perms::group_write |
                                 fs::perms::others_write)) == fs::perms::none)
        return path + " is read-only; make it writable first if it is to change";
    return "";
}

// Looks for a likely reason after a write has failed, by examining the folder and the file. The
// order matters: a missing folder must be named before its permissions or free space are asked
// for.
std::string NotWritten(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec)) return "the folder " + folder.string() + " does not exist";
    if (!KeyFileProblem(path).empty()) return "the file is read-only";
    if ((fs::status(folder, ec).permissions() & fs::perms::owner_write) == fs::perms::none)
        return "the folder " + folder.string() + " is read-only";
    auto space = fs::space(folder, ec);
    if (!ec && space.available < 64 * 1024) return "the disk is full";
    return std::strerror(errno);
}

// 0 means the command may go on; any other value is its exit code, with the message already
// printed.
int RefuseReadOnly(const Args& a) {
    if (a.words.empty()) return Usage("no key file named");
    std::string problem = KeyFileProblem(a.words[0]);
    return problem.empty() ? 0 : Error(problem, EXIT_IO);
}

int NotWrittenError(const std::string& path) {
    return Error("cannot write " + path + ": " + NotWritten(path), EXIT_IO);
}

// Tries the sources in a fixed order: descriptor, file, terminal. A source that is named but fails
// ends the search, so a script is not held up by a prompt. pin can be empty on success, for
// instance from an empty file.
bool ReadPin(const Args& args, const char* fileOption, const char* prompt, std::string& pin,
             std::string& message) {
    // Enough for any PIN the token accepts and then some; a longer "line" is not a PIN file.
    constexpr size_t PIN_LINE = 1024;
    if (args.has("pin-fd") && std::strcmp(fileOption, "pin-file") == 0) {
        long long fd = 0;
        if (!Number(args.get("pin-fd"), 0, 65535, fd) ||
            !Host_ReadLineFd(static_cast<int>(fd), PIN_LINE, pin)) {
            message = "no PIN on descriptor " + args.get("pin-fd");
            return false;
        }
        return true;
    }
    if (args.has(fileOption)) {
        std::string file = args.get(fileOption);
        if (file == "-") {
            if (!Host_ReadLineFd(0, PIN_LINE, pin)) {
                message = "no PIN on standard input";
                return false;
            }
            return true;
        }
        Bytes bytes;
        if (!ReadFile(file, bytes)) {
            std::error_code ec;
            message = std::filesystem::exists(file, ec)
                          ? "cannot read the PIN file " + file
                          : "the PIN file " + file + " does not exist";
            return false;
        }
        pin.assign(bytes.begin(), bytes.end());
        std::fill(bytes.begin(), bytes.end(), u8(0));
        // Cuts at the first CR or LF, so a file holding "2468" and a line end of either style
        // gives "2468".
        size_t eol = pin.find_first_of("\r\n");
        if (eol != std::string::npos) pin.resize(eol);
        return true;
    }
    if (!Host_AskPin(prompt, pin)) {
        message = std::string("no PIN: give --") + fileOption +
                  " FILE (or --pin-fd N) or run on a terminal";
        return false;
    }
    return true;
}

int OpenDevice(const Provider& p, const Args& args, u32 flags, bool login, void** dev) {
    if (args.words.empty()) return Usage("no key file named");
    const std::string& file = args.words[0];
    if (file.size() >= KF_MAX_PATH) return Usage("path too long");
    std::error_code ec;
    if (!(flags & OPEN_CREATE) && !std::filesystem::exists(file, ec))
        return Error(file + ": no such key file (kftool create makes one)", EXIT_NOT_FOUND);
    auto setPrompt = p.sym<void(KF_CALL*)(Crypt_FilePromptFn, void*)>("Crypt_SetFilePrompt");
    // The provider is handed a pointer into args.words[0], so args must outlive every call that
    // may ask for a file. A library without this function is used without it.
    if (setPrompt != nullptr) setPrompt(answerWithFile, const_cast<char*>(file.c_str()));
    char path[KF_MAX_PATH];
    std::snprintf(path, sizeof path, "%s", file.c_str());
    KfResult rc = p.table().OpenDevice(dev, path, 0, 0, flags);
    if (rc == KF_ERR_FILE_WRITE) return NotWrittenError(file);
    if (rc != KF_OK) return Fail(flags & OPEN_CREATE ? "create" : "open", rc);
    if (!login) return 0;
    // A failed login closes the device and clears *dev, so the caller gets only the exit code and
    // must not close it again.
    if (int code = LoginDevice(p, args, *dev); code != 0) {
        p.table().CloseDevice(*dev);
        *dev = nullptr;
        return code;
    }
    return 0;
}

int LoginDevice(const Provider& p, const Args& args, void* dev) {
    std::string pin, message;
    if (!ReadPin(args, "pin-file", "PIN: ", pin, message)) return Error(message, EXIT_USAGE);
    KfResult rc = p.table().Login(dev, pin.c_str());
    // Wiped before the result is looked at, so a refused PIN is cleared as well.
    Wipe(pin.data(), pin.size());
    return rc == KF_OK ? 0 : Fail("login", rc);
}

// volatile keeps the compiler from dropping these writes as useless when the memory is not read
// again.
void Wipe(void* p, size_t n) {
    volatile u8* b = static_cast<volatile u8*>(p);
    while (n-- != 0) *b++ = 0;
}

}  // namespace kftool
