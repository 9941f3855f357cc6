// objects.cpp - object views, attribute values and templates.
#include "objects.h"

#include <cstdio>

#include "digest.h"
#include "platform.h"
#include "token.h"

namespace kfp11 {
namespace {

// Answers what an object handle stands for and what its attributes are, for the token's keys and
// certificates and for secret keys in the session-object pool. Object_View turns a handle into an
// ObjectView, attribute() computes one value from that view into a Value buffer, and reading,
// searching and setting all go through it, so they agree on each answer. Searches collect matching
// handles in the session's FindState, which Object_Find then hands out in portions. Functions that
// take a SessionRef rely on it having been acquired, since they read the slot's device and login
// state under its lock.
enum : u8 { PUB = 1, PRIV = 2, CERT = 4, SECRET = 8, TOKEN_KEYS = PUB | PRIV, ALL = 15 };

// Works only while Kind numbers its members 0 to 3 in the order of the bits PUB, PRIV, CERT and
// SECRET; number 3, for example, gives 8.
u8 kindBit(Kind k) { return static_cast<u8>(1u << static_cast<u8>(k)); }

// Attributes whose value is fixed for a kind of object.
struct BoolRow {
    CK_ATTRIBUTE_TYPE type;
    // A mask of the bits above. A type may have several rows if their masks do not overlap,
    // because attribute() takes the first hit: CKA_TOKEN is true for keys and certificates of the
    // token and false for SECRET. A type without a row for some kind, such as CKA_PRIVATE for
    // SECRET, is worked out per object.
    u8 kinds;
    bool value;
};
// type                     kinds               value
constexpr BoolRow FIXED_BOOLS[] = {
    {CKA_TOKEN,                 PUB | PRIV | CERT,  true},
    {CKA_TOKEN,                 SECRET,             false},
    {CKA_MODIFIABLE,            ALL,                false},
    {CKA_COPYABLE,              ALL,                false},
    {CKA_DESTROYABLE,           TOKEN_KEYS,         false},
    {CKA_DESTROYABLE,           CERT | SECRET,      true},
    {CKA_PRIVATE,               PUB | CERT,         false},
    {CKA_PRIVATE,               PRIV,               true},
    {CKA_TRUSTED,               PUB | CERT | SECRET, false},
    {CKA_DERIVE,                TOKEN_KEYS | SECRET, false},
    {CKA_LOCAL,                 TOKEN_KEYS,         true},
    {CKA_ENCRYPT,               PUB,                true},
    {CKA_VERIFY,                PUB,                true},
    {CKA_VERIFY_RECOVER,        PUB,                false},
    {CKA_WRAP,                  PUB,                true},
    {CKA_DECRYPT,               PRIV,               true},
    {CKA_SIGN,                  PRIV,               true},
    {CKA_SIGN_RECOVER,          PRIV,               false},
    {CKA_UNWRAP,                PRIV,               true},
    {CKA_SENSITIVE,             PRIV,               true},
    {CKA_EXTRACTABLE,           PRIV,               false},
    {CKA_ALWAYS_SENSITIVE,      PRIV,               true},
    {CKA_NEVER_EXTRACTABLE,     PRIV,               true},
    {CKA_WRAP_WITH_TRUSTED,     PRIV | SECRET,      false},
    {CKA_ALWAYS_AUTHENTICATE,   PRIV,               false},
    {CKA_SIGN,                  SECRET,             false},
    {CKA_VERIFY,                SECRET,             false},
};

// The private key's parts never leave the token.
constexpr CK_ATTRIBUTE_TYPE SENSITIVE_PARTS[] = {
    CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2,
    CKA_COEFFICIENT, CKA_VALUE,
};

// Attributes the objects carry empty.
struct EmptyRow {
    CK_ATTRIBUTE_TYPE type;
    u8 kinds;
};
// A hit here is a success with length 0, unlike an attribute the object does not have, which is an
// error.
constexpr EmptyRow EMPTY[] = {
    {CKA_START_DATE,                    ALL},
    {CKA_END_DATE,                      ALL},
    {CKA_URL,                           CERT},
    {CKA_HASH_OF_SUBJECT_PUBLIC_KEY,    CERT},
    {CKA_HASH_OF_ISSUER_PUBLIC_KEY,     CERT},
};

// Stored most significant byte first, as PKCS #11 passes big integers. All pairs report this same
// exponent, so no device read is needed for it.
constexpr u8 EXPONENT[] = {0x01, 0x00, 0x01};

// Value includes an empty value. Sensitive means the attribute exists but may not be read; Invalid
// means this object has no answer for it. Object_GetAttributes turns the last two into different
// return codes.
enum class Got { Value, Sensitive, Invalid };

struct Value {
    // Sized for a whole certificate, the largest value, with room to spare for DER headers.
    u8 bytes[CERT_MAX + 64];
    CK_ULONG len;
    // n is not checked, so callers must keep it within bytes.
    void set(const void* p, CK_ULONG n) {
        std::memcpy(bytes, p, n);
        len = n;
    }
    // Copies the number as it lies in memory, in the machine's byte order and the width of
    // CK_ULONG. Templates carry numbers in the same form, which lets Object_Matches compare raw
    // bytes.
    void setUlong(CK_ULONG v) { set(&v, sizeof v); }
    void setBool(bool v) {
        CK_BBOOL b = v ? CK_TRUE : CK_FALSE;
        set(&b, 1);
    }
};

// derHeader writes a DER tag and length; returns its size.
u32 derHeader(u8 tag, u32 len, u8* out) {
    out[0] = tag;
    // Short form: lengths up to 127 fit in the length byte itself.
    if (len < 0x80) { out[1] = static_cast<u8>(len); return 2; }
    if (len < 0x100) { out[1] = 0x81; out[2] = static_cast<u8>(len); return 3; }
    // Two length bytes follow, so len must be below 65536 and out needs room for 4 bytes. A length
    // of 300 is 0x012c and becomes 82 01 2c.
    out[1] = 0x82;
    out[2] = static_cast<u8>(len >> 8);
    out[3] = static_cast<u8>(len);
    return 4;
}

// SubjectPublicKeyInfo of the pair: rsaEncryption with NULL parameters (RFC 3279 2.3.1).
bool publicKeyInfo(const u8 modulus[MODULUS_LEN], Value& v) {
    // Already a complete SEQUENCE of 15 bytes with its own header, so it is copied unchanged.
    static constexpr u8 RSA_ALG[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                     0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
    u8 key[200];
    u32 keyLen = sizeof key;
    if (PKCS1_EncodeRSAPublicKey(modulus, MODULUS_LEN, nullptr, 0, key, &keyLen) != KF_OK)
        return false;
    u8 bitHead[4];
    // The extra 1 counts the unused-bits byte that stands before the key inside the BIT STRING.
    u32 bitHeadLen = derHeader(0x03, keyLen + 1, bitHead);
    // Sizes are worked out from the inside, because each header depends on the length of what
    // follows it. A 140-byte key gives a BIT STRING of length 141 with a 3-byte header, content of
    // 15 + 3 + 1 + 140 = 159 bytes, another 3-byte header and 162 bytes in all.
    u32 content = static_cast<u32>(sizeof RSA_ALG) + bitHeadLen + 1 + keyLen;
    u32 at = derHeader(0x30, content, v.bytes);
    std::memcpy(v.bytes + at, RSA_ALG, sizeof RSA_ALG);
    at += sizeof RSA_ALG;
    std::memcpy(v.bytes + at, bitHead, bitHeadLen);
    at += bitHeadLen;
    v.bytes[at++] = 0;   // no unused bits
    std::memcpy(v.bytes + at, key, keyLen);
    v.len = at + keyLen;
    return true;
}

// Returns false when the view holds no certificate or the item cannot be read. v.len is set only
// on success, so a caller that wants an empty value instead must clear it.
bool certItem(const ObjectView& view, u32 item, Value& v) {
    if (view.certLen == 0) return false;
    u32 n = sizeof v.bytes;
    if (Cert_GetCertInfo(view.cert, view.certLen, item, v.bytes, &n) != KF_OK) return false;
    v.len = n;
    return true;
}

// The serial number as the DER INTEGER the standard asks for.
bool serialNumber(const ObjectView& view, Value& v) {
    u8 content[64];
    u32 n = sizeof content;
    // An empty serial is refused because the sign test below reads content[0].
    if (Cert_GetCertInfo(view.cert, view.certLen, CERT_ITEM_SERIAL, content, &n) != KF_OK ||
        n == 0)
        return false;
    // A DER INTEGER is signed, so a leading byte of 0x80 or more needs a zero in front to stay
    // positive. The serial 9a becomes 02 02 00 9a, while 1a becomes 02 01 1a.
    bool sign = (content[0] & 0x80) != 0;
    u32 at = derHeader(0x02, n + (sign ? 1 : 0), v.bytes);
    if (sign) v.bytes[at++] = 0;
    std::memcpy(v.bytes + at, content, n);
    v.len = at + n;
    return true;
}

// Prefers the common name of the certificate, so both keys of a pair and their certificate share a
// label when one is stored. Otherwise the label is made from the index, such as "Key 2" or
// "Certificate 3".
void labelOf(const ObjectView& view, Value& v) {
    char text[80];
    char cn[65];
    bool named = view.certLen != 0 && Object_CertificateCN(view.cert, view.certLen, cn);
    if (named) std::snprintf(text, sizeof text, "%s", cn);
    else if (view.kind == Kind::Certificate)
        std::snprintf(text, sizeof text, "Certificate %d", view.index);
    else
        std::snprintf(text, sizeof text, "Key %d", view.index);
    // The terminating zero is left out, since the length alone bounds a PKCS #11 string.
    v.set(text, std::strlen(text));
}

Got secretAttribute(const SessionObject& o, CK_ATTRIBUTE_TYPE type, Value& v) {
    switch (type) {
        case CKA_CLASS: v.setUlong(CKO_SECRET_KEY); return Got::Value;
        case CKA_KEY_TYPE: v.setUlong(o.keyType); return Got::Value;
        case CKA_VALUE_LEN: v.setUlong(o.valueLen); return Got::Value;
        case CKA_VALUE:
            // Either flag alone is enough to withhold the key: it must be both extractable and not
            // sensitive to be read.
            if (o.sensitive || !o.extractable) return Got::Sensitive;
            v.set(o.value, o.valueLen);
            return Got::Value;
        case CKA_LABEL: v.set(o.label, std::strlen(o.label)); return Got::Value;
        case CKA_ID: v.set(o.id, o.idLen); return Got::Value;
        case CKA_PRIVATE: v.setBool(o.isPrivate); return Got::Value;
        case CKA_SENSITIVE:
        case CKA_ALWAYS_SENSITIVE: v.setBool(o.sensitive); return Got::Value;
        case CKA_EXTRACTABLE: v.setBool(o.extractable); return Got::Value;
        case CKA_NEVER_EXTRACTABLE: v.setBool(!o.extractable); return Got::Value;
        case CKA_LOCAL: v.setBool(o.local); return Got::Value;
        case CKA_ENCRYPT: v.setBool(o.encrypt); return Got::Value;
        case CKA_DECRYPT: v.setBool(o.decrypt); return Got::Value;
        case CKA_WRAP: v.setBool(o.wrap); return Got::Value;
        case CKA_UNWRAP: v.setBool(o.unwrap); return Got::Value;
        case CKA_KEY_GEN_MECHANISM: v.setUlong(o.genMechanism); return Got::Value;
        default: return Got::Invalid;
    }
}

// The first switch handles what keys have or share with certificates, the second what only
// certificates have. Types with a fixed row never get this far.
Got tokenAttribute(const ObjectView& view, CK_ATTRIBUTE_TYPE type, Value& v) {
    bool key = view.kind != Kind::Certificate;
    switch (type) {
        case CKA_CLASS:
            v.setUlong(view.kind == Kind::PublicKey    ? CKO_PUBLIC_KEY
                       : view.kind == Kind::PrivateKey ? CKO_PRIVATE_KEY
                                                       : CKO_CERTIFICATE);
            return Got::Value;
        case CKA_ID: {
            // Both keys of a pair and its certificate give the same one-byte id, which lets a
            // caller match them. The third certificate has id 3, which no key uses.
            u8 id = static_cast<u8>(view.index);
            v.set(&id, 1);
            return Got::Value;
        }
        case CKA_LABEL: labelOf(view, v); return Got::Value;
        case CKA_KEY_TYPE:
            if (!key) return Got::Invalid;
            v.setUlong(CKK_RSA);
            return Got::Value;
        case CKA_KEY_GEN_MECHANISM:
            if (!key) return Got::Invalid;
            v.setUlong(CKM_RSA_PKCS_KEY_PAIR_GEN);
            return Got::Value;
        case CKA_MODULUS:
            if (!key) return Got::Invalid;
            v.set(view.modulus, MODULUS_LEN);
            return Got::Value;
        case CKA_MODULUS_BITS:
            if (view.kind != Kind::PublicKey) return Got::Invalid;
            v.setUlong(MODULUS_BITS);
            return Got::Value;
        case CKA_PUBLIC_EXPONENT:
            if (!key) return Got::Invalid;
            v.set(EXPONENT, sizeof EXPONENT);
            return Got::Value;
        case CKA_PUBLIC_KEY_INFO:
            if (!key) return Got::Invalid;
            return publicKeyInfo(view.modulus, v) ? Got::Value : Got::Invalid;
        case CKA_SUBJECT:
            // A key's subject is that of its certificate, when one is stored.
            if (!certItem(view, CERT_ITEM_SUBJECT_DER, v)) v.len = 0;
            // A key without a certificate reports an empty subject, not an error.
            return Got::Value;
        default: break;
    }
    // From here on the view is a certificate; a key has no further attributes.
    if (key) return Got::Invalid;
    switch (type) {
        case CKA_VALUE: v.set(view.cert, view.certLen); return Got::Value;
        case CKA_CERTIFICATE_TYPE: v.setUlong(CKC_X_509); return Got::Value;
        case CKA_CERTIFICATE_CATEGORY: v.setUlong(0); return Got::Value;
        case CKA_JAVA_MIDP_SECURITY_DOMAIN: v.setUlong(0); return Got::Value;
        case CKA_NAME_HASH_ALGORITHM: v.setUlong(CKM_SHA_1); return Got::Value;
        case CKA_ISSUER: return certItem(view, CERT_ITEM_ISSUER_DER, v) ? Got::Value : Got::Invalid;
        case CKA_SERIAL_NUMBER: return serialNumber(view, v) ? Got::Value : Got::Invalid;
        case CKA_CHECK_VALUE: {
            u8 digest[20];
            kf::Sha1_Digest(view.cert, view.certLen, digest);
            v.set(digest, 3);
            return Got::Value;
        }
        default: return Got::Invalid;
    }
}

// The order of the steps matters. The fixed rows come first, and the sensitive parts must be
// tested before tokenAttribute, which would call them unknown. CKA_VALUE is thus Sensitive for a
// private key, Invalid for a public key and the DER bytes for a certificate.
Got attribute(const ObjectView& view, CK_ATTRIBUTE_TYPE type, Value& v) {
    u8 bit = kindBit(view.kind);
    for (const BoolRow& row : FIXED_BOOLS)
        if (row.type == type && (row.kinds & bit) != 0) {
            v.setBool(row.value);
            return Got::Value;
        }
    for (const EmptyRow& row : EMPTY)
        if (row.type == type && (row.kinds & bit) != 0) {
            v.len = 0;
            return Got::Value;
        }
    if (view.kind == Kind::PrivateKey)
        for (CK_ATTRIBUTE_TYPE t : SENSITIVE_PARTS)
            if (t == type) return Got::Sensitive;
    if (view.kind == Kind::SecretKey) return secretAttribute(*view.secret, type, v);
    return tokenAttribute(view, type, v);
}

// The device must be open: slot.device is read without a null check, so Object_View tests it
// first.
const KfDeviceHeader& header(const SlotState& slot) {
    return *static_cast<const KfDeviceHeader*>(slot.device);
}

bool loadCert(const SlotState& slot, int index, ObjectView& view) {
    // Certificates 1 and 2 belong to the key pairs and use their own number as selector; the third
    // is read with selector 0.
    u32 selector = index == 3 ? 0 : static_cast<u32>(index);
    u32 n = CERT_MAX;
    // Cleared before the read so that a failure leaves a view that plainly has no certificate.
    view.certLen = 0;
    if (Crypt_ReadCert(slot.device, selector, view.cert, &n) != KF_OK || n == 0) return false;
    view.certLen = n;
    return true;
}

bool loadModulus(const SlotState& slot, int pair, ObjectView& view) {
    u32 n = MODULUS_LEN;
    return Crypt_ReadPublicKey(slot.device, static_cast<u32>(pair), view.modulus, &n) == KF_OK;
}

// The session objects a session may see: its slot's, private ones only after the user's login.
bool secretVisible(const SessionObject& o, const SessionRef& ref) {
    // Any session on the same slot qualifies, not just the owner. The caller holds the table lock
    // for the object's fields, while the lock in ref covers the login state.
    return o.used && o.slot == ref.session->slot &&
           (!o.isPrivate || ref.slot->login == Login::User);
}

}  // namespace

// Leaves cn untouched and returns false when the subject cannot be read or has no common name.
bool Object_CertificateCN(const u8* der, u32 len, char cn[65]) {
    RdnName name;
    u32 n = sizeof name;
    if (Cert_GetCertInfo(der, len, CERT_ITEM_SUBJECT_NAME, reinterpret_cast<u8*>(&name), &n) !=
            KF_OK ||
        name.commonName[0] == '\0')
        return false;
    std::memcpy(cn, name.commonName, sizeof name.commonName);
    // Ends the string even when the name fills the whole field.
    cn[64] = '\0';
    return true;
}

// Handles map to fixed places: 1 and 2 are the public keys, 3 and 4 the private keys, 5 to 7 the
// certificates, and 0x100 + i is entry i of the session-object pool. An object that is absent or
// hidden from this session gives the same code as a handle that never existed.
CK_RV Object_View(SessionRef& ref, CK_OBJECT_HANDLE handle, ObjectView& view) {
    view.handle = handle;
    view.certLen = 0;
    view.secret = nullptr;
    const SlotState& slot = *ref.slot;
    if (handle >= SESSION_OBJECT_BASE) {
        CK_ULONG i = handle - SESSION_OBJECT_BASE;
        std::lock_guard<std::mutex> table(g.table);
        // The range test must come first, as it guards the array access after it.
        if (i >= MAX_SESSION_OBJECTS || !secretVisible(g.objects[i], ref))
            return CKR_OBJECT_HANDLE_INVALID;
        view.kind = Kind::SecretKey;
        view.index = 0;
        // This points into the pool and is no copy. The table lock ends with this block, so the
        // view may be used only while ref holds the slot's lock, under which closing sessions and
        // logging out wipe entries.
        view.secret = &g.objects[i];
        return CKR_OK;
    }
    if (handle < 1 || handle > TOKEN_OBJECTS || slot.device == nullptr)
        return CKR_OBJECT_HANDLE_INVALID;
    u32 caps = header(slot).capabilities;
    if (handle >= 5) {
        view.kind = Kind::Certificate;
        // Handle 5 gives certificate 1 and handle 7 gives certificate 3.
        view.index = static_cast<int>(handle - 4);
        return loadCert(slot, view.index, view) ? CKR_OK : CKR_OBJECT_HANDLE_INVALID;
    }
    int pair = handle <= 2 ? static_cast<int>(handle) : static_cast<int>(handle - 2);
    view.index = pair;
    if (handle <= 2) {
        view.kind = Kind::PublicKey;
        // The capability bit of pair 2 sits directly above that of pair 1.
        if ((caps & (u32(CAP_PUBKEY1) << (pair - 1))) == 0) return CKR_OBJECT_HANDLE_INVALID;
    } else {
        view.kind = Kind::PrivateKey;
        // Only the user's login reveals private keys; with the security officer logged in they
        // stay hidden.
        if (slot.login != Login::User || (caps & (u32(CAP_PRIVKEY1) << (pair - 1))) == 0)
            return CKR_OBJECT_HANDLE_INVALID;
    }
    if (!loadModulus(slot, pair, view)) return CKR_OBJECT_HANDLE_INVALID;
    // The result is ignored on purpose: a key is valid without a certificate, which here only
    // supplies its label and subject.
    loadCert(slot, pair, view);
    return CKR_OK;
}

// A null pointer with length 0 passes, as it describes an empty value. Object_Matches needs this
// check done first, because it reads pValue for the length given.
CK_RV Object_CheckTemplate(const CK_ATTRIBUTE* attrs, CK_ULONG count) {
    if (attrs == nullptr && count != 0) return CKR_ARGUMENTS_BAD;
    for (CK_ULONG i = 0; i < count; ++i)
        if (attrs[i].pValue == nullptr && attrs[i].ulValueLen != 0) return CKR_ARGUMENTS_BAD;
    return CKR_OK;
}

// Goes through the whole template even after a failure, so each entry gets its own result. A null
// pValue asks for the length alone.
CK_RV Object_GetAttributes(const ObjectView& view, CK_ATTRIBUTE_PTR attrs, CK_ULONG count) {
    CK_RV rv = CKR_OK;
    Value v;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& a = attrs[i];
        v.len = 0;
        Got got = attribute(view, a.type, v);
        if (got != Got::Value) {
            a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            // A later failure replaces an earlier code, but a later success does not clear it. A
            // sensitive attribute followed by an unknown one returns CKR_ATTRIBUTE_TYPE_INVALID.
            rv = got == Got::Sensitive ? CKR_ATTRIBUTE_SENSITIVE : CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (a.pValue == nullptr) {
            a.ulValueLen = v.len;
        } else if (a.ulValueLen < v.len) {
            a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_BUFFER_TOO_SMALL;
        } else {
            std::memcpy(a.pValue, v.bytes, v.len);
            a.ulValueLen = v.len;
        }
    }
    // The buffer may still hold the value of a secret key.
    kf::Platform_Wipe(&v, sizeof v);
    return rv;
}

// An empty template matches every object. A sensitive attribute never matches, so a search cannot
// be used to test guesses at a private part.
bool Object_Matches(const ObjectView& view, const CK_ATTRIBUTE* attrs, CK_ULONG count) {
    Value v;
    bool all = true;
    for (CK_ULONG i = 0; i < count && all; ++i) {
        v.len = 0;
        // Lengths must be equal before bytes are compared, so a number passed in another width
        // does not match. The test for 0 keeps a null pValue away from memcmp.
        all = attribute(view, attrs[i].type, v) == Got::Value && v.len == attrs[i].ulValueLen &&
              (v.len == 0 || std::memcmp(v.bytes, attrs[i].pValue, v.len) == 0);
    }
    kf::Platform_Wipe(&v, sizeof v);
    return all;
}

// Stores nothing: it succeeds only if each attribute already has the value given. Setting
// CKA_LABEL to the present label returns CKR_OK, and any other text returns
// CKR_ATTRIBUTE_READ_ONLY.
CK_RV Object_SetAttributes(const ObjectView& view, const CK_ATTRIBUTE* attrs, CK_ULONG count) {
    if (CK_RV rv = Object_CheckTemplate(attrs, count); rv != CKR_OK) return rv;
    Value v;
    for (CK_ULONG i = 0; i < count; ++i) {
        v.len = 0;
        Got got = attribute(view, attrs[i].type, v);
        if (got == Got::Invalid) return CKR_ATTRIBUTE_TYPE_INVALID;
        if (got == Got::Sensitive || !Object_Matches(view, &attrs[i], 1)) {
            kf::Platform_Wipe(&v, sizeof v);
            return CKR_ATTRIBUTE_READ_ONLY;
        }
    }
    kf::Platform_Wipe(&v, sizeof v);
    return CKR_OK;
}

// Takes a snapshot of the matching handles, so objects created later do not appear in this search.
// Object_View does the filtering by login, which keeps hidden objects out of the list.
CK_RV Object_FindInit(SessionRef& ref, const CK_ATTRIBUTE* attrs, CK_ULONG count) {
    FindState& find = ref.session->find;
    if (find.active) return CKR_OPERATION_ACTIVE;
    if (CK_RV rv = Object_CheckTemplate(attrs, count); rv != CKR_OK) return rv;
    ObjectView view;
    find.count = find.next = 0;
    // Has to come before the scan, since the views below are read from the slot's device.
    Token_Refresh(*ref.slot);
    for (CK_OBJECT_HANDLE h = 1; h <= TOKEN_OBJECTS; ++h)
        if (Object_View(ref, h, view) == CKR_OK && Object_Matches(view, attrs, count))
            find.found[find.count++] = h;
    for (CK_ULONG i = 0; i < MAX_SESSION_OBJECTS; ++i) {
        CK_OBJECT_HANDLE h = SESSION_OBJECT_BASE + i;
        if (Object_View(ref, h, view) == CKR_OK && Object_Matches(view, attrs, count))
            find.found[find.count++] = h;
    }
    kf::Platform_Wipe(&view, sizeof view);
    // Set last, so that a refused template leaves no search open.
    find.active = true;
    return CKR_OK;
}

// Continues where the previous call stopped, and a count of 0 marks the end. With 5 matches and
// max 2, successive calls give 2, 2, 1 and 0 handles.
CK_RV Object_Find(SessionRef& ref, CK_OBJECT_HANDLE_PTR out, CK_ULONG max, CK_ULONG_PTR count) {
    FindState& find = ref.session->find;
    if (out == nullptr || count == nullptr) return CKR_ARGUMENTS_BAD;
    if (!find.active) return CKR_OPERATION_NOT_INITIALIZED;
    CK_ULONG n = 0;
    while (n < max && find.next < find.count) out[n++] = find.found[find.next++];
    *count = n;
    return CKR_OK;
}

// Must be called before the session can start another search, even when all the handles have been
// handed out.
CK_RV Object_FindFinal(SessionRef& ref) {
    FindState& find = ref.session->find;
    if (!find.active) return CKR_OPERATION_NOT_INITIALIZED;
    find.active = false;
    find.count = find.next = 0;
    return CKR_OK;
}

}  // namespace kfp11
