/*
 * Fixes the contract of the UTF-8 and UTF-16 converters and of the two functions that measure
 * their output beforehand. A converter returns how many source elements it consumed, -1 when the
 * output is too small and -2 for bad arguments, and reports separately what it wrote. Tables cover
 * encoding lengths and malformed input, and a randomized test holds one measuring function to its
 * converter.
 */
#include "utils/tev_utf.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;

TEST(TevUtf, Utf16ToUtf8EncodesEveryUnitAlone)
{
    // The result counts source units, written holds the bytes. With room for 5, the euro sign's
    // three bytes do not fit after the first three, so the result is -1 while those three remain
    // reported. Surrogates are not joined: a pair becomes two sequences of three bytes.
    struct Case {
        Units source;
        int32_t room;
        int32_t result;
        Bytes written;
    };
    const Case cases[] = {
        {{0x41, 0x3B1, 0x20AC}, 6, 3, {0x41, 0xCE, 0xB1, 0xE2, 0x82, 0xAC}},
        {{0x41, 0x3B1, 0x20AC}, 5, -1, {0x41, 0xCE, 0xB1}},
        {{0xD83D, 0xDE00}, 6, 2, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
        {{0x0000, 0x7F, 0x80, 0x7FF, 0x800}, 11, 5, {0x00, 0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80}},
        {{0x41}, 0, -1, {}},
        {{}, 4, 0, {}},
    };
    for (const Case& c : cases) {
        uint8_t out[16] = {};
        // An impossible value, so a converter that fails to set the count is noticed.
        int32_t written = -7;
        // An empty vector may have a null data pointer, which would be judged a bad argument. The
        // temporary substitute lives until the call has returned.
        int32_t result = TevUtf_utf16ToUtf8(c.source.data() ? c.source.data() : Units{0}.data(),
                                            static_cast<int32_t>(c.source.size()), out, c.room, &written);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Bytes(out, out + written), c.written);
    }
    const uint16_t unit = 0x41;
    uint8_t out[2];
    EXPECT_EQ(TevUtf_utf16ToUtf8(nullptr, 1, out, 2, nullptr), -2);
    EXPECT_EQ(TevUtf_utf16ToUtf8(&unit, 1, nullptr, 2, nullptr), -2);
    EXPECT_EQ(TevUtf_utf16ToUtf8(&unit, -1, out, 2, nullptr), -2);
    const Units mixed = {0x41, 0x3B1, 0x20AC, 0xD83D};
    EXPECT_EQ(TevUtf_utf8LengthOfUtf16(mixed.data(), 4), 1 + 2 + 3 + 3);
    // The measuring functions report a null source as -1, where the converters return -2.
    EXPECT_EQ(TevUtf_utf8LengthOfUtf16(nullptr, 1), -1);
    EXPECT_EQ(TevUtf_utf8LengthOfUtf16(mixed.data(), 0), 0);
}

TEST(TevUtf, Utf8ToUtf16ReplacesWhatDoesNotFitSixteenBits)
{
    // The result counts source bytes consumed, so a value below the source size tells the caller
    // where to resume. A replacement of 0 selects U+FFFD. A four-byte sequence is consumed whole
    // and yields one replacement, not a surrogate pair.
    struct Case {
        Bytes source;
        int32_t room;
        uint16_t replacement;
        int32_t result;
        Units written;
        int32_t replaced;
    };
    const Case cases[] = {
        {{0x41, 0xCE, 0xB1, 0xE2, 0x82, 0xAC}, 8, 0, 6, {0x41, 0x3B1, 0x20AC}, 0},
        {{0xF0, 0x9F, 0x98, 0x80}, 8, 0, 4, {0xFFFD}, 1},
        {{0xF0, 0x9F, 0x98, 0x80}, 8, '?', 4, {'?'}, 1},
        // The input ends inside a sequence: the lead stays unconsumed.
        {{0xE2, 0x82}, 8, 0, 0, {}, 0},
        {{0x41, 0xE2, 0x82}, 8, 0, 1, {0x41}, 0},
        // A byte that continues nothing swallows what follows all the same.
        {{0xC3, 0x41}, 8, 0, 2, {0xFFFD}, 1},
        // Stray continuation bytes and 0xFE stand alone.
        {{0x80, 0xFE, 0x41}, 8, 0, 3, {0xFFFD, 0xFFFD, 0x41}, 2},
        // Overlong forms and surrogate code points keep their value.
        {{0xC0, 0x80, 0xED, 0xA0, 0xBD}, 8, 0, 5, {0x0000, 0xD83D}, 0},
        // No room for the third unit.
        {{0x41, 0x42, 0x43}, 2, 0, -1, {0x41, 0x42}, 0},
    };
    for (const Case& c : cases) {
        uint16_t out[16] = {};
        int32_t written = -7, replaced = -7;
        int32_t result = TevUtf_utf8ToUtf16(c.source.data(), static_cast<int32_t>(c.source.size()), out, c.room,
                                            &written, &replaced, c.replacement);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Units(out, out + written), c.written);
        EXPECT_EQ(replaced, c.replaced);
    }
    const uint8_t byte = 0x41;
    uint16_t unit;
    // Both counters are optional and may be null.
    EXPECT_EQ(TevUtf_utf8ToUtf16(&byte, 1, &unit, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(TevUtf_utf8ToUtf16(&byte, 0, &unit, 1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(TevUtf_utf8ToUtf16(nullptr, 1, &unit, 1, nullptr, nullptr, 0), -2);
    const Bytes sample = {0x41, 0xE2, 0x82, 0xAC, 0x80};
    // One unit each for the letter, the euro sign and the stray continuation byte.
    EXPECT_EQ(TevUtf_utf16LengthOfUtf8(sample.data(), 5), 3);
    EXPECT_EQ(TevUtf_utf16LengthOfUtf8(nullptr, 1), -1);
}

TEST(TevUtf, LengthOfUtf8MatchesWhatTheConverterWritesForAnyBytes)
{
    // The fixed seed repeats the same inputs on every run, so a reported round can be reproduced.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> length(0, 24);
    // Bytes weighted toward leads and continuations, where the rules differ.
    const uint8_t interesting[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC3, 0xDF, 0xE0,
                                   0xE2, 0xEF, 0xF0, 0xF4, 0xF8, 0xFC, 0xFD, 0xFE, 0xFF};
    std::uniform_int_distribution<int> pick(0, sizeof interesting - 1);
    for (int round = 0; round < 2000; ++round) {
        uint8_t bytes[24];
        const int32_t count = length(random);
        for (int32_t i = 0; i < count; ++i)
            bytes[i] = interesting[pick(random)];
        // A byte yields at most one unit, so 24 bytes fit and the converter cannot stop for lack
        // of room. A sequence cut off at the end yields nothing, and the measuring function has to
        // leave it out too.
        uint16_t out[32];
        int32_t written = 0;
        TevUtf_utf8ToUtf16(bytes, count, out, 32, &written, nullptr, 0);
        ASSERT_EQ(TevUtf_utf16LengthOfUtf8(bytes, count), written) << "round " << round;
    }
}

}  // namespace
