// sign.cpp - signatures with the token's key pairs. The token signs; verification is the
// module's own: it re-encodes the block the signature must hold (RFC 8017 8.2.2) and compares
// it whole, so no other padding or DigestInfo passes.
#include "ops.h"

#include "rsa.h"
#include "secure.h"
#include "token.h"

namespace kfp11 {
namespace {

// Carries a session's signing and verification from Init, through optional updates, to a Single or
// Final call. Signing ends in a token call that takes either the message or a digest with its
// algorithm. Verifying reads the public key from the token, applies it to the signature and
// compares the result with a block built here. Signing and verifying keep separate Operation
// records, so both can be active in one session. Results that end an operation pass through
// finishOp, while size queries and short buffers bypass it so that the caller can try again.
constexpr CK_ULONG MAX_PKCS1_DATA = MODULUS_LEN - 11;

bool isSignMechanism(CK_MECHANISM_TYPE m) {
    return m == CKM_RSA_PKCS || Digest_OfSignature(m) != nullptr;
}

// signHash hands a digest to the token under its signature algorithm.
CK_RV signHash(SessionRef& ref, const Operation& op, const DigestAlg& alg, const u8* digest,
               u8* sig) {
    u32 n = MODULUS_LEN;
    return Ops_RsaResult(Crypt_SignHash(ref.slot->device, digest, alg.length, alg.signAlg,
                                        static_cast<u32>(op.pair), sig, &n));
}

// signSingle: CKM_RSA_PKCS signs a DigestInfo the caller made: the token makes the same block
// from the digest and its algorithm, so only DigestInfos of the digests it knows are accepted.
CK_RV signSingle(SessionRef& ref, Operation& op, const u8* data, CK_ULONG len, u8* sig) {
    if (op.mechanism == CKM_RSA_PKCS) {
        if (len > MAX_PKCS1_DATA) return CKR_DATA_LEN_RANGE;
        const DigestAlg* alg = Digest_MatchDigestInfo(data, len);
        if (alg == nullptr) return CKR_DATA_INVALID;
        // Steps over the DigestInfo header so that only the bare digest is passed on; alg now
        // stands for what the header said.
        return signHash(ref, op, *alg, data + alg->prefixLen, sig);
    }
    // The lookup cannot be null here, because Sign_Init admits only CKM_RSA_PKCS and mechanisms
    // for which it finds an algorithm.
    const DigestAlg& alg = *Digest_OfSignature(op.mechanism);
    static constexpr u8 NOTHING[1] = {0};
    // Null data arrives here only with length 0, the empty message; the later calls then still get
    // a valid pointer.
    if (data == nullptr) data = NOTHING;
    // The token hashes the message only when it can for this algorithm and the length fits its
    // u32; otherwise the digest is made here.
    if (alg.tokenHashes && fitsU32(len)) {
        u32 n = MODULUS_LEN;
        return Ops_RsaResult(Crypt_Sign(ref.slot->device, data, static_cast<u32>(len),
                                        alg.signAlg, static_cast<u32>(op.pair), sig, &n));
    }
    kf::Wiped<DigestState> state;
    kf::Wiped<u8[MAX_DIGEST]> digest;
    Digest_Start(*state, alg);
    Digest_Feed(*state, data, len);
    Digest_Finish(*state, *digest);
    return signHash(ref, op, alg, *digest, sig);
}

// Compares big-endian numbers: the first differing byte decides, and a signature equal to the
// modulus is not below it.
bool belowModulus(const u8* sig, const u8* modulus) {
    for (u32 i = 0; i < MODULUS_LEN; ++i)
        if (sig[i] != modulus[i]) return sig[i] < modulus[i];
    return false;
}

// verifyBlock: the signature must be the encryption-block-type-1 of exactly `t`.
CK_RV verifyBlock(SessionRef& ref, int pair, const u8* t, CK_ULONG tLen, const u8* sig,
                  CK_ULONG sigLen) {
    // This limit of 117 bytes must be checked before ps is computed below, since the unsigned
    // subtraction would wrap for a long t.
    if (tLen > MAX_PKCS1_DATA) return CKR_DATA_LEN_RANGE;
    if (sig == nullptr) return CKR_ARGUMENTS_BAD;
    if (sigLen != MODULUS_LEN) return CKR_SIGNATURE_LEN_RANGE;
    u8 modulus[MODULUS_LEN];
    u32 n = MODULUS_LEN;
    if (KfResult rc = Crypt_ReadPublicKey(ref.slot->device, static_cast<u32>(pair), modulus, &n);
        rc != KF_OK)
        return Ops_RsaResult(rc);
    // RSA works modulo the modulus, so without this test a signature with the modulus added to it
    // would give the same block and pass as a second valid form.
    if (!belowModulus(sig, modulus)) return CKR_SIGNATURE_INVALID;
    u8 block[MODULUS_LEN];
    u32 blockLen = MODULUS_LEN;
    KfResult rc = kf::RSA_PublicOperation(sig, block, &blockLen, modulus, MODULUS_LEN, nullptr, 0);
    if (rc != KF_OK) return Ops_RsaResult(rc);
    u8 expected[MODULUS_LEN];
    // The padding fills what the three fixed bytes and t leave free. A 51-byte SHA-256 DigestInfo
    // gives 128 - 3 - 51 = 74 bytes of 0xFF; the longest t, 117 bytes, still leaves the 8 that
    // PKCS #1 demands.
    CK_ULONG ps = MODULUS_LEN - 3 - tLen;
    expected[0] = 0x00;
    expected[1] = 0x01;
    std::memset(expected + 2, 0xFF, ps);
    expected[2 + ps] = 0x00;
    if (tLen != 0) std::memcpy(expected + 3 + ps, t, tLen);
    u8 diff = 0;
    // The OR keeps every differing bit, so diff stays 0 only when all 128 bytes agree, padding
    // included.
    for (u32 i = 0; i < MODULUS_LEN; ++i) diff = static_cast<u8>(diff | (block[i] ^ expected[i]));
    return diff == 0 ? CKR_OK : CKR_SIGNATURE_INVALID;
}

// Wraps the digest in its algorithm's DigestInfo first, because verifyBlock compares everything
// that follows the padding.
CK_RV verifyDigest(SessionRef& ref, Operation& op, const u8* digest, const u8* sig,
                   CK_ULONG sigLen) {
    u8 info[MAX_DIGEST_INFO];
    u32 infoLen = Digest_EncodeInfo(*op.digest.alg, digest, info);
    return verifyBlock(ref, op.pair, info, infoLen, sig, sigLen);
}

// Callers compute rv as an argument, so the signing or verifying that reads op is finished before
// op is ended.
CK_RV finishOp(Operation& op, CK_RV rv) {
    Module_EndOperation(op);
    return rv;
}

}  // namespace

// A missing key and an index out of range both come back as an invalid handle, and results not
// listed become CKR_FUNCTION_FAILED.
CK_RV Ops_RsaResult(KfResult rc) {
    switch (rc) {
        case KF_OK: return CKR_OK;
        case KF_ERR_NOT_LOGGED_IN: return CKR_USER_NOT_LOGGED_IN;
        case KF_ERR_NO_PRIVATE_KEY:
        case KF_ERR_NO_PUBLIC_KEY:
        case KF_ERR_INDEX_RANGE: return CKR_KEY_HANDLE_INVALID;
        case KF_ERR_DATA_TOO_LONG: return CKR_DATA_LEN_RANGE;
        case KF_ERR_BAD_PADDING: return CKR_ENCRYPTED_DATA_INVALID;
        case KF_ERR_NO_MEMORY: return CKR_HOST_MEMORY;
        case KF_ERR_BUFFER_TOO_SMALL: return CKR_BUFFER_TOO_SMALL;
        default: return CKR_FUNCTION_FAILED;
    }
}

CK_RV Ops_TokenKey(SessionRef& ref, CK_OBJECT_HANDLE key, Kind kind, int* pair) {
    Token_Refresh(*ref.slot);
    const SlotState& slot = *ref.slot;
    if (key >= SESSION_OBJECT_BASE) {
        ObjectView view;
        // A session object that this session can see is a secret key, so it is the wrong type for
        // RSA rather than an unknown handle.
        if (Object_View(ref, key, view) == CKR_OK) return CKR_KEY_TYPE_INCONSISTENT;
        return CKR_KEY_HANDLE_INVALID;
    }
    if (key < 1 || key > 4 || slot.device == nullptr) return CKR_KEY_HANDLE_INVALID;
    Kind found = key <= 2 ? Kind::PublicKey : Kind::PrivateKey;
    // Private handles 3 and 4 map to pairs 1 and 2, so handle 4 gives p = 2.
    int p = key <= 2 ? static_cast<int>(key) : static_cast<int>(key - 2);
    u32 caps = static_cast<const KfDeviceHeader*>(slot.device)->capabilities;
    if (found == Kind::PrivateKey) {
        if (slot.login != Login::User) return CKR_USER_NOT_LOGGED_IN;
        // The capability bits of the two pairs are neighbours: pair 1 tests CAP_PRIVKEY1 itself,
        // pair 2 the next higher bit.
        if ((caps & (u32(CAP_PRIVKEY1) << (p - 1))) == 0) return CKR_KEY_HANDLE_INVALID;
    } else if ((caps & (u32(CAP_PUBKEY1) << (p - 1))) == 0) {
        return CKR_KEY_HANDLE_INVALID;
    }
    // Tested last, so a key of the wrong half is reported as such only when it exists and, if
    // private, the user is logged in.
    if (found != kind) return CKR_KEY_FUNCTION_NOT_PERMITTED;
    *pair = p;
    return CKR_OK;
}

CK_RV Sign_Init(SessionRef& ref, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key, bool verify) {
    Operation& op = verify ? ref.session->verify : ref.session->sign;
    if (op.active) return CKR_OPERATION_ACTIVE;
    if (CK_RV rv = Mechanism_Allows(mechanism, verify ? CKF_VERIFY : CKF_SIGN); rv != CKR_OK)
        return rv;
    if (!isSignMechanism(mechanism->mechanism)) return CKR_MECHANISM_INVALID;
    if (mechanism->ulParameterLen != 0) return CKR_MECHANISM_PARAM_INVALID;
    int pair = 0;
    if (CK_RV rv = Ops_TokenKey(ref, key, verify ? Kind::PublicKey : Kind::PrivateKey, &pair);
        rv != CKR_OK)
        return rv;
    // op is not touched until every check has passed, so a refused Init leaves it inactive.
    Module_EndOperation(op);
    op.mechanism = mechanism->mechanism;
    op.key = key;
    op.pair = pair;
    if (const DigestAlg* alg = Digest_OfSignature(op.mechanism)) Digest_Start(op.digest, *alg);
    op.active = true;
    return CKR_OK;
}

CK_RV Sign_Single(SessionRef& ref, const u8* data, CK_ULONG len, u8* sig, CK_ULONG_PTR sigLen) {
    Operation& op = ref.session->sign;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (op.multiPart) return CKR_OPERATION_ACTIVE;
    if (data == nullptr && len != 0) return finishOp(op, CKR_ARGUMENTS_BAD);
    bool writeNow;
    CK_RV rv = lengthOut(sig, sigLen, MODULUS_LEN, writeNow);
    // Only a null sigLen ends the operation here. A null sig gets 128 in *sigLen with CKR_OK, and
    // the next call can still sign.
    if (!writeNow) return rv == CKR_ARGUMENTS_BAD ? finishOp(op, rv) : rv;
    return finishOp(op, signSingle(ref, op, data, len, sig));
}

// The caller passes op, so the same code feeds the digest of a signature or of a verification.
CK_RV Sign_Update(SessionRef&, Operation& op, const u8* part, CK_ULONG len) {
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (part == nullptr && len != 0) return finishOp(op, CKR_ARGUMENTS_BAD);
    // A raw PKCS #1 signature covers one DigestInfo given whole.
    if (op.mechanism == CKM_RSA_PKCS) return finishOp(op, CKR_FUNCTION_NOT_SUPPORTED);
    // Set even for an empty part; from then on the single-part calls refuse and only a Final call
    // can complete the operation.
    op.multiPart = true;
    Digest_Feed(op.digest, part, len);
    return CKR_OK;
}

CK_RV Sign_Final(SessionRef& ref, u8* sig, CK_ULONG_PTR sigLen) {
    Operation& op = ref.session->sign;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (op.mechanism == CKM_RSA_PKCS) return finishOp(op, CKR_FUNCTION_NOT_SUPPORTED);
    bool writeNow;
    CK_RV rv = lengthOut(sig, sigLen, MODULUS_LEN, writeNow);
    if (!writeNow) return rv == CKR_ARGUMENTS_BAD ? finishOp(op, rv) : rv;
    kf::Wiped<u8[MAX_DIGEST]> digest;
    const DigestAlg& alg = *op.digest.alg;
    // Must come after the length check: a size query has to leave the digest state unfinished for
    // the call that really signs.
    Digest_Finish(op.digest, *digest);
    return finishOp(op, signHash(ref, op, alg, *digest, sig));
}

CK_RV Verify_Single(SessionRef& ref, const u8* data, CK_ULONG len, const u8* sig, CK_ULONG sigLen) {
    Operation& op = ref.session->verify;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (op.multiPart) return CKR_OPERATION_ACTIVE;
    // Verification has no output to size, so unlike signing, every result from here on ends the
    // operation.
    if (data == nullptr && len != 0) return finishOp(op, CKR_ARGUMENTS_BAD);
    // Raw data is compared as it stands, without the DigestInfo check that signing applies, so any
    // content up to 117 bytes can be verified.
    if (op.mechanism == CKM_RSA_PKCS)
        return finishOp(op, verifyBlock(ref, op.pair, data, len, sig, sigLen));
    u8 digest[MAX_DIGEST];
    Digest_Feed(op.digest, data, len);
    Digest_Finish(op.digest, digest);
    return finishOp(op, verifyDigest(ref, op, digest, sig, sigLen));
}

CK_RV Verify_Final(SessionRef& ref, const u8* sig, CK_ULONG sigLen) {
    Operation& op = ref.session->verify;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (op.mechanism == CKM_RSA_PKCS) return finishOp(op, CKR_FUNCTION_NOT_SUPPORTED);
    u8 digest[MAX_DIGEST];
    // With no update before it, this yields the digest of the empty message, as Sign_Init has
    // already started the state.
    Digest_Finish(op.digest, digest);
    return finishOp(op, verifyDigest(ref, op, digest, sig, sigLen));
}

}  // namespace kfp11
