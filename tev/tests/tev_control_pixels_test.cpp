// Buttons and gauges painted through the system's hook table, compared
// pixel by pixel on the virtual screen.
#include "real_hooks_fixture.h"
#include "tev_button.h"
#include "tev_gauge.h"
#include "tev_gfx.h"

#include "raster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using ControlPixels = RealHooks;

constexpr uint16_t kScreenBlue = Rgb565(0x0000FF);
// Grid spells each pixel as the letter paired with its colour here, so the pictures below can be
// compared as text. The seven colours stay distinct after the cut to 5, 6 and 5 bits: 0xC0C0C0
// becomes 0xC618 and 0xDFDFDF becomes 0xDEFB.
const PixelLegend kLegend = {{'.', kScreenBlue},      {'k', 0x0000},           {'w', 0xFFFF},
                             {'l', Rgb565(0xC0C0C0)}, {'g', Rgb565(0x808080)}, {'r', Rgb565(0xFF0000)},
                             {'d', Rgb565(0xDFDFDF)}};

// When pressed, the face, image and focus dots move one pixel right and down while the outer edge
// stays put. The raised image starts at x 12 + (5 - 2) / 2 = 13 and y 12 + (4 - 2) / 2 = 13, which
// is column 4, row 4 of the grid; the pressed one starts at column 5, row 5.
TEST_F(ControlPixels, PressedButtonSinksByOnePixelWithTheEdgesSwapped)
{
    // A 2 x 2 red image on the face, centred in the content (12, 12, 5, 4).
    uint16_t red[4] = {Rgb565(0xFF0000), Rgb565(0xFF0000), Rgb565(0xFF0000), Rgb565(0xFF0000)};
    RasterSurface image = {red, 2, 2, 0, 0, nullptr};
    TevHandle button = TevButton_create(0);
    // The image is handed over as a 32-bit number holding the surface's address, so the address
    // has to fit 32 bits, and both image and red must outlive the last paint.
    TevButton_setImage(button, static_cast<int32_t>(reinterpret_cast<uintptr_t>(&image)));
    TevComponent_setLocation(button, 10, 10);
    TevComponent_setSize(button, 10, 9);
    TevComponent_setState(button, TEV_STATE_FOCUSED);
    TevComponent_show(button, Graphics());
    const Strings expected[2] = {
        {
            "............",
            ".lllllllllk.",
            ".lwwwwwwwgk.",
            ".lwkwkwkwgk.",
            ".lwwrrwwwgk.",
            ".lwkrrwkwgk.",
            ".lwwkwkwwgk.",
            ".lwwwwwwwgk.",
            ".lggggggggk.",
            ".kkkkkkkkkk.",
            "............",
        },
        {
            "............",
            ".kkkkkkkkkl.",
            ".kggggggggl.",
            ".kgwwwwwwwl.",
            ".kgwkwkwkwl.",
            ".kgwwrrwwwl.",
            ".kgwkrrwkwl.",
            ".kgwwkwkwwl.",
            ".kgwwwwwwwl.",
            ".llllllllll.",
            "............",
        },
    };
    // The loop value serves as the pressed flag and as the index of the picture it must match.
    for (int32_t pressed : {0, 1}) {
        FillScreen(kScreenBlue);
        // Painting leaves the clip at the content; the caller sets it.
        const TevRect screen = {0, 0, ScreenWidth(), ScreenHeight()};
        TevGfx_setClip(Graphics(), &screen);
        TevButton_setPressed(button, pressed);
        TevComponent_paint(button, Graphics());
        EXPECT_EQ(Grid(9, 9, 12, 11, kLegend), expected[pressed]) << pressed;
    }
    TevButton_destroy(button);
}

TEST_F(ControlPixels, DisabledButtonTextIsLightGrey)
{
    FillScreen(kScreenBlue);
    TevHandle button = TevButton_create(0);
    const uint16_t text[] = {'H'};
    TevButton_setText(button, text, 1);
    TevComponent_setLocation(button, 10, 10);
    TevComponent_setSize(button, 30, 24);
    TevComponent_setState(button, 0);
    TevComponent_show(button, Graphics());
    TevComponent_paint(button, Graphics());
    // The content (12, 12, 25, 19) holds the face and the letter, nothing else.
    std::string seen;
    for (const std::string& row : Grid(12, 12, 25, 19, kLegend))
        seen += row;
    // A letter drawn in black or in the legend's other greys would fail here. A face with no
    // letter at all would pass, which is why the next check asks for at least one 'd'.
    EXPECT_EQ(seen.find_first_not_of("wd"), std::string::npos) << seen;
    EXPECT_NE(seen.find('d'), std::string::npos);
    EXPECT_EQ(Rgb565(0xDFDFDF), 0xDEFB);
    TevButton_destroy(button);
}

TEST_F(ControlPixels, GaugeFillsItsBarRun)
{
    FillScreen(kScreenBlue);
    TevHandle gauge = TevGauge_create(0);
    TevComponent_setLocation(gauge, 10, 10);
    // One pixel of outer and one of inner frame on each side leave 14 - 4 = 10 columns and 7 - 4 =
    // 3 rows for the bar.
    TevComponent_setSize(gauge, 14, 7);
    TevGauge_setMaxValue(gauge, 1000);
    // 999 * 10 / 1000 is 9.99, so the tenth column must stay white; rounding up would show a full
    // bar one step before the maximum.
    TevGauge_setValue(gauge, 999);
    TevComponent_setForeground(gauge, 0xFFFF0000u);  // the bar
    TevComponent_show(gauge, Graphics());
    TevComponent_paint(gauge, Graphics());
    // Normal state: no outer frame; the inner frame, and 999 of 1000 on a
    // 10-pixel bar fills 9 pixels.
    EXPECT_EQ(Grid(9, 9, 16, 9, kLegend), (Strings{
                                              "................",
                                              "................",
                                              "..kkkkkkkkkkkk..",
                                              "..krrrrrrrrrwk..",
                                              "..krrrrrrrrrwk..",
                                              "..krrrrrrrrrwk..",
                                              "..kkkkkkkkkkkk..",
                                              "................",
                                              "................",
                                          }));
    TevGauge_destroy(gauge);
}

}  // namespace
}  // namespace tev_test
