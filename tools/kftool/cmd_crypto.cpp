// kftool commands that compute: hash, random, sign, verify, encrypt, decrypt, seal, open.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"

namespace kftool {
namespace {

struct Device {
    const Provider& p;
    void* handle = nullptr;
    ~Device() {
        if (handle != nullptr) p.table().CloseDevice(handle);
    }
};

struct Named {
    const char* name;
    u32 id;
};
constexpr Named HASHES[] = {{"md5", KF_ALG_MD5}, {"sha1", KF_ALG_SHA1}, {"sm3", KF_ALG_SM3}};
constexpr Named SIGN_ALGS[] = {{"md5", KF_SIGN_MD5_RSA}, {"sha1", KF_SIGN_SHA1_RSA}};
constexpr Named CIPHERS[] = {{"rc4", KF_CIPHER_RC4}, {"3des", KF_CIPHER_DES3_CBC},
                             {"idea", KF_CIPHER_IDEA_CBC}};

template <size_t N>
bool lookup(const Named (&table)[N], const std::string& name, u32& id) {
    for (const Named& n : table)
        if (name == n.name) {
            id = n.id;
            return true;
        }
    return false;
}

// A public key named by --key: pair1, pair2, cert:FILE, pubkey:FILE (RSAPublicKey DER) or
// modulus:FILE (bare big-endian bytes).
bool keySource(const Args& a, u32& source, Bytes& keyData) {
    std::string key = a.get("key", "pair1");
    size_t colon = key.find(':');
    std::string kind = key.substr(0, colon), file = colon == std::string::npos ? "" : key.substr(colon + 1);
    if (kind == "pair1" || kind == "pair2") {
        source = kind == "pair1" ? KF_KEY_SOURCE_PAIR1 : KF_KEY_SOURCE_PAIR2;
        return true;
    }
    if (kind == "cert") source = KF_KEY_SOURCE_CERT;
    else if (kind == "pubkey") source = KF_KEY_SOURCE_RSA_PUBLIC_KEY;
    else if (kind == "modulus") source = KF_KEY_SOURCE_MODULUS;
    else return false;
    return kind == "modulus" ? ReadFile(file, keyData) : ReadDer(file, keyData);
}

bool inputs(const Args& a, size_t count, std::vector<Bytes>& out) {
    if (a.words.size() < count + 1) return false;
    out.resize(count);
    for (size_t i = 0; i < count; ++i)
        if (!ReadFile(a.words[i + 1], out[i])) return false;
    return true;
}

int writeOut(const Args& a, size_t word, const Bytes& data) {
    if (a.words.size() <= word) return Error("name the output file");
    return WriteFile(a.words[word], data) ? 0 : Error("cannot write " + a.words[word]);
}

// The sealed form: "KFSEAL1\0", cipher id (4 bytes, little-endian), wrapped key length
// (4 bytes), the wrapped key, then the bulk ciphertext.
constexpr char SEAL_MAGIC[8] = {'K', 'F', 'S', 'E', 'A', 'L', '1', '\0'};

void put32(Bytes& b, u32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
}
u32 get32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

}  // namespace

int CmdHash(const Provider& p, const Args& a) {
    u32 alg = 0;
    if (a.words.size() < 2 || !lookup(HASHES, a.words[0], alg)) return Error("hash md5|sha1|sm3 FILE");
    Bytes data;
    if (!ReadFile(a.words[1], data)) return Error("cannot read " + a.words[1]);
    if (data.size() > 0x1FFFFFFF) return Error(a.words[1] + " is too large to hash in one piece");
    auto init = p.sym<KfResult(KF_CALL*)(void*, u32, void**)>("Crypt_HashInit");
    auto update = p.sym<KfResult(KF_CALL*)(void*, const u8*, u32)>("Crypt_HashUpdate");
    auto final = p.sym<KfResult(KF_CALL*)(void*, u8*, u32*)>("Crypt_HashFinal");
    if (init == nullptr || update == nullptr || final == nullptr) return Fail("hash", KF_ERR_UNSUPPORTED_ALG);
    void* ctx = nullptr;
    if (KfResult rc = init(nullptr, alg, &ctx); rc != KF_OK) return Fail("hash", rc);
    // SM3 digests the data of one update only, so the whole file goes in one call.
    update(ctx, data.data(), static_cast<u32>(data.size()));
    Bytes digest(32);
    u32 len = 32;
    if (KfResult rc = final(ctx, digest.data(), &len); rc != KF_OK) return Fail("hash", rc);
    digest.resize(len);
    std::printf("%s  %s\n", Hex(digest).c_str(), a.words[1].c_str());
    return 0;
}

int CmdRandom(const Provider& p, const Args& a) {
    char* end = nullptr;
    const char* count = a.words.empty() ? "" : a.words[0].c_str();
    unsigned long n = std::strtoul(count, &end, 10);
    if (end == count || *end != '\0' || n > 1u << 20) return Error("random N (at most 1 MiB)");
    Bytes bytes(n);
    // A device handle is needed, but not read: any non-null value stands for one.
    static int token;
    if (KfResult rc = p.table().GenRandom(&token, static_cast<u32>(n), bytes.data()); rc != KF_OK)
        return Fail("random", rc);
    std::printf("%s\n", Hex(bytes).c_str());
    return 0;
}

int CmdSign(const Provider& p, const Args& a) {
    u32 alg = 0;
    u32 index = static_cast<u32>(std::strtoul(a.get("index", "1").c_str(), nullptr, 10));
    std::vector<Bytes> in;
    if (!lookup(SIGN_ALGS, a.get("alg", "sha1"), alg) || !inputs(a, 1, in))
        return Error("sign KEYFILE DATA SIG [--alg sha1|md5] [--index 1|2]");
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, true, &d.handle); rc != 0) return rc;
    Bytes sig(128);
    u32 len = 128;
    KfResult rc = p.table().Sign(d.handle, in[0].data(), static_cast<u32>(in[0].size()), alg,
                                 index, sig.data(), &len);
    if (rc != KF_OK) return Fail("sign", rc);
    sig.resize(len);
    return writeOut(a, 2, sig);
}

int CmdVerify(const Provider& p, const Args& a) {
    u32 alg = 0, source = 0;
    Bytes keyData;
    std::vector<Bytes> in;
    if (!lookup(SIGN_ALGS, a.get("alg", "sha1"), alg) || !inputs(a, 2, in) ||
        !keySource(a, source, keyData))
        return Error("verify KEYFILE DATA SIG [--alg sha1|md5] [--key pair1|pair2|cert:F|pubkey:F|modulus:F]");
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, false, &d.handle); rc != 0) return rc;
    KfResult rc = p.table().VerifySign(d.handle, in[0].data(), static_cast<u32>(in[0].size()), alg,
                                       source, in[1].data(), static_cast<u32>(in[1].size()),
                                       keyData.data(), static_cast<u32>(keyData.size()));
    if (rc != KF_OK) return Fail("verify", rc);
    std::printf("signature verified\n");
    return 0;
}

int CmdEncrypt(const Provider& p, const Args& a) {
    u32 source = 0;
    Bytes keyData;
    std::vector<Bytes> in;
    if (!inputs(a, 1, in) || !keySource(a, source, keyData))
        return Error("encrypt KEYFILE IN OUT [--key pair1|pair2|cert:F|pubkey:F|modulus:F]");
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, false, &d.handle); rc != 0) return rc;
    Bytes out(256);
    u32 len = 256;
    KfResult rc = p.table().PublicEncrypt(d.handle, in[0].data(), static_cast<u32>(in[0].size()),
                                          source, out.data(), &len, keyData.data(),
                                          static_cast<u32>(keyData.size()));
    if (rc != KF_OK) return Fail("encrypt", rc);
    out.resize(len);
    return writeOut(a, 2, out);
}

int CmdDecrypt(const Provider& p, const Args& a) {
    u32 index = static_cast<u32>(std::strtoul(a.get("index", "1").c_str(), nullptr, 10));
    std::vector<Bytes> in;
    if (!inputs(a, 1, in)) return Error("decrypt KEYFILE IN OUT [--index 1|2]");
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, true, &d.handle); rc != 0) return rc;
    Bytes out(256);
    u32 len = 256;
    KfResult rc = p.table().PrivateDecrypt(d.handle, in[0].data(), static_cast<u32>(in[0].size()),
                                           index, out.data(), &len);
    if (rc != KF_OK) return Fail("decrypt", rc);
    out.resize(len);
    return writeOut(a, 2, out);
}

int CmdSeal(const Provider& p, const Args& a) {
    u32 cipher = 0, source = 0;
    Bytes keyData;
    std::vector<Bytes> in;
    if (!lookup(CIPHERS, a.get("cipher", "3des"), cipher) || !inputs(a, 1, in) ||
        !keySource(a, source, keyData))
        return Error("seal KEYFILE IN OUT [--cipher rc4|3des|idea] [--key ...]");
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, false, &d.handle); rc != 0) return rc;
    const CryptFunctionList& t = p.table();
    void* key = nullptr;
    if (KfResult rc = t.GenSessionKey(d.handle, cipher, nullptr, &key); rc != KF_OK)
        return Fail("session key", rc);
    Bytes wrapped(256), body(in[0].size() + 8);
    u32 wrappedLen = 256, bodyLen = static_cast<u32>(body.size());
    KfResult rc = t.ExportSessionKey(d.handle, key, source, wrapped.data(), &wrappedLen,
                                     keyData.data(), static_cast<u32>(keyData.size()));
    if (rc == KF_OK)
        rc = t.SessionEncrypt(d.handle, key, in[0].data(), static_cast<u32>(in[0].size()), cipher,
                              body.data(), &bodyLen);
    t.DestroySessionKey(d.handle, key);
    if (rc != KF_OK) return Fail("seal", rc);
    Bytes sealed(SEAL_MAGIC, SEAL_MAGIC + sizeof SEAL_MAGIC);
    put32(sealed, cipher);
    put32(sealed, wrappedLen);
    sealed.insert(sealed.end(), wrapped.data(), wrapped.data() + wrappedLen);
    sealed.insert(sealed.end(), body.data(), body.data() + bodyLen);
    return writeOut(a, 2, sealed);
}

int CmdOpen(const Provider& p, const Args& a) {
    u32 index = static_cast<u32>(std::strtoul(a.get("index", "1").c_str(), nullptr, 10));
    std::vector<Bytes> in;
    if (!inputs(a, 1, in)) return Error("open KEYFILE IN OUT [--index 1|2]");
    const Bytes& s = in[0];
    if (s.size() < 16 || std::memcmp(s.data(), SEAL_MAGIC, 8) != 0) return Error("not a sealed file");
    u32 cipher = get32(s.data() + 8), wrappedLen = get32(s.data() + 12);
    if (wrappedLen > s.size() - 16) return Error("the sealed file is truncated");
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, true, &d.handle); rc != 0) return rc;
    const CryptFunctionList& t = p.table();
    void* key = nullptr;
    if (KfResult rc = t.ImportSessionKey(d.handle, s.data() + 16, wrappedLen, cipher, index, &key);
        rc != KF_OK)
        return Fail("session key", rc);
    const u8* body = s.data() + 16 + wrappedLen;
    u32 bodyLen = static_cast<u32>(s.size() - 16 - wrappedLen);
    Bytes out(bodyLen);
    u32 outLen = bodyLen;
    KfResult rc = t.SessionDecrypt(d.handle, key, body, bodyLen, cipher, out.data(), &outLen);
    t.DestroySessionKey(d.handle, key);
    if (rc != KF_OK) return Fail("open", rc);
    out.resize(outLen);
    return writeOut(a, 2, out);
}

}  // namespace kftool
