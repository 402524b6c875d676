// The UTF-16 and UTF-8 converters of the toolkit and the network layer.
// Stored record-store names and network texts pass through them, so their treatment of surrogates and
// malformed input is fixed: every UTF-16 unit is encoded by itself
// (surrogates included, as three bytes each), and a UTF-8 sequence that is
// malformed or beyond 16 bits becomes one replacement unit.
//
// Results: the number of units (bytes) of the source converted when all of
// it was; -1 when the destination ran out (what was written stays and is
// reported), or, for input that ends inside a sequence, the number of
// bytes consumed before it; -2 for null pointers or negative counts.
#pragma once

#include <cstdint>

int32_t TevUtf_utf16ToUtf8(const uint16_t* source, int32_t count, uint8_t* destination, int32_t capacity,
                           int32_t* bytesWritten);
// UTF-8 bytes the units need; -1 for a null source or a negative count.
int32_t TevUtf_utf8LengthOfUtf16(const uint16_t* source, int32_t count);
// replacement 0 means U+FFFD. replaced (optional) counts the replacements.
int32_t TevUtf_utf8ToUtf16(const uint8_t* source, int32_t count, uint16_t* destination, int32_t capacity,
                           int32_t* unitsWritten, int32_t* replaced, uint16_t replacement);
// UTF-16 units that TevUtf_utf8ToUtf16 writes for the bytes given room
// enough; -1 for a null source or a negative count.
int32_t TevUtf_utf16LengthOfUtf8(const uint8_t* source, int32_t count);
