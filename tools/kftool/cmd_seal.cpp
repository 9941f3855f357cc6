// kftool seal and open: bulk encryption of a file of any size under a fresh key exported under
// an RSA public key, with an integrity check over the whole sealed file.
//
// The sealed format (little-endian integers):
//   "KFSEAL2\0"  cipher id (4)  wrapped key length (4)  piece size (4)  plaintext length (8)
//   wrapped key: the PKCS#1 v1.5 encryption of the file key K
//   pieces: the plaintext in pieces of the piece size (the last one shorter), each encrypted by
//           the cipher on its own under K_i = SHA-1(K | "kfseal piece" | i) | SHA-1(K | "kfseal
//           piece+" | i), cut to the cipher's key length (i: 8 bytes, big-endian)
//   check:  HMAC-SHA-1 under SHA-1(K | "kfseal check") of every byte before it
// A key per piece lets each piece go through the provider's one-buffer cipher calls (which
// start every call afresh) without ever reusing a key stream. The older format "KFSEAL1\0"
// (cipher id, wrapped key length, wrapped key, one ciphertext) carries no check; it still opens.
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands.h"
#include "digest.h"
#include "stream.h"

namespace kftool {
namespace {

constexpr char MAGIC_V1[8] = {'K', 'F', 'S', 'E', 'A', 'L', '1', '\0'};
constexpr char MAGIC_V2[8] = {'K', 'F', 'S', 'E', 'A', 'L', '2', '\0'};
constexpr size_t HEADER_V2 = 8 + 4 + 4 + 4 + 8;
constexpr size_t CHECK_LEN = 20;
constexpr u32 MAX_WRAPPED = 512;
// The old format is opened in one piece, as it was written: this is its limit.
constexpr uint64_t V1_LIMIT = 256u << 20;

struct Cipher {
    const char* name;
    u32 id, keyLen, block;
};
constexpr Cipher CIPHERS[] = {{"rc4", KF_CIPHER_RC4, 16, 1},
                              {"3des", KF_CIPHER_DES3_CBC, 24, 8},
                              {"idea", KF_CIPHER_IDEA_CBC, 16, 8}};

const Cipher* cipherById(u32 id) {
    for (const Cipher& c : CIPHERS)
        if (c.id == id) return &c;
    return nullptr;
}

// The ciphertext length of a piece: the block ciphers add 1 to 8 bytes of padding.
uint64_t sealedLen(const Cipher& c, uint64_t plain) {
    return c.block == 1 ? plain : (plain / 8 + 1) * 8;
}

void put32(u8* b, u32 v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<u8>(v >> (8 * i));
}
void put64(u8* b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[i] = static_cast<u8>(v >> (8 * i));
}
u32 get32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
uint64_t get64(const u8* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// The file key and what is derived from it; every copy is wiped when it goes.
class Keys {
public:
    ~Keys() {
        Wipe(key_, sizeof key_);
        Wipe(piece_, sizeof piece_);
    }
    u8* key() { return key_; }
    bool init(const Provider& p, u32 keyLen) {
        keyLen_ = keyLen;
        return hash_.init(p, KF_ALG_SHA1);
    }
    bool checkKey(u8 out[20]) { return derive("kfseal check", 0, out); }
    // pieceKey derives K_i into an internal buffer of the cipher's key length.
    const u8* pieceKey(uint64_t i) {
        u8 a[20], b[20];
        if (!derive("kfseal piece", i, a) || !derive("kfseal piece+", i, b)) return nullptr;
        std::memcpy(piece_, a, 20);
        std::memcpy(piece_ + 20, b, 20);
        Wipe(a, sizeof a);
        Wipe(b, sizeof b);
        return piece_;
    }

private:
    bool derive(const char* label, uint64_t i, u8 out[20]) {
        u8 index[8], digest[32];
        for (int k = 0; k < 8; ++k) index[k] = static_cast<u8>(i >> (56 - 8 * k));
        hash_.update(key_, keyLen_);
        hash_.update(reinterpret_cast<const u8*>(label), std::strlen(label));
        hash_.update(index, sizeof index);
        u32 len = 0;
        bool ok = hash_.final(digest, len) && len == 20;
        if (ok) std::memcpy(out, digest, 20);
        Wipe(digest, sizeof digest);
        return ok;
    }
    Hash hash_;
    u8 key_[32] = {}, piece_[40] = {};
    u32 keyLen_ = 0;
};

int commitOut(OutFile& out) {
    std::string message;
    return out.commit(message) ? 0 : Error(message, EXIT_IO);
}

// The old format: one ciphertext under a session key, opened in one piece.
int openV1(const Provider& p, void* dev, const Args& a, InFile& in, const u8 head[16], u32 index) {
    std::fprintf(stderr, "kftool: warning: %s has the old sealed format, which carries no "
                         "integrity check; damage would go unnoticed (seal it again)\n",
                 a.words[1].c_str());
    u32 cipher = get32(head + 8), wrappedLen = get32(head + 12);
    if (in.size() > V1_LIMIT)
        return Error(a.words[1] + ": the old sealed format opens in one piece, at most 256 MiB",
                     EXIT_REFUSED);
    if (wrappedLen > MAX_WRAPPED || wrappedLen > in.size() - 16)
        return Error(a.words[1] + " is truncated or damaged", EXIT_DAMAGED);
    Bytes rest(static_cast<size_t>(in.size() - 16));
    if (in.read(rest.data(), rest.size()) != rest.size())
        return Error("cannot read " + a.words[1], EXIT_IO);
    const CryptFunctionList& t = p.table();
    void* key = nullptr;
    if (KfResult rc = t.ImportSessionKey(dev, rest.data(), wrappedLen, cipher, index, &key);
        rc != KF_OK)
        return Fail("session key", rc);
    u32 bodyLen = static_cast<u32>(rest.size() - wrappedLen);
    Bytes plain(bodyLen);
    u32 outLen = bodyLen;
    KfResult rc = t.SessionDecrypt(dev, key, rest.data() + wrappedLen, bodyLen, cipher,
                                   plain.data(), &outLen);
    t.DestroySessionKey(dev, key);
    if (rc != KF_OK) return Fail("open", rc);
    OutFile out;
    std::string message;
    if (!out.open(a.words[2], message) || !out.write(plain.data(), outLen))
        return Error(message, EXIT_IO);
    Wipe(plain.data(), plain.size());
    return commitOut(out);
}

}  // namespace

int CmdSeal(const Provider& p, const Args& a) {
    u32 source = 0;
    Bytes keyData;
    const Cipher* c = nullptr;
    for (const Cipher& k : CIPHERS)
        if (a.get("cipher", "3des") == k.name) c = &k;
    if (a.words.size() != 3) return Usage("seal KEYFILE IN OUT");
    if (c == nullptr) return Usage("--cipher is rc4, 3des or idea");
    if (int rc = KeySource(a, source, keyData); rc != 0) return rc;
    InFile in;
    std::string message;
    if (!in.open(a.words[1], message)) return Error(message, EXIT_NOT_FOUND);
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, false, &d.handle); rc != 0) return rc;
    const CryptFunctionList& t = p.table();

    Keys keys;
    u8 checkKey[20];
    Hmac check;
    if (!keys.init(p, c->keyLen)) return Error("the provider has no SHA-1 stream");
    if (KfResult rc = t.GenRandom(d.handle, c->keyLen, keys.key()); rc != KF_OK)
        return Fail("session key", rc);
    u8 header[HEADER_V2 + MAX_WRAPPED];
    u32 wrappedLen = MAX_WRAPPED;
    if (KfResult rc =
            t.PublicEncrypt(d.handle, keys.key(), c->keyLen, source, header + HEADER_V2,
                            &wrappedLen, keyData.data(), static_cast<u32>(keyData.size()));
        rc != KF_OK)
        return Fail("session key", rc);
    std::memcpy(header, MAGIC_V2, 8);
    put32(header + 8, c->id);
    put32(header + 12, wrappedLen);
    put32(header + 16, static_cast<u32>(PIECE));
    put64(header + 20, in.size());
    bool ok = keys.checkKey(checkKey) && check.init(p, checkKey);
    Wipe(checkKey, sizeof checkKey);
    if (!ok) return Error("the provider has no SHA-1 stream");

    OutFile out;
    if (!out.open(a.words[2], message)) return Error(message, EXIT_IO);
    check.update(header, HEADER_V2 + wrappedLen);
    out.write(header, HEADER_V2 + wrappedLen);
    std::unique_ptr<u8[]> plain(new u8[PIECE]), sealed(new u8[PIECE + 8]);
    Progress progress("seal", in.size());
    uint64_t total = 0;
    for (uint64_t i = 0;; ++i) {
        size_t n = in.read(plain.get(), PIECE);
        if (n == 0) break;
        const u8* key = keys.pieceKey(i);
        u32 len = static_cast<u32>(PIECE + 8);
        KfResult rc = key == nullptr ? KfResult(KF_ERR_NO_MEMORY)
                                     : t.Encrypt(d.handle, plain.get(), static_cast<u32>(n), c->id,
                                                 sealed.get(), &len, key, c->keyLen);
        if (rc != KF_OK) return Fail("seal", rc);
        check.update(sealed.get(), len);
        out.write(sealed.get(), len);
        total += n;
        progress.advance(n);
    }
    Wipe(plain.get(), PIECE);
    if (in.failed()) return Error("cannot read " + a.words[1], EXIT_IO);
    // A file that grew while it was read would not match its header: refuse rather than lie.
    if (total != in.size()) return Error(a.words[1] + " changed while it was sealed", EXIT_IO);
    u8 mac[CHECK_LEN];
    if (!check.final(mac)) return Error("the integrity check failed");
    out.write(mac, sizeof mac);
    return commitOut(out);
}

int CmdOpen(const Provider& p, const Args& a) {
    u32 index = 0;
    if (a.words.size() != 3) return Usage("open KEYFILE IN OUT");
    if (!PairIndex(a, "index", index)) return Usage("--index is 1 or 2");
    InFile in;
    std::string message;
    if (!in.open(a.words[1], message)) return Error(message, EXIT_NOT_FOUND);
    u8 head[HEADER_V2 + MAX_WRAPPED];
    size_t got = in.read(head, 16);
    bool v1 = got == 16 && std::memcmp(head, MAGIC_V1, 8) == 0;
    bool v2 = got == 16 && std::memcmp(head, MAGIC_V2, 8) == 0;
    if (!v1 && !v2) return Error(a.words[1] + " is not a sealed file", EXIT_DAMAGED);
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, true, &d.handle); rc != 0) return rc;
    if (v1) return openV1(p, d.handle, a, in, head, index);

    const std::string damaged =
        a.words[1] + " is damaged, truncated or sealed for another key; nothing written";
    if (in.read(head + 16, HEADER_V2 - 16) != HEADER_V2 - 16) return Error(damaged, EXIT_DAMAGED);
    const Cipher* c = cipherById(get32(head + 8));
    u32 wrappedLen = get32(head + 12), pieceSize = get32(head + 16);
    uint64_t plainLen = get64(head + 20);
    if (c == nullptr || wrappedLen == 0 || wrappedLen > MAX_WRAPPED || pieceSize == 0 ||
        pieceSize > PIECE)
        return Error(damaged, EXIT_DAMAGED);
    // The size the header implies, checked before anything is decrypted.
    uint64_t pieces = plainLen / pieceSize, last = plainLen % pieceSize;
    uint64_t expected = HEADER_V2 + wrappedLen + pieces * sealedLen(*c, pieceSize) +
                        (last != 0 ? sealedLen(*c, last) : 0) + CHECK_LEN;
    if (plainLen > (uint64_t(1) << 62) || expected != in.size())
        return Error(damaged, EXIT_DAMAGED);
    if (in.read(head + HEADER_V2, wrappedLen) != wrappedLen) return Error(damaged, EXIT_DAMAGED);

    const CryptFunctionList& t = p.table();
    Keys keys;
    u8 checkKey[20];
    Hmac check;
    if (!keys.init(p, c->keyLen)) return Error("the provider has no SHA-1 stream");
    u32 keyLen = 32;
    KfResult rc =
        t.PrivateDecrypt(d.handle, head + HEADER_V2, wrappedLen, index, keys.key(), &keyLen);
    // A wrong key or a damaged wrapping must look like any other damage: the check decides.
    if (rc != KF_OK && rc != KF_ERR_BAD_PADDING) return Fail("session key", rc);
    bool ok = keys.checkKey(checkKey) && check.init(p, checkKey);
    Wipe(checkKey, sizeof checkKey);
    if (!ok) return Error("the provider has no SHA-1 stream");
    bool keyOk = rc == KF_OK && keyLen == c->keyLen;
    check.update(head, HEADER_V2 + wrappedLen);

    OutFile out;
    if (!out.open(a.words[2], message)) return Error(message, EXIT_IO);
    std::unique_ptr<u8[]> sealed(new u8[PIECE + 8]), plain(new u8[PIECE + 8]);
    Progress progress("open", in.size());
    bool pieceOk = true;
    for (uint64_t i = 0; i < pieces + (last != 0 ? 1 : 0); ++i) {
        size_t n = static_cast<size_t>(sealedLen(*c, i < pieces ? pieceSize : last));
        if (in.read(sealed.get(), n) != n) return Error(damaged, EXIT_DAMAGED);
        check.update(sealed.get(), n);
        progress.advance(n);
        if (!keyOk || !pieceOk) continue;
        const u8* key = keys.pieceKey(i);
        u32 len = static_cast<u32>(PIECE + 8);
        pieceOk = key != nullptr && t.Decrypt(d.handle, sealed.get(), static_cast<u32>(n), c->id,
                                              plain.get(), &len, key, c->keyLen) == KF_OK;
        if (pieceOk) out.write(plain.get(), len);
    }
    Wipe(plain.get(), PIECE + 8);
    u8 mac[CHECK_LEN], stored[CHECK_LEN];
    if (in.read(stored, CHECK_LEN) != CHECK_LEN || !check.final(mac))
        return Error(damaged, EXIT_DAMAGED);
    u8 diff = 0;
    for (size_t k = 0; k < CHECK_LEN; ++k) diff = static_cast<u8>(diff | (mac[k] ^ stored[k]));
    // The output stays a temporary file until here: damage leaves nothing behind.
    if (diff != 0 || !keyOk || !pieceOk) return Error(damaged, EXIT_DAMAGED);
    return commitOut(out);
}

}  // namespace kftool
