/*
 * Exercises the code players share, without decoding any sound: media type tables, content probes,
 * player ids, stop times, seeking, suspension and prefetch limits. A fake player stands in for a
 * real one; its media time is a plain field that moves when a test writes it, apart from the
 * virtual clock that drives the stop timers. Players go into the registry under an id, and the
 * shared operations find them there by that id. Media times are in microseconds while the virtual
 * clock advances in milliseconds, so 2000000 of the one matches 2000 of the other.
 */
#include "MMAPI/mmapi_player.h"
#include "MMAPI/zv_media_types.h"

#include "media_test_fixture.h"

#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = MediaFixture::Words;

// A player whose media clock the test sets; the base class does the rest.
class FakePlayer : public MmapiPlayer {
public:
    int32_t Pause() override
    {
        ++pauses;
        state = ZV_MEDIA_PAUSED;
        return ZV_MEDIA_OK;
    }
    int32_t Resume() override
    {
        state = ZV_MEDIA_STARTED;
        return ZV_MEDIA_OK;
    }
    int32_t GetMediaTime(int64_t* time) override
    {
        *time = mediaTime;
        return ZV_MEDIA_OK;
    }
    int32_t GetDuration(int64_t* time) override
    {
        *time = duration;
        return ZV_MEDIA_OK;
    }
    // Records what the base class passes down, so a test can see the position after SetMediaTime
    // has clamped it.
    int32_t SetPosition(int64_t time) override
    {
        position = time;
        return ZV_MEDIA_OK;
    }

    int64_t mediaTime = 0;
    int64_t duration = 10000000;
    // Starts at -1, which no clamped position can equal, so an expected 0 proves that SetPosition
    // was called.
    int64_t position = -1;
    int pauses = 0;
};

// The registry holds the player from here on: tests don't delete the pointer themselves, and the
// fixture's TearDown deletes whatever is still registered. The state is written after Init, so the
// requested one stands whatever Init leaves.
FakePlayer* AddPlayer(uint32_t id, int32_t state = ZV_MEDIA_STARTED)
{
    auto* player = new FakePlayer;
    player->Init(ZV_MEDIA_TYPE_MIDI, id);
    player->state = state;
    MmapiRegistry_Add(player);
    return player;
}

using MediaFramework = MediaFixture;

TEST(MediaTypes, ListIsOneArrayOfTwelveIdsInTableOrder)
{
    int32_t count = 0;
    const uint32_t* list = ZvMediaTypeGetList(&count);
    ASSERT_EQ(count, 12);
    EXPECT_EQ(std::vector<uint32_t>(list, list + count),
              (std::vector<uint32_t>{0x10d, 0x117, 0x122, 0x101, 0x102, 0x10e, 0x104, 0x109, 0x108, 0x10a, 0x10c,
                                     0x10000002}));
    // The count pointer is optional, and the same array comes back on each call rather than a
    // copy.
    EXPECT_EQ(ZvMediaTypeGetList(nullptr), list);
    EXPECT_EQ(ZvMediaTypeGetProfile(0x104), 1);
    // 0x10b is not among the twelve ids: an unknown type answers profile 0 and a null controller.
    EXPECT_EQ(ZvMediaTypeGetProfile(0x10b), 0);
    EXPECT_EQ(ZvMediaTypeGetController(0x10b), nullptr);
    EXPECT_EQ(ZvMediaStreamGetCount(), 0);
    EXPECT_EQ(ZvMediaStreamGetController(0), nullptr);
}

// The literal's bytes, embedded zeros included.
template <size_t N>
std::string Bytes(const char (&text)[N])
{
    // N counts the literal's closing zero, hence N - 1. Building the string from the pointer alone
    // would stop at the first embedded zero: "\xFF\xFB\0\0" would give 2 bytes instead of 4.
    return std::string(text, N - 1);
}

TEST(MediaTypes, ContentProbes)
{
    struct Case {
        int32_t (*probe)(const uint8_t*, int32_t);
        std::string data;
        int32_t expected;
    };
    // Several pairs differ by one byte to fix the shortest accepted input: WAVE needs all 12 bytes
    // and fails with 11, and MP3 needs 4 and fails with 3. The same four bytes that pass as MP3
    // are too short for the AudioMpeg probe, which accepts them once padded to 6.
    const Case cases[] = {
        {ZvMediaProbe_Wave, Bytes("RIFF\1\2\3\4WAVE"), 1},
        {ZvMediaProbe_Wave, Bytes("RIFF\1\2\3\4WAV"), 0},
        {ZvMediaProbe_Wave, Bytes("RIFX\1\2\3\4WAVE"), 0},
        {ZvMediaProbe_None, Bytes("RIFF\1\2\3\4WAVE"), 0},
        {ZvMediaProbe_Midi, Bytes("MThd"), 1},
        {ZvMediaProbe_Midi, Bytes("MTh"), 0},
        {ZvMediaProbe_Smaf, Bytes("MMMD...."), 1},
        {ZvMediaProbe_Aac, Bytes("yul@....?up4"), 1},
        {ZvMediaProbe_Aac, Bytes("yul@....?up5"), 0},
        {ZvMediaProbe_Amr, Bytes("#!AMR"), 0},
        {ZvMediaProbe_Amr, Bytes("#!AMR\n"), 1},
        {ZvMediaProbe_Mp3, Bytes("\xFF\xFB\0\0"), 1},
        {ZvMediaProbe_Mp3, Bytes("\xFF\xFB\0"), 0},
        {ZvMediaProbe_AudioMpeg, Bytes("\xFF\xFB\0\0"), 0},
        {ZvMediaProbe_AudioMpeg, Bytes("\xFF\xFB\0\0\0\0"), 1},
        {ZvMediaProbe_Capture, Bytes("#!AMR\n"), 1},
        {ZvMediaProbe_Capture, Bytes("RIFF\1\2\3\4WAVE"), 1},
        {ZvMediaProbe_Capture, Bytes("MThd"), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.probe(reinterpret_cast<const uint8_t*>(c.data.data()), static_cast<int32_t>(c.data.size())),
                  c.expected)
            << c.data;
    }
    EXPECT_EQ(ZvMediaProbe_Midi(nullptr, 4), 0);

    const WCHAR* extension = nullptr;
    const WCHAR* mime = nullptr;
    ASSERT_TRUE(ZvMediaDShowType(0x10c, &extension, &mime));
    EXPECT_EQ(std::u16string(extension), u".mp3");
    EXPECT_EQ(std::u16string(mime), u"audio/mpeg");
    ASSERT_TRUE(ZvMediaDShowType(0x10000002, &extension, &mime));
    // The variable still held ".mp3" from the call before, so null here shows that a known type
    // without an extension overwrites it.
    EXPECT_EQ(extension, nullptr);
    EXPECT_FALSE(ZvMediaDShowType(0x101, &extension, &mime));
}

TEST_F(MediaFramework, IdsFollowTheLargestAndWrapToTheLowestFree)
{
    EXPECT_EQ(MmapiRegistry_NextId(), 1u);
    AddPlayer(1);
    AddPlayer(2);
    AddPlayer(7);
    EXPECT_EQ(MmapiRegistry_NextId(), 8u);
    AddPlayer(0x10000);
    // The largest id is now 0x10000, so the search restarts from 0 instead of counting on. Once 0
    // is taken too, 0, 1 and 2 are in use and 3 is the lowest gap, although 7 is also taken.
    EXPECT_EQ(MmapiRegistry_NextId(), 0u);
    AddPlayer(0);
    EXPECT_EQ(MmapiRegistry_NextId(), 3u);
}

TEST_F(MediaFramework, StopTimeCases)
{
    struct Case {
        const char* name;
        int64_t stopTime;
        int64_t mediaTime;
        bool timerArmed;
        int32_t stateAfter;
        bool eventPosted;
    };
    // Each player lasts 10000000, so a stop time at or beyond that, or a negative one, arms
    // nothing. A stop at 1000000 with the media already at 3000000 pauses at once.
    const Case cases[] = {
        {"at the duration", 10000000, 0, false, ZV_MEDIA_STARTED, false},
        {"past the duration", 20000000, 0, false, ZV_MEDIA_STARTED, false},
        {"negative", -1, 0, false, ZV_MEDIA_STARTED, false},
        {"already passed", 1000000, 3000000, false, ZV_MEDIA_PAUSED, true},
        {"in the future", 4000000, 1000000, true, ZV_MEDIA_STARTED, false},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        FakePlayer* player = AddPlayer(id++);
        player->mediaTime = c.mediaTime;
        EXPECT_EQ(player->SetStopTime(&c.stopTime), ZV_MEDIA_OK) << c.name;
        EXPECT_EQ(player->stopTimer != 0, c.timerArmed) << c.name;
        EXPECT_EQ(player->state, c.stateAfter) << c.name;
        // Reading drains the queue, so each case sees its own events although the earlier players
        // stay registered.
        const auto events = Events();
        if (c.eventPosted) {
            ASSERT_EQ(events.size(), 1u) << c.name;
            // The last word is the media time at the pause, 3000000, not the requested stop time
            // of 1000000.
            EXPECT_EQ(events[0], (Words{static_cast<int32_t>(player->id), 0x102, 2, 0, 3000000})) << c.name;
            EXPECT_EQ(player->stopTime, kMmapiNoStopTime) << c.name;
        } else {
            EXPECT_TRUE(events.empty()) << c.name;
            // A stop time that arms no timer is still stored as given; one that has taken effect
            // is reset to kMmapiNoStopTime.
            EXPECT_EQ(player->stopTime, c.stopTime) << c.name;
        }
    }
}

TEST_F(MediaFramework, StopTimerPausesAtTheStopTimeAndWaitsForALaggingMediaClock)
{
    FakePlayer* player = AddPlayer(1);
    const int64_t stop = 2000000;
    ASSERT_EQ(player->SetStopTime(&stop), ZV_MEDIA_OK);
    // The device clock reaches the stop time, the media clock is 500 ms behind:
    // the timer is armed again for the rest rather than sleeping.
    player->mediaTime = 1500000;
    platform::time::AdvanceVirtualClock(2000);
    EXPECT_EQ(player->state, ZV_MEDIA_STARTED);
    EXPECT_NE(player->stopTimer, 0u);
    player->mediaTime = 2000000;
    // 500 ms is the remainder the timer was armed for again: (2000000 - 1500000) / 1000.
    platform::time::AdvanceVirtualClock(500);
    EXPECT_EQ(player->state, ZV_MEDIA_PAUSED);
    EXPECT_EQ(player->stopTimer, 0u);
    // A single event shows that the first, early expiry posted nothing.
    EXPECT_EQ(Events(), (std::vector<Words>{{1, 0x102, 2, 0, 2000000}}));

    // Clearing the stop time drops a pending timer; a player deleted with its
    // timer pending is never reached by it.
    player->state = ZV_MEDIA_STARTED;
    // The media must go back before the stop time. Left at 2000000, the stop would no longer lie
    // ahead and there would be no pending timer to clear.
    player->mediaTime = 0;
    ASSERT_EQ(player->SetStopTime(&stop), ZV_MEDIA_OK);
    const int64_t none = kMmapiNoStopTime;
    ASSERT_EQ(player->SetStopTime(&none), ZV_MEDIA_OK);
    EXPECT_EQ(player->stopTimer, 0u);
    FakePlayer* other = AddPlayer(2);
    ASSERT_EQ(other->SetStopTime(&stop), ZV_MEDIA_OK);
    MmapiRegistry_Delete(other);
    // Runs past the 2000 ms at which both timers were due. The second player is freed by now, so
    // its pointer must not be used again.
    platform::time::AdvanceVirtualClock(3000);
    EXPECT_EQ(player->state, ZV_MEDIA_STARTED);
    EXPECT_TRUE(Events().empty());
}

TEST_F(MediaFramework, SetMediaTimeClampsToTheMedia)
{
    FakePlayer* player = AddPlayer(1);
    // Each pair is the requested time and the position expected from it, held between 0 and the
    // duration of 10000000.
    const int64_t cases[][2] = {{-5000000, 0}, {3000000, 3000000}, {99000000, 10000000}};
    for (const auto& c : cases) {
        EXPECT_EQ(player->SetMediaTime(&c[0]), ZV_MEDIA_OK);
        EXPECT_EQ(player->position, c[1]);
    }
}

TEST_F(MediaFramework, SharedOperationsAndSuspension)
{
    FakePlayer* started = AddPlayer(1, ZV_MEDIA_STARTED);
    FakePlayer* prefetched = AddPlayer(2, ZV_MEDIA_PREFETCHED);
    EXPECT_EQ(MmapiShared_Pause(9), -1);
    EXPECT_EQ(MmapiShared_Suspend(9), -1);

    EXPECT_EQ(MmapiShared_Suspend(1), 0);
    EXPECT_EQ(MmapiShared_Suspend(2), 0);
    EXPECT_EQ(started->state, ZV_MEDIA_PAUSED);
    EXPECT_EQ(prefetched->state, ZV_MEDIA_PREFETCHED);
    // Resuming from suspension restarts the player that suspension had paused; the prefetched one
    // was not playing and must not be started by it.
    EXPECT_EQ(MmapiShared_ResumeFromSuspend(1), 0);
    EXPECT_EQ(MmapiShared_ResumeFromSuspend(2), 0);
    EXPECT_EQ(started->state, ZV_MEDIA_STARTED);
    EXPECT_EQ(prefetched->state, ZV_MEDIA_PREFETCHED);

    EXPECT_EQ(MmapiShared_Pause(1), 0);
    EXPECT_EQ(started->state, ZV_MEDIA_PAUSED);
    EXPECT_EQ(MmapiShared_Resume(1), 0);
    EXPECT_EQ(started->state, ZV_MEDIA_STARTED);

    int32_t high = 0;
    int32_t low = 0;
    // The 64-bit time travels as a high and a low 32-bit word. 5000000 fits in the low one and
    // lies between the media time 0 and the duration, so it stays stored and can be read back.
    EXPECT_EQ(kMmapiStopTimeController.setStopTime(1, 0, 5000000), 0);
    EXPECT_EQ(kMmapiStopTimeController.getStopTime(1, &high, &low), 0);
    EXPECT_EQ(low, 5000000);
    EXPECT_EQ(kMmapiStopTimeController.getStopTime(1, nullptr, &low), -1);
    EXPECT_EQ(kMmapiStopTimeController.setStopTime(7, 0, 5), -1);
}

TEST_F(MediaFramework, PrefetchLimitsAreReadOncePerProcess)
{
    EXPECT_EQ(MmapiPrefetchLimit(MmapiFamily::Midi), 256u);
    EXPECT_EQ(MmapiPrefetchLimit(MmapiFamily::DirectShow), 256u);
    ASSERT_TRUE(
        RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kMaxPrefetchedMidiPlayers, 1, true));
    // The new setting is not seen yet: the first call kept its answer of 256 until
    // MmapiPrefetchLimit_Forget drops it. The fixture's SetUp forgets it as well, so the limit of
    // 1 read below does not reach the next test.
    EXPECT_EQ(MmapiPrefetchLimit(MmapiFamily::Midi), 256u);
    MmapiPrefetchLimit_Forget();
    EXPECT_EQ(MmapiPrefetchLimit(MmapiFamily::Midi), 1u);
}

}  // namespace
