// The device's wall clock: GetSystemTime, GetLocalTime, SetSystemTime.
#include "core/device_root.h"
#include "core/trace.h"
#include "time/calendar.h"
#include "time/clock.h"
#include "time/time_zone.h"

#include <errhandlingapi.h>
#include <sysinfoapi.h>
#include <winerror.h>

using namespace platform::time;

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime)
{
    // There is no result to report a failure with, so null is simply ignored.
    if (!lpSystemTime)
        return;
    *lpSystemTime = MsToSystemTime(WallClockMs());
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime)
{
    if (!lpSystemTime)
        return;
    // Read once, so that the bias and the time shown belong to the same moment even if daylight
    // time changes during the call.
    int64_t utc = WallClockMs();
    TIME_ZONE_INFORMATION zone;
    // A malformed zone has been traced; the clock still answers, in UTC.
    int64_t local = DeviceZoneOrError(&zone) ? UtcToLocalMs(zone, utc) : utc;
    *lpSystemTime = MsToSystemTime(local);
}

BOOL WINAPI SetSystemTime(const SYSTEMTIME* lpSystemTime)
{
    // The time is taken as UTC, with no zone applied. Both refusals come before the clock is
    // touched, so a failed call leaves it as it was.
    if (!lpSystemTime || !IsValidSystemTime(*lpSystemTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!platform::device::HasRoot()) {
        platform::core::TraceUnsupported("SetSystemTime", "no device root to keep the clock in");
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    SetWallClockMs(SystemTimeToMs(*lpSystemTime));
    return TRUE;
}
