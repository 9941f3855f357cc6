// Subject alternative names of the smart-card and domain-controller profiles, and the
// certificate template name that goes with them.
#include <cstring>

#include "cert_oids.h"
#include "der_header.h"
#include "der_schema.h"
#include "extensions.h"

namespace kf {
namespace {


// Builds the subject alternative name from a UPN or from a domain controller's GUID and DNS name,
// and the template name extension. The alternative name functions fill GeneralNameRec records on
// their own stack, hand-writing the inner DER of an otherName, and pass them to encodeNames, which
// encodes into the free end of the area and commits. The template name is written straight into
// the area. The records only point at their bytes, so these must stay alive until encodeNames
// returns.
constexpr u32 GN_OTHER_NAME = 1;    // GeneralName selectors: otherName [0]
constexpr u32 GN_DNS_NAME = 3;      // dNSName [2]
constexpr u32 GUID_TEXT_LEN = 36;   // 8-4-4-4-12 hexadecimal digits with hyphens

// len goes in as the free room and comes back as the encoded size. The commit follows only on
// success, so a failed encode leaves the area's used and count unchanged.
KfResult encodeNames(ExtArea& area, const GeneralNameRec* names, u32 count) {
    DerArray list{count, const_cast<GeneralNameRec*>(names)};
    u32 room = 0;
    u8* at = Ext_Room(area, &room);
    u32 len = room;
    if (KfResult rc = X509_EncodeObject(KF_ENCODING_DER, KF_STRUCT_ALT_NAME, &list, at, &len);
        rc != KF_OK)
        return rc;
    Ext_Commit(area, OID_SUBJECT_ALT_NAME, len, 0);
    return KF_OK;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads digits hex digits at text into *value.
bool readHex(const char* text, u32 digits, u32* value) {
    // Callers ask for at most 8 digits, which just fill 32 bits; *value is written only when all
    // digits are valid.
    u32 v = 0;
    for (u32 i = 0; i < digits; ++i) {
        int d = hexDigit(text[i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<u32>(d);
    }
    *value = v;
    return true;
}

}  // namespace

// Needs at least 36 characters, which the caller checks, because groups are read at fixed offsets
// 0, 9 and 14. For example, 00112233-4455-6677-8899-aabbccddeeff gives 33 22 11 00 55 44 77 66 88
// 99 aa bb cc dd ee ff. On failure guid may be partly filled.
KfResult Ext_ParseGuid(const char* text, u8 guid[16]) {
    u32 data1 = 0, data2 = 0, data3 = 0;
    if (!readHex(text, 8, &data1) || !readHex(text + 9, 4, &data2) ||
        !readHex(text + 14, 4, &data3))
        return KF_ERR_BAD_ARGUMENT;
    // The GUID structure in memory: Data1 to Data3 little-endian, Data4 as eight bytes.
    for (u32 i = 0; i < 4; ++i) guid[i] = static_cast<u8>(data1 >> (8 * i));
    guid[4] = static_cast<u8>(data2);
    guid[5] = static_cast<u8>(data2 >> 8);
    guid[6] = static_cast<u8>(data3);
    guid[7] = static_cast<u8>(data3 >> 8);
    u32 pos = 19;
    for (u32 i = 8; i < 16; ++i) {
        // In well-formed text this skips the hyphen at 23, and the last pair then starts at 34.
        // The limit below keeps extra hyphens from moving a pair past the 36 characters.
        if (text[pos] == '-') ++pos;
        u32 pair = 0;
        if (pos + 2 > GUID_TEXT_LEN || !readHex(text + pos, 2, &pair)) return KF_ERR_BAD_ARGUMENT;
        guid[i] = static_cast<u8>(pair);
        pos += 2;
    }
    return KF_OK;
}

KfResult Ext_SubjectAltNameUpn(ExtArea& area, const char* upn) {
    size_t len = std::strlen(upn);
    // Must come before the copy, as it bounds what goes into value.
    if (len > KF_UPN_MAX) return KF_ERR_BAD_ARGUMENT;
    // otherName value: [0] EXPLICIT UTF8String with the bytes as given (one length byte).
    u8 value[2 + KF_UPN_MAX];
    value[0] = DER_TAG_UTF8_STRING;
    value[1] = static_cast<u8>(len);
    std::memcpy(value + 2, upn, len);
    GeneralNameRec name{};
    name.selector = GN_OTHER_NAME;
    name.otherName.typeId = OID_UPN;
    // The blob covers tag and length too: a three-character UPN gives 5 bytes.
    name.otherName.value = DerBlob{static_cast<u32>(2 + len), value};
    return encodeNames(area, &name, 1);
}

KfResult Ext_SubjectAltNameDc(ExtArea& area, const char* guidText, const char* dnsName) {
    GeneralNameRec names[2] = {};
    u32 count = 0;
    u8 value[2 + 16];
    // A null or shorter text just leaves the GUID name out, while a bad digit in a long enough one
    // fails the call.
    if (guidText != nullptr && std::strlen(guidText) >= GUID_TEXT_LEN) {
        value[0] = DER_TAG_OCTET_STRING;
        value[1] = 16;
        if (KfResult rc = Ext_ParseGuid(guidText, value + 2); rc != KF_OK) return rc;
        names[count].selector = GN_OTHER_NAME;
        names[count].otherName.typeId = OID_DC_GUID;
        names[count].otherName.value = DerBlob{sizeof value, value};
        ++count;
    }
    if (dnsName != nullptr && dnsName[0] != '\0') {
        names[count].selector = GN_DNS_NAME;
        names[count].text =
            DerBlob{static_cast<u32>(std::strlen(dnsName)), reinterpret_cast<const u8*>(dnsName)};
        ++count;
    }
    return encodeNames(area, names, count);
}

KfResult Ext_TemplateName(ExtArea& area, const char* name) {
    // A BMPString of ASCII text: each character as 00 and the character.
    u32 chars = static_cast<u32>(std::strlen(name));
    u32 len = 2 + 2 * chars;
    u32 room = 0;
    u8* at = Ext_Room(area, &room);
    // The bytes are written by hand, so no encoder checks the room. SmartcardUser has 13
    // characters and needs 2 + 26 = 28 bytes.
    if (len > room) return KF_ERR_BUFFER_TOO_SMALL;
    at[0] = DER_TAG_BMP_STRING;
    // One length byte is valid DER up to 127, so a name may have at most 63 characters.
    at[1] = static_cast<u8>(2 * chars);
    for (u32 i = 0; i < chars; ++i) {
        at[2 + 2 * i] = 0;
        at[3 + 2 * i] = static_cast<u8>(name[i]);
    }
    Ext_Commit(area, OID_TEMPLATE_NAME, len, 0);
    return KF_OK;
}

}  // namespace kf
