// The RdnName record: its field table, packing and the Unicode switch.
#include "names.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace kf {

// Keeps distinguished names in a fixed-size record of NUL-padded text fields. RDN_FIELDS gives the
// offset, width and OID for a field index, and both the pack and unpack code here and the DER name
// codec reach the fields through it. Packing clears the record and then sets fields one by one;
// unpacking copies them out to the caller's buffers. A separate process-wide flag steers how the
// name encoder picks string types.
#define RDN_ROW(label, member, oid) \
    { label, offsetof(RdnName, member), sizeof(RdnName::member), oid }

// Rows must stay in RdnFieldIndex order, since the index is used directly: RDN_C is 3, the fourth
// row.
const RdnField RDN_FIELDS[RDN_FIELD_COUNT] = {
    // label     member                 OID
    RDN_ROW("CN",     commonName,         "2.5.4.3"),
    RDN_ROW("SN",     surname,            "2.5.4.4"),
    RDN_ROW("G",      givenName,          "2.5.4.42"),
    RDN_ROW("C",      country,            "2.5.4.6"),
    RDN_ROW("ST",     stateOrProvince,    "2.5.4.8"),
    RDN_ROW("L",      locality,           "2.5.4.7"),
    RDN_ROW("STREET", street,             "2.5.4.9"),
    RDN_ROW("O",      organization,       "2.5.4.10"),
    RDN_ROW("OU",     organizationalUnit, "2.5.4.11"),
    RDN_ROW("T",      title,              "2.5.4.12"),
    RDN_ROW("I",      initials,           "2.5.4.43"),
    RDN_ROW("E",      email,              "1.2.840.113549.1.9.1"),
    RDN_ROW("DC",     domainComponent,    "0.9.2342.19200300.100.1.25"),
};

#undef RDN_ROW

// The last field must end exactly at the record size, so no padding follows it.
static_assert(offsetof(RdnName, domainComponent) + sizeof(RdnName::domainComponent) ==
              KF_RDN_NAME_SIZE);

namespace {

// Read by every encode without a lock; a concurrent change gives either setting.
std::atomic<bool> unicodeSwitch{true};

}  // namespace

// Clearing first removes the rest of a longer old text and supplies the final NUL, so text must
// not point into the same field. The cut counts bytes and can split a multi-byte character.
void Rdn_SetField(RdnName& name, u32 index, const char* text) {
    char* field = Rdn_Field(name, index);
    u32 width = RDN_FIELDS[index].width;
    std::memset(field, 0, width);
    if (text == nullptr) return;
    size_t len = strnlen(text, width - 1);
    std::memcpy(field, text, len);
}

// The texts have no street or initials, so those two fields stay empty.
void Rdn_Pack(const RdnTexts& t, RdnName& out) {
    std::memset(&out, 0, sizeof out);
    Rdn_SetField(out, RDN_C, t.country);
    Rdn_SetField(out, RDN_ST, t.stateOrProvince);
    Rdn_SetField(out, RDN_L, t.locality);
    Rdn_SetField(out, RDN_O, t.organization);
    Rdn_SetField(out, RDN_OU, t.organizationalUnit);
    Rdn_SetField(out, RDN_CN, t.commonName);
    Rdn_SetField(out, RDN_SN, t.surname);
    Rdn_SetField(out, RDN_G, t.givenName);
    Rdn_SetField(out, RDN_T, t.title);
    Rdn_SetField(out, RDN_E, t.email);
    Rdn_SetField(out, RDN_DC, t.domainComponent);
}

namespace {

// The bounded length copes with a field that lacks its NUL; out gets at most width bytes including
// the terminator.
void unpackField(const RdnName& name, u32 index, char* out) {
    if (out == nullptr) return;
    const char* field = Rdn_Field(name, index);
    size_t len = strnlen(field, RDN_FIELDS[index].width - 1);
    std::memcpy(out, field, len);
    out[len] = '\0';
}

}  // namespace

void Rdn_Unpack(const RdnName& name, const RdnOutputs& o) {
    unpackField(name, RDN_C, o.country);
    unpackField(name, RDN_ST, o.stateOrProvince);
    unpackField(name, RDN_L, o.locality);
    unpackField(name, RDN_O, o.organization);
    unpackField(name, RDN_OU, o.organizationalUnit);
    unpackField(name, RDN_CN, o.commonName);
    unpackField(name, RDN_SN, o.surname);
    unpackField(name, RDN_G, o.givenName);
    unpackField(name, RDN_T, o.title);
    unpackField(name, RDN_E, o.email);
}

// Relaxed order is enough because no other data is published through the flag.
void Name_SetUnicode(bool on) { unicodeSwitch.store(on, std::memory_order_relaxed); }
bool Name_Unicode() { return unicodeSwitch.load(std::memory_order_relaxed); }

}  // namespace kf
