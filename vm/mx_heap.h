// mxHeap: a block heap laid over a memory region that the caller supplies.
// The 40-byte header sits at the start of the region; blocks follow, each with
// an 8-byte header, and free blocks sit in a size-ordered circular list whose
// root is the smallest. Requests are served best fit.
#pragma once

#include <cstdint>

struct mxHeap;

// The heap over [region, region + size), or null when the region is null or
// too small for the header.
mxHeap* mxHeap_initialize(void* region, int size);
// Memory of at least size bytes (not cleared), or null.
void* mxHeap_alloc(mxHeap* heap, int size);
void mxHeap_free(mxHeap* heap, void* pointer);

// Size in bytes of the block that holds pointer (header included): used by
// tests and by diagnostics.
int mxHeap_blockSize(mxHeap* heap, void* pointer);
// Number of free blocks.
int mxHeap_freeCount(mxHeap* heap);
