/*
 * Checks conversions between UTC and local time, and what GetTimeZoneInformation reports, for
 * zones with and without daylight saving. A Zone holds one description that reaches the code under
 * test by two routes: Info passes it as a structure, Configure writes it to the device profile.
 * The shared case table runs through both, so explicit and configured zones must agree. Tests that
 * depend on the profile create a DeviceRoot first, then configure the zone, and only then make the
 * calls.
 */
#include "time/time_zone.h"
#include "core/device_root.h"
#include "device_root.h"
#include "time/clock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

SYSTEMTIME St(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    SYSTEMTIME st{};
    st.wYear = WORD(y);
    st.wMonth = WORD(mo);
    st.wDay = WORD(d);
    st.wHour = WORD(h);
    st.wMinute = WORD(mi);
    st.wSecond = WORD(s);
    return st;
}

// Leaves wYear at 0, which marks a rule that recurs every year. wDay is then the week within the
// month, with 5 for the last, and wDayOfWeek counts from Sunday as 0: Rule(3, 5, 0, 2) is the last
// Sunday of March at 02:00.
SYSTEMTIME Rule(int month, int week, int weekday, int hour)
{
    SYSTEMTIME r{};
    r.wMonth = WORD(month);
    r.wDay = WORD(week);
    r.wDayOfWeek = WORD(weekday);
    r.wHour = WORD(hour);
    return r;
}

struct Zone {
    const char* name;
    // Minutes to add to local standard time to get UTC, so zones east of Greenwich are negative.
    LONG bias;
    const char* dstRule;  // profile form; nullptr: no daylight saving
    const char* stdRule;
    // Without a daylight rule both dates keep month 0 and DaylightBias stays 0, which is how the
    // structure says that the zone has no daylight saving.
    TIME_ZONE_INFORMATION Info() const
    {
        TIME_ZONE_INFORMATION tz{};
        tz.Bias = bias;
        if (dstRule) {
            // The minutes are parsed but not passed on to Rule, so the rules used here must fall
            // on a full hour.
            int m, w, d, h, mi;
            std::sscanf(dstRule, "%d,%d,%d,%d:%d", &m, &w, &d, &h, &mi);
            tz.DaylightDate = Rule(m, w, d, h);
            std::sscanf(stdRule, "%d,%d,%d,%d:%d", &m, &w, &d, &h, &mi);
            tz.StandardDate = Rule(m, w, d, h);
            tz.DaylightBias = -60;
        }
        return tz;
    }
    // Writes both rule settings even for a zone without them. The case table puts India after
    // Sydney under the same device root, and India would otherwise inherit Sydney's rules.
    void Configure() const
    {
        platform::device::ProfileSetInt("tz.bias", bias);
        platform::device::ProfileSet("tz.dst_rule", dstRule ? dstRule : "");
        platform::device::ProfileSet("tz.std_rule", stdRule ? stdRule : "");
    }
};

// Each rule's hour is read on the clock in force just before the change. Summer begins at 02:00
// standard time and winter at 03:00 daylight time, and both are 01:00 UTC: 02:00 less one hour,
// 03:00 less two.
const Zone kEurope{"Europe", -60, "3,5,0,02:00", "10,5,0,03:00"};    // last Sundays
const Zone kEastern{"Eastern", 300, "3,2,0,02:00", "11,1,0,02:00"};  // 2nd / 1st Sunday
// Daylight time starts in October and ends in April, so the daylight period is not a simple range
// between two dates of one year.
const Zone kSydney{"Sydney", -600, "10,1,0,02:00", "4,1,0,03:00"};   // daylight across new year
const Zone kIndia{"India", -330, nullptr, nullptr};

// One instant in UTC with the period and the local clock reading expected for it.
struct ZoneCase {
    const Zone* zone;
    SYSTEMTIME utc;
    DWORD id;
    SYSTEMTIME local;
};

// One second before and at each transition of 2024.
const ZoneCase kZoneCases[] = {
    {&kEurope, St(2024, 3, 31, 0, 59, 59), TIME_ZONE_ID_STANDARD, St(2024, 3, 31, 1, 59, 59)},
    {&kEurope, St(2024, 3, 31, 1, 0, 0), TIME_ZONE_ID_DAYLIGHT, St(2024, 3, 31, 3, 0, 0)},
    // 27 October is the fourth Sunday, the last one: week 5 means "last".
    {&kEurope, St(2024, 10, 27, 0, 59, 59), TIME_ZONE_ID_DAYLIGHT, St(2024, 10, 27, 2, 59, 59)},
    {&kEurope, St(2024, 10, 27, 1, 0, 0), TIME_ZONE_ID_STANDARD, St(2024, 10, 27, 2, 0, 0)},
    {&kEastern, St(2024, 3, 10, 6, 59, 59), TIME_ZONE_ID_STANDARD, St(2024, 3, 10, 1, 59, 59)},
    {&kEastern, St(2024, 3, 10, 7, 0, 0), TIME_ZONE_ID_DAYLIGHT, St(2024, 3, 10, 3, 0, 0)},
    {&kEastern, St(2024, 11, 3, 5, 59, 59), TIME_ZONE_ID_DAYLIGHT, St(2024, 11, 3, 1, 59, 59)},
    {&kEastern, St(2024, 11, 3, 6, 0, 0), TIME_ZONE_ID_STANDARD, St(2024, 11, 3, 1, 0, 0)},
    {&kSydney, St(2024, 4, 6, 15, 59, 59), TIME_ZONE_ID_DAYLIGHT, St(2024, 4, 7, 2, 59, 59)},
    {&kSydney, St(2024, 4, 6, 16, 0, 0), TIME_ZONE_ID_STANDARD, St(2024, 4, 7, 2, 0, 0)},
    {&kSydney, St(2024, 10, 5, 15, 59, 59), TIME_ZONE_ID_STANDARD, St(2024, 10, 6, 1, 59, 59)},
    {&kSydney, St(2024, 10, 5, 16, 0, 0), TIME_ZONE_ID_DAYLIGHT, St(2024, 10, 6, 3, 0, 0)},
    {&kSydney, St(2024, 12, 31, 13, 0, 0), TIME_ZONE_ID_DAYLIGHT, St(2025, 1, 1, 0, 0, 0)},
    {&kIndia, St(2024, 6, 30, 20, 0, 0), TIME_ZONE_ID_UNKNOWN, St(2024, 7, 1, 1, 30, 0)},
};

std::string Describe(const ZoneCase& c)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s %04d-%02d-%02d %02d:%02d:%02d UTC", c.zone->name, c.utc.wYear,
                  c.utc.wMonth, c.utc.wDay, c.utc.wHour, c.utc.wMinute, c.utc.wSecond);
    return text;
}

// Leaves out the day of week, because St sets it to 0 and comparing it would demand a Sunday for
// every case.
void ExpectSameClock(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    EXPECT_EQ(a.wYear, b.wYear);
    EXPECT_EQ(a.wMonth, b.wMonth);
    EXPECT_EQ(a.wDay, b.wDay);
    EXPECT_EQ(a.wHour, b.wHour);
    EXPECT_EQ(a.wMinute, b.wMinute);
    EXPECT_EQ(a.wSecond, b.wSecond);
}

TEST(SystemTimeToTzSpecificLocalTime, FollowsEachZonesRuleAroundBothTransitions)
{
    for (const auto& c : kZoneCases) {
        SCOPED_TRACE(Describe(c));
        TIME_ZONE_INFORMATION tz = c.zone->Info();
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c.utc, &ft));
        // 10,000 ticks make a millisecond; the count still starts in 1601, as FILETIME does.
        int64_t utcMs = int64_t((uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) / 10000);
        EXPECT_EQ(platform::time::ZoneIdAt(tz, utcMs), c.id);
        SYSTEMTIME local{};
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&tz, &c.utc, &local));
        ExpectSameClock(local, c.local);
    }
}

TEST(SystemTimeToTzSpecificLocalTime, RefusesMalformedZonesAndTimes)
{
    // Applies one edit to a fresh copy of a valid zone, so each refusal below can be traced to a
    // single field.
    auto zone = [](void (*edit)(TIME_ZONE_INFORMATION&)) {
        TIME_ZONE_INFORMATION tz = kEurope.Info();
        edit(tz);
        return tz;
    };
    const TIME_ZONE_INFORMATION bad[] = {
        zone([](TIME_ZONE_INFORMATION& tz) { tz.DaylightDate.wMonth = 13; }),
        zone([](TIME_ZONE_INFORMATION& tz) { tz.StandardDate.wDay = 0; }),
        zone([](TIME_ZONE_INFORMATION& tz) { tz.StandardDate.wDayOfWeek = 7; }),
        zone([](TIME_ZONE_INFORMATION& tz) { tz.StandardDate.wMonth = 0; }),    // one rule alone
        zone([](TIME_ZONE_INFORMATION& tz) { tz.DaylightDate.wYear = 2024; }),  // fixed-year rules: not provided
    };
    // A valid time, so only the zone can cause the refusals in the loop.
    const SYSTEMTIME utc = St(2024, 6, 1, 12);
    for (const auto& tz : bad) {
        SYSTEMTIME local{};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(&tz, &utc, &local));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // The reverse of the loop above: the zone is valid and only the date, 30 February, is wrong.
    const TIME_ZONE_INFORMATION good = kEurope.Info();
    const SYSTEMTIME badUtc = St(2024, 2, 30);
    SYSTEMTIME local{};
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(&good, &badUtc, &local));
}

TEST(FileTimeToLocalFileTime, UsesTheDeviceZoneWithTheRuleForTheGivenTime)
{
    test_support::DeviceRoot root;
    // The device clock is not set here. The cases mix summer and winter instants, so the offset
    // has to come from the time passed in and not from the current period.
    for (const auto& c : kZoneCases) {
        SCOPED_TRACE(Describe(c));
        c.zone->Configure();
        FILETIME utc, local, expected;
        ASSERT_TRUE(SystemTimeToFileTime(&c.utc, &utc));
        // A local FILETIME is the wall-clock reading encoded as if it were UTC, so the plain
        // conversion yields the expected value.
        ASSERT_TRUE(SystemTimeToFileTime(&c.local, &expected));
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
        EXPECT_EQ(CompareFileTime(&local, &expected), 0);
        SYSTEMTIME viaNull{};
        // A null zone stands for the device's own, so this must match the result of
        // FileTimeToLocalFileTime.
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &c.utc, &viaNull));
        ExpectSameClock(viaNull, c.local);
    }
}

TEST(LocalFileTimeToFileTime, ReadsRepeatedTimesAsDaylightAndSkippedOnesAsStandard)
{
    test_support::DeviceRoot root;
    kEurope.Configure();
    // On 27 October 02:30 happens at 00:30 UTC in daylight time and again at 01:30 UTC in standard
    // time; the first is expected. On 31 March the clock jumps from 02:00 to 03:00, and 02:30 less
    // the standard hour gives 01:30 UTC. Converting that back would show 03:30, so a skipped time
    // does not survive a round trip.
    const struct {
        SYSTEMTIME local;
        SYSTEMTIME utc;
    } cases[] = {
        {St(2024, 1, 15, 12, 0, 0), St(2024, 1, 15, 11, 0, 0)},
        {St(2024, 7, 1, 12, 0, 0), St(2024, 7, 1, 10, 0, 0)},
        {St(2024, 10, 27, 2, 30, 0), St(2024, 10, 27, 0, 30, 0)},  // occurs twice
        {St(2024, 3, 31, 2, 30, 0), St(2024, 3, 31, 1, 30, 0)},    // never occurs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.local.wMonth << "-" << c.local.wDay << " " << c.local.wHour);
        FILETIME local, utc, expected;
        ASSERT_TRUE(SystemTimeToFileTime(&c.local, &local));
        ASSERT_TRUE(SystemTimeToFileTime(&c.utc, &expected));
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
        EXPECT_EQ(CompareFileTime(&utc, &expected), 0);
    }
}

TEST(GetTimeZoneInformation, DescribesTheConfiguredZoneAndTheCurrentPeriod)
{
    test_support::DeviceRoot root;
    kEurope.Configure();
    platform::device::ProfileSet("tz.std_name", "W. Europe Standard Time");
    // The setting is UTF-8 and the structure holds UTF-16: the three bytes E2 80 99 must become
    // the single unit U+2019.
    platform::device::ProfileSet("tz.dst_name", "Heure d\xE2\x80\x99\xC3\xA9t\xC3\xA9");
    const struct {
        SYSTEMTIME now;
        DWORD id;
    } moments[] = {{St(2024, 7, 1, 12), TIME_ZONE_ID_DAYLIGHT}, {St(2024, 1, 15, 12), TIME_ZONE_ID_STANDARD}};
    for (const auto& m : moments) {
        ASSERT_TRUE(SetSystemTime(&m.now));
        TIME_ZONE_INFORMATION tz;
        // Filled with a non-zero pattern so that a field the call fails to write, or a name
        // without its terminator, shows up.
        std::memset(&tz, 0xCC, sizeof tz);
        EXPECT_EQ(GetTimeZoneInformation(&tz), m.id);
        EXPECT_EQ(tz.Bias, -60);
        EXPECT_EQ(tz.StandardBias, 0);
        // Configure sets no daylight bias, so -60 is the default that applies once the zone has
        // rules. Without rules the default is 0, as the UTC test expects.
        EXPECT_EQ(tz.DaylightBias, -60);
        EXPECT_EQ(std::u16string(tz.StandardName), u"W. Europe Standard Time");
        EXPECT_EQ(std::u16string(tz.DaylightName), u"Heure d\u2019\u00e9t\u00e9");
        const SYSTEMTIME expectDst = Rule(3, 5, 0, 2), expectStd = Rule(10, 5, 0, 3);
        // Compares the whole structure, so unused fields such as the year must have been written
        // as 0.
        EXPECT_EQ(std::memcmp(&tz.DaylightDate, &expectDst, sizeof(SYSTEMTIME)), 0);
        EXPECT_EQ(std::memcmp(&tz.StandardDate, &expectStd, sizeof(SYSTEMTIME)), 0);
    }
}

TEST(GetTimeZoneInformation, DefaultsToUtcWithoutDaylightSaving)
{
    test_support::DeviceRoot root;
    TIME_ZONE_INFORMATION tz;
    std::memset(&tz, 0xCC, sizeof tz);
    EXPECT_EQ(GetTimeZoneInformation(&tz), DWORD(TIME_ZONE_ID_UNKNOWN));
    EXPECT_EQ(tz.Bias, 0);
    EXPECT_EQ(tz.DaylightBias, 0);
    EXPECT_EQ(tz.StandardDate.wMonth, 0);
    EXPECT_EQ(tz.DaylightDate.wMonth, 0);
    EXPECT_EQ(std::u16string(tz.StandardName), u"UTC");
}

TEST(GetTimeZoneInformation, ReturnsTheForcedResultWithTheZoneFilledIn)
{
    test_support::DeviceRoot root;
    // India has no daylight rule, so results 1 and 2 can only come from the forced setting.
    kIndia.Configure();
    const struct {
        const char* setting;
        DWORD result;
    } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"0xFFFFFFFF", TIME_ZONE_ID_INVALID}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        platform::device::ProfileSet("tz.result", c.setting);
        TIME_ZONE_INFORMATION tz{};
        EXPECT_EQ(GetTimeZoneInformation(&tz), c.result);
        // The zone is filled in even when the forced result is TIME_ZONE_ID_INVALID.
        EXPECT_EQ(tz.Bias, -330);
    }
}

TEST(GetTimeZoneInformation, MalformedSettingsGiveInvalidWithInvalidData)
{
    // Covers text that is not a number, values out of range, trailing text and a name that does
    // not fit. A bad setting must be reported, not cut short or replaced by a default.
    const struct {
        const char* key;
        const char* value;
        bool zoneBroken;  // false: only the forced result is wrong
    } cases[] = {
        {"tz.bias", "-1h", true},
        {"tz.dst_bias", "99999", true},
        {"tz.dst_rule", "13,1,0,02:00", true},
        {"tz.dst_rule", "3,6,0,02:00", true},
        {"tz.dst_rule", "3,5,0,02:00 extra", true},
        {"tz.std_rule", "", true},  // a daylight rule alone
        {"tz.std_name", "A name that is far too long for the thirty-two unit field", true},
        {"tz.result", "7", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // Created anew for each case so that one broken setting does not carry over into the next.
        test_support::DeviceRoot root;
        kEurope.Configure();
        // Has to follow Configure, which would otherwise overwrite a broken bias or rule with a
        // good one.
        platform::device::ProfileSet(c.key, c.value);
        TIME_ZONE_INFORMATION tz{};
        SetLastError(0);
        EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_INVALID);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
        // The high half alone gives 2^56 ticks, a day in 1829. It is a valid time, so the
        // conversion can fail only because of the zone; a bad forced result must not stop it.
        FILETIME ft{0, 0x01000000}, out;
        EXPECT_EQ(FileTimeToLocalFileTime(&ft, &out), c.zoneBroken ? FALSE : TRUE);
    }
}

}  // namespace
