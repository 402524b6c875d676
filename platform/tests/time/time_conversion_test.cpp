/*
 * Checks the Win32 date conversions in both directions: between SYSTEMTIME and the 64-bit tick
 * count of a FILETIME, and between SYSTEMTIME and the floating-point day count of a variant date.
 * The round-trip tests walk tables whose expected numbers are written out, so a mistake shared by
 * both directions cannot cancel itself out. St and Ft build the inputs, while Ticks and
 * ExpectSameTime read the results back. Further tests feed values outside the limits and expect a
 * refusal.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Narrows each field to a WORD without checking it, so a test can build impossible dates such as
// 30 February. The day of week stays 0 unless given.
SYSTEMTIME St(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0, int dow = 0)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    st.wMilliseconds = static_cast<WORD>(ms);
    st.wDayOfWeek = static_cast<WORD>(dow);
    return st;
}

FILETIME Ft(uint64_t ticks)
{
    // The first cast keeps the low 32 bits: 0x0000000200000000 becomes low 0, high 2.
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}
uint64_t Ticks(const FILETIME& ft)
{
    // The high half is widened before the shift, because shifting a 32-bit DWORD by 32 is
    // undefined.
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Compares field by field so that a failure names the one that differs. The day of week counts
// too, so expected values must carry the right one.
void ExpectSameTime(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    EXPECT_EQ(a.wYear, b.wYear);
    EXPECT_EQ(a.wMonth, b.wMonth);
    EXPECT_EQ(a.wDay, b.wDay);
    EXPECT_EQ(a.wDayOfWeek, b.wDayOfWeek);
    EXPECT_EQ(a.wHour, b.wHour);
    EXPECT_EQ(a.wMinute, b.wMinute);
    EXPECT_EQ(a.wSecond, b.wSecond);
    EXPECT_EQ(a.wMilliseconds, b.wMilliseconds);
}

struct FileTimeCase {
    SYSTEMTIME st;  // with the day of week FileTimeToSystemTime gives
    uint64_t ticks;
};

TEST(SystemTimeToFileTime, ConvertsBothWaysAcrossLeapRules)
{
    // The two entries for 1900 are one millisecond, or 10,000 ticks, apart, so 1 March directly
    // follows 28 February. The 1970 entry is 134,774 days of 864,000,000,000 ticks each.
    const FileTimeCase cases[] = {
        {St(1601, 1, 1, 0, 0, 0, 0, 1), 0},
        {St(1970, 1, 1, 0, 0, 0, 0, 4), 116444736000000000ULL},
        {St(1900, 2, 28, 23, 59, 59, 999, 3), 94405823999990000ULL},  // 1900: no 29 February
        {St(1900, 3, 1, 0, 0, 0, 0, 4), 94405824000000000ULL},
        {St(2000, 2, 29, 12, 34, 56, 789, 2), 125963012967890000ULL},  // 2000: leap by the 400 rule
        {St(2024, 2, 29, 6, 7, 8, 9, 4), 133536604280090000ULL},
        {St(2100, 3, 1, 0, 0, 0, 0, 1), 157520160000000000ULL},
        {St(30827, 12, 31, 23, 59, 59, 999, 5), 9223149887999990000ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.st.wYear << "-" << c.st.wMonth << "-" << c.st.wDay);
        SYSTEMTIME in = c.st;
        // No case falls on a Saturday, so 6 is wrong for each of them and the conversion back has
        // to work out the real day.
        in.wDayOfWeek = 6;  // ignored on input
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&in, &ft));
        EXPECT_EQ(Ticks(ft), c.ticks);
        // Ticks below a millisecond are dropped on the way back.
        FILETIME withTicks = Ft(c.ticks + 9999);
        SYSTEMTIME out{};
        ASSERT_TRUE(FileTimeToSystemTime(&withTicks, &out));
        ExpectSameTime(out, c.st);
    }
}

TEST(SystemTimeToFileTime, RefusesInvalidFieldsWithInvalidParameter)
{
    // Each entry has a single field out of range, so a refusal has one possible cause. Years 1600
    // and 30828 lie just outside the accepted 1601 to 30827.
    const SYSTEMTIME cases[] = {
        St(1600, 12, 31),   St(30828, 1, 1),       St(2023, 0, 1),           St(2023, 13, 1),
        St(2023, 1, 0),     St(2023, 2, 29),       St(2024, 2, 30),          St(2023, 4, 31),
        St(2023, 1, 1, 24), St(2023, 1, 1, 0, 60), St(2023, 1, 1, 0, 0, 60), St(2023, 1, 1, 0, 0, 0, 1000),
    };
    for (const auto& st : cases) {
        SCOPED_TRACE(testing::Message() << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour << ":"
                                        << st.wMinute << ":" << st.wSecond << "." << st.wMilliseconds);
        FILETIME ft{0x1234, 0x5678};
        // Cleared for each case; otherwise the code left by the previous one would satisfy the
        // check below.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(ft.dwLowDateTime, 0x1234u);  // output untouched
    }
}

TEST(FileTimeToSystemTime, RefusesTimesWithTheTopBitSet)
{
    FILETIME ft = Ft(0x8000000000000000ULL);
    SYSTEMTIME st{};
    SetLastError(0);
    EXPECT_FALSE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CompareFileTime, OrdersBy64BitValue)
{
    // The smaller value has the larger low half (0xFFFFFFFF against 0), so a comparison that did
    // not look at the high half first would give the opposite order.
    FILETIME low = Ft(0x00000001FFFFFFFFULL), high = Ft(0x0000000200000000ULL);
    EXPECT_EQ(CompareFileTime(&low, &high), -1);
    EXPECT_EQ(CompareFileTime(&high, &low), 1);
    EXPECT_EQ(CompareFileTime(&low, &low), 0);
}

// The conversion drops milliseconds, so a case that must survive both directions needs
// wMilliseconds 0.
struct VariantCase {
    SYSTEMTIME st;  // day of week as VariantTimeToSystemTime fills it
    double date;
};

TEST(SystemTimeToVariantTime, ConvertsBothWaysAroundTheEpoch)
{
    // The time fractions are quarters of a day, which a double holds exactly. For -1.25 the day is
    // -1, 29 December, and the fraction 0.25 adds six hours to it, giving 06:00.
    const VariantCase cases[] = {
        {St(1899, 12, 30, 0, 0, 0, 0, 6), 0.0},         {St(1899, 12, 30, 6, 0, 0, 0, 6), 0.25},
        {St(1899, 12, 29, 6, 0, 0, 0, 5), -1.25},  // fraction counts forward before the epoch too
        {St(1900, 1, 1, 0, 0, 0, 0, 1), 2.0},           {St(2000, 1, 1, 12, 0, 0, 0, 6), 36526.5},
        {St(2024, 2, 29, 18, 0, 0, 0, 4), 45351.75},    {St(100, 1, 1, 0, 0, 0, 0, 5), -657434.0},
        {St(9999, 12, 31, 18, 0, 0, 0, 5), 2958465.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        SYSTEMTIME in = c.st;
        in.wMilliseconds = 700;  // dropped, as Windows does
        double date = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&in, &date));
        EXPECT_DOUBLE_EQ(date, c.date);
        SYSTEMTIME out{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &out));
        ExpectSameTime(out, c.st);
    }
}

TEST(VariantTimeToSystemTime, RoundsToTheNearestSecond)
{
    // In the last case the day is -1 and the fraction is 86399.8 seconds, so 29 December
    // 23:59:59.8 rounds to midnight of 30 December, although the number itself lies close to -2.
    const struct {
        double date;
        SYSTEMTIME st;
    } cases[] = {
        {36526.5 + 0.6 / 86400, St(2000, 1, 1, 12, 0, 1, 0, 6)},
        {36526.5 + 0.4 / 86400, St(2000, 1, 1, 12, 0, 0, 0, 6)},
        {36526.0 - 0.2 / 86400, St(2000, 1, 1, 0, 0, 0, 0, 6)},  // rounds up into the next day
        {-1.0 - (86399.8 / 86400), St(1899, 12, 30, 0, 0, 0, 0, 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        SYSTEMTIME out{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &out));
        ExpectSameTime(out, c.st);
    }
}

TEST(VariantTime, RefusesValuesOutsideYears100To9999)
{
    SYSTEMTIME early = St(99, 12, 31), badDay = St(2023, 2, 29), late = St(10000, 1, 1);
    double date = 0;
    EXPECT_FALSE(SystemTimeToVariantTime(&early, &date));
    EXPECT_FALSE(SystemTimeToVariantTime(&badDay, &date));
    EXPECT_FALSE(SystemTimeToVariantTime(&late, &date));
    SYSTEMTIME st{};
    // The two numbers are the whole days just beyond -657434 (1 January 100) and 2958465 (31
    // December 9999). NaN needs its own case because it compares false with both bounds.
    for (double bad :
         {-657435.0, 2958466.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(VariantTimeToSystemTime(bad, &st)) << bad;
}

}  // namespace
