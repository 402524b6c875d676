/*
 * Puts two sources of memory behind one handle: a heap laid over a caller's block, or a pair of
 * caller callbacks. The environment record is itself allocated from the source it describes, and
 * its callback pointers decide the route of later calls. Finalizing gives back only that record,
 * by the same route.
 */
#include "mx_env.h"

#include "mx_heap.h"

namespace {

// Marks an environment that has no heap of its own; the callbacks are tested first, so this value
// is not passed to the heap functions.
mxHeap* const kCallbackHeap = reinterpret_cast<mxHeap*>(-1);

void mxSetStatus(int* status, int value)
{
    if (status)
        *status = value;
}

}  // namespace

mxEnv* mxEnvInitialize(int size, void* memory, int* status)
{
    if (size < 1 || !memory) {
        mxSetStatus(status, -3);
        return nullptr;
    }
    mxHeap* heap = mxHeap_initialize(memory, size);
    auto* env = heap ? static_cast<mxEnv*>(mxHeap_alloc(heap, sizeof(mxEnv))) : nullptr;
    if (!env) {
        mxSetStatus(status, -1);
        return nullptr;
    }
    env->heap = heap;
    env->alloc = nullptr;
    env->free = nullptr;
    mxSetStatus(status, 0);
    return env;
}

mxEnv* mxEnvInitializeWithHeapManager(mxEnvAllocFunc alloc, mxEnvFreeFunc free, int* status)
{
    if (!alloc || !free) {
        mxSetStatus(status, -3);
        return nullptr;
    }
    auto* env = static_cast<mxEnv*>(alloc(sizeof(mxEnv)));
    if (!env) {
        mxSetStatus(status, -1);
        return nullptr;
    }
    env->heap = kCallbackHeap;
    env->alloc = alloc;
    env->free = free;
    mxSetStatus(status, 0);
    return env;
}

void mxEnvFinalize(mxEnv* env)
{
    if (!env)
        return;
    if (env->free)
        env->free(env);
    else
        mxHeap_free(env->heap, env);
}

void* mxEnv_alloc(mxEnv* env, int size)
{
    if (!env || size < 1)
        return nullptr;
    if (env->alloc)
        return env->alloc(size);
    return mxHeap_alloc(env->heap, size);
}

void mxEnv_free(mxEnv* env, void* memory)
{
    if (!env || !memory)
        return;
    if (env->free)
        env->free(memory);
    else
        mxHeap_free(env->heap, memory);
}
