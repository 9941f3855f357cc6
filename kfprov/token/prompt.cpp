// The file prompt: the host's handler or the platform's, and the ".key" extension.
#include "prompt.h"

#include <cstring>

#include "platform.h"

namespace kf {
namespace {

Crypt_FilePromptFn installedHandler = nullptr;
void* installedContext = nullptr;

struct ModeText {
    u32 mode;
    const char* title;     // UTF-8; converted to the process code page when shown
};
constexpr ModeText MODE_TEXTS[] = {
    {PROMPT_OPEN,   "打开证书文件"},
    {PROMPT_SAVE,   "保存证书文件"},
    {PROMPT_CREATE, "创建证书文件"},
};
constexpr const char* FILTER_UTF8 = "密钥文件 (*.key)|*.key|全部文件 (*.*)|*.*||";
constexpr const char* DEFAULT_EXT = "key";

// toProcessCodePage converts a UTF-8 text for display; a code page that cannot show it gets
// the UTF-8 bytes unchanged.
void toProcessCodePage(const char* utf8, char* out, size_t cap) {
    u16 wide[128];
    size_t wideLen = 0, outLen = 0;
    size_t inLen = std::strlen(utf8);
    if (Platform_ToUtf16(CodePage::Utf8, utf8, inLen, wide, 128, &wideLen) &&
        Platform_FromUtf16(CodePage::Ansi, wide, wideLen, out, cap - 1, &outLen)) {
        out[outLen] = '\0';
        return;
    }
    std::strncpy(out, utf8, cap - 1);
    out[cap - 1] = '\0';
}

// withDefaultExt appends ".key" to a name whose last component has no extension; false when
// the result would not fit a path buffer.
bool withDefaultExt(char* path) {
    if (std::strchr(Platform_FileNamePart(path), '.') != nullptr) return true;
    size_t len = std::strlen(path);
    if (len + 1 + std::strlen(DEFAULT_EXT) >= KF_MAX_PATH) return false;
    path[len] = '.';
    std::memcpy(path + len + 1, DEFAULT_EXT, std::strlen(DEFAULT_EXT) + 1);
    return true;
}

}  // namespace

bool Path_Copy(char* dst, const char* src) {
    size_t len = strnlen(src, KF_MAX_PATH);
    if (len >= KF_MAX_PATH) return false;
    std::memcpy(dst, src, len + 1);
    return true;
}

void Prompt_SetHandler(Crypt_FilePromptFn handler, void* context) {
    Platform_Lock();
    installedHandler = handler;
    installedContext = context;
    Platform_Unlock();
}

int Prompt_FileName(u32 mode, char* path) {
    const char* titleUtf8 = nullptr;
    for (const ModeText& m : MODE_TEXTS)
        if (m.mode == mode) titleUtf8 = m.title;
    if (titleUtf8 == nullptr) return -1;

    char title[128], filter[128];
    toProcessCodePage(titleUtf8, title, sizeof title);
    toProcessCodePage(FILTER_UTF8, filter, sizeof filter);

    Platform_Lock();
    Crypt_FilePromptFn handler = installedHandler;
    void* context = installedContext;
    Platform_Unlock();

    // The answer goes to a scratch buffer first, so a cancelled or unusable answer leaves the
    // caller's path byte for byte as it was.
    char answer[KF_MAX_PATH] = {};
    char initial[KF_MAX_PATH];
    if (!Path_Copy(initial, path)) return -1;
    int rc;
    if (handler != nullptr) {
        rc = handler(context, mode, title, initial, answer);
    } else {
        PromptRequest request{mode, title, filter, DEFAULT_EXT, initial};
        rc = Platform_FilePrompt(request, answer, sizeof answer);
    }
    if (rc != 0) return -1;
    if (strnlen(answer, KF_MAX_PATH) >= KF_MAX_PATH || answer[0] == '\0') return -1;
    if (!withDefaultExt(answer)) return -1;
    std::memcpy(path, answer, std::strlen(answer) + 1);
    return 0;
}

}  // namespace kf
