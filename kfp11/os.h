// os.h - what the module needs of the operating system beyond the provider: the process id
// (to notice a fork), the settings and data folders, and making a folder.
#pragma once

#include <cstddef>

namespace kfp11 {

// Os_ProcessId returns the id of the calling process.
unsigned long Os_ProcessId();

// Os_ConfigCandidates writes up to `count` settings-file paths in the order they are tried
// (KFP11_CONFIG, the user's, the system's); returns how many it wrote. A candidate that does not
// fit 260 bytes is left out.
int Os_ConfigCandidates(char (*paths)[260], int count);

// Os_DefaultKeyFile writes the key-file path of the slot used when there is no settings file:
// token.key in the user's data folder. False when no folder is known.
bool Os_DefaultKeyFile(char path[260]);

// Os_MakeParentFolders creates the folders leading to path (owner-only where the OS has
// modes); true when they exist afterwards.
bool Os_MakeParentFolders(const char* path);

}  // namespace kfp11
