// der_alg.h - the provider's algorithm table: algorithm identifier <-> OBJECT IDENTIFIER text.
#pragma once

#include "kfprov.h"

namespace kf {

struct AlgRow {
    u32 id;
    const char* oid;
    const char* name;   // descriptive only; the lookups use id and OID
};

constexpr u32 ALG_TABLE_ROWS = 29;
extern const AlgRow ALG_TABLE[ALG_TABLE_ROWS];

// Alg_OidToId stores the identifier of the first row whose OID text equals oid (exact,
// case-sensitive). Results: 0; 58 with *id = 0 when no row has it; 60 null argument.
KfResult Alg_OidToId(const char* oid, u32* id);

// Alg_IdToOid returns the OID text of the first row with the identifier, or null.
const char* Alg_IdToOid(u32 id);

}  // namespace kf
