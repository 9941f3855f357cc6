// extensions.h - the extension values of the certificate profiles, each encoded into the working
// area of one Cert_EncodeCertExtensions call.
#pragma once

#include "der_records.h"
#include "kfprov.h"

namespace kf {

constexpr u32 EXT_AREA_SIZE = 1000;
constexpr u32 EXT_MAX_ENTRIES = 9;
constexpr u32 EXT_SPARE = 10;        // left after the key identifier and URL values

// The working area: values are encoded one after another; each entry points at its value.
struct ExtArea {
    u8* bytes;                       // EXT_AREA_SIZE bytes
    u32 used;
    u32 count;
    ExtensionRec entries[EXT_MAX_ENTRIES];
};

// Ext_Room returns where the next value goes and, in *room, how many bytes are left there.
inline u8* Ext_Room(ExtArea& area, u32* room) {
    *room = EXT_AREA_SIZE - area.used;
    return area.bytes + area.used;
}

// Ext_Commit records the value of len bytes just written at Ext_Room as an extension, and keeps
// spare bytes after it.
void Ext_Commit(ExtArea& area, const char* oid, u32 len, u32 spare);

// The value encoders: each writes one value at Ext_Room and commits it (or, for the optional
// ones, nothing). Results: 0, 2, 8 (the value does not fit the area), 56, 60.
KfResult Ext_SubjectAltNameUpn(ExtArea& area, const char* upn);
KfResult Ext_SubjectAltNameDc(ExtArea& area, const char* guidText, const char* dnsName);
KfResult Ext_TemplateName(ExtArea& area, const char* name);
KfResult Ext_AuthorityKeyId(ExtArea& area, const u8 keyId[20]);
KfResult Ext_SubjectKeyId(ExtArea& area, const u8 keyId[20]);
KfResult Ext_CrlDistPoint(ExtArea& area, const char* url);
KfResult Ext_OcspAccess(ExtArea& area, const char* url);
KfResult Ext_KeyUsage(ExtArea& area, u8 bits, u8 unusedBits);
KfResult Ext_BasicConstraints(ExtArea& area, bool cA);
KfResult Ext_ExtKeyUsage(ExtArea& area, const char* const* oids, u32 count);

// Ext_ParseGuid reads the 8-4-4-4-12 hexadecimal text into the 16 bytes of a GUID (the first
// three groups least significant byte first). Results: 0; 60 a character that is not hex.
KfResult Ext_ParseGuid(const char* text, u8 guid[16]);

}  // namespace kf
