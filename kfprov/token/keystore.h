// keystore.h - loading, sealing, saving and unlocking the key-file image, and unpacking its
// private keys.
//
// The image in memory is "sealed" as read from the file (protected area encrypted, digests
// valid) or "open" after an unlock (protected area in plaintext). Saving always seals a copy,
// so the image in memory keeps its plaintext.
#pragma once

#include "kfprov.h"
#include "pin.h"
#include "platform.h"

namespace kf {

struct DeviceContext;

// KeyStore_Load reads a key file into image. path (KF_MAX_PATH bytes, in/out) names the file;
// when it is empty or the file cannot be read as an image, the user is asked once
// (PROMPT_OPEN). Results: 0; 1 cancelled (path unchanged); 65 the chosen file is too short or
// has a wrong imageLength; 67 it cannot be opened. path receives the path tried except on 1.
// With stamp non-null it receives the stamp of the file read.
KfResult KeyStore_Load(KeyImage& image, char* path, FileStamp* stamp = nullptr);

// KeyStore_Save seals a copy of image under pin and writes it atomically. flags & OPEN_CREATE
// selects create mode: the user is always asked for the name (PROMPT_CREATE), pre-filled with
// path; in save mode an empty path asks (PROMPT_SAVE, pre-filled "*.key"). On success the
// image's pinVerifier becomes that of pin. Results: 0; 1 cancelled (nothing written, path
// unchanged); 2; 64 cannot write or the file is read-only (image unchanged, the previous file
// whole, path receives the path tried). The write holds the file's lock; the image replaces
// the file whole, so this is for new files: a device changes its file with KeyStore_Update.
KfResult KeyStore_Save(KeyImage& image, char* path, PinText pin, u32 flags);

// KeyStore_WriteLocked replaces the key file at path with a sealed image. The caller holds the
// file's lock, under which the temporary files of savers that died are removed first. stamp
// receives the stamp of the file written. Results: 0; 64 read-only or cannot write (the
// previous file whole, no temporary file left).
KfResult KeyStore_WriteLocked(const char* path, const KeyImage& sealed, FileStamp* stamp);

// KeyFileLock holds the exclusive lock of one key file for its lifetime.
class KeyFileLock {
public:
    KeyFileLock() = default;
    ~KeyFileLock() { Platform_ReleaseFileLock(&lock_); }
    KeyFileLock(const KeyFileLock&) = delete;
    KeyFileLock& operator=(const KeyFileLock&) = delete;
    // acquire waits for the lock of the file at path: 0, or 64 when it cannot be taken.
    KfResult acquire(const char* path);

private:
    FileLock lock_;
};

// DeviceChange applies one call's change to next: a copy of the device holding the key file as
// it is now, opened with the device's PIN. It either changes next and returns 0 or returns its
// failure with next unchanged.
using DeviceChange = KfResult (*)(DeviceContext& next, const void* arg);

// KeyStore_Update changes a device's key file by read-modify-write under the file's lock: it
// re-reads the file, opens it with unlockPin (checking its digests and PIN verifier), applies
// change, seals the result under sealPin and replaces the file. A file that is still the one
// a logged-in device last read or wrote is taken from the device as it holds it open; so for
// a logged-in device unlockPin must be the PIN of its verifier. What other devices saved since
// this one read the file is kept. On success the device holds the new image, open, with keys
// unpacked (the caller sets loggedIn and pinBuffer). Results: 0; 2; 64 (lock, read-only,
// write); 66 the file is missing or damaged; 168 unlockPin no longer opens it (the PIN was
// changed elsewhere); a key decoder's result; change's result. When the file no longer opens
// (66 damaged, 168) the device keeps nothing stale: it drops its login and holds the file's
// sealed image; a missing file leaves the device as it was. On any failure nothing is written.
KfResult KeyStore_Update(DeviceContext& ctx, PinText unlockPin, PinText sealPin,
                         DeviceChange change, const void* arg);

// KeyStore_Refresh brings the device up to the key file as it is, without a lock: when the
// file's stamp differs from the one the device read last, it reads the file again and, when
// logged in, opens it with the device's PIN and unpacks the keys again. Results: 0 (also when
// the file cannot be stat'ed: the device keeps what it holds); 2; 66, 168, a key decoder's
// result when the new file no longer opens with the device's PIN: the device then drops its
// login (keys and PIN wiped) and holds the new sealed image.
KfResult KeyStore_Refresh(DeviceContext& ctx);

// KeyStore_Unlock checks and decrypts a sealed image in place: imageDigest (66), pinVerifier
// (168), decryption, privateDigest (66), private-key slot lengths within their slots (66).
// Results: 0, 2, 66, 168; on failure the image is byte for byte as before.
KfResult KeyStore_Unlock(KeyImage& image, PinText pin);

// KeyStore_Seal turns an open image into its sealed form under pin, in place.
void KeyStore_Seal(KeyImage& image, PinText pin);

// KeyStore_UnpackPrivateKeys decodes both private-key slots of the open image into
// privateKeys, each value right-aligned in its L or L/2 window, and sets CAP_PRIVKEYk for keys
// of 1024 bits or more. An empty slot leaves its record zero. Results: 0, a decoder's result.
KfResult KeyStore_UnpackPrivateKeys(DeviceContext& ctx);

}  // namespace kf
