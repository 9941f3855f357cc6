// Elliptic-curve public points, signature values and encrypted values.
#include <cstring>

#include "buffer.h"
#include "der_records.h"
#include "der_schema.h"
#include "ecc.h"

namespace kf {
namespace {

// Copies EC points in and out of their encoded form and converts groups of equal-width numbers to
// and from DER structures. Both number routines treat the structure as a plain array of DerBlob,
// so a struct type fits only if its record is exactly count blobs in a row.
constexpr u8 POINT_UNCOMPRESSED = 0x04;
constexpr u32 MAX_NUMBERS = 4;

}  // namespace

// No 04 is added; the caller supplies the point already encoded.
KfResult Ecc_EncodePublicKey(const u8* point, u32 pointLen, u8* out, u32* outLen) {
    if (point == nullptr && pointLen != 0) return KF_ERR_BAD_ARGUMENT;
    return Buf_CopyOut(out, outLen, point, pointLen);
}

KfResult Ecc_DecodePublicKey(const u8* encoded, u32 encodedLen, u8* out, u32* outLen) {
    if (encoded == nullptr || encodedLen == 0) return KF_ERR_BAD_ARGUMENT;
    // Only uncompressed points pass; a 65-byte point yields 64 bytes of coordinates.
    if (encoded[0] != POINT_UNCOMPRESSED) return KF_ERR_BAD_PADDING;
    return Buf_CopyOut(out, outLen, encoded + 1, encodedLen - 1);
}

KfResult Ecc_EncodeNumbers(u32 structType, const u8* const* numbers, u32 count, u32 componentLen,
                           u8* out, u32* outLen) {
    DerBlob record[MAX_NUMBERS] = {};
    if (count > MAX_NUMBERS) return KF_ERR_BAD_ARGUMENT;
    for (u32 i = 0; i < count; ++i) {
        if (numbers[i] == nullptr) return KF_ERR_BAD_ARGUMENT;
        record[i] = DerBlob{componentLen, numbers[i]};
    }
    return X509_EncodeObject(KF_ENCODING_DER, structType, record, out, outLen);
}

// count * maxComponent must not exceed ECC_WORK_SIZE: 2 * 128 and 4 * 64 both give 256.
KfResult Ecc_DecodeNumbers(u32 structType, u32 count, u32 maxComponent, const u8* der,
                           u32 derLen, u8* out, u32* outLen) {
    if (der == nullptr || count > MAX_NUMBERS) return KF_ERR_BAD_ARGUMENT;
    void* object = nullptr;
    if (KfResult rc = X509_DecodeObject(KF_ENCODING_DER, structType, der, &derLen,
                                        DECODE_NOCOPY, &object);
        rc != KF_OK)
        return rc;
    DerBlob numbers[MAX_NUMBERS] = {};
    std::memcpy(numbers, object, count * sizeof(DerBlob));
    u32 width = 0;
    for (u32 i = 0; i < count; ++i)
        if (numbers[i].length > width) width = numbers[i].length;
    KfResult rc = KF_ERR_DER_MALFORMED;
    if (width <= maxComponent) {
        // Each number right-aligned in its slot, zeros on its left.
        u8 work[ECC_WORK_SIZE] = {};
        // With lengths 31 and 32 the width is 32: the first number starts at 1, the second at 32,
        // and 64 bytes go out.
        for (u32 i = 0; i < count; ++i)
            if (numbers[i].length != 0)
                std::memcpy(work + (i + 1) * width - numbers[i].length, numbers[i].data,
                            numbers[i].length);
        rc = Buf_CopyOut(out, outLen, work, count * width);
    }
    // Freed only after the copy, on success and failure alike.
    ASN_FreeObject(object);
    return rc;
}

}  // namespace kf
