/*
 * Drives the tone player's controller table from create through setData, prefetch and start to the
 * ways playback ends or is held. Time moves when a test calls Advance, which also handles the
 * posted window messages; the MIDI log and media events are then compared with expected values.
 * The log is filled on another thread, so tests wait for a known number of messages before reading
 * or clearing it. Those totals build on six messages per prefetch, a pan at the first start, then
 * a bend, volume, note-on and note-off for each note.
 */
#include "MMAPI/tone_player.h"

#include "tone_test_fixture.h"

#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using Words = MediaFixture::Words;

// Two quarter notes at 120 bpm (500 ms each, 250 ticks of 2 ms).
const Bytes kTwoQuarters = {0xFE, 0x01, 0x3C, 0x10, 0x40, 0x10};
// One 64th note at 120 bpm: 31250 us, 15 ticks.
const Bytes kShort = {0xFE, 0x01, 0x3C, 0x01};
// A whole note (2 s) and another.
const Bytes kLong = {0xFE, 0x01, 0x3C, 0x40, 0x3E, 0x40};

// Registered parameter 0/0 is the MIDI pitch bend range, set here to 12 semitones; selecting
// 127/127 afterwards closes it, so later data entries change nothing.
const Lines kPrefetch = {"rpn-msb 0",         "rpn-lsb 0",   "data-entry 12",
                         "data-entry-fine 0", "rpn-msb 127", "rpn-lsb 127"};

class TonePlayers : public ToneFixture {
protected:
    void SetUp() override
    {
        ToneFixture::SetUp();
        TonePlayer_ForgetLimitation();
        sim::audio::ClearMidiEvents();
    }
    void TearDown() override
    {
        // Results are ignored because a test may have destroyed a player already, and a reused id
        // can stand in the list twice. The count below is what proves that none is left.
        for (int32_t id : ids_)
            tone_->destroy(id);
        EXPECT_EQ(TonePlayer_Count(), 0);
        ToneFixture::TearDown();
    }

    // A realized player of the sequence (kept alive by the test); its id.
    int32_t Realized(const Bytes& sequence)
    {
        const int32_t id = tone_->create();
        EXPECT_NE(id, 0);
        ids_.push_back(id);
        kept_.push_back(sequence);
        const Bytes& bytes = kept_.back();
        EXPECT_EQ(tone_->setData(id, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
        return id;
    }
    int32_t Prefetched(const Bytes& sequence)
    {
        const int32_t id = Realized(sequence);
        EXPECT_EQ(tone_->prefetch(id), 0);
        return id;
    }
    // The device's messages on a channel without their times, once the log
    // holds total messages in all.
    static Lines Messages(size_t total, int channel = 0)
    {
        // The total counts messages on every channel, since the wait is on the whole log and the
        // filter comes after. A line such as "502 ch0 note-off 60" loses its time, then its
        // channel prefix, and becomes "note-off 60".
        Lines lines;
        for (const std::string& line : Midi(total)) {
            const std::string what = line.substr(line.find(' ') + 1);
            const std::string prefix = "ch" + std::to_string(channel) + " ";
            if (what.rfind(prefix, 0) == 0)
                lines.push_back(what.substr(prefix.size()));
        }
        return lines;
    }
    static size_t NoteOns(const Lines& lines)
    {
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                                 [](const std::string& l) { return l.rfind("note-on", 0) == 0; }));
    }
    int32_t MediaTime(int32_t id)
    {
        int32_t high = -1;
        int32_t low = -1;
        EXPECT_EQ(tone_->getMediaTime(id, &high, &low), 0);
        // Times are in microseconds split over two words; the low one is enough for the few
        // seconds played here.
        return low;
    }
    std::vector<int32_t> Codes(const std::vector<Words>& events)
    {
        std::vector<int32_t> codes;
        // An event's words are the player id, a constant, the event code, then the high and low
        // halves of the media time.
        for (const Words& e : events)
            codes.push_back(e[2]);
        return codes;
    }

    const ZvMediaController* tone_ = ZvMediaTypeGetController(ZV_MEDIA_TYPE_TONE);
    std::vector<int32_t> ids_;
    // A deque, because push_back leaves its existing elements in place: pointers already given to
    // setData stay valid as further sequences are added.
    std::deque<Bytes> kept_;
};

TEST_F(TonePlayers, ASequencePlaysItsNotesAndEndsPrefetchedAtTimeZero)
{
    ASSERT_NE(tone_, nullptr);
    // The other tests reach the optional controllers by number: 0 is tempo, 1 speed, 2 stop time
    // and 3 pitch.
    EXPECT_EQ(tone_->optionalControllers->entries[ZV_MEDIA_OPT_SPEED], tone_->optionalControllers->entries[1]);
    const int32_t id = Prefetched(kTwoQuarters);
    // Reading the events here also takes them out, so the later wait sees just what playback
    // posts.
    EXPECT_EQ(Codes(Events()), (std::vector<int32_t>{ZV_MEDIA_EVENT_TONE_ACCEPTED}));
    ASSERT_EQ(tone_->start(id, 1), 0);
    EXPECT_EQ(tone_->getState(id), ZV_MEDIA_STARTED);
    // The first tick comes 2 ms after the start, so two notes of 500 ms end at 1002 ms.
    Advance(1002);
    Lines expected = kPrefetch;
    for (const char* line : {"pan 64", "pitch-bend 8192", "volume 100", "note-on 60 127", "note-off 60",
                             "pitch-bend 8192", "volume 100", "note-on 64 127", "note-off 64"})
        expected.push_back(line);
    EXPECT_EQ(Messages(expected.size()), expected);
    // The last note ends at the sequence's written length.
    EXPECT_EQ(WaitEvents(1), (std::vector<Words>{{id, 0x101, ZV_MEDIA_EVENT_END_OF_MEDIA, 0, 1000000}}));
    EXPECT_EQ(tone_->getState(id), ZV_MEDIA_PREFETCHED);
    EXPECT_EQ(MediaTime(id), 0);
}

TEST_F(TonePlayers, SpeedAndTempoInUseSetTheNoteLengths)
{
    struct Case {
        int32_t speed;
        int32_t tempo;  // in use, 1/1000 bpm
        uint64_t ms;    // the first note's length
    };
    // A higher rate shortens the notes, as a faster tempo does.
    const Case cases[] = {
        {100000, 120000, 500}, {200000, 120000, 250}, {50000, 120000, 1000}, {100000, 240000, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + " " + std::to_string(c.tempo));
        sim::audio::ClearMidiEvents();
        const int32_t id = Prefetched(kTwoQuarters);
        const auto* speed = static_cast<const ZvMediaRangeController*>(tone_->optionalControllers->entries[1]);
        const auto* tempo = static_cast<const ZvMediaTempoController*>(tone_->optionalControllers->entries[0]);
        // Speed is in thousandths of a percent, 100000 being normal. The quarter lasts 500 ms at
        // 120 bpm, so doubling either speed or tempo gives 250 ms and halving the speed gives 1000
        // ms.
        ASSERT_EQ(speed->set(id, c.speed), 0);
        ASSERT_EQ(tempo->setTempo(id, c.tempo), 0);
        ASSERT_EQ(tone_->start(id, 1), 0);
        // The first tick, 2 ms in, starts the first note.
        Advance(c.ms);
        // The first note began at 2 ms and ends at c.ms + 2, so at this point it is still sounding
        // and the second has not begun.
        EXPECT_EQ(NoteOns(Messages(kPrefetch.size() + 4)), 1u);
        Advance(2);
        // Four more messages: the first note's note-off, then the bend, volume and note-on of the
        // second.
        EXPECT_EQ(NoteOns(Messages(kPrefetch.size() + 8)), 2u);
        // Media time follows the clock and is not scaled by speed: a 250 ms note gives 252000 in
        // the fast cases.
        EXPECT_EQ(MediaTime(id), static_cast<int32_t>(c.ms * 1000 + 2000));
        EXPECT_EQ(tone_->stop(id), 0);
        // Gives channel 0 back, where the next case's player has to land because Messages reads
        // channel 0 by default.
        EXPECT_EQ(tone_->deallocate(id), 0);
        // The note-off and the all-notes-off reach the device before the
        // next case clears its log.
        Midi(kPrefetch.size() + 10);
    }
    const auto* speed = static_cast<const ZvMediaRangeController*>(tone_->optionalControllers->entries[1]);
    const auto* pitch = static_cast<const ZvMediaRangeController*>(tone_->optionalControllers->entries[3]);
    int32_t low = 0;
    int32_t high = 0;
    // The first player has no channel any more, but its controls still answer as long as it is not
    // destroyed.
    ASSERT_EQ(speed->getRange(ids_[0], &low, &high), 0);
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(50000, 200000));
    ASSERT_EQ(pitch->getRange(ids_[0], &low, &high), 0);
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(-12000, 12000));
    // A rate or tempo of 0 would divide by zero.
    EXPECT_EQ(speed->set(ids_[0], 0), -1);
    EXPECT_EQ(
        static_cast<const ZvMediaTempoController*>(tone_->optionalControllers->entries[0])->setTempo(ids_[0], 0),
        -1);
}

TEST_F(TonePlayers, PitchBendsWithinTwelveSemitones)
{
    // Values are thousandths of a semitone, spread over the 14-bit bend range around 8192. 6000 is
    // half of the 12 semitones and adds 4096, giving 12288; 12000 would give 16384 and is held to
    // the largest value, 16383.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "pitch-bend 8192"}, {12000, "pitch-bend 16383"}, {-12000, "pitch-bend 0"}, {6000, "pitch-bend 12288"}};
    const auto* pitch = static_cast<const ZvMediaRangeController*>(tone_->optionalControllers->entries[3]);
    for (const auto& [value, bend] : cases) {
        SCOPED_TRACE(value);
        sim::audio::ClearMidiEvents();
        const int32_t id = Prefetched(kShort);
        ASSERT_EQ(pitch->set(id, value), 0);
        ASSERT_EQ(tone_->start(id, 1), 0);
        Advance(2);
        // The bend is the second message after the prefetch ones, behind the pan.
        EXPECT_EQ(Messages(kPrefetch.size() + 4)[kPrefetch.size() + 1], bend);
        tone_->destroy(id);
        // Destroying the sounding player adds a note-off and an all-notes-off; both must be in the
        // log before the next case clears it.
        Midi(kPrefetch.size() + 6);
    }
}

TEST_F(TonePlayers, SetDataTakesTempiFrom20To508AndKeepsThePlayerOnRefusal)
{
    struct Case {
        uint8_t tempo;
        int32_t result;
    };
    // The tempo byte counts in steps of 4 bpm: 4 is 16 bpm and refused, 5 is 20 and 127 is 508. A
    // refused sequence leaves the new player unrealized.
    const Case cases[] = {{4, -1}, {5, 0}, {127, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        const int32_t id = tone_->create();
        ids_.push_back(id);
        kept_.push_back({0xFE, 0x01, 0xFD, c.tempo, 0x3C, 0x08});
        const Bytes& bytes = kept_.back();
        EXPECT_EQ(tone_->setData(id, bytes.data(), static_cast<int32_t>(bytes.size())), c.result);
        EXPECT_EQ(tone_->getState(id), c.result == 0 ? ZV_MEDIA_REALIZED : ZV_MEDIA_UNREALIZED);
    }
    // A malformed sequence leaves a realized player realized with its old one.
    const int32_t id = Realized(kShort);
    int32_t high = 0;
    int32_t low = 0;
    const Bytes broken = {0xFE, 0x01, 0xFB};
    EXPECT_EQ(tone_->setData(id, broken.data(), 3), -1);
    EXPECT_EQ(tone_->getState(id), ZV_MEDIA_REALIZED);
    ASSERT_EQ(tone_->getDuration(id, &high, &low), 0);
    // Still the duration of kShort: 15 whole ticks of 2 ms, not the 31250 us that the note would
    // last unrounded.
    EXPECT_EQ(low, 30000);
    // Null data is accepted as a way to take the sequence away; the duration is then unknown,
    // reported as -1 in both words.
    EXPECT_EQ(tone_->setData(id, nullptr, 0), 0);
    EXPECT_EQ(tone_->getState(id), ZV_MEDIA_UNREALIZED);
    ASSERT_EQ(tone_->getDuration(id, &high, &low), 0);
    EXPECT_EQ(std::make_pair(high, low), std::make_pair(-1, -1));
    EXPECT_EQ(tone_->setData(9999, kShort.data(), 4), -1);
}

TEST_F(TonePlayers, FourChannelsHoldFourSequences)
{
    std::vector<int32_t> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(Prefetched(kShort));
    const int32_t fifth = Realized(kShort);
    // With all four channels held the prefetch fails, but the player stays realized and can try
    // again later.
    EXPECT_EQ(tone_->prefetch(fifth), -1);
    EXPECT_EQ(tone_->getState(fifth), ZV_MEDIA_REALIZED);

    // Giving a channel back silences it and lets the fifth take it.
    Midi(4 * kPrefetch.size());
    sim::audio::ClearMidiEvents();
    // Channels were handed out in order, so the third player holds channel 2, and the fifth must
    // turn up there.
    ASSERT_EQ(tone_->deallocate(held[2]), 0);
    EXPECT_EQ(Messages(1, 2), (Lines{"all-notes-off"}));
    ASSERT_EQ(tone_->prefetch(fifth), 0);
    EXPECT_EQ(Messages(1 + kPrefetch.size(), 2).size(), 1 + kPrefetch.size());

    // The limit of sequences holding resources.
    ASSERT_TRUE(
        RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kToneSeqLimitation, 1, true));
    TonePlayer_ForgetLimitation();
    // Three players still hold channels, above the limit of 1. Since this call frees a channel,
    // the refusal that follows comes from the limit and not from a shortage of channels.
    ASSERT_EQ(tone_->deallocate(fifth), 0);
    EXPECT_EQ(tone_->prefetch(fifth), -1);
}

TEST_F(TonePlayers, LoopCountThreePostsTwoPassesThenTheEnd)
{
    const int32_t id = Prefetched(kShort);
    Events();
    ASSERT_EQ(tone_->start(id, 3), 0);
    // Three passes of 30 ms are over well within this time.
    Advance(200);
    EXPECT_EQ(WaitEvents(3), (std::vector<Words>{{id, 0x101, ZV_MEDIA_EVENT_END_OF_PASS, 0, 30000},
                                                 {id, 0x101, ZV_MEDIA_EVENT_END_OF_PASS, 0, 30000},
                                                 {id, 0x101, ZV_MEDIA_EVENT_END_OF_MEDIA, 0, 30000}}));
    EXPECT_EQ(tone_->getState(id), ZV_MEDIA_PREFETCHED);
    // Each pass plays one note of four messages, hence 3 * 4.
    EXPECT_EQ(NoteOns(Messages(kPrefetch.size() + 1 + 3 * 4 + 2)), 3u);
}

TEST_F(TonePlayers, StartingTheMasterStartsItsGroup)
{
    const int32_t master = Prefetched(kLong);
    const int32_t follower = Prefetched(kLong);
    const ZvMediaToneOperations* group = tone_->toneExtension->operations;
    EXPECT_EQ(group->getChannelCount(master, 0), 4);
    // The player comes first and its master second. A player cannot be its own master, nor take a
    // master that itself has one.
    EXPECT_EQ(group->setMaster(master, master), -1);
    ASSERT_EQ(group->setMaster(follower, master), 0);
    EXPECT_EQ(group->getMaster(follower), master);
    EXPECT_EQ(group->getMaster(master), -1);
    EXPECT_EQ(group->setMaster(master, follower), -1);  // the follower has a master

    // A follower is controlled through its master alone: its own start and stop are refused while
    // it is joined.
    EXPECT_EQ(tone_->start(follower, 1), -1);
    ASSERT_EQ(tone_->start(master, 1), 0);
    EXPECT_EQ(tone_->getState(follower), ZV_MEDIA_STARTED);
    Advance(2);
    // Both players add their prefetch messages and the four up to the first note-on. The follower
    // was prefetched second and so plays on channel 1.
    EXPECT_EQ(Messages(2 * kPrefetch.size() + 8, 1).back(), "note-on 60 127");
    EXPECT_EQ(tone_->stop(follower), -1);
    ASSERT_EQ(tone_->stop(master), 0);
    EXPECT_EQ(tone_->getState(follower), ZV_MEDIA_PREFETCHED);
    EXPECT_EQ(MediaTime(follower), 0);

    // Players that have played may not be joined.
    ASSERT_EQ(group->clearMaster(follower), 0);
    ASSERT_EQ(tone_->start(follower, 1), 0);
    Advance(10);
    // Pausing after 10 ms leaves the follower stopped but part-way through its sequence, the state
    // in which joining is refused.
    ASSERT_EQ(tone_->pause(follower), 0);
    EXPECT_EQ(group->setMaster(follower, master), -1);
    // Pan is a 7-bit MIDI value, so 127 is the highest accepted.
    EXPECT_EQ(group->setPan(follower, 128), -1);
    ASSERT_EQ(group->setPan(follower, 20), 0);
    EXPECT_EQ(group->getPan(follower), 20);
}

TEST_F(TonePlayers, AStopTimePausesAtOneSecond)
{
    const int32_t id = Prefetched(kLong);
    Events();
    const auto* stop = static_cast<const ZvMediaStopTimeController*>(tone_->optionalControllers->entries[2]);
    ASSERT_EQ(stop->setStopTime(id, 0, 1000000), 0);
    ASSERT_EQ(tone_->start(id, 1), 0);
    // Runs 100 ms past the stop time: the event and the media time must still say exactly 1000000.
    Advance(1100);
    EXPECT_EQ(WaitEvents(1), (std::vector<Words>{{id, 0x101, ZV_MEDIA_EVENT_STOPPED_AT_TIME, 0, 1000000}}));
    EXPECT_EQ(tone_->getState(id), ZV_MEDIA_PAUSED);
    EXPECT_EQ(MediaTime(id), 1000000);
    int32_t high = 0;
    int32_t low = 0;
    ASSERT_EQ(stop->getStopTime(id, &high, &low), 0);
    // A stop time works once. After it has fired, the two words together read as the largest
    // signed 64-bit value, meaning none is set.
    EXPECT_EQ(std::make_pair(high, low), std::make_pair(0x7FFFFFFF, -1));
}

TEST_F(TonePlayers, SuspensionGivesUpTheChannelAndResumptionPlaysOn)
{
    const int32_t id = Prefetched(kTwoQuarters);
    Events();
    ASSERT_EQ(tone_->start(id, 1), 0);
    Advance(300);
    // Waits for the first note-on, so that the count after the suspension adds just the note-off
    // and all-notes-off.
    Messages(kPrefetch.size() + 4);
    ASSERT_EQ(tone_->suspend(id), 0);
    EXPECT_EQ(Messages(kPrefetch.size() + 6).back(), "all-notes-off");
    // A suspended player still reports itself as started; only its media time stands still, which
    // the next 300 ms confirm.
    EXPECT_EQ(tone_->getState(id), ZV_MEDIA_STARTED);
    EXPECT_EQ(MediaTime(id), 300000);
    Advance(300);
    EXPECT_EQ(MediaTime(id), 300000);

    ASSERT_EQ(tone_->resumeFromSuspend(id), 0);
    EXPECT_EQ(tone_->getState(id), ZV_MEDIA_STARTED);
    EXPECT_EQ(MediaTime(id), 300000);
    // The 702 ms are what was left of the 1002 ms when playback was held at 300, so the suspended
    // time does not count.
    Advance(702);
    EXPECT_EQ(WaitEvents(1), (std::vector<Words>{{id, 0x101, ZV_MEDIA_EVENT_END_OF_MEDIA, 0, 1000000}}));
}

TEST_F(TonePlayers, IdsFollowTheLiveCountAndSkipLiveOnes)
{
    const int32_t a = tone_->create();
    const int32_t b = tone_->create();
    const int32_t c = tone_->create();
    // A new id is the number of live players plus one, as long as that id is free.
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({1, 2, 3}));
    ASSERT_EQ(tone_->destroy(b), 0);
    // Two live players: 3 is taken, so the lowest free id.
    const int32_t d = tone_->create();
    EXPECT_EQ(d, 2);
    // These players were created without Realized, so they are entered by hand for the teardown to
    // destroy.
    ids_ = {a, c, d};
    EXPECT_EQ(tone_->destroy(b + 10), -1);
    EXPECT_EQ(tone_->isAvailable(c), 1);
    EXPECT_EQ(tone_->isAvailable(99), 0);
    EXPECT_EQ(tone_->getState(99), -1);

    const int32_t handle = tone_->checkOpen(kShort.data(), 4);
    // Check handles lie above ZV_MEDIA_CHECK_HANDLE, apart from the small player ids, and
    // getDuration takes either. A handle can be closed just once.
    ASSERT_GT(handle, ZV_MEDIA_CHECK_HANDLE);
    EXPECT_EQ(tone_->checkVerify(handle), 0);
    int32_t high = 0;
    int32_t low = 0;
    ASSERT_EQ(tone_->getDuration(handle, &high, &low), 0);
    EXPECT_EQ(low, 30000);
    EXPECT_EQ(tone_->checkClose(handle), 0);
    EXPECT_EQ(tone_->checkClose(handle), -1);
}

}  // namespace
