// kftool mkcert: a self-signed certificate for a key pair of the token, built with the
// certificate exports, signed by the token and stored in the pair's slot.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <string>

#include "commands.h"

namespace kftool {
namespace {

// Civil date of a day count since 1970-01-01 (proleptic Gregorian), exact for any 64-bit
// time, so that the validity check does not depend on the width of time_t.
DateTime utcAt(int64_t t) {
    int64_t days = t / 86400, secs = t % 86400;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder and
    // borrows a day: t = -1 gives day -1, second 86399.
    if (secs < 0) secs += 86400, --days;
    // Days are counted from 0000-03-01, so a leap day comes last in its year. An era is 400 years
    // or 146097 days; the adjustment for negative z makes the division round down.
    int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    // doe is the day within the era, 0 to 146096, and yoe the year within it, 0 to 399. The three
    // quotients take out the leap days, so that dividing by 365 gives whole years.
    int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // mp counts months from March as 0. For t = 0: era 4, doe 135080, yoe 369, doy 306, mp 10,
    // which becomes January, and the year is 369 + 1600 + 1 = 1970.
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    int64_t month = mp < 10 ? mp + 3 : mp - 9, year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    DateTime d{};
    d.year = static_cast<u16>(year);
    d.month = static_cast<u8>(month);
    d.day = static_cast<u8>(doy - (153 * mp + 2) / 5 + 1);
    d.hour = static_cast<u8>(secs / 3600);
    d.minute = static_cast<u8>(secs / 60 % 60);
    d.second = static_cast<u8>(secs % 60);
    return d;
}

// UTCTime keeps two year digits, read as 1950 to 2049: the last second it can carry.
constexpr int64_t UTCTIME_END = 2524607999;  // 2049-12-31 23:59:59 UTC

// The parts of a subject "/C=../ST=../L=../O=../OU=../CN=../SN=../G=../T=../E=..", in the order
// of Cert_EncodeNameEx's arguments.
constexpr const char* NAME_KEYS[] = {"C", "ST", "L", "O", "OU", "CN", "SN", "G", "T", "E"};
constexpr size_t NAME_PARTS = sizeof NAME_KEYS / sizeof NAME_KEYS[0];

// Splits the text at each slash, so a value cannot contain one. A repeated key keeps its last
// value, "O=" counts as given but empty, and a bare "/" succeeds with nothing given. On failure,
// message says why and parts may be partly filled.
bool parseSubject(const std::string& text, std::string (&parts)[NAME_PARTS],
                  bool (&given)[NAME_PARTS], std::string& message) {
    if (text.empty() || text[0] != '/') {
        message = "--subject begins with /, as in /C=CN/O=Example/CN=Name";
        return false;
    }
    size_t at = 1;
    while (at <= text.size()) {
        size_t next = text.find('/', at);
        if (next == std::string::npos) next = text.size();
        std::string item = text.substr(at, next - at);
        at = next + 1;
        if (item.empty()) continue;
        size_t eq = item.find('=');
        // NAME_PARTS means not found, which also covers an item without an equals sign. Keys must
        // match whole and in the same case, so "CN=x" never lands in C.
        size_t k = NAME_PARTS;
        for (size_t i = 0; eq != std::string::npos && i < NAME_PARTS; ++i)
            if (item.compare(0, eq, NAME_KEYS[i]) == 0 && std::strlen(NAME_KEYS[i]) == eq) k = i;
        if (k == NAME_PARTS) {
            message = "--subject: unknown part \"" + item + "\" (known: C ST L O OU CN SN G T E)";
            return false;
        }
        parts[k] = item.substr(eq + 1);
        given[k] = true;
    }
    return true;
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

    // Each lookup takes its type from the member it fills, so a signature is declared in one
    // place. The result is false if any lookup gave null, and the pointers may be called only
    // after true.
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

// Arguments are checked before the device is opened. The token's public key is then encoded, the
// unsigned part built around it, signed by the same pair and wrapped into the certificate. The
// slot is written only after all of that succeeded.
int CmdMkcert(const Provider& p, const Args& a) {
    u32 index = 0;
    long long days = 0;
    if (!PairIndex(a, "index", index)) return Usage("--index is 1 or 2");
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The limits keep days * 86400 within 8.64e13, so the sums below cannot overflow 64 bits. Zero
    // and negative counts pass here on purpose, to be refused below with a clearer message and
    // EXIT_REFUSED.
    if (!Number(a.get("days", "365"), -1000000000, 1000000000, days))
        return Usage("--days takes a number of days");
    if (days < 1)
        return Error(
            "--days " + a.get("days") + ": a certificate must end after it begins (1 day or more)",
            EXIT_REFUSED);
    if (now + days * 86400 > UTCTIME_END)
        return Error("--days " + a.get("days") +
                         ": the certificate's UTCTime validity cannot reach past "
                         "2049-12-31 (at most " +
                         std::to_string((UTCTIME_END - now) / 86400) + " days from now)",
                     EXIT_REFUSED);
    std::string parts[NAME_PARTS];
    bool given[NAME_PARTS] = {};
    std::string message;
    if (a.has("subject") && !parseSubject(a.get("subject"), parts, given, message))
        return Usage(message);
    // Positions 5 and 3 are CN and O in NAME_KEYS. These options come after the subject is parsed,
    // so they override its parts.
    if (a.has("cn")) parts[5] = a.get("cn"), given[5] = true;
    if (a.has("o")) parts[3] = a.get("o"), given[3] = true;
    // Without a subject, the parts it would have had keep their old defaults, and say so.
    std::string defaults;
    if (!a.has("subject")) {
        const struct {
            size_t part;
            const char* value;
        } DEFAULTS[] = {{0, "CN"}, {3, "kfprov"}, {5, "kfprov token"}};
        // Only parts still missing are filled: with just --cn, C=CN and O=kfprov are added and
        // reported at the end. Any --subject, even an incomplete one, turns the defaults off.
        for (const auto& d : DEFAULTS)
            if (!given[d.part]) {
                parts[d.part] = d.value;
                given[d.part] = true;
                defaults +=
                    std::string(defaults.empty() ? "" : ", ") + NAME_KEYS[d.part] + "=" + d.value;
            }
    }
    const char* field[NAME_PARTS];
    // A null pointer marks a part that was not given, while a part given without a value stays an
    // empty string. The pointers refer to parts, which must stay unchanged until the name is
    // encoded.
    for (size_t i = 0; i < NAME_PARTS; ++i) field[i] = given[i] ? parts[i].c_str() : nullptr;
    CertExports x{};
    if (!x.bind(p)) return Error("the library lacks the certificate exports");
    if (int rc = RefuseReadOnly(a); rc != 0) return rc;
    Device d{p};
    if (int rc = OpenDevice(p, a, 0, true, &d.handle); rc != 0) return rc;

    Bytes modulus(128), pub(200), name(400), ext(1000), tbs(2048), sig(128), cert(2048), serial(8);
    // Each length goes in as the buffer's capacity and comes back as the bytes used, so it must
    // match the size above. 128 bytes hold the modulus or signature of a 1024-bit key.
    u32 mLen = 128, pubLen = 200, nameLen = 400, extLen = 1000, tbsLen = 2048, sigLen = 128,
        certLen = 2048;
    u8 keyId[20];
    KfResult rc = p.table().ReadPublicKey(d.handle, index, modulus.data(), &mLen);
    if (rc != KF_OK) return Fail("public key", rc);
    // The chain stops at the first nonzero result and rc keeps it for the message; this relies on
    // KF_OK being 0.
    if ((rc = x.encodeRsaPublicKey(modulus.data(), mLen, nullptr, 0, pub.data(), &pubLen)) ||
        (rc = x.generateKeyId(modulus.data(), mLen, nullptr, 0, keyId)) ||
        (rc = x.encodeNameEx(field[0], field[1], field[2], field[3], field[4], field[5], field[6],
                             field[7], field[8], field[9], nullptr, name.data(), &nameLen)))
        return Fail("mkcert", rc);
    // A self-signed certificate is its own authority: the CA profile makes it a usable root.
    if ((rc = x.encodeExtensions(nullptr, nullptr, nullptr, nullptr, keyId, keyId,
                                 CERT_PROFILE_CA, ext.data(), &extLen)))
        return Fail("extensions", rc);
    if ((rc = p.table().GenRandom(d.handle, 8, serial.data()))) return Fail("serial", rc);
    // A DER INTEGER is signed, so the top bit is cleared to keep the serial positive. Setting the
    // low bit keeps the first byte from being zero, which would be a redundant leading byte: 0x80
    // becomes 0x01.
    serial[0] &= 0x7F;
    serial[0] |= 0x01;
    // Starting a minute early lets a verifier whose clock is slightly behind accept the new
    // certificate. The end uses the same now as the limit check, so it cannot pass UTCTIME_END.
    DateTime notBefore = utcAt(now - 60), notAfter = utcAt(now + days * 86400);
    // The same name is passed twice, as issuer and as subject, because the certificate is
    // self-signed.
    if ((rc = x.encodeTbs(2, serial.data(), 8, KF_SIGN_SHA1_RSA | 1u << 16, name.data(), &notBefore,
                          &notAfter, nullptr, name.data(), pub.data(), ext.data(), tbs.data(),
                          &tbsLen)))
        return Fail("to-be-signed part", rc);
    // The signature covers exactly these tbsLen bytes, so tbs must reach encodeCertificate
    // unchanged. index must be the pair whose public key was read above, or the certificate would
    // not verify under its own key.
    if ((rc = p.table().Sign(d.handle, tbs.data(), tbsLen, KF_SIGN_SHA1_RSA, index, sig.data(),
                             &sigLen)))
        return Fail("sign", rc);
    if ((rc = x.encodeCertificate(tbs.data(), tbsLen, KF_SIGN_SHA1_RSA, sig.data(), sigLen,
                                  cert.data(), &certLen)))
        return Fail("certificate", rc);
    // Drops the unused end of the buffer, since the file output below writes the whole vector.
    cert.resize(certLen);
    // rc is assigned inside the condition, so the check after it still sees any other failure of
    // the same call.
    if ((rc = p.table().WriteCert(d.handle, index, cert.data(), certLen)) == KF_ERR_FILE_WRITE)
        return NotWrittenError(a.words[0]);
    if (rc != KF_OK) return Fail("store", rc);
    std::printf("certificate for key pair %u stored in slot %u (%u bytes), valid %lld days\n",
                index, index, certLen, days);
    if (!defaults.empty())
        std::printf("subject defaults used: %s (--subject sets them)\n", defaults.c_str());
    // The certificate is already in its slot here, so a failed file write returns an error but
    // does not undo the store.
    if (!a.has("out")) return 0;
    if (a.has("pem")) {
        std::string pem = Pem(cert, "CERTIFICATE");
        // The PEM text replaces the DER bytes only after the slot was written, so --pem affects
        // the output file alone.
        cert.assign(pem.begin(), pem.end());
    }
    return WriteFile(a.get("out"), cert) ? 0 : NotWrittenError(a.get("out"));
}

}  // namespace kftool
