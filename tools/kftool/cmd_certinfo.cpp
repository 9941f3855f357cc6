// kftool certinfo: every item of Cert_GetCertInfo and every info type of Cert_GetCertInfo2 of a
// DER or PEM certificate, named.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace kftool {
namespace {

enum class Shown { Number, Bytes, Text, Date, Name };

struct ItemRow {
    u32 item;
    const char* name;
    Shown shown;
};

constexpr ItemRow ITEMS[] = {
    {CERT_ITEM_VERSION,          "version",                 Shown::Number},
    {CERT_ITEM_SERIAL,           "serial number",           Shown::Bytes},
    {CERT_ITEM_SIGNATURE_ALG,    "signature algorithm",     Shown::Number},
    {CERT_ITEM_ISSUER_DER,       "issuer (DER)",            Shown::Bytes},
    {CERT_ITEM_NOT_BEFORE,       "not before",              Shown::Date},
    {CERT_ITEM_NOT_AFTER,        "not after",               Shown::Date},
    {CERT_ITEM_SUBJECT_DER,      "subject (DER)",           Shown::Bytes},
    {CERT_ITEM_PUBLIC_KEY,       "subject public key",      Shown::Bytes},
    {CERT_ITEM_ISSUER_UID,       "issuer unique id",        Shown::Bytes},
    {CERT_ITEM_SUBJECT_UID,      "subject unique id",       Shown::Bytes},
    {CERT_ITEM_ISSUER_NAME,      "issuer",                  Shown::Name},
    {CERT_ITEM_SUBJECT_NAME,     "subject",                 Shown::Name},
    {CERT_ITEM_KEY_VALUE,        "key (modulus or point)",  Shown::Bytes},
    {CERT_ITEM_RSA_EXPONENT,     "RSA public exponent",     Shown::Bytes},
    {CERT_ITEM_CRL_URL,          "CRL distribution point",  Shown::Text},
    {CERT_ITEM_OCSP_URL,         "OCSP responder",          Shown::Text},
    {CERT_ITEM_AUTHORITY_KEY_ID, "authority key id",        Shown::Bytes},
    {CERT_ITEM_SUBJECT_KEY_ID,   "subject key id",          Shown::Bytes},
    {CERT_ITEM_UPN,              "user principal name",     Shown::Text},
    {CERT_ITEM_OU_EXTENSION,     "OU extension",            Shown::Text},
    {CERT_ITEM_KEY_ALG,          "key algorithm",           Shown::Number},
    {CERT_ITEM_KEY_PARAMS,       "key parameters (DER)",    Shown::Bytes},
    {CERT_ITEM_PUBLIC_KEY2,      "subject public key (27)", Shown::Bytes},
};

// The info types 0 to 42; null names are the types without a value (88 or 60).
constexpr const char* INFO_TYPES[43] = {
    "version", "serial number", "signature algorithm", nullptr, nullptr,
    "issuer C", "issuer O", "issuer OU", "issuer ST", "issuer CN", "issuer L", "issuer T",
    "issuer SN", "issuer G", "issuer I", "issuer E", nullptr, nullptr, nullptr, nullptr, nullptr,
    "not before", "not after",
    "subject C", "subject O", "subject OU", "subject ST", "subject CN", "subject L", "subject T",
    "subject SN", "subject G", "subject I", "subject E", nullptr, nullptr, nullptr, nullptr,
    nullptr,
    "subject public key", nullptr, "issuer unique id", "subject unique id"};

void show(Shown shown, const u8* v, u32 len) {
    switch (shown) {
    case Shown::Number: {
        u32 n = 0;
        if (len == 4) std::memcpy(&n, v, 4);
        std::printf("%u (0x%x)\n", n, n);
        return;
    }
    case Shown::Text: std::printf("%s\n", len != 0 ? reinterpret_cast<const char*>(v) : ""); return;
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
    std::printf("%s\n", Hex(Bytes(v, v + len)).c_str());
}

}  // namespace

int CmdCertInfo(const Provider& p, const Args& a) {
    Bytes der;
    if (a.words.empty() || !ReadDer(a.words[0], der) || der.empty() || der.size() > 0xFFFFFF)
        return Error("certinfo FILE (a DER or PEM certificate)");
    using InfoFn = KfResult(KF_CALL*)(const u8*, u32, u32, u8*, u32*);
    using Info2Fn = KfResult(KF_CALL*)(const u8*, u32, u32, u32*, u8*, u32*);
    auto info = p.sym<InfoFn>("Cert_GetCertInfo");
    auto info2 = p.sym<Info2Fn>("Cert_GetCertInfo2");
    if (info == nullptr || info2 == nullptr) return Fail("certinfo", KF_ERR_BAD_ARGUMENT);
    u32 derLen = static_cast<u32>(der.size());
    // Room for any value, and for the whole RdnName items 12 and 13 always write.
    Bytes value(4096);
    std::printf("items\n");
    for (const ItemRow& row : ITEMS) {
        u32 len = static_cast<u32>(value.size());
        KfResult rc = info(der.data(), derLen, row.item, value.data(), &len);
        std::printf("  %2u %-26s ", row.item, row.name);
        if (rc != KF_OK) {
            std::printf("(%s, %u)\n", ResultText(rc), rc);
            continue;
        }
        show(row.shown, value.data(), len);
    }
    std::printf("info types\n");
    for (u32 type = 0; type < 43; ++type) {
        if (INFO_TYPES[type] == nullptr) continue;
        u32 len = static_cast<u32>(value.size()), kind = 0;
        KfResult rc = info2(der.data(), derLen, type, &kind, value.data(), &len);
        std::printf("  %2u %-26s ", type, INFO_TYPES[type]);
        if (rc != KF_OK) {
            std::printf("(%s, %u)\n", ResultText(rc), rc);
            continue;
        }
        show(kind == CERT_KIND_NUMBER ? Shown::Number
             : kind == CERT_KIND_TEXT ? Shown::Text
                                      : Shown::Bytes,
             value.data(), len);
    }
    return 0;
}

}  // namespace kftool
