// ovmm: the allocator of the application-management library. Every live
// block is recorded with the place that allocated it, so that the blocks a
// run leaves behind can be reported and released. A block allocated here
// must be freed here.
#pragma once

#include <windows.h>

void* ovmm_malloc_impl(DWORD size, const char* origin, int line);
void ovmm_free_impl(void* block);
void* ovmm_realloc_impl(void* oldBlock, DWORD size, const char* origin, int line);
// Writes a leak line for every recorded block and frees it.
void ovmm_freeAllBlocks();
// The number of recorded blocks.
int ovmm_getBlockCount();

#define ovmm_malloc(size) ovmm_malloc_impl((size), __FUNCTION__, __LINE__)
#define ovmm_realloc(block, size) ovmm_realloc_impl((block), (size), __FUNCTION__, __LINE__)
#define ovmm_free(block) ovmm_free_impl(block)
