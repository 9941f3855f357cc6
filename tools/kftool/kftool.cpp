// kftool - the key-file token from the command line. It loads the provider at run time and drives
// it through the function table, as any host would. PINs come from the terminal (without echo),
// a file, standard input or a descriptor, never from the command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

#ifndef KFTOOL_VERSION
#define KFTOOL_VERSION "unknown"
#endif

using namespace kftool;

namespace {

// One option of a command: a flag when value is null. def is the default the command uses when
// the option is absent (null: none, or the absence itself means something).
struct Option {
    const char* name;
    // Only a placeholder for help and for the missing-value message. parse does not compare the
    // given value with it, so "1|2" alone refuses nothing.
    const char* value;
    const char* help;
    // Shown by help and not filled in by parse, so a command applies its own default and the two
    // must be kept equal; PairIndex, for instance, falls back to "1" by itself.
    const char* def;
};

// One row of the command table. main finds it by name, parse checks the options against it, help
// prints it, and run gets the loaded provider and the parsed arguments.
struct Command {
    const char* name;
    // The return value becomes the exit status of the process.
    int (*run)(const Provider& p, const Args& a);
    const char* synopsis;
    const char* help;
    // null goes with an optionCount of 0; the loops run by the count, so the pointer is then not
    // followed.
    const Option* options;
    size_t optionCount;
};

// The preprocessor splits at the commas inside the braces as well; __VA_ARGS__ puts them all back,
// so a table can have as many entries as it needs.
#define OPTIONS(name, ...) constexpr Option name[] = {__VA_ARGS__}

// Two entries without a comma at the end, so it can stand last in a table or be followed by more.
// When both are given, ReadPin takes the descriptor.
#define PIN_OPTIONS                                                                            \
    {"pin-file", "FILE", "the PIN is the first line of FILE; - reads it from standard input",  \
     "ask on the terminal"},                                                                   \
    {"pin-fd", "N", "the PIN is the first line read from open descriptor N", nullptr}
#define PAIR_OPTION {"index", "1|2", "the key pair", "1"}
#define KEY_OPTION                                                                             \
    {"key", "SOURCE",                                                                          \
     "the public key: pair1, pair2, cert:FILE, pubkey:FILE (DER RSAPublicKey) or modulus:FILE " \
     "(big-endian bytes)", "pair1"}

OPTIONS(CREATE,
        {"force", nullptr, "replace an existing key file (never a read-only one)", nullptr});
OPTIONS(INFO, {"login", nullptr, "log in first and show what the login unlocked", nullptr},
        {"json", nullptr, "print one JSON object", nullptr}, PIN_OPTIONS);
OPTIONS(LOGIN, PIN_OPTIONS);
// ReadPin honours pin-fd only when it is asked for pin-file, so the descriptor cannot supply the
// new PIN through it.
OPTIONS(PASSWD, PIN_OPTIONS,
        {"new-pin-file", "FILE", "the new PIN is the first line of FILE; - reads standard input",
         "ask twice on the terminal"},
        {"force", nullptr, "accept an empty new PIN without asking", nullptr});
OPTIONS(GENKEY, PAIR_OPTION,
        {"bits", "N", "modulus size; the token uses 1024-bit keys only", "1024"},
        {"out-public", "FILE", "also write the DER RSAPublicKey to FILE", nullptr},
        {"out-private", "FILE",
         "also write the PEM RSAPrivateKey (pair 1 only) to a new FILE, readable by its owner only",
         nullptr},
        {"force", nullptr, "replace a key pair that exists", nullptr}, PIN_OPTIONS);
OPTIONS(PUBKEY, PAIR_OPTION,
        {"out", "FILE", "write the raw modulus to FILE", "hex on standard output"},
        {"json", nullptr, "print one JSON object", nullptr});
OPTIONS(MKCERT, PAIR_OPTION,
        {"subject", "/C=../ST=../L=../O=../OU=../CN=../E=..",
         "the subject (and issuer) name; --cn and --o set single parts",
         "/C=CN/O=kfprov/CN=kfprov token"},
        {"cn", "NAME", "the common name", "kfprov token"},
        {"o", "ORG", "the organization", "kfprov"},
        {"days", "N", "validity from now, 1 to the end of 2049 (UTCTime)", "365"},
        {"out", "FILE", "also write the certificate to FILE", nullptr},
        {"pem", nullptr, "write --out as PEM instead of DER", nullptr}, PIN_OPTIONS);
OPTIONS(PUTCERT, {"slot", "1|2|3", "the certificate slot", "1"}, PIN_OPTIONS);
OPTIONS(GETCERT, {"slot", "1|2|3", "the certificate slot", "1"},
        {"pem", nullptr, "PEM instead of DER", nullptr},
        {"out", "FILE", "write to FILE", "standard output"});
OPTIONS(CERTINFO, {"json", nullptr, "print one JSON object", nullptr});
OPTIONS(SIGN, {"alg", "sha1|md5", "the hash of the signature", "sha1"}, PAIR_OPTION, PIN_OPTIONS);
OPTIONS(VERIFY, {"alg", "sha1|md5", "the hash of the signature", "sha1"}, KEY_OPTION);
OPTIONS(ENCRYPT, KEY_OPTION);
OPTIONS(DECRYPT, PAIR_OPTION, PIN_OPTIONS);
OPTIONS(SEAL, {"cipher", "rc4|3des|idea", "the bulk cipher", "3des"}, KEY_OPTION);
OPTIONS(OPEN, PAIR_OPTION, PIN_OPTIONS);

// The count comes from the size of the array, which works only while options names the array
// itself and not a pointer. That is why a command without options needs CMD0.
#define CMD(name, run, synopsis, help, options)                                                \
    { name, run, synopsis, help, options, sizeof options / sizeof options[0] }
#define CMD0(name, run, synopsis, help) { name, run, synopsis, help, nullptr, 0 }

// The order here is the order in the usage text. A new command needs a row here and, when it takes
// options, a table above.
const Command COMMANDS[] = {
    CMD("create", CmdCreate, "KEYFILE",
        "create a key file; its PIN is the initial PIN: the environment variable "
        "KFPROV_INITIAL_PIN when set, else the build setting of that name (24681357 unless the "
        "build changed it); change it at once with passwd",
        CREATE),
    CMD("info", CmdInfo, "KEYFILE",
        "capabilities, magic, certificate slots and whether the file's digests hold", INFO),
    CMD("login", CmdLogin, "KEYFILE", "check a PIN", LOGIN),
    CMD("passwd", CmdPasswd, "KEYFILE",
        "change the PIN (at most 16 bytes count; a longer new PIN is refused)", PASSWD),
    CMD("genkey", CmdGenkey, "KEYFILE", "generate an RSA key pair into the key file", GENKEY),
    CMD("pubkey", CmdPubkey, "KEYFILE", "the stored modulus (128 bytes)", PUBKEY),
    CMD("mkcert", CmdMkcert, "KEYFILE",
        "a self-signed certificate for the key pair, signed by the token, stored in its slot",
        MKCERT),
    CMD("putcert", CmdPutcert, "KEYFILE CERT",
        "store one DER or PEM certificate in a slot (no bundles, nothing else)", PUTCERT),
    CMD("getcert", CmdGetcert, "KEYFILE", "read a stored certificate", GETCERT),
    CMD0("dump", CmdDump, "FILE", "the listing of the DER (or PEM) element in FILE"),
    CMD("certinfo", CmdCertInfo, "FILE",
        "every item and info type of a DER or PEM certificate, named", CERTINFO),
    CMD0("hash", CmdHash, "md5|sha1|sm3 FILE",
         "digest of a file of any size (sm3: the token takes it in one piece, at most 64 MiB)"),
    CMD0("random", CmdRandom, "N", "N random bytes in hex (at most 1 MiB)"),
    CMD("sign", CmdSign, "KEYFILE DATA SIG",
        "PKCS#1 v1.5 signature of a file of any size with a token key", SIGN),
    CMD("verify", CmdVerify, "KEYFILE DATA SIG",
        "check a signature against a token key, a certificate, an RSAPublicKey or a modulus",
        VERIFY),
    CMD("encrypt", CmdEncrypt, "KEYFILE IN OUT",
        "PKCS#1 v1.5 encryption of at most the modulus size less 11 bytes (117 for 1024 bits)",
        ENCRYPT),
    CMD("decrypt", CmdDecrypt, "KEYFILE IN OUT", "decryption with a token key", DECRYPT),
    CMD("seal", CmdSeal, "KEYFILE IN OUT",
        "bulk encryption of a file of any size under a fresh session key, exported under a "
        "public key, with an integrity check",
        SEAL),
    CMD("open", CmdOpen, "KEYFILE IN OUT",
        "undo seal with a token key; damaged input is refused and nothing is written", OPEN),
};

// Serves both a request for help, on standard output with success, and a mistake, on standard
// error with EXIT_USAGE, so a mistake puts nothing into piped output.
int usage(std::FILE* to, int code) {
    std::fprintf(to, "usage: kftool COMMAND ... (kftool COMMAND --help for details)\n"
                     "       kftool --version\n");
    // The column is 8 wide for the longest name, certinfo; a longer one would push its text to the
    // right.
    for (const Command& c : COMMANDS) std::fprintf(to, "  %-8s %s\n", c.name, c.help);
    // These numbers repeat the EXIT_ constants that ExitFor returns, so a change to those must be
    // made here too.
    std::fprintf(to, "exit codes: 0 success, 1 other failure, 2 usage, 3 wrong PIN, 4 damaged "
                     "file, 5 cannot read or write, 6 not found, 7 input refused\n");
    return code;
}

int help(const Command& c) {
    std::printf("usage: kftool %s %s [options]\n  %s\n", c.name, c.synopsis, c.help);
    if (c.optionCount != 0) std::printf("options:\n");
    for (size_t i = 0; i < c.optionCount; ++i) {
        const Option& o = c.options[i];
        // A flag gives "--json", a value option "--index 1|2".
        std::string left = std::string("--") + o.name + (o.value ? std::string(" ") + o.value : "");
        std::printf("  %-24s %s", left.c_str(), o.help);
        if (o.def != nullptr) std::printf(" (default: %s)", o.def);
        std::printf("\n");
    }
    // parse handles --help itself, so no option table lists it and it is printed here.
    std::printf("  %-24s %s\n", "--help", "this text");
    return EXIT_OK;
}

// Options are "--name value" or "--name=value"; flags take no value. A value option never takes
// the next word as its value when that word is itself an option ("--out --help" is an error);
// "--name=--text" gives such a value. "--" ends the options.
bool parse(const Command& c, int argc, char** argv, Args& a, bool& wantHelp) {
    bool optionsEnd = false;
    // argv[0] is the program and argv[1] the command name that main has matched already.
    for (int i = 2; i < argc; ++i) {
        std::string w = argv[i];
        // rfind at position 0 tests the prefix only. "-" and "-5" are plain words, and after "--"
        // even "--x" is one, which lets a file name begin with dashes.
        if (optionsEnd || w.rfind("--", 0) != 0 || w == "-") {
            a.words.push_back(w);
            continue;
        }
        if (w == "--") {
            optionsEnd = true;
            continue;
        }
        std::string name = w.substr(2), value;
        // The first '=' ends the name, so "--subject=/C=CN/O=x" gives the name subject and the
        // value "/C=CN/O=x".
        size_t eq = name.find('=');
        bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "help") {
            // Parsing goes on, so a bad option after --help still ends in a usage error and not in
            // the help text.
            wantHelp = true;
            continue;
        }
        const Option* o = nullptr;
        for (size_t k = 0; k < c.optionCount; ++k)
            if (name == c.options[k].name) o = &c.options[k];
        if (o == nullptr) {
            Usage("unknown option --" + name + " for " + c.name + " (kftool " + c.name +
                  " --help)");
            return false;
        }
        if (o->value == nullptr) {
            if (inlineValue) {
                Usage("--" + name + " takes no value");
                return false;
            }
            // A flag is stored beside the value options, with "1" as its text.
            value = "1";
        } else if (!inlineValue) {
            // Only two dashes are refused: "--pin-file -" and "--days -5" pass, as does an empty
            // word; judging the value is left to the command.
            if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) {
                Usage("--" + name + " needs a value: --" + name + " " + o->value);
                return false;
            }
            value = argv[++i];
        }
        // A repeated option replaces the earlier value.
        a.options[name] = value;
    }
    return true;
}

}  // namespace

// Help, version and the usage mistakes found by parse are settled before the provider is loaded,
// so they work without the library. Only a command line that parsed reaches load and run.
int main(int argc, char** argv) {
    if (argc < 2) return usage(stderr, EXIT_USAGE);
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0)
        return usage(stdout, EXIT_OK);
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("kftool %s\n", KFTOOL_VERSION);
        return EXIT_OK;
    }
    for (const Command& c : COMMANDS) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        Args a;
        bool wantHelp = false;
        if (!parse(c, argc, argv, a, wantHelp)) return EXIT_USAGE;
        if (wantHelp) return help(c);
        Provider p;
        // load has already printed the reason.
        if (!p.load()) return EXIT_OTHER;
        return c.run(p, a);
    }
    std::fprintf(stderr, "kftool: unknown command %s\n", argv[1]);
    return usage(stderr, EXIT_USAGE);
}
