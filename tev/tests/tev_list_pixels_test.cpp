// List items and list boxes drawn through the system's hook table,
// compared pixel by pixel on the virtual screen.
#include "real_hooks_fixture.h"

#include "tev_list.h"
#include "tev_list_box.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using ListPixels = RealHooks;

constexpr uint16_t kBlue = Rgb565(0x0000FF);
const PixelLegend kLegend = {
    {'.', kBlue}, {'k', 0x0000}, {'w', 0xFFFF}, {'l', Rgb565(0xC0C0C0)}, {'g', Rgb565(0x808080)}, {'d', 0xDEFB}};

// The mark rows as the palette digits 0 (transparent) to 4.
Strings AsLegend(const Strings& digits)
{
    Strings rows;
    for (const std::string& row : digits) {
        std::string out;
        for (char c : row)
            out += ".kwlg"[c - '0'];
        rows.push_back(out);
    }
    return rows;
}

TEST_F(ListPixels, TheFourMarks)
{
    struct Case {
        int32_t mark;
        int32_t selected;
        Strings digits;
    };
    const Case cases[] = {
        {TEV_MARK_CHECK,
         0,
         {"111111113", "122222223", "122222223", "122222223", "122222223", "122222223", "122222223", "122222223",
          "333333333"}},
        {TEV_MARK_CHECK,
         1,
         {"111111113", "122222223", "122222123", "122221123", "121211223", "121112223", "122122223", "122222223",
          "333333333"}},
        {TEV_MARK_RADIO,
         0,
         {"000444000", "044222430", "042222230", "422222223", "422222223", "422222223", "042222230", "033222330",
          "000333000"}},
        {TEV_MARK_RADIO,
         1,
         {"000444000", "044222430", "042222230", "422111223", "422111223", "422111223", "042222230", "033222330",
          "000333000"}},
    };
    for (const Case& c : cases) {
        FillScreen(kBlue);
        TevHandle item = TevListItem_create(0, c.mark);
        ASSERT_NE(item, TEV_NO_HANDLE);
        TevComponent_setBackground(item, 0);
        TevListItem_setSelectedQuiet(item, c.selected);
        TevComponent_setLocation(item, 50, 60);
        TevComponent_setSize(item, 30, 12);
        TevComponent_show(item, Graphics());
        TevComponent_paint(item, Graphics());
        EXPECT_EQ(Grid(51, 61, 9, 9, kLegend), AsLegend(c.digits)) << c.mark << " " << c.selected;
        TevListItem_destroy(item);
    }
}

TEST_F(ListPixels, DisabledItemTextInLightGrey)
{
    FillScreen(kBlue);
    TevHandle item = TevListItem_create(0, TEV_MARK_PLAIN);
    TevComponent_setBackground(item, 0);
    const uint16_t text[] = {'W', 'W'};
    ASSERT_EQ(TevListItem_setText(item, text, 2), 0);
    TevComponent_setLocation(item, 10, 10);
    TevComponent_setSize(item, 40, 20);
    TevComponent_setState(item, 0);
    TevComponent_show(item, Graphics());
    TevComponent_paint(item, Graphics());
    std::string all;
    for (const std::string& row : Grid(10, 10, 40, 20, kLegend))
        all += row;
    EXPECT_NE(all.find('d'), std::string::npos);
    EXPECT_EQ(all.find('k'), std::string::npos);
    EXPECT_EQ(all.find('?'), std::string::npos) << "only the disabled colour is drawn";
    TevListItem_destroy(item);
}

// A list box class of the test: exclusive, no scroll bar.
TevListBoxStyle g_style;
TevListBoxSoftKeys g_softKeys;

int32_t BoxHandler(const TevEventRecord* e)
{
    if (e->code == TEV_EVENT_PAINT) {
        TevListBox_paint(e->component, e->p1, &g_style, &g_softKeys);
        return 0;
    }
    return TevListBox_defaultHandler(e);
}

int32_t BoxKeys(const TevKeyRecord* key)
{
    return TevListBox_handleKey(key, &g_softKeys);
}

TEST_F(ListPixels, FrameByStateAndMoreArrows)
{
    TevListBox_copyStyle(&g_style);
    TevListBox_initSoftKeys(&g_softKeys, 0);
    TevHandle box = TevMem_allocHandle(TEV_LIST_BOX_SIZE);
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(box));
    std::memset(record, 0, TEV_LIST_BOX_SIZE);
    ASSERT_EQ(TevListBox_initWithDefaults(box, record, BoxHandler, TevListBox_keyFilter, BoxKeys,
                                          TevListBox_handlePointer, 0, 2, 0, TEV_MARK_PLAIN, 0),
              1);
    TevMem_unlockHandle(box);
    for (int32_t i = 0; i < 2; ++i)
        ASSERT_EQ(TevList_addItem(box, i), 0);
    // Content {23, 33, 14, 6}: the second item lies below it; the arrows
    // go into the bottom inset.
    TevComponent_setLocation(box, 20, 30);
    TevComponent_setSize(box, 20, 16);
    TevComponent_show(box, Graphics());

    FillScreen(kBlue);
    TevComponent_paint(box, Graphics());
    EXPECT_EQ(Grid(19, 29, 22, 18, kLegend), (Strings{
                                                 "......................",
                                                 "......................",  // no outer frame when not focused
                                                 "..kkkkkkkkkkkkkkkkkk..",
                                                 "..kwwwwwwwwwwwwwwwwk..",
                                                 "..kwwwwwwwwwwwwwwwwk..",
                                                 "..kwwwwwwwwwwwwwwwwk..",
                                                 "..kwwwwwwwwwwwwwwwwk..",
                                                 "..kwwwwwwwwwwwwwwwwk..",
                                                 "..kwwwwwwwwwwwwwwwwk..",
                                                 "..kwwwwwwwwwwwwwwwwk..",
                                                 "..kwwwwwwwwwwwwwwwwk..",
                                                 "..kwwkkkkkwwwwwwwwwk..",
                                                 "..kwwwkkkwwwwwwwwwwk..",
                                                 "..kwwwwkwwwwwwwwwwwk..",
                                                 "..kwwwwwwwwwwwwwwwwk..",
                                                 "..kkkkkkkkkkkkkkkkkk..",
                                                 "......................",
                                                 "......................",
                                             }));

    // Focused, scrolled to the second item: the outer frame in black, the
    // inner in grey, and the up arrow 6 pixels right of the down arrow's
    // place.
    TevComponent_setState(box, TEV_STATE_FOCUSED);
    TevListBox_setCurrent(box, 1);
    FillScreen(kBlue);
    TevComponent_paint(box, Graphics());
    EXPECT_EQ(Grid(19, 29, 22, 18, kLegend), (Strings{
                                                 "......................",
                                                 ".kkkkkkkkkkkkkkkkkkkk.",
                                                 ".kggggggggggggggggggk.",
                                                 ".kgwwwwwwwwwwwwwwwwgk.",
                                                 ".kgwwwwwwwwwwwwwwwwgk.",
                                                 ".kgwwwwwwwwwwwwwwwwgk.",
                                                 ".kgwwwwwwwwwwwwwwwwgk.",
                                                 ".kgwwwwwwwwwwwwwwwwgk.",
                                                 ".kgwwwwwwwwwwwwwwwwgk.",
                                                 ".kgwwwwwwwwwwwwwwwwgk.",
                                                 ".kgwwwwwwwwwwwwwwwwgk.",
                                                 ".kgwwwwwwwwwwkwwwwwgk.",
                                                 ".kgwwwwwwwwwkkkwwwwgk.",
                                                 ".kgwwwwwwwwkkkkkwwwgk.",
                                                 ".kgwwwwwwwwwwwwwwwwgk.",
                                                 ".kggggggggggggggggggk.",
                                                 ".kkkkkkkkkkkkkkkkkkkk.",
                                                 "......................",
                                             }));
    TevComponent_hide(box);
    record = TevRecord_lockTagged(box, TEV_SECTION_COMP, TEV_TAG_COMP);
    TevListBox_fini(record);
    TevMem_unlockHandle(box);
    TevMem_freeHandle(box);
}

}  // namespace
}  // namespace tev_test
