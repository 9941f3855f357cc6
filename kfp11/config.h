// config.h - the module's settings: which key files are slots, and their labels.
//
// Settings file (the first that exists): $KFP11_CONFIG, then $XDG_CONFIG_HOME/kfprov/kfp11.conf
// (~/.config/...), then /etc/kfprov/kfp11.conf; on Windows %APPDATA%\kfprov\kfp11.conf, then
// %PROGRAMDATA%\kfprov\kfp11.conf. Lines: "# comment", "[slot]" opening a slot, "key = value"
// with the keys path (absolute) and label. Slot ids are 0, 1, ... in file order. Without a
// settings file there is one slot, 0, whose key file is token.key in the user's data folder.
#pragma once

#include "p11.h"

namespace kfp11 {

struct SlotSettings {
    char path[KF_MAX_PATH];
    char label[33];              // up to 32 bytes of UTF-8; empty: not set
};

struct Settings {
    SlotSettings slots[MAX_SLOTS];
    CK_ULONG count;
};

// Config_Load fills `out` from the first settings file that exists, or with the default slot.
// A file that names no usable slot gives no slots. CKR_OK, or CKR_GENERAL_ERROR when there is
// neither a settings file nor a user data folder.
CK_RV Config_Load(Settings& out);

// Config_Parse reads settings text (len bytes); lines that are not understood are skipped, a
// slot without an absolute path is dropped. A key file name without an extension gets ".key",
// the name the provider gives such a file when it creates it.
void Config_Parse(const char* text, size_t len, Settings& out);

// Config_ReadLabel / Config_WriteLabel: the label a token initialisation gave a key file, kept
// in "<key file>.label" beside it (the key file has no label field). Read gives false when
// there is none; write returns CKR_OK or CKR_DEVICE_ERROR.
bool Config_ReadLabel(const char* keyFile, char label[33]);
CK_RV Config_WriteLabel(const char* keyFile, const char* label);

}  // namespace kfp11
