/*
 * Checks how the media glue passes VM life-cycle events on to registered players, how it lists
 * media handlers, and how it queues player events. Initialization hooks the glue into the VM
 * callback list, after which a suspend, resume or stop notification reaches each player through
 * the controller record it was added with. The fake records here write every such call to one
 * shared log, and the tests compare that log with the exact expected order.
 */
#include "mx_media.h"

#include "event_fixture.h"
#include "mx_callbacks.h"
#include "mx_sections.h"
#include "zv_media.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Global because the record functions are plain function pointers that receive only a player
// handle. SetUp empties it for each test.
Log g_log;

// Records that log what the glue asks of them; the porting layer's own
// records are tested with their players.
template <int Type>
struct LoggingRecord {
    // The type comes from the template argument, so an entry such as "destroy 3 h12" tells which
    // record was used as well as which handle.
    static int32_t Destroy(int32_t id)
    {
        g_log.push_back("destroy " + std::to_string(Type) + " h" + std::to_string(id));
        return 0;
    }
    static int32_t Suspend(int32_t id)
    {
        g_log.push_back("suspend " + std::to_string(Type) + " h" + std::to_string(id));
        return 0;
    }
    static int32_t Resume(int32_t id)
    {
        g_log.push_back("resume " + std::to_string(Type) + " h" + std::to_string(id));
        return 0;
    }
    static ZvMediaController Make()
    {
        ZvMediaController record{};
        record.typeId = Type;
        record.destroy = Destroy;
        record.suspend = Suspend;
        record.resumeFromSuspend = Resume;
        return record;
    }
};

const ZvMediaController kFirst = LoggingRecord<1>::Make();
const ZvMediaController kThird = LoggingRecord<3>::Make();
const ZvMediaController kFourth = LoggingRecord<4>::Make();

// Every test is a fresh run: the VM sections are reset as at a VM start.
class MediaGlue : public EventFixture {
protected:
    void SetUp() override
    {
        // Drops callback registrations and players left by the previous test, which would
        // otherwise add log entries or use up slots.
        ASSERT_EQ(mxSection_reinitializeVm(), 0);
        EventFixture::SetUp();
        g_log.clear();
    }

    static std::vector<uint32_t> Ids()
    {
        // Starting at -1 makes the loop below run zero times if the call leaves the count unset.
        int32_t count = -1;
        const ZvMediaController* const* handlers = KmMediaGetHandlers(&count);
        std::vector<uint32_t> ids;
        for (int32_t i = 0; i < count; ++i)
            ids.push_back(handlers[i]->typeId);
        return ids;
    }
};

int32_t Detect(const std::string& data)
{
    return KmMediaDetectType(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size()));
}

TEST_F(MediaGlue, HandlersFollowThePlatformListSkippingTypesWithoutOne)
{
    ASSERT_EQ(KmMediaInitialize(), 0);
    std::vector<uint32_t> expected;
    int32_t count = 0;
    const uint32_t* list = ZvMediaTypeGetList(&count);
    for (int32_t i = 0; i < count; ++i) {
        // Types without a controller are skipped but the platform order is kept, and the
        // comparison of ids below depends on that order.
        if (const ZvMediaController* record = ZvMediaTypeGetController(list[i])) {
            expected.push_back(list[i]);
            EXPECT_EQ(KmMediaGetHandler(list[i]), record);
        }
    }
    EXPECT_EQ(Ids(), expected);
    EXPECT_EQ(KmMediaGetHandler(0x10b), nullptr);
    EXPECT_EQ(Detect("plain text"), -1);
}

TEST_F(MediaGlue, CallbackTableIsRegisteredOnceAndAFullListIsReported)
{
    static const mxVmCallbackTable kOther = {};
    // The same table is accepted every time and takes a new slot, so the callback list does not
    // filter duplicates. Avoiding a second registration is up to the glue.
    for (int i = 0; i < MX_VM_CALLBACK_TABLES; ++i)
        ASSERT_EQ(mxVmCallback_registerFunction(&kOther), 1);
    EXPECT_EQ(KmMediaInitialize(), -1);
    EXPECT_EQ(KmMediaTonePlayNote(60, 100, 50), -1);

    // Emptying the list lets the failed initialization be retried. The repeated call then also
    // returns 0 but must not register again.
    mxVmCallback_reset();
    EXPECT_EQ(KmMediaInitialize(), 0);
    EXPECT_EQ(KmMediaInitialize(), 0);
    ASSERT_EQ(KmMediaAddPlayer(1, 11, &kFirst), 0);
    mxVmCallback_suspended();
    // One registration: the players are suspended once per suspension.
    EXPECT_EQ(g_log, (Log{"suspend 1 h11"}));
}

TEST_F(MediaGlue, PlayersFollowTheVmThroughSuspendResumeAndStop)
{
    ASSERT_EQ(KmMediaInitialize(), 0);
    ASSERT_EQ(KmMediaAddPlayer(1, 11, &kFirst), 0);
    ASSERT_EQ(KmMediaAddPlayer(2, 12, &kThird), 0);
    ASSERT_EQ(KmMediaAddPlayer(3, 13, &kFourth), 0);
    EXPECT_EQ(KmMediaAddPlayer(4, 14, nullptr), -1);

    // A second suspension or resumption reaches no player.
    mxVmCallback_suspended();
    mxVmCallback_suspended();
    mxVmCallback_resumed();
    mxVmCallback_resumed();
    // Both passes run from the newest player to the oldest; resuming does not reverse the order of
    // suspending.
    EXPECT_EQ(g_log, (Log{"suspend 4 h13", "suspend 3 h12", "suspend 1 h11", "resume 4 h13", "resume 3 h12",
                          "resume 1 h11"}));

    g_log.clear();
    EXPECT_EQ(KmMediaRemovePlayer(2, 11), -1);  // id and handle must both match
    // Removing a player also destroys it, which gives the first entry in the log checked below.
    EXPECT_EQ(KmMediaRemovePlayer(2, 12), 0);
    EXPECT_EQ(KmMediaRemovePlayer(2, 12), -1);
    // Stopping destroys the remaining players, 13 before 11, and forgets them. That is why the
    // removal after it fails and a second stop logs nothing.
    mxVmCallback_stopped(0);
    EXPECT_EQ(KmMediaRemovePlayer(1, 11), -1);
    mxVmCallback_stopped(0);
    EXPECT_EQ(g_log, (Log{"destroy 3 h12", "destroy 4 h13", "destroy 1 h11"}));
}

TEST_F(MediaGlue, MediaEventQueueTakesPlayerEventsUntilFull)
{
    const int32_t first[KM_MEDIA_EVENT_WORDS] = {1, 2, 3, 4, 5};
    const int32_t second[KM_MEDIA_EVENT_WORDS] = {6, 7, 8, 9, 10};
    // A post without a queue still returns 0, so a player cannot tell from the result that its
    // event was lost.
    EXPECT_EQ(KmMediaEventPost(first), 0);  // no queue yet: dropped
    EXPECT_EQ(mxEvent_pendingCount(), 0);

    const int waitId = KmMediaCreateEventQueue(2);  // room for two events
    // The wait id carries the event class and, in bits 8 to 15, the event kind.
    EXPECT_EQ(waitId & MX_EVENT_CLASS_2, MX_EVENT_CLASS_2);
    EXPECT_EQ(waitId & 0xFF00, MX_EVENT_KIND_THREAD);

    // Player threads post; a full queue is reported to them.
    int results[3] = {};
    // The thread only stores its results; join makes them visible to this thread before they are
    // checked.
    std::thread player([&] {
        results[0] = KmMediaEventPost(first);
        results[1] = KmMediaEventPost(second);
        results[2] = KmMediaEventPost(first);
    });
    player.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], -1);

    EXPECT_EQ(Take(waitId), std::vector<int32_t>(first, first + 5));
    // Taking one event freed one of the two places, so this post fits and comes out after the
    // second event, in order of arrival.
    EXPECT_EQ(KmMediaEventPost(first), 0);
    EXPECT_EQ(Take(waitId), std::vector<int32_t>(second, second + 5));
    EXPECT_EQ(Take(waitId), std::vector<int32_t>(first, first + 5));
    // An empty vector means that nothing is waiting, so the refused third post left no trace.
    EXPECT_TRUE(Take(waitId).empty());
}

}  // namespace
