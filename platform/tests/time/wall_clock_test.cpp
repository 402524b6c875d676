/*
 * Checks the device's wall clock: setting it, reading it in UTC and in local time, and seeing a
 * change made by another process. The clock keeps running, so a reading is expected to lie from 0
 * up to kSlackMs after the time that was set, not to equal it.
 */
#include "core/device_root.h"
#include "device_root.h"
#include "run_child.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

SYSTEMTIME St(int y, int mo, int d, int h = 0, int mi = 0)
{
    SYSTEMTIME st{};
    st.wYear = WORD(y);
    st.wMonth = WORD(mo);
    st.wDay = WORD(d);
    st.wHour = WORD(h);
    st.wMinute = WORD(mi);
    return st;
}

int64_t Ms(const SYSTEMTIME& st)
{
    FILETIME ft;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
    return int64_t((uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) / 10000);
}

// The clock runs on while the test does; a minute is far more than the
// steps between setting and reading it take.
constexpr int64_t kSlackMs = 60000;

TEST(GetSystemTime, ReadsTheDeviceClockSetBySetSystemTime)
{
    test_support::DeviceRoot root;
    SYSTEMTIME set = St(2031, 5, 17, 8, 30);
    ASSERT_TRUE(SetSystemTime(&set));
    SYSTEMTIME now{};
    GetSystemTime(&now);
    int64_t ahead = Ms(now) - Ms(set);
    EXPECT_GE(ahead, 0);
    EXPECT_LT(ahead, kSlackMs);
    EXPECT_EQ(now.wDayOfWeek, 6);  // a Saturday

    SYSTEMTIME bad = St(2031, 2, 29);
    SetLastError(0);
    EXPECT_FALSE(SetSystemTime(&bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(GetLocalTime, AppliesTheDeviceZoneAndItsDaylightRule)
{
    test_support::DeviceRoot root;
    platform::device::ProfileSetInt("tz.bias", 300);
    platform::device::ProfileSet("tz.dst_rule", "3,2,0,02:00");
    platform::device::ProfileSet("tz.std_rule", "11,1,0,02:00");
    // Noon UTC less 300 minutes is 07:00 in January; in July daylight saving leaves 240 minutes,
    // giving 08:00.
    const struct {
        SYSTEMTIME utc;
        SYSTEMTIME local;
    } cases[] = {{St(2031, 1, 10, 12), St(2031, 1, 10, 7)}, {St(2031, 7, 10, 12), St(2031, 7, 10, 8)}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SetSystemTime(&c.utc));
        SYSTEMTIME local{};
        GetLocalTime(&local);
        int64_t ahead = Ms(local) - Ms(c.local);
        EXPECT_GE(ahead, 0);
        EXPECT_LT(ahead, kSlackMs);
    }
}

// Runs in the child process. The exit code carries the result: 0 once the clock is set.
MOLTRA_CHILD_MAIN(SetDeviceClock)
{
    SYSTEMTIME st = St(std::stoi(args.at(0)), 6, 15, 12);
    return SetSystemTime(&st) ? 0 : 1;
}

TEST(WallClockCrossProcess, AClockSetInAnotherProcessIsSeenAtOnce)
{
    test_support::DeviceRoot root;
    SYSTEMTIME before{};
    // Reading the clock before the child changes it means that an offset remembered in this
    // process would make the second reading wrong.
    GetSystemTime(&before);
    test_support::Child child = test_support::RunChild("SetDeviceClock", {"2040"});
    ASSERT_EQ(child.Wait(), 0);
    SYSTEMTIME now{};
    GetSystemTime(&now);
    int64_t ahead = Ms(now) - Ms(St(2040, 6, 15, 12));
    EXPECT_GE(ahead, 0);
    EXPECT_LT(ahead, kSlackMs);
    // The change is stored as an offset in the shared profile, which is how it reaches this
    // process.
    EXPECT_NE(platform::device::ProfileInt("clock.offset_ms", 0), 0);
}

}  // namespace
