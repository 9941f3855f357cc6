// kftool - a host for the key-file provider: loads libkfprov with dlopen and drives it through
// its function table, as any host would.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kfprov.h"

namespace {

struct ResultText {
    KfResult code;
    const char* text;
};
constexpr ResultText RESULT_TEXTS[] = {
    {KF_OK, "success"},
    {KF_ERR_CANCELLED, "cancelled at the file prompt"},
    {KF_ERR_NO_MEMORY, "out of memory"},
    {KF_ERR_BUFFER_TOO_SMALL, "output buffer too small"},
    {KF_ERR_BAD_PADDING, "bad padding or malformed block"},
    {KF_ERR_RSA_FAILED, "RSA operation failed"},
    {KF_ERR_NULL_HANDLE, "no device"},
    {KF_ERR_NOT_LOGGED_IN, "not logged in"},
    {KF_ERR_BAD_SIGNATURE, "signature does not match"},
    {KF_ERR_MALFORMED_SIGNATURE, "signature malformed"},
    {KF_ERR_NOT_RSA_KEY, "not an RSA key"},
    {KF_ERR_NO_PRIVATE_KEY, "no private key in that slot"},
    {KF_ERR_NO_PUBLIC_KEY, "no public key in that slot"},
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

const char* resultText(KfResult rc) {
    for (const ResultText& r : RESULT_TEXTS)
        if (r.code == rc) return r.text;
    return "unknown result";
}

int fail(const char* what, KfResult rc) {
    std::fprintf(stderr, "kftool: %s: %s (%u)\n", what, resultText(rc), rc);
    return 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: kftool create FILE        create a key file under the initial PIN\n"
                 "       kftool info FILE          capabilities, slot lengths, magic\n"
                 "       kftool hash md5|sha1|sm3 FILE\n"
                 "       kftool random N           N random bytes in hex\n"
                 "       kftool dump FILE          listing of the DER element in FILE\n"
                 "       kftool certinfo FILE      every item and info type of a DER or PEM "
                 "certificate\n");
    return 2;
}

// The provider, loaded the way a host loads it.
class Provider {
public:
    bool load() {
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
    template <class Fn>
    Fn sym(const char* name) const {
        return reinterpret_cast<Fn>(::dlsym(lib_, name));
    }
    const CryptFunctionList& table() const { return *table_; }

private:
    void* lib_ = nullptr;
    const CryptFunctionList* table_ = nullptr;
};

// The file named on the command line answers every prompt, so no question appears; a file the
// provider cannot use then ends in its own result code.
int KF_CALL answerWithFile(void* file, u32, const char*, const char*, char* path) {
    const char* name = static_cast<const char*>(file);
    if (std::strlen(name) >= KF_MAX_PATH) return 1;
    std::memcpy(path, name, std::strlen(name) + 1);
    return 0;
}

int openDevice(const Provider& p, const char* file, u32 flags, void** dev) {
    auto setPrompt = p.sym<void(KF_CALL*)(Crypt_FilePromptFn, void*)>("Crypt_SetFilePrompt");
    if (setPrompt != nullptr) setPrompt(answerWithFile, const_cast<char*>(file));
    char path[KF_MAX_PATH];
    if (std::snprintf(path, sizeof path, "%s", file) >= static_cast<int>(sizeof path)) {
        std::fprintf(stderr, "kftool: path too long\n");
        return 1;
    }
    KfResult rc = p.table().OpenDevice(dev, path, 0, 0, flags);
    return rc == KF_OK ? 0 : fail(flags & OPEN_CREATE ? "create" : "open", rc);
}

int cmdCreate(const Provider& p, const char* file) {
    void* dev = nullptr;
    if (int rc = openDevice(p, file, OPEN_CREATE, &dev); rc != 0) return rc;
    std::printf("created %s\n", static_cast<const KfDeviceHeader*>(dev)->filePath);
    p.table().CloseDevice(dev);
    return 0;
}

bool readFile(const char* file, std::vector<u8>& out) {
    FILE* f = std::fopen(file, "rb");
    if (f == nullptr) return false;
    u8 buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

int cmdInfo(const Provider& p, const char* file) {
    void* dev = nullptr;
    if (int rc = openDevice(p, file, 0, &dev); rc != 0) return rc;
    KfDeviceHeader header;
    std::memcpy(&header, dev, sizeof header);
    p.table().CloseDevice(dev);

    std::printf("file          %s\n", header.filePath);
    std::printf("capabilities  0x%02x", header.capabilities);
    const char* names[] = {"pubkey1", "pubkey2", "privkey1", "privkey2", "cert1", "cert2", "cert3"};
    for (int bit = 0; bit < 7; ++bit)
        if (header.capabilities & (1u << bit)) std::printf(" %s", names[bit]);
    std::printf("\n");

    // The rest is the file's own header, which is in the clear.
    std::vector<u8> bytes;
    if (!readFile(header.filePath, bytes) || bytes.size() < sizeof(KeyImage)) {
        std::fprintf(stderr, "kftool: cannot read %s\n", header.filePath);
        return 1;
    }
    KeyImage image;
    std::memcpy(&image, bytes.data(), sizeof image);
    std::printf("magic         %.12s\n", reinterpret_cast<const char*>(image.magic));
    std::printf("private keys  encrypted until login\n");
    for (int k = 0; k < 3; ++k)
        std::printf("certificate %d %u bytes%s\n", k + 1, image.certSlot[k].length,
                    image.certSlot[k].length > sizeof image.certSlot[k].data ? " (damaged)" : "");
    return 0;
}

int cmdHash(const Provider& p, const char* algName, const char* file) {
    struct Alg {
        const char* name;
        u32 id;
    } algs[] = {{"md5", KF_ALG_MD5}, {"sha1", KF_ALG_SHA1}, {"sm3", KF_ALG_SM3}};
    const Alg* alg = nullptr;
    for (const Alg& a : algs)
        if (std::strcmp(a.name, algName) == 0) alg = &a;
    if (alg == nullptr) return usage();

    std::vector<u8> data;
    if (!readFile(file, data)) {
        std::fprintf(stderr, "kftool: cannot read %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    if (data.size() > 0x1FFFFFFF) {
        std::fprintf(stderr, "kftool: %s is too large to hash in one piece\n", file);
        return 1;
    }
    auto init = p.sym<KfResult(KF_CALL*)(void*, u32, void**)>("Crypt_HashInit");
    auto update = p.sym<KfResult(KF_CALL*)(void*, const u8*, u32)>("Crypt_HashUpdate");
    auto final = p.sym<KfResult(KF_CALL*)(void*, u8*, u32*)>("Crypt_HashFinal");
    if (init == nullptr || update == nullptr || final == nullptr) return fail("hash", KF_ERR_UNSUPPORTED_ALG);
    void* ctx = nullptr;
    if (KfResult rc = init(nullptr, alg->id, &ctx); rc != KF_OK) return fail("hash", rc);
    // SM3 digests the data of one update only, so the whole file goes in one call.
    update(ctx, data.data(), static_cast<u32>(data.size()));
    u8 digest[32];
    u32 len = sizeof digest;
    if (KfResult rc = final(ctx, digest, &len); rc != KF_OK) return fail("hash", rc);
    for (u32 i = 0; i < len; ++i) std::printf("%02x", digest[i]);
    std::printf("  %s\n", file);
    return 0;
}

int cmdRandom(const Provider& p, const char* count) {
    char* end = nullptr;
    unsigned long n = std::strtoul(count, &end, 10);
    if (end == count || *end != '\0' || n > 1u << 20) return usage();
    std::vector<u8> bytes(n);
    // A device handle is needed, but not read: any non-null value stands for one.
    static int token;
    if (KfResult rc = p.table().GenRandom(&token, static_cast<u32>(n), bytes.data()); rc != KF_OK)
        return fail("random", rc);
    for (u8 b : bytes) std::printf("%02x", b);
    std::printf("\n");
    return 0;
}

// The length of the element the header at der announces (the forms DER_Printf reads), or 0 when
// the header itself is cut off or its length form is not one the listing takes.
size_t elementLength(const std::vector<u8>& der) {
    if (der.size() < 2) return 0;
    size_t n = der[1] < 0x80 ? 0 : der[1] & 0x7Fu;
    if (n == 0 && der[1] >= 0x80) return 2;   // indefinite: the header line only
    if (n > 3) return 2;
    if (der.size() < 2 + n) return 0;
    size_t len = n == 0 ? der[1] : 0;
    for (size_t i = 0; i < n; ++i) len = (len << 8) | der[2 + i];
    return 2 + n + len;
}

int cmdDump(const Provider& p, const char* file) {
    std::vector<u8> der;
    if (!readFile(file, der)) {
        std::fprintf(stderr, "kftool: cannot read %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    // DER_Printf has no length argument and follows the element's own lengths: refuse a file
    // that holds less than its first element announces.
    size_t len = elementLength(der);
    if (len == 0 || len > der.size()) {
        std::fprintf(stderr, "kftool: %s does not hold a whole DER element\n", file);
        return 1;
    }
    auto print = p.sym<u32(KF_CALL*)(const char*, const u8*)>("DER_Printf");
    if (print == nullptr) return fail("dump", KF_ERR_BAD_ARGUMENT);
    std::fflush(stdout);
    print("/dev/stdout", der.data());
    return 0;
}

// A PEM file's first block as DER (RFC 7468); other files are taken as DER.
bool pemToDer(std::vector<u8>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    size_t begin = text.find("-----BEGIN");
    if (begin == std::string::npos) return true;
    size_t body = text.find('\n', begin);
    size_t end = text.find("-----END", begin);
    if (body == std::string::npos || end == std::string::npos || end < body) return false;
    std::vector<u8> der;
    u32 acc = 0;
    int bits = 0;
    for (size_t i = body; i < end; ++i) {
        char c = text[i];
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (v < 0) continue;   // line breaks, padding
        acc = (acc << 6) | static_cast<u32>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            der.push_back(static_cast<u8>(acc >> bits));
        }
    }
    bytes.swap(der);
    return true;
}

enum class Shown { Number, Bytes, Text, Date, Name };

struct CertItemRow {
    u32 item;
    const char* name;
    Shown shown;
};

constexpr CertItemRow CERT_ITEMS[] = {
    {CERT_ITEM_VERSION, "version", Shown::Number},
    {CERT_ITEM_SERIAL, "serial number", Shown::Bytes},
    {CERT_ITEM_SIGNATURE_ALG, "signature algorithm", Shown::Number},
    {CERT_ITEM_ISSUER_DER, "issuer (DER)", Shown::Bytes},
    {CERT_ITEM_NOT_BEFORE, "not before", Shown::Date},
    {CERT_ITEM_NOT_AFTER, "not after", Shown::Date},
    {CERT_ITEM_SUBJECT_DER, "subject (DER)", Shown::Bytes},
    {CERT_ITEM_PUBLIC_KEY, "subject public key", Shown::Bytes},
    {CERT_ITEM_ISSUER_UID, "issuer unique id", Shown::Bytes},
    {CERT_ITEM_SUBJECT_UID, "subject unique id", Shown::Bytes},
    {CERT_ITEM_ISSUER_NAME, "issuer", Shown::Name},
    {CERT_ITEM_SUBJECT_NAME, "subject", Shown::Name},
    {CERT_ITEM_KEY_VALUE, "key (modulus or point)", Shown::Bytes},
    {CERT_ITEM_RSA_EXPONENT, "RSA public exponent", Shown::Bytes},
    {CERT_ITEM_CRL_URL, "CRL distribution point", Shown::Text},
    {CERT_ITEM_OCSP_URL, "OCSP responder", Shown::Text},
    {CERT_ITEM_AUTHORITY_KEY_ID, "authority key id", Shown::Bytes},
    {CERT_ITEM_SUBJECT_KEY_ID, "subject key id", Shown::Bytes},
    {CERT_ITEM_UPN, "user principal name", Shown::Text},
    {CERT_ITEM_OU_EXTENSION, "OU extension", Shown::Text},
    {CERT_ITEM_KEY_ALG, "key algorithm", Shown::Number},
    {CERT_ITEM_KEY_PARAMS, "key parameters (DER)", Shown::Bytes},
    {CERT_ITEM_PUBLIC_KEY2, "subject public key (27)", Shown::Bytes},
};

// The info types of Cert_GetCertInfo2; null names are the types without a value.
constexpr const char* INFO_TYPE_NAMES[43] = {
    "version", "serial number", "signature algorithm", nullptr, nullptr,
    "issuer C", "issuer O", "issuer OU", "issuer ST", "issuer CN", "issuer L", "issuer T",
    "issuer SN", "issuer G", "issuer I", "issuer E", nullptr, nullptr, nullptr, nullptr, nullptr,
    "not before", "not after",
    "subject C", "subject O", "subject OU", "subject ST", "subject CN", "subject L", "subject T",
    "subject SN", "subject G", "subject I", "subject E", nullptr, nullptr, nullptr, nullptr,
    nullptr, "subject public key", nullptr, "issuer unique id", "subject unique id"};

void printValue(Shown shown, const u8* v, u32 len) {
    switch (shown) {
    case Shown::Number: {
        u32 n = 0;
        if (len == 4) std::memcpy(&n, v, 4);
        std::printf("%u (0x%x)\n", n, n);
        return;
    }
    case Shown::Text: std::printf("%s\n", len ? reinterpret_cast<const char*>(v) : ""); return;
    case Shown::Date: {
        DateTime t;
        std::memcpy(&t, v, sizeof t);
        std::printf("%04u-%02u-%02u %02u:%02u:%02u\n", t.year, t.month, t.day, t.hour, t.minute,
                    t.second);
        return;
    }
    case Shown::Name: {
        RdnName n;
        std::memcpy(&n, v, sizeof n);
        std::printf("C=%s ST=%s L=%s O=%s OU=%s CN=%s SN=%s G=%s T=%s E=%s\n", n.country,
                    n.stateOrProvince, n.locality, n.organization, n.organizationalUnit,
                    n.commonName, n.surname, n.givenName, n.title, n.email);
        return;
    }
    case Shown::Bytes: break;
    }
    for (u32 i = 0; i < len; ++i) std::printf("%02x", v[i]);
    std::printf("\n");
}

int cmdCertInfo(const Provider& p, const char* file) {
    std::vector<u8> der;
    if (!readFile(file, der) || !pemToDer(der) || der.empty() || der.size() > 0xFFFFFF) {
        std::fprintf(stderr, "kftool: cannot read a certificate from %s\n", file);
        return 1;
    }
    using InfoFn = KfResult(KF_CALL*)(const u8*, u32, u32, u8*, u32*);
    using Info2Fn = KfResult(KF_CALL*)(const u8*, u32, u32, u32*, u8*, u32*);
    auto info = p.sym<InfoFn>("Cert_GetCertInfo");
    auto info2 = p.sym<Info2Fn>("Cert_GetCertInfo2");
    if (info == nullptr || info2 == nullptr) return fail("certinfo", KF_ERR_BAD_ARGUMENT);
    u32 derLen = static_cast<u32>(der.size());
    std::vector<u8> value(4096);
    std::printf("items\n");
    for (const CertItemRow& row : CERT_ITEMS) {
        u32 len = static_cast<u32>(value.size());
        KfResult rc = info(der.data(), derLen, row.item, value.data(), &len);
        std::printf("  %2u %-26s ", row.item, row.name);
        if (rc != KF_OK) {
            std::printf("(%s, %u)\n", resultText(rc), rc);
            continue;
        }
        printValue(row.shown, value.data(), len);
    }
    std::printf("info types\n");
    for (u32 type = 0; type < 43; ++type) {
        if (INFO_TYPE_NAMES[type] == nullptr) continue;
        u32 len = static_cast<u32>(value.size()), kind = 0;
        KfResult rc = info2(der.data(), derLen, type, &kind, value.data(), &len);
        std::printf("  %2u %-26s ", type, INFO_TYPE_NAMES[type]);
        if (rc != KF_OK) {
            std::printf("(%s, %u)\n", resultText(rc), rc);
            continue;
        }
        printValue(kind == CERT_KIND_NUMBER ? Shown::Number
                   : kind == CERT_KIND_TEXT ? Shown::Text
                                            : Shown::Bytes,
                   value.data(), len);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string cmd = argv[1];
    Provider p;
    if (cmd == "create" && argc == 3) return p.load() ? cmdCreate(p, argv[2]) : 1;
    if (cmd == "info" && argc == 3) return p.load() ? cmdInfo(p, argv[2]) : 1;
    if (cmd == "hash" && argc == 4) return p.load() ? cmdHash(p, argv[2], argv[3]) : 1;
    if (cmd == "random" && argc == 3) return p.load() ? cmdRandom(p, argv[2]) : 1;
    if (cmd == "dump" && argc == 3) return p.load() ? cmdDump(p, argv[2]) : 1;
    if (cmd == "certinfo" && argc == 3) return p.load() ? cmdCertInfo(p, argv[2]) : 1;
    return usage();
}
