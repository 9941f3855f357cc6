// host.h - the little kftool needs of its operating system: loading the provider, asking for a
// PIN without echo, UTC calendar time and a scratch file. host_posix.cpp and host_win32.cpp.
#pragma once

#include <ctime>
#include <string>

namespace kftool {

// The provider's file name when KFPROV_LIB does not name one.
extern const char* const HOST_PROVIDER_NAME;

// Host_LoadLibrary loads a shared library; null on failure, with the reason in *error.
void* Host_LoadLibrary(const char* path, std::string* error);
// Host_Symbol returns the address of an exported name, or null.
void* Host_Symbol(void* lib, const char* name);

// Host_AskPin reads one line from the terminal (or console) without echo; false when there is
// none or the input ends first.
bool Host_AskPin(const char* prompt, std::string& pin);

// Host_UtcTime converts t to UTC calendar time.
bool Host_UtcTime(std::time_t t, std::tm& out);

// Host_ScratchFile creates an empty file under a new name in the temporary folder and stores
// the name in path.
bool Host_ScratchFile(std::string& path);

}  // namespace kftool
