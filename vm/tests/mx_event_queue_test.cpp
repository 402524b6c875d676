/*
 * Exercises the event queues from creation to removal: an event is posted by queue id, stored in a
 * ring of words and taken through a wait id. A wait id stands for one queue or for several groups
 * of queues read together. Queues in a group share a sequence that stamps their events, which
 * gives first in, first out order across them, and groups are served by priority. The pending
 * count covers all queues at once, so tests that use several queues in turn drain each one before
 * the next.
 */
#include "event_fixture.h"
#include "log_capture.h"

#include <thread>

namespace {

using Words = std::vector<int32_t>;

class MxEvent : public EventFixture {};

TEST_F(MxEvent, QueueHoldsWhatFitsWithHeaders)
{
    struct Case {
        const char* name;
        int capacity;
        int maxEvent;
        int fixed;
        int fits;
    };
    // The key queue: 4 words plus header in 50 words; the GUI merge queue one
    // 10-word event; a fixed queue of 2-word events (no header) 4 in 8 words.
    const Case cases[] = {{"key", 50, 4, 0, 10}, {"merge", 11, 10, 0, 1}, {"fixed", 8, 2, 1, 4}};
    for (const Case& c : cases) {
        int waitId = 0;
        int id = MakeQueue(c.capacity, c.maxEvent, c.fixed, &waitId);
        Words event(static_cast<size_t>(c.maxEvent));
        for (int i = 0; i < c.fits; ++i) {
            // The index goes into the first word so that the reading loop can check the order.
            event[0] = i;
            ASSERT_EQ(Post(event, id), 1) << c.name << " event " << i;
        }
        // The refused event must leave the queued ones intact, which the takes below confirm.
        EXPECT_EQ(Post(event, id), 0) << c.name;
        for (int i = 0; i < c.fits; ++i)
            EXPECT_EQ(Take(waitId).at(0), i) << c.name;
        EXPECT_TRUE(Take(waitId).empty()) << c.name;
    }
}

TEST_F(MxEvent, PostRefusesBadEvents)
{
    int waitId = 0;
    int id = MakeQueue(20, 3, 0, &waitId);
    int fixedId = MakeQueue(8, 2, 1);
    EXPECT_EQ(Post({}, id), 0);
    EXPECT_EQ(Post({1, 2, 3, 4}, id), 0);  // above the maximum size
    EXPECT_EQ(Post({1}, fixedId), 0);      // fixed queues take whole events only
    EXPECT_EQ(mxEvent_post(nullptr, 1, id), 0);
    LogCapture log;
    EXPECT_EQ(Post({1}, 0), 0);  // id 0 is never given out
    EXPECT_TRUE(log.Contains("WARNING: eventQueueId is illegal.\n"));
    EXPECT_EQ(Post({1}, 99), 0);
    EXPECT_EQ(Post({1}, -1), 0);
    // None of the refused posts, to whatever queue, may leave a trace in the count.
    EXPECT_EQ(mxEvent_pendingCount(), 0);
    EXPECT_FALSE(mxEvent_hasEvents(waitId));
}

TEST_F(MxEvent, RingWrapsAndKeepsEventsWhole)
{
    int waitId = 0;
    int id = MakeQueue(7, 3, 0, &waitId);
    for (int round = 0; round < 20; ++round) {
        // Lengths run 1, 2, 3 and each event has a header word, so they take 2, 3 and 4 words.
        // None of these divides the capacity of 7, so the start moves on and events run over the
        // ring's end.
        Words event(static_cast<size_t>(1 + round % 3), round);
        ASSERT_EQ(Post(event, id), 1);
        ASSERT_EQ(Take(waitId), event) << "round " << round;
    }
}

// Removing events keeps the others whole and in order, in a ring that has
// wrapped and in a fixed-size queue, and the queue goes on taking posts.
TEST_F(MxEvent, RemovedEventsLeaveTheOthersInOrder)
{
    struct Case {
        int capacity, maxEvent, fixed;
        std::vector<Words> posted;
        std::vector<Words> kept;
    };
    // In the first case the events take 2 + 3 + 4 = 9 of 12 words, and another full event needs 4,
    // so it fits only if the removal frees space. The fixed queue is full with 4 events of 2
    // words, and there too the later post needs the room that was freed.
    const Case cases[] = {
        {12, 3, 0, {{1}, {2, 2}, {3, 3, 3}}, {{1}, {3, 3, 3}}},
        {8, 2, 1, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {{1, 1}, {3, 3}}},
    };
    // The callback is given the event's own words without the header, so words[0] is the first
    // posted value.
    const auto even = [](const int32_t* words, int) { return words[0] % 2 == 0; };
    for (const Case& c : cases) {
        int waitId = 0;
        int id = MakeQueue(c.capacity, c.maxEvent, c.fixed, &waitId);
        // Move the ring's start on, so that the events wrap.
        for (int i = 0; i < 2; ++i) {
            // In the first case two events of 3 words plus header move the start to 8, so the 9
            // words posted next pass the end at 12. In the fixed case the start moves to 4 and the
            // 8 words wrap likewise.
            ASSERT_EQ(Post(Words(static_cast<size_t>(c.maxEvent), 9), id), 1);
            Take(waitId);
        }
        for (const Words& event : c.posted)
            ASSERT_EQ(Post(event, id), 1);
        EXPECT_EQ(mxEvent_removeEvents(id, even), static_cast<int>(c.posted.size() - c.kept.size()));
        EXPECT_EQ(mxEvent_pendingCount(), static_cast<int>(c.kept.size()));
        ASSERT_EQ(Post(Words(static_cast<size_t>(c.maxEvent), 7), id), 1);
        for (const Words& event : c.kept)
            EXPECT_EQ(Take(waitId), event);
        EXPECT_EQ(Take(waitId), Words(static_cast<size_t>(c.maxEvent), 7));
        EXPECT_TRUE(Take(waitId).empty());
    }
    EXPECT_EQ(mxEvent_removeEvents(55, even), 0);
}

TEST_F(MxEvent, PeekCopiesAndClearEmpties)
{
    int waitId = 0;
    int id = MakeQueue(20, 3, 0, &waitId);
    Post({7, 8}, id);
    Post({9}, id);
    int32_t buffer[3] = {0, 0, 0};
    int count = 0;
    // Peeking copies the oldest event and leaves it queued: count is its length in words, while
    // the pending count below is in events and stays at 2.
    mxEvent_peek(id, buffer, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(buffer[1], 8);
    EXPECT_EQ(mxEvent_pendingCount(), 2);
    mxEvent_peek(0, buffer, &count);  // no queue under id 0
    EXPECT_EQ(count, 0);
    EXPECT_EQ(mxEvent_clearQueue(id), 1);
    EXPECT_EQ(mxEvent_clearQueue(55), 0);
    EXPECT_EQ(mxEvent_pendingCount(), 0);
    EXPECT_TRUE(Take(waitId).empty());
    EXPECT_EQ(Post({1, 2, 3}, id), 1);
    EXPECT_EQ(Take(waitId), (Words{1, 2, 3}));
}

TEST_F(MxEvent, HeaderWordCarriesLengthAndStamp)
{
    mxEventQueue* a = mxEvent_createQueue(20, 4, 0);
    mxEventQueue* b = mxEvent_createQueue(20, 4, 0);
    mxEventQueue* queues[] = {a, b};
    mxEvent_createGroup(queues, 2, 0);
    int idA = mxEvent_registerQueue(a);
    int idB = mxEvent_registerQueue(b);
    Post({1, 2, 3}, idA);
    Post({4}, idB);
    Post({5, 6}, idA);
    // The low 16 bits hold the length and the bits above them the stamp.
    EXPECT_EQ(a->ring[0], 3);              // length 3, stamp 0
    EXPECT_EQ(b->ring[0], 1 | (1 << 16));  // length 1, stamp 1
    // The first event fills ring[0] to ring[3], so the next header is at 4. Its stamp is 2, not 1,
    // because the post to b took a number from the shared sequence.
    EXPECT_EQ(a->ring[4], 2 | (2 << 16));
}

TEST_F(MxEvent, GroupIsFirstInFirstOutAcrossQueues)
{
    mxEventQueue* a = mxEvent_createQueue(30, 2, 0);
    mxEventQueue* b = mxEvent_createQueue(30, 2, 0);
    mxEventQueue* queues[] = {a, b};
    mxEventGroup* group = mxEvent_createGroup(queues, 2, 0);
    int idA = mxEvent_registerQueue(a);
    int idB = mxEvent_registerQueue(b);
    mxEventGroup* groups[] = {group};
    int waitId = mxEvent_registerCombinedThread(groups, 1, MX_EVENT_CLASS_2);
    // The mask drops the low byte, which holds the position, and leaves kind and class.
    EXPECT_EQ(waitId & 0xFFFF00, MX_EVENT_KIND_COMBINED | MX_EVENT_CLASS_2);

    Post({1}, idA);
    Post({2}, idB);
    Post({3}, idA);
    EXPECT_EQ(Take(waitId), Words{1});
    EXPECT_EQ(Take(waitId), Words{2});
    EXPECT_EQ(Take(waitId), Words{3});

    // Past 65535 stamps the group is renumbered; with events outstanding in
    // both queues the order stays first in, first out.
    int next = 0;
    int expected = 0;
    // These two events stay ahead of the loop, which posts event i + 2 before it takes event i.
    // The queues are therefore never empty when the renumbering comes, and it has to keep the
    // order of what is queued.
    Post({next++}, idA);
    Post({next++}, idB);
    for (int i = 0; i < 70000; ++i) {
        Post({next}, next % 3 == 0 ? idB : idA);
        ++next;
        ASSERT_EQ(Take(waitId), Words{expected}) << "event " << expected;
        ++expected;
    }
    // Over 70000 events were stamped, so a value below 65535 shows that the renumbering took
    // place.
    EXPECT_LT(group->sequence, 65535);
}

TEST_F(MxEvent, SmallerPriorityValueIsServedFirst)
{
    mxEventQueue* low = mxEvent_createQueue(10, 1, 0);
    mxEventQueue* high = mxEvent_createQueue(10, 1, 0);
    mxEventQueue* lowQueues[] = {low};
    mxEventQueue* highQueues[] = {high};
    mxEventGroup* lowGroup = mxEvent_createGroup(lowQueues, 1, 1);
    mxEventGroup* highGroup = mxEvent_createGroup(highQueues, 1, 0);
    int idLow = mxEvent_registerQueue(low);
    int idHigh = mxEvent_registerQueue(high);
    mxEventGroup* groups[] = {lowGroup, highGroup};  // sorted on registration
    int waitId = mxEvent_registerCombinedThread(groups, 2, MX_EVENT_CLASS_2);
    Post({1}, idLow);
    Post({2}, idHigh);
    // Event 2 was posted later but its group has priority 0, which goes ahead of 1.
    EXPECT_EQ(Take(waitId), Words{2});
    EXPECT_EQ(Take(waitId), Words{1});
}

TEST_F(MxEvent, WaitIdsNameKindPositionAndClass)
{
    mxEventQueue* first = mxEvent_createQueue(4, 1, 0);
    mxEventQueue* second = mxEvent_createQueue(4, 1, 0);
    mxEventQueue* third = mxEvent_createQueue(4, 1, 0);
    EXPECT_EQ(mxEvent_registerThread(first, MX_EVENT_CLASS_1), 0 | 0x100 | 0x10000);
    // The class bit asked for is not kept: the id carries 0x20000 in its place.
    EXPECT_EQ(mxEvent_registerThread(second, 0x80000), 1 | 0x100 | 0x20000);  // unknown class
    EXPECT_EQ(mxEvent_registerThread(third, MX_EVENT_CLASS_3), 2 | 0x100 | 0x40000);
    EXPECT_EQ(first->waitId, 0x10100);
}

TEST_F(MxEvent, RegistryGrowsPastItsFirstCapacity)
{
    std::vector<int> ids;
    for (int i = 0; i < 40; ++i)
        ids.push_back(MakeQueue(4, 1, 0));
    for (int i = 0; i < 40; ++i) {
        // Ids count up from 1 in the order of registration, and growing must not change those
        // already given out.
        EXPECT_EQ(ids[static_cast<size_t>(i)], i + 1);
        EXPECT_EQ(Post({i}, ids[static_cast<size_t>(i)]), 1);
    }
    EXPECT_EQ(mxEvent_pendingCount(), 40);
}

TEST_F(MxEvent, PostWakesTheVmOnlyWhileTheCoreRuns)
{
    int id = MakeQueue(10, 2, 0);
    auto postFromAnotherThread = [&] {
        int result = -1;
        std::thread poster([&] { result = Post({1}, id); });
        // The join must come before the return, since result is written by the other thread.
        poster.join();
        return result;
    };
    g_mxVm.coreRunning = 0;
    EXPECT_EQ(postFromAnotherThread(), 0);
    // -1 means that no wake-up is waiting: the refused post must not have signalled one.
    EXPECT_EQ(ZvSystemWaitEvent(0), -1);
    g_mxVm.coreRunning = 1;
    EXPECT_EQ(postFromAnotherThread(), 1);
    EXPECT_EQ(ZvSystemWaitEvent(0), 0);
}

TEST_F(MxEvent, PostsFromManyThreadsAllArrive)
{
    int waitId = 0;
    // Room for 4 threads with 100 events of 2 words each, header included, so no post is refused
    // for lack of space.
    int id = MakeQueue(4 * 2 * 100, 1, 0, &waitId);
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        // The capture is by value because t changes while the threads are running.
        posters.emplace_back([=] {
            for (int i = 0; i < 100; ++i)
                Post({t * 1000 + i}, id);
        });
    }
    for (std::thread& poster : posters)
        poster.join();
    std::vector<int> last(4, -1);
    for (int i = 0; i < 400; ++i) {
        Words event = Take(waitId);
        ASSERT_EQ(event.size(), 1u);
        // An event is thread * 1000 + index, so 3042 is event 42 of thread 3. How the threads
        // interleave is open, but the indexes of one thread must rise.
        int thread = event[0] / 1000;
        EXPECT_GT(event[0] % 1000, last[static_cast<size_t>(thread)]);
        last[static_cast<size_t>(thread)] = event[0] % 1000;
    }
    EXPECT_EQ(mxEvent_pendingCount(), 0);
}

}  // namespace
