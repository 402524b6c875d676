// Native memory of the VM side. Everything native code of the VM allocates
// comes from the VM's heap area, never from the process heap:
//  - chunks: a ring of block heaps (mx_heap.h); the first is the native share
//    of the heap area, further ones borrow 128 KB byte arrays from the Java
//    heap as the need grows;
//  - memory handles: relocatable memory that is either a slot of a handle
//    page referencing a Java byte array (kept alive for the collector) or a
//    native block whose first word is 0;
//  - pinning: a Java byte array stays in place while native code uses it.
// VM execution thread only; no locks.
#pragma once

#include <cstdint>

// A memory handle: the address of its slot (or of its native block).
typedef void* mxMemoryHandle;

// Size of a chunk borrowed from the Java heap, and the request size from
// which a native allocation gets a Java array of its own instead.
constexpr int kMxChunkSize = 0x20000;
constexpr int kMxOwnArrayThreshold = 0x1C000;
// Slots of one handle page (slot 0 holds the page's own array).
constexpr int kMxHandlePageSlots = 250;

// The heap area handed to the VM: every pointer native memory hands out lies
// inside it. Set by the VM start before mxMemory_initialize.
void mxMemory_setNativeRange(void* start, int size);
// Makes [start, start + size) the first chunk and the current one.
void mxMemory_initialize(void* start, int size);
// Forgets every handle page (the VM start empties the list for each run).
void mxMemory_resetHandlePages();

// Zeroed memory, or null (also while the collector runs).
void* mxMemory_allocPointer(int size);
// As mxMemory_allocPointer; when that fails, a block inside a Java byte array
// of its own, allocated so that an OutOfMemoryError is left pending when even
// that is impossible.
void* mxMemory_allocPointerWithFallback(int size);
// 0, or -1 for null or a pointer native memory never handed out.
int mxMemory_freePointer(void* pointer);
// From the existing chunks only: no growth, no collection, not zeroed.
void* mxMemory_allocFromChunks(int size);

// Pin and unpin a Java byte array; any other object succeeds unchanged.
// 0, -1 when the kit refused (an unpinned object unlocked), -2 unaligned.
int mxMemory_objectLock(void* object);
int mxMemory_objectUnlock(void* object);

// A handle of size bytes, or 0.
mxMemoryHandle mxMemory_allocHandle(int size);
// The same, or -1 when none can be had.
mxMemoryHandle mxMemory_allocHandleOrError(int size);
// The handle's data (pinned until mxMemory_handleUnlock), or null.
void* mxMemory_handleLock(mxMemoryHandle handle);
int mxMemory_handleUnlock(mxMemoryHandle handle);
// 0, or -1 for null or a handle that belongs to no page.
int mxMemory_freeHandle(mxMemoryHandle handle);

// Diagnostics for tests: number of chunks in the ring and of handle pages.
int mxMemory_chunkCount();
int mxMemory_handlePageCount();
