// Time conversions and the device's time zone.
//
// FILETIME counts 100 ns since 1601-01-01 UTC. SYSTEMTIME fields are checked
// as Windows checks them: years 1601-30827, months 1-12, days within the
// month, hours < 24, minutes and seconds < 60, milliseconds < 1000
// (wDayOfWeek is ignored on input and filled on output); anything else gives
// FALSE with ERROR_INVALID_PARAMETER.
//
// The device zone comes from the device profile:
//   tz.bias       minutes, UTC = local time + bias (default 0); this and the
//                 two other biases lie within -1440 .. 1440
//   tz.std_name   standard-time name, UTF-8, at most 31 units (default "UTC")
//   tz.dst_name   daylight-time name (default: the standard name)
//   tz.std_bias   minutes added to tz.bias in standard time (default 0)
//   tz.dst_bias   minutes added to tz.bias in daylight time (default -60;
//                 reported as 0 for a zone without daylight saving)
//   tz.dst_rule   start of daylight time, "month,week,weekday,hh:mm" in local
//                 standard time; week 1-4, or 5 for the last such weekday of
//                 the month; weekday 0 = Sunday. Example: "3,5,0,02:00".
//   tz.std_rule   end of daylight time, same form, in local daylight time.
//                 Both rules or neither: without them the zone has no
//                 daylight saving.
//   tz.result     forces the value GetTimeZoneInformation returns
//                 (0, 1, 2 or 0xFFFFFFFF); the record is filled as usual.
// A malformed value makes GetTimeZoneInformation return TIME_ZONE_ID_INVALID
// with ERROR_INVALID_DATA and a trace line naming the key.
//
// FileTimeToLocalFileTime, LocalFileTimeToFileTime and
// SystemTimeToTzSpecificLocalTime apply the zone's daylight-saving rule for
// the time being converted (not the rule in force now). A local time that
// occurs twice when daylight time ends is read as daylight time; one that is
// skipped when it starts is read as standard time.
#pragma once

#include <windef.h>

#define TIME_ZONE_ID_UNKNOWN 0
#define TIME_ZONE_ID_STANDARD 1
#define TIME_ZONE_ID_DAYLIGHT 2
#define TIME_ZONE_ID_INVALID ((DWORD)0xFFFFFFFF)

typedef struct _TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;
DEVICE_LAYOUT_ASSERT(sizeof(TIME_ZONE_INFORMATION) == 172);

DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                            const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime);
// -1, 0 or 1 as the first time is earlier than, equal to or later than the second.
LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);

// OLE automation dates: days since 1899-12-30 00:00 as a double, the fraction
// being the time of day (for days before that, -1.25 is 1899-12-29 06:00).
// Years 100-9999. Milliseconds are dropped going in and the time is rounded
// to the second coming out, as Windows does. Both return TRUE or FALSE.
INT WINAPI SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime);
INT WINAPI VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime);
