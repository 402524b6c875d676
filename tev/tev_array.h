// A growable array of 32-bit words (in practice handles): the children of a
// container, the items of a list, the widths and lines of a line-break
// manager. Record {tag ARRY, capacity, count, data handle}; the data block
// doubles when full.
#pragma once

#include "tev_mem.h"

#include <cstdint>

// TEV_NO_HANDLE when there is no memory.
TevHandle TevArray_new();
void TevArray_free(TevHandle array);
int32_t TevArray_getCount(TevHandle array);
// An index outside 0..count-1 raises error 3 (and gives 0).
uint32_t TevArray_get(TevHandle array, int32_t index);
// 0, or -1 when the array cannot grow (nothing changes then); an index
// outside 0..count raises error 3.
int32_t TevArray_insert(TevHandle array, uint32_t element, int32_t index);
int32_t TevArray_append(TevHandle array, uint32_t element);
void TevArray_removeAt(TevHandle array, int32_t index);
// Count 0; the capacity stays.
void TevArray_clear(TevHandle array);
