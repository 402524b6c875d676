// The tap-and-hold recogniser, with the pen's messages posted on a virtual
// clock: their time stamps, not when they are read, tell a tap from a hold.
#include "device_root.h"
#include "shell/control.h"
#include "time/clock.h"
#include "user/user_state.h"
#include "wait_until.h"

#include <windows.h>
#include <aygshell.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const int kHold = int(platform::shell::control::TapAndHoldMs());
constexpr POINT kDown{40, 30};
DWORD g_flags = SHRG_RETURNCMD;
DWORD g_gesture = 0;

// Asks the recogniser as the manager's list does, while it handles the pen
// going down (and, here, a key).
LRESULT CALLBACK ListProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m != WM_LBUTTONDOWN && m != WM_KEYDOWN)
        return DefWindowProcW(h, m, w, l);
    SHRGINFO gesture{sizeof gesture, h, kDown, g_flags};
    g_gesture = SHRecognizeGesture(&gesture);
    return 0;
}

class Gesture : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::time::EnableVirtualClock(1000000);
        WNDCLASSW wc{};
        wc.lpfnWndProc = ListProc;
        wc.lpszClassName = u"PenTarget";
        RegisterClassW(&wc);
        list_ = CreateWindowExW(0, u"PenTarget", u"", WS_VISIBLE, 0, 26, 240, 268, nullptr, nullptr, nullptr,
                                nullptr);
        // The clock stands still unless a test moves it: a recogniser that
        // waits where it should not would wait for ever. After the bound the
        // clock moves on, so that the wait ends (as a hold, which the test
        // reports) instead.
        watchdog_ = std::thread([this] {
            std::unique_lock<std::mutex> guard(lock_);
            while (!ended_.wait_for(guard, test_support::kWaitBound, [this] { return done_; })) {
                guard.unlock();
                platform::time::AdvanceVirtualClock(kHold);
                guard.lock();
            }
        });
    }
    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        ended_.notify_all();
        watchdog_.join();
        platform::time::DisableVirtualClock();
    }

    // A pen message stamped now, or at `time` as one made in another process.
    void Pen(UINT msg, int dx = 0, int dy = 0, DWORD time = 0)
    {
        const MSG m{list_, msg, msg == WM_LBUTTONUP ? 0u : 1u, MAKELPARAM(kDown.x + dx, kDown.y + dy), time, {}};
        ASSERT_TRUE(platform::user::PostToLocalThread(GetWindowThreadProcessId(list_, nullptr), m));
    }
    // Takes the first message (the pen's down) from the queue and handles
    // it, as the window's loop does: what the recogniser said.
    DWORD Recognise(DWORD flags = SHRG_RETURNCMD)
    {
        g_flags = flags;
        g_gesture = 0xFFFF;
        MSG m;
        EXPECT_TRUE(PeekMessageW(&m, list_, 0, 0, PM_REMOVE));
        DispatchMessageW(&m);
        return g_gesture;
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
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;  // under lock_
    std::thread watchdog_;
};

// What the pen does after it went down: after `after` ms on the device's
// clock a message, `dx` and `dy` pixels from where it went down (or, with
// no message, only the time passing); a message stamped before the down
// (`after` negative) is read after it.
struct Step {
    int after;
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
        {"a hold, lifted after the menu shows",
         {{kHold + 100, WM_LBUTTONUP, 0, 0}},
         GN_CONTEXTMENU,
         {WM_LBUTTONUP}},
        {"a hold with the pen's jitter",
         {{100, WM_MOUSEMOVE, 3, -2}, {200, WM_MOUSEMOVE, -5, 5}, {kHold, WM_LBUTTONUP, 0, 0}},
         GN_CONTEXTMENU,
         {WM_LBUTTONUP}},
        {"a drag",
         {{100, WM_MOUSEMOVE, 2, 0}, {120, WM_MOUSEMOVE, 6, 0}, {140, WM_LBUTTONUP, 6, 0}},
         0,
         {WM_MOUSEMOVE, WM_LBUTTONUP}},
        {"a move once the hold is done", {{kHold, WM_MOUSEMOVE, 40, 0}}, GN_CONTEXTMENU, {WM_MOUSEMOVE}},
        // A window too busy to look until long after the lift.
        {"a tap read late", {{100, WM_LBUTTONUP, 0, 0}, {3 * kHold, 0, 0, 0}}, 0, {WM_LBUTTONUP}},
        {"a move stamped before the pen went down", {{-50, WM_MOUSEMOVE, 40, 0}}, 0, {WM_MOUSEMOVE}},
    };
    for (const auto& c : kCases) {
        const DWORD down = GetTickCount();
        Pen(WM_LBUTTONDOWN, 0, 0, down);
        int at = 0;
        for (const Step& step : c.steps) {
            if (step.after > at) {
                platform::time::AdvanceVirtualClock(DWORD(step.after - at));
                at = step.after;
            }
            if (step.msg != 0)
                Pen(step.msg, step.dx, step.dy, down + DWORD(step.after));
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
    } kCases[] = {{100, true, 0}, {DWORD(kHold), false, GN_CONTEXTMENU}};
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

// Asked while it handles no pen going down on the window (a key, or once
// the pen's down was handled), or for a gesture reported other than as the
// result, it recognises nothing and does not wait.
TEST_F(Gesture, NothingIsRecognisedWithoutThePenGoingDownOnTheWindow)
{
    PostMessageW(list_, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(Recognise(), 0u);

    Pen(WM_LBUTTONDOWN);
    platform::time::AdvanceVirtualClock(kHold);
    EXPECT_EQ(Recognise(), DWORD(GN_CONTEXTMENU));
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
