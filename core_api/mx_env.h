// Allocation environments: the record through which the application-
// management library, the JAR and descriptor readers and the inflater take
// memory without knowing where it comes from - an mxHeap over a caller's
// block, or a pair of callbacks. The record itself (three words) lives in the
// environment's own memory.
#pragma once

#include <cstdint>
#include <windef.h>

struct mxHeap;

typedef void* (*mxEnvAllocFunc)(int size);
typedef void (*mxEnvFreeFunc)(void* pointer);

struct mxEnv {
    mxHeap* heap;  // (mxHeap*)-1 when the callbacks serve the environment
    mxEnvAllocFunc alloc;
    mxEnvFreeFunc free;
};
DEVICE_LAYOUT_ASSERT(sizeof(mxEnv) == 12);

// Statuses: 0 done, -1 no memory for the record, -3 missing arguments.
mxEnv* mxEnvInitialize(int size, void* memory, int* status);
mxEnv* mxEnvInitializeWithHeapManager(mxEnvAllocFunc alloc, mxEnvFreeFunc free, int* status);
void mxEnvFinalize(mxEnv* env);

void* mxEnv_alloc(mxEnv* env, int size);
void mxEnv_free(mxEnv* env, void* memory);
