// kftool commands on the key file: create, info, login, passwd, genkey, pubkey, putcert, getcert.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"

namespace kftool {
namespace {

// Closes the device when a command ends, on every path.
struct Device {
    const Provider& p;
    void* handle = nullptr;
    ~Device() {
        if (handle != nullptr) p.table().CloseDevice(handle);
    }
};

u32 slotSelector(const std::string& slot) {
    return slot == "3" ? 0 : static_cast<u32>(std::strtoul(slot.c_str(), nullptr, 10));
}

}  // namespace

int CmdCreate(const Provider& p, const Args& a) {
    Device d{p};
    if (int rc = OpenDevice(p, a, OPEN_CREATE, false, &d.handle); rc != 0) return rc;
    std::printf("created %s under the initial PIN\n",
                static_cast<const KfDeviceHeader*>(d.handle)->filePath);
    return 0;
}

int CmdInfo(const Provider& p, const Args& a) {
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, a.has("login"), &d.handle); rc != 0) return rc;
    KfDeviceHeader header;
    std::memcpy(&header, d.handle, sizeof header);
    std::printf("file          %s\n", header.filePath);
    std::printf("capabilities  0x%02x", header.capabilities);
    const char* names[] = {"pubkey1", "pubkey2", "privkey1", "privkey2", "cert1", "cert2", "cert3"};
    for (int bit = 0; bit < 7; ++bit)
        if (header.capabilities & (1u << bit)) std::printf(" %s", names[bit]);
    std::printf("\n");

    // The rest is the file's own header and certificate slots, which are in the clear.
    Bytes bytes;
    if (!ReadFile(header.filePath, bytes) || bytes.size() < sizeof(KeyImage))
        return Error(std::string("cannot read ") + header.filePath);
    KeyImage image;
    std::memcpy(&image, bytes.data(), sizeof image);
    std::printf("magic         %.12s\n", reinterpret_cast<const char*>(image.magic));
    std::printf("private keys  encrypted until login\n");
    for (int k = 0; k < 3; ++k)
        std::printf("certificate %d %u bytes%s\n", k + 1, image.certSlot[k].length,
                    image.certSlot[k].length > sizeof image.certSlot[k].data ? " (damaged)" : "");
    return 0;
}

int CmdLogin(const Provider& p, const Args& a) {
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, true, &d.handle); rc != 0) return rc;
    std::printf("PIN accepted\n");
    return 0;
}

int CmdPasswd(const Provider& p, const Args& a) {
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, false, &d.handle); rc != 0) return rc;
    std::string oldPin, newPin, again;
    if (!ReadPin(a, "pin-file", "current PIN: ", oldPin) ||
        !ReadPin(a, "new-pin-file", "new PIN: ", newPin))
        return Error("no PIN: give --pin-file and --new-pin-file, or run on a terminal");
    if (!a.has("new-pin-file")) {
        if (!ReadPin(a, "new-pin-file", "new PIN again: ", again) || again != newPin)
            return Error("the new PINs differ");
    }
    KfResult rc = p.table().ChangePin(d.handle, oldPin.c_str(), newPin.c_str());
    if (rc != KF_OK) return Fail("passwd", rc);
    std::printf("PIN changed\n");
    return 0;
}

int CmdGenkey(const Provider& p, const Args& a) {
    u32 index = static_cast<u32>(std::strtoul(a.get("index", "1").c_str(), nullptr, 10));
    u32 bits = static_cast<u32>(std::strtoul(a.get("bits", "1024").c_str(), nullptr, 10));
    bool wantPrivate = a.has("out-private");
    if (wantPrivate && index != 1) return Error("only key pair 1 hands out its private key");
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, true, &d.handle); rc != 0) return rc;
    Bytes pub(600), priv(700);
    u32 pubLen = static_cast<u32>(pub.size()), privLen = static_cast<u32>(priv.size());
    KfResult rc = p.table().GenKeyPair(d.handle, bits << 16 | (index & 0xFFFF), pub.data(),
                                       &pubLen, wantPrivate ? priv.data() : nullptr, &privLen);
    if (rc != KF_OK) return Fail("genkey", rc);
    pub.resize(pubLen);
    std::printf("generated key pair %u (%u bits)\n", index, bits);
    if (a.has("out-public") && !WriteFile(a.get("out-public"), pub))
        return Error("cannot write " + a.get("out-public"));
    if (wantPrivate) {
        priv.resize(privLen);
        std::string pem = Pem(priv, "RSA PRIVATE KEY");
        if (!WriteFile(a.get("out-private"), Bytes(pem.begin(), pem.end())))
            return Error("cannot write " + a.get("out-private"));
    }
    return 0;
}

int CmdPubkey(const Provider& p, const Args& a) {
    u32 index = static_cast<u32>(std::strtoul(a.get("index", "1").c_str(), nullptr, 10));
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, false, &d.handle); rc != 0) return rc;
    Bytes modulus(128);
    u32 len = 128;
    KfResult rc = p.table().ReadPublicKey(d.handle, index, modulus.data(), &len);
    if (rc != KF_OK) return Fail("pubkey", rc);
    modulus.resize(len);
    if (a.has("out")) return WriteFile(a.get("out"), modulus) ? 0 : Error("cannot write " + a.get("out"));
    std::printf("%s\n", Hex(modulus).c_str());
    return 0;
}

int CmdPutcert(const Provider& p, const Args& a) {
    if (a.words.size() < 2) return Error("name the certificate file");
    Bytes cert;
    if (!ReadDer(a.words[1], cert)) return Error("cannot read a DER or PEM certificate from " + a.words[1]);
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, true, &d.handle); rc != 0) return rc;
    KfResult rc = p.table().WriteCert(d.handle, slotSelector(a.get("slot", "1")), cert.data(),
                                      static_cast<u32>(cert.size()));
    if (rc != KF_OK) return Fail("putcert", rc);
    std::printf("stored %zu bytes in slot %s\n", cert.size(), a.get("slot", "1").c_str());
    return 0;
}

int CmdGetcert(const Provider& p, const Args& a) {
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, false, &d.handle); rc != 0) return rc;
    Bytes cert(2048);
    u32 len = 2048;
    KfResult rc = p.table().ReadCert(d.handle, slotSelector(a.get("slot", "1")), cert.data(), &len);
    if (rc != KF_OK) return Fail("getcert", rc);
    cert.resize(len);
    if (a.has("pem")) {
        std::string pem = Pem(cert, "CERTIFICATE");
        cert.assign(pem.begin(), pem.end());
    }
    if (a.has("out")) return WriteFile(a.get("out"), cert) ? 0 : Error("cannot write " + a.get("out"));
    std::fwrite(cert.data(), 1, cert.size(), stdout);
    return 0;
}

}  // namespace kftool
