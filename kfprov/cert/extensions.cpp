// The extension profiles of Cert_EncodeCertExtensions: which extensions each certificate type
// carries, in which order, and the assembly of their Extensions SEQUENCE.
#include "cert_build.h"
#include "cert_oids.h"
#include "der_schema.h"
#include "extensions.h"
#include "secure.h"

namespace kf {
namespace {

// Turns a certificate type and the caller's key identifiers, URLs and names into one DER
// Extensions sequence. CertBuild_Extensions sets up a scratch area, collect finds the type's row
// in PROFILES and calls the Ext_ encoders, and X509_EncodeObject wraps the recorded entries. The
// ExtArea is the shared state: an encoder writes its value at the free end and adds an entry
// pointing to it, so the order of calls is the order of the extensions. Those pointers lead into
// the scratch bytes, which must live until the final encode returns.
constexpr const char* EKU_SMARTCARD[] = {OID_KP_CLIENT_AUTH, OID_KP_EMAIL_PROTECTION,
                                         OID_KP_SMARTCARD_LOGON};
constexpr const char* EKU_SERVER[] = {OID_KP_SERVER_AUTH, OID_KP_EMAIL_PROTECTION,
                                      OID_KP_CLIENT_AUTH};
constexpr const char* EKU_CODE[] = {OID_KP_CODE_SIGNING, OID_KP_CLIENT_AUTH,
                                    OID_KP_EMAIL_PROTECTION, OID_KP_SMARTCARD_LOGON};
constexpr const char* EKU_OCSP[] = {OID_KP_OCSP_SIGNING};

// Key usage (RFC 5280 4.2.1.3), bit 0 the most significant bit of the byte.
constexpr u8 KU_DIGITAL_SIGNATURE = 0x80, KU_NON_REPUDIATION = 0x40, KU_KEY_ENCIPHERMENT = 0x20,
             KU_DATA_ENCIPHERMENT = 0x10, KU_KEY_AGREEMENT = 0x08, KU_KEY_CERT_SIGN = 0x04,
             KU_CRL_SIGN = 0x02;
constexpr u8 KU_BASE = KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT |
                       KU_KEY_AGREEMENT;
constexpr u8 KU_BASE_SIGNING = KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION;
constexpr u8 KU_CA = KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION | KU_KEY_CERT_SIGN | KU_CRL_SIGN;
constexpr u8 KU_DC = KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT;

enum class Usage : u8 { Base, BaseWithCrlSign, Fixed };
enum class AltName : u8 { None, Upn, DomainController };

struct Profile {
    Usage usage;
    u8 fixedBits;            // Usage::Fixed only
    // Number of low bits the BIT STRING declares unused; it must match fixedBits. KU_CA is 0xC6
    // (1100 0110), so 1; KU_DC is 0xA0 (1010 0000), so 5.
    u8 fixedUnused;
    bool cA;
    AltName altName;
    const char* templateName;
    const char* const* eku;
    u32 ekuCount;
};

// Fills eku and ekuCount together. The argument must be an array, since sizeof on a pointer would
// give a wrong count.
#define EKU(list) list, sizeof list / sizeof list[0]

constexpr u32 PROFILE_COUNT = 10;
// Indexed by the certificate type without its signing flag, so rows cannot be reordered. The last
// row also serves types beyond the table.
const Profile PROFILES[PROFILE_COUNT] = {
    // usage                 bits   unused cA     alt name                  template            EKU
    {Usage::Fixed,           KU_CA, 1,     true,  AltName::None,             nullptr,            nullptr, 0},
    {Usage::Base,            0,     0,     false, AltName::Upn,              "SmartcardUser",    EKU(EKU_SMARTCARD)},
    {Usage::Base,            0,     0,     false, AltName::None,             nullptr,            EKU(EKU_SERVER)},
    {Usage::Base,            0,     0,     false, AltName::None,             nullptr,            EKU(EKU_SERVER)},
    {Usage::Base,            0,     0,     false, AltName::None,             nullptr,            EKU(EKU_CODE)},
    {Usage::Base,            0,     0,     false, AltName::None,             nullptr,            EKU(EKU_SMARTCARD)},
    {Usage::Base,            0,     0,     false, AltName::None,             nullptr,            EKU(EKU_OCSP)},
    {Usage::BaseWithCrlSign, 0,     0,     false, AltName::None,             nullptr,            nullptr, 0},
    {Usage::Fixed,           KU_DC, 5,     false, AltName::DomainController, "DomainController", EKU(EKU_SERVER)},
    {Usage::Base,            0,     0,     false, AltName::None,             nullptr,            nullptr, 0},
};

#undef EKU

const Profile& profileOf(u32 certType) {
    u32 index = certType & ~static_cast<u32>(CERT_TYPE_SIGNING);
    return PROFILES[index < PROFILE_COUNT ? index : PROFILE_COUNT - 1];
}

// The signing flag has no effect on a fixed profile. Otherwise the bits are 0xB8 with 3 unused, or
// 0xC0 with 6 when signing; the CRL bit 0x02 then becomes the lowest one set, which leaves 1
// unused for either base.
void keyUsageOf(const Profile& p, bool signing, u8* bits, u8* unused) {
    if (p.usage == Usage::Fixed) {
        *bits = p.fixedBits;
        *unused = p.fixedUnused;
        return;
    }
    *bits = signing ? KU_BASE_SIGNING : KU_BASE;
    *unused = signing ? 6 : 3;
    if (p.usage == Usage::BaseWithCrlSign) {
        *bits = static_cast<u8>(*bits | KU_CRL_SIGN);
        *unused = 1;
    }
}

bool nonEmpty(const char* text) { return text != nullptr && text[0] != '\0'; }

// The values in their order: alternative name, key identifiers, URLs, key usage, basic
// constraints, extended key usage, template name.
KfResult collect(const ExtensionInput& in, ExtArea& area) {
    const Profile& p = profileOf(in.certType);
    bool signing = (in.certType & CERT_TYPE_SIGNING) != 0;
    // Without a UPN text the profile loses both its alternative name and, through named below, its
    // template name.
    bool upn = p.altName == AltName::Upn && nonEmpty(in.altNameText);
    KfResult rc = KF_OK;
    if (upn) rc = Ext_SubjectAltNameUpn(area, in.altNameText);
    // No test of rc is needed: a profile has a single altName, so the UPN call above did not run
    // for this one.
    if (p.altName == AltName::DomainController)
        rc = Ext_SubjectAltNameDc(area, in.altNameText, in.dnsName);
    if (rc == KF_OK && in.authorityKeyId != nullptr) rc = Ext_AuthorityKeyId(area, in.authorityKeyId);
    if (rc == KF_OK && in.subjectKeyId != nullptr) rc = Ext_SubjectKeyId(area, in.subjectKeyId);
    if (rc == KF_OK && in.crlUrl != nullptr) rc = Ext_CrlDistPoint(area, in.crlUrl);
    if (rc == KF_OK && in.ocspUrl != nullptr) rc = Ext_OcspAccess(area, in.ocspUrl);
    u8 bits = 0, unused = 0;
    keyUsageOf(p, signing, &bits, &unused);
    if (rc == KF_OK) rc = Ext_KeyUsage(area, bits, unused);
    if (rc == KF_OK) rc = Ext_BasicConstraints(area, p.cA);
    if (rc == KF_OK && p.ekuCount != 0) rc = Ext_ExtKeyUsage(area, p.eku, p.ekuCount);
    // Both rows with an alternative name also set templateName, so Ext_TemplateName does not get a
    // null here. With this value the calls add at most nine entries, which is exactly
    // EXT_MAX_ENTRIES; a further extension needs a larger array.
    bool named = p.altName == AltName::DomainController || upn;
    if (rc == KF_OK && named) rc = Ext_TemplateName(area, p.templateName);
    return rc;
}

}  // namespace

KfResult CertBuild_Extensions(const ExtensionInput& in, u8* out, u32* outLen) {
    if (outLen == nullptr) return KF_OK;
    Scratch bytes;
    if (!bytes.alloc(EXT_AREA_SIZE)) return KF_ERR_NO_MEMORY;
    ExtArea area{};
    area.bytes = bytes.data();
    // A failure here, such as a value that does not fit the area, returns before out and outLen
    // are touched.
    if (KfResult rc = collect(in, area); rc != KF_OK) return rc;
    DerArray list{area.count, area.entries};
    return X509_EncodeObject(KF_ENCODING_DER, KF_STRUCT_EXTENSIONS, &list, out, outLen);
}

}  // namespace kf
