// key_image.h - the byte layout of the key file and its protected area.
#pragma once

#include <cstddef>

#include "kfprov.h"

namespace kf {

constexpr u32 IMAGE_SIZE = KF_KEY_IMAGE_SIZE;
constexpr u32 PRIVATE_DER_MAX = 620;
constexpr u32 CERT_MAX = 2048;

// The protected area: both private-key slots and privateDigest, stored IDEA-ECB encrypted.
constexpr u32 PROTECTED_BEGIN = 320;
constexpr u32 PROTECTED_LEN = 1264;                // 158 blocks of 8 bytes
// privateDigest covers the two private-key slots in plaintext.
constexpr u32 PRIVATE_SLOTS_LEN = 1248;
// imageDigest covers everything before itself.
constexpr u32 DIGESTED_LEN = 7740;

static_assert(sizeof(KeyImage) == IMAGE_SIZE);
static_assert(offsetof(KeyImage, imageLength) == 0);
static_assert(offsetof(KeyImage, magic) == 4);
static_assert(offsetof(KeyImage, reserved) == 16);
static_assert(offsetof(KeyImage, salt) == 32);
static_assert(offsetof(KeyImage, pinVerifier) == 48);
static_assert(offsetof(KeyImage, publicKey) == 64);
static_assert(offsetof(KeyImage, publicKey) + 128 == 192);
static_assert(offsetof(KeyImage, privateKeySlot) == PROTECTED_BEGIN);
static_assert(offsetof(KeyImage, privateKeySlot) + sizeof(KfPrivateKeySlot) == 944);
static_assert(offsetof(KeyImage, privateDigest) == PROTECTED_BEGIN + PRIVATE_SLOTS_LEN);
static_assert(offsetof(KeyImage, certSlot) == PROTECTED_BEGIN + PROTECTED_LEN);
static_assert(offsetof(KeyImage, certSlot) + sizeof(KfCertSlot) == 3636);
static_assert(offsetof(KeyImage, certSlot) + 2 * sizeof(KfCertSlot) == 5688);
static_assert(offsetof(KeyImage, imageDigest) == DIGESTED_LEN);
static_assert(PROTECTED_LEN % 8 == 0);
// The integers of the file are little-endian; so are the targets, which read them in place.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

inline u8* ImageBytes(KeyImage& image) { return reinterpret_cast<u8*>(&image); }
inline const u8* ImageBytes(const KeyImage& image) {
    return reinterpret_cast<const u8*>(&image);
}

}  // namespace kf
