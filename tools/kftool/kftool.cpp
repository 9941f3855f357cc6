// kftool - the key-file token from the command line. It loads the provider at run time and drives
// it through the function table, as any host would. PINs come from the terminal (without echo)
// or from --pin-file, never from the command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

using namespace kftool;

namespace {

struct Command {
    const char* name;
    int (*run)(const Provider& p, const Args& a);
    const char* usage;
    const char* help;
};

constexpr Command COMMANDS[] = {
    {"create", CmdCreate, "create KEYFILE", "create a key file under the initial PIN"},
    {"info", CmdInfo, "info KEYFILE [--login [--pin-file F]]",
     "capabilities (after a login also the private keys'), magic, certificate slot lengths"},
    {"login", CmdLogin, "login KEYFILE [--pin-file F]", "check a PIN"},
    {"passwd", CmdPasswd, "passwd KEYFILE [--pin-file F --new-pin-file F]", "change the PIN"},
    {"genkey", CmdGenkey,
     "genkey KEYFILE [--index 1|2] [--bits N] [--out-public F] [--out-private F] [--pin-file F]",
     "generate an RSA key pair (at most 1024 bits) into the key file; only pair 1 can hand out "
     "its private key (PEM)"},
    {"pubkey", CmdPubkey, "pubkey KEYFILE [--index 1|2] [--out F]",
     "the stored modulus (128 bytes): in hex, or raw into a file"},
    {"mkcert", CmdMkcert,
     "mkcert KEYFILE [--index 1|2] [--cn NAME] [--o ORG] [--days N] [--out F [--pem]] [--pin-file F]",
     "a self-signed certificate for the key pair, signed by the token, stored in its slot"},
    {"putcert", CmdPutcert, "putcert KEYFILE CERT [--slot 1|2|3] [--pin-file F]",
     "store a DER or PEM certificate in a slot"},
    {"getcert", CmdGetcert, "getcert KEYFILE [--slot 1|2|3] [--pem] [--out F]",
     "read a stored certificate"},
    {"dump", CmdDump, "dump FILE", "the listing of the DER (or PEM) element in FILE"},
    {"certinfo", CmdCertInfo, "certinfo FILE",
     "every item and info type of a DER or PEM certificate, named"},
    {"hash", CmdHash, "hash md5|sha1|sm3 FILE", "digest of a file"},
    {"random", CmdRandom, "random N", "N random bytes in hex"},
    {"sign", CmdSign, "sign KEYFILE DATA SIG [--alg sha1|md5] [--index 1|2] [--pin-file F]",
     "PKCS#1 v1.5 signature with a token key"},
    {"verify", CmdVerify,
     "verify KEYFILE DATA SIG [--alg sha1|md5] [--key pair1|pair2|cert:F|pubkey:F|modulus:F]",
     "check a signature against a token key, a certificate, an RSAPublicKey or a modulus"},
    {"encrypt", CmdEncrypt, "encrypt KEYFILE IN OUT [--key ...]",
     "PKCS#1 v1.5 encryption under a public key (as for verify)"},
    {"decrypt", CmdDecrypt, "decrypt KEYFILE IN OUT [--index 1|2] [--pin-file F]",
     "decryption with a token key"},
    {"seal", CmdSeal, "seal KEYFILE IN OUT [--cipher rc4|3des|idea] [--key ...]",
     "bulk encryption under a fresh session key, exported under a public key"},
    {"open", CmdOpen, "open KEYFILE IN OUT [--index 1|2] [--pin-file F]",
     "undo seal with a token key"},
};

int usage() {
    std::fprintf(stderr, "usage: kftool COMMAND ... (kftool COMMAND --help for details)\n");
    for (const Command& c : COMMANDS) std::fprintf(stderr, "  %-8s %s\n", c.name, c.help);
    return 2;
}

// Options are "--name value", or a bare "--name" when the next word is another option or
// missing; a few options are flags by nature.
Args parse(int argc, char** argv) {
    static const char* const FLAGS[] = {"help", "pem", "login"};
    Args a;
    for (int i = 2; i < argc; ++i) {
        std::string w = argv[i];
        if (w.rfind("--", 0) != 0) {
            a.words.push_back(w);
            continue;
        }
        std::string name = w.substr(2);
        bool flag = false;
        for (const char* f : FLAGS) flag = flag || name == f;
        if (!flag && i + 1 < argc) a.options[name] = argv[++i];
        else a.options[name] = "1";
    }
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) return usage();
    for (const Command& c : COMMANDS) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        Args a = parse(argc, argv);
        if (a.has("help")) {
            std::printf("usage: kftool %s\n  %s\n", c.usage, c.help);
            return 0;
        }
        Provider p;
        if (!p.load()) return 1;
        return c.run(p, a);
    }
    return usage();
}
