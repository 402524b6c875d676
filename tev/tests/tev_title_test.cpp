/*
 * Checks the title component's sizes, text handling, failure results and painting, with drawing
 * compared as an exact list of recorded platform calls. Each test creates its own titles and
 * destroys them before it ends. The paint tests place, size and show a title first, then clear the
 * recording, so the order of these steps decides what is compared. Widths count 6 pixels a
 * character plus one pixel of inset on either side.
 */
#include "tev_title.h"

#include "tev_fixture.h"
#include "tev_string.h"

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using TevTitles = TevStarted;

// Five units without a terminator; callers pass the length separately, and a smaller one takes
// just a prefix.
const uint16_t kText[] = {'T', 'i', 't', 'l', 'e'};

TEST_F(TevTitles, CreationSizesAndTexts)
{
    TevHandle title = TevTitle_create(3);
    ASSERT_NE(title, TEV_NO_HANDLE);
    EXPECT_EQ(TevComponent_getType(title), TEV_TITLE_TYPE);
    EXPECT_EQ(TevComponent_getAppearanceStyle(title), 3);
    EXPECT_EQ(TevComponent_getState(title), 0);
    EXPECT_EQ(TevTitle_getText(title), TEV_NO_HANDLE);
    // Without text: the horizontal insets, and font height + 3.
    EXPECT_EQ(TevComponent_getPreferredWidth(title), 2);
    EXPECT_EQ(TevComponent_getPreferredHeight(title), kLineHeight + 3);
    EXPECT_EQ(TevComponent_getMinimumWidth(title), 2);

    ASSERT_EQ(TevTitle_setText(title, kText, 5), 0);
    EXPECT_EQ(TevComponent_getPreferredWidth(title), 5 * kCharWidth + 2);
    // The minimum follows the text as the preferred width does: 5 * 6 + 2 = 32 for both.
    EXPECT_EQ(TevComponent_getMinimumWidth(title), 5 * kCharWidth + 2);
    // An empty text is a text of length 0, not none.
    ASSERT_EQ(TevTitle_setText(title, nullptr, 0), 0);
    ASSERT_NE(TevTitle_getText(title), TEV_NO_HANDLE);
    EXPECT_EQ(TevString_getLength(TevTitle_getText(title)), 0);
    EXPECT_EQ(TevComponent_getPreferredWidth(title), 2);
    // A null pointer is accepted with length 0 but raises an error with any units to read, here 2.
    EXPECT_TEV_ERROR(TevTitle_setText(title, nullptr, 2), TEV_ERROR_ILLEGAL_ARGUMENT);

    // Without memory the old text stays.
    ASSERT_EQ(TevTitle_setText(title, kText, 5), 0);
    const TevHandle text = TevTitle_getText(title);
    FailAllocation(1);
    EXPECT_EQ(TevTitle_setText(title, kText, 2), -1);
    // The same handle shows that the failed call did not replace the text object.
    EXPECT_EQ(TevTitle_getText(title), text);
    TevTitle_destroy(title);

    FailAllocation(1);
    EXPECT_EQ(TevTitle_create(0), TEV_NO_HANDLE);
}

struct PaintCase {
    const char* what;
    int32_t height;
    bool text;
    int32_t languageDirection;
    Strings calls;
};

TEST_F(TevTitles, PaintsUnderlineBackgroundAndClippedText)
{
    // Each title is 20 wide at (10, 20). At height 13 the underline lies on the last row, 20 + 13
    // - 1 = 32, and the fill takes the 12 rows above it. One pixel in from that fill gives the
    // clip 11 21 18 10. The text is 30 wide: left to right it starts at 11, right to left at 11 +
    // 18 - 30 = -1.
    const PaintCase cases[] = {
        {"one pixel high: the underline only",
         1,
         true,
         0,
         {"setStrokeStyle 100 0", "setColor 100 0", "drawLine 100 10 20 29 20"}},
        {"no text: background and underline",
         13,
         false,
         0,
         {"setStrokeStyle 100 0", "setColor 100 0", "drawLine 100 10 32 29 32", "setColor 100 16777215",
          "fillRect 100 10 20 20 12"}},
        {"text wider than the content starts at its left edge",
         13,
         true,
         0,
         {"setStrokeStyle 100 0", "setColor 100 0", "drawLine 100 10 32 29 32", "setColor 100 16777215",
          "fillRect 100 10 20 20 12", "setClip 100 11 21 18 10", "setColor 100 0", "setFont 100 7",
          "drawChars 100 \"Title\" 11 21"}},
        {"right to left: its end at the right edge",
         13,
         true,
         1,
         {"setStrokeStyle 100 0", "setColor 100 0", "drawLine 100 10 32 29 32", "setColor 100 16777215",
          "fillRect 100 10 20 20 12", "setClip 100 11 21 18 10", "setColor 100 0", "setFont 100 7",
          "drawChars 100 \"Title\" -1 21"}},
    };
    for (const PaintCase& c : cases) {
        TevDefaults_setLanguageDirection(c.languageDirection);
        TevHandle title = TevTitle_create(0);
        if (c.text)
            TevTitle_setText(title, kText, 5);
        TevComponent_setLocation(title, 10, 20);
        TevComponent_setSize(title, 20, c.height);
        TevComponent_show(title, 100);
        // Drops what the setup recorded, so the exact comparison covers the paint alone.
        ClearCalls();
        TevComponent_paint(title, 100);
        EXPECT_EQ(Calls(), c.calls) << c.what;
        TevTitle_destroy(title);
    }
    // The direction is a shared default that outlives each title, and the last case leaves it at
    // 1.
    TevDefaults_setLanguageDirection(0);
}

TEST_F(TevTitles, ShortTextIsCentredAndChangesRequestARepaint)
{
    TevHandle title = TevTitle_create(0);
    TevComponent_setLocation(title, 0, 0);
    TevComponent_setSize(title, 100, 13);
    TevComponent_show(title, 100);
    // Cleared after layout and show, so the one notification counted below comes from the text
    // change.
    ClearNotifications();
    TevTitle_setText(title, kText, 5);
    EXPECT_EQ(Notifications().size(), 1u);
    ClearCalls();
    TevComponent_paint(title, 100);
    // Content {1, 1, 98, 10}: (98 - 30) / 2 = 34 from its left edge.
    EXPECT_EQ(CallsStartingWith("drawChars"), Strings{"drawChars 100 \"Title\" 35 1"});
    TevTitle_destroy(title);
}

}  // namespace
}  // namespace tev_test
