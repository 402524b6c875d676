// The toolkit's drawing over the system's hook table, compared pixel by
// pixel on the virtual screen.
#include "real_hooks_fixture.h"

#include "tev_component.h"
#include "tev_gfx.h"
#include "tev_scroll_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kFrame = 0xC618;  // 0xC0C0C0
constexpr uint16_t kTrack = 0x8410;  // 0x808080
constexpr uint16_t kScreenBlue = Rgb565(0x0000FF);

using ToolkitOverSystemHooks = RealHooks;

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
    FillScreen(kScreenBlue);
    TevHandle bar = TevScrollBar_create(0);
    ASSERT_NE(bar, TEV_NO_HANDLE);
    TevComponent_setLocation(bar, 10, 20);
    TevComponent_setSize(bar, 7, 12);
    TevScrollBar_setMaxValue(bar, 100);
    TevScrollBar_setPageSize(bar, 40);
    TevScrollBar_setValue(bar, 30);
    TevComponent_show(bar, Graphics());
    TevComponent_paint(bar, Graphics());
    // Content {11, 21, 5, 10}: thumb 40 x 10 / 100 = 4 long at 30 x 6 / 60 = 3.
    const PixelLegend legend = {{'b', kScreenBlue}, {'f', kFrame}, {'t', kTrack}, {'w', kWhite}, {'k', kBlack}};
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
    TevGfx_setColor(g, 0x00FF00);
    // A 9 x 9 bitmap whose first row holds every palette entry once.
    uint8_t bitmap[81] = {0, 1, 2, 3, 4, 255, 7, 254, 1};
    bitmap[9 * 8 + 8] = 255;
    TevGfx_drawIcon9x9(g, bitmap, 100, 50);
    const PixelLegend legend = {{'.', kScreenBlue}, {'k', kBlack}, {'w', kWhite},
                                {'l', kFrame},      {'g', kTrack}, {'C', Rgb565(0x00FF00)}};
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
    TevGfx_setColor(g, 0x000000);
    TevGfx_drawIcon5x3(g, arrow, 120, 50);
    EXPECT_EQ(Grid(120, 50, 5, 3, legend), (Strings{"..k..", ".kkk.", "kkkkk"}));
}

}  // namespace
}  // namespace tev_test
