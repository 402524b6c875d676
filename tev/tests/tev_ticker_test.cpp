/*
 * Tests the ticker directly through the toolkit's functions: its size, the movement of its text,
 * its direction and its painting. Nothing moves by itself here; the tests call update and read the
 * position after each step, so the expected lists are exact. Positions are relative to the content
 * area, which is the component less 2 on every side.
 */
#include "tev_ticker.h"
#include "tev_fixture.h"

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using TevTickers = TevStarted;

// Hands back the toolkit's result, which is -1 when an allocation fails; an empty text is passed
// as length 0.
int32_t SetText(TevHandle ticker, const std::string& text)
{
    std::vector<uint16_t> units(text.begin(), text.end());
    return TevTicker_setText(ticker, units.data(), static_cast<int32_t>(units.size()));
}

// Records the position after each update, so the starting position is not in the list. Some tests
// call it only to move the text on.
std::vector<int32_t> Positions(TevHandle ticker, int32_t updates)
{
    std::vector<int32_t> positions;
    for (int32_t i = 0; i < updates; ++i) {
        TevTicker_update(ticker);
        positions.push_back(TevTicker_getPosition(ticker));
    }
    return positions;
}

TEST_F(TevTickers, CreatedUnfocusedAndSizedByItsText)
{
    TevHandle ticker = TevTicker_create(0);
    ASSERT_NE(ticker, TEV_NO_HANDLE);
    EXPECT_EQ(TevComponent_getType(ticker), TEV_TICKER_TYPE);
    EXPECT_EQ(TevComponent_getState(ticker), 0);
    EXPECT_EQ(TevComponent_getPreferredWidth(ticker), 4);
    EXPECT_EQ(TevComponent_getPreferredHeight(ticker), kLineHeight + 4);
    SetText(ticker, "abcd");
    EXPECT_EQ(TevComponent_getPreferredWidth(ticker), 4 * kCharWidth + 4);
    EXPECT_EQ(TevComponent_getMinimumWidth(ticker), 4 * kCharWidth + 4);
    FailAllocation(1);
    EXPECT_EQ(SetText(ticker, "x"), -1);
    // The failed setText must leave the old text in place, so the width is still that of "abcd".
    EXPECT_EQ(TevComponent_getPreferredWidth(ticker), 4 * kCharWidth + 4);
    TevTicker_destroy(ticker);
    EXPECT_EQ(TevDefaults_get()->firstComponent, TEV_NO_HANDLE);
    FailAllocation(1);
    EXPECT_EQ(TevTicker_create(0), TEV_NO_HANDLE);
}

TEST_F(TevTickers, TextMovesHalfAFontHeightPerUpdateAndEntersAgain)
{
    // Content 36 wide, text 24 wide, steps of 5.
    TevHandle ticker = TevTicker_create(0);
    TevComponent_setSize(ticker, 40, 14);
    SetText(ticker, "abcd");
    EXPECT_EQ(TevTicker_getPosition(ticker), 0);
    // At -20 the last 4 of the 24 are still visible; another step to -25 would put the text wholly
    // outside, so it enters again at 36, the content width.
    EXPECT_EQ(Positions(ticker, 8), (std::vector<int32_t>{-5, -10, -15, -20, 36, 31, 26, 21}));
    // A new text starts again inside the strip; without text the position
    // still cycles.
    SetText(ticker, "");
    EXPECT_EQ(TevTicker_getPosition(ticker), 0);
    EXPECT_EQ(Positions(ticker, 3), (std::vector<int32_t>{36, 31, 26}));
    TevTicker_destroy(ticker);

    // Right to left: the text enters at the left edge and moves right.
    TevDefaults_setLanguageDirection(1);
    ticker = TevTicker_create(0);
    TevComponent_setSize(ticker, 40, 14);
    EXPECT_EQ(TevTicker_getDirection(ticker), 1);
    SetText(ticker, "abcd");
    EXPECT_EQ(TevTicker_getPosition(ticker), -24);
    // Twelve steps of 5 lead from -24 to 36. The next would be 41, beyond the content width, so
    // the text goes back to -24, just outside the left edge.
    EXPECT_EQ(Positions(ticker, 14),
              (std::vector<int32_t>{-19, -14, -9, -4, 1, 6, 11, 16, 21, 26, 31, 36, -24, -19}));
    TevTicker_destroy(ticker);
}

TEST_F(TevTickers, RelayoutTakesTheNewDirectionWithoutMovingTheText)
{
    TevHandle ticker = TevTicker_create(0);
    TevComponent_setSize(ticker, 40, 14);
    SetText(ticker, "abcd");
    Positions(ticker, 2);
    TevDefaults_setLanguageDirection(1);
    TevComponent_relayoutAll();
    EXPECT_EQ(TevTicker_getDirection(ticker), 1);
    EXPECT_EQ(TevTicker_getPosition(ticker), -10);
    // The step keeps its size and changes its sign: -10 becomes -5.
    EXPECT_EQ(Positions(ticker, 1), std::vector<int32_t>{-5});
    // A direction of its own wins over the toolkit's.
    TevComponent_setDirection(ticker, 1);
    TevComponent_relayoutAll();
    EXPECT_EQ(TevTicker_getDirection(ticker), 0);
    TevTicker_destroy(ticker);
}

TEST_F(TevTickers, PaintsFrameBackgroundAndTheTextAtItsPosition)
{
    TevHandle ticker = TevTicker_create(0);
    TevComponent_setLocation(ticker, 10, 20);
    TevComponent_setSize(ticker, 40, 20);
    TevComponent_setBackground(ticker, 0xFF00FF00u);
    TevComponent_show(ticker, 100);
    ClearCalls();
    TevComponent_paint(ticker, 100);
    // The outline is drawn with 39 by 19 for a 40 by 20 component, and the fill sits 1 inside it.
    // The colour loses its alpha: 0xFF00FF00 becomes 0x00FF00, which is 65280.
    Strings frame = {"setStrokeStyle 100 0", "setColor 100 0",     "drawRect 100 10 20 39 19",
                     "setStrokeStyle 100 0", "setColor 100 65280", "fillRect 100 11 21 38 18"};
    EXPECT_EQ(Calls(), frame);
    SetText(ticker, "abcd");
    // One update moves the text from 0 to -5, so it is drawn at x = 12 - 5 = 7, left of the
    // content, where the clip cuts it off.
    Positions(ticker, 1);
    ClearCalls();
    TevComponent_paint(ticker, 100);
    Strings text = frame;
    // Content (12, 22, 36, 16); the line centred vertically at 25.
    for (const char* call :
         {"setClip 100 12 22 36 16", "setColor 100 0", "setFont 100 7", "drawChars 100 \"abcd\" 7 25"})
        text.push_back(call);
    EXPECT_EQ(Calls(), text);
    TevTicker_destroy(ticker);
}

}  // namespace
}  // namespace tev_test
