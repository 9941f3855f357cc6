// config.cpp - reading the settings file and the label files beside the key files.
#include "config.h"

#include <cstring>

#include "os.h"
#include "platform.h"

namespace kfp11 {
namespace {

constexpr size_t MAX_SETTINGS_FILE = 64 * 1024;

// Carriage return counts as a blank, so lines ending in "\r\n" lose it once Config_Parse has split
// the text at '\n'.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// trim cuts blanks from both ends of [begin, end).
void trim(const char*& begin, const char*& end) {
    while (begin < end && isSpace(*begin)) ++begin;
    while (end > begin && isSpace(end[-1])) --end;
}

// Both slash styles and a drive prefix count on every platform: "C:\keys" passes, "C:keys" and
// "C:" do not.
bool isAbsolute(const char* p, size_t n) {
    if (n > 0 && (p[0] == '/' || p[0] == '\\')) return true;
    return n > 2 && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
}

// Looks at the file name alone, so a dot in a folder name does not count: "/a.b/token" has no
// extension, "/a/token.key" has one.
bool hasExtension(const char* path) {
    const char* name = kf::Platform_FileNamePart(path);
    return std::strchr(name, '.') != nullptr;
}

// copyValue copies [b, e) into a field of `size` bytes; false (field untouched) when it does
// not fit with its terminator.
bool copyValue(char* field, size_t size, const char* b, const char* e) {
    size_t n = static_cast<size_t>(e - b);
    if (n >= size) return false;
    std::memcpy(field, b, n);
    field[n] = '\0';
    return true;
}

// Four bytes of the field are held back for ".key", so the strcat fits. A relative or too long
// value is ignored and leaves the path as it was.
void setPath(SlotSettings& slot, const char* b, const char* e) {
    if (!isAbsolute(b, static_cast<size_t>(e - b))) return;
    if (!copyValue(slot.path, sizeof slot.path - 4, b, e)) return;
    if (!hasExtension(slot.path)) std::strcat(slot.path, ".key");
}

// The cut at 32 bytes leaves room for the NUL in the 33-byte field, so a long label is shortened,
// not refused.
void setLabel(SlotSettings& slot, const char* b, const char* e) {
    if (static_cast<size_t>(e - b) > 32) e = b + 32;
    copyValue(slot.label, sizeof slot.label, b, e);
}

}  // namespace

// The slot being read sits at slots[count] and is counted only at the next "[slot]" or at the end
// of the text, if it has a path by then. When a first slot has only a label and a second has a
// path, the second takes over slot 0 and count ends at 1.
void Config_Parse(const char* text, size_t len, Settings& out) {
    std::memset(&out, 0, sizeof out);
    bool inSlot = false;
    CK_ULONG current = 0;
    const char* end = text + len;
    for (const char* line = text; line < end;) {
        size_t left = static_cast<size_t>(end - line);
        const char* eol = static_cast<const char*>(std::memchr(line, '\n', left));
        if (eol == nullptr) eol = end;
        const char* b = line;
        const char* e = eol;
        line = eol + 1;
        trim(b, e);
        if (b == e || *b == '#' || *b == ';') continue;
        if (*b == '[') {
            inSlot = (e - b == 6 && std::memcmp(b, "[slot]", 6) == 0);
            if (!inSlot) continue;
            // A slot without a path is dropped: its place is taken by the next one.
            if (out.count < MAX_SLOTS && out.slots[out.count].path[0] != '\0') ++out.count;
            if (out.count == MAX_SLOTS) { inSlot = false; continue; }
            current = out.count;
            // Clears a label left by a dropped slot, which would otherwise pass to this one.
            std::memset(&out.slots[current], 0, sizeof out.slots[current]);
            continue;
        }
        if (!inSlot) continue;
        // The first '=' splits the line, so a value may itself contain one.
        const char* eq = static_cast<const char*>(std::memchr(b, '=', static_cast<size_t>(e - b)));
        if (eq == nullptr) continue;
        const char* kb = b;
        const char* ke = eq;
        const char* vb = eq + 1;
        const char* ve = e;
        trim(kb, ke);
        trim(vb, ve);
        size_t kn = static_cast<size_t>(ke - kb);
        if (kn == 4 && std::memcmp(kb, "path", 4) == 0) setPath(out.slots[current], vb, ve);
        else if (kn == 5 && std::memcmp(kb, "label", 5) == 0) setLabel(out.slots[current], vb, ve);
    }
    // Counts the last slot, which no header follows. The bound is tested first because
    // slots[MAX_SLOTS] does not exist.
    if (out.count < MAX_SLOTS && out.slots[out.count].path[0] != '\0') ++out.count;
}

CK_RV Config_Load(Settings& out) {
    char candidates[3][260];
    int n = Os_ConfigCandidates(candidates, 3);
    for (int i = 0; i < n; ++i) {
        if (!kf::Platform_FileExists(candidates[i])) continue;
        u8* data = nullptr;
        size_t len = 0;
        // A file that exists but cannot be read does not stop the search; the next candidate is
        // tried.
        if (kf::Platform_ReadWholeFile(candidates[i], MAX_SETTINGS_FILE, &data, &len) !=
            kf::FileStatus::Ok)
            continue;
        Config_Parse(reinterpret_cast<const char*>(data), len, out);
        kf::Platform_Free(data, len);
        return CKR_OK;
    }
    std::memset(&out, 0, sizeof out);
    if (!Os_DefaultKeyFile(out.slots[0].path)) return CKR_GENERAL_ERROR;
    out.count = 1;
    return CKR_OK;
}

bool Config_ReadLabel(const char* keyFile, char label[33]) {
    char path[KF_MAX_PATH + 8];
    // ".label" and the NUL take 7 bytes.
    if (std::strlen(keyFile) + 7 > sizeof path) return false;
    std::strcpy(path, keyFile);
    std::strcat(path, ".label");
    u8 buf[40];
    size_t got = 0;
    if (kf::Platform_ReadFilePrefix(path, buf, sizeof buf, &got) != kf::FileStatus::Ok || got == 0)
        return false;
    const char* b = reinterpret_cast<const char*>(buf);
    // A 32-byte label is stored as 33 bytes with its newline. The cut at 32 drops that newline;
    // for a shorter label the search below finds it.
    const char* e = b + (got > 32 ? 32 : got);
    const char* nl = static_cast<const char*>(std::memchr(b, '\n', static_cast<size_t>(e - b)));
    if (nl != nullptr) e = nl;
    return copyValue(label, 33, b, e);
}

CK_RV Config_WriteLabel(const char* keyFile, const char* label) {
    char path[KF_MAX_PATH + 8];
    if (std::strlen(keyFile) + 7 > sizeof path) return CKR_DEVICE_ERROR;
    std::strcpy(path, keyFile);
    std::strcat(path, ".label");
    char text[34];
    size_t n = std::strlen(label);
    std::memcpy(text, label, n);
    // The newline ends the label for Config_ReadLabel. No NUL goes into the file, as the length is
    // passed along.
    text[n] = '\n';
    kf::FileStatus st = kf::Platform_ReplaceFile(path, reinterpret_cast<const u8*>(text), n + 1);
    return st == kf::FileStatus::Ok ? CKR_OK : CKR_DEVICE_ERROR;
}

}  // namespace kfp11
