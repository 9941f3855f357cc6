// host.h - the little kftool needs of its operating system: loading the provider, asking for a
// PIN without echo, reading a descriptor, creating files. host_posix.cpp and host_win32.cpp.
#pragma once

#include <cstdio>
#include <string>

namespace kftool {

// The provider's file name when KFPROV_LIB does not name one.
extern const char* const HOST_PROVIDER_NAME;

// Host_LoadLibrary loads a shared library; null on failure, with the reason in *error.
void* Host_LoadLibrary(const char* path, std::string* error);
// Host_Symbol returns the address of an exported name, or null.
void* Host_Symbol(void* lib, const char* name);

// Host_AskPin reads one line from the terminal (or console) without echo; false when there is
// none or the input ends first. The terminal's echo comes back on every exit, an interrupt
// (Ctrl-C) or termination signal included.
bool Host_AskPin(const char* prompt, std::string& pin);
// Host_AskYes asks a yes/no question on the terminal; false without a terminal or on "no".
bool Host_AskYes(const char* question);

// Host_ReadLineFd reads the first line (at most limit bytes) from an open descriptor.
bool Host_ReadLineFd(int fd, size_t limit, std::string& line);

// Host_CreateFile opens path for writing: with exclusive, fails when it exists; with owner
// only, the file is made readable and writable by its owner alone (0600 on POSIX).
std::FILE* Host_CreateFile(const std::string& path, bool exclusive, bool ownerOnly);

// Host_StderrIsTerminal says whether progress reports have someone to read them.
bool Host_StderrIsTerminal();

// Host_ScratchFile creates an empty file under a new name in the temporary folder and stores
// the name in path.
bool Host_ScratchFile(std::string& path);

}  // namespace kftool
