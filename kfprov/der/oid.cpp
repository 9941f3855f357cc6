// OBJECT IDENTIFIER content octets to and from dotted text (X.690 8.19).
#include "der_oid.h"

#include <cstring>

namespace kf {
namespace {

// Parses the decimal arc at *p up to the next '.' or the end; false for an empty arc, another
// character, or a value over 32 bits.
bool parseArc(const char*& p, unsigned long long& arc) {
    arc = 0;
    const char* start = p;
    while (*p >= '0' && *p <= '9') {
        arc = arc * 10 + static_cast<unsigned>(*p - '0');
        if (arc > 0xFFFFFFFFull) return false;
        ++p;
    }
    if (p == start || (*p != '.' && *p != '\0')) return false;
    if (*p == '.') ++p;
    return true;
}

u32 putSubidentifier(u32 v, u8* out) {
    u8 groups[5];
    u32 n = 0;
    do {
        groups[n++] = static_cast<u8>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    for (u32 i = 0; i < n; ++i) {
        u8 g = groups[n - 1 - i];
        out[i] = i + 1 < n ? static_cast<u8>(g | 0x80) : g;
    }
    return n;
}

char* putDecimal(u32 v, char* out) {
    char digits[10];
    u32 n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n != 0) *out++ = digits[--n];
    return out;
}

}  // namespace

KfResult Oid_TextToDer(const char* text, u8 content[OID_MAX_CONTENT], u32* contentLength) {
    *contentLength = 0;
    if (std::strlen(text) > OID_MAX_TEXT) return KF_ERR_DER_MALFORMED;
    const char* p = text;
    unsigned long long first = 0;
    if (!parseArc(p, first)) return KF_ERR_DER_MALFORMED;
    if (*p == '\0') return KF_OK;   // a single arc: no subidentifier
    unsigned long long second = 0;
    if (!parseArc(p, second)) return KF_ERR_DER_MALFORMED;
    unsigned long long combined = first * 40 + second;
    if (combined > 0xFFFFFFFFull) return KF_ERR_DER_MALFORMED;
    u32 len = putSubidentifier(static_cast<u32>(combined), content);
    while (*p != '\0') {
        unsigned long long arc = 0;
        if (!parseArc(p, arc)) return KF_ERR_DER_MALFORMED;
        len += putSubidentifier(static_cast<u32>(arc), content + len);
    }
    *contentLength = len;
    return KF_OK;
}

u32 Oid_DerToText(const u8* content, u32 length, char* text) {
    char* out = text;
    u32 i = 0;
    bool first = true;
    while (i < length) {
        u32 v = 0;
        // Arcs are 32-bit: longer subidentifiers keep their low 32 bits.
        while (i < length) {
            u8 b = content[i++];
            v = (v << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0) break;
        }
        if (first) {
            u32 arc1 = v < 40 ? 0 : v < 80 ? 1 : 2;
            out = putDecimal(arc1, out);
            *out++ = '.';
            out = putDecimal(v - 40 * arc1, out);
            first = false;
        } else {
            *out++ = '.';
            out = putDecimal(v, out);
        }
    }
    *out++ = '\0';
    return static_cast<u32>(out - text);
}

}  // namespace kf
