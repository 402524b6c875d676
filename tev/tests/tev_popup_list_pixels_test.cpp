// The popup list's drop-down arrow painted through the system's hook table.
#include "real_hooks_fixture.h"
#include "tev_gfx.h"
#include "tev_popup_list.h"
#include "tev_toolkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using PopUpListPixels = RealHooks;

TEST_F(PopUpListPixels, ArrowSitsAtTheTrailingEndOfTheField)
{
    const PixelLegend legend = {{'k', 0x0000}, {'w', 0xFFFF}, {'l', Rgb565(0xC0C0C0)}};
    const Strings arrow = {
        "llllllllk", "lwwwwwwwk", "lwwwwwwwk", "lwkkkkkwk", "lwwkkkwwk",
        "lwwwkwwwk", "lwwwwwwwk", "lwwwwwwwk", "kkkkkkkkk",
    };
    // The field (10, 10, 30, 16): inner area (13, 13, 24, 10), the arrow one
    // pixel in from its 10-pixel slot.
    for (int32_t direction : {0, 1}) {
        TevDefaults_setLanguageDirection(direction);
        TevHandle list = TevPopUpList_create(0);
        TevComponent_setLocation(list, 10, 10);
        TevComponent_setSize(list, 30, 16);
        TevComponent_show(list, Graphics());
        const TevRect screen = {0, 0, ScreenWidth(), ScreenHeight()};
        TevGfx_setClip(Graphics(), &screen);
        TevComponent_paint(list, Graphics());
        const int32_t x = direction ? 14 : 28;
        EXPECT_EQ(Grid(x, 14, 9, 9, legend), arrow) << direction;
        TevComponent_hide(list);
        TevPopUpList_destroy(list);
    }
    TevDefaults_setLanguageDirection(0);
}

}  // namespace
}  // namespace tev_test
