#include "mx_conn_event.h"

#include "connection_list.h"
#include "event_fixture.h"
#include "log_capture.h"
#include "mx_sections.h"

#include <cstring>
#include <vector>

namespace {

class MxConnEvent : public EventFixture {
protected:
    void SetUp() override
    {
        // Queue ids and the connection maxima start over as at a VM start.
        ASSERT_EQ(mxSection_reinitializeVm(), 0);
        EventFixture::SetUp();
        Connection_initialize();
    }
};

TEST_F(MxConnEvent, PostsBeforeTheQueuesExistOrOfAnUnknownKindAreRefusedAndLogged)
{
    const int32_t parameters[] = {1, 2};
    LogCapture log;
    EXPECT_EQ(mxConnEvent_post(MX_CONN_KIND_SOCKET, 7, parameters, 2), 0);
    EXPECT_TRUE(log.Contains("----- connection event: no init queue.\n"));
    EXPECT_FALSE(log.Contains("unkown queue"));

    mxConnEvent_createQueues();
    EXPECT_EQ(mxConnEvent_post(5, 7, parameters, 2), 0);
    EXPECT_TRUE(log.Contains("----- connection event: unkown queue.\n"));

    const int32_t query[] = {1, 2, 3};
    EXPECT_EQ(mxConnEvent_postUdpQuery(query, 3), 0);
    EXPECT_TRUE(log.Contains("UDP query event queue is not initialized."));
}

TEST_F(MxConnEvent, EventsReachTheCombinedThreadAsKindHandleAndParameters)
{
    int waitId = mxConnEvent_createQueues();
    const int32_t two[] = {11, 12};
    ASSERT_EQ(mxConnEvent_post(MX_CONN_KIND_HTTP, 100, two, 2), 1);
    ASSERT_EQ(mxConnEvent_postSecureSocket(200, 5, 6), 1);
    EXPECT_EQ(Take(waitId), (std::vector<int32_t>{6, 100, 11, 12}));
    EXPECT_EQ(Take(waitId), (std::vector<int32_t>{3, 200, 5, 6}));
    EXPECT_EQ(Take(waitId), std::vector<int32_t>());
    EXPECT_EQ(mxConnEvent_getHttpKind(), 6);
}

TEST_F(MxConnEvent, FullUdpQueueRefusesTheSixteenthEventAndSaysSo)
{
    // Three datagram connections: 105 words, 15 events of 6 words and a header.
    ASSERT_EQ(Connection_getMaxDatagrams(), 3);
    int waitId = mxConnEvent_createQueues();
    ASSERT_EQ(mxEvent_queueOf(mxConnEvent_queueId(MX_CONN_KIND_UDP))->capacity, 105);
    const int32_t four[] = {1, 2, 3, 4};
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(mxConnEvent_post(MX_CONN_KIND_UDP, i, four, 4), 1) << i;
    LogCapture log;
    EXPECT_EQ(mxConnEvent_post(MX_CONN_KIND_UDP, 15, four, 4), 0);
    EXPECT_TRUE(log.Contains("queue is full")) << log.Text();
    // The first event is still there: nothing queued was overwritten.
    EXPECT_EQ(Take(waitId), (std::vector<int32_t>{4, 0, 1, 2, 3, 4}));
    EXPECT_EQ(mxConnEvent_post(MX_CONN_KIND_UDP, 15, four, 4), 1);
}

TEST_F(MxConnEvent, UdpQueryQueueHoldsCountEvents)
{
    int waitId = mxConnEvent_createUdpQueryQueue(2, 3);
    const int32_t query[] = {7, 8, 9};
    EXPECT_EQ(mxConnEvent_postUdpQuery(query, 3), 1);
    EXPECT_EQ(mxConnEvent_postUdpQuery(query, 3), 1);
    EXPECT_EQ(mxConnEvent_postUdpQuery(query, 3), 0);
    EXPECT_EQ(Take(waitId), (std::vector<int32_t>{7, 8, 9}));
}

// A connection thread may report after the run's end, when the memory that
// held the queues has been given back (and may hold anything by then): the
// post is refused without a look at it, whether only the event system has
// ended or the VM core with it.
TEST_F(MxConnEvent, APostAfterTheEventSystemEndedIsRefusedWithoutTouchingTheQueues)
{
    mxConnEvent_createQueues();
    const int udpQuery = mxConnEvent_createUdpQueryQueue(1, 1);
    ASSERT_GT(udpQuery, 0);
    const int32_t four[] = {1, 2, 3, 4};
    // Full, so that a refusal would look at the queue to say why.
    while (mxConnEvent_post(MX_CONN_KIND_SOCKET, 1, four, 2) == 1) {
    }
    mxEvent_finalize();
    std::memset(memory_.data(), 0xA5, memory_.size());
    for (int32_t core : {1, 0}) {
        g_mxVm.coreRunning = core;
        LogCapture log;
        EXPECT_EQ(mxConnEvent_post(MX_CONN_KIND_SOCKET, 1, four, 2), 0) << core;
        EXPECT_EQ(mxConnEvent_post(MX_CONN_KIND_UDP, 1, four, 4), 0) << core;
        EXPECT_EQ(mxConnEvent_postUdpQuery(four, 1), 0) << core;
        EXPECT_EQ(mxEvent_post(four, 4, mxConnEvent_queueId(MX_CONN_KIND_HTTP)), 0) << core;
        EXPECT_EQ(mxEvent_removeEvents(mxConnEvent_queueId(MX_CONN_KIND_SOCKET),
                                       [](const int32_t*, int) { return true; }),
                  0)
            << core;
        EXPECT_FALSE(log.Contains("queue is full")) << log.Text();
    }
}

TEST_F(MxConnEvent, TckSlotKeepsTheLastResult)
{
    EXPECT_EQ(mxConnEvent_tckHttpEvent(), -1);
    mxConnEvent_setTckHttpResult(7, 512);
    EXPECT_EQ(mxConnEvent_tckHttpEvent(), 7);
    EXPECT_EQ(mxConnEvent_tckHttpValue(), 512);
    mxConnEvent_clearTckHttpResult();
    EXPECT_EQ(mxConnEvent_tckHttpEvent(), -1);
}

}  // namespace
