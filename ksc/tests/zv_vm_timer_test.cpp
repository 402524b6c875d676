/*
 * Checks the VM timer against a virtual clock, so time passes only when a test advances it and
 * tick counts are exact. CountTick is the handler under test and adds to g_ticks, which is never
 * reset; TicksOver therefore reports the difference across one advance. The fixture turns the
 * virtual clock on before a test, then ends the timer and turns the clock off afterwards.
 */
#include "zv_system.h"

#include "device_root.h"
#include "time/clock.h"
#include "time/debug_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

std::atomic<int> g_ticks{0};
std::atomic<UINT> g_lastTimerId{0};

void CountTick(UINT timerId, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    g_lastTimerId = timerId;
    ++g_ticks;
}

int TicksOver(uint64_t ms)
{
    int before = g_ticks;
    platform::time::AdvanceVirtualClock(ms);
    return g_ticks - before;
}

class ZvVmTimer : public ::testing::Test {
protected:
    void SetUp() override { platform::time::EnableVirtualClock(); }
    void TearDown() override
    {
        ZvVmTimerFini();
        platform::time::DisableVirtualClock();
    }
    test_support::DeviceRoot device_;
};

TEST_F(ZvVmTimer, HandlerRunsOncePerPeriodOnTheDeviceClock)
{
    EXPECT_EQ(ZvSetVmTimerHandler(CountTick, 10), 10);
    EXPECT_EQ(TicksOver(100), 10);
    EXPECT_NE(g_lastTimerId.load(), 0u);
    // Half a period gives no tick and the next half completes it, so a partly elapsed period
    // carries over from one advance to the next.
    EXPECT_EQ(TicksOver(5), 0);
    EXPECT_EQ(TicksOver(5), 1);
}

TEST_F(ZvVmTimer, NullHandlerStopsTheTimerAndReportsTheLastPeriod)
{
    ZvSetVmTimerHandler(CountTick, 20);
    EXPECT_EQ(ZvSetVmTimerHandler(nullptr, 0), 20);
    EXPECT_EQ(TicksOver(200), 0);
    resume_zv_vmTimer();  // the handler is gone with the timer
    EXPECT_EQ(TicksOver(200), 0);
}

TEST_F(ZvVmTimer, PauseKeepsHandlerAndPeriodForTheResume)
{
    ZvSetVmTimerHandler(CountTick, 10);
    suspend_zv_vmTimer();
    EXPECT_EQ(TicksOver(100), 0);
    // A second suspend does not nest: the single resume below is enough to restart the timer.
    suspend_zv_vmTimer();
    resume_zv_vmTimer();
    EXPECT_EQ(TicksOver(50), 5);
    // The window resumes on stop too: a running timer is not started twice.
    resume_zv_vmTimer();
    EXPECT_EQ(TicksOver(50), 5);
}

TEST_F(ZvVmTimer, EndOfRunWhilePausedForgetsTheHandler)
{
    ZvSetVmTimerHandler(CountTick, 10);
    suspend_zv_vmTimer();
    ZvVmTimerFini();
    resume_zv_vmTimer();
    EXPECT_EQ(TicksOver(100), 0);
}

void Capture(std::u16string_view text, void* context)
{
    static_cast<std::u16string*>(context)->append(text);
}

TEST_F(ZvVmTimer, TimerThatCannotStartIsTracedAndLeavesNoTimer)
{
    std::u16string output;
    platform::debug::SetOutputHook(Capture, &output);
    EXPECT_EQ(ZvSetVmTimerHandler(CountTick, 0), 0);  // no such period
    // The hook holds a pointer to the local string, so it is removed before that string goes out
    // of scope.
    platform::debug::SetOutputHook(nullptr, nullptr);
    EXPECT_NE(output.find(u"ZvSetVmTimerHandler"), std::u16string::npos);
    EXPECT_NE(output.find(u"timeSetEvent failed"), std::u16string::npos);
    EXPECT_EQ(TicksOver(100), 0);
}

}  // namespace
