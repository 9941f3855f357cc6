// kftool commands on the key file: create, info, login, passwd, genkey, pubkey, putcert, getcert.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "host.h"

namespace kftool {
namespace {

// The PIN buffer of the token holds 16 bytes; a longer PIN would be cut without a word.
constexpr size_t PIN_BYTES = 16;
// CmdGenkey accepts no other size, and the 128-byte modulus buffers in CmdGenkey and CmdPubkey
// rely on it: 1024 / 8 = 128.
constexpr u32 TOKEN_KEY_BITS = 1024;

// Turns --slot (1 if absent) into the selector that WriteCert and ReadCert take. Returns false,
// with selector untouched, for anything outside 1 to 3.
bool slotSelector(const Args& a, u32& selector) {
    long long slot = 0;
    if (!Number(a.get("slot", "1"), 1, 3, slot)) return false;
    // The provider selects the third slot with 0, while slots 1 and 2 keep their numbers.
    selector = slot == 3 ? 0 : static_cast<u32>(slot);
    return true;
}

bool exists(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link whose target is gone still counts as
    // existing. The error code argument makes a failed lookup return instead of throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Counts the significant bits of a big-endian number, or 0 when it is empty or all zeros.
u32 modulusBits(const u8* m, u32 len) {
    u32 i = 0;
    while (i < len && m[i] == 0) ++i;
    if (i == len) return 0;
    u32 bits = 8 * (len - i);
    // The byte at i is not zero, so a set bit must reach the top and the loop ends. For 01 00 01
    // the count starts at 24 and drops by seven shifts to 17.
    for (u8 top = m[i]; (top & 0x80) == 0; top = static_cast<u8>(top << 1)) --bits;
    return bits;
}

// The index is the bit number in the capabilities mask: 0x11 has bits 0 and 4 set and reads as
// pubkey1 and cert1. Reordering the names would mislabel the bits.
const char* const CAP_NAMES[] = {"pubkey1", "pubkey2", "privkey1", "privkey2",
                                 "cert1",   "cert2",   "cert3"};

// What info can check without the PIN: the size, the header and the digest of the stored image.
struct ImageCheck {
    // The flags start on failure except slotsOk, which checkImage clears when it finds a bad slot.
    // With a wrong size the slots are never looked at, so sized has to be tested first.
    bool readable = false, sized = false, headerOk = false, digestOk = false, slotsOk = true;
    KeyImage image{};
};

// Reads the key file itself instead of asking the provider for its state; dev serves only for the
// hash call.
ImageCheck checkImage(const Provider& p, void* dev, const char* path) {
    ImageCheck c;
    Bytes bytes;
    c.readable = ReadFile(path, bytes);
    c.sized = c.readable && bytes.size() == sizeof(KeyImage);
    // Without the exact size the bytes cannot be laid over KeyImage, so the copy and every later
    // check are skipped and image stays zeroed.
    if (!c.sized) return c;
    std::memcpy(&c.image, bytes.data(), sizeof c.image);
    c.headerOk = c.image.imageLength == KF_KEY_IMAGE_SIZE &&
                 std::memcmp(c.image.magic, "USERCERTVER1", 12) == 0;
    u8 digest[16];
    u32 len = sizeof digest;
    // The digest covers everything in front of the imageDigest field, so the field's offset is
    // also the length to hash. A failed hash call counts as a mismatch.
    c.digestOk = p.table().Hash(dev, bytes.data(), offsetof(KeyImage, imageDigest), KF_ALG_MD5,
                                digest, &len) == KF_OK &&
                 std::memcmp(digest, c.image.imageDigest, 16) == 0;
    // A stored length past its slot would send a reader beyond the slot's data. One bad slot is
    // enough to clear the flag for good.
    for (const KfCertSlot& s : c.image.certSlot) c.slotsOk = c.slotsOk && s.length <= sizeof s.data;
    return c;
}

}  // namespace

int CmdCreate(const Provider& p, const Args& a) {
    if (a.words.empty()) return Usage("create KEYFILE");
    const std::string& file = a.words[0];
    // The path is checked before anything is opened, and the existing file before OPEN_CREATE, so
    // a refusal leaves the old key file as it was.
    if (std::string problem = KeyFileProblem(file); !problem.empty())
        return Error(problem, EXIT_REFUSED);
    if (exists(file) && !a.has("force"))
        return Error(file + " exists: its keys would be lost; give --force to replace it",
                     EXIT_REFUSED);
    Device d{p};
    if (int rc = OpenDevice(p, a, OPEN_CREATE, false, &d.handle); rc != 0) return rc;
    // The handle starts with a KfDeviceHeader, and the path shown is the one stored there, not the
    // argument as typed.
    std::printf(
        "created %s under the initial PIN (KFPROV_INITIAL_PIN); change it with kftool passwd\n",
        static_cast<const KfDeviceHeader*>(d.handle)->filePath);
    return 0;
}

int CmdInfo(const Provider& p, const Args& a) {
    Device d{p};
    // Logging in is optional here. It has to come before the header is copied below, so that the
    // copied capabilities show what the login unlocked.
    if (int rc = OpenDevice(p, a, 0, a.has("login"), &d.handle); rc != 0) return rc;
    KfDeviceHeader header;
    std::memcpy(&header, d.handle, sizeof header);
    ImageCheck c = checkImage(p, d.handle, header.filePath);
    if (!c.readable) return Error(std::string("cannot read ") + header.filePath, EXIT_IO);
    bool damaged = !c.sized || !c.headerOk || !c.digestOk || !c.slotsOk;
    // The first failed check names the state, in the order in which the checks depend on each
    // other: without the right size, the header and digest flags say nothing of their own.
    const char* state = !c.sized      ? "damaged: wrong size"
                        : !c.headerOk ? "damaged: bad header"
                        : !c.digestOk ? "damaged: the image digest does not match"
                        : !c.slotsOk  ? "damaged: a certificate slot length is past its slot"
                                      : "intact (header and image digest checked)";
    bool loggedIn = a.has("login");
    if (a.has("json")) {
        std::printf("{\"file\": %s, \"capabilities\": %u, \"names\": [",
                    JsonString(header.filePath).c_str(), header.capabilities);
        const char* sep = "";
        for (int bit = 0; bit < 7; ++bit)
            if (header.capabilities & (1u << bit)) {
                std::printf("%s\"%s\"", sep, CAP_NAMES[bit]);
                sep = ", ";
            }
        std::printf("], \"damaged\": %s, \"state\": %s", damaged ? "true" : "false",
                    JsonString(state).c_str());
        // The slot lengths exist only if the image was copied. With a wrong size the key is left
        // out, so zeros are not mistaken for empty slots.
        if (c.sized) {
            std::printf(", \"certificates\": [%u, %u, %u]", c.image.certSlot[0].length,
                        c.image.certSlot[1].length, c.image.certSlot[2].length);
        }
        // The comma appears only when both keys are unlocked, giving [1], [2], [1, 2] or [].
        if (loggedIn)
            std::printf(", \"unlocked\": [%s%s%s]", header.capabilities & CAP_PRIVKEY1 ? "1" : "",
                        (header.capabilities & CAP_PRIVKEY1) && (header.capabilities & CAP_PRIVKEY2)
                            ? ", "
                            : "",
                        header.capabilities & CAP_PRIVKEY2 ? "2" : "");
        std::printf("}\n");
        // Damage shows in the exit code as well as in the object, so a script can test either. The
        // text form below adds an error message instead.
        return damaged ? EXIT_DAMAGED : EXIT_OK;
    }
    std::printf("file          %s\n", header.filePath);
    std::printf("capabilities  0x%02x", header.capabilities);
    for (int bit = 0; bit < 7; ++bit)
        if (header.capabilities & (1u << bit)) std::printf(" %s", CAP_NAMES[bit]);
    std::printf("\nstate         %s\n", state);
    // The magic is 12 bytes without a promised terminator, so the precision stops the print there.
    // It is shown even when it is wrong.
    if (c.sized) std::printf("magic         %.12s\n", reinterpret_cast<const char*>(c.image.magic));
    if (loggedIn) {
        bool k1 = header.capabilities & CAP_PRIVKEY1, k2 = header.capabilities & CAP_PRIVKEY2;
        std::printf("unlocked      %s\n", k1 && k2 ? "private keys 1 and 2"
                                          : k1     ? "private key 1"
                                          : k2     ? "private key 2"
                                                   : "no private keys (none stored)");
    } else {
        std::printf("private keys  encrypted until login\n");
    }
    // A damaged slot is still listed with its stored length; only the number is used here, not the
    // data behind it.
    if (c.sized)
        for (int k = 0; k < 3; ++k)
            std::printf(
                "certificate %d %u bytes%s\n", k + 1, c.image.certSlot[k].length,
                c.image.certSlot[k].length > sizeof c.image.certSlot[k].data ? " (damaged)" : "");
    return damaged ? Error(std::string(header.filePath) + " is damaged", EXIT_DAMAGED) : EXIT_OK;
}

int CmdLogin(const Provider& p, const Args& a) {
    Device d{p};
    // Opening with the login flag does all the work: a rejected PIN comes back as the exit code,
    // so reaching the next line means it was accepted.
    if (int rc = OpenDevice(p, a, 0, true, &d.handle); rc != 0) return rc;
    std::printf("PIN accepted\n");
    return 0;
}

int CmdPasswd(const Provider& p, const Args& a) {
    // Comes before the device is opened and before a PIN is asked for, so nobody types one for a
    // change that would be refused.
    if (int rc = RefuseReadOnly(a); rc != 0) return rc;
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, false, &d.handle); rc != 0) return rc;
    std::string oldPin, newPin, again, message;
    if (!ReadPin(a, "pin-file", "current PIN: ", oldPin, message) ||
        !ReadPin(a, "new-pin-file", "new PIN: ", newPin, message))
        return Error(message, EXIT_USAGE);
    // A typed PIN is asked for twice, because a slip would leave the key file under a PIN nobody
    // knows. One read from a file is not repeated.
    if (!a.has("new-pin-file")) {
        if (!ReadPin(a, "new-pin-file", "new PIN again: ", again, message) || again != newPin)
            return Error("the new PINs differ", EXIT_REFUSED);
    }
    // The limit counts bytes, not characters, so accented letters in UTF-8 reach it sooner. 16
    // bytes pass and 17 are refused.
    if (newPin.size() > PIN_BYTES)
        return Error("the new PIN has " + std::to_string(newPin.size()) +
                         " bytes; only the first 16 would count, so it is refused",
                     EXIT_REFUSED);
    // With --force the question is not asked at all, which lets scripts set an empty PIN on
    // purpose.
    if (newPin.empty() && !a.has("force") &&
        !Host_AskYes("the new PIN is empty: anyone can then log in. Use it? [y/N] "))
        return Error("an empty new PIN needs --force (or a yes on the terminal)", EXIT_REFUSED);
    KfResult rc = p.table().ChangePin(d.handle, oldPin.c_str(), newPin.c_str());
    std::fill(oldPin.begin(), oldPin.end(), '\0');
    std::fill(newPin.begin(), newPin.end(), '\0');
    std::fill(again.begin(), again.end(), '\0');
    // A failed write gets its own message naming the key file; the other errors carry the
    // provider's text.
    if (rc == KF_ERR_FILE_WRITE) return NotWrittenError(a.words[0]);
    if (rc != KF_OK) return Fail("passwd", rc);
    std::printf("PIN changed\n");
    return 0;
}

int CmdGenkey(const Provider& p, const Args& a) {
    u32 index = 0;
    long long bits = 0;
    if (!PairIndex(a, "index", index)) return Usage("--index is 1 or 2");
    // The range given to Number only bounds the parsing; the comparison then leaves 1024 as the
    // single accepted value. This also keeps the shift into the upper half of a u32 below from
    // overflowing.
    if (!Number(a.get("bits", "1024"), 1, 1 << 16, bits) || bits != TOKEN_KEY_BITS)
        return Error("--bits " + a.get("bits") + ": the token signs, stores and decrypts with "
                     "1024-bit keys only",
                     EXIT_REFUSED);
    bool wantPrivate = a.has("out-private");
    // The checks on the private key file run before the device is opened. Found after generation,
    // the same problem would come when the old pair has already been replaced.
    if (wantPrivate && index != 1)
        return Error("only key pair 1 hands out its private key", EXIT_REFUSED);
    if (wantPrivate && exists(a.get("out-private")))
        return Error(a.get("out-private") + " exists; a private key is never written over a file",
                     EXIT_REFUSED);
    if (int rc = RefuseReadOnly(a); rc != 0) return rc;
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, false, &d.handle); rc != 0) return rc;
    u32 caps = static_cast<const KfDeviceHeader*>(d.handle)->capabilities;
    // The public key's bit tells whether the pair exists, and it can be read without a login. The
    // refusal therefore comes before the PIN is needed.
    if ((caps & (index == 1 ? CAP_PUBKEY1 : CAP_PUBKEY2)) && !a.has("force"))
        return Error("key pair " + std::to_string(index) +
                         " exists; give --force to replace it (its old key is then lost)",
                     EXIT_REFUSED);
    if (int rc = LoginDevice(p, a, d.handle); rc != 0) return rc;
    Bytes pub(600), priv(700);
    u32 pubLen = static_cast<u32>(pub.size()), privLen = static_cast<u32>(priv.size());
    // The size goes in the upper 16 bits and the pair number in the lower: 1024 bits for pair 1
    // give 0x04000001. A null buffer tells the provider that the private key is not wanted.
    KfResult rc = p.table().GenKeyPair(d.handle, static_cast<u32>(bits) << 16 | index, pub.data(),
                                       &pubLen, wantPrivate ? priv.data() : nullptr, &privLen);
    if (rc == KF_ERR_FILE_WRITE) return NotWrittenError(a.words[0]);
    if (rc != KF_OK) return Fail("genkey", rc);
    pub.resize(pubLen);
    u8 modulus[128];
    u32 mLen = sizeof modulus;
    // The modulus is read back from the token, so the bit count printed is that of the stored key
    // and not of the request.
    if ((rc = p.table().ReadPublicKey(d.handle, index, modulus, &mLen)) != KF_OK)
        return Fail("genkey", rc);
    std::printf("generated key pair %u (%u bits)\n", index, modulusBits(modulus, mLen));
    // The pair is already in the token by now, so an error from here on concerns the output file
    // alone.
    if (a.has("out-public") && !WriteFile(a.get("out-public"), pub))
        return NotWrittenError(a.get("out-public"));
    if (wantPrivate) {
        priv.resize(privLen);
        std::string pem = Pem(priv, "RSA PRIVATE KEY");
        Bytes text(pem.begin(), pem.end());
        std::fill(pem.begin(), pem.end(), '\0');
        std::fill(priv.begin(), priv.end(), u8(0));
        // Mode 0600 lets only the owner read and write the file, as the PEM text holds the private
        // key without encryption.
        bool ok = WriteNewFile(a.get("out-private"), text, 0600);
        std::fill(text.begin(), text.end(), u8(0));
        if (!ok)
            return NotWrittenError(a.get("out-private"));
    }
    return 0;
}

int CmdPubkey(const Provider& p, const Args& a) {
    u32 index = 0;
    if (!PairIndex(a, "index", index)) return Usage("--index is 1 or 2");
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, false, &d.handle); rc != 0) return rc;
    Bytes modulus(128);
    u32 len = 128;
    // No login is needed for the public half. len goes in as 128, the size of a 1024-bit modulus,
    // and comes back as the length read.
    KfResult rc = p.table().ReadPublicKey(d.handle, index, modulus.data(), &len);
    if (rc != KF_OK) return Fail("pubkey", rc);
    modulus.resize(len);
    if (a.has("out"))
        return WriteFile(a.get("out"), modulus) ? 0 : NotWrittenError(a.get("out"));
    if (a.has("json")) {
        // The exponent is printed as a constant; the index, bit count and modulus are the parts
        // that vary.
        std::printf("{\"index\": %u, \"bits\": %u, \"exponent\": 65537, \"modulus\": \"%s\"}\n",
                    index, modulusBits(modulus.data(), len), Hex(modulus).c_str());
        return 0;
    }
    std::printf("%s\n", Hex(modulus).c_str());
    return 0;
}

int CmdPutcert(const Provider& p, const Args& a) {
    u32 selector = 0;
    if (a.words.size() < 2) return Usage("putcert KEYFILE CERT: name the certificate file");
    if (!slotSelector(a, selector)) return Usage("--slot is 1, 2 or 3");
    const std::string& file = a.words[1];
    Bytes raw, cert;
    int code = 0;
    // The raw bytes are kept beside the decoded ones, because the PEM checks need the text that
    // ReadDer turns into DER.
    if (!ReadSmallFile(file, 1 << 20, raw, code)) return code;
    // Only what decodes as one certificate goes into the clear part of the key file: a private
    // key or a bundle stored there by mistake would be readable by anyone.
    bool pem = raw.empty() || raw[0] != 0x30;
    // Several blocks are counted in the raw text, before decoding, so the message can say that the
    // file is a bundle.
    if (pem && CountPemBlocks(raw) > 1)
        return Error(file + " holds several PEM blocks (a bundle); store one certificate at a time",
                     EXIT_REFUSED);
    if (pem) {
        std::string text(raw.begin(), raw.end());
        // A PEM file with another label, such as a key, is stopped here by its BEGIN line, before
        // its content is decoded.
        if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
            return Error(file + " is not a certificate (PEM without a CERTIFICATE block)",
                         EXIT_REFUSED);
    }
    if (!ReadDer(file, cert)) return Error(file + " is not a DER or PEM certificate", EXIT_REFUSED);
    uint64_t elementLen = DerElementLength(cert);
    // The element must fill the data exactly. If 900 bytes are announced and 700 are there, the
    // file is cut off; if 700 are announced and 900 are there, something follows the certificate.
    if (elementLen == 0 || elementLen > cert.size())
        return Error(file + " is not a whole DER element", EXIT_REFUSED);
    if (elementLen < cert.size())
        return Error(file + " holds more than one DER element (a bundle?); store one certificate",
                     EXIT_REFUSED);
    auto decode = p.sym<KfResult(KF_CALL*)(const u8*, u32, u8*, u32*, u32*, u8*, u32*)>(
        "Cert_DecodeCertificate");
    u32 tbsLen = 0, sigLen = 0;
    // Used as a test only: the output buffers are null, so just the lengths are asked for. A
    // provider without the function makes the command refuse the file, not skip the test.
    KfResult rc = decode == nullptr ? KfResult(KF_ERR_BAD_ARGUMENT)
                                    : decode(cert.data(), static_cast<u32>(cert.size()), nullptr,
                                             &tbsLen, nullptr, nullptr, &sigLen);
    // An unknown algorithm is let through, so a certificate can be stored even if the provider has
    // no name for its algorithm.
    if (rc != KF_OK && rc != KF_ERR_UNKNOWN_OID)
        return Error(file + " does not decode as a certificate: " + std::string(ResultText(rc)),
                     EXIT_REFUSED);
    if (int r = RefuseReadOnly(a); r != 0) return r;
    Device d{p};
    // Writing a certificate needs the login. It comes after all checks on the file, so a bad
    // certificate never costs a PIN entry.
    if (int r = OpenDevice(p, a, 0, true, &d.handle); r != 0) return r;
    rc = p.table().WriteCert(d.handle, selector, cert.data(), static_cast<u32>(cert.size()));
    if (rc == KF_ERR_FILE_WRITE) return NotWrittenError(a.words[0]);
    if (rc != KF_OK) return Fail("putcert", rc);
    // The slot is printed as the user gave it, because the selector for slot 3 is 0.
    std::printf("stored %zu bytes in slot %s\n", cert.size(), a.get("slot", "1").c_str());
    return 0;
}

int CmdGetcert(const Provider& p, const Args& a) {
    u32 selector = 0;
    if (!slotSelector(a, selector)) return Usage("--slot is 1, 2 or 3");
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, false, &d.handle); rc != 0) return rc;
    // The buffer and len must agree: len tells the provider the room, and the vector is then cut
    // to the length it returns.
    Bytes cert(2048);
    u32 len = 2048;
    KfResult rc = p.table().ReadCert(d.handle, selector, cert.data(), &len);
    if (rc != KF_OK) return Fail("getcert", rc);
    cert.resize(len);
    if (a.has("pem")) {
        std::string pem = Pem(cert, "CERTIFICATE");
        // The PEM text replaces the DER in the same vector, so the output below is the same for
        // both forms.
        cert.assign(pem.begin(), pem.end());
    }
    if (a.has("out"))
        return WriteFile(a.get("out"), cert) ? 0 : NotWrittenError(a.get("out"));
    // The bytes are written as they are, without a newline, since DER is binary and anything added
    // would change the certificate.
    std::fwrite(cert.data(), 1, cert.size(), stdout);
    return 0;
}

}  // namespace kftool
