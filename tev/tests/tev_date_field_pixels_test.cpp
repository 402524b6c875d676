// The date field painted through the system's hook table, compared pixel by
// pixel on the virtual screen.
#include "real_hooks_fixture.h"

#include "tev_component.h"
#include "tev_date_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using DateFieldPixels = RealHooks;

constexpr uint16_t kScreenBlue = Rgb565(0x0000FF);

// The top-right corner of a field at (10, 20), 120 wide: outline, background
// fill and, while focused, the dotted focus box of the active line; the
// short text stays far to the left.
TEST_F(DateFieldPixels, OutlineFillAndFocusBoxAtTheTopRightCorner)
{
    const PixelLegend legend = {{'b', kScreenBlue}, {'w', 0xFFFF}, {'k', 0x0000}};
    struct Case {
        int32_t state;
        Strings grid;  // x 124..130, y 19..24
    };
    const Case cases[] = {
        {TEV_STATE_NORMAL, {"bbbbbbb", "bbbbbbb", "wwwwwbb", "wwwwwbb", "wwwwwbb", "wwwwwbb"}},
        // The dotted box ends at x 127 (content 12 + 116 - 1), inside the fill.
        {TEV_STATE_FOCUSED, {"bbbbbbb", "kkkkkkb", "wwwwwkb", "kwkwwkb", "wwwkwkb", "wwwwwkb"}},
    };
    for (const Case& c : cases) {
        FillScreen(kScreenBlue);
        TevHandle field = TevDateField_create(0);
        ASSERT_NE(field, TEV_NO_HANDLE);
        TevComponent_setBackground(field, 0xFFFFFFFFu);
        TevComponent_setLocation(field, 10, 20);
        TevComponent_setSize(field, 120, TevComponent_getPreferredHeight(field));
        TevComponent_setState(field, c.state);
        TevComponent_show(field, Graphics());
        TevComponent_paint(field, Graphics());
        EXPECT_EQ(Grid(124, 19, 7, 6, legend), c.grid) << c.state;
        TevDateField_destroy(field);
    }
}

}  // namespace
}  // namespace tev_test
