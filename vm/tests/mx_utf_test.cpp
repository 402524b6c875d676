/*
 * Runs the two conversions between UTF-8 and UTF-16 over short literal inputs, well-formed and
 * malformed. Decoding mostly goes through one helper that gathers the return value and the out
 * parameters, while counting, argument checks and encoding call the functions directly. A
 * non-negative return is the amount of input consumed, and the output length comes back
 * separately, so the tests compare both. Negative returns stand for a full destination or bad
 * arguments.
 */
#include "mx_utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Utf8Result {
    int result;
    std::u16string text;
    // Lead byte of a sequence cut off by the end of the input, or -1 if there is none.
    int dangling;
    // Counts the bytes of rejected sequences, not the sequences: 0xC3 0x28 adds 2. Stray bytes
    // that are skipped add nothing.
    int errors;
};

Utf8Result ToUtf16(const Bytes& in, int flags, int room = 64)
{
    std::u16string out(room, u'\0');
    // No case expects -7, so a dangling or error value the call leaves unwritten fails the
    // comparison.
    int produced = -7, dangling = -7, errors = -7;
    int result = mxUtf_utf8ToUtf16(in.data(), 0, static_cast<int>(in.size()), out.data(), 0, room, &produced,
                                   &dangling, &errors, flags);
    // Cuts the buffer to the units written. The guard matters because a negative count would turn
    // into a huge unsigned size.
    out.resize(produced < 0 ? 0 : produced);
    return {result, out, dangling, errors};
}

TEST(MxUtf8ToUtf16, DecodesAndReplacesMalformedSequencesWhole)
{
    struct Case {
        const char* name;
        Bytes in;
        int flags;
        int result;
        std::u16string text;
        int errors;
    } cases[] = {
        {"ascii", {'a', 'b'}, 0, 2, u"ab", 0},
        {"two bytes", {0xC3, 0xA9}, 0, 2, u"\u00e9", 0},
        {"three bytes", {0xE2, 0x82, 0xAC}, 0, 3, u"\u20ac", 0},
        {"bad pair replaced", {0xC3, 0x28, 0x41}, kMxUtfReplace, 3, u"\ufffdA", 2},
        {"bad pair dropped", {0xC3, 0x28, 0x41}, 0, 3, u"A", 2},
        {"own replacement", {0xC3, 0x28}, kMxUtfReplace | ('?' << 16), 2, u"?", 2},
        {"overlong two", {0xC0, 0x80}, kMxUtfReplace, 2, u"\ufffd", 2},
        {"overlong three", {0xE0, 0x80, 0xAF}, kMxUtfReplace, 3, u"\ufffd", 3},
        {"surrogate", {0xED, 0xA0, 0x80}, kMxUtfReplace, 3, u"\ufffd", 3},
        {"stray bytes skipped", {0x80, 'x', 0xF8, 0xBF, 'y'}, kMxUtfReplace, 5, u"xy", 0},
        {"four bytes: a surrogate pair", {0xF0, 0x9F, 0x98, 0x80}, 0, 4, u"\U0001F600", 0},
        {"four bytes up to U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, 0, 4, u"\U0010FFFF", 0},
        {"overlong four", {0xF0, 0x8F, 0xBF, 0xBF}, kMxUtfReplace, 4, u"\ufffd", 4},
        {"four bytes beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, kMxUtfReplace, 4, u"\ufffd", 4},
    };
    for (const Case& c : cases) {
        // The default room of 64 units exceeds each input here, so no case can stop on a full
        // destination.
        Utf8Result r = ToUtf16(c.in, c.flags);
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(r.text, c.text) << c.name;
        EXPECT_EQ(r.errors, c.errors) << c.name;
        EXPECT_EQ(r.dangling, -1) << c.name;
    }
}

TEST(MxUtf8ToUtf16, CutOffSequenceIsLeftForTheNextPiece)
{
    Utf8Result lone = ToUtf16({'a', 'b', 0xE2}, kMxUtfReplace);
    EXPECT_EQ(lone.result, 2);
    EXPECT_EQ(lone.text, u"ab");
    EXPECT_EQ(lone.dangling, 0xE2);

    // Both bytes of the unfinished character stay unconsumed: the result is 1, and dangling names
    // the lead 0xE2 rather than the last byte 0x82.
    Utf8Result half = ToUtf16({'a', 0xE2, 0x82}, 0);
    EXPECT_EQ(half.result, 1);
    EXPECT_EQ(half.text, u"a");
    EXPECT_EQ(half.dangling, 0xE2);
}

TEST(MxUtf8ToUtf16, FullDestinationAndCounting)
{
    Utf8Result full = ToUtf16({'a', 'b', 'c'}, 0, 2);
    EXPECT_EQ(full.result, -2);
    EXPECT_EQ(full.text, u"ab");
    // Both units of a pair need room.
    Utf8Result pair = ToUtf16({'a', 0xF0, 0x9F, 0x98, 0x80}, 0, 2);
    // After 'a' one unit is free but the pair needs two, so nothing of it is written.
    EXPECT_EQ(pair.result, -2);
    EXPECT_EQ(pair.text, u"a");

    // Counting takes lead bytes at their word and checks no continuation.
    struct Case {
        // A lead byte is counted even when its sequence is cut short: 'a', 0xE2 counts 2 units,
        // though converting it would write only one.
        Bytes in;
        int count;
        int examined;
    } cases[] = {
        {{'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 3, 6},
        {{0xC3, 0x28, 0x41}, 2, 3},
        {{0x80, 0x80}, 0, 2},
        {{'a', 0xE2}, 2, 2},
        {{'a', 0xF0, 0x9F, 0x98, 0x80}, 3, 5},  // a pair is two units
    };
    for (const Case& c : cases) {
        int produced = -1;
        // Counting needs no destination: null with an empty range is accepted under this flag.
        int result = mxUtf_utf8ToUtf16(c.in.data(), 0, static_cast<int>(c.in.size()), nullptr, 0, 0, &produced,
                                       nullptr, nullptr, kMxUtfCountOnly);
        EXPECT_EQ(produced, c.count);
        EXPECT_EQ(result, c.examined);
    }

    unsigned char one = 'a';
    // A null source and a start beyond the end both give -1, and the null out parameters are
    // tolerated.
    EXPECT_EQ(mxUtf_utf8ToUtf16(nullptr, 0, 1, nullptr, 0, 0, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(mxUtf_utf8ToUtf16(&one, 1, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, 0), -1);
}

TEST(MxUtf16ToUtf8, EncodesUnitsAndRejectsSurrogates)
{
    // The literal is split because a hex escape takes every hex digit that follows, so 'b' would
    // become part of \xd800.
    const char16_t text[] =
        u"a\xd800"
        u"b\u00e9\u20ac";
    unsigned char out[16] = {};
    int produced = -1, errors = -1;
    int result = mxUtf_utf16ToUtf8(reinterpret_cast<const WCHAR*>(text), 0, 5, out, 0, 16, &produced, &errors, 0);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(errors, 1);
    // 1 + 1 + 2 + 3 bytes; the lone surrogate is consumed and counted as an error but writes
    // nothing.
    ASSERT_EQ(produced, 7);
    EXPECT_EQ(Bytes(out, out + 7), (Bytes{0x61, 0x62, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}));

    // A character that does not fit whole stops the conversion.
    result = mxUtf_utf16ToUtf8(reinterpret_cast<const WCHAR*>(text), 0, 5, out, 0, 5, &produced, &errors, 0);
    // 'a', 'b' and the two-byte character fill 4 of 5 bytes, and the euro sign needs 3. The count
    // is still reported.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(produced, 4);

    // Ranges inside the buffers.
    result = mxUtf_utf16ToUtf8(reinterpret_cast<const WCHAR*>(text), 2, 4, out, 10, 16, &produced, &errors, 0);
    // The numbers after each buffer are start and end indexes, not lengths. Both results are
    // relative to the starts: 2 units read, 3 bytes written from index 10.
    EXPECT_EQ(result, 2);
    EXPECT_EQ(produced, 3);
    EXPECT_EQ(out[10], 'b');

    // A surrogate pair is one character of four bytes; a lone one is none.
    const char16_t emoji[] = u"\U0001F600\xdc00";
    result = mxUtf_utf16ToUtf8(reinterpret_cast<const WCHAR*>(emoji), 0, 3, out, 0, 16, &produced, &errors, 0);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(errors, 1);
    ASSERT_EQ(produced, 4);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xF0, 0x9F, 0x98, 0x80}));

    EXPECT_EQ(mxUtf_utf16ToUtf8(nullptr, 0, 1, out, 0, 16, nullptr, nullptr, 0), -1);
    EXPECT_EQ(mxUtf_utf16ToUtf8(reinterpret_cast<const WCHAR*>(text), 3, 2, out, 0, 16, nullptr, nullptr, 0), -1);
    EXPECT_EQ(mxUtf_utf16ToUtf8(reinterpret_cast<const WCHAR*>(text), 0, 1, out, 5, 4, nullptr, nullptr, 0), -1);
}

}  // namespace
