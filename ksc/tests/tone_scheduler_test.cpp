#include "tone_test_fixture.h"

#include "ovmm.h"
#include "utils/reg_util.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

std::string At(uint64_t ms, const std::string& what)
{
    return std::to_string(ms) + " ch0 " + what;
}

Lines ToneOn(uint64_t ms, int note, int volume)
{
    return {At(ms, "volume " + std::to_string(volume)), At(ms, "program 0"),
            At(ms, "note-on " + std::to_string(note) + " " + std::to_string(volume))};
}

Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

using SingleTones = ToneFixture;

TEST_F(SingleTones, ASecondShorterToneEndsBeforeTheFirst)
{
    // The device takes each message on a thread of its own: every step waits
    // for it before the clock moves on.
    const uint64_t t0 = Now();
    ASSERT_EQ(ZvMediaTonePlayNote(60, 1000, 100), 0);
    Pump();
    Midi(3);
    Advance(100);
    ASSERT_EQ(ZvMediaTonePlayNote(64, 200, 90), 0);
    Pump();
    Midi(6);
    Advance(200);
    Midi(7);
    Advance(700);
    EXPECT_EQ(Midi(8), Join({ToneOn(t0, 60, 100),
                             ToneOn(t0 + 100, 64, 90),
                             {At(t0 + 300, "note-off 64")},
                             {At(t0 + 1000, "note-off 60")}}));
    EXPECT_EQ(ToneSeq_SingleToneCount(), 0);
}

TEST_F(SingleTones, ToneLimitationRefusesUntilANoteOffIsSent)
{
    ASSERT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kToneLimitation, 1, true));
    ASSERT_EQ(ZvMediaTonePlayNote(60, 100, 100), 0);
    Pump();
    EXPECT_EQ(ZvMediaTonePlayNote(62, 100, 100), -1);
    Advance(100);
    EXPECT_EQ(ZvMediaTonePlayNote(62, 100, 100), 0);
    Pump();

    // A tone of no length does not hold the count once its note-off went.
    Advance(100);
    ASSERT_EQ(ZvMediaTonePlayNote(64, 0, 100), 0);
    Pump();
    EXPECT_EQ(ToneSeq_SingleToneCount(), 0);
    EXPECT_EQ(ZvMediaTonePlayNote(65, 0, 100), 0);
    Pump();
    const Lines lines = Midi(16);
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines.back(), At(Now(), "note-off 65"));
}

TEST_F(SingleTones, StopAllSendsNoteOffsOnlyAfterATone)
{
    ZvMediaToneStopAllNotes();
    Pump();
    ASSERT_EQ(ZvMediaTonePlayNote(60, 0, 100), 0);
    Pump();
    const size_t before = Midi(4).size();
    ZvMediaToneStopAllNotes();
    Pump();
    const Lines all = Midi(before + 128);
    ASSERT_EQ(all.size(), before + 128);
    EXPECT_EQ(all[before], At(Now(), "note-off 0"));
    EXPECT_EQ(all.back(), At(Now(), "note-off 127"));
    // The flag is cleared: a second stop sends nothing.
    ZvMediaToneStopAllNotes();
    Pump();
    EXPECT_EQ(Midi(0).size(), before + 128);
}

TEST_F(SingleTones, SuspensionHoldsScheduledNoteOffsAndTheEndDropsThem)
{
    const uint64_t t0 = Now();
    ASSERT_EQ(ZvMediaTonePlayNote(60, 100, 100), 0);
    Pump();
    Midi(3);
    ToneSeq_Suspend();
    Advance(500);
    const Lines held = Midi(3);
    EXPECT_EQ(held.size(), 3u) << ::testing::PrintToString(held);
    ToneSeq_Resume();
    Advance(5);
    EXPECT_EQ(Midi(4).back(), At(t0 + 505, "note-off 60"));

    // A pending note-off that the end of the run drops frees its tone.
    ASSERT_EQ(ZvMediaTonePlayNote(62, 1000, 100), 0);
    Pump();
    EXPECT_EQ(ToneSeq_SingleToneCount(), 1);
    ToneSeq_Fini();
    EXPECT_EQ(ToneSeq_SingleToneCount(), 0);
    EXPECT_EQ(ZvMediaTonePlayNote(62, 1000, 100), -1);  // no scheduler
}

TEST_F(SingleTones, EventsStillQueuedWhenTheRunEndsGoWithIt)
{
    // The end of a VM run posts its note-offs, and the run's heap is let go
    // before the window's thread handles them.
    const int blocks = ovmm_getBlockCount();
    ASSERT_EQ(ZvMediaTonePlayNote(60, 0, 100), 0);
    ZvMediaToneStopAllNotes();
    ToneSeq_Fini();
    EXPECT_EQ(ovmm_getBlockCount(), blocks);
    EXPECT_EQ(ToneSeq_SingleToneCount(), 0);

    // The next run's scheduler leaves the old run's messages alone and plays
    // its own.
    ASSERT_EQ(ToneSeq_Init(), 1);
    Pump();
    EXPECT_EQ(Midi(0).size(), 0u);
    ASSERT_EQ(ZvMediaTonePlayNote(62, 0, 100), 0);
    Pump();
    const Lines lines = Midi(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.back(), At(Now(), "note-off 62"));
    EXPECT_EQ(ToneSeq_SingleToneCount(), 0);
}

TEST_F(SingleTones, InitTwiceOpensOnceAndTheMessagesAreUntraced)
{
    ASSERT_EQ(ToneSeq_Init(), 1);
    ToneSeq_Fini();
    EXPECT_EQ(ZvMediaTonePlayNote(60, 10, 100), -1);
    for (const char* name : {"TONESEQ_MIDI_EVENT_POST", "TONESEQ_MIDI_BLOCK_POST", "TONESEQ_TIMEOUT_EVENT"}) {
        const UINT id = Register(name, nullptr);
        EXPECT_EQ(Window().traced[id], 0) << name;
    }
}

}  // namespace
