// Win32 file prompt: the common file dialog, modal, without a parent window.
#include <windows.h>
#include <commdlg.h>

#include <cstring>

#include "kfprov.h"
#include "platform.h"

namespace kf {
namespace {

// toDialogFilter turns "label|pattern|...||" into the dialog's NUL-separated list ending in
// two NULs. It steps over double-byte characters, whose trail byte may equal '|'.
bool toDialogFilter(const char* filter, char* out, size_t cap) {
    size_t len = std::strlen(filter);
    if (len + 2 > cap) return false;
    for (size_t i = 0; i < len; ++i) {
        if (::IsDBCSLeadByte(static_cast<BYTE>(filter[i])) && i + 1 < len) {
            out[i] = filter[i];
            out[i + 1] = filter[i + 1];
            ++i;
            continue;
        }
        out[i] = filter[i] == '|' ? '\0' : filter[i];
    }
    out[len] = '\0';
    out[len + 1] = '\0';
    return true;
}

}  // namespace

int Platform_FilePrompt(const PromptRequest& request, char* path, size_t pathCap) {
    char filter[256];
    if (!toDialogFilter(request.filter != nullptr ? request.filter : "", filter, sizeof filter))
        return -1;
    // The dialog edits the name in place; it starts from the initial name.
    char name[KF_MAX_PATH] = {};
    if (request.initialName != nullptr) {
        size_t n = strnlen(request.initialName, sizeof name - 1);
        std::memcpy(name, request.initialName, n);
    }

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = nullptr;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name;
    ofn.lpstrTitle = request.title;
    ofn.lpstrDefExt = request.defaultExt;
    // The open mode lets the user type a name that does not exist; loading then reports it.
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY;
    if (request.mode != PROMPT_OPEN) ofn.Flags |= OFN_OVERWRITEPROMPT;

    BOOL confirmed =
        request.mode == PROMPT_OPEN ? ::GetOpenFileNameA(&ofn) : ::GetSaveFileNameA(&ofn);
    if (!confirmed) return -1;
    size_t len = strnlen(name, sizeof name);
    if (len == sizeof name || len + 1 > pathCap) return -1;
    std::memcpy(path, name, len + 1);
    return 0;
}

}  // namespace kf
