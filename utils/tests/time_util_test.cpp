/*
 * Tests conversion between FILETIME, Java milliseconds and local time. The pure conversions run on
 * tables with their limits; the local ones use a fixture whose time zone is set through device
 * profile values before each conversion. Local results are checked as wall-clock hours, as tick
 * differences or against the system clock.
 */
#include "utils/time_util.h"

#include "core/device_root.h"
#include "device_root.h"

#include <gtest/gtest.h>

namespace {

// Splits the 64-bit tick count into the two halves of a FILETIME; Value joins them again.
FILETIME Ft(uint64_t v)
{
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

uint64_t Value(const FILETIME& ft)
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST(TimeUtil, FileTimeAndJavaTime)
{
    // FILETIME counts 100 ns ticks from 1601, and 116444736000000000 is the start of 1970. Ten
    // thousand ticks make a millisecond and a remainder is dropped, so 9999 ticks still give 0.
    // Times before 1970 give 0, not a negative value.
    struct {
        uint64_t fileTime;
        int64_t millis;
    } toMillis[] = {{116444736000000000ULL, 0},
                    {116444736000010000ULL, 1},
                    {116444736000009999ULL, 0},
                    {100, 0},
                    {116444736000000000ULL + 86400000ULL * 10000, 86400000}};
    for (const auto& c : toMillis) {
        FILETIME ft = Ft(c.fileTime);
        int64_t millis = -1;
        TimeUtil::FileTimeToJavaMillis(&ft, &millis);
        EXPECT_EQ(millis, c.millis) << c.fileTime;
    }
    // 910692730085477 ms is the last value whose ticks fit a signed 64-bit number. One more would
    // exceed 9223372036854775807, so the result stays at that maximum.
    struct {
        int64_t millis;
        uint64_t fileTime;
    } toFileTime[] = {{0, 116444736000000000ULL},
                      {910692730085477LL, 9223372036854770000ULL},
                      {910692730085478LL, 0x7FFFFFFFFFFFFFFFULL},
                      {INT64_MAX, 0x7FFFFFFFFFFFFFFFULL}};
    for (const auto& c : toFileTime) {
        FILETIME ft;
        TimeUtil::JavaMillisToFileTime(&ft, &c.millis);
        EXPECT_EQ(Value(ft), c.fileTime) << c.millis;
    }
}

class LocalTimeTest : public ::testing::Test {
protected:
    // Converts the 15th of a month in 2026 to local time and checks that the way back restores the
    // hour. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
    SYSTEMTIME LocalOf(WORD month, WORD hour)
    {
        SYSTEMTIME utc = {2026, month, 0, 15, hour, 0, 0, 0};
        SYSTEMTIME local = {};
        EXPECT_TRUE(TimeUtil::UtcToLocalSystemTime(&utc, &local));
        SYSTEMTIME back = {};
        EXPECT_TRUE(TimeUtil::LocalToUtcSystemTime(&local, &back));
        EXPECT_EQ(back.wHour, hour);
        return local;
    }

    test_support::DeviceRoot root;
};

TEST_F(LocalTimeTest, DaylightSavingAppliesByTheDateConverted)
{
    // The bias is the minutes added to local time to get UTC, so 300 turns 12:00 into 7:00. In
    // July the daylight rule adds an hour. The date passed in has to decide, as today's date would
    // give both months the same offset.
    platform::device::ProfileSet("tz.bias", "300");
    platform::device::ProfileSet("tz.dst_rule", "3,2,0,02:00");
    platform::device::ProfileSet("tz.std_rule", "11,1,0,02:00");
    EXPECT_EQ(LocalOf(1, 12).wHour, 7);
    EXPECT_EQ(LocalOf(7, 12).wHour, 8);
}

TEST_F(LocalTimeTest, ZonesWithoutDaylightSavingConvertByTheirBias)
{
    platform::device::ProfileSet("tz.bias", "-540");
    EXPECT_EQ(LocalOf(1, 12).wHour, 21);
    EXPECT_EQ(LocalOf(7, 12).wHour, 21);
    uint64_t utc = 116444736000000000ULL, local = 0;
    ASSERT_TRUE(TimeUtil::UtcToLocalFileTime(&utc, &local));
    // A bias of -540 puts local time nine hours ahead; a minute is 600000000 ticks.
    EXPECT_EQ(local, utc + 540ULL * 600000000ULL);
}

TEST_F(LocalTimeTest, InvalidSystemTimeFailsInsteadOfConvertingGarbage)
{
    // Month 13 and day 40 do not exist.
    SYSTEMTIME bad = {2026, 13, 0, 40, 0, 0, 0, 0};
    SYSTEMTIME out = {};
    EXPECT_FALSE(TimeUtil::UtcToLocalSystemTime(&bad, &out));
}

TEST_F(LocalTimeTest, LocalMillisFollowTheWallClock)
{
    // With an offset from UTC, a result in UTC would fall an hour outside the window measured
    // below.
    platform::device::ProfileSet("tz.bias", "-60");
    SYSTEMTIME before, after;
    FILETIME ft;
    int64_t low, high;
    // One clock reading before and one after enclose the tested call, so the test does not depend
    // on how long it takes.
    GetLocalTime(&before);
    int64_t millis = TimeUtil::GetLocalTimeMillis();
    GetLocalTime(&after);
    SystemTimeToFileTime(&before, &ft);
    TimeUtil::FileTimeToMillis(&ft, &low);
    SystemTimeToFileTime(&after, &ft);
    TimeUtil::FileTimeToMillis(&ft, &high);
    EXPECT_GE(millis, low);
    EXPECT_LE(millis, high);
}

}  // namespace
