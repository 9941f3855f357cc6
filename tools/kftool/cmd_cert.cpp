// kftool mkcert: a self-signed certificate for a key pair of the token, built with the
// certificate exports, signed by the token and stored in the pair's slot.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

DateTime utcIn(long seconds) {
    std::time_t t = std::time(nullptr) + seconds;
    struct tm u {};
    ::gmtime_r(&t, &u);
    DateTime d{};
    d.year = static_cast<u16>(u.tm_year + 1900);
    d.month = static_cast<u8>(u.tm_mon + 1);
    d.day = static_cast<u8>(u.tm_mday);
    d.hour = static_cast<u8>(u.tm_hour);
    d.minute = static_cast<u8>(u.tm_min);
    d.second = static_cast<u8>(u.tm_sec);
    return d;
}

// Exports the certificate commands need, bound by name.
struct CertExports {
    KfResult(KF_CALL* encodeRsaPublicKey)(const u8*, u32, const u8*, u32, u8*, u32*);
    KfResult(KF_CALL* encodeNameEx)(const char*, const char*, const char*, const char*,
                                    const char*, const char*, const char*, const char*,
                                    const char*, const char*, const char*, u8*, u32*);
    KfResult(KF_CALL* generateKeyId)(const u8*, u32, const u8*, u32, u8*);
    KfResult(KF_CALL* encodeExtensions)(const char*, const char*, const char*, const char*,
                                        const u8*, const u8*, u32, u8*, u32*);
    KfResult(KF_CALL* encodeTbs)(u32, const u8*, u32, u32, const u8*, const DateTime*,
                                 const DateTime*, const char*, const u8*, const u8*, const u8*,
                                 u8*, u32*);
    KfResult(KF_CALL* encodeCertificate)(const u8*, u32, u32, const u8*, u32, u8*, u32*);

    bool bind(const Provider& p) {
        encodeRsaPublicKey = p.sym<decltype(encodeRsaPublicKey)>("PKCS1_EncodeRSAPublicKey");
        encodeNameEx = p.sym<decltype(encodeNameEx)>("Cert_EncodeNameEx");
        generateKeyId = p.sym<decltype(generateKeyId)>("Cert_GenerateKeyID");
        encodeExtensions = p.sym<decltype(encodeExtensions)>("Cert_EncodeCertExtensions");
        encodeTbs = p.sym<decltype(encodeTbs)>("Cert_EncodeTBSCertificate");
        encodeCertificate = p.sym<decltype(encodeCertificate)>("Cert_EncodeCertificate");
        return encodeRsaPublicKey && encodeNameEx && generateKeyId && encodeExtensions &&
               encodeTbs && encodeCertificate;
    }
};

}  // namespace

int CmdMkcert(const Provider& p, const Args& a) {
    u32 index = static_cast<u32>(std::strtoul(a.get("index", "1").c_str(), nullptr, 10));
    long days = std::strtol(a.get("days", "365").c_str(), nullptr, 10);
    std::string cn = a.get("cn", "kfprov token");
    CertExports x{};
    if (!x.bind(p)) return Error("the library lacks the certificate exports");
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, true, &d.handle); rc != 0) return rc;

    Bytes modulus(128), pub(200), name(400), ext(1000), tbs(2048), sig(128), cert(2048), serial(8);
    u32 mLen = 128, pubLen = 200, nameLen = 400, extLen = 1000, tbsLen = 2048, sigLen = 128,
        certLen = 2048;
    u8 keyId[20];
    KfResult rc = p.table().ReadPublicKey(d.handle, index, modulus.data(), &mLen);
    if (rc != KF_OK) return Fail("public key", rc);
    if ((rc = x.encodeRsaPublicKey(modulus.data(), mLen, nullptr, 0, pub.data(), &pubLen)) ||
        (rc = x.generateKeyId(modulus.data(), mLen, nullptr, 0, keyId)) ||
        (rc = x.encodeNameEx("CN", nullptr, nullptr, a.get("o", "kfprov").c_str(), nullptr,
                             cn.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                             name.data(), &nameLen)))
        return Fail("mkcert", rc);
    // A self-signed certificate is its own authority: the CA profile makes it a usable root.
    if ((rc = x.encodeExtensions(nullptr, nullptr, nullptr, nullptr, keyId, keyId,
                                 CERT_PROFILE_CA, ext.data(), &extLen)))
        return Fail("extensions", rc);
    if ((rc = p.table().GenRandom(d.handle, 8, serial.data()))) return Fail("serial", rc);
    serial[0] &= 0x7F;
    serial[0] |= 0x01;
    DateTime notBefore = utcIn(-60), notAfter = utcIn(days * 86400L);
    if ((rc = x.encodeTbs(2, serial.data(), 8, KF_SIGN_SHA1_RSA | 1u << 16, name.data(), &notBefore,
                          &notAfter, nullptr, name.data(), pub.data(), ext.data(), tbs.data(),
                          &tbsLen)))
        return Fail("to-be-signed part", rc);
    if ((rc = p.table().Sign(d.handle, tbs.data(), tbsLen, KF_SIGN_SHA1_RSA, index, sig.data(),
                             &sigLen)))
        return Fail("sign", rc);
    if ((rc = x.encodeCertificate(tbs.data(), tbsLen, KF_SIGN_SHA1_RSA, sig.data(), sigLen,
                                  cert.data(), &certLen)))
        return Fail("certificate", rc);
    cert.resize(certLen);
    if ((rc = p.table().WriteCert(d.handle, index, cert.data(), certLen))) return Fail("store", rc);
    std::printf("certificate for key pair %u stored in slot %u (%u bytes)\n", index, index, certLen);
    if (!a.has("out")) return 0;
    if (a.has("pem")) {
        std::string pem = Pem(cert, "CERTIFICATE");
        cert.assign(pem.begin(), pem.end());
    }
    return WriteFile(a.get("out"), cert) ? 0 : Error("cannot write " + a.get("out"));
}

}  // namespace kftool
