/*
 * Checks SetTimer, KillTimer and WM_TIMER delivery against a virtual clock, so that a test moves
 * time by exact milliseconds instead of sleeping. The fixture turns the clock on before each test
 * and off after it. A test then sets timers, advances the clock and pumps the queue to see which
 * ones came due.
 */
#include "user_test_util.h"

#include "device_root.h"
#include "time/clock.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

namespace {

class Timers : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::time::EnableVirtualClock(1000000);
        user_test::Log().clear();
        user_test::Watch({WM_TIMER});
    }
    void TearDown() override { platform::time::DisableVirtualClock(); }

    // Drains the queue, counting WM_TIMERs of each id.
    std::map<UINT_PTR, int> Drain()
    {
        // Keyed by wParam, the timer id. An id that did not fire has no entry, so an idle queue
        // gives an empty map.
        std::map<UINT_PTR, int> counts;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_TIMER)
                counts[m.wParam]++;
            DispatchMessageW(&m);
        }
        return counts;
    }
    test_support::DeviceRoot root_;
};

TEST_F(Timers, WindowTimersFollowTheVirtualClockAndCoalesce)
{
    HWND w = user_test::CreateRecorder(u"t");
    ASSERT_EQ(SetTimer(w, 1, 50, nullptr), 1u);
    ASSERT_EQ(SetTimer(w, 2, 2000, nullptr), 2u);
    EXPECT_TRUE(Drain().empty());
    // One short of timer 1's 50 ms: nothing is due until the next single millisecond.
    platform::time::AdvanceVirtualClock(49);
    EXPECT_TRUE(Drain().empty());
    platform::time::AdvanceVirtualClock(1);
    EXPECT_EQ(Drain(), (std::map<UINT_PTR, int>{{1, 1}}));
    // Far behind: still one WM_TIMER per timer.
    platform::time::AdvanceVirtualClock(5000);
    EXPECT_EQ(Drain(), (std::map<UINT_PTR, int>{{1, 1}, {2, 1}}));
    EXPECT_TRUE(KillTimer(w, 1));
    EXPECT_FALSE(KillTimer(w, 1));
    platform::time::AdvanceVirtualClock(2000);
    EXPECT_EQ(Drain(), (std::map<UINT_PTR, int>{{2, 1}}));
}

int g_procCalls;
UINT_PTR g_procId;
void CALLBACK OnTimer(HWND h, UINT msg, UINT_PTR id, DWORD)
{
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(msg, UINT(WM_TIMER));
    g_procId = id;
    ++g_procCalls;
}

TEST_F(Timers, ThreadTimerCallsItsProcedureFromDispatch)
{
    // The counter is a global and outlives a test run, so it starts from zero here.
    g_procCalls = 0;
    UINT_PTR id = SetTimer(nullptr, 0, 2000, OnTimer);
    ASSERT_NE(id, 0u);
    platform::time::AdvanceVirtualClock(2000);
    MSG m;
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, UINT(WM_TIMER));
    EXPECT_EQ(m.hwnd, nullptr);
    // With no window to receive it, the message reaches OnTimer through this call.
    DispatchMessageW(&m);
    EXPECT_EQ(g_procCalls, 1);
    EXPECT_EQ(g_procId, id);
    EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(Timers, PostedMessagesComeBeforeTimers)
{
    HWND w = user_test::CreateRecorder(u"t");
    SetTimer(w, 1, 50, nullptr);
    platform::time::AdvanceVirtualClock(100);
    // Posted when the 50 ms timer is already due, yet it must come out first.
    PostMessageW(w, WM_USER, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_TIMER));
}

}  // namespace
