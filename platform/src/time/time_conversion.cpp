// FILETIME, SYSTEMTIME and OLE date conversions.
#include "time/calendar.h"

#include <errhandlingapi.h>
#include <timezoneapi.h>
#include <winerror.h>

#include <cmath>

using namespace platform::time;

namespace {

uint64_t Ticks(const FILETIME& ft)
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Days between 1601-01-01 and the OLE epoch 1899-12-30.
constexpr int64_t kOleEpochDays = 109205;
// OLE dates Windows accepts: 0100-01-01 .. 9999-12-31.
constexpr double kOleMin = -657434.0;
constexpr double kOleMaxExclusive = 2958466.0;

}  // namespace

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime)
{
    if (!lpSystemTime || !lpFileTime || !IsValidSystemTime(*lpSystemTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t ticks = static_cast<uint64_t>(SystemTimeToMs(*lpSystemTime)) * kTicksPerMs;
    lpFileTime->dwLowDateTime = static_cast<DWORD>(ticks);
    lpFileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime)
{
    // Times with the top bit set are negative to Windows and refused.
    if (!lpFileTime || !lpSystemTime || (lpFileTime->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t ticks = Ticks(*lpFileTime);
    *lpSystemTime = MsToSystemTime(static_cast<int64_t>(ticks / kTicksPerMs));
    return TRUE;
}

LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2)
{
    uint64_t a = Ticks(*lpFileTime1);
    uint64_t b = Ticks(*lpFileTime2);
    return a < b ? -1 : (a > b ? 1 : 0);
}

INT WINAPI SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime)
{
    if (!lpSystemTime || !pvtime)
        return FALSE;
    const SYSTEMTIME& st = *lpSystemTime;
    if (st.wYear < 100 || st.wYear > 9999 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59)
        return FALSE;
    int64_t day = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kOleEpochDays;
    double fraction = ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) / 86400.0;
    // Before the epoch the fraction still counts forward in the day, so it is
    // subtracted from the (negative) day number.
    *pvtime = day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
    return TRUE;
}

INT WINAPI VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime)
{
    if (!lpSystemTime || !(vtime >= kOleMin) || !(vtime < kOleMaxExclusive))
        return FALSE;
    double whole = std::trunc(vtime);
    double fraction = std::fabs(vtime - whole);
    int64_t day = static_cast<int64_t>(whole);
    int64_t seconds = std::llround(fraction * 86400.0);
    if (seconds >= 86400) {
        // Rounded up to midnight: the next calendar day, whatever the sign.
        seconds -= 86400;
        day += 1;
    }
    int64_t days1601 = day + kOleEpochDays;
    if (day > 2958465)
        return FALSE;
    *lpSystemTime = MsToSystemTime(days1601 * kMsPerDay + seconds * 1000);
    lpSystemTime->wMilliseconds = 0;
    return TRUE;
}
