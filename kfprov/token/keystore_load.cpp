// Loading a key file into the image, asking the user for another when it cannot be read.
#include <cstring>

#include "key_image.h"
#include "keystore.h"
#include "platform.h"
#include "prompt.h"

namespace kf {
namespace {

enum class ReadResult { Ok, CannotOpen, NotAnImage };

// readImage accepts a file whose first 7756 bytes can be read and whose imageLength is 7756;
// the magic is not compared and bytes past the image are ignored.
ReadResult readImage(const char* path, KeyImage& image, FileStamp* stamp) {
    size_t got = 0;
    FileStatus st = Platform_ReadFilePrefix(path, ImageBytes(image), IMAGE_SIZE, &got, stamp);
    if (st == FileStatus::CannotOpen) return ReadResult::CannotOpen;
    if (st != FileStatus::Ok || got != IMAGE_SIZE || image.imageLength != IMAGE_SIZE)
        return ReadResult::NotAnImage;
    return ReadResult::Ok;
}

}  // namespace

KfResult KeyStore_Load(KeyImage& image, char* path, FileStamp* stamp) {
    char local[KF_MAX_PATH];
    if (!Path_Copy(local, path)) return KF_ERR_BAD_ARGUMENT;

    if (local[0] != '\0' && readImage(local, image, stamp) == ReadResult::Ok) {
        std::memcpy(path, local, std::strlen(local) + 1);
        return KF_OK;
    }
    // One prompt, no second chance: what the chosen file holds is the answer.
    if (Prompt_FileName(PROMPT_OPEN, local) != 0) return KF_ERR_CANCELLED;
    KfResult rc = KF_OK;
    switch (readImage(local, image, stamp)) {
        case ReadResult::Ok: rc = KF_OK; break;
        case ReadResult::CannotOpen: rc = KF_ERR_FILE_OPEN; break;
        case ReadResult::NotAnImage: rc = KF_ERR_FILE_FORMAT; break;
    }
    std::memcpy(path, local, std::strlen(local) + 1);
    return rc;
}

}  // namespace kf
