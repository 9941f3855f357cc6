// crypt.cpp - encryption and decryption: RSA PKCS #1 v1.5 with the token's key pairs, and the
// DES3, IDEA and RC4 session keys.
//
// The token's bulk calls run one message at a time, with a zero IV and always padded; the
// standard's modes take the caller's IV, come padded or not and run in parts, so the module
// runs the same ciphers of the project's crypto library itself and keeps the chaining value.
#include "ops.h"

#include "secure.h"

namespace kfp11 {
namespace {

using CbcFn = u32 (*)(const u8* in, u8* out, int length, const u8* iv, const u8* key, u32 encrypt);

u32 des3Cbc(const u8* in, u8* out, int length, const u8* iv, const u8* key, u32 encrypt) {
    return kf::Des3_Cbc(in, out, length, iv, key, encrypt);
}
u32 ideaCbc(const u8* in, u8* out, int length, const u8* iv, const u8* key, u32 encrypt) {
    return kf::Idea_Cbc(in, out, length, iv, key, encrypt);
}

struct CipherRow {
    CK_MECHANISM_TYPE mechanism;
    CK_KEY_TYPE keyType;
    bool padded;
    CbcFn cbc;                  // null: the RC4 stream
};
// mechanism         keyType   padded  cbc
constexpr CipherRow CIPHERS[] = {
    {CKM_DES3_CBC,     CKK_DES3, false,  des3Cbc},
    {CKM_DES3_CBC_PAD, CKK_DES3, true,   des3Cbc},
    {CKM_IDEA_CBC,     CKK_IDEA, false,  ideaCbc},
    {CKM_IDEA_CBC_PAD, CKK_IDEA, true,   ideaCbc},
    {CKM_RC4,          CKK_RC4,  false,  nullptr},
};

const CipherRow* cipherOf(CK_MECHANISM_TYPE m) {
    for (const CipherRow& row : CIPHERS)
        if (row.mechanism == m) return &row;
    return nullptr;
}

constexpr CK_ULONG CHUNK = 1UL << 20;   // a multiple of the block, within the ciphers' int

// runCbc passes whole blocks through the cipher and moves the chaining value on.
void runCbc(const CipherRow& row, CipherState& st, bool encrypt, const u8* in, u8* out,
            CK_ULONG len) {
    // len must be a multiple of 8, since each pass takes its last 8 ciphertext bytes as the next
    // IV; zero does nothing.
    while (len > 0) {
        CK_ULONG n = len < CHUNK ? len : CHUNK;
        u8 nextIv[8];
        // When decrypting, the next IV is the last ciphertext block of the input. update runs the
        // cipher in place, which overwrites that block, so it has to be saved first.
        if (!encrypt) std::memcpy(nextIv, in + n - 8, 8);
        row.cbc(in, out, static_cast<int>(n), st.iv, st.key, encrypt ? 1u : 0u);
        std::memcpy(st.iv, encrypt ? out + n - 8 : nextIv, 8);
        in += n;
        out += n;
        len -= n;
    }
}

// The chunks only keep the length within an int; st.rc4 carries the key stream from one chunk, and
// one call, to the next.
void runRc4(CipherState& st, const u8* in, u8* out, CK_ULONG len) {
    while (len > 0) {
        CK_ULONG n = len < CHUNK ? len : CHUNK;
        kf::Rc4_Crypt(st.rc4, static_cast<int>(n), in, out);
        in += n;
        out += n;
        len -= n;
    }
}

// updateLength: the bytes an update of inLen gives out. Decryption with padding keeps the
// last whole block back, for it may end in the padding.
CK_ULONG updateLength(const CipherRow& row, const CipherState& st, bool encrypt, CK_ULONG inLen) {
    if (row.cbc == nullptr) return inLen;
    // With 3 bytes held and 13 arriving, total is 16: encryption gives out 16 and holds none,
    // padded decryption gives out 8 and holds 8. With 12 arriving, total is 15, and both give out
    // 8 and hold 7.
    CK_ULONG total = st.heldLen + inLen;
    CK_ULONG whole = total / 8 * 8;
    if (!encrypt && row.padded && whole == total && whole != 0) whole -= 8;
    return whole;
}

// update runs the cipher over held bytes and input; out receives updateLength bytes.
CK_RV update(const CipherRow& row, CipherState& st, bool encrypt, const u8* in, CK_ULONG inLen,
             u8* out) {
    if (row.cbc == nullptr) {
        runRc4(st, in, out, inLen);
        return CKR_OK;
    }
    CK_ULONG outN = updateLength(row, st, encrypt, inLen);
    CK_ULONG total = st.heldLen + inLen;
    // The cipher needs the held bytes and the input in one run. The work copy also means that out
    // is not written until the whole input has been read, so the two may overlap on this path.
    kf::Scratch work;
    if (!work.alloc(total == 0 ? 1 : total)) return CKR_HOST_MEMORY;
    std::memcpy(work.data(), st.held, st.heldLen);
    if (inLen != 0) std::memcpy(work.data() + st.heldLen, in, inLen);
    runCbc(row, st, encrypt, work.data(), work.data(), outN);
    if (outN != 0) std::memcpy(out, work.data(), outN);
    st.heldLen = static_cast<u32>(total - outN);
    std::memcpy(st.held, work.data() + outN, st.heldLen);
    return CKR_OK;
}

// final finishes the message into out (at most 8 bytes); *outN is what it wrote.
CK_RV final(const CipherRow& row, CipherState& st, bool encrypt, u8 out[8], CK_ULONG* outN) {
    *outN = 0;
    if (row.cbc == nullptr) return CKR_OK;
    if (!row.padded) {
        if (st.heldLen == 0) return CKR_OK;
        return encrypt ? CKR_DATA_LEN_RANGE : CKR_ENCRYPTED_DATA_LEN_RANGE;
    }
    u8 block[8];
    if (encrypt) {
        // Three held bytes give pad 5 and five bytes of 05. With nothing held, pad is 8 and a
        // whole block of 08 is added, so decryption finds padding to remove even then.
        u8 pad = static_cast<u8>(8 - st.heldLen);
        std::memcpy(block, st.held, st.heldLen);
        std::memset(block + st.heldLen, pad, pad);
        runCbc(row, st, true, block, out, 8);
        *outN = 8;
        return CKR_OK;
    }
    // updateLength keeps a full block back, so anything but 8 held bytes means the ciphertext was
    // empty or not a multiple of 8.
    if (st.heldLen != 8) return CKR_ENCRYPTED_DATA_LEN_RANGE;
    runCbc(row, st, false, st.held, block, 8);
    u8 pad = block[7];
    bool bad = pad == 0 || pad > 8;
    // A pad outside 1 to 8 is bad already; the loop then starts at 7, because 8 - pad would wrap
    // for a value such as 200. For pad 3 it checks bytes 5 to 7, and 5 bytes of message remain.
    for (u32 i = 8 - (bad ? 1u : pad); i < 8; ++i) bad = bad || block[i] != pad;
    if (bad) return CKR_ENCRYPTED_DATA_INVALID;
    *outN = 8u - pad;
    std::memcpy(out, block, *outN);
    kf::Platform_Wipe(block, sizeof block);
    return CKR_OK;
}

// Used for outcomes that finish the operation. A length query or a short buffer returns without
// it, so the caller can call again.
CK_RV endWith(Operation& op, CK_RV rv) {
    Module_EndOperation(op);
    return rv;
}

CK_RV initCipher(SessionRef& ref, Operation& op, const CipherRow& row, CK_MECHANISM_PTR m,
                 CK_OBJECT_HANDLE key, bool encrypt) {
    ObjectView view;
    if (Object_View(ref, key, view) != CKR_OK) return CKR_KEY_HANDLE_INVALID;
    if (view.kind != Kind::SecretKey || view.secret->keyType != row.keyType)
        return CKR_KEY_TYPE_INCONSISTENT;
    if (!(encrypt ? view.secret->encrypt : view.secret->decrypt))
        return CKR_KEY_FUNCTION_NOT_PERMITTED;
    if (row.cbc != nullptr ? (m->pParameter == nullptr || m->ulParameterLen != 8)
                           : m->ulParameterLen != 0)
        return CKR_MECHANISM_PARAM_INVALID;
    // Runs after the checks, so a refused init leaves op alone. Nothing below sets heldLen or
    // multiPart, so a new message relies on this call to leave them zero.
    Module_EndOperation(op);
    CipherState& st = op.cipher;
    std::memcpy(st.key, view.secret->value, view.secret->valueLen);
    st.keyLen = view.secret->valueLen;
    if (row.cbc != nullptr) std::memcpy(st.iv, m->pParameter, 8);
    else kf::Rc4_SetKey(st.rc4, st.key, st.keyLen);
    return CKR_OK;
}

// The RSA operations run on the token: encryption under the pair's public key, decryption
// with implicit rejection (a bad block gives a substitute message, never a distinct error).
CK_RV rsaSingle(SessionRef& ref, Operation& op, bool encrypt, const u8* in, CK_ULONG inLen,
                u8* out, CK_ULONG_PTR outLen) {
    static constexpr u8 NOTHING[1] = {0};
    // Only an empty input can be null here, as Crypt_Single has checked; the token call still gets
    // a valid pointer.
    if (in == nullptr) in = NOTHING;
    if (encrypt) {
        // PKCS #1 v1.5 framing takes at least 11 bytes, so a 128-byte modulus would carry at most
        // 117.
        if (inLen > MODULUS_LEN - 11) return endWith(op, CKR_DATA_LEN_RANGE);
        bool writeNow;
        // The output size is known in advance, so a length query is answered without a token call.
        // op then stays active unless the arguments were bad.
        CK_RV rv = lengthOut(out, outLen, MODULUS_LEN, writeNow);
        if (!writeNow) return rv == CKR_ARGUMENTS_BAD ? endWith(op, rv) : rv;
        u32 n = MODULUS_LEN;
        return endWith(op, Ops_RsaResult(Crypt_PublicEncrypt(ref.slot->device, in,
                                                             static_cast<u32>(inLen),
                                                             static_cast<u32>(op.pair), out, &n,
                                                             nullptr, 0)));
    }
    if (inLen != MODULUS_LEN) return endWith(op, CKR_ENCRYPTED_DATA_LEN_RANGE);
    kf::Wiped<u8[MODULUS_LEN]> plain;
    u32 n = MODULUS_LEN;
    // The message length is known only after decryption, so a length query also runs the private
    // key, and the repeated call runs it again.
    KfResult rc = Crypt_PrivateDecrypt(ref.slot->device, in, MODULUS_LEN,
                                       static_cast<u32>(op.pair), *plain, &n);
    if (rc != KF_OK) return endWith(op, Ops_RsaResult(rc));
    bool writeNow;
    CK_RV rv = lengthOut(out, outLen, n, writeNow);
    if (!writeNow) return rv == CKR_ARGUMENTS_BAD ? endWith(op, rv) : rv;
    std::memcpy(out, *plain, n);
    return endWith(op, CKR_OK);
}

}  // namespace

CK_RV Crypt_Init(SessionRef& ref, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key, bool encrypt) {
    Operation& op = encrypt ? ref.session->encrypt : ref.session->decrypt;
    if (op.active) return CKR_OPERATION_ACTIVE;
    if (CK_RV rv = Mechanism_Allows(mechanism, encrypt ? CKF_ENCRYPT : CKF_DECRYPT); rv != CKR_OK)
        return rv;
    if (mechanism->mechanism == CKM_RSA_PKCS) {
        if (mechanism->ulParameterLen != 0) return CKR_MECHANISM_PARAM_INVALID;
        int pair = 0;
        if (CK_RV rv = Ops_TokenKey(ref, key, encrypt ? Kind::PublicKey : Kind::PrivateKey, &pair);
            rv != CKR_OK)
            return rv;
        Module_EndOperation(op);
        op.pair = pair;
    } else {
        const CipherRow* row = cipherOf(mechanism->mechanism);
        if (row == nullptr) return CKR_MECHANISM_INVALID;
        if (CK_RV rv = initCipher(ref, op, *row, mechanism, key, encrypt); rv != CKR_OK) return rv;
    }
    op.mechanism = mechanism->mechanism;
    op.key = key;
    op.active = true;
    return CKR_OK;
}

CK_RV Crypt_Single(SessionRef& ref, bool encrypt, const u8* in, CK_ULONG inLen, u8* out,
                   CK_ULONG_PTR outLen) {
    Operation& op = encrypt ? ref.session->encrypt : ref.session->decrypt;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    // After a first update, the held bytes and the IV belong to a message under way, so a single
    // call is refused and that message stays active.
    if (op.multiPart) return CKR_OPERATION_ACTIVE;
    if ((in == nullptr && inLen != 0) || outLen == nullptr) return endWith(op, CKR_ARGUMENTS_BAD);
    if (op.mechanism == CKM_RSA_PKCS) return rsaSingle(ref, op, encrypt, in, inLen, out, outLen);
    // Cannot be null: Crypt_Init activates a non-RSA operation only with a mechanism from the
    // table.
    const CipherRow& row = *cipherOf(op.mechanism);
    // Padded encryption takes any length. The other block modes need a multiple of 8, and padded
    // decryption at least one block, so 13 bytes fail under CKM_DES3_CBC but encrypt to 16 under
    // CKM_DES3_CBC_PAD.
    if (row.cbc != nullptr && (inLen % 8 != 0 || (!encrypt && row.padded && inLen == 0)) &&
        !(encrypt && row.padded))
        return endWith(op, encrypt ? CKR_DATA_LEN_RANGE : CKR_ENCRYPTED_DATA_LEN_RANGE);
    // The whole message runs on a copy of the state, so a length query changes nothing.
    kf::Wiped<CipherState> st;
    *st = op.cipher;
    kf::Scratch result;
    CK_ULONG mainLen = updateLength(row, *st, encrypt, inLen);
    // The extra 8 bytes are for final. Encrypting 13 bytes with padding gives mainLen 8 and a tail
    // of 8; decrypting 16 padded bytes gives mainLen 8 and a tail of 0 to 7.
    if (!result.alloc(mainLen + 8)) return endWith(op, CKR_HOST_MEMORY);
    if (CK_RV rv = update(row, *st, encrypt, in, inLen, result.data()); rv != CKR_OK)
        return endWith(op, rv);
    CK_ULONG tail = 0;
    if (CK_RV rv = final(row, *st, encrypt, result.data() + mainLen, &tail); rv != CKR_OK)
        return endWith(op, rv);
    bool writeNow;
    CK_RV rv = lengthOut(out, outLen, mainLen + tail, writeNow);
    if (!writeNow) return rv;
    if (mainLen + tail != 0) std::memcpy(out, result.data(), mainLen + tail);
    return endWith(op, CKR_OK);
}

CK_RV Crypt_Update(SessionRef& ref, bool encrypt, const u8* in, CK_ULONG inLen, u8* out,
                   CK_ULONG_PTR outLen) {
    Operation& op = encrypt ? ref.session->encrypt : ref.session->decrypt;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if ((in == nullptr && inLen != 0) || outLen == nullptr) return endWith(op, CKR_ARGUMENTS_BAD);
    if (op.mechanism == CKM_RSA_PKCS) return endWith(op, CKR_FUNCTION_NOT_SUPPORTED);
    const CipherRow& row = *cipherOf(op.mechanism);
    bool writeNow;
    // The length check comes before the state is touched, so a query or a short buffer consumes no
    // input and the same part can be sent again.
    CK_RV rv = lengthOut(out, outLen, updateLength(row, op.cipher, encrypt, inLen), writeNow);
    if (!writeNow) return rv;
    op.multiPart = true;
    rv = update(row, op.cipher, encrypt, in, inLen, out);
    return rv == CKR_OK ? rv : endWith(op, rv);
}

CK_RV Crypt_Final(SessionRef& ref, bool encrypt, u8* out, CK_ULONG_PTR outLen) {
    Operation& op = encrypt ? ref.session->encrypt : ref.session->decrypt;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (outLen == nullptr) return endWith(op, CKR_ARGUMENTS_BAD);
    if (op.mechanism == CKM_RSA_PKCS) return endWith(op, CKR_FUNCTION_NOT_SUPPORTED);
    const CipherRow& row = *cipherOf(op.mechanism);
    // final moves the IV on when it runs a block, so it works on a copy. A length query leaves
    // op.cipher as it was, and the next call gets the same tail.
    kf::Wiped<CipherState> st;
    *st = op.cipher;
    u8 tail[8];
    CK_ULONG n = 0;
    if (CK_RV rv = final(row, *st, encrypt, tail, &n); rv != CKR_OK) return endWith(op, rv);
    bool writeNow;
    CK_RV rv = lengthOut(out, outLen, n, writeNow);
    if (!writeNow) return rv;
    std::memcpy(out, tail, n);
    kf::Platform_Wipe(tail, sizeof tail);
    return endWith(op, CKR_OK);
}

}  // namespace kfp11
