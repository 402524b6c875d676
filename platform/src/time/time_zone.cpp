/*
 * Works out the device's time zone from its profile keys and shifts times between UTC and local
 * time with it. Times run through here as signed milliseconds since 1601: ZoneIdAt decides whether
 * daylight time holds at a UTC moment, BiasAt turns that into minutes, and the two conversion
 * functions apply them. The API functions check their arguments, load the zone and then call that
 * arithmetic. The zone is read afresh on each call, so a changed profile counts at once; the state
 * kept here is the set of messages already traced.
 */
#include "time/time_zone.h"

#include "core/device_root.h"
#include "core/trace.h"
#include "core/utf.h"
#include "time/calendar.h"
#include "time/clock.h"

#include <errhandlingapi.h>
#include <sysinfoapi.h>
#include <winerror.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace platform::time {

namespace {

constexpr int64_t kMsPerMinute = 60000;

bool ParseLong(const std::string& text, LONG* out)
{
    // Empty text must be refused here: strtoll would stop at its terminator and pass it off as 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // A bias is at most a day either way, in minutes. "60m" fails on the leftover text, and a
    // number too big for strtoll comes back clamped and fails the range.
    if (*end != '\0' || v < -24 * 60 || v > 24 * 60)
        return false;
    *out = static_cast<LONG>(v);
    return true;
}

// "month,week,weekday,hh:mm"
bool ParseRule(const std::string& text, SYSTEMTIME* rule)
{
    int month = 0, week = 0, weekday = 0, hour = 0, minute = 0;
    char tail = 0;
    // The extra %c catches text after the minutes: it makes the count 6 instead of 5.
    // "3,5,0,02:00" gives exactly 5 and means the last Sunday of March at 02:00.
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d:%d%c", &month, &week, &weekday, &hour, &minute, &tail) != 5)
        return false;
    *rule = SYSTEMTIME{};
    rule->wMonth = static_cast<WORD>(month);
    rule->wDay = static_cast<WORD>(week);
    rule->wDayOfWeek = static_cast<WORD>(weekday);
    rule->wHour = static_cast<WORD>(hour);
    rule->wMinute = static_cast<WORD>(minute);
    // The ranges are checked on the ints, not on the narrowed WORDs, so a month of 65537 is
    // refused rather than taken as 1. *rule is already filled in when this gives false.
    return month >= 1 && month <= 12 && week >= 1 && week <= 5 && weekday >= 0 && weekday <= 6 && hour >= 0 &&
           hour <= 23 && minute >= 0 && minute <= 59;
}

// wDay is the occurrence of the weekday in the month (1 to 5, 5 meaning the last), not a day of
// the month.
bool IsValidRule(const SYSTEMTIME& r)
{
    return r.wMonth >= 1 && r.wMonth <= 12 && r.wDay >= 1 && r.wDay <= 5 && r.wDayOfWeek <= 6 && r.wHour <= 23 &&
           r.wMinute <= 59 && r.wSecond <= 59 && r.wMilliseconds <= 999;
}

bool CopyName(const std::string& key, const std::string& utf8, WCHAR (&out)[32], std::string* error)
{
    std::u16string name = core::FromUtf8(utf8);
    // 31 units leave room for the terminator in the 32-unit field; the loop below also zeroes the
    // rest.
    if (name.size() > 31) {
        *error = key + " is longer than 31 units: '" + utf8 + "'";
        return false;
    }
    for (size_t i = 0; i < 32; ++i)
        out[i] = i < name.size() ? name[i] : u'\0';
    return true;
}

// The moment (local clock, ms since 1601) a rule fires in a given year.
int64_t RuleMoment(const SYSTEMTIME& rule, int year)
{
    int64_t first = DaysFromCivil(year, rule.wMonth, 1);
    // Days from the 1st to the first matching weekday; the + 7 keeps the remainder from going
    // negative. For the second Sunday of March 2024, the 1st is a Friday (5), so offset is 2 and
    // day is 1 + 2 + 7 = 10.
    int offset = (rule.wDayOfWeek - DayOfWeek(first) + 7) % 7;
    int day = 1 + offset + (rule.wDay - 1) * 7;
    // Week 5 may run past the month and steps back to the last such weekday: Sunday in October
    // 2024 gives 34, then 27.
    while (day > DaysInMonth(year, rule.wMonth))
        day -= 7;
    return (first + day - 1) * kMsPerDay + ((rule.wHour * 60 + rule.wMinute) * 60 + rule.wSecond) * 1000LL +
           rule.wMilliseconds;
}

}  // namespace

bool LoadDeviceZone(TIME_ZONE_INFORMATION* zone, std::string* error)
{
    *zone = TIME_ZONE_INFORMATION{};
    auto text = [](const char* key, const char* fallback) { return device::ProfileString(key, fallback); };
    std::string value;
    // Each assignment leaves the text just tried in value, and || stops at the first failure, so
    // the message quotes the bad one.
    if (!ParseLong(value = text("tz.bias", "0"), &zone->Bias) ||
        !ParseLong(value = text("tz.std_bias", "0"), &zone->StandardBias) ||
        !ParseLong(value = text("tz.dst_bias", "-60"), &zone->DaylightBias)) {
        *error = "bad minutes value '" + value + "' in the tz.bias/tz.std_bias/tz.dst_bias keys";
        return false;
    }
    std::string stdName = text("tz.std_name", "UTC");
    if (!CopyName("tz.std_name", stdName, zone->StandardName, error) ||
        !CopyName("tz.dst_name", text("tz.dst_name", stdName.c_str()), zone->DaylightName, error))
        return false;
    std::string dstRule = text("tz.dst_rule", "");
    std::string stdRule = text("tz.std_rule", "");
    // ZoneIdAt needs both transitions to place a moment, so a single rule is an error.
    if (dstRule.empty() != stdRule.empty()) {
        *error = "tz.dst_rule and tz.std_rule must be given together";
        return false;
    }
    if (dstRule.empty()) {
        // No daylight saving: Windows reports no daylight bias then.
        zone->DaylightBias = 0;
        return true;
    }
    if (!ParseRule(dstRule, &zone->DaylightDate)) {
        *error = "tz.dst_rule is not 'month,week,weekday,hh:mm': '" + dstRule + "'";
        return false;
    }
    if (!ParseRule(stdRule, &zone->StandardDate)) {
        *error = "tz.std_rule is not 'month,week,weekday,hh:mm': '" + stdRule + "'";
        return false;
    }
    return true;
}

bool IsValidZone(const TIME_ZONE_INFORMATION& zone)
{
    bool dst = zone.DaylightDate.wMonth != 0;
    bool std = zone.StandardDate.wMonth != 0;
    if (dst != std)
        return false;
    // Without rules the other date fields are not checked, as ZoneIdAt does not read them then.
    if (!dst)
        return true;
    if (zone.DaylightDate.wYear != 0 || zone.StandardDate.wYear != 0)
        return false;
    return IsValidRule(zone.DaylightDate) && IsValidRule(zone.StandardDate);
}

DWORD ZoneIdAt(const TIME_ZONE_INFORMATION& zone, int64_t utcMs)
{
    if (zone.DaylightDate.wMonth == 0 || zone.StandardDate.wMonth == 0)
        return TIME_ZONE_ID_UNKNOWN;
    // The year is taken from local standard time; both transitions of that
    // year decide.
    int64_t localStd = utcMs - (zone.Bias + zone.StandardBias) * kMsPerMinute;
    // Moments before 1601 are clamped to its start, so that a year can still be taken.
    int year = MsToSystemTime(localStd < 0 ? 0 : localStd).wYear;
    // Daylight starts at a local standard time and ends at a local daylight time.
    int64_t start = RuleMoment(zone.DaylightDate, year) + (zone.Bias + zone.StandardBias) * kMsPerMinute;
    // Each transition uses the bias in force just before it. With Bias -60, DaylightBias -60 and
    // StandardBias 0, a start at 02:00 and an end at 03:00 local both fall at 01:00 UTC. The start
    // belongs to daylight time, the end to standard time.
    int64_t end = RuleMoment(zone.StandardDate, year) + (zone.Bias + zone.DaylightBias) * kMsPerMinute;
    bool daylight = start < end ? (utcMs >= start && utcMs < end)   // northern hemisphere
                                : (utcMs >= start || utcMs < end);  // southern: across new year
    return daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

LONG BiasAt(const TIME_ZONE_INFORMATION& zone, int64_t utcMs)
{
    switch (ZoneIdAt(zone, utcMs)) {
    case TIME_ZONE_ID_DAYLIGHT: return zone.Bias + zone.DaylightBias;
    case TIME_ZONE_ID_STANDARD: return zone.Bias + zone.StandardBias;
    // Without rules StandardBias is left out as well.
    default: return zone.Bias;
    }
}

int64_t UtcToLocalMs(const TIME_ZONE_INFORMATION& zone, int64_t utcMs)
{
    // The bias is UTC minus local, so it is subtracted: -60 puts local time an hour ahead.
    return utcMs - BiasAt(zone, utcMs) * kMsPerMinute;
}

int64_t LocalToUtcMs(const TIME_ZONE_INFORMATION& zone, int64_t localMs)
{
    // Only asks whether the zone has rules; that answer does not depend on the moment, so passing
    // a local time does no harm.
    if (ZoneIdAt(zone, localMs) == TIME_ZONE_ID_UNKNOWN)
        return localMs + zone.Bias * kMsPerMinute;
    int64_t asDaylight = localMs + (zone.Bias + zone.DaylightBias) * kMsPerMinute;
    // Tries daylight time first and keeps it if it holds at the resulting moment. In the zone with
    // Bias -60 and changes at 01:00 UTC, the repeated 02:30 in autumn gives 00:30 UTC, still
    // daylight. The skipped 02:30 in spring also gives 00:30, not yet daylight, so it becomes
    // 01:30 UTC as standard time.
    if (ZoneIdAt(zone, asDaylight) == TIME_ZONE_ID_DAYLIGHT)
        return asDaylight;
    return localMs + (zone.Bias + zone.StandardBias) * kMsPerMinute;
}

}  // namespace platform::time

using namespace platform::time;

namespace {

// Traces a bad zone setting once per distinct message, so that a clock read
// in a loop does not flood the log.
void TraceZoneError(const std::string& error)
{
    // Allocated once and never destroyed, so tracing still works while static objects are torn
    // down at exit.
    static std::mutex* lock = new std::mutex;
    static std::set<std::string>* seen = new std::set<std::string>;
    std::lock_guard<std::mutex> guard(*lock);
    if (seen->insert(error).second)
        platform::core::TraceLine("device time zone: %s", error.c_str());
}

}  // namespace

bool platform::time::DeviceZoneOrError(TIME_ZONE_INFORMATION* zone)
{
    std::string error;
    if (LoadDeviceZone(zone, &error))
        return true;
    // *zone may be partly filled at this point, so callers must not use it after false.
    TraceZoneError(error);
    SetLastError(ERROR_INVALID_DATA);
    return false;
}

namespace {

constexpr int64_t kMaxFileTimeMs = 0x7FFFFFFFFFFFFFFFLL / kTicksPerMs;

bool ShiftFileTime(const FILETIME* in, LPFILETIME out, bool toLocal)
{
    if (!in || !out || (in->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    TIME_ZONE_INFORMATION zone;
    if (!DeviceZoneOrError(&zone))
        return false;
    int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(in->dwHighDateTime) << 32) | in->dwLowDateTime);
    int64_t ms = ticks / kTicksPerMs;
    int64_t shiftedMs = toLocal ? UtcToLocalMs(zone, ms) : LocalToUtcMs(zone, ms);
    // One millisecond is kept free at the top because up to 9999 leftover ticks are added back
    // below. *out is written only after this check, and *in has been read by then, so both may be
    // the same FILETIME.
    if (shiftedMs < 0 || shiftedMs > kMaxFileTimeMs - 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The zone shifts by whole minutes, so the sub-millisecond ticks carry over.
    uint64_t result = static_cast<uint64_t>(ticks + (shiftedMs - ms) * kTicksPerMs);
    out->dwLowDateTime = static_cast<DWORD>(result);
    out->dwHighDateTime = static_cast<DWORD>(result >> 32);
    return true;
}

}  // namespace

DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation)
{
    if (!lpTimeZoneInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    if (!DeviceZoneOrError(lpTimeZoneInformation))
        return TIME_ZONE_ID_INVALID;
    // tz.result overrides just the returned id; the structure still holds the zone from the
    // profile. Base 0 lets it be written in decimal or hex.
    std::string forced = platform::device::ProfileString("tz.result", "");
    if (!forced.empty()) {
        char* end = nullptr;
        long long v = std::strtoll(forced.c_str(), &end, 0);
        DWORD result = static_cast<DWORD>(v);
        if (*end != '\0' || (v != 0 && v != 1 && v != 2 && v != 0xFFFFFFFFLL && v != -1)) {
            TraceZoneError("tz.result is not 0, 1, 2 or 0xFFFFFFFF: '" + forced + "'");
            SetLastError(ERROR_INVALID_DATA);
            return TIME_ZONE_ID_INVALID;
        }
        // A forced failure sets an error code too, like a real one.
        if (result == TIME_ZONE_ID_INVALID)
            SetLastError(ERROR_INVALID_DATA);
        return result;
    }
    return ZoneIdAt(*lpTimeZoneInformation, WallClockMs());
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime)
{
    return ShiftFileTime(lpFileTime, lpLocalFileTime, true) ? TRUE : FALSE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime)
{
    return ShiftFileTime(lpLocalFileTime, lpFileTime, false) ? TRUE : FALSE;
}

BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                            const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime)
{
    // Checked ahead of IsValidZone, which would refuse such rules too but without the trace.
    if (lpTimeZoneInformation &&
        (lpTimeZoneInformation->DaylightDate.wYear != 0 || lpTimeZoneInformation->StandardDate.wYear != 0)) {
        platform::core::TraceUnsupported("SystemTimeToTzSpecificLocalTime", "zone rules for one fixed year");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!lpUniversalTime || !lpLocalTime || !IsValidSystemTime(*lpUniversalTime) ||
        (lpTimeZoneInformation && !IsValidZone(*lpTimeZoneInformation))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TIME_ZONE_INFORMATION zone;
    if (lpTimeZoneInformation)
        zone = *lpTimeZoneInformation;
    else if (!DeviceZoneOrError(&zone))
        return FALSE;
    int64_t local = UtcToLocalMs(zone, SystemTimeToMs(*lpUniversalTime));
    // Early 1601 can fall before the calendar's start: 00:30 on January 1 with a bias of 60 gives
    // minus 30 minutes.
    if (local < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpLocalTime = MsToSystemTime(local);
    return TRUE;
}
