// log.h - the diagnostic call log.
//
// Entries are appended to "cspcore.log" in the current directory, only when that file already
// exists and the entry's level passes the fixed mask. The log never creates its file and never
// reports an error. One process-wide mutex keeps whole entries from interleaving.
#pragma once

#include "kfprov.h"

namespace kf {

constexpr u32 LOG_LEVEL_ALWAYS = 0xFFFFFFFFu;
constexpr u32 LOG_LEVEL_DER = 0x00800000u;   // the DER decoders' trace: filtered by the mask
constexpr u32 LOG_MASK = 0x000000FFu;
constexpr const char* LOG_FILE_NAME = "cspcore.log";

enum : u32 { LOG_PHASE_BEGIN = 0, LOG_PHASE_END = 1 };

// Log_Enabled reports whether an entry of this level passes the mask (callers may skip
// building expensive arguments otherwise).
bool Log_Enabled(u32 level);

// Log_CallTrace writes a timestamped header ("%s(),begin...\n", "%s(),ret:0x%x ...end" or
// "%s() " by phase) followed by the caller's formatted text.
void Log_CallTrace(u32 level, u32 result, u32 phase, const char* functionName, const char* format,
                   ...) __attribute__((format(printf, 5, 6)));

// Log_HexDump writes a labelled dump of up to 8192 bytes, 16 per row with a text column.
void Log_HexDump(u32 level, const char* label, const u8* data, int length);

// Log_Printf writes the caller's formatted text unchanged.
void Log_Printf(u32 level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kf
