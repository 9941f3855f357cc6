// POSIX code pages: the process "ANSI" code page is the codeset of the calling thread's LC_CTYPE
// locale; the C/POSIX locale (plain ASCII) counts as UTF-8.
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

#include "platform.h"

namespace kf {
namespace {

constexpr const char* UTF16_NATIVE =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-16LE" : "UTF-16BE";

const char* codesetOf(CodePage cp) {
    if (cp == CodePage::Utf8) return "UTF-8";
    // nl_langinfo answers for the calling thread's locale (uselocale), else the global one.
    const char* set = ::nl_langinfo(CODESET);
    if (set == nullptr || *set == '\0' || std::strcmp(set, "ANSI_X3.4-1968") == 0 ||
        std::strcmp(set, "ASCII") == 0)
        return "UTF-8";
    return set;
}

const iconv_t NO_ICONV = reinterpret_cast<iconv_t>(-1);

// Opening a conversion costs far more than running it (a name of ten attributes converts forty
// times), so each thread keeps the descriptors it opened, one per pair of code sets. The
// code-set names come from constants or nl_langinfo and are compared by text.
class IconvCache {
public:
    ~IconvCache() {
        for (Entry& e : entries_)
            if (e.cd != NO_ICONV) ::iconv_close(e.cd);
    }
    // get returns a descriptor in its initial state, or NO_ICONV.
    iconv_t get(const char* to, const char* from) {
        for (Entry& e : entries_)
            if (e.cd != NO_ICONV && std::strcmp(e.to, to) == 0 && std::strcmp(e.from, from) == 0) {
                ::iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
                return e.cd;
            }
        if (std::strlen(to) >= sizeof(Entry::to) || std::strlen(from) >= sizeof(Entry::from))
            return NO_ICONV;
        iconv_t cd = ::iconv_open(to, from);
        if (cd == NO_ICONV) return NO_ICONV;
        Entry& slot = entries_[next_];
        next_ = (next_ + 1) % SLOTS;
        if (slot.cd != NO_ICONV) ::iconv_close(slot.cd);
        slot.cd = cd;
        std::strcpy(slot.to, to);
        std::strcpy(slot.from, from);
        return cd;
    }

private:
    static constexpr size_t SLOTS = 4;
    struct Entry {
        iconv_t cd = NO_ICONV;
        char to[40] = {};
        char from[40] = {};
    };
    Entry entries_[SLOTS];
    size_t next_ = 0;
};

thread_local IconvCache iconvCache;

// Runs iconv over the whole input. With out null it converts into a small scratch area
// repeatedly to count. Returns false on invalid input or lack of room.
bool convert(const char* to, const char* from, const char* in, size_t inLen, char* out,
             size_t outCap, size_t* outLen) {
    *outLen = 0;
    iconv_t cd = iconvCache.get(to, from);
    if (cd == NO_ICONV) return false;
    char* src = const_cast<char*>(in);
    size_t srcLeft = inLen;
    size_t produced = 0;
    bool ok = true;
    char scratch[256];
    while (ok) {
        char* dst = out != nullptr ? out + produced : scratch;
        size_t room = out != nullptr ? outCap - produced : sizeof scratch;
        size_t before = room;
        size_t r = ::iconv(cd, srcLeft > 0 ? &src : nullptr, &srcLeft, &dst, &room);
        produced += before - room;
        if (r != static_cast<size_t>(-1)) {
            if (srcLeft == 0) break;
            continue;
        }
        if (errno == E2BIG && out == nullptr) continue;
        ok = false;
    }
    // Flush any shift state the target needs.
    if (ok) {
        char* dst = out != nullptr ? out + produced : scratch;
        size_t room = out != nullptr ? outCap - produced : sizeof scratch;
        size_t before = room;
        ok = ::iconv(cd, nullptr, nullptr, &dst, &room) != static_cast<size_t>(-1);
        produced += before - room;
    }
    if (ok) *outLen = produced;
    return ok;
}

}  // namespace

bool Platform_ToUtf16(CodePage cp, const char* in, size_t inLen, u16* out, size_t outCap,
                      size_t* outLen) {
    size_t bytes = 0;
    bool ok = convert(UTF16_NATIVE, codesetOf(cp), in, inLen, reinterpret_cast<char*>(out),
                      outCap * sizeof(u16), &bytes);
    *outLen = ok ? bytes / sizeof(u16) : 0;
    return ok;
}

bool Platform_FromUtf16(CodePage cp, const u16* in, size_t inLen, char* out, size_t outCap,
                        size_t* outLen) {
    return convert(codesetOf(cp), UTF16_NATIVE, reinterpret_cast<const char*>(in),
                   inLen * sizeof(u16), out, outCap, outLen);
}

}  // namespace kf
