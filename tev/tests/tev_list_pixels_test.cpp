// List items and list boxes drawn through the system's hook table,
// compared pixel by pixel on the virtual screen.
#include "real_hooks_fixture.h"

#include "tev_list.h"
#include "tev_list_box.h"
#include "tev_peer_toolkit.h"
#include "tev_radio_button.h"

#include "kve_run_services.h"
#include "zv_scroll_bar_peer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using ListPixels = RealHooks;

// The fill colour for the screen before a paint. None of the expected drawing uses it, so a blue
// pixel in a grid is one that the paint left alone.
constexpr uint16_t kBlue = Rgb565(0x0000FF);
// Turns 16-bit screen values into the letters of the expected rows. 'd' is the text colour of
// disabled items: 0xDFDFDF gives 27, 55 and 27 in the 5, 6 and 5 bits of the format, which is
// 0xDEFB.
const PixelLegend kLegend = {
    {'.', kBlue}, {'k', 0x0000}, {'w', 0xFFFF}, {'l', Rgb565(0xC0C0C0)}, {'g', Rgb565(0x808080)}, {'d', 0xDEFB}};

// The mark rows as the palette digits 0 (transparent) to 4.
Strings AsLegend(const Strings& digits)
{
    // Digit 0 becomes '.', the letter of the blue fill, so the rows match only on a screen filled
    // with kBlue beforehand. "044222430" becomes ".ggwwwgl.".
    Strings rows;
    for (const std::string& row : digits) {
        std::string out;
        // The digit indexes a string of five letters, so a row may hold nothing but 0 to 4.
        for (char c : row)
            out += ".kwlg"[c - '0'];
        rows.push_back(out);
    }
    return rows;
}

// Paints single items that belong to no list and compares the 9 x 9 mark with its expected pixels,
// for the check and the radio mark, both clear and selected.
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
        // Filled again for each case, or the transparent corners of a radio mark would show what
        // the case before left at the same place.
        FillScreen(kBlue);
        TevHandle item = TevListItem_create(0, c.mark);
        ASSERT_NE(item, TEV_NO_HANDLE);
        // With background 0 the item leaves the blue fill standing, which the '.' corners of the
        // radio marks rely on.
        TevComponent_setBackground(item, 0);
        TevListItem_setSelectedQuiet(item, c.selected);
        TevComponent_setLocation(item, 50, 60);
        TevComponent_setSize(item, 30, 12);
        TevComponent_show(item, Graphics());
        TevComponent_paint(item, Graphics());
        // The item's corner is at 50, 60 and the mark starts one pixel further right and down, at
        // 51, 61.
        EXPECT_EQ(Grid(51, 61, 9, 9, kLegend), AsLegend(c.digits)) << c.mark << " " << c.selected;
        TevListItem_destroy(item);
    }
}

TEST_F(ListPixels, DisabledItemTextInLightGrey)
{
    FillScreen(kBlue);
    TevHandle item = TevListItem_create(0, TEV_MARK_PLAIN);
    TevComponent_setBackground(item, 0);
    // The text is passed as UTF-16 units with an explicit count, so it needs no terminator.
    const uint16_t text[] = {'W', 'W'};
    ASSERT_EQ(TevListItem_setText(item, text, 2), 0);
    TevComponent_setLocation(item, 10, 10);
    TevComponent_setSize(item, 40, 20);
    // State 0 is the disabled state.
    TevComponent_setState(item, 0);
    TevComponent_show(item, Graphics());
    TevComponent_paint(item, Graphics());
    // The 20 rows are joined into one string, so that one search covers the whole area of the
    // item.
    std::string all;
    for (const std::string& row : Grid(10, 10, 40, 20, kLegend))
        all += row;
    // Without this check an item that drew nothing at all would pass the two checks below.
    EXPECT_NE(all.find('d'), std::string::npos);
    EXPECT_EQ(all.find('k'), std::string::npos);
    EXPECT_EQ(all.find('?'), std::string::npos) << "only the disabled colour is drawn";
    TevListItem_destroy(item);
}

// A list box class of the test: exclusive, no scroll bar.
TevListBoxStyle g_style;
// Handlers are plain function pointers with no argument for a context, so the style and the soft
// keys are globals. Both must be filled in before the box is painted or given a key.
TevListBoxSoftKeys g_softKeys;

// Painting is the one event the class handles itself, because the default handler is not given the
// style and soft keys of this class.
int32_t BoxHandler(const TevEventRecord* e)
{
    if (e->code == TEV_EVENT_PAINT) {
        TevListBox_paint(e->component, e->p1, &g_style, &g_softKeys);
        return 0;
    }
    return TevListBox_defaultHandler(e);
}

// Adds the class's soft keys to the key record, which carries none itself.
int32_t BoxKeys(const TevKeyRecord* key)
{
    return TevListBox_handleKey(key, &g_softKeys);
}

// Paints one box twice, first unfocused at its first item and then focused at its second, to
// compare both frames and both arrows.
TEST_F(ListPixels, FrameByStateAndMoreArrows)
{
    TevListBox_copyStyle(&g_style);
    TevListBox_initSoftKeys(&g_softKeys, 0);
    TevHandle box = TevMem_allocHandle(TEV_LIST_BOX_SIZE);
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(box));
    // The record is cleared before the init call, which receives the handle and the locked address
    // together.
    std::memset(record, 0, TEV_LIST_BOX_SIZE);
    // Success is 1 here, unlike the add call below, where it is 0.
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
    // Shown before the screen is filled, so that the grid holds just what the paint call draws.
    TevComponent_show(box, Graphics());

    FillScreen(kBlue);
    TevComponent_paint(box, Graphics());
    // The grid reaches one pixel beyond the box on each side, 1 + 20 + 1 by 1 + 16 + 1, so drawing
    // outside the box would show up. The down arrow starts at column 5, x 24, one pixel inside the
    // content.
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
    // Making the second item current scrolls it into view. The first is then hidden above and
    // nothing is left below, so the up arrow replaces the down arrow.
    TevListBox_setCurrent(box, 1);
    FillScreen(kBlue);
    TevComponent_paint(box, Graphics());
    // The up arrow's base starts at column 11, x 30, which is 24 + 6.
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
    // The address from the first lock was given up with the unlock, so the record is locked anew
    // for the fini call. The handle is freed last, after its unlock.
    record = TevRecord_lockTagged(box, TEV_SECTION_COMP, TEV_TAG_COMP);
    TevListBox_fini(record);
    TevMem_unlockHandle(box);
    TevMem_freeHandle(box);
}

// The list over the system's hooks with the native scroll-bar peer, as a
// run has them: the peer's controls are children of a VM window of this
// thread, which takes the peers' requests.
HWND g_vmWindow = nullptr;

// The result of a peer request is returned as the message result, so it travels back through
// SendMessageW to the peer that asked.
LRESULT CALLBACK VmWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == MAIN_EVENT_GUI)
        return ZvNativePeersOnGuiEvent(window, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// Adds the native scroll-bar peer and its parent window to the fixture. The window is a global
// because both the service function and the test need it.
class ListWithPeers : public RealHooks {
protected:
    void SetUp() override
    {
        // Handed over before the toolkit starts, which starts the peers.
        ZvNativePeersSetToolkit(TevPeerToolkit_table());
        RealHooks::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = VmWindowProc;
        wc.lpszClassName = u"ListPeersVm";
        RegisterClassW(&wc);
        // The parent has to be visible itself: IsWindowVisible is true only if the ancestors are
        // visible too, and the test asks it about the bar's control.
        g_vmWindow = CreateWindowExW(0, u"ListPeersVm", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                     nullptr);
        ASSERT_NE(g_vmWindow, nullptr);
        // Works on a copy of the services and replaces one function, so the other entries go back
        // as they were.
        KveRunServices services = kve_runServices();
        // The lambda captures nothing, as a plain function pointer requires, and reads the global
        // window when it is called. The window belongs to this thread, so SendMessageW runs its
        // procedure directly and returns the answer.
        services.windowMessages.sendToVmWindow = [](UINT m, WPARAM w, LPARAM l) {
            return SendMessageW(g_vmWindow, m, w, l);
        };
        kve_setRunServices(services);
    }
    void TearDown() override
    {
        // The toolkit goes down first, while its peers still have their table and their window.
        // The window goes last, since destroying it also destroys its child controls.
        RealHooks::TearDown();
        ZvNativePeersSetToolkit(nullptr);
        ZvScrollBarPeerReset();
        DestroyWindow(g_vmWindow);
        g_vmWindow = nullptr;
    }
};

// A list that does not fit shows its scroll bar's control over the bar's
// own place, as high as the list, with the bar drawn under it; a list that
// fits shows none. (Its five rows are 20 pixels high, its frame and margins
// 6.)
TEST_F(ListWithPeers, AListThatDoesNotFitShowsABarOfItsOwnHeightDrawnUnderItsControl)
{
    // Five rows of 20 and the 6 pixels of frame and margins make 106, an exact fit. A height of 66
    // leaves 60, room for three rows.
    const struct {
        int32_t height;
        bool fits;
    } cases[] = {{106, true}, {66, false}};
    for (const auto& c : cases) {
        FillScreen(kBlue);
        TevHandle list = TevImplicitList_create(0);
        ASSERT_NE(list, TEV_NO_HANDLE);
        const uint16_t text[] = {'I', 't', 'e', 'm'};
        for (int32_t i = 0; i < 5; ++i) {
            ASSERT_GE(TevList_addItem(list, i), 0);
            TevList_setItemText(list, i, text, 4);
        }
        TevComponent_setLocation(list, 0, 10);
        TevComponent_setSize(list, 240, c.height);
        TevComponent_setState(list, TEV_STATE_ACTIVE);
        TevComponent_show(list, Graphics());
        TevComponent_paint(list, Graphics());

        const TevHandle bar = TevListBox_getScrollBar(list);
        // The bar's peer data is an integer holding an address, and the control's window handle is
        // the first thing stored there.
        const HWND control = *reinterpret_cast<HWND*>(static_cast<uintptr_t>(TevComponent_getPeerData(bar)));
        // The control exists in both cases. A list that fits merely keeps it hidden.
        ASSERT_TRUE(IsWindow(control));
        EXPECT_EQ(IsWindowVisible(control) != FALSE, !c.fits) << c.height;
        if (!c.fits) {
            RECT r{};
            // Windows reports the rectangle in screen coordinates. Both corners are converted to
            // the VM window's client area, the system in which the bar's own position is given.
            GetWindowRect(control, &r);
            POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
            ScreenToClient(g_vmWindow, &topLeft);
            ScreenToClient(g_vmWindow, &bottomRight);
            r = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
            const TevRect b = {TevComponent_getX(bar), TevComponent_getY(bar), TevComponent_getWidth(bar),
                               TevComponent_getHeight(bar)};
            // Compared as vectors, so that a failure prints the four numbers together.
            EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right - r.left, r.bottom - r.top}),
                      (std::vector<int32_t>{b.x, b.y, b.width, b.height}));
            // Within the list's frame, from its top to its bottom.
            EXPECT_EQ(b.y, 10 + 2);
            // For the height 66 the bar runs from y 12 for 62 pixels, leaving 2 for the frame at
            // either end.
            EXPECT_EQ(b.height, c.height - 4);
            // Drawn: the frame round the track and a bevelled thumb at the top.
            const Strings rows = Grid(b.x, b.y, b.width, b.height, kLegend);
            EXPECT_EQ(rows.front(), std::string(static_cast<size_t>(b.width), 'l'));
            // Second row: the light grey frame, the white upper edge of the thumb, its black right
            // edge and the frame again, 1 + (width - 3) + 1 + 1 pixels.
            EXPECT_EQ(rows[1], "l" + std::string(static_cast<size_t>(b.width - 3), 'w') + "kl");
            // Grey from frame to frame just above the bottom means that the track shows there and
            // the thumb ends higher up.
            EXPECT_EQ(rows[rows.size() - 2], "l" + std::string(static_cast<size_t>(b.width - 2), 'g') + "l");
            EXPECT_EQ(rows.back(), std::string(static_cast<size_t>(b.width), 'l'));
        }
        TevComponent_hide(list);
        TevImplicitList_destroy(list);
    }
}

}  // namespace
}  // namespace tev_test
