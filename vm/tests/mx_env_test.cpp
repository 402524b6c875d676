/*
 * Exercises a memory environment in its two forms: a heap laid out in a block the caller supplies,
 * and a pair of allocation callbacks. Both forms go through the same alloc, free and finalize
 * calls, and creation reports its outcome through an optional status pointer. The callbacks count
 * in file-level variables, which a test must zero before it relies on them.
 */
#include "mx_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

int g_allocCalls = 0;
int g_freeCalls = 0;

void* CountingAlloc(int size)
{
    ++g_allocCalls;
    return std::malloc(static_cast<size_t>(size));
}

void CountingFree(void* p)
{
    ++g_freeCalls;
    std::free(p);
}

void* FailingAlloc(int)
{
    return nullptr;
}

TEST(MxEnv, OverACallerBlock)
{
    alignas(8) unsigned char block[1024];
    // 99 is none of the expected results, so a status that was not written shows up.
    int status = 99;
    mxEnv* env = mxEnvInitialize(sizeof block, block, &status);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(env->alloc, nullptr);
    void* p = mxEnv_alloc(env, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(static_cast<unsigned char*>(p), block);
    EXPECT_LT(static_cast<unsigned char*>(p), block + sizeof block);
    EXPECT_EQ(mxEnv_alloc(env, 0), nullptr);
    EXPECT_EQ(mxEnv_alloc(env, 2000), nullptr);
    mxEnv_free(env, p);
    mxEnv_free(env, nullptr);
    mxEnvFinalize(env);
    mxEnvFinalize(nullptr);
}

TEST(MxEnv, WithCallbacks)
{
    g_allocCalls = g_freeCalls = 0;
    int status = 99;
    mxEnv* env = mxEnvInitializeWithHeapManager(CountingAlloc, CountingFree, &status);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(status, 0);
    // In this form the heap field is the marker -1, not an address, and must not be dereferenced.
    EXPECT_EQ(env->heap, reinterpret_cast<mxHeap*>(-1));
    EXPECT_EQ(g_allocCalls, 1);  // the record itself
    void* p = mxEnv_alloc(env, 64);
    EXPECT_EQ(mxEnv_alloc(env, 0), nullptr);
    // The record and the 64 bytes make 2; the request for 0 bytes never reached the callback.
    EXPECT_EQ(g_allocCalls, 2);
    mxEnv_free(env, p);
    mxEnvFinalize(env);
    // One free for p and one for the record, which finalize gives back.
    EXPECT_EQ(g_freeCalls, 2);
}

TEST(MxEnv, CreationFailures)
{
    struct Case {
        const char* what;
        mxEnv* (*make)(int* status);
        int status;
    } cases[] = {
        {"no memory block", [](int* s) { return mxEnvInitialize(100, nullptr, s); }, -3},
        {"size 0", [](int* s) { return mxEnvInitialize(0, reinterpret_cast<void*>(8), s); }, -3},
        {"block too small",
         [](int* s) {
             alignas(8) static unsigned char b[48];
             return mxEnvInitialize(sizeof b, b, s);
         },
         -1},
        {"no free callback", [](int* s) { return mxEnvInitializeWithHeapManager(CountingAlloc, nullptr, s); }, -3},
        {"record not allocated",
         [](int* s) { return mxEnvInitializeWithHeapManager(FailingAlloc, CountingFree, s); }, -1},
    };
    for (const Case& c : cases) {
        int status = 99;
        EXPECT_EQ(c.make(&status), nullptr) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(c.make(nullptr), nullptr) << c.what;  // no status pointer: accepted
    }
}

}  // namespace
