// kftool commands on DER files: dump.
#include <cstdio>

#include "commands.h"
#include "host.h"

namespace kftool {
namespace {

// The length of the element the header at der announces (the forms DER_Printf reads), or 0 when
// the header itself is cut off or its length form is not one the listing takes.
size_t elementLength(const Bytes& der) {
    if (der.size() < 2) return 0;
    size_t n = der[1] < 0x80 ? 0 : der[1] & 0x7Fu;
    if (n == 0 && der[1] >= 0x80) return 2;   // indefinite: the header line only
    if (n > 3) return 2;
    if (der.size() < 2 + n) return 0;
    size_t len = n == 0 ? der[1] : 0;
    for (size_t i = 0; i < n; ++i) len = (len << 8) | der[2 + i];
    return 2 + n + len;
}

}  // namespace

int CmdDump(const Provider& p, const Args& a) {
    Bytes der;
    if (a.words.size() != 1) return Usage("dump FILE (DER or PEM)");
    int code = 0;
    if (!ReadSmallFile(a.words[0], 16u << 20, der, code)) return code;
    if (!ReadDer(a.words[0], der))
        return Error(a.words[0] + " is neither DER nor PEM", EXIT_REFUSED);
    // DER_Printf has no length argument and follows the element's own lengths: refuse a file
    // that holds less than its first element announces.
    size_t len = elementLength(der);
    if (len == 0 || len > der.size())
        return Error(a.words[0] + " does not hold a whole DER element", EXIT_REFUSED);
    auto print = p.sym<u32(KF_CALL*)(const char*, const u8*)>("DER_Printf");
    if (print == nullptr) return Fail("dump", KF_ERR_BAD_ARGUMENT);
    // The listing goes to a scratch file first: the library empties the file it writes, which on
    // a redirected standard output would cut off what was printed before.
    std::string scratch;
    if (!Host_ScratchFile(scratch)) return Error("cannot create a scratch file", EXIT_IO);
    print(scratch.c_str(), der.data());
    Bytes listing;
    bool ok = ReadFile(scratch, listing);
    std::remove(scratch.c_str());
    if (!ok) return Error("cannot read the listing back", EXIT_IO);
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
}

}  // namespace kftool
