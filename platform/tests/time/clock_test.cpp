/*
 * Checks that the tick count, the multimedia time and the performance counter follow one clock.
 * The first test steps a virtual clock across the 32-bit limit, and the second compares readings
 * of the real clock.
 */
#include "time/clock.h"

#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

namespace {

int g_advances = 0;
void CountAdvance()
{
    ++g_advances;
}

TEST(VirtualClock, TickCountAndTimeGetTimeFollowItAndWrapAt32Bits)
{
    // The start is 16 ms short of 2^32. Advancing by 32 ms gives 0x100000010, whose low 32 bits
    // are 0x10.
    platform::time::EnableVirtualClock(0xFFFFFFF0ULL);
    platform::time::AddClockAdvanceHook(CountAdvance);
    g_advances = 0;
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    LARGE_INTEGER before, after, frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    platform::time::AdvanceVirtualClock(0x20);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    EXPECT_EQ(GetTickCount(), 0x10u);  // wrapped, as on a device up for 49.7 days
    EXPECT_EQ(timeGetTime(), 0x10u);
    EXPECT_EQ(platform::time::NowMs(), 0x100000010ULL);
    EXPECT_EQ((after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart, 0x20);
    EXPECT_EQ(g_advances, 1);
    platform::time::DisableVirtualClock();
    EXPECT_FALSE(platform::time::VirtualClockEnabled());
}

TEST(DeviceClock, RealClockIsSharedByTickCountAndTimeGetTime)
{
    DWORD tick = GetTickCount();
    DWORD mm = timeGetTime();
    // The differences below are unsigned, so the comparison also holds if the tick count wraps
    // between the readings.
    DWORD tick2 = GetTickCount();
    // Same clock: the multimedia reading lies between the two tick readings.
    EXPECT_LE(DWORD(mm - tick), DWORD(tick2 - tick));
}

}  // namespace
