#include "tev_label.h"
#include "tev_fixture.h"
#include "tev_string.h"

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using TevLabels = TevStarted;

int32_t SetText(TevHandle label, const std::string& text)
{
    std::vector<uint16_t> units(text.begin(), text.end());
    return TevLabel_setText(label, units.data(), static_cast<int32_t>(units.size()));
}

std::vector<int32_t> Sizes(TevHandle h)
{
    return {TevComponent_getMinimumWidth(h), TevComponent_getMinimumHeight(h), TevComponent_getPreferredWidth(h),
            TevComponent_getPreferredHeight(h)};
}

TEST_F(TevLabels, CreatedUnfocusableWithTheSizeOfOneWideCharacter)
{
    int32_t handles = LiveHandles();
    TevHandle label = TevLabel_create(3);
    ASSERT_NE(label, TEV_NO_HANDLE);
    EXPECT_EQ(TevComponent_getType(label), TEV_LABEL_TYPE);
    EXPECT_EQ(TevComponent_getState(label), 0);
    EXPECT_EQ(TevComponent_getAppearanceStyle(label), 3);
    EXPECT_EQ(TevLabel_getText(label), TEV_NO_HANDLE);
    EXPECT_EQ(Sizes(label), (std::vector<int32_t>{kCharWidth, kLineHeight, kCharWidth, kLineHeight}));
    // Keys and the pointer do nothing, even when asked to act.
    TevComponent_setStateQuiet(label, TEV_STATE_ACTIVE);
    const TevKeyRecord key = {label, 3, 20, 0};
    EXPECT_EQ(TevComponent_dispatchKey(&key), 0);
    TevLabel_destroy(label);
    EXPECT_EQ(LiveHandles(), handles);
    EXPECT_EQ(TevDefaults_get()->firstComponent, TEV_NO_HANDLE);
}

TEST_F(TevLabels, CreationThatRunsOutOfMemoryLeavesNothingBehind)
{
    int32_t handles = LiveHandles();
    int32_t pointers = LivePointers();
    // The manager's record and arrays, the label's record, the widths.
    for (int32_t nth = 1; nth <= 6; ++nth) {
        FailAllocation(nth);
        TevHandle label = TevLabel_create(0);
        FailAllocation(0);
        if (label != TEV_NO_HANDLE)
            TevLabel_destroy(label);
        EXPECT_EQ(LiveHandles(), handles) << nth;
        EXPECT_EQ(LivePointers(), pointers) << nth;
    }
    EXPECT_EQ(TevDefaults_get()->firstComponent, TEV_NO_HANDLE);
}

TEST_F(TevLabels, SizesFollowTextTruncateModeAndInsets)
{
    TevHandle label = TevLabel_create(0);
    struct Case {
        const char* text;
        int32_t truncate;
        std::vector<int32_t> insets;  // top, left, right, bottom
        std::vector<int32_t> sizes;   // minimum, preferred
    };
    const Case cases[] = {
        {"ab\ncde", 0, {0, 0, 0, 0}, {6, 10, 18, 20}},  // widest line, two lines
        {"ab\ncde", 1, {0, 0, 0, 0}, {6, 10, 18, 10}},  // the first line and its line feed
        {"abcd", 0, {1, 2, 3, 4}, {11, 15, 29, 15}},
        {"", 0, {0, 0, 0, 0}, {6, 10, 0, 10}},
    };
    for (const Case& c : cases) {
        TevComponent_setTruncateMode(label, c.truncate);
        TevComponent_setInsets(label, c.insets[0], c.insets[1], c.insets[2], c.insets[3]);
        SetText(label, c.text);
        EXPECT_EQ(Sizes(label), c.sizes) << c.text << " " << c.truncate;
    }
    TevLabel_destroy(label);
}

TEST_F(TevLabels, PreferredHeightForAWidthWrapsOnlyBelowThePreferredWidth)
{
    TevHandle label = TevLabel_create(0);
    TevComponent_setInsets(label, 1, 2, 3, 4);
    SetText(label, "aaaa bbbb");  // 54 wide
    ASSERT_EQ(TevComponent_getPreferredWidth(label), 59);
    ASSERT_EQ(TevComponent_getPreferredHeight(label), 15);
    struct Case {
        int32_t truncate, width, height;
    };
    const Case cases[] = {
        {0, 35, 25},  // 30 for the text: two lines and the insets
        {0, 20, 55},  // 15: two characters a line, five lines
        {0, 59, 15},  // at the preferred width: as stored
        {0, 200, 15}, {1, 35, 10 + 5},
    };
    for (const Case& c : cases) {
        TevComponent_setTruncateMode(label, c.truncate);
        SetText(label, "aaaa bbbb");
        EXPECT_EQ(TevComponent_getPreferredHeightForWidth(label, c.width), c.height)
            << c.truncate << " " << c.width;
    }
    TevLabel_destroy(label);
    // Without a text the stored height holds for any width.
    label = TevLabel_create(0);
    EXPECT_EQ(TevComponent_getPreferredHeightForWidth(label, 1), kLineHeight);
    TevLabel_destroy(label);
}

TEST_F(TevLabels, NewTextThatCannotBeMadeKeepsTheOldOne)
{
    TevHandle label = TevLabel_create(0);
    ASSERT_EQ(SetText(label, "old"), 0);
    TevHandle old = TevLabel_getText(label);
    FailAllocation(1);
    EXPECT_EQ(SetText(label, "new text"), -1);
    EXPECT_EQ(TevLabel_getText(label), old);
    EXPECT_EQ(TevString_getLength(old), 3);
    EXPECT_EQ(TevComponent_getPreferredWidth(label), 18);
    TevLabel_destroy(label);
}

TEST_F(TevLabels, PaintsBackgroundAndTheVisibleLinesOfTheWrappedText)
{
    TevHandle label = TevLabel_create(0);
    TevComponent_setBackground(label, 0xFF112233u);
    TevComponent_setLocation(label, 10, 20);
    TevComponent_setSize(label, 30, 15);
    TevComponent_show(label, 100);
    ClearCalls();
    // Without a text only the background.
    TevComponent_paint(label, 100);
    EXPECT_EQ(Calls(), (Strings{"setStrokeStyle 100 0", "setColor 100 1122867", "fillRect 100 10 20 30 15"}));

    // Wrapped to 30: "aaaa " and "bbbb"; 15 high shows one line whole and
    // the second cut by the clip; the block is centred horizontally, and
    // vertically it overflows, so it starts at the top.
    SetText(label, "aaaa bbbb");
    ClearCalls();
    TevComponent_paint(label, 100);
    EXPECT_EQ(Calls(), (Strings{"setStrokeStyle 100 0", "setColor 100 1122867", "fillRect 100 10 20 30 15",
                                "setClip 100 10 20 30 15", "setColor 100 0", "setFont 100 7",
                                "drawChars 100 \"aaaa \" 10 20", "drawChars 100 \"bbbb\" 10 30"}));

    // Truncate mode 1: one line, as long as the text, cut by the clip; the
    // block is one line high, centred vertically.
    TevComponent_setTruncateMode(label, 1);
    ClearCalls();
    TevComponent_paint(label, 100);
    EXPECT_EQ(CallsStartingWith("drawChars"), Strings{"drawChars 100 \"aaaa bbbb\" 10 22"});

    // Shorter than one line: the first line still comes, cut by the clip.
    TevComponent_setTruncateMode(label, 0);
    TevComponent_setSize(label, 30, 4);
    ClearCalls();
    TevComponent_paint(label, 100);
    EXPECT_EQ(CallsStartingWith("setClip"), Strings{"setClip 100 10 20 30 4"});
    ASSERT_FALSE(CallsStartingWith("drawChars").empty());
    EXPECT_EQ(CallsStartingWith("drawChars")[0], "drawChars 100 \"aaaa \" 10 20");

    // A transparent background is not filled; a frame of 0 paints nothing.
    TevComponent_setBackground(label, 0x00FFFFFFu);
    ClearCalls();
    TevComponent_paint(label, 100);
    EXPECT_EQ(CallsStartingWith("fillRect"), Strings{});
    TevRecord_setWord(label, TEV_SECTION_COMP, TEV_TAG_COMP, TEV_COMP_FRAME, 0);
    ClearCalls();
    TevComponent_paint(label, 100);
    EXPECT_EQ(Calls(), Strings{});
    TevLabel_destroy(label);
}

TEST_F(TevLabels, RightToLeftDirectionAlignsEachLineRight)
{
    TevHandle label = TevLabel_create(0);
    TevComponent_setSize(label, 60, 30);
    TevComponent_setAlignmentX(label, 1);
    TevComponent_setDirection(label, 2);
    SetText(label, "abcd\nab");
    TevComponent_show(label, 100);
    ClearCalls();
    TevComponent_paint(label, 100);
    // The block (the widest line, 30, two lines) sits left and centred
    // vertically; the short line goes right in it.
    EXPECT_EQ(CallsStartingWith("drawChars"),
              (Strings{"drawChars 100 \"abcd\n\" 0 5", "drawChars 100 \"ab\" 18 15"}));
    TevLabel_destroy(label);
}

}  // namespace
}  // namespace tev_test
