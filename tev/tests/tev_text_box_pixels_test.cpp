// The text box drawn through the system's hook table, compared pixel by
// pixel on the virtual screen: the bevel of each state, the password
// mask, and the scroll bar's side.
#include "real_hooks_fixture.h"

#include "tev_component.h"
#include "tev_gfx.h"
#include "tev_text_box.h"
#include "tev_text_input.h"
#include "tev_toolkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

constexpr uint16_t kBlue = Rgb565(0x0000FF);
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kLight = 0xC618;  // 0xC0C0C0: the shadow border, the scroll bar's frame
constexpr uint16_t kGrey = 0x8410;   // 0x808080: the outer border, the scroll bar's track

const PixelLegend kLegend = {{'b', kBlue}, {'k', kBlack}, {'w', kWhite}, {'l', kLight}, {'g', kGrey}};

class TextBoxPixels : public RealHooks {
protected:
    void SetUp() override
    {
        RealHooks::SetUp();
        box_ = TevTextBox_create(0);
        ASSERT_NE(box_, TEV_NO_HANDLE);
        FillScreen(kBlue);
    }

    void TearDown() override
    {
        if (box_ != TEV_NO_HANDLE)
            TevTextBox_destroy(box_);
        RealHooks::TearDown();
    }

    void SetText(const std::string& text) const
    {
        std::vector<uint16_t> units(text.begin(), text.end());
        TevTextInput_setText(box_, units.data(), static_cast<int32_t>(units.size()));
    }

    void Place(int32_t x, int32_t y, int32_t width, int32_t height) const
    {
        TevComponent_setLocation(box_, x, y);
        TevComponent_setSize(box_, width, height);
    }

    // Painting leaves the clip at the text; every paint starts on the
    // whole screen, as a screen's painting does.
    void Paint() const
    {
        const TevRect screen = {0, 0, ScreenWidth(), ScreenHeight()};
        TevGfx_setClip(Graphics(), &screen);
        TevComponent_paint(box_, Graphics());
    }

    TevHandle box_ = TEV_NO_HANDLE;
};

// Rows of a 12-wide box's bevel grid (with a column of screen either side)
// around fill rows of the box's height less 5.
Strings BevelGrid(const Strings& top, const std::string& fill, const Strings& bottom, int32_t height)
{
    Strings rows = top;
    rows.insert(rows.end(), static_cast<size_t>(height - 5 - 2), fill);
    rows.insert(rows.end(), bottom.begin(), bottom.end());
    return rows;
}

TEST_F(TextBoxPixels, BevelOfEachState)
{
    // A box 12 wide without text at (10, 10), one line of the font high
    // (the empty line fits: no scroll bar); black on white by default.
    const int32_t height = TevGfx_getFontHeight(TevComponent_getFont(box_)) + 7;
    Place(10, 10, 12, height);
    const Strings normal = BevelGrid(
        {
            "bbbbbbbbbbbbbb",  //
            "bbbbbbbbbbbbbb",  // no outline
            "bbggggggggglbb",  // outer border above, shadow on the right
            "bbgkkkkkkkklbb",  // inner border
            "bbgkwwwwwwwlbb",  // fill
        },
        "bbgkwwwwwwwlbb",
        {
            "bbgkwwwwwwwlbb",  //
            "bbllllllllllbb",  // shadow below
            "bbbbbbbbbbbbbb",  //
            "bbbbbbbbbbbbbb",  //
        },
        height);
    const Strings outlined = BevelGrid(
        {
            "bbbbbbbbbbbbbb",  //
            "bkkkkkkkkkkkkb",  // black outline
            "bkggggggggglkb",  //
            "bkgkkkkkkkklkb",  //
            "bkgkwwwwwwwlkb",  //
        },
        "bkgkwwwwwwwlkb",
        {
            "bkgkwwwwwwwlkb",  //
            "bkllllllllllkb",  //
            "bkkkkkkkkkkkkb",  //
            "bbbbbbbbbbbbbb",  //
        },
        height);
    struct Case {
        int32_t state;
        const Strings* grid;
    };
    const Case cases[] = {
        {TEV_STATE_NORMAL, &normal}, {TEV_STATE_FOCUSED, &outlined}, {TEV_STATE_ACTIVE, &outlined}};
    for (const Case& c : cases) {
        TevComponent_setStateQuiet(box_, c.state);
        FillScreen(kBlue);
        Paint();
        EXPECT_EQ(Grid(9, 9, 14, height + 2, kLegend), *c.grid) << "state " << c.state;
    }
}

TEST_F(TextBoxPixels, PasswordRowsOfStars)
{
    // "ab", a line feed and "cd" masked: two stars on each of two lines,
    // the same pixels as "**" drawn there directly.
    Place(10, 10, 120, 60);
    const int32_t g = Graphics();
    const int32_t lineHeight = TevGfx_getFontHeight(TevComponent_getFont(box_));
    TevGfx_setColor(g, 0x000000);
    TevGfx_setFont(g, TevComponent_getFont(box_));
    const uint16_t stars[] = {'*', '*'};
    FillScreen(kWhite);
    TevGfx_drawChars(g, stars, 2, 14, 14);
    TevGfx_drawChars(g, stars, 2, 14, 14 + lineHeight);
    const Strings expected = Grid(14, 14, 113, 53, kLegend);
    ASSERT_NE(expected, Grid(14, 14, 113, 53, {{'w', kWhite}}));  // something was drawn

    TevTextInput_setPasswordMode(box_, 1);
    SetText("ab\ncd");
    FillScreen(kBlue);
    Paint();
    EXPECT_EQ(Grid(14, 14, 113, 53, kLegend), expected);
}

TEST_F(TextBoxPixels, ScrollBarOnTheTrailingSide)
{
    // Twelve empty lines in a box of 40 x 30 at (10, 10) (content {14, 14,
    // 33, 23}): a bar 7 wide from y 13 to 37 with its thumb at the top, on
    // the right in left-to-right mode and on the left in right-to-left mode;
    // the box's fill on the other side. A resize focuses the box (outline).
    Place(10, 10, 40, 30);
    SetText(std::string(12, '\n'));
    struct Case {
        int32_t direction;
        int32_t x;  // the grid's first column
        Strings top, bottom;
    };
    const Case cases[] = {
        {0, 40, {"wllllllll", "wlwwwwkll", "wlkkkkkll", "wlgggggll"}, {"wlgggggll", "wllllllll"}},
        {1, 12, {"klllllllw", "klwwwwklw", "klkkkkklw", "klggggglw"}, {"klggggglw", "klllllllw"}},
        {0, 12, {"kwwwwwwww", "kwwwwwwww", "kwwwwwwww", "kwwwwwwww"}, {"kwwwwwwww", "kwwwwwwww"}},
    };
    for (const Case& c : cases) {
        TevDefaults_setLanguageDirection(c.direction);
        TevComponent_setSize(box_, 40, 31);  // layout again
        TevComponent_setSize(box_, 40, 30);
        FillScreen(kBlue);
        Paint();
        EXPECT_EQ(Grid(c.x, 13, 9, 4, kLegend), c.top) << c.direction << " " << c.x;
        EXPECT_EQ(Grid(c.x, 36, 9, 2, kLegend), c.bottom) << c.direction << " " << c.x;
    }
    TevDefaults_setLanguageDirection(0);
}

}  // namespace
}  // namespace tev_test
