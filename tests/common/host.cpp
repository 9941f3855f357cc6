// The OS services the tests use: thread locales, environment, shared libraries, held files.
#include "host.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <locale.h>
#endif

namespace kftest {

#ifdef _WIN32

namespace {
// The Windows code page of a POSIX locale name's codeset; 0 when unknown. The C locale is
// plain ASCII, which the POSIX layer counts as UTF-8.
unsigned codePageOfLocale(const char* name) {
    // The whole text after the first dot is compared, so "zh_CN.GBK" gives 936, while a modifier
    // as in "de_DE.UTF-8@euro" makes the codeset unknown and gives 0.
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr)
        return std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ? CP_UTF8 : 0;
    const char* set = dot + 1;
    if (_stricmp(set, "GBK") == 0 || _stricmp(set, "GB2312") == 0) return 936;
    if (_stricmp(set, "UTF-8") == 0 || _stricmp(set, "utf8") == 0) return CP_UTF8;
    return 0;
}
}  // namespace

// GetACP does not return 0, so an unknown codeset can never count as a match.
ThreadLocale::ThreadLocale(const char* name) : ok_(codePageOfLocale(name) == ::GetACP()) {}
ThreadLocale::~ThreadLocale() = default;

// An empty value removes the variable here, whereas the POSIX setenv keeps it with an empty value.
void SetEnv(const char* name, const char* value) { ::_putenv_s(name, value); }
void UnsetEnv(const char* name) { ::_putenv_s(name, ""); }

SharedLibrary::SharedLibrary(const char* path) {
    handle_ = reinterpret_cast<void*>(::LoadLibraryA(path));
    if (handle_ == nullptr) error_ = "LoadLibrary error " + std::to_string(::GetLastError());
}
SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
}
void* SharedLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

HeldOpen::HeldOpen(const std::string& path)
    : handle_(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
HeldOpen::~HeldOpen() {
    if (Held()) ::CloseHandle(handle_);
}
// CreateFileA reports failure as INVALID_HANDLE_VALUE, not null, so a null test would take a
// failed open for a held file.
bool HeldOpen::Held() const { return handle_ != INVALID_HANDLE_VALUE; }

#else

ThreadLocale::ThreadLocale(const char* name) {
    // Only the character type category is taken from the named locale. If the system lacks that
    // locale, the constructor returns with ok_ false and the thread's locale unchanged.
    locale_t loc = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return;
    loc_ = loc;
    old_ = ::uselocale(loc);
    ok_ = true;
}
// The old locale goes back first, because freeing one that is still in use is undefined. uselocale
// acts on the calling thread, so the guard must be destroyed on the thread that made it, and
// nested guards in reverse order.
ThreadLocale::~ThreadLocale() {
    if (!ok_) return;
    ::uselocale(static_cast<locale_t>(old_));
    ::freelocale(static_cast<locale_t>(loc_));
}

void SetEnv(const char* name, const char* value) { ::setenv(name, value, 1); }
void UnsetEnv(const char* name) { ::unsetenv(name); }

SharedLibrary::SharedLibrary(const char* path) {
    // RTLD_NOW makes an unresolved function fail the load here instead of at its first call;
    // RTLD_LOCAL keeps the library's symbols from satisfying those of libraries loaded later.
    handle_ = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) error_ = ::dlerror();
}
SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
}
void* SharedLibrary::Symbol(const char* name) const { return ::dlsym(handle_, name); }

#endif

}  // namespace kftest
