#include "device/mobile_bae.h"

#include <gtest/gtest.h>

#include <mobilebae.h>

#include <string>

namespace {

using platform::device::bae::ContentDurationMs;

int64_t Duration(const std::string& content, int32_t type = MB_LOAD_TYPE_MIDI)
{
    return ContentDurationMs(reinterpret_cast<const uint8_t*>(content.data()), content.size(), type);
}

std::string Be32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string Smf(const std::string& track, uint16_t division = 96, uint16_t tracks = 1)
{
    return std::string("MThd\0\0\0\6\0\1", 10) +
           std::string{static_cast<char>(tracks >> 8), static_cast<char>(tracks)} +
           std::string{static_cast<char>(division >> 8), static_cast<char>(division)} + "MTrk" +
           Be32(static_cast<uint32_t>(track.size())) + track;
}

// 96 ticks at 120 bpm (500 ms), a tempo change to 60 bpm, 96 more ticks
// (1000 ms) with running status, then the end.
const std::string kTrack = std::string("\0\x90\x3C\x64", 4) + std::string("\x60\xFF\x51\x03\x0F\x42\x40", 7) +
                           std::string("\x00\x3C\x00", 3) + std::string("\x60\x40\x64", 3) +
                           std::string("\x00\xFF\x2F\x00", 4);

TEST(MobileBaeContent, MidiDurationFollowsTheTempoMap)
{
    EXPECT_EQ(Duration(Smf(kTrack)), 1500);
    // SMPTE: 25 frames of 40 ticks, 1000 ticks a second; 192 ticks.
    EXPECT_EQ(Duration(Smf(kTrack, 0xE728)), 192);
    // More tracks announced than present.
    EXPECT_EQ(Duration(Smf(kTrack, 96, 2)), -1);
    EXPECT_EQ(Duration(Smf(kTrack, 0)), -1);
    EXPECT_EQ(Duration(Smf(kTrack), 7), -1);
}

TEST(MobileBaeContent, AnExtremeTempoMapSaturatesInsteadOfTurningNegative)
{
    // The slowest tempo (16.7 s a quarter), one tick a quarter, then 5,000
    // notes each the longest delta apart: 10^19 microseconds and more.
    std::string track = std::string("\0\xFF\x51\x03\xFF\xFF\xFF", 7) + std::string("\0\x90\x3C\x64", 4);
    for (int i = 0; i < 5000; ++i)
        track += std::string("\xFF\xFF\xFF\x7F\x3C\x64", 6);
    track += std::string("\x00\xFF\x2F\x00", 4);
    EXPECT_EQ(Duration(Smf(track, 1)), int64_t(0xFFFFFFFF));
    // The same with SMPTE time: 1 frame of 1 tick a second.
    EXPECT_EQ(Duration(Smf(track, 0xFF01)), int64_t(0xFFFFFFFF));
}

TEST(MobileBaeContent, EveryTruncationIsRefusedWithoutReadingPastTheData)
{
    const std::string whole = Smf(kTrack);
    for (size_t n = 0; n < whole.size(); ++n) {
        // A copy of exactly n bytes, so that the sanitizer sees any read
        // beyond them.
        std::string cut = whole.substr(0, n);
        cut.shrink_to_fit();
        EXPECT_EQ(Duration(cut), -1) << n;
    }
    // A track whose last event runs past the chunk.
    EXPECT_EQ(Duration(Smf(std::string("\0\x90\x3C", 3))), -1);
    // Running status with nothing to run on.
    EXPECT_EQ(Duration(Smf(std::string("\0\x3C\x64", 3))), -1);
    // A delta time longer than four bytes.
    EXPECT_EQ(Duration(Smf(std::string("\xFF\xFF\xFF\xFF\x7F", 5))), -1);
}

TEST(MobileBaeContent, SmafNeedsContentsInfoAndChunksThatFit)
{
    const std::string cnti = std::string("CNTI", 4) + Be32(2) + "ab";
    const std::string track = std::string("MTR\1", 4) + Be32(30) + std::string(30, 'x');
    auto smaf = [](const std::string& body) { return "MMMD" + Be32(static_cast<uint32_t>(body.size())) + body; };
    EXPECT_EQ(Duration(smaf(cnti + track + "cs"), MB_LOAD_TYPE_SMAF), 300);
    EXPECT_EQ(Duration(smaf(track), MB_LOAD_TYPE_SMAF), -1);
    std::string tooLong = smaf(cnti + track);
    tooLong.resize(tooLong.size() - 1);
    EXPECT_EQ(Duration(tooLong, MB_LOAD_TYPE_SMAF), -1);
    EXPECT_EQ(Duration(smaf(cnti + std::string("MTR\1", 4) + Be32(99)), MB_LOAD_TYPE_SMAF), -1);
}

}  // namespace
