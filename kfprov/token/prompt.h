// prompt.h - asking the user for a key file.
#pragma once

#include "kfprov.h"

namespace kf {

// Prompt_SetHandler installs the host's prompt handler for the process (null: the platform's
// own prompt).
void Prompt_SetHandler(Crypt_FilePromptFn handler, void* context);

// Prompt_FileName asks for a file in the given PROMPT_* mode, pre-filled with path (a buffer of
// KF_MAX_PATH bytes). Returns 0 when a file was chosen: path then holds it, with ".key"
// appended to a name whose last component has no extension. Returns -1 when the user
// cancelled or the answer does not fit a path buffer: path is then unchanged.
int Prompt_FileName(u32 mode, char* path);

// Path_Copy copies a NUL-terminated path into a KF_MAX_PATH buffer; false (and nothing copied)
// when it does not fit.
bool Path_Copy(char* dst, const char* src);

}  // namespace kf
