// keys.cpp - making and removing objects: the token's key pairs and certificates, and the
// secret keys that live in a session.
#include "ops.h"

#include "platform.h"
#include "secure.h"

namespace kfp11 {
namespace {

// Attr finds an attribute of a template.
const CK_ATTRIBUTE* findAttr(const CK_ATTRIBUTE* attrs, CK_ULONG count, CK_ATTRIBUTE_TYPE type) {
    // With a duplicated type the first entry wins. A count of 0 gives null without touching attrs.
    for (CK_ULONG i = 0; i < count; ++i)
        if (attrs[i].type == type) return &attrs[i];
    return nullptr;
}

// Takes null so that a lookup can be passed straight in: absent and wrongly sized both give false
// and leave *out alone. Callers that must tell them apart test the pointer first.
bool ulongAttr(const CK_ATTRIBUTE* a, CK_ULONG* out) {
    if (a == nullptr || a->ulValueLen != sizeof(CK_ULONG)) return false;
    // Copied as bytes because the caller's pointer need not be aligned for a CK_ULONG.
    std::memcpy(out, a->pValue, sizeof(CK_ULONG));
    return true;
}

// boolAttr: -1 absent, 0 false, 1 true, 2 malformed.
int boolAttr(const CK_ATTRIBUTE* attrs, CK_ULONG count, CK_ATTRIBUTE_TYPE type) {
    const CK_ATTRIBUTE* a = findAttr(attrs, count, type);
    // An attribute that defaults to false is tested with == 1, one that defaults to true with !=
    // 0. The second test also accepts 2, so malformed values have to be refused beforehand, as
    // newSecret does.
    if (a == nullptr) return -1;
    if (a->ulValueLen != sizeof(CK_BBOOL)) return 2;
    return *static_cast<const CK_BBOOL*>(a->pValue) != CK_FALSE ? 1 : 0;
}

// oneByteId reads a CKA_ID of one byte in [1, max]; 0 when absent, -1 when another value.
int oneByteId(const CK_ATTRIBUTE* attrs, CK_ULONG count, int max) {
    const CK_ATTRIBUTE* a = findAttr(attrs, count, CKA_ID);
    if (a == nullptr) return 0;
    if (a->ulValueLen != 1) return -1;
    // The byte counts as a number, not a digit: 0x01 names 1, while the character '1' (0x31) is
    // refused.
    int id = *static_cast<const u8*>(a->pValue);
    return id >= 1 && id <= max ? id : -1;
}

// A missing class passes, since the function called already implies it; only a malformed or
// different one fails.
bool classIs(const CK_ATTRIBUTE* attrs, CK_ULONG count, CK_OBJECT_CLASS expected) {
    CK_ULONG cls;
    const CK_ATTRIBUTE* a = findAttr(attrs, count, CKA_CLASS);
    return a == nullptr || (ulongAttr(a, &cls) && cls == expected);
}

// Big-endian, with extra leading zeros dropped: 00 01 00 01 and 01 00 01 both match, as 1 * 65536
// + 0 * 256 + 1 = 65537. Shorter values, empty ones included, fail on n == 3 before any byte is
// read.
bool isRsaExponent65537(const CK_ATTRIBUTE* a) {
    const u8* p = static_cast<const u8*>(a->pValue);
    CK_ULONG n = a->ulValueLen;
    while (n > 3 && *p == 0) ++p, --n;
    return n == 3 && p[0] == 1 && p[1] == 0 && p[2] == 1;
}

// Separate from the login: a logged-in user in a read-only session is still refused.
bool writable(const SessionRef& ref) { return (ref.session->flags & CKF_RW_SESSION) != 0; }

// Dereferences slot.device, so it may be called only once the slot has a device.
const KfDeviceHeader& header(const SlotState& slot) {
    return *static_cast<const KfDeviceHeader*>(slot.device);
}

// pairFor picks the key pair of a generation: the CKA_ID of the templates, else the first pair
// without a key (a pair that holds one is replaced only when named).
CK_RV pairFor(const SlotState& slot, const CK_ATTRIBUTE* pub, CK_ULONG pubCount,
              const CK_ATTRIBUTE* priv, CK_ULONG privCount, int* pair) {
    int a = oneByteId(pub, pubCount, 2), b = oneByteId(priv, privCount, 2);
    if (a < 0 || b < 0) return CKR_ATTRIBUTE_VALUE_INVALID;
    // Either template may name the pair, but two names must agree: 1 in the public and 2 in the
    // private template is inconsistent.
    if (a != 0 && b != 0 && a != b) return CKR_TEMPLATE_INCONSISTENT;
    *pair = a != 0 ? a : b;
    if (*pair != 0) return CKR_OK;
    // Bit CAP_PUBKEY1 << (k - 1) marks pair k as filled, so the bit of pair 2 is the next one up.
    // With only pair 1 filled, k = 2 is chosen.
    u32 caps = header(slot).capabilities;
    for (int k = 1; k <= 2; ++k)
        if ((caps & (u32(CAP_PUBKEY1) << (k - 1))) == 0) {
            *pair = k;
            return CKR_OK;
        }
    // Both pairs hold keys, and replacing one takes an explicit CKA_ID.
    return CKR_TEMPLATE_INCOMPLETE;
}

// Ties a secret key type to its generating mechanism and allowed lengths. Equal bounds mean a
// fixed length. maxLen must not pass 32, the size of the buffer in Keys_GenerateKey.
struct SecretKind {
    CK_KEY_TYPE keyType;
    CK_MECHANISM_TYPE genMechanism;
    u32 minLen, maxLen;        // bytes
};
// keyType   genMechanism      minLen  maxLen
constexpr SecretKind SECRET_KINDS[] = {
    {CKK_DES3, CKM_DES3_KEY_GEN, 24,     24},
    {CKK_RC4,  CKM_RC4_KEY_GEN,  1,      32},
    {CKK_IDEA, CKM_IDEA_KEY_GEN, 16,     16},
};

const SecretKind* kindOfKey(CK_KEY_TYPE t) {
    for (const SecretKind& k : SECRET_KINDS)
        if (k.keyType == t) return &k;
    return nullptr;
}

// Keys_GenerateKey dereferences the result without a test, so each mechanism that Mechanism_Allows
// admits for CKF_GENERATE needs a row in SECRET_KINDS.
const SecretKind* kindOfGen(CK_MECHANISM_TYPE m) {
    for (const SecretKind& k : SECRET_KINDS)
        if (k.genMechanism == m) return &k;
    return nullptr;
}

// newSecret stores a session secret key from a template; value has valueLen bytes.
CK_RV newSecret(SessionRef& ref, const SecretKind& kind, const CK_ATTRIBUTE* attrs, CK_ULONG count,
                const u8* value, u32 valueLen, CK_MECHANISM_TYPE genMechanism,
                CK_OBJECT_HANDLE_PTR out) {
    // Also bounds the copy into o.value below.
    if (valueLen < kind.minLen || valueLen > kind.maxLen) return CKR_KEY_SIZE_RANGE;
    // These keys exist only in the session table, so a request for a token object cannot be met.
    // Absent or false is accepted.
    if (boolAttr(attrs, count, CKA_TOKEN) == 1) return CKR_TEMPLATE_INCONSISTENT;
    const CK_ATTRIBUTE* label = findAttr(attrs, count, CKA_LABEL);
    const CK_ATTRIBUTE* id = findAttr(attrs, count, CKA_ID);
    // Limits the copies into o.label and o.id further down.
    if ((label != nullptr && label->ulValueLen > 64) || (id != nullptr && id->ulValueLen > 32))
        return CKR_ATTRIBUTE_VALUE_INVALID;
    static constexpr CK_ATTRIBUTE_TYPE FLAGS[] = {CKA_PRIVATE, CKA_SENSITIVE, CKA_EXTRACTABLE,
                                                   CKA_ENCRYPT, CKA_DECRYPT, CKA_WRAP, CKA_UNWRAP};
    // Malformed flags are refused up front, because the != 0 tests below would read their 2 as
    // true.
    for (CK_ATTRIBUTE_TYPE t : FLAGS)
        if (boolAttr(attrs, count, t) == 2) return CKR_ATTRIBUTE_VALUE_INVALID;
    // Only the normal user's login counts here; the security officer may not make private objects.
    if (boolAttr(attrs, count, CKA_PRIVATE) == 1 && ref.slot->login != Login::User)
        return CKR_USER_NOT_LOGGED_IN;

    // The table is shared by all slots, so the slot's lock is not enough: search and fill must be
    // one step, or two sessions could claim the same entry. The template checks come first, so a
    // refused template never touches the table.
    std::lock_guard<std::mutex> table(g.table);
    // The index found becomes the handle, SESSION_OBJECT_BASE + i, and Keys_DestroyObject
    // subtracts the base to get back to it.
    for (CK_ULONG i = 0; i < MAX_SESSION_OBJECTS; ++i) {
        SessionObject& o = g.objects[i];
        if (o.used) continue;
        // Clears whatever the entry held before, so an absent label or id reads as empty.
        std::memset(&o, 0, sizeof o);
        o.used = true;
        o.slot = ref.session->slot;
        o.owner = ref.handle;
        o.keyType = kind.keyType;
        std::memcpy(o.value, value, valueLen);
        o.valueLen = valueLen;
        o.isPrivate = boolAttr(attrs, count, CKA_PRIVATE) == 1;
        o.sensitive = boolAttr(attrs, count, CKA_SENSITIVE) == 1;
        // An absent flag gives -1, so extractable, encrypt and decrypt default to true, while
        // private, sensitive, wrap and unwrap need an explicit true.
        o.extractable = boolAttr(attrs, count, CKA_EXTRACTABLE) != 0;
        o.encrypt = boolAttr(attrs, count, CKA_ENCRYPT) != 0;
        o.decrypt = boolAttr(attrs, count, CKA_DECRYPT) != 0;
        o.wrap = boolAttr(attrs, count, CKA_WRAP) == 1;
        o.unwrap = boolAttr(attrs, count, CKA_UNWRAP) == 1;
        // Keys that were created or unwrapped come with CK_UNAVAILABLE_INFORMATION and so do not
        // count as local; only Keys_GenerateKey passes a real mechanism.
        o.local = genMechanism != CK_UNAVAILABLE_INFORMATION;
        o.genMechanism = genMechanism;
        if (label != nullptr) std::memcpy(o.label, label->pValue, label->ulValueLen);
        if (id != nullptr) {
            std::memcpy(o.id, id->pValue, id->ulValueLen);
            o.idLen = static_cast<u32>(id->ulValueLen);
        }
        *out = SESSION_OBJECT_BASE + i;
        return CKR_OK;
    }
    // Every entry is in use.
    return CKR_HOST_MEMORY;
}

// certSlotFor picks a certificate slot: the CKA_ID 01-03, else the key pair whose modulus the
// certificate carries, else slot 3 when it is empty.
CK_RV certSlotFor(SessionRef& ref, const CK_ATTRIBUTE* attrs, CK_ULONG count, const u8* cert,
                  u32 certLen, int* slot) {
    int id = oneByteId(attrs, count, 3);
    if (id < 0) return CKR_ATTRIBUTE_VALUE_INVALID;
    // An explicit id wins outright, whether or not the slot already holds a certificate.
    if (id != 0) {
        *slot = id;
        return CKR_OK;
    }
    u8 modulus[256];
    u32 modulusLen = sizeof modulus;
    u8 exponent[16];
    u32 exponentLen = sizeof exponent;
    KfResult rc = Cert_GetRSAPublicKey(cert, certLen, modulus, &modulusLen, exponent, &exponentLen);
    // A certificate without a readable RSA key, or with a modulus of another length, skips the
    // matching and goes on to slot 3.
    if (rc == KF_OK && modulusLen == MODULUS_LEN) {
        for (int k = 1; k <= 2; ++k) {
            u8 mine[MODULUS_LEN];
            u32 n = MODULUS_LEN;
            // A pair whose public key cannot be read is passed over and does not fail the call.
            if (Crypt_ReadPublicKey(ref.slot->device, static_cast<u32>(k), mine, &n) == KF_OK &&
                std::memcmp(mine, modulus, MODULUS_LEN) == 0) {
                *slot = k;
                return CKR_OK;
            }
        }
    }
    ObjectView view;
    // An invalid handle is how an empty slot shows. An occupied slot 3 is not replaced unless
    // CKA_ID names it; the caller gets CKR_TEMPLATE_INCOMPLETE instead.
    if (Object_View(ref, Object_CertHandle(3), view) == CKR_OBJECT_HANDLE_INVALID) {
        *slot = 3;
        return CKR_OK;
    }
    return CKR_TEMPLATE_INCOMPLETE;
}

CK_RV createCertificate(SessionRef& ref, const CK_ATTRIBUTE* attrs, CK_ULONG count,
                        CK_OBJECT_HANDLE_PTR out) {
    CK_ULONG type;
    const CK_ATTRIBUTE* t = findAttr(attrs, count, CKA_CERTIFICATE_TYPE);
    // The type may be left out, but if given it must be X.509.
    if (t != nullptr && (!ulongAttr(t, &type) || type != CKC_X_509))
        return CKR_ATTRIBUTE_VALUE_INVALID;
    // Certificates are stored in the token, so an explicit session object is refused; an absent
    // CKA_TOKEN is taken as true.
    if (boolAttr(attrs, count, CKA_TOKEN) == 0) return CKR_TEMPLATE_INCONSISTENT;
    const CK_ATTRIBUTE* value = findAttr(attrs, count, CKA_VALUE);
    if (value == nullptr) return CKR_TEMPLATE_INCOMPLETE;
    if (value->ulValueLen == 0 || value->ulValueLen > CERT_MAX) return CKR_ATTRIBUTE_VALUE_INVALID;
    const u8* cert = static_cast<const u8*>(value->pValue);
    u32 certLen = static_cast<u32>(value->ulValueLen);
    // Only what parses as a certificate is stored: the slot's readers take it as one.
    u8 subject[CERT_MAX];
    u32 subjectLen = sizeof subject;
    if (Cert_GetCertificateLength(cert) != certLen ||
        Cert_GetCertInfo(cert, certLen, CERT_ITEM_SUBJECT_DER, subject, &subjectLen) != KF_OK)
        return CKR_ATTRIBUTE_VALUE_INVALID;
    // Checked after the template, so a bad certificate is reported even without a login, but
    // before anything is written.
    if (ref.slot->login != Login::User) return CKR_USER_NOT_LOGGED_IN;
    int slot = 0;
    if (CK_RV rv = certSlotFor(ref, attrs, count, cert, certLen, &slot); rv != CKR_OK) return rv;
    // The device call names slot 3 with selector 0, while 1 and 2 stay as they are.
    // Keys_DestroyObject uses the same mapping.
    u32 selector = slot == 3 ? 0 : static_cast<u32>(slot);
    KfResult rc = Crypt_WriteCert(ref.slot->device, selector, cert, certLen);
    // Slots 1 and 2 belong to key pairs: without the pair the certificate has no place.
    if (rc == KF_ERR_NO_PUBLIC_KEY) return CKR_TEMPLATE_INCONSISTENT;
    if (rc != KF_OK) return Ops_RsaResult(rc);
    *out = Object_CertHandle(slot);
    return CKR_OK;
}

}  // namespace

// Everything that can be refused is refused before Crypt_GenKeyPair, the one step that changes the
// token and may replace an existing pair. The handles are written only after it has succeeded.
CK_RV Keys_GenerateKeyPair(SessionRef& ref, CK_MECHANISM_PTR mechanism, const CK_ATTRIBUTE* pub,
                           CK_ULONG pubCount, const CK_ATTRIBUTE* priv, CK_ULONG privCount,
                           CK_OBJECT_HANDLE_PTR pubKey, CK_OBJECT_HANDLE_PTR privKey) {
    if (pubKey == nullptr || privKey == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = Mechanism_Allows(mechanism, CKF_GENERATE_KEY_PAIR); rv != CKR_OK) return rv;
    if (CK_RV rv = Object_CheckTemplate(pub, pubCount); rv != CKR_OK) return rv;
    if (CK_RV rv = Object_CheckTemplate(priv, privCount); rv != CKR_OK) return rv;
    if (!writable(ref)) return CKR_SESSION_READ_ONLY;
    if (ref.slot->login != Login::User) return CKR_USER_NOT_LOGGED_IN;
    if (!classIs(pub, pubCount, CKO_PUBLIC_KEY) || !classIs(priv, privCount, CKO_PRIVATE_KEY))
        return CKR_TEMPLATE_INCONSISTENT;
    // One set of rules for both halves: the key type, if given, must be RSA, and CKA_TOKEN must
    // not be false.
    for (const auto& [attrs, count] : {std::pair{pub, pubCount}, std::pair{priv, privCount}}) {
        CK_ULONG keyType;
        const CK_ATTRIBUTE* kt = findAttr(attrs, count, CKA_KEY_TYPE);
        if (kt != nullptr && (!ulongAttr(kt, &keyType) || keyType != CKK_RSA))
            return CKR_TEMPLATE_INCONSISTENT;
        // Token objects only: the key file is where the pair lives.
        if (boolAttr(attrs, count, CKA_TOKEN) == 0) return CKR_TEMPLATE_INCONSISTENT;
    }
    CK_ULONG bits;
    const CK_ATTRIBUTE* b = findAttr(pub, pubCount, CKA_MODULUS_BITS);
    if (b == nullptr) return CKR_TEMPLATE_INCOMPLETE;
    if (!ulongAttr(b, &bits)) return CKR_ATTRIBUTE_VALUE_INVALID;
    // One modulus size is supported; any other well-formed number is a range error, not a
    // malformed attribute.
    if (bits != MODULUS_BITS) return CKR_KEY_SIZE_RANGE;
    const CK_ATTRIBUTE* e = findAttr(pub, pubCount, CKA_PUBLIC_EXPONENT);
    // The exponent may be left out. Another value is refused and not ignored, since the call below
    // passes no exponent on.
    if (e != nullptr && !isRsaExponent65537(e)) return CKR_ATTRIBUTE_VALUE_INVALID;
    int pair = 0;
    if (CK_RV rv = pairFor(*ref.slot, pub, pubCount, priv, privCount, &pair); rv != CKR_OK)
        return rv;
    // Packs the size into the upper 16 bits and the pair number into the lower ones; the shift
    // binds tighter than the |.
    KfResult rc = Crypt_GenKeyPair(ref.slot->device, MODULUS_BITS << 16 | static_cast<u32>(pair),
                                   nullptr, nullptr, nullptr, nullptr);
    if (rc != KF_OK) return Ops_RsaResult(rc);
    *pubKey = Object_PublicHandle(pair);
    *privKey = Object_PrivateHandle(pair);
    return CKR_OK;
}

// Draws random bytes, fixes the parity for DES keys and lets newSecret check the rest of the
// template and store the key.
CK_RV Keys_GenerateKey(SessionRef& ref, CK_MECHANISM_PTR mechanism, const CK_ATTRIBUTE* attrs,
                       CK_ULONG count, CK_OBJECT_HANDLE_PTR key) {
    if (key == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = Mechanism_Allows(mechanism, CKF_GENERATE); rv != CKR_OK) return rv;
    if (CK_RV rv = Object_CheckTemplate(attrs, count); rv != CKR_OK) return rv;
    const SecretKind& kind = *kindOfGen(mechanism->mechanism);
    if (!classIs(attrs, count, CKO_SECRET_KEY)) return CKR_TEMPLATE_INCONSISTENT;
    CK_ULONG keyType;
    const CK_ATTRIBUTE* kt = findAttr(attrs, count, CKA_KEY_TYPE);
    if (kt != nullptr && (!ulongAttr(kt, &keyType) || keyType != kind.keyType))
        return CKR_TEMPLATE_INCONSISTENT;
    // Without CKA_VALUE_LEN the longest key is made, so RC4 gets 32 bytes.
    CK_ULONG len = kind.maxLen;
    const CK_ATTRIBUTE* vl = findAttr(attrs, count, CKA_VALUE_LEN);
    if (vl != nullptr && !ulongAttr(vl, &len)) return CKR_ATTRIBUTE_VALUE_INVALID;
    // Has to come before the fill, because len bytes are written into a 32-byte buffer.
    if (len < kind.minLen || len > kind.maxLen) return CKR_KEY_SIZE_RANGE;
    kf::Wiped<u8[32]> value;
    if (CK_RV rv = Random_Generate(ref, *value, len); rv != CKR_OK) return rv;
    // DES keys carry odd parity in the low bit of each byte (FIPS 46-3); the cipher skips it.
    if (kind.keyType == CKK_DES3)
        for (CK_ULONG i = 0; i < len; ++i) {
            // Clears the low bit, folds the other seven into one parity bit and sets the low bit
            // when their count is even. 0x06 has two ones and becomes 0x07; 0x03 is cut to 0x02,
            // has one and stays 0x02.
            u8 b = static_cast<u8>((*value)[i] & 0xFE);
            u8 ones = static_cast<u8>(b ^ (b >> 4));
            ones = static_cast<u8>(ones ^ (ones >> 2));
            ones = static_cast<u8>(ones ^ (ones >> 1));
            (*value)[i] = static_cast<u8>(b | ((ones & 1) ^ 1));
        }
    return newSecret(ref, kind, attrs, count, *value, static_cast<u32>(len), kind.genMechanism,
                     key);
}

// The class is required here, unlike in classIs, because it chooses the path: certificates go to
// the token, secret keys to the session table.
CK_RV Keys_CreateObject(SessionRef& ref, const CK_ATTRIBUTE* attrs, CK_ULONG count,
                        CK_OBJECT_HANDLE_PTR object) {
    if (object == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = Object_CheckTemplate(attrs, count); rv != CKR_OK) return rv;
    CK_ULONG cls;
    if (!ulongAttr(findAttr(attrs, count, CKA_CLASS), &cls)) return CKR_TEMPLATE_INCOMPLETE;
    if (cls == CKO_CERTIFICATE) {
        if (!writable(ref)) return CKR_SESSION_READ_ONLY;
        // Certificate slots are read and written through the device, so the call stops here
        // without one.
        if (ref.slot->device == nullptr) return CKR_USER_NOT_LOGGED_IN;
        return createCertificate(ref, attrs, count, object);
    }
    if (cls != CKO_SECRET_KEY) return CKR_TEMPLATE_INCONSISTENT;
    CK_ULONG keyType;
    if (!ulongAttr(findAttr(attrs, count, CKA_KEY_TYPE), &keyType)) return CKR_TEMPLATE_INCOMPLETE;
    const SecretKind* kind = kindOfKey(keyType);
    if (kind == nullptr) return CKR_ATTRIBUTE_VALUE_INVALID;
    const CK_ATTRIBUTE* value = findAttr(attrs, count, CKA_VALUE);
    if (value == nullptr) return CKR_TEMPLATE_INCOMPLETE;
    // Caps the length before the cast to u32, which could otherwise turn a huge value into a small
    // one. The kind's own range is left to newSecret: a 16-byte DES3 value gives
    // CKR_KEY_SIZE_RANGE.
    if (value->ulValueLen > 32) return CKR_ATTRIBUTE_VALUE_INVALID;
    return newSecret(ref, *kind, attrs, count, static_cast<const u8*>(value->pValue),
                     static_cast<u32>(value->ulValueLen), CK_UNAVAILABLE_INFORMATION, object);
}

// Secret keys are dropped from the session table and need no write access; certificates are
// removed from the token and need a read-write session and the user's login.
CK_RV Keys_DestroyObject(SessionRef& ref, CK_OBJECT_HANDLE object) {
    ObjectView view;
    if (CK_RV rv = Object_View(ref, object, view); rv != CKR_OK) return rv;
    if (view.kind == Kind::SecretKey) {
        std::lock_guard<std::mutex> table(g.table);
        // Wipes the whole record, so the key's value and the used flag go together and newSecret
        // can take the entry again.
        kf::Platform_Wipe(&g.objects[object - SESSION_OBJECT_BASE], sizeof(SessionObject));
        return CKR_OK;
    }
    // The key file always holds its key pairs: they can be replaced, not removed.
    if (view.kind != Kind::Certificate) return CKR_ACTION_PROHIBITED;
    if (!writable(ref)) return CKR_SESSION_READ_ONLY;
    if (ref.slot->login != Login::User) return CKR_USER_NOT_LOGGED_IN;
    u32 selector = view.index == 3 ? 0 : static_cast<u32>(view.index);
    // No data and length 0 ask the device to empty the slot.
    return Ops_RsaResult(Crypt_WriteCert(ref.slot->device, selector, nullptr, 0));
}

// Encrypts a session secret key under the public key of a token pair. The keys are checked before
// the length query, so asking for the length already reports an unusable key.
CK_RV Keys_Wrap(SessionRef& ref, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE wrappingKey,
                CK_OBJECT_HANDLE key, u8* out, CK_ULONG_PTR outLen) {
    if (CK_RV rv = Mechanism_Allows(mechanism, CKF_WRAP); rv != CKR_OK) return rv;
    int pair = 0;
    if (CK_RV rv = Ops_TokenKey(ref, wrappingKey, Kind::PublicKey, &pair); rv != CKR_OK) {
        // Ops_TokenKey speaks of keys in general; the standard has separate codes for the wrapping
        // key, so that the caller can tell which of the two handles was wrong.
        if (rv == CKR_KEY_HANDLE_INVALID) return CKR_WRAPPING_KEY_HANDLE_INVALID;
        return rv == CKR_KEY_TYPE_INCONSISTENT ? CKR_WRAPPING_KEY_TYPE_INCONSISTENT : rv;
    }
    ObjectView view;
    if (Object_View(ref, key, view) != CKR_OK || view.kind != Kind::SecretKey)
        return CKR_KEY_HANDLE_INVALID;
    // CKA_EXTRACTABLE of false, fixed when the key was stored, stops it from leaving even in
    // wrapped form.
    if (!view.secret->extractable) return CKR_KEY_UNEXTRACTABLE;
    bool writeNow;
    // The result always takes MODULUS_LEN bytes, however short the wrapped key is.
    CK_RV rv = lengthOut(out, outLen, MODULUS_LEN, writeNow);
    if (!writeNow) return rv;
    u32 n = MODULUS_LEN;
    return Ops_RsaResult(Crypt_PublicEncrypt(ref.slot->device, view.secret->value,
                                             view.secret->valueLen, static_cast<u32>(pair), out, &n,
                                             nullptr, 0));
}

CK_RV Keys_Unwrap(SessionRef& ref, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE unwrappingKey,
                  const u8* wrapped, CK_ULONG wrappedLen, const CK_ATTRIBUTE* attrs,
                  CK_ULONG count, CK_OBJECT_HANDLE_PTR key) {
    if (key == nullptr || wrapped == nullptr) return CKR_ARGUMENTS_BAD;
    if (CK_RV rv = Mechanism_Allows(mechanism, CKF_UNWRAP); rv != CKR_OK) return rv;
    if (CK_RV rv = Object_CheckTemplate(attrs, count); rv != CKR_OK) return rv;
    int pair = 0;
    if (CK_RV rv = Ops_TokenKey(ref, unwrappingKey, Kind::PrivateKey, &pair); rv != CKR_OK) {
        // The same translation as in Keys_Wrap, with the codes for the unwrapping key.
        if (rv == CKR_KEY_HANDLE_INVALID) return CKR_UNWRAPPING_KEY_HANDLE_INVALID;
        return rv == CKR_KEY_TYPE_INCONSISTENT ? CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT : rv;
    }
    // An RSA ciphertext is as long as the modulus, so any other length is refused before the
    // private key is used.
    if (wrappedLen != MODULUS_LEN) return CKR_WRAPPED_KEY_LEN_RANGE;
    if (!classIs(attrs, count, CKO_SECRET_KEY)) return CKR_TEMPLATE_INCONSISTENT;
    CK_ULONG keyType;
    // Required because the unwrapped bytes do not say what kind of key they are.
    if (!ulongAttr(findAttr(attrs, count, CKA_KEY_TYPE), &keyType)) return CKR_TEMPLATE_INCOMPLETE;
    const SecretKind* kind = kindOfKey(keyType);
    if (kind == nullptr) return CKR_ATTRIBUTE_VALUE_INVALID;
    // The length the caller expects: the template's, else the kind's fixed or generated length.
    CK_ULONG expectedLen = 0;
    const CK_ATTRIBUTE* vl = findAttr(attrs, count, CKA_VALUE_LEN);
    // A given length has to fit the kind. As each minLen is at least 1, a given 0 is refused,
    // which leaves expectedLen == 0 free to mean that none was given.
    if (vl != nullptr && (!ulongAttr(vl, &expectedLen) || expectedLen < kind->minLen ||
                          expectedLen > kind->maxLen))
        return CKR_ATTRIBUTE_VALUE_INVALID;
    kf::Wiped<u8[MODULUS_LEN]> plain;
    u32 n = MODULUS_LEN;
    if (KfResult rc = Crypt_PrivateDecrypt(ref.slot->device, wrapped, MODULUS_LEN,
                                           static_cast<u32>(pair), *plain, &n);
        rc != KF_OK)
        return Ops_RsaResult(rc);
    // A block of the wrong length gives a random key of the expected length, as the token's own
    // session-key import does: an error here would tell the caller which ciphertexts hold a
    // well-formed block, and that is a padding oracle.
    bool fits = expectedLen != 0 ? n == expectedLen : n >= kind->minLen && n <= kind->maxLen;
    if (!fits) {
        // Without a given length, DES3 falls back to 24 bytes and IDEA to 16, as their bounds are
        // equal; RC4, with 1 to 32, gets 16.
        n = static_cast<u32>(expectedLen != 0 ? expectedLen
                             : kind->minLen == kind->maxLen ? kind->minLen
                                                            : 16u);
        if (CK_RV rv = Random_Generate(ref, *plain, n); rv != CKR_OK) return rv;
    }
    // The key type has come from the template, and newSecret applies the remaining attributes. The
    // key counts as not local, since its value came from outside.
    return newSecret(ref, *kind, attrs, count, *plain, n, CK_UNAVAILABLE_INFORMATION, key);
}

// Serves C_GenerateRandom as well as key generation and unwrapping. A length of 0 succeeds, even
// with a null pointer.
CK_RV Random_Generate(SessionRef& ref, u8* out, CK_ULONG len) {
    if (out == nullptr && len != 0) return CKR_ARGUMENTS_BAD;
    while (len > 0) {
        // Both sources take a u32 count, so the request is cut into pieces of at most 1 MiB: 2.5
        // MiB takes three rounds.
        u32 n = len > 0x100000UL ? 0x100000u : static_cast<u32>(len);
        // Before the token is initialised there is no device: the OS's source serves alone.
        bool ok = ref.slot->device != nullptr ? Crypt_GenRandom(ref.slot->device, n, out) == KF_OK
                                              : kf::Platform_Random(out, n);
        // Pieces from earlier rounds stay in the buffer, so the caller must not use the output
        // after an error.
        if (!ok) return CKR_FUNCTION_FAILED;
        out += n;
        len -= n;
    }
    return CKR_OK;
}

}  // namespace kfp11
