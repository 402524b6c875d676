// Proleptic Gregorian calendar arithmetic shared by the time functions.
// Times are counted in milliseconds or 100 ns ticks since 1601-01-01 UTC.
#pragma once

#include <windef.h>

#include <cstdint>

namespace platform::time {

constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kMsPerDay = 86400000;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// Days since 1601-01-01 of a calendar date (any year, month 1-12).
int64_t DaysFromCivil(int year, int month, int day);
// 0 = Sunday.
int DayOfWeek(int64_t daysSince1601);

// Field checks as Windows makes them for FILETIME conversions.
bool IsValidSystemTime(const SYSTEMTIME& st);
// No checks: the caller has validated the fields.
int64_t SystemTimeToMs(const SYSTEMTIME& st);
// Any ms, also before 1601 (OLE dates reach back to year 100).
SYSTEMTIME MsToSystemTime(int64_t ms);

}  // namespace platform::time
