/*
 * Checks mutex ownership: recursion, release by the owner only, names, and what a waiter learns
 * when the owner ends without releasing. Helper threads return their findings as exit codes, read
 * through Join, because ownership belongs to a thread and the test thread cannot play both sides.
 * The cross-process tests do the same with child processes, using the named events MutexHeld and
 * MutexEnd to fix the order in which the two sides create, hold and abandon the mutex.
 */
#include "kernel_test_util.h"

#include "device_root.h"
#include "run_child.h"
#include "wait_until.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using kernel_test::Join;
using kernel_test::StartThread;

namespace {

class MutexTest : public ::testing::Test {
protected:
    test_support::DeviceRoot device_;
};

TEST_F(MutexTest, OwnershipIsRecursiveAndOnlyTheOwnerReleases)
{
    // Created already owned, so the wait below makes a second level of ownership. Two releases are
    // needed to free the mutex, and a third must fail.
    HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    // Another thread sees it held and may not release it.
    HANDLE other = StartThread([m] {
        DWORD wait = WaitForSingleObject(m, 0);
        // Cleared after the timed-out wait, so that ERROR_NOT_OWNER can only come from
        // ReleaseMutex.
        SetLastError(0);
        BOOL released = ReleaseMutex(m);
        return wait == WAIT_TIMEOUT && !released && GetLastError() == ERROR_NOT_OWNER ? 0u : 1u;
    });
    EXPECT_EQ(Join(other), 0u);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    // Free now: another thread takes and gives it back, ownership unchanged.
    HANDLE taker = StartThread(
        [m] { return WaitForSingleObject(m, 0) == WAIT_OBJECT_0 && ReleaseMutex(m) ? 0u : 1u; });
    EXPECT_EQ(Join(taker), 0u);
    CloseHandle(m);
}

TEST_F(MutexTest, MutexOfAnEndedThreadIsAbandonedOnce)
{
    for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"AbandonedInProcess"}) {
        HANDLE m = CreateMutexW(nullptr, FALSE, name);
        ASSERT_NE(m, nullptr);
        // Ends while it owns the mutex; its exit code proves that it did get it.
        HANDLE owner = StartThread([m] { return WaitForSingleObject(m, 0); });
        EXPECT_EQ(Join(owner), WAIT_OBJECT_0);
        // Join has already seen the owner end. Only this first wait reports the abandonment; after
        // a normal release the next wait returns WAIT_OBJECT_0.
        EXPECT_EQ(WaitForSingleObject(m, test_support::kWaitBoundMs), WAIT_ABANDONED);
        EXPECT_TRUE(ReleaseMutex(m));  // the abandoned mutex was handed over
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(m));
        CloseHandle(m);
    }
}

TEST_F(MutexTest, SecondCreateOfANameReturnsTheSameMutex)
{
    HANDLE a = CreateMutexW(nullptr, TRUE, u"Moltra_AMS");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = CreateMutexW(nullptr, FALSE, u"Moltra_AMS");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Has to run on another thread, because a wait by the owning thread would succeed through
    // recursion.
    HANDLE other = StartThread([b] { return WaitForSingleObject(b, 0); });
    EXPECT_EQ(Join(other), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(b));  // the same object, owned through a
    CloseHandle(a);
    CloseHandle(b);
    SetLastError(0);
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"Moltra_AMS"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Exits with 0 if the name was already there, 1 if this process made a new mutex, and 2 if the
// create failed.
MOLTRA_CHILD_MAIN(CreateExistingMutex)
{
    HANDLE m = CreateMutexW(nullptr, FALSE, u"Moltra_VM");
    if (!m)
        return 2;
    return GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1;
}

// Takes the mutex, says so, and when told ends without releasing it.
MOLTRA_CHILD_MAIN(HoldMutexAndEnd)
{
    // Initial ownership is granted only to the creator of a new mutex, so finding an existing one
    // ends the child with 2.
    HANDLE m = CreateMutexW(nullptr, TRUE, u"Moltra_VM");
    if (!m || GetLastError() == ERROR_ALREADY_EXISTS)
        return 2;
    HANDLE held = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"MutexHeld");
    HANDLE end = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"MutexEnd");
    if (!held || !end)
        return 3;
    SetEvent(held);
    // The parent opens the mutex first: a mutex nobody else holds would simply vanish.
    if (WaitForSingleObject(end, test_support::kWaitBoundMs) != WAIT_OBJECT_0)
        return 4;
    // Both endings leave the mutex owned; the crash also skips all exit processing.
    if (args.at(0) == "crash")
        raise(SIGKILL);
    return 0;
}

TEST(MutexCrossProcess, SecondCreatorInAnotherProcessGetsAlreadyExists)
{
    test_support::DeviceRoot device;
    HANDLE m = CreateMutexW(nullptr, FALSE, u"Moltra_VM");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(test_support::RunChild("CreateExistingMutex").Wait(), 0);
    CloseHandle(m);
}

TEST(MutexCrossProcess, OwnerProcessThatEndsOrCrashesAbandonsTheMutex)
{
    for (std::string how : {"exit", "crash"}) {
        test_support::DeviceRoot device;
        HANDLE held = CreateEventW(nullptr, TRUE, FALSE, u"MutexHeld");
        HANDLE end = CreateEventW(nullptr, TRUE, FALSE, u"MutexEnd");
        test_support::Child child = test_support::RunChild("HoldMutexAndEnd", {how});
        // The child must create the mutex first, otherwise it would not own it and would exit with
        // 2.
        ASSERT_EQ(WaitForSingleObject(held, test_support::kWaitBoundMs), WAIT_OBJECT_0) << how;
        // Takes a hold on the existing mutex without owning it, which keeps the object alive after
        // the child is gone.
        HANDLE m = CreateMutexW(nullptr, FALSE, u"Moltra_VM");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        SetEvent(end);
        // The child may not have been reaped yet while we wait.
        EXPECT_EQ(WaitForSingleObject(m, test_support::kWaitBoundMs), WAIT_ABANDONED) << how;
        EXPECT_TRUE(ReleaseMutex(m));
        // Collected only after the wait, so the abandonment has to be noticed without the parent
        // first waiting for the child.
        EXPECT_EQ(child.Wait(), how == "crash" ? 128 + SIGKILL : 0);
        for (HANDLE h : {m, held, end})
            CloseHandle(h);
    }
}

}  // namespace
