/*
 * kfprov_result.h - the English text of every KfResult, for hosts that report failures to people.
 *
 * Header-only on purpose: the text lives in the host, so the library's export list stays the
 * same and a host may show the texts of a newer header with an older library.
 */
#ifndef KFPROV_RESULT_H
#define KFPROV_RESULT_H

#include "kfprov.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kf_ResultText - a short English sentence fragment for rc; "unknown result" for a code this
 * header does not know. The text is static and never null. */
static inline const char* Kf_ResultText(KfResult rc) {
    static const struct {
        KfResult code;
        const char* text;
    } ROWS[] = {
        {KF_OK,                      "success"},
        {KF_ERR_CANCELLED,           "cancelled at the file prompt"},
        {KF_ERR_NO_MEMORY,           "out of memory or no random source"},
        {KF_ERR_BUFFER_TOO_SMALL,    "too large for its place"},
        {KF_ERR_BAD_PADDING,         "bad padding or malformed block"},
        {KF_ERR_RSA_FAILED,          "RSA operation failed (or unsupported key size)"},
        {KF_ERR_NULL_HANDLE,         "no device"},
        {KF_ERR_NOT_LOGGED_IN,       "not logged in"},
        {KF_ERR_BAD_SIGNATURE,       "signature does not match the data"},
        {KF_ERR_MALFORMED_SIGNATURE, "signature malformed or made with another key"},
        {KF_ERR_NOT_RSA_KEY,         "not an RSA key"},
        {KF_ERR_NO_PRIVATE_KEY,      "no private key in that key pair"},
        {KF_ERR_NO_PUBLIC_KEY,       "no public key in that key pair"},
        {KF_ERR_BLOCK_TYPE,          "PKCS#1 block type above 2"},
        {KF_ERR_DATA_TOO_LONG,       "data too long for the key"},
        {KF_ERR_OID_LENGTH,          "object identifier length out of range"},
        {KF_ERR_DER_LENGTH,          "DER element longer than its input"},
        {KF_ERR_DER_TAG,             "unexpected DER tag"},
        {KF_ERR_DER_MALFORMED,       "malformed DER"},
        {KF_ERR_UNSUPPORTED_ALG,     "unsupported algorithm"},
        {KF_ERR_UNKNOWN_OID,         "unknown object identifier"},
        {KF_ERR_BAD_ARGUMENT,        "bad or missing argument"},
        {KF_ERR_CERT_SLOT_EMPTY,     "certificate slot empty"},
        {KF_ERR_FILE_WRITE,          "the key file cannot be written"},
        {KF_ERR_FILE_FORMAT,         "not a key file (wrong size or header)"},
        {KF_ERR_FILE_DAMAGED,        "the key file is damaged"},
        {KF_ERR_FILE_OPEN,           "the key file cannot be opened"},
        {KF_ERR_INDEX_RANGE,         "key or slot index out of range"},
        {KF_ERR_WRONG_PIN,           "wrong PIN"},
    };
    unsigned i;
    for (i = 0; i < sizeof ROWS / sizeof ROWS[0]; ++i)
        if (ROWS[i].code == rc) return ROWS[i].text;
    return "unknown result";
}

#ifdef __cplusplus
}
#endif

#endif /* KFPROV_RESULT_H */
