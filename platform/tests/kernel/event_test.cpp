/*
 * Drives event objects through the Win32 calls, first inside one process and then between a parent
 * and child processes. The fixture tests cover reset modes, EventModify, pulses and names. The
 * cross-process tests pair a parent with a MOLTRA_CHILD_MAIN body: the parent creates the named
 * events before it starts the child, the child opens them and signals, and its exit code tells
 * which step failed. Waits on other threads or processes are bounded by kWaitBoundMs, so a lost
 * wake-up ends in a failed check instead of a hang.
 */
#include "kernel/blocking.h"
#include "kernel/named_table.h"
#include "kernel_test_util.h"
#include "wait_until.h"

#include "device_root.h"
#include "run_child.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using kernel_test::Join;
using kernel_test::StartThread;
using platform::kernel::WaitingThreadCount;
using test_support::WaitUntil;

namespace {

// gtest builds a new fixture object for each test, so every test body gets its own DeviceRoot,
// made before it runs and destroyed after it.
class EventTest : public ::testing::Test {
protected:
    test_support::DeviceRoot device_;
};

TEST_F(EventTest, ManualAndAutoResetAnswerWaitsAsOnTheDevice)
{
    struct Case {
        BOOL manual;
        BOOL initial;
        DWORD first, second;  // two zero-time-out waits in a row
    };
    // In the second row the first wait consumes the signal of the auto-reset event, so the second
    // wait times out; the manual-reset event in the first row satisfies both.
    const Case cases[] = {
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        HANDLE e = CreateEventW(nullptr, c.manual, c.initial, nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.first) << c.manual << c.initial;
        EXPECT_EQ(WaitForSingleObject(e, 0), c.second) << c.manual << c.initial;
        CloseHandle(e);
    }
}

TEST_F(EventTest, EventModifyActsAsSetResetAndPulse)
{
    // Manual reset matters here: a successful wait leaves the event signalled, so the time-out
    // after EVENT_RESET can only come from the reset.
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(EventModify(e, EVENT_SET));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(EventModify(e, EVENT_RESET));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(EventModify(e, EVENT_SET));
    ASSERT_TRUE(EventModify(e, EVENT_PULSE));  // no waiter: nothing stays signalled
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    // Cleared so that the error checked below must have been set by the refused call; 7 is none of
    // the three actions used above.
    SetLastError(0);
    EXPECT_FALSE(EventModify(e, 7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(e);
}

// A pulse releases the threads waiting at that moment: all of them for a
// manual-reset event, one for an auto-reset event, and leaves it reset.
TEST_F(EventTest, PulseReleasesCurrentWaitersOnly)
{
    struct Case {
        BOOL manual;
        const char16_t* name;
        // How many of the three waiting threads a single pulse lets go.
        int released;
    };
    const Case cases[] = {
        {TRUE, nullptr, 3},
        {FALSE, nullptr, 1},
        {TRUE, u"PulseManual", 3},
        {FALSE, u"PulseAuto", 1},
    };
    for (const Case& c : cases) {
        HANDLE e = CreateEventW(nullptr, c.manual, FALSE, c.name);
        ASSERT_NE(e, nullptr);
        std::vector<HANDLE> threads;
        // Each thread's exit code is its wait result, which Join hands back below.
        for (int i = 0; i < 3; ++i)
            threads.push_back(StartThread([e] { return WaitForSingleObject(e, test_support::kWaitBoundMs); }));
        // A pulse is not remembered, so it must not be sent before all three threads are blocked;
        // one that came late would miss it and spoil the count.
        ASSERT_TRUE(WaitUntil([&] { return WaitingThreadCount(e) == 3; }));
        ASSERT_TRUE(PulseEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
        // The pulse has decided who runs; a later SetEvent frees the rest.
        int released = 0;
        for (int k = 0; k < c.released; ++k) {
            // With FALSE the call returns as soon as one thread has ended, and since WAIT_OBJECT_0
            // is 0 the result is that thread's index. A time-out or failure code is far larger
            // than the vector's size and stops at the ASSERT.
            DWORD r = WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), FALSE,
                                             test_support::kWaitBoundMs);
            ASSERT_LT(r, threads.size());
            EXPECT_EQ(Join(threads[r]), WAIT_OBJECT_0);
            // Join has closed this handle, so it must leave the array before the next wait.
            threads.erase(threads.begin() + r);
            ++released;
        }
        // In the auto-reset rows two threads are left, and 100 ms without an ending shows that the
        // pulse freed no second one. The manual-reset rows leave none, and a wait on zero handles
        // would be an error.
        if (!threads.empty()) {
            EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), FALSE, 100),
                      static_cast<DWORD>(WAIT_TIMEOUT));
        }
        EXPECT_EQ(released, c.released);
        // An auto-reset event frees one thread per SetEvent, so the two left over take two passes.
        // Waiting for a thread to end before setting again keeps two sets from merging into one.
        while (!threads.empty()) {
            SetEvent(e);
            DWORD r = WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), FALSE,
                                             test_support::kWaitBoundMs);
            ASSERT_LT(r, threads.size());
            EXPECT_EQ(Join(threads[r]), WAIT_OBJECT_0);
            threads.erase(threads.begin() + r);
        }
        CloseHandle(e);
    }
}

TEST_F(EventTest, NamedEventsOpenAndReportExistence)
{
    SetLastError(0);
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"MoltraOnlySmsMsgEvent"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"MoltraOnlySmsMsgEvent");
    ASSERT_NE(a, nullptr);
    // The failed open left ERROR_FILE_NOT_FOUND behind, so this also shows that a create which
    // makes a new object resets the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // An existing event keeps its state: the second create's arguments do not apply.
    HANDLE b = CreateEventW(nullptr, FALSE, TRUE, u"MoltraOnlySmsMsgEvent");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The second create asked for a signalled event; the time-out shows that its initial state was
    // ignored.
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    HANDLE c = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"MoltraOnlySmsMsgEvent");
    ASSERT_NE(c, nullptr);
    // Handles of one process share one hold on the object.
    auto objects = platform::kernel::ListNamedObjects();
    // Three handles are open by now, yet the table lists one object with one holder.
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].name, u"MoltraOnlySmsMsgEvent");
    ASSERT_EQ(objects[0].holders.size(), 1u);
    EXPECT_EQ(objects[0].holders[0].pid, GetCurrentProcessId());
    ASSERT_TRUE(SetEvent(c));
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // manual reset, as created

    // Names are exact; a name of another kind of object is refused.
    HANDLE other = CreateEventW(nullptr, TRUE, FALSE, u"moltraonlysmsmsgevent");
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"MoltraOnlySmsMsgEvent"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // The name lives until its last handle is closed, so a, b and c must all go before the open
    // below can fail.
    for (HANDLE h : {a, b, c, other})
        CloseHandle(h);
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"MoltraOnlySmsMsgEvent"), nullptr);
}

// Exits with 0 on success, 2 if the parent's event was not there to be found, and 3 if setting it
// failed.
MOLTRA_CHILD_MAIN(SetNamedEvent)
{
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"MoltraDaemonStartedEvent");
    if (!e || GetLastError() != ERROR_ALREADY_EXISTS)
        return 2;
    return SetEvent(e) ? 0 : 3;
}

MOLTRA_CHILD_MAIN(CreateEventAndCrash)
{
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"Orphan");
    HANDLE ready = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"OrphanReady");
    if (!e || !ready)
        return 2;
    // Signalled only once Orphan exists, so a parent that wakes knows the name was really there
    // before the crash.
    SetEvent(ready);
    // SIGKILL cannot be caught, so no exit handler or CloseHandle gets a chance to give the event
    // up.
    raise(SIGKILL);
    return 3;
}

TEST(EventCrossProcess, EventSetInOneProcessWakesAWaiterInAnother)
{
    test_support::DeviceRoot device;
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"MoltraDaemonStartedEvent");
    ASSERT_NE(e, nullptr);
    test_support::Child child = test_support::RunChild("SetNamedEvent");
    EXPECT_EQ(WaitForSingleObject(e, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(child.Wait(), 0);
    CloseHandle(e);
}

TEST(EventCrossProcess, NamedEventOfACrashedProcessVanishes)
{
    test_support::DeviceRoot device;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"OrphanReady");
    test_support::Child child = test_support::RunChild("CreateEventAndCrash");
    ASSERT_EQ(WaitForSingleObject(ready, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    // The child must be gone before the name is looked up, as a living holder would keep it. Death
    // by a signal shows as 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(child.Wait(), 128 + SIGKILL);
    SetLastError(0);
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Orphan"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    CloseHandle(ready);
}

}  // namespace
