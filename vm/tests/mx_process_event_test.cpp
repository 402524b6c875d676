/*
 * Posts pause, resume, destroy and system messages and reads them back from a real queue made by
 * the fixture. A post returns 1 when its message reaches the queue at once; otherwise it returns 0
 * and the message waits in a bounded backlog until a resend moves it over. Queue id and backlog
 * are shared state behind the functions, so a test that expects delivery creates the queue first.
 */
#include "event_fixture.h"
#include "log_capture.h"

namespace {

using Words = std::vector<int32_t>;

class MxProcessEvent : public EventFixture {
protected:
    int CreateProcessQueue()
    {
        int waitId = 0;
        // The backlog test relies on this queue being full after four two-word messages.
        int id = MakeQueue(8, 2, 1, &waitId);
        mxProcessEvent_setQueueId(id);
        waitId_ = waitId;
        return id;
    }
    int waitId_ = 0;
};

TEST_F(MxProcessEvent, PostsGoStraightIntoTheQueue)
{
    CreateProcessQueue();
    EXPECT_EQ(mxProcessEvent_postPause(1), 1);
    EXPECT_EQ(mxProcessEvent_postResume(2), 1);
    EXPECT_EQ(mxProcessEvent_postDestroy(3), 1);
    EXPECT_EQ(mxProcessEvent_postSystem(4), 1);
    EXPECT_EQ(Take(waitId_), (Words{11, 1}));
    EXPECT_EQ(Take(waitId_), (Words{12, 2}));
    EXPECT_EQ(Take(waitId_), (Words{13, 3}));
    EXPECT_EQ(Take(waitId_), (Words{100, 4}));
    EXPECT_FALSE(mxK6Event_hasPendingEvents());
}

TEST_F(MxProcessEvent, EarlyRequestsWaitForTheQueue)
{
    // Six requests before the Java side created the queue: five wait, the
    // sixth is dropped.
    LogCapture log;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(mxProcessEvent_postPause(i), 0);
    // Checked after the fifth request, so that the limit is pinned at exactly five.
    EXPECT_FALSE(log.Contains("pendingEventQueue is full\n"));
    EXPECT_EQ(mxProcessEvent_postPause(5), 0);
    EXPECT_TRUE(log.Contains("pendingEventQueue is full\n"));
    EXPECT_TRUE(mxK6Event_hasPendingEvents());
    CreateProcessQueue();
    mxK6Event_processEvent_resendPendingEvent();
    EXPECT_TRUE(log.Contains("mxK6Event_processEvent_resendPendingEvent is failed.\n"));
    // The queue holds four; the fifth stays in the backlog rather than being lost.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Take(waitId_), (Words{11, i}));
    EXPECT_TRUE(Take(waitId_).empty());
    EXPECT_TRUE(mxK6Event_hasPendingEvents());
    mxK6Event_processEvent_resendPendingEvent();
    EXPECT_EQ(Take(waitId_), (Words{11, 4}));
    EXPECT_FALSE(mxK6Event_hasPendingEvents());
}

TEST_F(MxProcessEvent, PauseIsRefusedWhileSuspending)
{
    CreateProcessQueue();
    // The queue is empty here, so the flag alone causes the refusal.
    g_mxVm.suspending = 1;
    EXPECT_EQ(mxProcessEvent_postPause(1), 0);
    EXPECT_EQ(mxProcessEvent_postResume(2), 1);
    EXPECT_EQ(Take(waitId_), (Words{12, 2}));
    // The pause was kept, not dropped, and the later resume has overtaken it.
    EXPECT_TRUE(mxK6Event_hasPendingEvents());
    g_mxVm.suspending = 0;
    mxK6Event_processEvent_resendPendingEvent();
    EXPECT_EQ(Take(waitId_), (Words{11, 1}));
}

TEST_F(MxProcessEvent, ResetForgetsBacklogAndQueue)
{
    CreateProcessQueue();
    mxProcessEvent_reset();
    EXPECT_EQ(mxProcessEvent_queueId(), 0);
    // With the queue id gone, this post lands in the backlog and gives the second reset something
    // to clear.
    EXPECT_EQ(mxProcessEvent_postDestroy(0), 0);
    EXPECT_TRUE(mxK6Event_hasPendingEvents());
    mxProcessEvent_reset();
    EXPECT_FALSE(mxK6Event_hasPendingEvents());
}

}  // namespace
