/*
 * Exercises waiting for events: a native that finds no event blocks its thread, and the idle wait
 * later resumes it. Blocking leaves a small record, and the idle wait matches these records with
 * events that have arrived. A resumed thread runs its native again from the start, so the native
 * has to cope with being repeated. Other subsystems can register handlers that are offered their
 * own blocked threads by the index in the record.
 */
#include "event_fixture.h"

#include "mx_event_wait.h"
#include "mx_vm_start.h"

#include <thread>

namespace {

class MxEventWait : public KitEventFixture {
protected:
    void SetUp() override
    {
        // The base set-up must come first, as the native and the queue are registered in what it
        // prepares.
        KitEventFixture::SetUp();
        vmkitRegisterNative("test/Waiter", "waitFor", nullptr, WaitNative);
        queueId_ = MakeQueue(20, 2, 0, &waitId_);
    }

    // int waitFor(int waitId): 1 once an event is there.
    static void WaitNative() { vmkitReturnInt(mxEvent_wait(vmkitParamInt(1)) == 0 ? 1 : 0); }

    int32_t CallWait()
    {
        uintptr_t slot = static_cast<uintptr_t>(waitId_);
        VmkitCall call = {"test/Waiter", "waitFor", nullptr, nullptr, &slot, 1};
        return vmkitInvoke(&call, &result_);
    }

    std::vector<VmkitBlockedThread> Blocked()
    {
        // Room for 8 entries is offered, then the vector is cut to the number reported.
        std::vector<VmkitBlockedThread> entries(8);
        entries.resize(static_cast<size_t>(vmkitGetBlockedThreads(entries.data(), 8)));
        return entries;
    }

    VmkitCallResult result_ = {};
    int waitId_ = 0;
    int queueId_ = 0;
};

TEST_F(MxEventWait, WaitWithEventThereDoesNotBlock)
{
    ASSERT_EQ(Post({1, 2}, queueId_), 1);
    EXPECT_EQ(CallWait(), VMKIT_CALL_RETURNED);
    EXPECT_EQ(result_.intValue, 1);
    EXPECT_EQ(mxEvent_waiterCount(), 0);
}

TEST_F(MxEventWait, BlockedThreadResumesWhenItsEventArrives)
{
    ASSERT_EQ(CallWait(), VMKIT_CALL_BLOCKED);
    EXPECT_EQ(mxEvent_waiterCount(), 1);
    std::vector<VmkitBlockedThread> blocked = Blocked();
    ASSERT_EQ(blocked.size(), 1u);
    // Three 32-bit words: the handler index, which is 0 for event waits, the wait id, and a third
    // word that is 1 here.
    ASSERT_EQ(blocked[0].reentrySize, 12);
    const auto* reentry = static_cast<const int32_t*>(blocked[0].reentryData);
    EXPECT_EQ(reentry[0], 0);
    EXPECT_EQ(reentry[1], waitId_);
    EXPECT_EQ(reentry[2], 1);

    // Nothing has arrived: a limited idle wait ends by its time-out and the
    // thread stays blocked.
    mxPort_waitForEvent(blocked.data(), static_cast<int32_t>(blocked.size()), 20);
    EXPECT_EQ(mxEvent_waiterCount(), 1);
    EXPECT_EQ(vmkitRerunBlocked(&result_), VMKIT_CALL_BLOCKED);

    // An event posted by another thread wakes the unlimited idle wait, which
    // resumes the thread; its native then runs again and finds the event.
    std::thread poster([this] { Post({7, 8}, queueId_); });
    // The post may land before this call or during it; either way the call must end with the
    // thread resumed.
    mxPort_waitForEvent(blocked.data(), static_cast<int32_t>(blocked.size()), -1);
    poster.join();
    EXPECT_EQ(mxEvent_waiterCount(), 0);
    EXPECT_EQ(vmkitRerunBlocked(&result_), VMKIT_CALL_RETURNED);
    EXPECT_EQ(result_.intValue, 1);
    // Waiting only reports the event, it does not take it, so it can still be read here.
    EXPECT_EQ(Take(waitId_), (std::vector<int32_t>{7, 8}));
}

TEST_F(MxEventWait, NothingPendingAndNoTimeOutReturnsAtOnce)
{
    mxPort_waitForEvent(nullptr, 0, 0);
    ASSERT_EQ(Post({1}, queueId_), 1);
    // Pending events without a waiting thread: nothing to resume, no sleep.
    mxPort_waitForEvent(nullptr, 0, -1);
    EXPECT_EQ(mxEvent_pendingCount(), 1);
}

int32_t IdleWhileTerminating(void*)
{
    mxPort_waitForEvent(nullptr, 0, -1);
    return 0;
}

TEST_F(MxEventWait, TerminationRequestEndsTheIdleWait)
{
    g_mxVm.running = 1;
    g_mxVm.terminateRequested = 1;
    // -11 instead of the 0 that IdleWhileTerminating returns shows that the idle wait never came
    // back to it.
    EXPECT_EQ(mxVm_callWithStartFrame(IdleWhileTerminating, nullptr), -11);
}

int g_offered = 0;
void CountOffer(VmkitBlockedThread* entry, const void* table, int index)
{
    const auto* data = static_cast<const int32_t*>(entry->reentryData);
    // Counts only if the record's first word is the index passed in and the table holds this
    // handler there, so a wrong index or table shows as a missing count.
    if (data[0] == index && static_cast<const mxSystemEventHandler*>(table)[index] == CountOffer)
        ++g_offered;
}

TEST_F(MxEventWait, SystemEventHandlersSeeTheirBlockedThreads)
{
    // Index 0 belongs to the event system itself.
    int index = mxSystemEvent_register(CountOffer);
    EXPECT_EQ(index, 1);
    // Fills the remaining slots, so that the next registration finds none and gets -1.
    for (int i = 2; i < MX_SYSTEM_EVENT_HANDLERS; ++i)
        EXPECT_EQ(mxSystemEvent_register(CountOffer), i);
    EXPECT_EQ(mxSystemEvent_register(CountOffer), -1);

    int32_t mine[3] = {index, 0, 0};
    int32_t eventWait[3] = {0, waitId_, 1};
    int32_t unknown[3] = {9, 0, 0};
    // A valid index, but the entry below gives its size as 2 bytes, too few for a 32-bit index, so
    // it must be passed over.
    int32_t small = index;
    VmkitBlockedThread blocked[] = {
        {nullptr, mine, 12}, {nullptr, eventWait, 12}, {nullptr, unknown, 12}, {nullptr, &small, 2}};
    g_offered = 0;
    for (VmkitBlockedThread& entry : blocked)
        mxSystemEvent_dispatch(&entry);
    // Only the first entry counts: the second belongs to the event system, 9 is not a registered
    // index and the last is too short.
    EXPECT_EQ(g_offered, 1);
    mxSystemEvent_reset();
    mxSystemEvent_dispatch(&blocked[0]);
    // The same entry was counted before the reset, so an unchanged total shows that the handler is
    // gone.
    EXPECT_EQ(g_offered, 1);
}

}  // namespace
