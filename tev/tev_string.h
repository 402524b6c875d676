// Toolkit strings: relocatable records of UTF-16 units with a small header.
// A plain string is fixed once made; a string buffer has a fixed capacity
// and is edited in place. Readers lock the characters; nested readers share
// one memory lock through the string's own lock count, and a string cannot
// be changed or freed while it is locked.
//
// Record: {tag STR$, buffer tag (STRB or 0), lock count, length, capacity,
// capacity units}; the handle TEV_NO_HANDLE stands for no string.
#pragma once

#include "tev_mem.h"

#include <cstdint>

enum : int32_t {
    TEV_STRING_HEADER = 20,
    TEV_STRING_MAX_LENGTH = 0x3FFFFFF5,
};

// A plain string holding a copy of the characters (chars may be null when
// count is 0): TEV_NO_HANDLE when there is no memory (no error); a negative
// or too large count, or null chars with a count, raises error 3.
TevHandle TevString_new(const uint16_t* chars, int32_t count);
// An empty buffer for capacity units.
TevHandle TevStringBuffer_new(int32_t capacity);
// Frees an unlocked string (error 5 while locked).
void TevString_free(TevHandle string);
int32_t TevString_getLength(TevHandle string);
int32_t TevStringBuffer_getCapacity(TevHandle buffer);
// The characters, valid until the matching unlock (error 7 and null when
// the lock count would overflow).
uint16_t* TevString_lockChars(TevHandle string);
void TevString_unlockChars(TevHandle string);

// Buffer edits; each checks its arguments and changes nothing on an error
// (3 for ranges, 5 while the buffer is locked, 4 for a plain string).
void TevStringBuffer_setChars(TevHandle buffer, const uint16_t* chars, int32_t count);
void TevStringBuffer_insertChars(TevHandle buffer, const uint16_t* chars, int32_t count, int32_t position);
void TevStringBuffer_deleteChars(TevHandle buffer, int32_t start, int32_t count);
