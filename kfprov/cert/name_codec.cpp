// Distinguished names between the RdnName record and DER (X.501 Name), through the schema codec.
#include <cstring>

#include "der_records.h"
#include "der_schema.h"
#include "names.h"
#include "platform.h"

namespace kf {
namespace {

// Value types of an attribute value (the CHOICE numbers of the schema).
constexpr u32 VALUE_TELETEX = 4;
constexpr u32 VALUE_IA5 = 7;
constexpr u32 VALUE_BMP = 12;

// How a field's value type is chosen.
enum class TextRule : u32 { Ia5, Teletex, ByText };

struct EncodeRow {
    u32 field;
    TextRule rule;
};

// The order of the RDNs in an encoded Name: DC first, CN last.
constexpr EncodeRow ENCODE_ORDER[RDN_FIELD_COUNT] = {
    {RDN_DC, TextRule::Ia5},     {RDN_E, TextRule::Ia5},      {RDN_I, TextRule::ByText},
    {RDN_T, TextRule::ByText},   {RDN_OU, TextRule::ByText},  {RDN_O, TextRule::ByText},
    {RDN_STREET, TextRule::ByText}, {RDN_L, TextRule::ByText}, {RDN_ST, TextRule::ByText},
    {RDN_C, TextRule::Teletex},  {RDN_G, TextRule::ByText},   {RDN_SN, TextRule::ByText},
    {RDN_CN, TextRule::ByText},
};

// The fields the decoder fills, in the order their OIDs are compared.
constexpr u32 DECODE_ORDER[] = {RDN_C, RDN_ST, RDN_L, RDN_CN, RDN_SN, RDN_G,
                                RDN_T, RDN_OU, RDN_O, RDN_E};

constexpr u32 MAX_DECODED_VALUE = 127;

// A text whose every character is one byte in the process code page is a TeletexString; with
// multi-byte characters (and the switch on) it is a BMPString. A text the code page rejects also
// goes to the BMPString codec, which then refuses it.
u32 valueTypeOf(const char* text, u32 len) {
    if (!Name_Unicode()) return VALUE_TELETEX;
    size_t units = 0;
    if (!Platform_ToUtf16(CodePage::Ansi, text, len, nullptr, 0, &units)) return VALUE_BMP;
    return units == len ? VALUE_TELETEX : VALUE_BMP;
}

u32 fieldLength(const RdnName& name, u32 index) {
    return static_cast<u32>(strnlen(Rdn_Field(name, index), RDN_FIELDS[index].width - 1));
}

}  // namespace

KfResult Name_Encode(const RdnName& name, u8* out, u32* outLen) {
    if (outLen == nullptr) return KF_ERR_BAD_ARGUMENT;
    RDNAttrRec attrs[RDN_FIELD_COUNT] = {};
    DerArray rdns[RDN_FIELD_COUNT] = {};
    u32 count = 0;
    static const char DEFAULT_COUNTRY[] = "CN";
    for (const EncodeRow& row : ENCODE_ORDER) {
        const char* text = Rdn_Field(name, row.field);
        u32 len = fieldLength(name, row.field);
        if (row.field == RDN_C && len == 0) {
            text = DEFAULT_COUNTRY;
            len = 2;
        }
        if (len == 0) continue;
        u32 type = row.rule == TextRule::Ia5       ? VALUE_IA5
                   : row.rule == TextRule::Teletex ? VALUE_TELETEX
                                                   : valueTypeOf(text, len);
        attrs[count].type = RDN_FIELDS[row.field].oid;
        attrs[count].value.selector = type;
        attrs[count].value.value = DerBlob{len, reinterpret_cast<const u8*>(text)};
        rdns[count].count = 1;
        rdns[count].items = &attrs[count];
        ++count;
    }
    DerArray record{count, rdns};
    return X509_EncodeObject(KF_ENCODING_DER, KF_STRUCT_NAME, &record, out, outLen);
}

KfResult Name_Decode(const u8* der, u32 derLen, RdnName& out) {
    std::memset(&out, 0, sizeof out);
    void* object = nullptr;
    if (KfResult rc = X509_DecodeObject(KF_ENCODING_DER, KF_STRUCT_NAME, der, &derLen,
                                        DECODE_NOCOPY, &object);
        rc != KF_OK)
        return rc;
    DerArray rdns;
    std::memcpy(&rdns, object, sizeof rdns);
    for (u32 i = 0; i < rdns.count; ++i) {
        DerArray rdn;
        std::memcpy(&rdn, static_cast<const u8*>(rdns.items) + i * sizeof(DerArray), sizeof rdn);
        for (u32 j = 0; j < rdn.count; ++j) {
            RDNAttrRec attr;
            std::memcpy(&attr, static_cast<const u8*>(rdn.items) + j * sizeof(RDNAttrRec),
                        sizeof attr);
            const DerBlob& v = attr.value.value;
            if (v.length == 0 || v.length > MAX_DECODED_VALUE || v.data == nullptr ||
                attr.type == nullptr)
                continue;
            for (u32 field : DECODE_ORDER) {
                if (std::strcmp(attr.type, RDN_FIELDS[field].oid) != 0) continue;
                char* dest = Rdn_Field(out, field);
                u32 width = RDN_FIELDS[field].width;
                u32 n = v.length < width - 1 ? v.length : width - 1;
                std::memset(dest, 0, width);
                std::memcpy(dest, v.data, n);
                break;
            }
        }
    }
    ASN_FreeObject(object);
    return KF_OK;
}

}  // namespace kf
