// The tap-and-hold recogniser, with the pen's messages posted on a virtual
// clock: their time stamps, not when they are read, tell a tap from a hold.
#include "device_root.h"
#include "shell/control.h"
#include "time/clock.h"

#include <windows.h>
#include <aygshell.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

const DWORD kHold = platform::shell::control::TapAndHoldMs();
constexpr POINT kDown{40, 30};

class Gesture : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::time::EnableVirtualClock(1000000);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"PenTarget";
        RegisterClassW(&wc);
        list_ = CreateWindowExW(0, u"PenTarget", u"", WS_VISIBLE, 0, 26, 240, 268, nullptr, nullptr, nullptr,
                                nullptr);
    }
    void TearDown() override { platform::time::DisableVirtualClock(); }

    void Pen(UINT msg, int dx = 0, int dy = 0)
    {
        ASSERT_TRUE(PostMessageW(list_, msg, msg == WM_LBUTTONUP ? 0 : 1, MAKELPARAM(kDown.x + dx, kDown.y + dy)));
    }
    // Takes the pen's down from the queue, as the window's loop does, and
    // asks the recogniser as the window's handler does.
    DWORD Recognise(DWORD flags = SHRG_RETURNCMD)
    {
        MSG m;
        EXPECT_TRUE(PeekMessageW(&m, list_, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
        SHRGINFO gesture{sizeof gesture, list_, kDown, flags};
        return SHRecognizeGesture(&gesture);
    }
    // The messages left for the window.
    std::vector<UINT> Left()
    {
        std::vector<UINT> left;
        MSG m;
        while (PeekMessageW(&m, list_, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE))
            left.push_back(m.message);
        return left;
    }

    test_support::DeviceRoot root_;
    HWND list_ = nullptr;
};

// What the pen does after it went down: after `after` ms on the device's
// clock a message, `dx` and `dy` pixels from where it went down.
struct Step {
    DWORD after;
    UINT msg;
    int dx;
    int dy;
};

TEST_F(Gesture, ThePensTimeStampsTellATapFromAHold)
{
    const struct {
        const char* what;
        std::vector<Step> steps;
        DWORD gesture;
        std::vector<UINT> left;
    } kCases[] = {
        {"a tap", {{100, WM_LBUTTONUP, 0, 0}}, 0, {WM_LBUTTONUP}},
        {"a hold, lifted after the menu shows", {{kHold + 100, WM_LBUTTONUP, 0, 0}}, GN_CONTEXTMENU, {WM_LBUTTONUP}},
        {"a hold with the pen's jitter",
         {{100, WM_MOUSEMOVE, 3, -2}, {200, WM_MOUSEMOVE, -5, 5}, {kHold, WM_LBUTTONUP, 0, 0}},
         GN_CONTEXTMENU,
         {WM_LBUTTONUP}},
        {"a drag", {{100, WM_MOUSEMOVE, 2, 0}, {120, WM_MOUSEMOVE, 6, 0}, {140, WM_LBUTTONUP, 6, 0}}, 0,
         {WM_MOUSEMOVE, WM_LBUTTONUP}},
        {"a move once the hold is done", {{kHold, WM_MOUSEMOVE, 40, 0}}, GN_CONTEXTMENU, {WM_MOUSEMOVE}},
    };
    for (const auto& c : kCases) {
        Pen(WM_LBUTTONDOWN);
        DWORD at = 0;
        for (const Step& step : c.steps) {
            platform::time::AdvanceVirtualClock(step.after - at);
            at = step.after;
            Pen(step.msg, step.dx, step.dy);
        }
        EXPECT_EQ(Recognise(), c.gesture) << c.what;
        EXPECT_EQ(Left(), c.left) << c.what;
    }
}

// A pen still down when the recogniser is asked: it waits for the lift, or
// for the hold time to pass.
TEST_F(Gesture, APenStillDownIsWatchedUntilItLiftsOrIsHeld)
{
    const struct {
        DWORD after;
        bool lifted;
        DWORD gesture;
    } kCases[] = {{100, true, 0}, {kHold, false, GN_CONTEXTMENU}};
    for (const auto& c : kCases) {
        Pen(WM_LBUTTONDOWN);
        std::thread pen([&] {
            platform::time::AdvanceVirtualClock(c.after);
            if (c.lifted)
                Pen(WM_LBUTTONUP);
        });
        EXPECT_EQ(Recognise(), c.gesture) << c.after;
        pen.join();
        EXPECT_EQ(Left(), c.lifted ? std::vector<UINT>{WM_LBUTTONUP} : std::vector<UINT>{}) << c.after;
    }
}

// Without a pen going down on the window, or asked for a gesture reported
// other than as the result, it recognises nothing and does not wait.
TEST_F(Gesture, NothingIsRecognisedWithoutThePenDownOnTheWindow)
{
    MSG m;
    PostMessageW(list_, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(PeekMessageW(&m, list_, 0, 0, PM_REMOVE));
    SHRGINFO gesture{sizeof gesture, list_, kDown, SHRG_RETURNCMD};
    EXPECT_EQ(SHRecognizeGesture(&gesture), 0u);

    Pen(WM_LBUTTONDOWN);
    EXPECT_EQ(Recognise(0), 0u);
    SetLastError(0);
    gesture.cbSize = sizeof gesture - 1;
    EXPECT_EQ(SHRecognizeGesture(&gesture), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

}  // namespace
