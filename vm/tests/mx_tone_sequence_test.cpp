/*
 * Tests the tone sequence parser with hand-written byte strings. Opening checks a whole sequence
 * and works out its length, after which events are pulled one at a time until the end, with rewind
 * and seek to move the position. The fixture keeps the bytes alive, closes what was opened and
 * checks that each block obtained from the allocator was given back. Expected values cover timing,
 * volume, nested blocks, and the refusal of malformed or explosively nested input.
 */
#include "km_tone_sequence.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kUnit = 2000;  // what the tone player passes

// Allocator that counts live blocks, so every test can see that nothing the
// parser made is left behind.
int g_live = 0;

void* CountingAlloc(int32_t size)
{
    ++g_live;
    return std::malloc(static_cast<size_t>(size));
}

void CountingFree(void* block)
{
    --g_live;
    std::free(block);
}

struct Ev {
    int note;
    int duration;
    int volume;
    // Compares note, duration and volume, which lets whole event lists be checked with one
    // EXPECT_EQ. A silence is note -1 with volume 0.
    bool operator==(const Ev&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it to print events when a
// comparison fails.
void PrintTo(const Ev& e, std::ostream* os)
{
    *os << "{" << e.note << ", " << e.duration << ", " << e.volume << "}";
}

std::vector<Ev> Drain(KmToneSequence* s)
{
    std::vector<Ev> events;
    KmToneEvent e{};
    int result;
    // 1 means that an event was delivered and 0 the regular end; any other result stops the loop
    // too and is reported below.
    while ((result = KmToneSeqGetNextEvent(s, &e)) == 1)
        events.push_back({e.note, e.duration, e.volume});
    EXPECT_EQ(result, 0) << "sequence ended in an error";
    return events;
}

class ToneSequence : public ::testing::Test {
protected:
    void SetUp() override { g_live = 0; }
    void TearDown() override
    {
        // Closing comes before the count, since open sequences still hold blocks. A test that
        // closes one itself must take it out of open_, because a second close answers -1.
        for (KmToneSequence* s : open_)
            EXPECT_EQ(KmToneSeqClose(s), 0);
        EXPECT_EQ(g_live, 0) << "blocks left allocated";
    }

    KmToneSequence* Open(const Bytes& bytes, int32_t unit = kUnit)
    {
        // The parser reads from the caller's bytes for as long as the sequence is open, so a copy
        // is kept. When data_ grows, the inner vectors are moved and their heap storage stays
        // where it is, so earlier pointers remain good.
        data_.push_back(bytes);
        const Bytes& kept = data_.back();
        KmToneSequence* s = KmToneSeqOpen(kept.data(), static_cast<int32_t>(kept.size()), unit, CountingAlloc,
                                          CountingFree);
        // A refused sequence is not recorded, as there is nothing to close.
        if (s)
            open_.push_back(s);
        return s;
    }

    std::vector<Bytes> data_{};  // sequences keep pointing into these
    std::vector<KmToneSequence*> open_;
};

TEST(ToneSequenceHeader, NeedsVersionOneAndFourBytes)
{
    const uint8_t good[] = {0xFE, 0x01, 0x3C, 0x08};
    const uint8_t wrongVersion[] = {0xFE, 0x02, 0x3C, 0x08};
    const uint8_t noHeader[] = {0x3C, 0x08, 0x3C, 0x08};
    EXPECT_EQ(KmToneSeqCheckHeader(good, 4), 0);
    EXPECT_EQ(KmToneSeqCheckHeader(good, 3), -1);
    EXPECT_EQ(KmToneSeqCheckHeader(nullptr, 4), -1);
    EXPECT_EQ(KmToneSeqCheckHeader(wrongVersion, 4), -1);
    EXPECT_EQ(KmToneSeqCheckHeader(noHeader, 4), -1);
}

TEST_F(ToneSequence, WellFormedSequencesPlayAsWritten)
{
    // After the header FE 01, the commands used are FD tempo, FC resolution, FB and FA start and
    // end of a block, F9 play a block, F8 volume, F7 repeat and FF silence. Other pairs are a note
    // and its length in ticks. The tempo byte is a quarter of the beats per minute, so 0x10 gives
    // 64.
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<Ev> events;
        // Adds up the durations after rounding, not the exact times. The repeat case gives 187 +
        // 62 = 249 units of 2000 us, or 498000, although the notes written come to 500000.
        int32_t total;  // microseconds
        int32_t tempo;  // beats per minute
    };
    // Defaults: tempo 30 (120 bpm), resolution 64, so one tick is 31250 us.
    const Case cases[] = {
        {"one note", {0xFE, 0x01, 0x3C, 0x08}, {{60, 125, 100}}, 250000, 120},
        {"tempo and resolution",
         {0xFE, 0x01, 0xFD, 0x10, 0xFC, 0x10, 0x3C, 0x04},
         {{60, 468, 100}},  // 60e6 / 256 = 234375 us a tick, x 4 / 2000 rounded down
         936000,
         64},
        {"resolution alone", {0xFE, 0x01, 0xFC, 0x20, 0x3C, 0x04}, {{60, 125, 100}}, 250000, 120},
        {"silence has volume 0", {0xFE, 0x01, 0xFF, 0x08, 0x3C, 0x08}, {{-1, 125, 0}, {60, 125, 100}}, 500000, 120},
        {"block played once",
         {0xFE, 0x01, 0xFB, 0x00, 0x3C, 0x08, 0xFA, 0x00, 0xF9, 0x00},
         {{60, 125, 100}},
         250000,
         120},
        {"block played twice around a note",
         {0xFE, 0x01, 0xFB, 0x05, 0x3C, 0x08, 0xFA, 0x05, 0xF9, 0x05, 0x40, 0x10, 0xF9, 0x05},
         {{60, 125, 100}, {64, 250, 100}, {60, 125, 100}},
         1000000,
         120},
        {"nested blocks carry the volume",
         {0xFE, 0x01, 0xFB, 0x00, 0xF8, 0x32, 0x3C, 0x08, 0xFA, 0x00, 0xFB,
          0x01, 0xF9, 0x00, 0x40, 0x04, 0xFA, 0x01, 0xF9, 0x01, 0xF9, 0x00},
         {{60, 125, 50}, {64, 62, 50}, {60, 125, 50}},
         624000,
         120},
        {"empty block",
         {0xFE, 0x01, 0xFB, 0x00, 0xFA, 0x00, 0xF9, 0x00, 0x3C, 0x08},
         {{60, 125, 100}},
         250000,
         120},
        {"repeat multiplies the next note only",
         {0xFE, 0x01, 0xF7, 0x03, 0x3C, 0x04, 0x3C, 0x04},
         {{60, 187, 100}, {60, 62, 100}},  // 31250 x 12 / 2000 = 187.5
         498000,
         120},
        {"repeat of a silence", {0xFE, 0x01, 0xF7, 0x02, 0xFF, 0x04}, {{-1, 125, 0}}, 250000, 120},
        {"volume 0 is accepted", {0xFE, 0x01, 0xF8, 0x00, 0x3C, 0x08}, {{60, 125, 0}}, 250000, 120},
        // Opening plays the sequence through once; its last volume command
        // must not carry over into the first note.
        {"first note at the initial volume",
         {0xFE, 0x01, 0x3C, 0x08, 0xF8, 0x0A, 0x3C, 0x08},
         {{60, 125, 100}, {60, 125, 10}},
         500000,
         120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KmToneSequence* s = Open(c.bytes);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Drain(s), c.events);
        EXPECT_EQ(KmToneSeqGetDuration(s), c.total);
        EXPECT_EQ(KmToneSeqGetTempo(s), c.tempo);
    }
}

TEST_F(ToneSequence, DurationsFollowTheTimeUnit)
{
    // With a unit of one microsecond nothing is rounded: 8 ticks x 31250 us = 250000.
    KmToneSequence* s = Open({0xFE, 0x01, 0x3C, 0x08}, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Drain(s), (std::vector<Ev>{{60, 250000, 100}}));
    EXPECT_EQ(KmToneSeqGetDuration(s), 250000);
}

TEST_F(ToneSequence, MalformedSequencesAreRefusedAndFreed)
{
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t unit;
    };
    // Many rows sit just outside a limit: tempo 4 and 128, duration 0 and 128, volume 101, repeat
    // 1 and block number 128. The unit is the usual one except in the last two rows, where it is
    // part of the case.
    const Case cases[] = {
        {"too short", {0xFE, 0x01, 0x3C}, kUnit},
        {"wrong version", {0xFE, 0x02, 0x3C, 0x08}, kUnit},
        {"tempo 4", {0xFE, 0x01, 0xFD, 0x04, 0x3C, 0x08}, kUnit},
        {"tempo 128", {0xFE, 0x01, 0xFD, 0x80, 0x3C, 0x08}, kUnit},
        {"tempo and nothing after", {0xFE, 0x01, 0xFD, 0x10}, kUnit},
        {"resolution 0", {0xFE, 0x01, 0xFC, 0x00, 0x3C, 0x08}, kUnit},
        {"resolution after a block",
         {0xFE, 0x01, 0xFB, 0x00, 0x3C, 0x08, 0xFA, 0x00, 0xFC, 0x10, 0x3C, 0x08},
         kUnit},
        {"tempo after events", {0xFE, 0x01, 0x3C, 0x08, 0xFD, 0x10}, kUnit},
        {"duration 0", {0xFE, 0x01, 0x3C, 0x00}, kUnit},
        {"duration 128", {0xFE, 0x01, 0x3C, 0x80}, kUnit},
        {"note without duration", {0xFE, 0x01, 0x3C, 0x08, 0x40}, kUnit},
        {"volume 101", {0xFE, 0x01, 0xF8, 0x65, 0x3C, 0x08}, kUnit},
        {"repeat 1", {0xFE, 0x01, 0xF7, 0x01, 0x3C, 0x04}, kUnit},
        {"repeat before a volume", {0xFE, 0x01, 0xF7, 0x03, 0xF8, 0x10, 0x3C, 0x04}, kUnit},
        {"repeat at the end", {0xFE, 0x01, 0x3C, 0x04, 0xF7, 0x03}, kUnit},
        {"block defined twice",
         {0xFE, 0x01, 0xFB, 0x00, 0x3C, 0x08, 0xFA, 0x00, 0xFB, 0x00, 0x3C, 0x08, 0xFA, 0x00, 0xF9, 0x00},
         kUnit},
        {"block plays itself", {0xFE, 0x01, 0xFB, 0x00, 0xF9, 0x00, 0xFA, 0x00, 0x3C, 0x08}, kUnit},
        {"block plays a later block",
         {0xFE, 0x01, 0xFB, 0x00, 0xF9, 0x01, 0xFA, 0x00, 0xFB, 0x01, 0x3C, 0x08, 0xFA, 0x01, 0x3C, 0x08},
         kUnit},
        {"undefined block played", {0xFE, 0x01, 0x3C, 0x08, 0xF9, 0x01}, kUnit},
        {"block number 128", {0xFE, 0x01, 0xFB, 0x80, 0x3C, 0x08, 0xFA, 0x80, 0x3C, 0x08}, kUnit},
        {"block ends with another number", {0xFE, 0x01, 0xFB, 0x00, 0x3C, 0x08, 0xFA, 0x01, 0x3C, 0x08}, kUnit},
        {"block never ends", {0xFE, 0x01, 0xFB, 0x00, 0x3C, 0x08, 0x3C, 0x08}, kUnit},
        {"nothing after the last block", {0xFE, 0x01, 0xFB, 0x00, 0x3C, 0x08, 0xFA, 0x00}, kUnit},
        {"stray block end", {0xFE, 0x01, 0x3C, 0x08, 0xFA, 0x00}, kUnit},
        {"time unit 0", {0xFE, 0x01, 0x3C, 0x08}, 0},
        // 60e6 / 5 us a tick x 127 ticks x 127 repeats is far beyond 2^31 us.
        {"total beyond 31 bits", {0xFE, 0x01, 0xFD, 0x05, 0xFC, 0x01, 0xF7, 0x7F, 0x3C, 0x7F}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Open(c.bytes, c.unit), nullptr);
        // Counted after every row, so a block left behind by a failed open is reported under the
        // row that caused it.
        EXPECT_EQ(g_live, 0);
    }
}

TEST_F(ToneSequence, OpenNeedsBothCallbacks)
{
    // Calls the parser directly because the fixture's Open always passes both callbacks.
    const uint8_t bytes[] = {0xFE, 0x01, 0x3C, 0x08};
    EXPECT_EQ(KmToneSeqOpen(bytes, 4, kUnit, nullptr, CountingFree), nullptr);
    EXPECT_EQ(KmToneSeqOpen(bytes, 4, kUnit, CountingAlloc, nullptr), nullptr);
}

// Each block plays the one before twice: a few bytes that would take 2^40
// steps to play through must be refused, not played.
TEST_F(ToneSequence, NestingThatMultipliesBeyondTheStepLimitIsRefused)
{
    // Block 0 only sets the volume to 50 and makes no sound. Playing it 2^40 times would add
    // nothing to the total duration, so a limit on length alone would not stop it.
    Bytes bytes = {0xFE, 0x01, 0xFB, 0x00, 0xF8, 0x32, 0xFA, 0x00};
    for (uint8_t b = 1; b <= 40; ++b)
        bytes.insert(bytes.end(), {0xFB, b, 0xF9, uint8_t(b - 1), 0xF9, uint8_t(b - 1), 0xFA, b});
    Bytes deep = bytes;
    deep.insert(deep.end(), {0xF9, 40, 0x3C, 0x08});
    EXPECT_EQ(Open(deep), nullptr);
    EXPECT_EQ(g_live, 0);

    // The same blocks nested ten deep stay well inside the limit.
    Bytes shallow = bytes;
    // All 40 blocks are still defined, but playing number 10 runs block 0 just 2^10 = 1024 times.
    // The note that follows has volume 50, which shows that the blocks really were played.
    shallow.insert(shallow.end(), {0xF9, 10, 0x3C, 0x08});
    KmToneSequence* s = Open(shallow);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Drain(s), (std::vector<Ev>{{60, 125, 50}}));
}

TEST_F(ToneSequence, RewindStartsOverWithBlocks)
{
    KmToneSequence* s = Open({0xFE, 0x01, 0xFB, 0x00, 0x3C, 0x08, 0xFA, 0x00, 0xF9, 0x00, 0x40, 0x08});
    ASSERT_NE(s, nullptr);
    const std::vector<Ev> first = Drain(s);
    ASSERT_EQ(KmToneSeqRewind(s), 0);
    EXPECT_EQ(Drain(s), first);
    // Two empty lists would also be equal, so the count makes sure that there was something to
    // replay.
    EXPECT_EQ(first.size(), 2u);
}

TEST_F(ToneSequence, SeekLandsOnEventsOrInsideThem)
{
    // Two notes of 125 units (250 ms each), the second after a volume change.
    const Bytes bytes = {0xFE, 0x01, 0x3C, 0x08, 0xF8, 0x14, 0x40, 0x08};
    struct Case {
        const char* name;
        int64_t time;
        std::vector<Ev> rest;
    };
    // Seeking into a note yields its remainder as silence. 100000 us is unit 50 of 125, which
    // leaves 75; 300000 us is unit 150 of 250, which leaves 100. The second note keeps volume 20
    // in each row where it is played, so a seek applies the volume commands it passes over.
    const Case cases[] = {
        {"start", 0, {{60, 125, 100}, {64, 125, 20}}},
        {"negative time", -5, {{60, 125, 100}, {64, 125, 20}}},
        {"inside the first note", 100000, {{-1, 75, 0}, {64, 125, 20}}},
        {"on the second note", 250000, {{64, 125, 20}}},
        {"rounded down to a whole unit", 251999, {{64, 125, 20}}},
        {"inside the second note", 300000, {{-1, 100, 0}}},
        {"at the end", 500000, {}},
        {"beyond the end", 9000000000LL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KmToneSequence* s = Open(bytes);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(KmToneSeqSeek(s, c.time), 0);
        EXPECT_EQ(Drain(s), c.rest);
    }
}

TEST_F(ToneSequence, SeekIntoABlockReturnsFromIt)
{
    // Block 0: two notes; played, then a closing note.
    KmToneSequence* s = Open({0xFE, 0x01, 0xFB, 0x00, 0x3C, 0x08, 0x3E, 0x08, 0xFA, 0x00, 0xF9, 0x00, 0x40, 0x08});
    ASSERT_NE(s, nullptr);
    // 300000 us is unit 150, which is 25 units into the block's second note. The remaining 100
    // come out as silence, and play then goes on after the command that started the block.
    ASSERT_EQ(KmToneSeqSeek(s, 300000), 0);
    EXPECT_EQ(Drain(s), (std::vector<Ev>{{-1, 100, 0}, {64, 125, 100}}));
}

TEST_F(ToneSequence, NullAndClosedSequencesAreRefused)
{
    KmToneEvent e{};
    EXPECT_EQ(KmToneSeqGetNextEvent(nullptr, &e), -1);
    EXPECT_EQ(KmToneSeqRewind(nullptr), -1);
    EXPECT_EQ(KmToneSeqSeek(nullptr, 0), -1);
    EXPECT_EQ(KmToneSeqGetDuration(nullptr), -1);
    EXPECT_EQ(KmToneSeqGetTempo(nullptr), -1);
    EXPECT_EQ(KmToneSeqClose(nullptr), -1);

    // Closing one of several open sequences leaves the others playable;
    // a second close of the same one frees nothing twice.
    KmToneSequence* a = Open({0xFE, 0x01, 0x3C, 0x08});
    KmToneSequence* b = Open({0xFE, 0x01, 0xFB, 0x00, 0x3C, 0x08, 0xFA, 0x00, 0xF9, 0x00});
    KmToneSequence* c = Open({0xFE, 0x01, 0x40, 0x08});
    ASSERT_TRUE(a && b && c);
    // b is closed by hand below, so it leaves the list that TearDown closes.
    open_ = {a, c};
    EXPECT_EQ(KmToneSeqClose(b), 0);
    EXPECT_EQ(KmToneSeqClose(b), -1);
    // Read in the reverse of the opening order, so each sequence has to keep its own position.
    EXPECT_EQ(Drain(c), (std::vector<Ev>{{64, 125, 100}}));
    EXPECT_EQ(Drain(a), (std::vector<Ev>{{60, 125, 100}}));
}

}  // namespace
