// kftool certinfo: every item of Cert_GetCertInfo and every info type of Cert_GetCertInfo2 of a
// DER or PEM certificate, named.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

namespace kftool {
namespace {

// Prints what the provider's two certificate decoders report for one certificate, as a text table
// or as JSON. CmdCertInfo loads the file as DER, then walks ITEMS through Cert_GetCertInfo and
// INFO_TYPES through Cert_GetCertInfo2, one provider call per row, all into the same value buffer.
// A decoded value goes through text; an error is printed in its own row, so it does not stop the
// rows after it. algorithmOids has to run before the first loop, because failure uses the two OIDs
// it finds to explain errors there. The exit status depends on the first loop alone.
enum class Shown { Number, Bytes, Text, Date, Name };

// Ties an item number to its printed label and to the way text must read the bytes the provider
// returns. A wrong Shown here misreads the value, since Cert_GetCertInfo reports no kind of its
// own.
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

// The DER children of the constructed element at [p, p + len): (offset of the content, content
// length, tag) of each, or false when the element is not well formed.
struct Element {
    // at counts from the start of the buffer given to child, not from the start of the file, so a
    // nested walk adds the at of every level it has entered.
    size_t at, len;
    u8 tag;
};

// Reads the element at pos and moves pos past it, so repeated calls step through siblings. On
// failure pos stays put, and the end of the data counts as a failure too, which is how the loop in
// algorithmOids ends.
bool child(const u8* p, size_t len, size_t& pos, Element& e) {
    if (pos + 2 > len) return false;
    e.tag = p[pos];
    size_t n = p[pos + 1], head = 2;
    if (n >= 0x80) {
        // Long form: the low seven bits count the length octets. For 82 01 0A, k is 2, n becomes
        // 0x010A = 266 and head grows from 2 to 4. The indefinite form (k of 0) and lengths above
        // three octets are refused, which also keeps n below 16 MiB.
        size_t k = n & 0x7Fu;
        if (k == 0 || k > 3 || pos + 2 + k > len) return false;
        n = 0;
        for (size_t i = 0; i < k; ++i) n = n << 8 | p[pos + 2 + i];
        head += k;
    }
    // Content that runs past the parent is rejected here, before the caller gets an offset and
    // length to read through.
    if (pos + head + n > len) return false;
    e.at = pos + head;
    e.len = n;
    pos = e.at + n;
    return true;
}

// Dotted text of an OID's content octets (X.690 8.19).
std::string dotted(const u8* p, size_t len) {
    std::string out;
    unsigned long long v = 0;
    bool first = true;
    for (size_t i = 0; i < len; ++i) {
        // Each octet adds seven bits, and a set high bit means that more follow. The octets 86 48
        // give 6 * 128 + 72 = 840.
        v = v << 7 | (p[i] & 0x7Fu);
        if (p[i] & 0x80) continue;
        if (first) {
            // The first number packs two arcs as 40 * first + second, where the first is at most
            // 2. So 42 gives 1.2, and 85 gives 2.5, because from 80 up everything belongs to arc
            // 2.
            unsigned long long top = v < 80 ? v / 40 : 2;
            out = std::to_string(top) + "." + std::to_string(v - 40 * top);
            first = false;
        } else {
            out += "." + std::to_string(v);
        }
        v = 0;
    }
    return out;
}

// The OIDs of the certificate's signature algorithm and of its key's algorithm, read from the
// DER itself for the names the provider does not know.
void algorithmOids(const Bytes& der, std::string& sigOid, std::string& keyOid) {
    // Each nesting level has its own position variable, because child counts from the start of the
    // content it is given. Whatever cannot be parsed leaves its string empty, and failure then
    // falls back to the provider's own error text.
    size_t pos = 0, inCert = 0, inTbs = 0;
    Element cert, tbs, alg, e;
    if (!child(der.data(), der.size(), pos, cert)) return;
    const u8* c = der.data() + cert.at;
    // The certificate's first child is the signed part and its second the signature algorithm; the
    // two calls share inCert, so their order matters.
    if (!child(c, cert.len, inCert, tbs) || !child(c, cert.len, inCert, alg)) return;
    size_t inAlg = 0;
    if (child(c + alg.at, alg.len, inAlg, e) && e.tag == 0x06)
        sigOid = dotted(c + alg.at + e.at, e.len);
    // TBSCertificate: [0] version?, serial, signature, issuer, validity, subject, spki
    const u8* t = c + tbs.at;
    int index = 0;
    while (child(t, tbs.len, inTbs, e)) {
        // The version is optional and is not counted, so the key info is the sixth counted field
        // whether or not a version is present: serial 1, signature 2, issuer 3, validity 4,
        // subject 5, key info 6.
        if (index == 0 && e.tag == 0xA0) continue;
        if (++index < 6) continue;
        size_t inSpki = 0, inKeyAlg = 0;
        Element keyAlg, oid;
        if (child(t + e.at, e.len, inSpki, keyAlg) &&
            child(t + e.at + keyAlg.at, keyAlg.len, inKeyAlg, oid) && oid.tag == 0x06)
            keyOid = dotted(t + e.at + keyAlg.at + oid.at, oid.len);
        return;
    }
}

// Turns a returned value into printable text. Call it only after KF_OK: the Date and Name cases
// copy a whole structure from v without looking at len.
std::string text(Shown shown, const u8* v, u32 len) {
    char buf[128];
    switch (shown) {
    case Shown::Number: {
        u32 n = 0;
        // A number of any length other than 4 bytes is shown as 0 (0x0).
        if (len == 4) std::memcpy(&n, v, 4);
        std::snprintf(buf, sizeof buf, "%u (0x%x)", n, n);
        return buf;
    }
    case Shown::Text:
        // The text ends at the first NUL or at len, whichever comes first, so a terminator counted
        // in len is not printed.
        return len != 0 ? std::string(reinterpret_cast<const char*>(v),
                                      strnlen(reinterpret_cast<const char*>(v), len))
                        : "";
    case Shown::Date: {
        DateTime t;
        std::memcpy(&t, v, sizeof t);
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day,
                      t.hour, t.minute, t.second);
        return buf;
    }
    case Shown::Name: {
        RdnName n;
        std::memcpy(&n, v, sizeof n);
        return std::string("C=") + n.country + " ST=" + n.stateOrProvince + " L=" + n.locality +
               " O=" + n.organization + " OU=" + n.organizationalUnit + " CN=" + n.commonName +
               " SN=" + n.surname + " G=" + n.givenName + " T=" + n.title + " E=" + n.email;
    }
    case Shown::Bytes: break;
    }
    // Reached by Bytes alone, as the other cases return. A zero length gives an empty vector.
    return Hex(Bytes(v, v + len));
}

constexpr const char* RSA_OID = "1.2.840.113549.1.1.1";

// Words the error for one row. The special cases add the OID from the certificate where it says
// more than the code; everything else gets the result text and its number.
std::string failure(u32 item, KfResult rc, const std::string& sigOid, const std::string& keyOid) {
    // An EC key has no exponent, whatever the decoder made of its point.
    if (item == CERT_ITEM_RSA_EXPONENT &&
        (rc == KF_ERR_NOT_RSA_KEY || (!keyOid.empty() && keyOid != RSA_OID)))
        return "not RSA (key algorithm " + keyOid + ")";
    // The OID must match the item asked for: the signature algorithm and the key algorithm can
    // differ in one certificate, and either may be the unknown one.
    if (rc == KF_ERR_UNKNOWN_OID && item == CERT_ITEM_SIGNATURE_ALG && !sigOid.empty())
        return "unknown algorithm " + sigOid;
    if (rc == KF_ERR_UNKNOWN_OID && item == CERT_ITEM_KEY_ALG && !keyOid.empty())
        return "unknown algorithm " + keyOid;
    return std::string(ResultText(rc)) + ", " + std::to_string(rc);
}

}  // namespace

int CmdCertInfo(const Provider& p, const Args& a) {
    Bytes der;
    if (a.words.size() != 1) return Usage("certinfo FILE (a DER or PEM certificate)");
    int code = 0;
    // The file is limited to 1 MiB, which also makes the later cast of its size to u32 lossless.
    if (!ReadSmallFile(a.words[0], 1 << 20, der, code)) return code;
    if (!ReadDer(a.words[0], der) || der.empty())
        return Error(a.words[0] + " is neither DER nor PEM", EXIT_REFUSED);
    using InfoFn = KfResult(KF_CALL*)(const u8*, u32, u32, u8*, u32*);
    using Info2Fn = KfResult(KF_CALL*)(const u8*, u32, u32, u32*, u8*, u32*);
    auto info = p.sym<InfoFn>("Cert_GetCertInfo");
    auto info2 = p.sym<Info2Fn>("Cert_GetCertInfo2");
    // Both functions are looked up before anything is printed, so a provider lacking one of them
    // does not leave half a JSON object behind.
    if (info == nullptr || info2 == nullptr) return Fail("certinfo", KF_ERR_BAD_ARGUMENT);
    u32 derLen = static_cast<u32>(der.size());
    std::string sigOid, keyOid;
    algorithmOids(der, sigOid, keyOid);
    bool json = a.has("json");
    size_t decoded = 0;
    // Room for any value, and for the whole RdnName items 12 and 13 always write.
    Bytes value(4096);
    std::printf(json ? "{\"items\": {" : "items\n");
    const char* sep = "";
    for (const ItemRow& row : ITEMS) {
        // len goes in as the room available and comes back as the length used, so it is set again
        // for each row. Otherwise a short value would shrink the room for the next one.
        u32 len = static_cast<u32>(value.size());
        KfResult rc = info(der.data(), derLen, row.item, value.data(), &len);
        if (rc == KF_OK) ++decoded;
        if (json) {
            std::printf("%s\n  %s: ", sep, JsonString(row.name).c_str());
            // The separator is empty for the first row and a comma from then on, which keeps a
            // trailing comma out of the JSON.
            sep = ",";
            if (rc != KF_OK)
                std::printf("{\"error\": %s}",
                            JsonString(failure(row.item, rc, sigOid, keyOid)).c_str());
            else std::printf("%s", JsonString(text(row.shown, value.data(), len)).c_str());
            continue;
        }
        std::printf("  %2u %-26s ", row.item, row.name);
        if (rc != KF_OK) std::printf("(%s)\n", failure(row.item, rc, sigOid, keyOid).c_str());
        else std::printf("%s\n", text(row.shown, value.data(), len).c_str());
    }
    std::printf(json ? "},\n \"info types\": {" : "info types\n");
    sep = "";
    for (u32 type = 0; type < 43; ++type) {
        // Types without a name are skipped without a call, so the numbers printed in the text
        // listing have gaps.
        if (INFO_TYPES[type] == nullptr) continue;
        u32 len = static_cast<u32>(value.size()), kind = 0;
        KfResult rc = info2(der.data(), derLen, type, &kind, value.data(), &len);
        // Here the provider states the kind of each value, so no column in the table is needed.
        // Any kind other than number or text is shown as hex.
        Shown shown = kind == CERT_KIND_NUMBER ? Shown::Number
                      : kind == CERT_KIND_TEXT ? Shown::Text
                                               : Shown::Bytes;
        if (json) {
            std::printf("%s\n  %s: ", sep, JsonString(INFO_TYPES[type]).c_str());
            sep = ",";
            if (rc != KF_OK)
                std::printf("{\"error\": %s}", JsonString(failure(type, rc, "", "")).c_str());
            else std::printf("%s", JsonString(text(shown, value.data(), len)).c_str());
            continue;
        }
        std::printf("  %2u %-26s ", type, INFO_TYPES[type]);
        if (rc != KF_OK) std::printf("(%s, %u)\n", ResultText(rc), rc);
        else std::printf("%s\n", text(shown, value.data(), len).c_str());
    }
    if (json) std::printf("}}\n");
    // One decoded item is enough for success. The listing is complete by now, so even a refused
    // file shows the reason for each item.
    if (decoded == 0) return Error(a.words[0] + " does not decode as a certificate", EXIT_REFUSED);
    return 0;
}

}  // namespace kftool
