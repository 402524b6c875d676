/*
 * Checks the growable word array and the manager that breaks a text into lines, measures them and
 * paints them. The array tests run without a started toolkit; the line tests start one and compare
 * the recorded drawing calls. A manager takes a text, widths and a font, and makes lines when they
 * are asked for, so the tests call the setters first and then read, ensure or paint lines.
 * FailAllocation(n) makes the nth following allocation fail, which shows what survives a failure.
 * Managers and strings are freed separately.
 */
#include "tev_line_break.h"
#include "tev_array.h"
#include "tev_fixture.h"
#include "tev_string.h"

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using TevArrays = TevTest;
using TevLineBreaks = TevStarted;

// Reads the capacity straight from the array's record, so the tests can tell growth from a mere
// change of the count.
int32_t Capacity(TevHandle array)
{
    return static_cast<int32_t>(TevRecord_getWord(array, 0, TEV_TAG_ARRY, 4));
}

TEST_F(TevArrays, GrowsByDoublingAndChecksIndexes)
{
    TevHandle array = TevArray_new();
    for (uint32_t i = 0; i < 8; ++i)
        ASSERT_EQ(TevArray_append(array, i), 0);
    EXPECT_EQ(Capacity(array), 8);
    // The array is full at 8, so this insert must grow it to 16 before the elements move up. The
    // count is then 9, which is why the next loop starts at 9: each value again equals its index,
    // and the 17th element forces the step to 32.
    ASSERT_EQ(TevArray_insert(array, 100, 0), 0);
    EXPECT_EQ(Capacity(array), 16);
    for (uint32_t i = 9; i < 17; ++i)
        ASSERT_EQ(TevArray_append(array, i), 0);
    EXPECT_EQ(Capacity(array), 32);
    EXPECT_EQ(TevArray_getCount(array), 17);
    EXPECT_EQ(TevArray_get(array, 0), 100u);
    EXPECT_EQ(TevArray_get(array, 1), 0u);
    EXPECT_EQ(TevArray_get(array, 16), 16u);
    TevArray_removeAt(array, 0);
    EXPECT_EQ(TevArray_get(array, 0), 0u);
    EXPECT_EQ(TevArray_getCount(array), 16);
    // The count is 16 here: inserting at 17 would leave a gap, and index 16 is one past the last
    // element.
    EXPECT_TEV_ERROR(TevArray_insert(array, 1, 17), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevArray_get(array, 16), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevArray_removeAt(array, -1), TEV_ERROR_ILLEGAL_ARGUMENT);
    // Clearing drops the elements but keeps the room for 32.
    TevArray_clear(array);
    EXPECT_EQ(TevArray_getCount(array), 0);
    EXPECT_EQ(Capacity(array), 32);
    TevArray_free(array);
    EXPECT_EQ(LiveHandles(), 0);
}

TEST_F(TevArrays, ArrayThatCannotGrowStaysAsItWas)
{
    // Creation needs more than one allocation; when the second fails, the first must be released
    // again, hence no live handle.
    FailAllocation(2);
    EXPECT_EQ(TevArray_new(), TEV_NO_HANDLE);
    EXPECT_EQ(LiveHandles(), 0);
    TevHandle array = TevArray_new();
    for (uint32_t i = 0; i < 8; ++i)
        TevArray_append(array, i);
    // The ninth element needs a larger block. When that fails, append answers -1 and count,
    // capacity and contents remain those of the full array.
    FailAllocation(1);
    EXPECT_EQ(TevArray_append(array, 8), -1);
    EXPECT_EQ(TevArray_getCount(array), 8);
    EXPECT_EQ(Capacity(array), 8);
    EXPECT_EQ(TevArray_get(array, 7), 7u);
    TevArray_free(array);
}

// The lines as "start+count" words.
Strings Lines(TevHandle manager)
{
    Strings lines;
    for (int32_t i = 0;; ++i) {
        // Element 0 is -1 past the last line, which ends the loop; elements 1 and 2 are the start
        // and the character count.
        int32_t line[3];
        EXPECT_EQ(TevLineBreak_getLine(manager, i, line), 0);
        if (line[0] == -1)
            return lines;
        lines.push_back(std::to_string(line[1]) + "+" + std::to_string(line[2]));
    }
}

TEST_F(TevLineBreaks, BreaksLazilyAtWidthsAndLineFeeds)
{
    TevHandle manager = TevLineBreak_new();
    TevHandle feeds = NewString("ab\ncd");
    TevHandle word = NewString("abcdefgh");
    TevHandle narrow = NewString("ab");
    struct Case {
        const char* name;
        TevHandle text;
        std::vector<int32_t> widths;
        Strings lines;
    };
    // Each width applies to one line and the last one to all lines after it: with {30, 12} the
    // first line takes 30 / 6 = 5 characters and the later ones up to 2. With {5, 60} the first
    // line is too narrow for a character and stays empty, because a wider one follows.
    const Case cases[] = {
        {"no limit", feeds, {-1}, {"0+3", "3+2"}},
        {"one width", word, {30}, {"0+5", "5+3"}},
        {"waits for the wider line", word, {5, 60}, {"0+0", "0+8"}},
        {"later widths only", word, {30, 12}, {"0+5", "5+2", "7+1"}},
        // No width takes a character: each line takes one, the text moves on.
        {"too narrow for anything", narrow, {3}, {"0+1", "1+1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One manager serves all cases, so new widths and a new text must discard the lines of the
        // case before.
        ASSERT_EQ(TevLineBreak_setWidths(manager, c.widths.data(), static_cast<int32_t>(c.widths.size())), 0);
        TevLineBreak_setText(manager, c.text);
        EXPECT_EQ(Lines(manager), c.lines);
    }
    TevLineBreak_free(manager);
    for (TevHandle h : {feeds, word, narrow})
        TevString_free(h);
}

TEST_F(TevLineBreaks, EnsureWidthsAndFonts)
{
    TevHandle manager = TevLineBreak_new();
    TevHandle three = NewString("a\nb\nc");
    TevLineBreak_setText(manager, three);
    // The answer is the number of lines available up to the request: 3 of 32767, but 2 when 2 are
    // asked for, although the third already exists.
    EXPECT_EQ(TevLineBreak_ensureLines(manager, 32767), 3);
    EXPECT_EQ(TevLineBreak_ensureLines(manager, 2), 2);
    EXPECT_EQ(TevLineBreak_getLineLength(manager, 2), 1);
    EXPECT_EQ(TevLineBreak_getLineLength(manager, 3), 0);
    // A last index past the end is accepted. The widest line is a letter with its line feed, 2 * 6
    // = 12; a range that runs backwards is an error.
    EXPECT_EQ(TevLineBreak_getMaxLineWidth(manager, 0, 5), 12);
    EXPECT_TEV_ERROR(TevLineBreak_getMaxLineWidth(manager, 2, 1), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevLineBreak_ensureLines(manager, -1), TEV_ERROR_ILLEGAL_ARGUMENT);

    // The same widths again keep the lines: nothing is allocated anew.
    const int32_t unlimited[] = {-1};
    int32_t handles = LiveHandles();
    EXPECT_EQ(TevLineBreak_setWidths(manager, unlimited, 1), 0);
    EXPECT_EQ(TevLineBreak_ensureLines(manager, 3), 3);
    EXPECT_EQ(LiveHandles(), handles);
    // -1 stands for no limit when it is the sole width; after another width it is refused.
    const int32_t bad[] = {10, -1};
    EXPECT_TEV_ERROR(TevLineBreak_setWidths(manager, bad, 2), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevLineBreak_setWidths(manager, unlimited, 0), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevLineBreak_setFont(manager, -1), TEV_ERROR_ILLEGAL_ARGUMENT);
    TevLineBreak_setFont(manager, 9);
    EXPECT_EQ(TevLineBreak_ensureLines(manager, 32767), 3);
    TevLineBreak_free(manager);
    TevString_free(three);
}

TEST_F(TevLineBreaks, PaintingStartsAtTheFirstVisibleLine)
{
    TevHandle manager = TevLineBreak_new();
    TevHandle text = NewString("a\nb\nc\nd\ne\nf");
    TevLineBreak_setText(manager, text);
    const int32_t g = TevScreen_getGraphics();
    const TevRect clip = {0, 25, 240, 22};
    TevGfx_setClip(g, &clip);
    ClearCalls();
    const TevRect rect = {4, 0, 100, 200};
    ASSERT_EQ(TevLineBreak_paint(manager, g, &rect, nullptr), 0);
    // Two and a half line steps below the top: from line 2, as many as the
    // clip's height holds and one more.
    EXPECT_EQ(Calls(), (Strings{"drawChars 100 \"c\n\" 4 20", "drawChars 100 \"d\n\" 4 30",
                                "drawChars 100 \"e\n\" 4 40", "drawChars 100 \"f\" 4 50"}));

    // The clip is opened to the whole screen because the next line is painted at y 0, above the
    // earlier clip.
    const TevRect whole = {0, 0, kScreenWidth, kScreenHeight};
    TevGfx_setClip(g, &whole);
    ClearCalls();
    const TevLineBreakStyle style = {1, 2, 2, 0xFF00FF00u, 1, 0x80FF0000u};
    ASSERT_EQ(TevLineBreak_paintLines(manager, g, &rect, 3, 3, &style), 0);
    EXPECT_EQ(Calls(), (Strings{"setColor 100 65280", "fillRect 100 92 0 12 10", "setColor 100 0",
                                "drawChars 100 \"d\n\" 92 0", "setColor 100 16711680", "drawLine 100 92 11 103 11",
                                "setColor 100 0"}));

    const TevLineBreakStyle version2 = {2, 1, 0, 0, 0, 0};
    EXPECT_TEV_ERROR(TevLineBreak_paint(manager, g, &rect, &version2), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevLineBreak_paintLines(manager, g, &rect, 4, 3, nullptr), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevLineBreak_paintLines(manager, -1, &rect, 0, -1, nullptr), TEV_ERROR_ILLEGAL_ARGUMENT);
    TevLineBreak_free(manager);
    TevString_free(text);
}

TEST_F(TevLineBreaks, ExhaustionLeavesTheLinesMadeSoFar)
{
    TevHandle manager = TevLineBreak_new();
    TevHandle text = NewString("a\nb\nc");
    TevLineBreak_setText(manager, text);
    EXPECT_EQ(TevLineBreak_ensureLines(manager, 1), 1);
    // One line exists already; making more fails with -1. The next call succeeds, so the failure
    // must leave the manager able to go on.
    FailAllocation(1);
    EXPECT_EQ(TevLineBreak_ensureLines(manager, 3), -1);
    EXPECT_EQ(TevLineBreak_ensureLines(manager, 3), 3);
    TevLineBreak_free(manager);
    TevString_free(text);
    // With the third allocation of a new manager failing, whatever the first two gave must be
    // released.
    FailAllocation(3);
    EXPECT_EQ(TevLineBreak_new(), TEV_NO_HANDLE);
    EXPECT_EQ(LiveHandles(), 0);
}

}  // namespace
}  // namespace tev_test
