// Shift_JIS tables, generated at build time (tools/charsets/gen_sjis_table.py)
// from the codec mapping. A 0 entry means "no character" / "no code": U+0000
// and byte 0 are ASCII and never looked up.
#pragma once

#include <cstdint>

// Decoding: characters of the single bytes 0x80-0xFF.
extern const uint16_t g_mxSjisSingle[128];
// Decoding: row of each lead byte, -1 for a lead byte without mapped codes.
extern const int8_t g_mxSjisLeadRow[256];
// Decoding: one row per mapped lead byte, indexed by trail byte - 0x40
// (trail bytes 0x40-0xFC).
extern const uint16_t g_mxSjisRows[][189];
extern const int g_mxSjisRowCount;
// Encoding: block number + 1 of each high byte of a character, 0 for none.
extern const uint8_t g_mxSjisEncodeBlockOf[256];
// Encoding: codes by low byte; a code below 0x100 is one byte, else two
// (high byte first).
extern const uint16_t g_mxSjisEncodeBlocks[][256];
extern const int g_mxSjisEncodeBlockCount;
