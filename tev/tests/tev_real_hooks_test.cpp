// The toolkit's drawing over the system's hook table, compared pixel by
// pixel on the virtual screen.
#include "real_hooks_fixture.h"

#include "tev_alert.h"
#include "tev_component.h"
#include "tev_gfx.h"
#include "tev_scroll_bar.h"
#include "tev_title.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

// Screen pixels are 16-bit values of five red, six green and five blue bits, and the grids compare
// them as such. Each constant has to be exactly what the conversion gives for its 24-bit colour,
// or the legend finds no letter for it.
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kBlack = 0x0000;
// Worked out for 0xC0C0C0: 0xC0 keeps 24 of 31 for red and blue and 48 of 63 for green, so 24 <<
// 11 | 48 << 5 | 24 = 0xC618. In the same way 0x808080 gives 16, 32, 16, which is 0x8410.
constexpr uint16_t kFrame = 0xC618;  // 0xC0C0C0
constexpr uint16_t kTrack = 0x8410;  // 0x808080
constexpr uint16_t kScreenBlue = Rgb565(0x0000FF);

using ToolkitOverSystemHooks = RealHooks;

// The other tests use fixed coordinates and the literal colours above. A failure here therefore
// explains failures further down, which only hold on a 240 x 320 screen with a valid graphics
// context.
TEST_F(ToolkitOverSystemHooks, ScreenIsTheRunsVirtualScreen)
{
    EXPECT_EQ(ScreenWidth(), 240);
    EXPECT_EQ(ScreenHeight(), 320);
    EXPECT_NE(Graphics(), -1);
    EXPECT_EQ(TevScreen_getWidth(), 240);
    EXPECT_EQ(Rgb565(0xC0C0C0), kFrame);
    EXPECT_EQ(Rgb565(0x808080), kTrack);
}

TEST_F(ToolkitOverSystemHooks, ScrollBarFrameTrackAndBevelledThumb)
{
    // Blue is not a colour of the bar, so a pixel painted outside its bounds, or one left
    // unpainted inside, shows up in the grid.
    FillScreen(kScreenBlue);
    TevHandle bar = TevScrollBar_create(0);
    ASSERT_NE(bar, TEV_NO_HANDLE);
    TevComponent_setLocation(bar, 10, 20);
    TevComponent_setSize(bar, 7, 12);
    TevScrollBar_setMaxValue(bar, 100);
    TevScrollBar_setPageSize(bar, 40);
    // The divisor 60 of the position is the maximum less the page, 100 - 40. The 6 it is
    // multiplied by is the free track, 10 - 4.
    TevScrollBar_setValue(bar, 30);
    TevComponent_show(bar, Graphics());
    TevComponent_paint(bar, Graphics());
    // Content {11, 21, 5, 10}: thumb 40 x 10 / 100 = 4 long at 30 x 6 / 60 = 3.
    const PixelLegend legend = {{'b', kScreenBlue}, {'f', kFrame}, {'t', kTrack}, {'w', kWhite}, {'k', kBlack}};
    // The grid starts one pixel up and left of the bar and ends one pixel past it, so a rim of
    // blue proves the bounds. The thumb's top is at y 21 + 3 = 24, which is grid row 5. Its black
    // edge owns the upper right and lower left corners, and its inside has the colour of the
    // frame.
    EXPECT_EQ(Grid(9, 19, 9, 14, legend), (Strings{
                                              "bbbbbbbbb",
                                              "bfffffffb",
                                              "bftttttfb",
                                              "bftttttfb",
                                              "bftttttfb",
                                              "bfwwwwkfb",
                                              "bfwfffkfb",
                                              "bfwfffkfb",
                                              "bfkkkkkfb",
                                              "bftttttfb",
                                              "bftttttfb",
                                              "bftttttfb",
                                              "bfffffffb",
                                              "bbbbbbbbb",
                                          }));
    TevScrollBar_destroy(bar);
}

TEST_F(ToolkitOverSystemHooks, IconPaletteWithTheContextColourForByte255)
{
    FillScreen(kScreenBlue);
    const int32_t g = Graphics();
    // Green is in no palette entry, so only the bytes of 255 can produce it.
    TevGfx_setColor(g, 0x00FF00);
    // A 9 x 9 bitmap whose first row holds every palette entry once.
    uint8_t bitmap[81] = {0, 1, 2, 3, 4, 255, 7, 254, 1};
    // Index 9 x 8 + 8 = 80 is the last byte. A wrong row length or a loop ending early would lose
    // or move this one pixel.
    bitmap[9 * 8 + 8] = 255;
    TevGfx_drawIcon9x9(g, bitmap, 100, 50);
    const PixelLegend legend = {{'.', kScreenBlue}, {'k', kBlack}, {'w', kWhite},
                                {'l', kFrame},      {'g', kTrack}, {'C', Rgb565(0x00FF00)}};
    // Byte 0 leaves the blue showing, and so do 7 and 254, which have no palette entry. They have
    // to be skipped, not painted in some default colour.
    EXPECT_EQ(Grid(100, 50, 9, 9, legend), (Strings{
                                               ".kwlgC..k",
                                               ".........",
                                               ".........",
                                               ".........",
                                               ".........",
                                               ".........",
                                               ".........",
                                               ".........",
                                               "........C",
                                           }));
    // The 5 x 3 form.
    const uint8_t arrow[15] = {0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 255, 255, 255, 255, 255};
    // With the context colour now black, the 255 bytes show as 'k', the same letter as palette
    // entry 1. The arrow holds no byte 1, so the letter is not ambiguous.
    TevGfx_setColor(g, 0x000000);
    TevGfx_drawIcon5x3(g, arrow, 120, 50);
    EXPECT_EQ(Grid(120, 50, 5, 3, legend), (Strings{"..k..", ".kkk.", "kkkkk"}));
}

TEST_F(ToolkitOverSystemHooks, TitleUnderlineRowAndTextClippedToTheContent)
{
    FillScreen(kScreenBlue);
    const int32_t g = Graphics();
    TevHandle title = TevTitle_create(0);
    ASSERT_NE(title, TEV_NO_HANDLE);
    TevComponent_setLocation(title, 10, 40);
    TevComponent_setSize(title, 12, 5);
    TevComponent_show(title, g);
    TevComponent_paint(title, g);
    // Background over all rows but the last, the underline in the last.
    const PixelLegend legend = {{'b', kScreenBlue}, {'w', kWhite}, {'k', kBlack}};
    // The title has no text yet, but its background and its underline are painted all the same.
    // The blue rim shows that neither runs past the 12 x 5 bounds.
    EXPECT_EQ(Grid(9, 39, 14, 7, legend), (Strings{
                                              "bbbbbbbbbbbbbb",
                                              "bwwwwwwwwwwwwb",
                                              "bwwwwwwwwwwwwb",
                                              "bwwwwwwwwwwwwb",
                                              "bwwwwwwwwwwwwb",
                                              "bkkkkkkkkkkkkb",
                                              "bbbbbbbbbbbbbb",
                                          }));

    // A text wider than the title: drawn only inside the insets (1 left,
    // right and top, 2 bottom), from its start.
    const uint16_t text[] = {'W', 'W', 'W', 'W', 'W', 'W', 'W', 'W'};
    ASSERT_EQ(TevTitle_setText(title, text, 8), 0);
    // The height is asked for after the text is set and is not fixed here, since it depends on the
    // system's font. The checks below are therefore written in terms of height.
    const int32_t height = TevComponent_getPreferredHeight(title);
    TevComponent_setSize(title, 30, height);
    FillScreen(kScreenBlue);
    const TevRect screen = {0, 0, ScreenWidth(), ScreenHeight()};
    // The clip is context state that outlives a paint, so it is opened to the whole screen before
    // painting again. A narrower one left from the first paint could hide pixels of the larger
    // title.
    TevGfx_setClip(g, &screen);
    TevComponent_paint(title, g);
    // This grid has no rim: it starts at the title's own corner, so row and column are the title's
    // own coordinates.
    const Strings grid = Grid(10, 40, 30, height, legend);
    int inked = 0;
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t column = 0; column < 30; ++column) {
            const char pixel = grid[row][column];
            // Columns 1 to 28 and rows 1 to height - 3 can hold text. Row height - 2 must stay
            // white, because the bottom inset of 2 covers a blank row and the underline.
            const bool content = row >= 1 && row < height - 2 && column >= 1 && column < 29;
            // The last row is tested first because it also counts as outside the content, where
            // white would be expected.
            if (row == height - 1)
                EXPECT_EQ(pixel, 'k') << row << "," << column;
            else if (!content)
                EXPECT_EQ(pixel, 'w') << row << "," << column;
            else if (pixel != 'w')
                ++inked;
        }
    }
    // Without this the loop would also pass for a title that drew no text at all.
    EXPECT_GT(inked, 0);
    // The first column of the content holds the start of the first W.
    bool startInked = false;
    // Ink in either of the first two content columns is enough, which leaves room for a blank
    // column at the left of the glyph. Text centred or aligned right would fail here.
    for (int32_t row = 1; row < height - 2; ++row)
        startInked = startInked || grid[row][1] != 'w' || grid[row][2] != 'w';
    EXPECT_TRUE(startInked);
    TevTitle_destroy(title);
}

TEST_F(ToolkitOverSystemHooks, AlertBodyScrollBarUnderTheTitle)
{
    const int32_t g = Graphics();
    TevHandle alert = TevAlert_create(0);
    ASSERT_NE(alert, TEV_NO_HANDLE);
    const uint16_t title[] = {'A'};
    ASSERT_EQ(TevAlert_setTitle(alert, title, 1), 0);
    // Under this policy the bar is there although the alert has nothing to scroll, which is why
    // the grids below show a track without a thumb.
    TevAlert_setScrollPolicy(alert, 2);
    FillScreen(kScreenBlue);
    TevComponent_show(alert, g);
    TevComponent_paint(alert, g);
    const TevHandle bar = TevAlert_getScrollBar(alert);
    const int32_t barX = TevComponent_getX(bar);
    const int32_t barY = TevComponent_getY(bar);
    // The bar is 7 wide and touches the right edge: 240 - 7 = 233.
    EXPECT_EQ(barX, 233);
    // The toolkit's screen is the part above the soft-key bar.
    const int32_t bottom = TevScreen_getHeight();
    EXPECT_EQ(barY + TevComponent_getHeight(bar), bottom);
    // The title's underline above; the bar's frame and track (no thumb: all
    // is visible) at the right edge, the white body beside it.
    const PixelLegend legend = {{'w', kWhite}, {'k', kBlack}, {'f', kFrame}, {'t', kTrack}};
    // Columns 231 and 232 belong to the body and 233 to 239 to the bar. The row at barY - 1 is
    // black across both, so the bar begins right below the underline.
    EXPECT_EQ(Grid(231, barY - 1, 9, 3, legend), (Strings{"kkkkkkkkk", "wwfffffff", "wwftttttf"}));
    EXPECT_EQ(Grid(231, bottom - 2, 9, 2, legend), (Strings{"wwftttttf", "wwfffffff"}));
    TevAlert_destroy(alert);
}

}  // namespace
}  // namespace tev_test
