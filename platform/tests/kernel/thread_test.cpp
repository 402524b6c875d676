/*
 * Checks the life of threads: starting, suspending, terminating and exiting them, their priorities
 * and their thread-local values. Workers are started with StartThread and their exit codes
 * collected with Join, so a worker reports success or failure by the number it returns. Before a
 * test suspends or terminates a worker, it waits until the worker is known to have reached the
 * right place, either by WaitingThreadCount or by an atomic flag; without that the outcome would
 * depend on timing.
 */
#include "kernel/blocking.h"
#include "kernel_test_util.h"
#include "wait_until.h"

#include "core/fault.h"
#include "device_root.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

using kernel_test::Join;
using kernel_test::StartThread;
using platform::kernel::WaitingThreadCount;
using test_support::WaitUntil;

namespace {

class ThreadTest : public ::testing::Test {
protected:
    test_support::DeviceRoot device_;
};

TEST_F(ThreadTest, SuspendedThreadStartsOnResumeAndReportsItsExitCode)
{
    std::atomic<int> ran{0};
    DWORD tid = 0;
    HANDLE h = StartThread(
        [&ran] {
            ++ran;
            return 42u;
        },
        CREATE_SUSPENDED, &tid);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(tid, 0u);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(h, 50), WAIT_TIMEOUT);
    EXPECT_EQ(ran.load(), 0);
    // Both calls return the count from before the call. Created suspended, the thread has count 1;
    // this raises it to 2, and the two resumes answer 2 and 1. The thread runs once the count is
    // 0.
    EXPECT_EQ(SuspendThread(h), 1u);
    EXPECT_EQ(ResumeThread(h), 2u);
    EXPECT_EQ(ResumeThread(h), 1u);
    EXPECT_EQ(Join(h), 42u);
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(ThreadTest, SuspensionStopsTheThreadAtItsNextPlatformCall)
{
    HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE worker = StartThread([go, done] {
        if (WaitForSingleObject(go, test_support::kWaitBoundMs) != WAIT_OBJECT_0)
            return 1u;
        SetEvent(done);
        return 0u;
    });
    // The suspension has to meet the worker inside its wait, not on its way there.
    ASSERT_TRUE(WaitUntil([&] { return WaitingThreadCount(go) == 1; }));
    EXPECT_EQ(SuspendThread(worker), 0u);
    // The event is set while the worker is suspended, so the wait must not return to it until
    // ResumeThread.
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(done, 100), WAIT_TIMEOUT);  // stopped in its wait
    EXPECT_EQ(ResumeThread(worker), 1u);
    EXPECT_EQ(WaitForSingleObject(done, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(Join(worker), 0u);
    CloseHandle(go);
    CloseHandle(done);
}

// A thread holding a critical section runs on until it leaves the section, so
// a suspended thread never keeps a lock others need.
TEST_F(ThreadTest, SuspensionWaitsUntilTheCriticalSectionIsLeft)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> step{0};
    HANDLE worker = StartThread([&] {
        EnterCriticalSection(&cs);
        step = 1;
        WaitForSingleObject(go, test_support::kWaitBoundMs);
        step = 2;
        LeaveCriticalSection(&cs);
        step = 3;  // reached only after ResumeThread
        return 0u;
    });
    ASSERT_TRUE(WaitUntil([&] { return WaitingThreadCount(go) == 1; }));
    EXPECT_EQ(SuspendThread(worker), 0u);
    SetEvent(go);
    // This would block for good if the suspension had stopped the worker inside the section.
    EnterCriticalSection(&cs);  // the worker got past its wait and left the section
    EXPECT_GE(step.load(), 2);
    LeaveCriticalSection(&cs);
    // The worker has left the section but is held before it can set step to 3, so its handle stays
    // unsignalled.
    EXPECT_EQ(WaitForSingleObject(worker, 100), WAIT_TIMEOUT);
    EXPECT_EQ(step.load(), 2);
    ResumeThread(worker);
    EXPECT_EQ(Join(worker), 0u);
    EXPECT_EQ(step.load(), 3);
    DeleteCriticalSection(&cs);
    CloseHandle(go);
}

// Counts its own destruction, which shows that the stack of a terminated thread was unwound rather
// than dropped.
struct Unwound {
    std::atomic<int>* count;
    ~Unwound() { ++*count; }
};

TEST_F(ThreadTest, TerminateEndsAThreadAtItsBlockingCallAndUnwindsIt)
{
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    enum class Block { Wait, Sleep, Condition };
    for (Block how : {Block::Wait, Block::Sleep, Block::Condition}) {
        std::atomic<int> unwound{0};
        std::atomic<bool> entered{false};
        HANDLE worker = StartThread([&, how] {
            Unwound guard{&unwound};
            entered = true;
            switch (how) {
            case Block::Wait: WaitForSingleObject(never, INFINITE); break;
            case Block::Sleep: Sleep(INFINITE); break;
            case Block::Condition:
                // The condition is never true and the event is never set, so termination is the
                // one way out of this wait.
                platform::kernel::WaitForObjectsOrCondition(1, &never, platform::kernel::WaitMode::Any, INFINITE,
                                                            [] { return false; });
                break;
            }
            // Reached if the blocking call returned after all; Join would then see 1 instead of
            // 77.
            return 1u;
        });
        // Once the flag is set the guard exists, so one unwinding can be expected however near the
        // worker is to its blocking call.
        ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
        EXPECT_TRUE(TerminateThread(worker, 77));
        EXPECT_EQ(Join(worker), 77u) << static_cast<int>(how);
        EXPECT_EQ(unwound.load(), 1);
    }
    // The terminated waiters must also have been taken off the event's list of waiting threads.
    EXPECT_EQ(WaitingThreadCount(never), 0u);
    CloseHandle(never);
}

TEST_F(ThreadTest, ExitThreadAndThreadsOfTheirOwn)
{
    EXPECT_EQ(Join(StartThread([]() -> DWORD {
                  ExitThread(5);
                  return 0;
              })),
              5u);
    // The stack size is a hint: a thread asking for 1 KiB still gets room.
    EXPECT_EQ(Join(StartThread(
                  [] {
                      // Fills 200 KiB of stack and returns the last byte, 1, as the exit code.
                      volatile char big[200 * 1024];
                      std::memset(const_cast<char*>(big), 1, sizeof(big));
                      return static_cast<DWORD>(big[sizeof(big) - 1]);
                  },
                  STACK_SIZE_PARAM_IS_A_RESERVATION)),
              1u);
    platform::core::FailNthCall("CreateThread", 1);
    SetLastError(0);
    EXPECT_EQ(StartThread([] { return 0u; }), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(ThreadTest, PrioritiesAreRecordedInTheDevicesNumbering)
{
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    // The list ends with the normal priority, so the test thread goes on with the one it started
    // with.
    for (int p : {THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_BELOW_NORMAL,
                  THREAD_PRIORITY_NORMAL}) {
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), p));
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), p);
    }
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 8));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ThreadTest, TlsValuesArePerThreadAndNewIndexesStartEmpty)
{
    DWORD index = TlsAlloc();
    ASSERT_NE(index, TLS_OUT_OF_INDEXES);
    int mine = 1;
    ASSERT_TRUE(TlsSetValue(index, &mine));
    // A null value could also mean a bad index; a last error of 0 tells the empty slot from a
    // failure.
    EXPECT_EQ(Join(StartThread([index] { return TlsGetValue(index) == nullptr && GetLastError() == 0 ? 0u : 1u; })),
              0u);
    EXPECT_EQ(TlsGetValue(index), &mine);
    ASSERT_TRUE(TlsFree(index));
    EXPECT_EQ(TlsGetValue(index), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DWORD again = TlsAlloc();
    // The next check needs the same index back: the old pointer was stored under it and must not
    // show through after the free.
    ASSERT_EQ(again, index);
    EXPECT_EQ(TlsGetValue(again), nullptr);
    TlsFree(again);
}

}  // namespace
