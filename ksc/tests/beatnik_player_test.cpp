/*
 * Drives the MIDI, SP-MIDI and SMAF players through their controller records and checks what
 * reaches the simulated audio engine. Content is built in memory, given to a new player by
 * Realized, and then taken through prefetch, start, stop and deallocate. Results are seen in three
 * ways: the player's state, the events it posts, and the log of engine calls. Playing follows a
 * virtual clock, so music advances only when a test moves the clock, while events and device
 * messages may still arrive a little later and are waited for. The engine is shared by the players
 * and outlasts each of them.
 */
#include "MMAPI/beatnik_player.h"

#include "media_test_fixture.h"

#include "audio/wave_out_device.h"
#include "time/clock.h"

#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using platform::device::bae::CallLog;
using Log = std::vector<std::string>;
using Words = MediaFixture::Words;

// A one-track Standard MIDI File: one note of `quarters` quarter notes at
// the given tempo (microseconds per quarter), 96 ticks a quarter.
std::string Midi(uint32_t quarters, uint32_t tempo = 500000)
{
    // At 96 ticks a quarter, 2 quarters make 192 ticks.
    const uint32_t ticks = quarters * 96;
    // The track opens with a tempo event, whose three bytes run from high to low: 500000 is 07 A1
    // 20. The note-on for note 60 at velocity 100 follows with no delay.
    std::string track = {0,
                         '\xFF',
                         0x51,
                         3,
                         static_cast<char>(tempo >> 16),
                         static_cast<char>(tempo >> 8),
                         static_cast<char>(tempo),
                         0,
                         '\x90',
                         60,
                         100};
    // The delta time as a variable-length quantity.
    std::string delta;
    // Seven bits at a time go in from the low end, each group in front of the last, and every byte
    // but the final one carries the top bit. For 192 the low group is 40; the remaining 1 goes in
    // front as 81, giving 81 40. The test comes after the insertion, so a value of 0 still yields
    // one byte.
    for (uint32_t v = ticks;; v >>= 7) {
        delta.insert(delta.begin(), static_cast<char>((v & 0x7F) | (delta.empty() ? 0 : 0x80)));
        if (v < 0x80)
            break;
    }
    // The end-of-track event follows the note-off without delay, so the length of the note is the
    // length of the file.
    track += delta + std::string{'\x80', 60, 0, 0, '\xFF', 0x2F, 0};
    const auto size = static_cast<uint32_t>(track.size());
    // The count of 14 is needed because the header contains zero bytes, at which a plain literal
    // would be cut off. Its last two bytes hold the 96 ticks a quarter, and the track size is
    // written high byte first.
    return std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14) + "MTrk" +
           std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                       static_cast<char>(size)} +
           track;
}

// Makes no copy: the pointer is good only as long as the string lives and is not changed.
const uint8_t* Bytes(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

class MidiPlayer : public MediaFixture {
protected:
    // A realized player of the record with the content; its id.
    int32_t Realized(const ZvMediaController* record, const std::string& content)
    {
        const int32_t id = record->create();
        // An EXPECT, because gtest's ASSERT macros can't be used in a function that returns a
        // value.
        EXPECT_EQ(record->setData(id, Bytes(content), static_cast<int32_t>(content.size())), 0);
        return id;
    }
    const ZvMediaController* midi_ = ZvMediaTypeGetController(ZV_MEDIA_TYPE_MIDI);
    const std::string second_ = Midi(2);  // 1000 ms
};

TEST_F(MidiPlayer, EngineSettingsTakeTheirRangesOrTheDefaults)
{
    struct Case {
        const char16_t* name;
        DWORD value;
        // A pointer to a member lets a single loop check a different field for each row.
        int32_t BeatnikEngineSettings::*field;
        int32_t expected;
    };
    // Voices are taken from 1 to 40, and anything else gives 40. The threshold is stored positive
    // and used negative: 60000 becomes -60000, while 60001 and 0 fall back to -24000. A ratio of
    // 999 gives the default of 6400, and a normalization value of 2 is read as 1.
    const Case cases[] = {
        {ForeignSetting::kMidiVoices, 0, &BeatnikEngineSettings::voices, 40},
        {ForeignSetting::kMidiVoices, 41, &BeatnikEngineSettings::voices, 40},
        {ForeignSetting::kMidiVoices, 1, &BeatnikEngineSettings::voices, 1},
        {ForeignSetting::kMidiVoices, 40, &BeatnikEngineSettings::voices, 40},
        {ForeignSetting::kMidiDrcThreshold, 60000, &BeatnikEngineSettings::threshold, -60000},
        {ForeignSetting::kMidiDrcThreshold, 60001, &BeatnikEngineSettings::threshold, -24000},
        {ForeignSetting::kMidiDrcThreshold, 0, &BeatnikEngineSettings::threshold, -24000},
        {ForeignSetting::kMidiDrcRatio, 999, &BeatnikEngineSettings::ratio, 6400},
        {ForeignSetting::kMidiDrcRatio, 16000, &BeatnikEngineSettings::ratio, 16000},
        {ForeignSetting::kMidiDrcOn, 0, &BeatnikEngineSettings::drcOn, 0},
        {ForeignSetting::kMidiNormalization, 2, &BeatnikEngineSettings::normalizerSetting, 1},
    };
    // Read before anything is stored: -1 marks a setting that is absent, distinct from 0 and 1.
    EXPECT_EQ(BeatnikEngine_ReadSettings().normalizerSetting, -1);
    for (const Case& c : cases) {
        ASSERT_TRUE(RegUtil::SetDword(HKEY_LOCAL_MACHINE, ForeignSetting::kMidiEngineKey, c.name, c.value, true));
        EXPECT_EQ(BeatnikEngine_ReadSettings().*c.field, c.expected) << c.value;
        // Removed so that the next row, often for the same name, starts from the defaults.
        RegUtil::DeleteValue(HKEY_LOCAL_MACHINE, ForeignSetting::kMidiEngineKey, c.name);
    }
}

TEST_F(MidiPlayer, SoundBankSearchOrder)
{
    namespace fs = std::filesystem;
    // This bank is already on the device when the test starts. It is used while no path is
    // configured, and loses to the configured one below although it still exists.
    EXPECT_EQ(BeatnikEngine_FindSoundBank(), u"\\Windows\\mobile_0300_base.dls");
    std::ofstream(device_.DeviceFile("\\My Documents\\bank.dls")) << "bank";
    ASSERT_TRUE(RegUtil::SetString(HKEY_LOCAL_MACHINE, ForeignSetting::kMidiEngineKey,
                                   ForeignSetting::kMidiSoundBank, u"\\My Documents\\bank.dls", true));
    EXPECT_EQ(BeatnikEngine_FindSoundBank(), u"\\My Documents\\bank.dls");

    // A configured path that does not exist falls through to the others.
    fs::remove(device_.DeviceFile("\\My Documents\\bank.dls"));
    fs::remove(device_.DeviceFile("\\Windows\\mobile_0300_base.dls"));
    std::ofstream(device_.DeviceFile("\\Program Files\\Moltra\\Mobile_0300_base.dls")) << "bank";
    EXPECT_EQ(BeatnikEngine_FindSoundBank(), u"\\Program Files\\Moltra\\Mobile_0300_base.dls");
    fs::remove(device_.DeviceFile("\\Program Files\\Moltra\\Mobile_0300_base.dls"));
    // With none of the three files present the result is an empty path.
    EXPECT_EQ(BeatnikEngine_FindSoundBank(), u"");
}

TEST_F(MidiPlayer, CallOrderOfCreatePrefetchStartStopDeallocate)
{
    const int32_t id = Realized(midi_, second_);
    ASSERT_EQ(midi_->prefetch(id), 0);
    EXPECT_EQ(midi_->getState(id), ZV_MEDIA_PREFETCHED);
    ASSERT_EQ(midi_->start(id, 1), 0);
    EXPECT_EQ(midi_->getState(id), ZV_MEDIA_STARTED);
    ASSERT_EQ(midi_->stop(id), 0);
    EXPECT_EQ(midi_->getState(id), ZV_MEDIA_PREFETCHED);
    ASSERT_EQ(midi_->deallocate(id), 0);
    EXPECT_EQ(midi_->getState(id), ZV_MEDIA_REALIZED);
    // Taken from the content itself, so the expected log stays right if Midi changes.
    const std::string length = std::to_string(second_.size());
    // The whole log is compared, so an extra, absent or reordered call fails the test. The volume
    // of 496 comes from the player's default of 63 on a scale of 127: 63 * 1000 / 127, rounded
    // down. The engine is set up and the bank added before the player is made, since the player
    // belongs to that engine.
    EXPECT_EQ(CallLog(), (Log{
                             "mbCreateEngageSystem 40 1 1",
                             "mbGetOutputHardwareAudioFormat e1",
                             "mbSetOutputHardwareAudioFormat e1 44100",
                             "mbSetDRCParameters e1 DRC Threshold=-24000 DRC Ratio=6400",
                             "mbEngageDRC e1 1",
                             "mbIsFeatureSupported 0x6D6E726D",
                             "mbEnableMidiNormalizer e1 1",
                             "mbSetAutoDisconnectTime e1 1000",
                             "mbEngageOutputHardware e1",
                             "mbAddBankFromMemory e1 45 55 0",
                             "mbCreateMidiFilePlayer e1",
                             "mbSetPlayerTerminationCallback p4097 1 1",
                             "mbSetPlayerLoopCallback p4097 1",
                             "mbSetVolume p4097 496",
                             "mbLoadFromMemory p4097 64 " + length + " 0",
                             "mbPreroll p4097",
                             "mbIsOutputHardwareEngaged e1",
                             "mbEnableLooping p4097 1",
                             "mbSetLoopCount p4097 1",
                             "mbStart p4097",
                             "mbStop p4097 0",
                             "mbUnload p4097",
                             "mbDestroy p4097",
                         }));
    // Deallocating the player leaves the engine running with its bank loaded; only
    // BeatnikEngine_Fini lets go of both.
    EXPECT_EQ(platform::device::bae::BankCount(), 1);
    BeatnikEngine_Fini();
    EXPECT_EQ(platform::device::bae::BankCount(), 0);
    EXPECT_FALSE(platform::device::bae::OutputEngaged());
}

TEST_F(MidiPlayer, RefusedOutputFormatFallsBackToTheOtherRate)
{
    platform::device::bae::FailCall("mbSetOutputHardwareAudioFormat", 7, 1);
    const int32_t id = Realized(midi_, second_);
    ASSERT_EQ(midi_->prefetch(id), 0);
    const Log log = CallLog();
    // The first two log entries create the engine and ask for its format, so the attempts to set a
    // rate are entries 2 and 3.
    EXPECT_EQ(Log(log.begin() + 2, log.begin() + 4),
              (Log{"mbSetOutputHardwareAudioFormat e1 44100", "mbSetOutputHardwareAudioFormat e1 22050"}));
}

TEST_F(MidiPlayer, LoopsThenEndsWithTheDuration)
{
    const ZvMediaController* spMidi = ZvMediaTypeGetController(ZV_MEDIA_TYPE_SPMIDI);
    const int32_t id = Realized(spMidi, second_);
    ASSERT_EQ(spMidi->prefetch(id), 0);
    ASSERT_EQ(spMidi->start(id, 3), 0);
    // The clock moves one pass at a time, 1000 ms each, for the three passes asked of start. The
    // first two ends post 128 and the last posts 3, each with the duration in microseconds as a
    // high and a low word.
    for (int pass = 0; pass < 3; ++pass)
        platform::time::AdvanceVirtualClock(1000);
    // SP-MIDI players report the MIDI type.
    EXPECT_EQ(WaitEvents(3),
              (std::vector<Words>{
                  {id, 0x102, 128, 0, 1000000}, {id, 0x102, 128, 0, 1000000}, {id, 0x102, 3, 0, 1000000}}));
    // Polled, because the state need not have changed by the time the last event is read.
    EXPECT_TRUE(test_support::WaitUntil([&] { return spMidi->getState(id) == ZV_MEDIA_PREFETCHED; }));
}

TEST_F(MidiPlayer, AFilesMessagesReachTheDeviceAsPlayingReachesThem)
{
    // Messages left by an earlier test would otherwise satisfy the wait below at once.
    sim::audio::ClearMidiEvents();
    const int32_t id = Realized(midi_, second_);
    ASSERT_EQ(midi_->prefetch(id), 0);
    // The clock stands still until the test moves it, so this is also the exact time of the
    // note-on.
    const uint64_t started = platform::time::NowMs();
    ASSERT_EQ(midi_->start(id, 1), 0);
    // The note-on at the start is played at once; the note-off one second
    // in only once the device's clock gets there.
    const sim::audio::MidiEvent on{started, 0x90 | 60 << 8 | 100 << 16};
    ASSERT_TRUE(test_support::WaitUntil([] { return !sim::audio::MidiEvents().empty(); }));
    EXPECT_EQ(sim::audio::MidiEvents(), std::vector<sim::audio::MidiEvent>{on});
    platform::time::AdvanceVirtualClock(1000);
    ASSERT_TRUE(test_support::WaitUntil([] { return sim::audio::MidiEvents().size() >= 2; }));
    EXPECT_EQ(sim::audio::MidiEvents(), (std::vector<sim::audio::MidiEvent>{on, {started + 1000, 0x80 | 60 << 8}}));
}

TEST_F(MidiPlayer, DurationOfAnUnloadedPlayerLeavesItUnloaded)
{
    const int32_t id = Realized(midi_, second_);
    int32_t high = 0;
    int32_t low = 0;
    // The player has not been prefetched, so the content must be opened just to measure it. The
    // state stays realized and a later prefetch still works.
    ASSERT_EQ(midi_->getDuration(id, &high, &low), 0);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(low, 1000000);
    EXPECT_EQ(midi_->getState(id), ZV_MEDIA_REALIZED);
    EXPECT_EQ(midi_->prefetch(id), 0);

    // A check has an id of its own that getDuration accepts like a player's. Once closed, the id
    // no longer verifies.
    const int32_t check = midi_->checkOpen(Bytes(second_), static_cast<int32_t>(second_.size()));
    ASSERT_EQ(midi_->getDuration(check, &high, &low), 0);
    EXPECT_EQ(low, 1000000);
    EXPECT_EQ(midi_->checkVerify(check), 0);
    EXPECT_EQ(midi_->checkClose(check), 0);
    EXPECT_EQ(midi_->checkVerify(check), -1);
}

TEST_F(MidiPlayer, ALongFilesDurationTakesAll64Bits)
{
    // 9,000 quarters at 120 bpm: 75 minutes, 4.5 x 10^9 microseconds, more
    // than 32 bits hold.
    const std::string longFile = Midi(9000);
    const int32_t id = Realized(midi_, longFile);
    // Starting both words at -1 shows up a call that succeeds without writing them.
    int32_t high = -1;
    int32_t low = -1;
    ASSERT_EQ(midi_->getDuration(id, &high, &low), 0);
    // Each word goes through an unsigned type first, so that a low word with its top bit set would
    // not spread into the high one. Here the high word is 1 and the low word 205032704.
    EXPECT_EQ(
        static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | static_cast<uint32_t>(low)),
        4500000000);
}

TEST_F(MidiPlayer, ContentTheEngineRefusesLeavesThePlayerRealized)
{
    // Cuts off the end-of-track event and the last byte of the note-off, so the track holds 15 of
    // the 20 bytes its header announces.
    const std::string damaged = second_.substr(0, second_.size() - 5);
    const int32_t id = Realized(midi_, damaged);
    EXPECT_EQ(midi_->prefetch(id), -1);
    EXPECT_EQ(midi_->getState(id), ZV_MEDIA_REALIZED);
    int32_t high = 0;
    int32_t low = 0;
    // An unknown duration is not an error: the call succeeds and gives -1 in both words.
    EXPECT_EQ(midi_->getDuration(id, &high, &low), 0);
    EXPECT_EQ(high, -1);
    EXPECT_EQ(low, -1);
    // The same player can be given new content after a refusal, and then loads normally.
    ASSERT_EQ(midi_->setData(id, Bytes(second_), static_cast<int32_t>(second_.size())), 0);
    EXPECT_EQ(midi_->prefetch(id), 0);
}

TEST_F(MidiPlayer, PrefetchLimitCountsPrefetchedStartedAndPaused)
{
    ASSERT_TRUE(
        RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kMaxPrefetchedMidiPlayers, 1, true));
    const int32_t first = Realized(midi_, second_);
    const int32_t second = Realized(midi_, second_);
    ASSERT_EQ(midi_->prefetch(first), 0);
    EXPECT_EQ(midi_->prefetch(second), -1);
    ASSERT_EQ(midi_->start(first, 1), 0);
    ASSERT_EQ(midi_->pause(first), 0);
    // Pausing does not give the place back; only deallocating the first player lets the second one
    // in.
    EXPECT_EQ(midi_->prefetch(second), -1);
    ASSERT_EQ(midi_->deallocate(first), 0);
    EXPECT_EQ(midi_->prefetch(second), 0);
}

TEST_F(MidiPlayer, StopTimeWithALowWordOfAllOnesIsArmed)
{
    // 300 quarters of 16.7 s: beyond the 4295 s of the stop time.
    const std::string longContent = Midi(300, 0xFFFFFF);
    const int32_t id = Realized(midi_, longContent);
    ASSERT_EQ(midi_->prefetch(id), 0);
    const auto* stopTime = static_cast<const ZvMediaStopTimeController*>(
        midi_->optionalControllers->entries[ZV_MEDIA_OPT_STOP_TIME]);
    // The low word of all ones means 4294967295 microseconds, about 4295 s, not a missing stop
    // time. The content lasts about 5033 s, so the stop falls inside it and start must set a
    // timer.
    ASSERT_EQ(stopTime->setStopTime(id, 0, -1), 0);
    ASSERT_EQ(midi_->start(id, 1), 0);
    // Taken before the lookup and held to the end of the test, so the record is read under the
    // registry's guard.
    MmapiRegistryGuard guard;
    EXPECT_NE(MmapiRegistry_Find(id)->stopTimer, 0u);
}

TEST_F(MidiPlayer, SuspensionReleasesTheOutputOnceEveryPlayerIsSuspended)
{
    const int32_t playing = Realized(midi_, second_);
    const int32_t idle = Realized(midi_, second_);
    ASSERT_EQ(midi_->prefetch(playing), 0);
    ASSERT_EQ(midi_->start(playing, 1), 0);
    ASSERT_EQ(midi_->suspend(playing), 0);
    EXPECT_EQ(midi_->getState(playing), ZV_MEDIA_PAUSED);
    // The idle player is not suspended yet, and that alone keeps the output engaged although
    // nothing is playing.
    EXPECT_TRUE(platform::device::bae::OutputEngaged());
    ASSERT_EQ(midi_->suspend(idle), 0);
    EXPECT_FALSE(platform::device::bae::OutputEngaged());

    ASSERT_EQ(midi_->resumeFromSuspend(idle), 0);
    // The first player to resume brings the output back. Each then returns to its state before the
    // suspension: the playing one starts again, the idle one stays realized.
    EXPECT_TRUE(platform::device::bae::OutputEngaged());
    ASSERT_EQ(midi_->resumeFromSuspend(playing), 0);
    EXPECT_EQ(midi_->getState(playing), ZV_MEDIA_STARTED);
    EXPECT_EQ(midi_->getState(idle), ZV_MEDIA_REALIZED);
}

TEST_F(MidiPlayer, VolumeAndMediaTime)
{
    const int32_t id = Realized(midi_, second_);
    EXPECT_EQ(midi_->volumeController->getVolume(id), 63);
    ASSERT_EQ(midi_->prefetch(id), 0);
    ASSERT_EQ(midi_->volumeController->setVolume(id, 127), 0);
    // The top volume of 127 becomes 1000 for the engine.
    EXPECT_EQ(CallLog().back(), "mbSetVolume p4097 1000");
    EXPECT_EQ(midi_->volumeController->setVolume(99, 1), -1);

    ASSERT_EQ(midi_->start(id, 1), 0);
    platform::time::AdvanceVirtualClock(250);
    int32_t high = -1;
    int32_t low = -1;
    ASSERT_EQ(midi_->getMediaTime(id, &high, &low), 0);
    EXPECT_EQ(low, 250000);
    // The two words together form -5000000, which is moved up to 0 rather than refused.
    ASSERT_EQ(midi_->setMediaTime(id, -1, -5000000), 0);  // negative: the start
    ASSERT_EQ(midi_->getMediaTime(id, &high, &low), 0);
    EXPECT_EQ(low, 0);
}

TEST_F(MidiPlayer, WithoutTheEngineLibraryEveryPrefetchFails)
{
    // Must be in the profile before the first prefetch, the step that needs the library. Creating
    // the player and giving it content work without it.
    std::ofstream(device_.HostPath("profile.conf"), std::ios::app) << "library.mobilebae.dll=0\n";
    const int32_t id = Realized(midi_, second_);
    EXPECT_EQ(midi_->prefetch(id), -1);
    EXPECT_EQ(midi_->getState(id), ZV_MEDIA_REALIZED);
    EXPECT_TRUE(CallLog().empty());
}

TEST_F(MidiPlayer, SmafPlaysWithItsOwnTypeAndMime)
{
    const ZvMediaController* smaf = ZvMediaTypeGetController(ZV_MEDIA_TYPE_SMAF);
    const WCHAR* mime = nullptr;
    // The result is the length of the type in characters, 11 for "audio/x-mmf".
    EXPECT_EQ(smaf->getMIMEType(&mime), 11);
    EXPECT_EQ(std::u16string(mime), u"audio/x-mmf");
    EXPECT_EQ(smaf->optionalControllers, nullptr);
    // Contents info and a score track of 20 bytes: 200 ms for the engine.
    const std::string content = std::string("MMMD\0\0\0\x26", 8) + std::string("CNTI\0\0\0\2ab", 10) +
                                std::string("MTR\1\0\0\0\x14", 8) + std::string(20, 'x');
    // The content is 46 bytes: a header of 8, then 10 for the contents info and 28 for the track.
    // The last two add up to the 0x26 in the header, and the total reappears in the load call
    // below.
    const int32_t id = Realized(smaf, content);
    ASSERT_EQ(smaf->prefetch(id), 0);
    // Entry 14 follows the nine calls that set up the engine, the bank, and the four that prepare
    // the player. The type passed is 63, where MIDI passes 64.
    EXPECT_EQ(CallLog()[14], "mbLoadFromMemory p4097 63 46 0");
    ASSERT_EQ(smaf->start(id, 1), 0);
    platform::time::AdvanceVirtualClock(200);
    EXPECT_EQ(WaitEvents(1), (std::vector<Words>{{id, 0x104, 3, 0, 200000}}));
}

}  // namespace
