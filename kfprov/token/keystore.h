// keystore.h - loading, sealing, saving and unlocking the key-file image, and unpacking its
// private keys.
//
// The image in memory is "sealed" as read from the file (protected area encrypted, digests
// valid) or "open" after an unlock (protected area in plaintext). Saving always seals a copy,
// so the image in memory keeps its plaintext.
#pragma once

#include "kfprov.h"

namespace kf {

struct DeviceContext;

// KeyStore_Load reads a key file into image. path (KF_MAX_PATH bytes, in/out) names the file;
// when it is empty or the file cannot be read as an image, the user is asked once
// (PROMPT_OPEN). Results: 0; 1 cancelled (path unchanged); 65 the chosen file is too short or
// has a wrong imageLength; 67 it cannot be opened. path receives the path tried except on 1.
KfResult KeyStore_Load(KeyImage& image, char* path);

// KeyStore_Save seals a copy of image under pin and writes it atomically. flags & OPEN_CREATE
// selects create mode: the user is always asked for the name (PROMPT_CREATE), pre-filled with
// path; in save mode an empty path asks (PROMPT_SAVE, pre-filled "*.key"). On success the
// image's pinVerifier becomes that of pin. Results: 0; 1 cancelled (nothing written, path
// unchanged); 2; 64 cannot write (image unchanged, the previous file whole, path receives the
// path tried).
KfResult KeyStore_Save(KeyImage& image, char* path, const char* pin, u32 flags);

// KeyStore_Unlock checks and decrypts a sealed image in place: imageDigest (66), pinVerifier
// (168), decryption, privateDigest (66), private-key slot lengths within their slots (66).
// Results: 0, 2, 66, 168; on failure the image is byte for byte as before.
KfResult KeyStore_Unlock(KeyImage& image, const char* pin);

// KeyStore_Seal turns an open image into its sealed form under pin, in place.
void KeyStore_Seal(KeyImage& image, const char* pin);

// KeyStore_UnpackPrivateKeys decodes both private-key slots of the open image into
// privateKeys, each value right-aligned in its L or L/2 window, and sets CAP_PRIVKEYk for keys
// of 1024 bits or more. An empty slot leaves its record zero. Results: 0, a decoder's result.
KfResult KeyStore_UnpackPrivateKeys(DeviceContext& ctx);

}  // namespace kf
