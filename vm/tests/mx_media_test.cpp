#include "mx_media.h"

#include "event_fixture.h"
#include "mx_callbacks.h"
#include "mx_sections.h"
#include "zv_media_fake.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Every test is a fresh run: the VM sections are reset as at a VM start.
class MediaGlue : public EventFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(mxSection_reinitializeVm(), 0);
        EventFixture::SetUp();
        media_fake::Reset();
    }

    static std::vector<int32_t> Ids()
    {
        int32_t count = -1;
        ZvMediaController** handlers = KmMediaGetHandlers(&count);
        std::vector<int32_t> ids;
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
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(KmMediaGetHandler(4), media_fake::Controller(4));
    EXPECT_EQ(KmMediaGetHandler(2), nullptr);
    EXPECT_EQ(KmMediaGetHandler(9), nullptr);

    EXPECT_EQ(Detect("MThd\x00\x00\x00\x06"), 1);
    EXPECT_EQ(Detect("RIFF....WAVE"), 3);  // 4 accepts it too, but 3 is listed first
    EXPECT_EQ(Detect("#!AMR\n"), 4);
    EXPECT_EQ(Detect("plain text"), -1);

    // Built once per run.
    ASSERT_EQ(KmMediaInitialize(), 0);
    EXPECT_EQ(media_fake::ListCalls(), 1);
}

TEST_F(MediaGlue, WithoutMediaTypesEveryLookupFails)
{
    media_fake::SetListAvailable(false);
    ASSERT_EQ(KmMediaInitialize(), 0);
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(KmMediaGetHandler(1), nullptr);
    EXPECT_EQ(Detect("MThd"), -1);
}

TEST_F(MediaGlue, CallbackTableIsRegisteredOnceAndAFullListIsReported)
{
    static const mxVmCallbackTable kOther = {};
    for (int i = 0; i < MX_VM_CALLBACK_TABLES; ++i)
        ASSERT_EQ(mxVmCallback_registerFunction(&kOther), 1);
    EXPECT_EQ(KmMediaInitialize(), -1);
    EXPECT_EQ(KmMediaTonePlayNote(60, 100, 50), -1);
    EXPECT_TRUE(media_fake::Log().empty()) << "a tone was played without the callbacks that stop it";

    mxVmCallback_reset();
    EXPECT_EQ(KmMediaTonePlayNote(60, 100, 50), media_fake::kToneResult);
    EXPECT_EQ(KmMediaInitialize(), 0);
    EXPECT_EQ(KmMediaInitialize(), 0);
    mxVmCallback_suspended();
    // One registration: the tones are stopped once per suspension.
    EXPECT_EQ(media_fake::Log(), (Log{"note 60 100 50", "stop notes"}));
}

TEST_F(MediaGlue, PlayersFollowTheVmThroughSuspendResumeAndStop)
{
    ASSERT_EQ(KmMediaInitialize(), 0);
    ASSERT_EQ(KmMediaAddPlayer(1, 11, media_fake::Controller(1)), 0);
    ASSERT_EQ(KmMediaAddPlayer(2, 12, media_fake::Controller(3)), 0);
    ASSERT_EQ(KmMediaAddPlayer(3, 13, media_fake::Controller(4)), 0);
    EXPECT_EQ(KmMediaAddPlayer(4, 14, nullptr), -1);

    // A second suspension or resumption reaches no player.
    mxVmCallback_suspended();
    mxVmCallback_suspended();
    mxVmCallback_resumed();
    mxVmCallback_resumed();
    EXPECT_EQ(media_fake::Log(), (Log{"stop notes", "suspend 4 h13", "suspend 3 h12", "suspend 1 h11", "stop notes",
                                      "resume 4 h13", "resume 3 h12", "resume 1 h11"}));

    media_fake::Reset();
    EXPECT_EQ(KmMediaRemovePlayer(2, 11), -1);  // id and handle must both match
    EXPECT_EQ(KmMediaRemovePlayer(2, 12), 0);
    EXPECT_EQ(KmMediaRemovePlayer(2, 12), -1);
    mxVmCallback_stopped(0);
    EXPECT_EQ(KmMediaRemovePlayer(1, 11), -1);
    mxVmCallback_stopped(0);
    EXPECT_EQ(media_fake::Log(), (Log{"close 3 h12", "stop notes", "close 4 h13", "close 1 h11", "stop notes"}));
}

TEST_F(MediaGlue, MediaEventQueueTakesPlayerEventsUntilFull)
{
    const int32_t first[KM_MEDIA_EVENT_WORDS] = {1, 2, 3, 4, 5};
    const int32_t second[KM_MEDIA_EVENT_WORDS] = {6, 7, 8, 9, 10};
    EXPECT_EQ(KmMediaEventPost(first), 0);  // no queue yet: dropped
    EXPECT_EQ(mxEvent_pendingCount(), 0);

    const int waitId = KmMediaCreateEventQueue(2);  // room for two events
    EXPECT_EQ(waitId & MX_EVENT_CLASS_2, MX_EVENT_CLASS_2);
    EXPECT_EQ(waitId & 0xFF00, MX_EVENT_KIND_THREAD);

    // Player threads post; a full queue is reported to them.
    int results[3] = {};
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
    EXPECT_EQ(KmMediaEventPost(first), 0);
    EXPECT_EQ(Take(waitId), std::vector<int32_t>(second, second + 5));
    EXPECT_EQ(Take(waitId), std::vector<int32_t>(first, first + 5));
    EXPECT_TRUE(Take(waitId).empty());
}

}  // namespace
