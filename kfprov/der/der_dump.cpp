// The DER listing: an indented hex dump of each element, to a sink or into a file.
#include "der_dump.h"

#include <cstdio>

#include "der_header.h"

namespace kf {
namespace {

class Listing {
public:
    Listing(const u8* der, const ListingSink& sink) : der_(der), sink_(sink) {}

    // Lists the element at offset o, which must end by limit; returns its length, or 0 when
    // the branch ends here.
    u32 element(u32 o, u32 depth, u32 limit) {
        u32 tag = 0, c = 0, h = 0;
        if (DER_ReadHeaderIn(der_ + o, limit - o, &tag, &c, &h) != KF_OK) return 0;
        startLine(o, 3 * depth);
        for (u32 i = 0; i < h; ++i) put("%02x ", der_[o + i]);
        put("\n");
        if (!DER_Fits(h, c, limit - o)) return 0;
        if ((tag & DER_CONSTRUCTED) != 0) {
            if (depth + 1 > DUMP_MAX_DEPTH) return h + c;
            u32 end = o + h + c;
            for (u32 at = o + h; at < end;) {
                u32 n = element(at, depth + 1, end);
                if (n == 0) break;
                at += n;
            }
            return h + c;
        }
        for (u32 i = 0; i < c; ++i) {
            if (i % 16 == 0) {
                if (i != 0) put("\n");
                startLine(o + h + i, 3 * depth + 3);
            }
            put("%02x ", der_[o + h + i]);
        }
        if (c != 0) put("\n");
        return h + c;
    }

private:
    void startLine(u32 offset, u32 indent) {
        put("%04x: ", offset);
        for (u32 i = 0; i < indent; ++i) put(" ");
    }
    void put(const char* format, u32 v = 0) {
        char text[16];
        int n = std::snprintf(text, sizeof text, format, v);
        if (n > 0) sink_.write(sink_.context, text, static_cast<size_t>(n));
    }

    const u8* der_;
    const ListingSink& sink_;
};

void writeFile(void* context, const char* text, size_t len) {
    std::fwrite(text, 1, len, static_cast<std::FILE*>(context));
}

}  // namespace

void Der_WriteListing(const u8* der, u32 derLen, const ListingSink& sink) {
    if (der == nullptr || derLen == 0) return;
    Listing listing(der, sink);
    listing.element(0, 0, derLen);
}

u32 Der_PrintListing(const char* fileName, const u8* der) {
    if (fileName == nullptr || der == nullptr) return 0;
    // There is no input length: the element's header says how far the listing may read.
    u32 tag = 0, c = 0;
    u32 h = DER_ReadHeader(der, &tag, &c);
    u32 extent = DER_Fits(h, c, 0xFFFFFFFFu) ? h + c : h;
    std::FILE* file = std::fopen(fileName, "w");
    if (file == nullptr) return 0;
    Der_WriteListing(der, extent, ListingSink{file, writeFile});
    std::fclose(file);
    return 0;
}

}  // namespace kf
