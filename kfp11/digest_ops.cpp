// digest_ops.cpp - C_Digest and its multi-part form.
#include "ops.h"

namespace kfp11 {

// Runs the session's one digest operation: start it, feed it whole or in parts, hand out the
// result. The state sits in the session's digest record, so nothing else here does any work until
// Digest_Init has succeeded. From there either Digest_Single does the whole job, or Digest_Update
// calls are closed by Digest_Final. A finished digest or a bad argument ends a running operation;
// a length query leaves it active.
CK_RV Digest_Init(SessionRef& ref, CK_MECHANISM_PTR mechanism) {
    Operation& op = ref.session->digest;
    if (op.active) return CKR_OPERATION_ACTIVE;
    if (CK_RV rv = Mechanism_Allows(mechanism, CKF_DIGEST); rv != CKR_OK) return rv;
    const DigestAlg* alg = Digest_Find(mechanism->mechanism);
    if (alg == nullptr) return CKR_MECHANISM_INVALID;
    if (mechanism->ulParameterLen != 0) return CKR_MECHANISM_PARAM_INVALID;
    Module_EndOperation(op);
    op.mechanism = mechanism->mechanism;
    Digest_Start(op.digest, *alg);
    op.active = true;
    return CKR_OK;
}

namespace {

// Shared last step of both forms. When lengthOut says not to write yet, the operation survives
// unless the arguments were bad, so the caller can come back with a large enough buffer.
CK_RV finish(Operation& op, u8* out, CK_ULONG_PTR outLen) {
    bool writeNow;
    CK_RV rv = lengthOut(out, outLen, op.digest.alg->length, writeNow);
    if (!writeNow) {
        if (rv == CKR_ARGUMENTS_BAD) Module_EndOperation(op);
        return rv;
    }
    u8 digest[MAX_DIGEST];
    u32 n = op.digest.alg->length;
    Digest_Finish(op.digest, digest);
    std::memcpy(out, digest, n);
    Module_EndOperation(op);
    return CKR_OK;
}

}  // namespace

CK_RV Digest_Single(SessionRef& ref, const u8* data, CK_ULONG len, u8* out, CK_ULONG_PTR outLen) {
    Operation& op = ref.session->digest;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (op.multiPart) return CKR_OPERATION_ACTIVE;
    if ((data == nullptr && len != 0) || outLen == nullptr) {
        Module_EndOperation(op);
        return CKR_ARGUMENTS_BAD;
    }
    // A length query must leave the data unhashed: the call is repeated with the same data.
    if (out == nullptr || *outLen < op.digest.alg->length) return finish(op, out, outLen);
    Digest_Feed(op.digest, data, len);
    return finish(op, out, outLen);
}

CK_RV Digest_Update(SessionRef& ref, const u8* part, CK_ULONG len) {
    Operation& op = ref.session->digest;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (part == nullptr && len != 0) {
        Module_EndOperation(op);
        return CKR_ARGUMENTS_BAD;
    }
    // Set even for an empty part; from here on Digest_Single refuses the operation.
    op.multiPart = true;
    Digest_Feed(op.digest, part, len);
    return CKR_OK;
}

CK_RV Digest_Final(SessionRef& ref, u8* out, CK_ULONG_PTR outLen) {
    Operation& op = ref.session->digest;
    if (!op.active) return CKR_OPERATION_NOT_INITIALIZED;
    return finish(op, out, outLen);
}

}  // namespace kfp11
