// kftool commands that compute: hash, random, sign, verify, encrypt, decrypt.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "digest.h"
#include "stream.h"

namespace kftool {
namespace {

// Runs the provider's hash, random and RSA functions on files and writes the results to standard
// output or to a named file. The RSA commands check their arguments and then open the device;
// signing and decrypting also log in, while verifying and encrypting do not. KeySource turns the
// --key option into a source number and key bytes for verify and encrypt, and ModulusLength uses
// the same pair to find the size limit of an encryption. Sign and verify must pick the same
// SignAlg entry, since it fixes both the digest and the signature type.
struct Named {
    const char* name;
    u32 id;
};
constexpr Named HASHES[] = {{"md5", KF_ALG_MD5}, {"sha1", KF_ALG_SHA1}, {"sm3", KF_ALG_SM3}};
// A signature algorithm and the hash it implies.
struct SignAlg {
    // id goes to the signing and verifying calls and hash to DigestFile. They are kept in one row
    // because a digest made with another hash than id implies would not match.
    const char* name;
    u32 id, hash;
};
constexpr SignAlg SIGN_ALGS[] = {{"md5", KF_SIGN_MD5_RSA, KF_ALG_MD5},
                                 {"sha1", KF_SIGN_SHA1_RSA, KF_ALG_SHA1}};

// SM3 digests the data of one update only, so its input is read whole: this is its limit.
constexpr size_t SM3_LIMIT = 64u << 20;
// Signatures, ciphertexts and RSA inputs are at most a modulus long; anything larger is refused.
constexpr size_t RSA_FILE_LIMIT = 4096;
// PKCS#1 v1.5 encryption needs at least 8 random padding bytes and 3 fixed ones.
constexpr u32 PKCS1_OVERHEAD = 11;

// Falls back to sha1 without --alg and returns null for an unknown name, which callers must test
// before using the entry.
const SignAlg* signAlg(const Args& a) {
    for (const SignAlg& s : SIGN_ALGS)
        if (a.get("alg", "sha1") == s.name) return &s;
    return nullptr;
}

int writeOut(const std::string& path, const u8* data, size_t len) {
    OutFile out;
    std::string message;
    // The steps run in order and stop at the first failure, so commit is reached only after the
    // full write has succeeded.
    if (!out.open(path, message) || !out.write(data, len) || !out.commit(message))
        return Error(message, EXIT_IO);
    return 0;
}

}  // namespace

// Sets source and, for the file kinds, fills keyData. The pair kinds leave keyData as it was, so
// callers pass it in empty. Returns 0 or the exit code to hand on.
int KeySource(const Args& a, u32& source, Bytes& keyData) {
    std::string key = a.get("key", "pair1");
    // The split is at the first colon, so a path may contain colons itself: cert:C:\a.cer gives
    // the kind cert and the file C:\a.cer.
    size_t colon = key.find(':');
    std::string kind = key.substr(0, colon),
                file = colon == std::string::npos ? "" : key.substr(colon + 1);
    if (kind == "pair1" || kind == "pair2") {
        source = kind == "pair1" ? KF_KEY_SOURCE_PAIR1 : KF_KEY_SOURCE_PAIR2;
        return colon == std::string::npos ? 0 : Usage("--key " + kind + " takes no file");
    }
    if (kind == "cert") source = KF_KEY_SOURCE_CERT;
    else if (kind == "pubkey") source = KF_KEY_SOURCE_RSA_PUBLIC_KEY;
    else if (kind == "modulus") source = KF_KEY_SOURCE_MODULUS;
    else
        return Usage("--key " + key +
                     ": give pair1, pair2, cert:FILE, pubkey:FILE or modulus:FILE");
    if (file.empty()) return Usage("--key " + kind + ":FILE names no file");
    int code = 0;
    if (!ReadSmallFile(file, 64 * 1024, keyData, code)) return code;
    // A modulus is taken as raw bytes and must skip the DER check below, which it would normally
    // fail.
    if (kind == "modulus") return 0;
    Bytes der;
    // An announced length of 0 or one beyond the data is refused, so the decoders are not handed a
    // truncated element. A PEM file reaches them as DER.
    if (!ReadDer(file, der) || DerElementLength(der) == 0 || DerElementLength(der) > der.size())
        return Error(file + " is not DER or PEM", EXIT_REFUSED);
    keyData = der;
    return 0;
}

// Returns the modulus length in bytes without leading zeros, or 0 when it cannot be found out.
// CmdEncrypt takes 0 as unknown and leaves the verdict to the provider.
u32 ModulusLength(const Provider& p, void* dev, u32 source, const Bytes& keyData) {
    Bytes m(1024);
    u32 len = static_cast<u32>(m.size());
    // Stays in place when the source is not known or the provider lacks the decoding function, so
    // both cases end in the return of 0.
    KfResult rc = KF_ERR_BAD_ARGUMENT;
    if (source == KF_KEY_SOURCE_PAIR1 || source == KF_KEY_SOURCE_PAIR2) {
        rc = p.table().ReadPublicKey(dev, source, m.data(), &len);
    } else if (source == KF_KEY_SOURCE_MODULUS) {
        m = keyData;
        len = static_cast<u32>(m.size());
        rc = KF_OK;
    } else if (source == KF_KEY_SOURCE_RSA_PUBLIC_KEY) {
        auto decode = p.sym<KfResult(KF_CALL*)(const u8*, u32, u8*, u32*, u8*, u32*)>(
            "PKCS1_DecodeRSAPublicKey");
        u8 e[16];
        u32 eLen = sizeof e;
        if (decode != nullptr)
            rc = decode(keyData.data(), static_cast<u32>(keyData.size()), m.data(), &len, e, &eLen);
    } else if (source == KF_KEY_SOURCE_CERT) {
        auto info = p.sym<KfResult(KF_CALL*)(const u8*, u32, u32, u8*, u32*)>("Cert_GetCertInfo");
        if (info != nullptr)
            rc = info(keyData.data(), static_cast<u32>(keyData.size()), CERT_ITEM_KEY_VALUE,
                      m.data(), &len);
    }
    if (rc != KF_OK) return 0;
    // A DER integer with its top bit set carries an extra zero byte. A 1024-bit modulus can
    // therefore arrive as 129 bytes, and counting that zero would allow one byte too many.
    u32 i = 0;
    while (i < len && m[i] == 0) ++i;
    return len - i;
}

int CmdHash(const Provider& p, const Args& a) {
    u32 alg = 0;
    // A separate flag records the match, so no algorithm number has to be reserved to mean an
    // unknown name.
    bool known = false;
    if (a.words.size() == 2)
        for (const Named& n : HASHES)
            if (a.words[0] == n.name) alg = n.id, known = true;
    if (!known) return Usage("hash md5|sha1|sm3 FILE");
    const std::string& file = a.words[1];
    // 32 bytes hold the longest of the three digests, SM3; MD5 uses 16 and SHA-1 uses 20, and len
    // tells how many are printed.
    u8 digest[32];
    u32 len = 0;
    std::string message;
    int code = 0;
    if (alg == KF_ALG_SM3) {
        Bytes data;
        if (!ReadSmallFile(file, SM3_LIMIT, data, code)) {
            if (code == EXIT_REFUSED)
                std::fprintf(stderr, "kftool: the token's SM3 takes its input in one piece\n");
            return code;
        }
        Hash h;
        if (!h.init(p, alg)) return Fail("hash", KF_ERR_UNSUPPORTED_ALG);
        h.update(data.data(), data.size());
        if (!h.final(digest, len)) return Error("the digest failed");
    } else if (!DigestFile(p, file, alg, "hash", digest, len, message, code)) {
        return Error(message, code);
    }
    std::printf("%s  %s\n", Hex(Bytes(digest, digest + len)).c_str(), file.c_str());
    return 0;
}

int CmdRandom(const Provider& p, const Args& a) {
    long long n = 0;
    // Zero is allowed and prints an empty line. The upper bound keeps the count well inside u32
    // for the cast below.
    if (a.words.size() != 1 || !Number(a.words[0], 0, 1 << 20, n))
        return Usage("random N (0 to 1048576)");
    Bytes bytes(static_cast<size_t>(n));
    // A device handle is needed, but not read: any non-null value stands for one.
    static int token;
    if (KfResult rc = p.table().GenRandom(&token, static_cast<u32>(n), bytes.data()); rc != KF_OK)
        return Fail("random", rc);
    std::printf("%s\n", Hex(bytes).c_str());
    return 0;
}

int CmdSign(const Provider& p, const Args& a) {
    u32 index = 0;
    const SignAlg* alg = signAlg(a);
    if (a.words.size() != 3) return Usage("sign KEYFILE DATA SIG");
    if (alg == nullptr) return Usage("--alg is sha1 or md5");
    if (!PairIndex(a, "index", index)) return Usage("--index is 1 or 2");
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, false, &d.handle); rc != 0) return rc;
    u8 digest[32];
    u32 len = 0;
    std::string message;
    int code = 0;
    // The digest is made before the login, so a data file that cannot be read ends the command
    // without the PIN being needed.
    if (!DigestFile(p, a.words[1], alg->hash, "sign", digest, len, message, code))
        return Error(message, code);
    if (int rc = LoginDevice(p, a, d.handle); rc != 0) return rc;
    u8 sig[512];
    // Passes in the room in sig and comes back as the signature's length, which is what gets
    // written.
    u32 sigLen = sizeof sig;
    KfResult rc = p.table().SignHash(d.handle, digest, len, alg->id, index, sig, &sigLen);
    if (rc != KF_OK) return Fail("sign", rc);
    return writeOut(a.words[2], sig, sigLen);
}

int CmdVerify(const Provider& p, const Args& a) {
    u32 source = 0;
    Bytes keyData, sig;
    const SignAlg* alg = signAlg(a);
    if (a.words.size() != 3) return Usage("verify KEYFILE DATA SIG");
    if (alg == nullptr) return Usage("--alg is sha1 or md5");
    // The key and the signature are read before the device is opened, so a bad path fails early.
    // No login follows, as verifying needs public data only.
    if (int rc = KeySource(a, source, keyData); rc != 0) return rc;
    int code = 0;
    if (!ReadSmallFile(a.words[2], RSA_FILE_LIMIT, sig, code)) return code;
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, false, &d.handle); rc != 0) return rc;
    u8 digest[32];
    u32 len = 0;
    std::string message;
    if (!DigestFile(p, a.words[1], alg->hash, "verify", digest, len, message, code))
        return Error(message, code);
    // The data is handed over as its digest, which the provider compares as it stands.
    KfResult rc = p.table().VerifySign(d.handle, digest, len, alg->id, source, sig.data(),
                                       static_cast<u32>(sig.size()), keyData.data(),
                                       static_cast<u32>(keyData.size()));
    if (rc != KF_OK) return Fail("verify", rc);
    std::printf("signature verified\n");
    return 0;
}

int CmdEncrypt(const Provider& p, const Args& a) {
    u32 source = 0;
    Bytes keyData, in;
    if (a.words.size() != 3) return Usage("encrypt KEYFILE IN OUT");
    if (int rc = KeySource(a, source, keyData); rc != 0) return rc;
    int code = 0;
    if (!ReadSmallFile(a.words[1], RSA_FILE_LIMIT, in, code)) return code;
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, false, &d.handle); rc != 0) return rc;
    u32 k = ModulusLength(p, d.handle, source, keyData);
    // The first test keeps the unsigned subtraction from wrapping and skips the check when k is 0.
    // For a 1024-bit key k is 128, so 117 bytes pass and 118 are refused.
    if (k > PKCS1_OVERHEAD && in.size() > k - PKCS1_OVERHEAD)
        return Error(a.words[1] + " has " + std::to_string(in.size()) + " bytes; a " +
                         std::to_string(8 * k) + "-bit key encrypts at most " +
                         std::to_string(k - PKCS1_OVERHEAD) +
                         " (PKCS#1 v1.5 needs 11 bytes of padding, 8 of them random)",
                     EXIT_REFUSED);
    u8 out[1024];
    u32 len = sizeof out;
    KfResult rc =
        p.table().PublicEncrypt(d.handle, in.data(), static_cast<u32>(in.size()), source, out, &len,
                                keyData.data(), static_cast<u32>(keyData.size()));
    if (rc != KF_OK) return Fail("encrypt", rc);
    return writeOut(a.words[2], out, len);
}

int CmdDecrypt(const Provider& p, const Args& a) {
    u32 index = 0;
    Bytes in;
    if (a.words.size() != 3) return Usage("decrypt KEYFILE IN OUT");
    if (!PairIndex(a, "index", index)) return Usage("--index is 1 or 2");
    int code = 0;
    if (!ReadSmallFile(a.words[1], RSA_FILE_LIMIT, in, code)) return code;
    Device d{p};
    // The private key is needed, so the device is opened with a login, after the input has been
    // read.
    if (int rc = OpenDevice(p, a, 0, true, &d.handle); rc != 0) return rc;
    u8 out[1024];
    u32 len = sizeof out;
    KfResult rc = p.table().PrivateDecrypt(d.handle, in.data(), static_cast<u32>(in.size()), index,
                                           out, &len);
    if (rc != KF_OK) return Fail("decrypt", rc);
    // The result is held back until the buffer with the plaintext has been wiped, so the wipe runs
    // whether or not the file could be written.
    int written = writeOut(a.words[2], out, len);
    Wipe(out, sizeof out);
    return written;
}

}  // namespace kftool
