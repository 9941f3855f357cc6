// Many devices, in many processes, on one key file: changes are read-modify-writes under the
// file's lock, and reads notice a file that changed since they last read it.
#include <cstring>

#include "device.h"
#include "key_image.h"
#include "keystore.h"
#include "platform.h"
#include "secure.h"

namespace kf {
namespace {

// readCurrent reads the key file as it is now. A file that is gone, short or not an image
// cannot take this device's change: it is reported as damaged.
KfResult readCurrent(const char* path, KeyImage& image, FileStamp& stamp) {
    size_t got = 0;
    FileStatus st = Platform_ReadFilePrefix(path, ImageBytes(image), IMAGE_SIZE, &got, &stamp);
    if (st == FileStatus::NoMemory) return KF_ERR_NO_MEMORY;
    if (st != FileStatus::Ok || got != IMAGE_SIZE || image.imageLength != IMAGE_SIZE)
        return KF_ERR_FILE_DAMAGED;
    return KF_OK;
}

// dropSecrets ends the device's login: the plaintext protected area, the keys and the PIN go.
void dropSecrets(DeviceContext& ctx) {
    Platform_Wipe(ImageBytes(ctx.image) + PROTECTED_BEGIN, PROTECTED_LEN);
    Platform_Wipe(ctx.privateKeys, sizeof ctx.privateKeys);
    Platform_Wipe(&ctx.pinBuffer, sizeof ctx.pinBuffer);
    ctx.loggedIn = 0;
}

// forgetLogin leaves the device open on the sealed image of the file as it is now: its PIN no
// longer opens the file, so nothing of the old open image, keys or PIN may stay behind.
void forgetLogin(DeviceContext& ctx, const KeyImage& sealed, const FileStamp& stamp) {
    dropSecrets(ctx);
    std::memcpy(&ctx.image, &sealed, sizeof ctx.image);
    ctx.capabilities |= Device_Capabilities(ctx.image);
    ctx.stamp = stamp;
    std::memcpy(ctx.sealedDigest, sealed.imageDigest, sizeof ctx.sealedDigest);
}

// heldOpen: the file read is the very file this logged-in device last read or wrote (same
// stamp, same stored imageDigest), so the device's open image and keys are that file opened
// and need not be derived again. Any other file, or a device not logged in, is opened anew.
bool heldOpen(const DeviceContext& ctx, const KeyImage& read, const FileStamp& stamp) {
    return ctx.loggedIn != 0 && Platform_SameStamp(stamp, ctx.stamp) &&
           std::memcmp(read.imageDigest, ctx.sealedDigest, sizeof ctx.sealedDigest) == 0;
}

// openInto makes next the device opened on a fresh sealed image: unlocked with pin, keys
// unpacked, capability bits of the new content added (bits are never cleared).
KfResult openInto(DeviceContext& next, const KeyImage& sealed, PinText pin) {
    std::memcpy(&next.image, &sealed, sizeof next.image);
    if (KfResult rc = KeyStore_Unlock(next.image, pin); rc != KF_OK) return rc;
    if (KfResult rc = KeyStore_UnpackPrivateKeys(next); rc != KF_OK) return rc;
    next.capabilities |= Device_Capabilities(next.image);
    return KF_OK;
}

// The working set of one update or refresh, in one wiping block: the sealed image as read,
// the next state of the device (keys, PIN and open image: secrets) and the sealed copy written.
struct Staging {
    KeyImage read;
    DeviceContext next;
    KeyImage sealed;
};

}  // namespace

KfResult KeyFileLock::acquire(const char* path) {
    return Platform_LockFileBeside(path, &lock_) == FileStatus::Ok ? KF_OK : KF_ERR_FILE_WRITE;
}

KfResult KeyStore_WriteLocked(const char* path, const KeyImage& sealed, FileStamp* stamp) {
    Platform_RemoveStaleTemporaries(path);
    // A read-only key file (ReadOnly) is refused like one that cannot be written.
    if (Platform_ReplaceFile(path, ImageBytes(sealed), IMAGE_SIZE, stamp) != FileStatus::Ok)
        return KF_ERR_FILE_WRITE;
    return KF_OK;
}

KfResult KeyStore_Update(DeviceContext& ctx, PinText unlockPin, PinText sealPin,
                         DeviceChange change, const void* arg) {
    Scratch area;
    if (!area.alloc(sizeof(Staging))) return KF_ERR_NO_MEMORY;
    Staging& s = *reinterpret_cast<Staging*>(area.data());

    KeyFileLock lock;
    if (KfResult rc = lock.acquire(ctx.filePath); rc != KF_OK) return rc;
    FileStamp stamp{};
    if (KfResult rc = readCurrent(ctx.filePath, s.read, stamp); rc != KF_OK) return rc;

    std::memcpy(&s.next, &ctx, sizeof ctx);
    if (!heldOpen(ctx, s.read, stamp))
        if (KfResult rc = openInto(s.next, s.read, unlockPin); rc != KF_OK) {
            if (rc == KF_ERR_FILE_DAMAGED || rc == KF_ERR_WRONG_PIN)
                forgetLogin(ctx, s.read, stamp);
            return rc;
        }
    if (change != nullptr)
        if (KfResult rc = change(s.next, arg); rc != KF_OK) return rc;

    std::memcpy(&s.sealed, &s.next.image, sizeof s.sealed);
    KeyStore_Seal(s.sealed, sealPin);
    if (KfResult rc = KeyStore_WriteLocked(ctx.filePath, s.sealed, &stamp); rc != KF_OK)
        return rc;
    std::memcpy(s.next.image.pinVerifier, s.sealed.pinVerifier, sizeof s.next.image.pinVerifier);
    s.next.stamp = stamp;
    std::memcpy(s.next.sealedDigest, s.sealed.imageDigest, sizeof s.next.sealedDigest);
    std::memcpy(&ctx, &s.next, sizeof ctx);
    return KF_OK;
}

KfResult KeyStore_Refresh(DeviceContext& ctx) {
    FileStamp now{};
    if (Platform_StatFile(ctx.filePath, &now) != FileStatus::Ok) return KF_OK;
    if (Platform_SameStamp(now, ctx.stamp)) return KF_OK;

    Scratch area;
    if (!area.alloc(sizeof(Staging))) return KF_ERR_NO_MEMORY;
    Staging& s = *reinterpret_cast<Staging*>(area.data());
    // The file is replaced whole by rename, so a read without the lock sees one version.
    if (KfResult rc = readCurrent(ctx.filePath, s.read, now); rc != KF_OK) {
        // Nothing that opens: a logged-in device keeps no secret of the file it replaced.
        if (rc != KF_ERR_NO_MEMORY && ctx.loggedIn != 0) dropSecrets(ctx);
        return rc;
    }
    if (ctx.loggedIn == 0) {
        std::memcpy(&ctx.image, &s.read, sizeof ctx.image);
        ctx.capabilities |= Device_Capabilities(ctx.image);
        ctx.stamp = now;
        std::memcpy(ctx.sealedDigest, s.read.imageDigest, sizeof ctx.sealedDigest);
        return KF_OK;
    }
    std::memcpy(&s.next, &ctx, sizeof ctx);
    if (KfResult rc = openInto(s.next, s.read, ctx.pinBuffer);
        rc != KF_OK) {
        forgetLogin(ctx, s.read, now);
        return rc;
    }
    s.next.stamp = now;
    std::memcpy(s.next.sealedDigest, s.read.imageDigest, sizeof s.next.sealedDigest);
    std::memcpy(&ctx, &s.next, sizeof ctx);
    return KF_OK;
}

}  // namespace kf
