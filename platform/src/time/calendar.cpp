/*
 * Converts between calendar dates, days since 1601-01-01 and SYSTEMTIME fields by integer
 * arithmetic, with no mutable shared state. The two raw helpers are inverses that count days from
 * 0000-03-01 in eras of 400 years, or 146097 days. The other conversions shift by kDays0000To1601
 * to make 1601 the origin. SystemTimeToMs relies on fields that IsValidSystemTime would accept.
 */
#include "time/calendar.h"

namespace platform::time {

namespace {

// Days from 0000-03-01 based eras, shifted so that 1601-01-01 is day 0.
constexpr int64_t kDays0000To1601 = 584694;  // DaysFromCivilRaw(1601, 1, 1)

int64_t DaysFromCivilRaw(int64_t y, int m, int d)
{
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps the other month offsets fixed.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Months run from March as 0 to February as 11, and the 153/5 formula gives the days before
    // each: for April, (153 * 1 + 2) / 5 = 31.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

void CivilFromDaysRaw(int64_t z, int64_t& y, int& m, int& d)
{
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

static_assert(kDays0000To1601 == 584694);

}  // namespace

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int64_t DaysFromCivil(int year, int month, int day)
{
    return DaysFromCivilRaw(year, month, day) - kDays0000To1601;
}

int DayOfWeek(int64_t daysSince1601)
{
    // 1601-01-01 was a Monday.
    int64_t r = (daysSince1601 + 1) % 7;
    return static_cast<int>(r < 0 ? r + 7 : r);
}

bool IsValidSystemTime(const SYSTEMTIME& st)
{
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
           st.wMilliseconds < 1000;
}

int64_t SystemTimeToMs(const SYSTEMTIME& st)
{
    int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
    return days * kMsPerDay + ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) * 1000LL + st.wMilliseconds;
}

SYSTEMTIME MsToSystemTime(int64_t ms)
{
    int64_t days = ms / kMsPerDay;
    int64_t rest = ms % kMsPerDay;
    // Division truncates toward zero, so a time before 1601 borrows a day: -1 ms becomes day -1
    // with 86399999 ms left, the last millisecond of 1600-12-31.
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    int64_t y = 0;
    int m = 0, d = 0;
    CivilFromDaysRaw(days + kDays0000To1601, y, m, d);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wDayOfWeek = static_cast<WORD>(DayOfWeek(days));
    st.wHour = static_cast<WORD>(rest / 3600000);
    st.wMinute = static_cast<WORD>(rest / 60000 % 60);
    st.wSecond = static_cast<WORD>(rest / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(rest % 1000);
    return st;
}

}  // namespace platform::time
