// names.h - distinguished names: the RdnName record, its field table, the DER codec.
#pragma once

#include <cstddef>

#include "kfprov.h"

namespace kf {

static_assert(sizeof(RdnName) == KF_RDN_NAME_SIZE, "RdnName is 653 bytes on every target");

// One RdnName field: where it lies, how wide it is, which attribute it holds.
struct RdnField {
    const char* label;     // the attribute's short name (CN, SN, ...)
    size_t offset;
    u32 width;             // bytes including the NUL
    const char* oid;
};

enum RdnFieldIndex : u32 {
    RDN_CN, RDN_SN, RDN_G, RDN_C, RDN_ST, RDN_L, RDN_STREET, RDN_O, RDN_OU, RDN_T, RDN_I, RDN_E,
    RDN_DC, RDN_FIELD_COUNT
};

// The thirteen fields in record order.
extern const RdnField RDN_FIELDS[RDN_FIELD_COUNT];

inline char* Rdn_Field(RdnName& name, u32 index) {
    return reinterpret_cast<char*>(&name) + RDN_FIELDS[index].offset;
}
inline const char* Rdn_Field(const RdnName& name, u32 index) {
    return reinterpret_cast<const char*>(&name) + RDN_FIELDS[index].offset;
}

// Rdn_SetField copies text (null: empty) into the field, cut to width - 1 bytes.
void Rdn_SetField(RdnName& name, u32 index, const char* text);

// The eleven texts the packing calls take, in their argument order.
struct RdnTexts {
    const char* country;
    const char* stateOrProvince;
    const char* locality;
    const char* organization;
    const char* organizationalUnit;
    const char* commonName;
    const char* surname;
    const char* givenName;
    const char* title;
    const char* email;
    const char* domainComponent;
};

// Rdn_Pack clears out and fills it from the texts.
void Rdn_Pack(const RdnTexts& texts, RdnName& out);

// The ten output buffers the unpacking call takes, in its argument order; null ones are skipped.
struct RdnOutputs {
    char* country;
    char* stateOrProvince;
    char* locality;
    char* organization;
    char* organizationalUnit;
    char* commonName;
    char* surname;
    char* givenName;
    char* title;
    char* email;
};

// Rdn_Unpack copies each field with its NUL into its buffer (which holds the field's width).
void Rdn_Unpack(const RdnName& name, const RdnOutputs& outputs);

// The process-wide Unicode switch of the name encoder (initially on).
void Name_SetUnicode(bool on);
bool Name_Unicode();

// Name_Encode writes the DER Name of the record under the output-buffer convention.
// Results: 0, 2, 8, 56, 60.
KfResult Name_Encode(const RdnName& name, u8* out, u32* outLen);

// Name_Decode clears out and fills it from a DER Name. Results: 0 and those of the decoder;
// out stays cleared on failure.
KfResult Name_Decode(const u8* der, u32 derLen, RdnName& out);

}  // namespace kf
