// Random call sequences with random arguments against the PKCS #11 module: each input byte
// picks a function, the next bytes its arguments (handles, mechanisms, lengths, contents).
// Pointers are always valid for the lengths given; everything else is the fuzzer's.
#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Hands out the fuzzer's bytes from the front. Once they run out byte() gives 0, so a step begun
// near the end still completes, with the first entry of each list it picks from.
struct Input {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte() { return n > 0 ? (--n, *p++) : 0; }
    template <class T, std::size_t N>
    T pick(const T (&list)[N]) {
        return list[byte() % N];
    }
    // Reduces a 16-bit value to 0..max inclusive: with max 300, 300 stays 300 and 301 becomes 0.
    CK_ULONG upTo(CK_ULONG max) { return (CK_ULONG(byte()) << 8 | byte()) % (max + 1); }
};

// Entries are picked by position, so inserting or reordering them changes what a saved input does.
// The same holds for the lists below.
constexpr CK_MECHANISM_TYPE MECHANISMS[] = {CKM_RSA_PKCS,
                                            CKM_SHA1_RSA_PKCS,
                                            CKM_MD5_RSA_PKCS,
                                            CKM_SHA256_RSA_PKCS,
                                            CKM_MD5,
                                            CKM_SHA_1,
                                            CKM_SHA256,
                                            CKM_VENDOR_DEFINED | 0x534D33UL,
                                            CKM_DES3_CBC,
                                            CKM_DES3_CBC_PAD,
                                            CKM_IDEA_CBC,
                                            CKM_IDEA_CBC_PAD,
                                            CKM_RC4,
                                            CKM_DES3_KEY_GEN,
                                            CKM_RC4_KEY_GEN,
                                            CKM_IDEA_KEY_GEN,
                                            CKM_RSA_PKCS_KEY_PAIR_GEN,
                                            CKM_SHA512_RSA_PKCS};
constexpr CK_ATTRIBUTE_TYPE ATTRIBUTES[] = {CKA_CLASS,
                                            CKA_KEY_TYPE,
                                            CKA_ID,
                                            CKA_LABEL,
                                            CKA_VALUE,
                                            CKA_VALUE_LEN,
                                            CKA_MODULUS,
                                            CKA_MODULUS_BITS,
                                            CKA_PUBLIC_EXPONENT,
                                            CKA_PRIVATE_EXPONENT,
                                            CKA_PRIME_1,
                                            CKA_TOKEN,
                                            CKA_PRIVATE,
                                            CKA_SENSITIVE,
                                            CKA_EXTRACTABLE,
                                            CKA_ENCRYPT,
                                            CKA_SUBJECT,
                                            CKA_SERIAL_NUMBER,
                                            CKA_PUBLIC_KEY_INFO,
                                            CKA_CERTIFICATE_TYPE,
                                            CKA_ISSUER,
                                            CKA_CHECK_VALUE,
                                            CKA_VENDOR_DEFINED};
// "1234" is also the old PIN that the C_SetPIN step gives; the last entry is 17 characters long.
constexpr const char* PINS[] = {"1234", "wrong", "", "0123456789abcdefX"};

// Shared by the steps of one input and cleared before the next. buf holds five 100-byte attribute
// areas and, from offset 500, the mechanism parameter; data to sign or encrypt is read from its
// start. out keeps earlier results, so a signature made by one step can be verified by a later
// one.
struct State {
    CK_FUNCTION_LIST_PTR f;
    CK_SESSION_HANDLE sessions[4];
    std::uint8_t buf[600], out[600];
    CK_ULONG ulongs[8];
    CK_ATTRIBUTE tmpl[6];
    int keyPairs;
};

// Handles come from a fixed list, because the ones that calls return in h and h2 are not kept.
CK_OBJECT_HANDLE handle(Input& in) {
    constexpr CK_OBJECT_HANDLE HANDLES[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0x100, 0x101, 0x102, 0x1ff};
    return in.pick(HANDLES);
}

// fill makes a template of up to 6 attributes whose values point into st.buf.
CK_ULONG fill(Input& in, State& st) {
    CK_ULONG count = in.byte() % 7;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& a = st.tmpl[i];
        a.type = in.pick(ATTRIBUTES);
        std::uint8_t kind = in.byte() % 4;
        if (kind == 0) {
            // Each attribute has its own ulongs entry, so number values in one template don't
            // overwrite each other.
            st.ulongs[i] = in.pick(ATTRIBUTES) & 0xFFF;
            if (in.byte() & 1) st.ulongs[i] = 1024;
            a.pValue = &st.ulongs[i];
            a.ulValueLen = sizeof(CK_ULONG);
        } else {
            // The last area starts at 400 and a length is at most 100, so values end before the
            // mechanism parameter at 500. Attributes 0 and 5 share the first area.
            a.pValue = st.buf + 100 * (i % 5);
            a.ulValueLen = kind == 1 ? 1 : in.upTo(100);
            // At most four bytes are refreshed; the rest keep what earlier steps left, including
            // attribute values read back by C_GetAttributeValue.
            for (CK_ULONG b = 0; b < a.ulValueLen && b < 4; ++b)
                st.buf[100 * (i % 5) + b] = in.byte();
        }
    }
    return count;
}

// Draws the common arguments first, then the function, which uses some of them. Most return codes
// are ignored, since a refused call is a normal outcome.
void step(Input& in, State& st) {
    CK_FUNCTION_LIST_PTR f = st.f;
    // A reference, so C_OpenSession stores its handle in the chosen entry. Closing doesn't clear
    // the entry, so later steps can use a stale handle.
    CK_SESSION_HANDLE& s = st.sessions[in.byte() % 4];
    CK_SLOT_ID slot = in.byte() % 3;
    CK_MECHANISM m = {in.pick(MECHANISMS), st.buf + 500, in.byte() % 2 ? 8UL : in.upTo(16)};
    if (in.byte() % 4 == 0) m.pParameter = nullptr, m.ulParameterLen = 0;
    // outLen is the capacity claimed to the module; at most 300, it stays within the 600 bytes of
    // st.out.
    CK_ULONG len = in.upTo(300), outLen = in.upTo(300);
    // A null output pointer turns the call into a PKCS #11 size query.
    std::uint8_t* out = in.byte() % 3 == 0 ? nullptr : st.out;
    const char* pin = in.pick(PINS);
    CK_ULONG pinLen = std::strlen(pin);
    CK_OBJECT_HANDLE h = 0, h2 = 0;
    switch (in.byte() % 30) {
        // The label is a fixed 32-byte field without a terminator, which st.buf covers.
        case 0: f->C_InitToken(slot, (CK_UTF8CHAR_PTR)pin, pinLen, st.buf); break;
        case 1:
            f->C_OpenSession(slot, CKF_SERIAL_SESSION | (in.byte() & 1 ? CKF_RW_SESSION : 0),
                             nullptr, nullptr, &s);
            break;
        case 2: f->C_CloseSession(s); break;
        // Types 0 to 2 are the standard's SO, user and context-specific; 3 is none of them.
        case 3: f->C_Login(s, in.byte() % 4, (CK_UTF8CHAR_PTR)pin, pinLen); break;
        case 4: f->C_Logout(s); break;
        case 5: f->C_SetPIN(s, (CK_UTF8CHAR_PTR) "1234", 4, (CK_UTF8CHAR_PTR)pin, pinLen); break;
        case 6: f->C_InitPIN(s, (CK_UTF8CHAR_PTR)pin, pinLen); break;
        case 7:
            // One attempt per input, counted even if it fails, because RSA key generation is slow.
            // The private template is empty.
            if (st.keyPairs++ < 1)
                f->C_GenerateKeyPair(s, &m, st.tmpl, fill(in, st), st.tmpl + 3, 0, &h, &h2);
            break;
        case 8: f->C_CreateObject(s, st.tmpl, fill(in, st), &h); break;
        case 9: f->C_DestroyObject(s, handle(in)); break;
        case 10: {
            CK_ULONG count = fill(in, st);
            for (CK_ULONG i = 0; i < count; ++i)
                if (in.byte() & 1) st.tmpl[i].pValue = nullptr;
            CK_OBJECT_HANDLE o = handle(in);
            CK_RV rv = f->C_GetAttributeValue(s, o, st.tmpl, count);
            // The private key's parts never come out.
            for (CK_ULONG i = 0; i < count && rv != CKR_SESSION_HANDLE_INVALID; ++i)
                if ((o == 3 || o == 4) &&
                    (st.tmpl[i].type == CKA_PRIVATE_EXPONENT || st.tmpl[i].type == CKA_PRIME_1) &&
                    st.tmpl[i].ulValueLen != CK_UNAVAILABLE_INFORMATION && rv == CKR_OK)
                    std::abort();
            break;
        }
        case 11: f->C_FindObjectsInit(s, st.tmpl, fill(in, st)); break;
        case 12: {
            CK_OBJECT_HANDLE found[10];
            CK_ULONG n = 0;
            // The limit is 0 to 10, matching the size of found.
            f->C_FindObjects(s, found, in.byte() % 11, &n);
            if (n > 10) std::abort();
            break;
        }
        case 13: f->C_FindObjectsFinal(s); break;
        case 14: f->C_SignInit(s, &m, handle(in)); break;
        case 15: f->C_Sign(s, st.buf, len, out, &outLen); break;
        case 16: f->C_SignUpdate(s, st.buf, len); break;
        case 17: f->C_SignFinal(s, out, &outLen); break;
        case 18: f->C_VerifyInit(s, &m, handle(in)); break;
        // Reads st.out even when the step's out is null. A 1024-bit RSA signature takes 128 bytes,
        // within the 200 allowed.
        case 19: f->C_Verify(s, st.buf, len, st.out, in.upTo(200)); break;
        case 20: f->C_VerifyFinal(s, st.out, in.upTo(200)); break;
        case 21: f->C_EncryptInit(s, &m, handle(in)); break;
        case 22: f->C_Encrypt(s, st.buf, len, out, &outLen); break;
        case 23: f->C_EncryptUpdate(s, st.buf, len, out, &outLen); break;
        case 24: f->C_DecryptInit(s, &m, handle(in)); break;
        case 25:
            (in.byte() & 1 ? f->C_Decrypt : f->C_DecryptUpdate)(s, st.buf, len, out, &outLen);
            break;
        case 26: (in.byte() & 1 ? f->C_EncryptFinal : f->C_DecryptFinal)(s, out, &outLen); break;
        case 27:
            // The second test draws a fresh byte, so the three calls get about a half, a quarter
            // and a quarter of the picks.
            if (in.byte() & 1)
                f->C_DigestInit(s, &m);
            else if (in.byte() & 1)
                f->C_Digest(s, st.buf, len, out, &outLen);
            else
                f->C_DigestUpdate(s, st.buf, len);
            break;
        case 28:
            if (in.byte() & 1)
                f->C_GenerateKey(s, &m, st.tmpl, fill(in, st), &h);
            else if (in.byte() & 1)
                f->C_WrapKey(s, &m, handle(in), handle(in), out, &outLen);
            else
                f->C_UnwrapKey(s, &m, handle(in), st.buf, len, st.tmpl, fill(in, st), &h);
            break;
        default: {
            CK_TOKEN_INFO ti;
            CK_SESSION_INFO si;
            f->C_GetTokenInfo(slot, &ti);
            f->C_GetSessionInfo(s, &si);
            // Overwrites up to 300 bytes of st.out, and with them an earlier signature.
            f->C_GenerateRandom(s, st.out, len);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static char dir[64];
    // Runs once per process. The directory and its two key paths then serve every later input, so
    // what a call stores there can be met again.
    if (dir[0] == '\0') {
        std::snprintf(dir, sizeof dir, "/tmp/fuzz-kfp11-XXXXXX");
        if (mkdtemp(dir) == nullptr) return 0;
        char conf[128];
        std::snprintf(conf, sizeof conf, "%s/kfp11.conf", dir);
        FILE* c = std::fopen(conf, "w");
        if (c == nullptr) return 0;
        std::fprintf(c, "[slot]\npath = %s/a.key\n[slot]\npath = %s/b.key\nlabel = B\n", dir, dir);
        std::fclose(c);
        // Must come before C_Initialize below, so that the setting is in place when the module
        // starts.
        setenv("KFP11_CONFIG", conf, 1);
    }
    static State st;
    // Clearing also wipes f, so the function list is fetched afterwards.
    std::memset(&st, 0, sizeof st);
    if (C_GetFunctionList(&st.f) != CKR_OK || st.f->C_Initialize(nullptr) != CKR_OK) std::abort();
    Input in = {data, size};
    // The cap of 64 steps bounds the time one input takes; bytes left over are ignored.
    for (int steps = 0; in.n > 0 && steps < 64; ++steps) step(in, st);
    // Sessions may still be open here. Finalizing must succeed, or the next input's C_Initialize
    // would find the module already initialized.
    if (st.f->C_Finalize(nullptr) != CKR_OK) std::abort();
    return 0;
}
