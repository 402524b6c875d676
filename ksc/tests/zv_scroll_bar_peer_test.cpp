/*
 * Drives the scroll bar peer of component 7 and checks what it leaves in the Win32 control, the
 * fake component, the toolkit call list and the trace. Most tests send numbered events: 29 creates
 * the control and stores a pointer to its handle in the component's peerData, 30 destroys it and
 * clears that field, and the other events act on the control in between. The window map, the
 * scroll handler, the value record and the window procedure are also called directly.
 */
#include "zv_scroll_bar_peer.h"

#include "peer_test_fixture.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using peer_test::C;
using peer_test::g_toolkitCalls;
using peer_test::g_vmWindow;

class ScrollBarPeer : public peer_test::PeerFixture {
protected:
    void SetUp() override
    {
        PeerFixture::SetUp();
        ZvScrollBarPeerReset();
    }
    void TearDown() override
    {
        // The peer's own state goes first, while the fixture it was used with is still up; SetUp
        // runs in the opposite order.
        ZvScrollBarPeerReset();
        PeerFixture::TearDown();
    }

    int32_t Event(int32_t code, int32_t p1 = 0, int32_t p2 = 0)
    {
        const ZvPeerEvent e{7, code, p1, p2, 0, 0};
        return ZvScrollBarPeerOnEvent(&e);
    }
    // peerData holds the address of a handle, not the handle itself, so this may be called only
    // between events 29 and 30; at zero it would dereference null.
    HWND Control() { return *reinterpret_cast<HWND*>(static_cast<uintptr_t>(C(7).peerData)); }
};

TEST_F(ScrollBarPeer, CreationMakesAHiddenControlAtTheRightEdge)
{
    EXPECT_EQ(Event(29), 0);
    ASSERT_NE(C(7).peerData, 0u);
    HWND bar = Control();
    EXPECT_FALSE(IsWindowVisible(bar));
    EXPECT_EQ(GetParent(bar), g_vmWindow);
    RECT client{}, r{};
    GetClientRect(g_vmWindow, &client);
    GetWindowRect(bar, &r);
    POINT topLeft{r.left, r.top};
    ScreenToClient(g_vmWindow, &topLeft);
    // Moves the bottom edge by the same distance as the top and must run before r.top is
    // overwritten. With a screen top of 130, a bottom of 424 and a client top of 0, bottom becomes
    // 294 and the height is kept. r.right stays in screen coordinates and is not used below.
    r.bottom -= r.top - topLeft.y;
    r.left = topLeft.x;
    r.top = topLeft.y;
    const int width = GetSystemMetrics(SM_CXVSCROLL);
    EXPECT_EQ(r.left, client.right - width);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom - r.top, client.bottom - 26);
    EXPECT_EQ(ZvScrollBarMapFind(bar), 7);
    EXPECT_EQ(Event(20), width);

    // Painting shows it and makes it current; hiding hides it again.
    Event(14);
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(ZvScrollBarGetWindow(), bar);
    Event(15);
    EXPECT_FALSE(IsWindowVisible(bar));

    // Page, maximum and value land in the control's own scroll information.
    Event(31, 20, 10);
    Event(32, 300, 100);
    Event(33, 42, 0);
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(bar, SB_CTL, &si);
    EXPECT_EQ(si.nPage, 20u);
    EXPECT_EQ(si.nMax, 300);
    EXPECT_EQ(si.nPos, 42);

    // Destruction removes it everywhere, the current scroll bar included.
    Event(30);
    EXPECT_FALSE(IsWindow(bar));
    EXPECT_EQ(ZvScrollBarMapCount(), 0);
    EXPECT_EQ(ZvScrollBarGetWindow(), nullptr);
    EXPECT_EQ(C(7).peerData, 0u);
}

// The VM thread's events act on the control through the window's thread,
// which pumps messages meanwhile.
TEST_F(ScrollBarPeer, EventsFromTheVmThreadActThroughTheWindowThread)
{
    // Handshake between the threads: 1 means the control exists and has its value, 2 that the
    // checks on it are done, 3 that it is destroyed.
    std::atomic<int> step{0};
    std::thread vm([&] {
        Event(29);
        Event(33, 7, 0);
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        Event(30);
        step = 3;
    });
    ASSERT_TRUE(peer_test::PumpUntil(step, 1));
    HWND bar = Control();
    EXPECT_EQ(GetWindowThreadProcessId(bar, nullptr), GetCurrentThreadId());
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 7);
    step = 2;
    // Pumps until the destruction is through before joining; a plain join would block the thread
    // that has to carry out event 30.
    EXPECT_TRUE(peer_test::PumpUntil(step, 3));
    vm.join();
    EXPECT_FALSE(IsWindow(bar));
}

TEST_F(ScrollBarPeer, StyleWithoutPeerGetsNoControlAndNoWidth)
{
    // Set before event 29, because creation is where the style decides whether a control is made.
    C(7).style = ZV_SCROLL_BAR_NO_PEER_STYLE;
    Event(29);
    EXPECT_EQ(C(7).peerData, 0u);
    EXPECT_EQ(Event(20), 0);
    // The other events find no control and do nothing.
    for (int32_t code : {14, 15, 31, 32, 33, 0, 30})
        EXPECT_EQ(Event(code, 5, 5), 0) << code;
}

TEST_F(ScrollBarPeer, DeletionAndHideTraceByAppearanceStyle)
{
    const struct {
        // Hiding and deleting name styles differently: 260 has a name of its own when hidden but
        // is "default" when deleted.
        int32_t style;
        const char16_t* deleting;
        const char16_t* hide;
    } cases[] = {
        {262, u"ScrollBarEvtDeleting QG_AS_MIDP_LIST_IMPLICIT\n", u"com_event_hide QG_AS_MIDP_LIST_IMPLICIT\n"},
        {277, u"ScrollBarEvtDeleting QG_AS_MIDP_ALERT\n", u"com_event_hide QG_AS_MIDP_ALERT\n"},
        {278, u"ScrollBarEvtDeleting QG_AS_MIDP_SCREEN_SCROLLBAR\n",
         u"com_event_hide QG_AS_MIDP_SCREEN_SCROLLBAR\n"},
        {260, u"ScrollBarEvtDeleting default\n", u"com_event_hide QG_AS_MIDP_LIST_EXCLUSIVE\n"},
        {1, u"ScrollBarEvtDeleting default\n", u"com_event_hide other component\n"},
    };
    for (const auto& c : cases) {
        C(7).style = c.style;
        Event(29);
        // Capture starts after creation, so the counts cover just the hide and the deletion.
        utils_test::TraceCapture trace;
        Event(15);
        Event(30);
        EXPECT_EQ(trace.Count(c.hide), 1) << c.style;
        // Deletion also writes a line with nothing after the space, whatever the style, besides
        // the one naming it.
        EXPECT_EQ(trace.Count(u"ScrollBarEvtDeleting \n"), 1);
        EXPECT_EQ(trace.Count(c.deleting), 1) << c.style;
    }
}

TEST_F(ScrollBarPeer, MapHoldsAThousandAndRemovesInPlace)
{
    // The handles are plain integers, not windows, since the map only stores and compares them.
    // Handle 3 maps to 1003.
    for (int i = 1; i <= ZV_SCROLL_BAR_MAP_SIZE; ++i)
        ASSERT_EQ(ZvScrollBarMapAdd(reinterpret_cast<HWND>(static_cast<uintptr_t>(i)), i + 1000), 1);
    // A full map refuses the entry with 0; the same handle is accepted below once a removal has
    // freed a place.
    EXPECT_EQ(ZvScrollBarMapAdd(reinterpret_cast<HWND>(uintptr_t{5000}), 1), 0);
    ZvScrollBarMapRemove(reinterpret_cast<HWND>(uintptr_t{2}));
    EXPECT_EQ(ZvScrollBarMapCount(), ZV_SCROLL_BAR_MAP_SIZE - 1);
    EXPECT_EQ(ZvScrollBarMapFind(reinterpret_cast<HWND>(uintptr_t{2})), 0);
    EXPECT_EQ(ZvScrollBarMapFind(reinterpret_cast<HWND>(uintptr_t{3})), 1003);
    EXPECT_EQ(ZvScrollBarMapAdd(reinterpret_cast<HWND>(uintptr_t{5000}), 1), 1);
}

TEST_F(ScrollBarPeer, ScrollCodesStepClampAndStopAtTheToolkitMaximum)
{
    // Control range 0..100 with page 10 (last position 91); the toolkit's
    // visible amount is 10.
    const struct {
        // Zero sets no toolkit limit, as those rows still reach 91. With 50, a line step from 40
        // would give 55, so the position stays at 40 instead of being clamped to 50.
        int32_t tevMax;
        int start;
        // The low word is the scroll code and the high word the thumb position. A line moves by 15
        // and a page by 10, so 85 plus a line is 100, clamped to 100 - 10 + 1 = 91.
        WPARAM code;
        int expected;
    } cases[] = {
        {0, 0, SB_LINEDOWN, 15},
        {0, 5, SB_LINEUP, 0},
        {0, 85, SB_LINEDOWN, 91},
        {0, 30, SB_PAGEUP, 20},
        {0, 30, SB_PAGEDOWN, 40},
        {0, 0, MAKEWPARAM(SB_THUMBTRACK, 60), 60},
        {0, 0, MAKEWPARAM(SB_THUMBPOSITION, 200), 91},
        {0, 33, SB_ENDSCROLL, 33},
        {50, 40, SB_LINEDOWN, 40},  // 55 would pass the toolkit's maximum
    };
    for (const auto& c : cases) {
        // A fresh component keeps one case's value and maximum from reaching the next; it must
        // precede the maxValue assignment, which it would otherwise wipe.
        C(7) = peer_test::FakeComponent{};
        C(7).maxValue = c.tevMax;
        Event(29);
        HWND bar = Control();
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 10, c.start, 0};
        SetScrollInfo(bar, SB_CTL, &si, FALSE);
        ScrollBar_OnVscroll(bar, c.code);
        EXPECT_EQ(GetScrollPos(bar, SB_CTL), c.expected) << c.start << " " << c.code;
        Event(30);
    }
}

TEST_F(ScrollBarPeer, AChosenValueIsAppliedOnTheVmThreadWithTwoNotifications)
{
    // Element 1 is the component and element 3 the chosen value. No control is created here, and
    // the toolkit must be updated before either notification.
    const int32_t record[7] = {0, 7, 0x10004, 45, 0, 0, 0};
    ZvScrollBarPeerApplyValue(record);
    EXPECT_EQ(g_toolkitCalls, (std::vector<std::string>{"update 7 45", "notify 7 65536 0", "notify 7 65545 45"}));
}

TEST_F(ScrollBarPeer, WindowProcedureTracesTheMessagesItWatches)
{
    Event(29);
    HWND bar = Control();
    utils_test::TraceCapture trace;
    SendMessageW(bar, WM_KEYDOWN, 0x26, 0x1);
    SendMessageW(bar, WM_CHAR, 'a', 0);
    char expected[96];
    // The trace prints the handle as eight hex digits, hence the cut to 32 bits; 0x0100 is
    // WM_KEYDOWN itself.
    std::snprintf(expected, sizeof expected,
                  "ScrollBar_WndProc: WM_KEYDOWN(0x%08X, 0x0100 0x00000026 0x00000001)\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(bar)));
    EXPECT_EQ(trace.Count(std::u16string(expected, expected + std::strlen(expected))), 1);
    EXPECT_EQ(trace.Count(u"ScrollBar_WndProc: WM_CHAR"), 0);
    Event(30);
}

}  // namespace
