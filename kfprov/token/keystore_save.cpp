// Saving the key-file image: a sealed copy, written atomically, under a name the user may be
// asked for.
#include <cstring>

#include "key_image.h"
#include "keystore.h"
#include "platform.h"
#include "prompt.h"
#include "secure.h"

namespace kf {

KfResult KeyStore_Save(KeyImage& image, char* path, PinText pin, u32 flags) {
    Scratch copy;
    if (!copy.alloc(sizeof(KeyImage))) return KF_ERR_NO_MEMORY;
    KeyImage& sealed = *reinterpret_cast<KeyImage*>(copy.data());
    std::memcpy(&sealed, &image, sizeof image);
    KeyStore_Seal(sealed, pin);

    // The prompt edits this copy, so a cancel returns with the caller's path untouched.
    char local[KF_MAX_PATH];
    if (!Path_Copy(local, path)) return KF_ERR_BAD_ARGUMENT;
    bool create = (flags & OPEN_CREATE) != 0;
    if (local[0] == '\0' || create) {
        // Six bytes include the terminating zero.
        if (local[0] == '\0') std::memcpy(local, "*.key", 6);
        if (Prompt_FileName(create ? PROMPT_CREATE : PROMPT_SAVE, local) != 0)
            return KF_ERR_CANCELLED;
    }

    // The lock is taken only once the name is final, so no other saver waits while the user is
    // being asked. Its destructor releases it on return.
    KeyFileLock lock;
    KfResult rc = lock.acquire(local);
    FileStamp stamp{};
    if (rc == KF_OK) rc = KeyStore_WriteLocked(local, sealed, &stamp);
    // Sealing set the new verifier only in the copy; image takes it over once the file really
    // carries it.
    if (rc == KF_OK) std::memcpy(image.pinVerifier, sealed.pinVerifier, sizeof image.pinVerifier);
    std::memcpy(path, local, std::strlen(local) + 1);
    return rc;
}

}  // namespace kf
