/*
 * Puts critical sections and the Interlocked calls under real threads and checks the totals and
 * return values. StartThread runs a lambda on a new thread and Join hands back what the lambda
 * returned, which is how a result gets out of the other thread. The lambdas capture locals by
 * reference, so the threads have to be joined before those go out of scope.
 */
#include "kernel_test_util.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

using kernel_test::Join;
using kernel_test::StartThread;

namespace {

TEST(CriticalSection, ExcludesOtherThreadsAndNests)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    long counter = 0;  // plain: only the section protects it
    std::vector<HANDLE> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(StartThread([&] {
            for (int i = 0; i < 5000; ++i) {
                EnterCriticalSection(&cs);
                // Entering twice means the first leave below must not yet let another thread in.
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
            }
            return 0u;
        }));
    }
    for (HANDLE h : threads)
        EXPECT_EQ(Join(h), 0u);
    // Read after the joins, when no thread can still be adding; a lost update would leave it under
    // 20000.
    EXPECT_EQ(counter, 4 * 5000);
    DeleteCriticalSection(&cs);
}

TEST(CriticalSection, TryEnterFailsOnlyWhileAnotherThreadHoldsIt)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner nests
    // The attempt needs a second thread, because the owner would simply nest again.
    EXPECT_EQ(Join(StartThread([&cs] { return static_cast<DWORD>(TryEnterCriticalSection(&cs)); })), 0u);
    // Two leaves, one for the enter and one for the successful try.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    EXPECT_EQ(Join(StartThread([&cs] {
                  BOOL got = TryEnterCriticalSection(&cs);
                  if (got)
                      LeaveCriticalSection(&cs);
                  return static_cast<DWORD>(got);
              })),
              1u);
    DeleteCriticalSection(&cs);
}

TEST(Interlocked, OperationsAreAtomicAndReturnWin32Values)
{
    LONG value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 8), 9);  // no match: unchanged
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9);
    // Returns the value before the addition, 1, and leaves 11.
    EXPECT_EQ(InterlockedExchangeAdd(&value, 10), 1);
    EXPECT_EQ(value, 11);

    LONG shared = 0;
    std::vector<HANDLE> threads;
    for (int t = 0; t < 4; ++t)
        threads.push_back(StartThread([&shared] {
            for (int i = 0; i < 5000; ++i)
                InterlockedIncrement(&shared);
            return 0u;
        }));
    for (HANDLE h : threads)
        Join(h);
    EXPECT_EQ(shared, 4 * 5000);
}

}  // namespace
