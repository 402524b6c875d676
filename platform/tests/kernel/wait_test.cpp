/*
 * Checks waits on one or several objects: which index is answered, what a wait consumes, and which
 * arguments are refused. Where a wait has to be in progress, a worker thread makes it and returns
 * the wait's result as its exit code, and the test polls WaitingThreadCount before it signals
 * anything. The last test covers WaitForObjectsOrCondition, which can also be ended by a condition
 * and WakeThread.
 */
#include "kernel/blocking.h"
#include "kernel_test_util.h"
#include "wait_until.h"

#include "device_root.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

using kernel_test::Join;
using kernel_test::StartThread;
using platform::kernel::WaitingThreadCount;
using test_support::WaitUntil;

namespace {

class WaitTest : public ::testing::Test {
protected:
    test_support::DeviceRoot device_;
};

// Wait-any answers the lowest signalled index; wait-all takes every object at
// once or none of them.
TEST_F(WaitTest, WaitForMultipleObjectsAnyAndAll)
{
    // Manual-reset events keep their state through every case below; the semaphore, with its
    // single count, is the one object a wait can use up.
    HANDLE unset = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE set1 = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE set2 = CreateEventW(nullptr, TRUE, TRUE, u"WaitSetNamed");
    HANDLE sem = CreateSemaphoreW(nullptr, 1, 1, nullptr);

    struct Case {
        std::vector<HANDLE> handles;
        BOOL all;
        DWORD timeout;
        DWORD expected;
    };
    // The order matters, as the cases share the semaphore. The all-wait on sem and unset times out
    // and must leave the count at 1, or the next case could not succeed; that one takes it, so the
    // last case times out.
    const Case cases[] = {
        {{unset, set1, set2}, FALSE, 0, WAIT_OBJECT_0 + 1},
        {{unset, set2}, FALSE, 50, WAIT_OBJECT_0 + 1},
        {{unset, unset}, FALSE, 50, WAIT_TIMEOUT},
        {{set1, set2}, TRUE, 0, WAIT_OBJECT_0},
        {{sem, unset}, TRUE, 50, WAIT_TIMEOUT},
        {{sem, set2}, TRUE, 0, WAIT_OBJECT_0},
        {{sem, set2}, TRUE, 0, WAIT_TIMEOUT},  // the first all-wait took the semaphore
    };
    for (const Case& c : cases)
        EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(c.handles.size()), c.handles.data(), c.all, c.timeout),
                  c.expected);
    LONG previous = -1;
    ASSERT_TRUE(ReleaseSemaphore(sem, 1, &previous));
    EXPECT_EQ(previous, 0);  // the timed-out wait-all took nothing
    for (HANDLE h : {unset, set1, set2, sem})
        CloseHandle(h);
}

TEST_F(WaitTest, WaitAllCompletesWhenTheLastObjectIsSignalled)
{
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, FALSE, FALSE, u"WaitAllNamed");
    HANDLE waiter = StartThread([a, b] {
        HANDLE both[] = {a, b};
        return WaitForMultipleObjects(2, both, TRUE, test_support::kWaitBoundMs);
    });
    ASSERT_TRUE(WaitUntil([&] { return WaitingThreadCount(a) == 1; }));
    // With b alone signalled the wait is not yet satisfied; it can complete only when a follows.
    SetEvent(b);
    SetEvent(a);
    EXPECT_EQ(Join(waiter), WAIT_OBJECT_0);
    // Both auto-reset events were consumed by the wait.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    CloseHandle(a);
    CloseHandle(b);
}

TEST_F(WaitTest, AbandonedMutexIsReportedAtItsIndex)
{
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
    // The thread takes the mutex and ends without releasing it, which abandons it.
    EXPECT_EQ(Join(StartThread([m] { return WaitForSingleObject(m, 0); })), WAIT_OBJECT_0);
    HANDLE both[] = {e, m};
    // The event is unset, so the wait is met by the mutex at index 1, and the index is added to
    // WAIT_ABANDONED_0.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_ABANDONED_0 + 1);
    CloseHandle(e);
    CloseHandle(m);
}

TEST_F(WaitTest, ClosingAHandleWhileAnotherThreadWaitsIsSafe)
{
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE copy = nullptr;
    // A second handle to the same event, needed to signal it once the first handle is closed.
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    HANDLE waiter = StartThread([e] { return WaitForSingleObject(e, test_support::kWaitBoundMs); });
    // The worker waits through e but is counted through copy: waiters belong to the object, not to
    // the handle.
    ASSERT_TRUE(WaitUntil([&] { return WaitingThreadCount(copy) == 1; }));
    ASSERT_TRUE(CloseHandle(e));
    ASSERT_TRUE(SetEvent(copy));
    EXPECT_EQ(Join(waiter), WAIT_OBJECT_0);
    CloseHandle(copy);
}

TEST_F(WaitTest, BadArgumentsFailTheWait)
{
    HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    // One handle more than a wait accepts.
    HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
    for (HANDLE& h : many)
        h = e;
    HANDLE twice[] = {e, e};
    HANDLE stale = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(stale);
    HANDLE withStale[] = {e, stale};
    struct Case {
        DWORD count;
        const HANDLE* handles;
        BOOL all;
        DWORD error;
    };
    // In the case with the stale handle, the first handle is valid and signalled, yet the wait
    // must fail: a ready object does not excuse a bad handle after it.
    const Case cases[] = {
        {0, many, FALSE, ERROR_INVALID_PARAMETER},
        {MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, ERROR_INVALID_PARAMETER},
        {2, twice, TRUE, ERROR_INVALID_PARAMETER},
        {2, withStale, FALSE, ERROR_INVALID_HANDLE},
        {1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
    };
    // The event is signalled, so a wait that let bad arguments through would succeed or time out
    // rather than return WAIT_FAILED.
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED) << c.count;
        EXPECT_EQ(GetLastError(), c.error) << c.count;
    }
    // The full 64 are fine, and a wait-any may name an object twice.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    CloseHandle(e);
}

TEST_F(WaitTest, ConditionOfAnotherAreaEndsTheWait)
{
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> input{false};
    auto condition = [&input] { return input.load(); };
    // Neither the event nor the condition holds yet, so a wait with no timeout gives up at once.
    EXPECT_EQ(platform::kernel::WaitForObjectsOrCondition(1, &e, platform::kernel::WaitMode::Any, 0, condition),
              static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD tid = 0;
    HANDLE waiter = StartThread(
        [&] {
            return platform::kernel::WaitForObjectsOrCondition(1, &e, platform::kernel::WaitMode::Any,
                                                               test_support::kWaitBoundMs, condition);
        },
        0, &tid);
    ASSERT_TRUE(WaitUntil([&] { return WaitingThreadCount(e) == 1; }));
    // Set before the wake-up, or the woken thread could find the condition still false and go on
    // waiting.
    input = true;
    platform::kernel::WakeThread(tid);
    // The condition is answered as the index after the last handle: 1 with one handle, 0 with
    // none.
    EXPECT_EQ(Join(waiter), WAIT_OBJECT_0 + 1);
    // With no handles at all the condition alone is waited for.
    EXPECT_EQ(
        platform::kernel::WaitForObjectsOrCondition(0, nullptr, platform::kernel::WaitMode::Any, 0, condition),
        WAIT_OBJECT_0);
    CloseHandle(e);
}

}  // namespace
