// der_dump.h - the indented hex listing of a DER element.
#pragma once

#include <cstddef>

#include "kfprov.h"

namespace kf {

constexpr u32 DUMP_MAX_DEPTH = 64;

struct ListingSink {
    void* context;
    void (*write)(void* context, const char* text, size_t len);
};

// Der_WriteListing lists the element at der within derLen bytes: per element a line with its
// offset ("%04x: "), 3 spaces per nesting level and its header bytes, then the nested elements
// of a constructed element one level deeper, or the content bytes of a primitive element, 16 to
// a line, 3 spaces further in. An element whose header or content runs past its parent (or past
// derLen) ends its branch after its header line; so does nesting beyond DUMP_MAX_DEPTH.
void Der_WriteListing(const u8* der, u32 derLen, const ListingSink& sink);

// Der_PrintListing writes the listing of the element at der to the file fileName (created or
// emptied, text mode). The element's own header gives the length listed. Always returns 0; a
// file that cannot be opened, or a null argument, leaves no output.
u32 Der_PrintListing(const char* fileName, const u8* der);

}  // namespace kf
