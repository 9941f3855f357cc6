// ops.h - the cryptographic operations of a session: sign and verify, encrypt and decrypt,
// wrap and unwrap, digests, key generation and random bytes.
//
// Operation state follows the standard: an Init while the same kind of operation is active is
// CKR_OPERATION_ACTIVE, a call without Init CKR_OPERATION_NOT_INITIALIZED; an output too small
// (CKR_BUFFER_TOO_SMALL) and a length query (null output) leave the operation active, every
// other result ends it. A single-part call after an update is CKR_OPERATION_ACTIVE.
#pragma once

#include "mechanisms.h"
#include "objects.h"

namespace kfp11 {

// Ops_TokenKey resolves a key handle for an RSA operation that needs a key of `kind`; on
// success *pair is 1 or 2.
CK_RV Ops_TokenKey(SessionRef& ref, CK_OBJECT_HANDLE key, Kind kind, int* pair);

CK_RV Sign_Init(SessionRef& ref, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key, bool verify);
CK_RV Sign_Single(SessionRef& ref, const u8* data, CK_ULONG len, u8* sig, CK_ULONG_PTR sigLen);
CK_RV Sign_Update(SessionRef& ref, Operation& op, const u8* part, CK_ULONG len);
CK_RV Sign_Final(SessionRef& ref, u8* sig, CK_ULONG_PTR sigLen);
CK_RV Verify_Single(SessionRef& ref, const u8* data, CK_ULONG len, const u8* sig, CK_ULONG sigLen);
CK_RV Verify_Final(SessionRef& ref, const u8* sig, CK_ULONG sigLen);

CK_RV Digest_Init(SessionRef& ref, CK_MECHANISM_PTR mechanism);
CK_RV Digest_Single(SessionRef& ref, const u8* data, CK_ULONG len, u8* out, CK_ULONG_PTR outLen);
CK_RV Digest_Update(SessionRef& ref, const u8* part, CK_ULONG len);
CK_RV Digest_Final(SessionRef& ref, u8* out, CK_ULONG_PTR outLen);

CK_RV Crypt_Init(SessionRef& ref, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key, bool encrypt);
CK_RV Crypt_Single(SessionRef& ref, bool encrypt, const u8* in, CK_ULONG inLen, u8* out,
                   CK_ULONG_PTR outLen);
CK_RV Crypt_Update(SessionRef& ref, bool encrypt, const u8* in, CK_ULONG inLen, u8* out,
                   CK_ULONG_PTR outLen);
CK_RV Crypt_Final(SessionRef& ref, bool encrypt, u8* out, CK_ULONG_PTR outLen);

CK_RV Keys_GenerateKeyPair(SessionRef& ref, CK_MECHANISM_PTR mechanism,
                           const CK_ATTRIBUTE* pub, CK_ULONG pubCount,
                           const CK_ATTRIBUTE* priv, CK_ULONG privCount,
                           CK_OBJECT_HANDLE_PTR pubKey, CK_OBJECT_HANDLE_PTR privKey);
CK_RV Keys_GenerateKey(SessionRef& ref, CK_MECHANISM_PTR mechanism, const CK_ATTRIBUTE* attrs,
                       CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
CK_RV Keys_CreateObject(SessionRef& ref, const CK_ATTRIBUTE* attrs, CK_ULONG count,
                        CK_OBJECT_HANDLE_PTR object);
CK_RV Keys_DestroyObject(SessionRef& ref, CK_OBJECT_HANDLE object);
CK_RV Keys_Wrap(SessionRef& ref, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE wrappingKey,
                CK_OBJECT_HANDLE key, u8* out, CK_ULONG_PTR outLen);
CK_RV Keys_Unwrap(SessionRef& ref, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE unwrappingKey,
                  const u8* wrapped, CK_ULONG wrappedLen, const CK_ATTRIBUTE* attrs,
                  CK_ULONG count, CK_OBJECT_HANDLE_PTR key);

// Random_Generate fills out from the token's random source (the OS's, through the provider).
CK_RV Random_Generate(SessionRef& ref, u8* out, CK_ULONG len);

// Ops_RsaResult maps a provider result of an RSA operation onto the standard's codes.
CK_RV Ops_RsaResult(KfResult rc);

}  // namespace kfp11
