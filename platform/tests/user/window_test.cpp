/*
 * Checks window creation and destruction, geometry, z-order, focus, painting, registered messages,
 * rotation, pen and key input and soft-key bars through the calls a program would make. Many tests
 * create recorder windows, act on them and compare user_test::Log() with the exact messages
 * expected, in order. Sent messages are in the log as soon as the call returns, while posted
 * messages, paints and injected input need a PeekMessageW loop first. Coordinates rest on a 240 by
 * 320 screen whose work area starts at y 26.
 */
#include "user_test_util.h"

#include "device_root.h"
#include "user/control.h"
#include "user/menu_bar.h"

#include <winreg.h>

#include <windows.h>
#include <commctrl.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using user_test::Log;
using user_test::Seen;

namespace {

class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log, the watch list and the hook outlive a test, so leftovers would show up in the
        // next one. With an empty list only messages from WM_USER up are logged.
        Log().clear();
        user_test::Watch({});
        user_test::SetHook(nullptr);
    }
    // Lives from before SetUp until after the test body, so it surrounds the windows a test makes.
    test_support::DeviceRoot root_;
};

TEST_F(Windows, CreateSendsCreateWithTheCreateStructAndFindWindowFindsIt)
{
    // Static because the hook is a plain function pointer: the lambda cannot capture locals.
    static LPVOID seenParam;
    static std::u16string seenName;
    user_test::SetHook([](HWND, UINT m, WPARAM, LPARAM l, bool*) -> LRESULT {
        if (m == WM_CREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
            seenParam = cs->lpCreateParams;
            seenName = cs->lpszName;
        }
        // The handled flag is left alone, so this 0 is dropped and the message goes on to its
        // default handling.
        return 0;
    });
    user_test::RegisterRecorder();
    int param = 0;
    // The class was registered as "Recorder": class names match whatever their case, here and in
    // FindWindowW below.
    HWND w = CreateWindowExW(0, u"recorder", u"Moltra_VM", WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, nullptr, &param);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(seenParam, &param);
    EXPECT_EQ(seenName, u"Moltra_VM");
    EXPECT_FALSE(IsWindowVisible(w));
    EXPECT_FALSE(IsWindowEnabled(w));
    EXPECT_EQ(FindWindowW(u"RECORDER", nullptr), w);
    EXPECT_EQ(FindWindowW(nullptr, u"Moltra_VM"), w);
    EXPECT_EQ(FindWindowW(u"Recorder", u"other"), nullptr);
    // The CE trick: hwnd|1 names the same window.
    EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(w) | 1)));
    RECT r;
    GetWindowRect(w, &r);
    // CW_USEDEFAULT resolved to the height of the work area, 26 to 320.
    EXPECT_EQ(r.top, 26);
    EXPECT_EQ(r.bottom, 320);
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(Windows, DestroyGoesToTheWindowThenItsChildren)
{
    user_test::Watch({WM_DESTROY});
    HWND parent = user_test::CreateRecorder(u"p");
    HWND c1 = user_test::CreateRecorder(u"c1", parent);
    HWND c2 = user_test::CreateRecorder(u"c2", parent);
    // Children in creation order.
    EXPECT_EQ(GetWindow(parent, GW_CHILD), c1);
    // Children come oldest first, unlike top-level windows, where a new one goes in front of the
    // older ones.
    EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c2);
    EXPECT_EQ(GetWindow(c2, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetParent(c2), parent);
    EXPECT_TRUE(IsChild(parent, c2));
    // WM_CLOSE through DefWindowProcW destroys the window.
    SendMessageW(parent, WM_CLOSE, 0, 0);
    // No pumping is needed: the whole destruction runs inside the SendMessageW call.
    std::vector<Seen> expected = {{parent, WM_DESTROY, 0, 0}, {c1, WM_DESTROY, 0, 0}, {c2, WM_DESTROY, 0, 0}};
    EXPECT_EQ(Log(), expected);
    for (HWND h : {parent, c1, c2})
        EXPECT_FALSE(IsWindow(h));
}

LRESULT CALLBACK Subclass(HWND h, UINT m, WPARAM w, LPARAM l);
WNDPROC g_old;
// Forwards through g_old, so g_old must hold the previous procedure before a message arrives here.
// The test stores it straight from the SetWindowLongW call that installs this one.
LRESULT CALLBACK Subclass(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_USER + 1)
        return 1000 + CallWindowProcW(g_old, h, m, w, l);
    return CallWindowProcW(g_old, h, m, w, l);
}

TEST_F(Windows, SubclassingAndLongValues)
{
    HWND w = user_test::CreateRecorder(u"s");
    g_old = reinterpret_cast<WNDPROC>(SetWindowLongW(w, GWL_WNDPROC, LONG(Subclass)));
    ASSERT_NE(g_old, nullptr);
    // The recorder answers 1 * 100 + 5 = 105 and Subclass adds 1000.
    EXPECT_EQ(SendMessageW(w, WM_USER + 1, 5, 0), 1105);
    // The call returns the previous value, which is 0 in a new window.
    EXPECT_EQ(SetWindowLongW(w, GWL_USERDATA, 77), 0);
    EXPECT_EQ(GetWindowLongW(w, GWL_USERDATA), 77);
    LONG style = GetWindowLongW(w, GWL_STYLE);
    SetWindowLongW(w, GWL_STYLE, style | WS_VSCROLL);
    RECT rc;
    GetClientRect(w, &rc);
    // The window is 100 wide without a border, and the vertical scroll bar just switched on takes
    // 13 of that, leaving 87.
    EXPECT_EQ(rc.right, 100 - 13);
    SetWindowTextW(w, u"new title");
    char16_t buf[32];
    // The length leaves out the terminator: "new title" counts 9.
    EXPECT_EQ(GetWindowTextW(w, buf, 32), 9);
    EXPECT_EQ(std::u16string(buf), u"new title");
    // A buffer of 4 holds three characters and the terminator, so the title is cut to "new" and 3
    // is returned.
    EXPECT_EQ(GetWindowTextW(w, buf, 4), 3);
    EXPECT_EQ(std::u16string(buf), u"new");
    EXPECT_EQ(FindWindowW(nullptr, u"new title"), w);
}

TEST_F(Windows, ChildGeometryIsRelativeToTheParentClient)
{
    HWND p = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 10, 30, 200, 200, nullptr, nullptr, nullptr, nullptr);
    HWND c = CreateWindowExW(0, u"STATIC", u"", WS_CHILD, 5, 6, 50, 40, p, nullptr, nullptr, nullptr);
    RECT r;
    GetWindowRect(c, &r);
    // Parent origin plus child offset: 10 + 5 = 15 and 30 + 6 = 36. The far edges add the size: 15
    // + 50 = 65 and 36 + 40 = 76.
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.top, 36);
    EXPECT_EQ(r.right, 65);
    EXPECT_EQ(r.bottom, 76);
    MoveWindow(c, 0, 0, 20, 20, TRUE);
    POINT pt{1, 2};
    ClientToScreen(c, &pt);
    // The child now sits at the parent's origin (10, 30), so its point (1, 2) is (11, 32) on the
    // screen.
    EXPECT_EQ(pt.x, 11);
    EXPECT_EQ(pt.y, 32);
}

TEST_F(Windows, ActivationAndFocusCarryTheOtherWindow)
{
    user_test::Watch({WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS});
    HWND a = user_test::CreateRecorder(u"a");
    HWND b = user_test::CreateRecorder(u"b");
    // WS_VISIBLE given as the show command means "show".
    ShowWindow(a, int(WS_VISIBLE));
    EXPECT_TRUE(IsWindowVisible(a));
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    // Showing the first window already logged activation and focus messages. Dropping them leaves
    // just the switch from a to b.
    Log().clear();
    // The handle with its low bit set is accepted here too, while the log and GetForegroundWindow
    // give the plain handle.
    ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(b) | 1)));
    EXPECT_EQ(GetForegroundWindow(), b);
    // Both activation messages come before the focus pair, and in each pair the window that loses
    // comes first.
    std::vector<Seen> expected = {
        {a, WM_ACTIVATE, WA_INACTIVE, LPARAM(b)},
        {b, WM_ACTIVATE, WA_ACTIVE, LPARAM(a)},
        {a, WM_KILLFOCUS, WPARAM(b), 0},
        {b, WM_SETFOCUS, WPARAM(a), 0},
    };
    EXPECT_EQ(Log(), expected);
    EXPECT_TRUE(SetForegroundWindow(GetDesktopWindow()));
    EXPECT_EQ(GetForegroundWindow(), GetDesktopWindow());
}

TEST_F(Windows, SetWindowPosPlacesAWindowBehindTheOneNamed)
{
    HWND a = user_test::CreateRecorder(u"a");
    HWND b = user_test::CreateRecorder(u"b");
    HWND c = user_test::CreateRecorder(u"c");  // newest on top: c, b, a
    ASSERT_TRUE(SetWindowPos(c, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    // With c moved behind a, the order is b, a, c.
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), c);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
    // Raising a alone turns b, a, c into a, b, c: the others keep their relative order.
    ASSERT_TRUE(SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    std::vector<HWND> order;
    // The walk goes over the top-level windows and may meet ones this test did not make, so those
    // are skipped.
    for (HWND h = GetWindow(a, GW_HWNDFIRST); h; h = GetWindow(h, GW_HWNDNEXT))
        if (h == a || h == b || h == c)
            order.push_back(h);
    EXPECT_EQ(order, (std::vector<HWND>{a, b, c}));
}

TEST_F(Windows, PaintComesWhenTheQueueIsEmptyWithEraseFirst)
{
    user_test::Watch({WM_PAINT, WM_ERASEBKGND});
    HWND w = user_test::CreateRecorder(u"p");
    InvalidateRect(w, nullptr, TRUE);
    // Posted after the invalidation, yet handled before the paint, because WM_PAINT waits until no
    // posted message is left.
    PostMessageW(w, WM_USER, 0, 0);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    std::vector<UINT> order;
    for (const Seen& s : Log())
        order.push_back(s.msg);
    // The erase is sent while WM_PAINT is being handled, and the recorder logs on entry, so
    // WM_PAINT stands before it.
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_PAINT, WM_ERASEBKGND}));
    // UpdateWindow paints at once, and only an invalid window.
    Log().clear();
    // The loop's paint validated the window, so there is nothing to do here.
    UpdateWindow(w);
    EXPECT_TRUE(Log().empty());
    // FALSE asks for no erase, which is why the log then holds a single entry.
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].msg, UINT(WM_PAINT));
    // The direct paint used up the invalid area, so no second WM_PAINT may be waiting.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

// Scrolling a window's contents with its children moves them and has them
// paint again at their new place, over the parent's repainted area.
TEST_F(Windows, ScrolledChildrenMoveAndPaintAgain)
{
    HWND p = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 30, 200, 200, nullptr, nullptr, nullptr, nullptr);
    HWND c = CreateWindowExW(0, u"STATIC", u"", WS_CHILD, 5, 60, 50, 20, p, nullptr, nullptr, nullptr);
    // Clears the update areas left from creation, so the ones found at the end come from the
    // scroll.
    UpdateWindow(p);
    UpdateWindow(c);
    EXPECT_EQ(ScrollWindowEx(p, 0, -40, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE), 2);
    RECT r{};
    GetWindowRect(c, &r);
    // The child was at y 60 in the parent and moved up by 40, giving 20 below the parent's top at
    // 30.
    EXPECT_EQ(r.top, 30 + 20);
    EXPECT_TRUE(GetUpdateRect(p, nullptr, FALSE));
    EXPECT_TRUE(GetUpdateRect(c, nullptr, FALSE));
}

TEST_F(Windows, RegisteredMessagesShareIdsAndIgnoreCase)
{
    UINT a = RegisterWindowMessageW(u"MoltraDaemon/MsgNotify");
    UINT b = RegisterWindowMessageW(u"moltradaemon/msgnotify");
    UINT c = RegisterWindowMessageW(u"Other");
    // Registered ids start at 0xC000, above WM_USER, so the recorder logs them without their being
    // watched.
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // An empty name is refused, and 0 is the failure value.
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

TEST_F(Windows, MetricsComeFromTheProfile)
{
    // The unrotated screen is upright. The positions used in the pen and soft-key tests depend on
    // this size.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 13);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.top, 26);
    EXPECT_EQ(work.bottom, 320);
}

TEST_F(Windows, RotationSwapsTheScreenWritesTheAngleAndTellsTheWindows)
{
    user_test::Watch({WM_SETTINGCHANGE});
    HWND w = user_test::CreateRecorder(u"rot");
    ASSERT_TRUE(platform::user::control::Rotate(90));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\GDI\\Rotation", 0, 0, &key), ERROR_SUCCESS);
    // The size goes in as the room in angle, 4 bytes, and comes back as the bytes stored.
    DWORD angle = 0, size = 4, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Angle", nullptr, &type, reinterpret_cast<BYTE*>(&angle), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(angle, 90u);
    // Nothing was pumped, so the message must have been sent before Rotate returned. The window
    // was never shown and still gets it.
    std::vector<Seen> expected = {{w, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0}};
    EXPECT_EQ(Log(), expected);
    ASSERT_TRUE(platform::user::control::Rotate(180));
    // At 180 degrees the screen is upright again, so the width is back to 240.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    EXPECT_FALSE(platform::user::control::Rotate(45));
}

// The window the pen goes down on takes its moves and its lift wherever
// they land; the next stroke goes to the window under it again.
TEST_F(Windows, InjectedPenStaysWithTheWindowItWentDownOnAndKeysGoToTheFocus)
{
    namespace control = platform::user::control;
    user_test::Watch({WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP, WM_KEYDOWN, WM_KEYUP});
    user_test::RegisterRecorder();
    HWND top = CreateWindowExW(0, u"Recorder", u"top", WS_POPUP | WS_VISIBLE, 0, 26, 240, 100, nullptr, nullptr,
                               nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"Recorder", u"child", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top, nullptr,
                                 nullptr, nullptr);
    HWND taken = nullptr;
    // The child's origin on the screen is (10, 36): its offset (10, 10) plus the top window's (0,
    // 26). The pen at (20, 46) is thus (10, 10) in the child.
    ASSERT_TRUE(control::InjectPen(control::PenAction::Down, 20, 46, &taken));
    EXPECT_EQ(taken, child);
    // The child ends at x 60, so this point lies over the top window, but the child still gets it
    // as (90, 10).
    ASSERT_TRUE(control::InjectPen(control::PenAction::Move, 100, 46));
    ASSERT_TRUE(control::InjectPen(control::PenAction::Up, 100, 200));  // below every window but the desktop
    // The earlier lift ended the child's hold, so this stroke is aimed afresh and hits the top
    // window at (100, 46 - 26) = (100, 20).
    ASSERT_TRUE(control::InjectPen(control::PenAction::Down, 100, 46));
    ASSERT_TRUE(control::InjectPen(control::PenAction::Up, 100, 46));
    // Keys go to the focus window and not to the one under the pen, so the focus is set
    // explicitly.
    SetFocus(top);
    ASSERT_TRUE(control::InjectKey(VK_SHIFT, control::KeyAction::Click));
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    // Mouse positions are relative to the receiving window, so the lift at (100, 200) reads (90,
    // 164). Key messages carry a repeat count of 1 and the scan code from bit 16; the key-up also
    // sets bits 30 and 31. The u suffixes keep the shift into bit 31 unsigned.
    std::vector<Seen> expected = {
        {child, WM_LBUTTONDOWN, 1, MAKELPARAM(10, 10)},
        {child, WM_MOUSEMOVE, 1, MAKELPARAM(90, 10)},
        {child, WM_LBUTTONUP, 0, MAKELPARAM(90, 164)},
        {top, WM_LBUTTONDOWN, 1, MAKELPARAM(100, 20)},
        {top, WM_LBUTTONUP, 0, MAKELPARAM(100, 20)},
        {top, WM_KEYDOWN, VK_SHIFT, LPARAM(1 | (0x47 << 16))},
        {top, WM_KEYUP, VK_SHIFT, LPARAM(1u | (0x47u << 16) | (1u << 30) | (1u << 31))},
    };
    EXPECT_EQ(Log(), expected);
    // The top window ends at y 126, so neither this point nor the next is over it, and with no
    // stroke under way the pen has no taker.
    EXPECT_FALSE(control::InjectPen(control::PenAction::Down, 5, 300));  // only the shell's bar there
    EXPECT_FALSE(control::InjectPen(control::PenAction::Down, 5, 250));  // only the desktop there
}

// A tap on a soft key presses it; a pen that slid off the key before it
// lifted, or a lift whose down was not on the bar, presses nothing.
TEST_F(Windows, ASoftKeyIsPressedOnlyByThePenGoingDownAndLiftingOnIt)
{
    namespace control = platform::user::control;
    using control::PenAction;
    user_test::Watch({WM_COMMAND});
    user_test::RegisterRecorder();
    HWND owner = user_test::CreateRecorder(u"owner");
    ShowWindow(owner, SW_SHOWNA);  // its bar shows only while it does
    HWND bar = CreateWindowExW(0, u"menu_worker", u"", WS_POPUP | WS_VISIBLE, 0, 294, 240, 26, owner, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    // The ids 201 and 202 come back as the wParam of the WM_COMMAND that the owner receives.
    platform::user::SetMenuBarButtons(bar, {{201, TBSTATE_ENABLED, u"Exit"}, {202, TBSTATE_ENABLED, u"Menu"}});
    const struct {
        const char* what;
        // Points are screen positions. The bar covers y 294 to 320; x 60 lies in its left half and
        // x 180 in its right.
        std::vector<std::pair<PenAction, POINT>> stroke;
        std::vector<WPARAM> pressed;
    } kCases[] = {
        {"a tap on the left key", {{PenAction::Down, {60, 300}}, {PenAction::Up, {62, 304}}}, {201}},
        {"a tap on the right key", {{PenAction::Down, {180, 300}}, {PenAction::Up, {180, 300}}}, {202}},
        {"slid to the other key",
         {{PenAction::Down, {60, 300}}, {PenAction::Move, {180, 300}}, {PenAction::Up, {180, 300}}},
         {}},
        {"slid up off the bar",
         {{PenAction::Down, {180, 300}}, {PenAction::Move, {180, 200}}, {PenAction::Up, {180, 200}}},
         {}},
        {"a lift alone", {{PenAction::Up, {60, 300}}}, {}},
    };
    for (const auto& c : kCases) {
        // Without this a press from one case would be counted in the next.
        Log().clear();
        // The lift alone must be accepted as well, so that case shows the bar ignoring it rather
        // than the injection failing.
        for (const auto& [action, at] : c.stroke)
            ASSERT_TRUE(control::InjectPen(action, at.x, at.y)) << c.what;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        std::vector<WPARAM> pressed;
        // Keeps commands sent to the owner, in order; an empty result means that no key was
        // pressed.
        for (const Seen& seen : Log())
            if (seen.hwnd == owner && seen.msg == WM_COMMAND)
                pressed.push_back(seen.wParam);
        EXPECT_EQ(pressed, c.pressed) << c.what;
    }
}

// The shell shows a window's soft-key bar only while the window shows: a
// bar made while its window is hidden waits for it, goes when the window is
// hidden and comes back with it; a bar its program hid stays hidden.
TEST_F(Windows, ASoftKeyBarShowsOnlyWhileItsWindowShows)
{
    // Made without WS_VISIBLE, so the bar below starts with a hidden owner although it asks to be
    // visible itself.
    HWND owner = user_test::CreateRecorder(u"owner");
    HWND bar = CreateWindowExW(0, u"menu_worker", u"", WS_POPUP | WS_VISIBLE, 0, 294, 240, 26, owner, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    // Steps build on each other: each starts from the state the one before it left, so their order
    // matters. A null window means only look.
    const struct {
        const char* what;
        HWND window;
        int show;
        bool barShown;
    } kSteps[] = {
        {"made while its window is hidden", nullptr, 0, false},
        {"the window shown", owner, SW_SHOW, true},
        {"the window hidden", owner, SW_HIDE, false},
        {"the window shown again", owner, SW_SHOW, true},
        {"the window hidden once more", owner, SW_HIDE, false},
        {"hidden by its program meanwhile", bar, SW_HIDE, false},
        {"the window shown after that", owner, SW_SHOW, false},
    };
    // The sixth step hides a bar that is already out of sight. The last one shows that this
    // request was remembered: showing the owner no longer brings the bar back.
    for (const auto& step : kSteps) {
        if (step.window != nullptr)
            ShowWindow(step.window, step.show);
        EXPECT_EQ(IsWindowVisible(bar) != FALSE, step.barShown) << step.what;
    }
}

}  // namespace
