/*
 * Converts between FILETIME values, which count 100 ns steps, and milliseconds since 1970, and
 * shifts times between UTC and local time. Values travel as plain 64-bit integers, joined from and
 * split into the two FILETIME halves. A failing system call comes back as false or zero.
 */
#include "utils/time_util.h"

namespace {

constexpr int64_t kEpochFileTime = 116444736000000000LL;
constexpr int64_t kEpochMillis = 11644473600000LL;
// One millisecond more would overflow a signed 64-bit tick count: (910692730085477 +
// 11644473600000) * 10000 is 9223372036854770000, just under 9223372036854775807.
constexpr int64_t kLargestConvertibleMillis = 910692730085477LL;

FILETIME ToFileTime(uint64_t value)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

uint64_t FromFileTime(const FILETIME& ft)
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace

namespace TimeUtil {

void FileTimeToMillis(const FILETIME* ft, int64_t* millis)
{
    // Times before 1970 give 0, as do values with the top bit set, which turn negative here.
    int64_t value = static_cast<int64_t>(FromFileTime(*ft));
    *millis = value >= kEpochFileTime ? (value - kEpochFileTime) / 10000 : 0;
}

void FileTimeToJavaMillis(const FILETIME* ft, int64_t* millis)
{
    FILETIME copy = *ft;
    FileTimeToMillis(&copy, millis);
}

void JavaMillisToFileTime(FILETIME* out, const int64_t* millis)
{
    // The unsigned sum wraps back for times shortly before 1970: -1 becomes 11644473599999, then
    // 116444735999990000 ticks.
    uint64_t value = *millis > kLargestConvertibleMillis
                         ? 0x7FFFFFFFFFFFFFFFULL
                         : (static_cast<uint64_t>(*millis) + static_cast<uint64_t>(kEpochMillis)) * 10000u;
    *out = ToFileTime(value);
}

// Reads the local wall clock as if it were UTC, so two hours ahead of UTC the result is 7200000
// larger than the real epoch time.
int64_t GetLocalTimeMillis()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME ft;
    if (!SystemTimeToFileTime(&now, &ft))
        return 0;
    int64_t millis = 0;
    FileTimeToMillis(&ft, &millis);
    return millis;
}

bool UtcToLocalFileTime(const uint64_t* utc, uint64_t* local)
{
    FILETIME in = ToFileTime(*utc), out;
    if (!FileTimeToLocalFileTime(&in, &out))
        return false;
    *local = FromFileTime(out);
    return true;
}

bool LocalToUtcFileTime(const uint64_t* local, uint64_t* utc)
{
    FILETIME in = ToFileTime(*local), out;
    if (!LocalFileTimeToFileTime(&in, &out))
        return false;
    *utc = FromFileTime(out);
    return true;
}

// Goes through FILETIME because the shift works on that form; a date that does not convert leaves
// local untouched.
BOOL UtcToLocalSystemTime(const SYSTEMTIME* utc, SYSTEMTIME* local)
{
    FILETIME ft;
    if (!SystemTimeToFileTime(utc, &ft))
        return FALSE;
    uint64_t in = FromFileTime(ft), out = 0;
    if (!UtcToLocalFileTime(&in, &out))
        return FALSE;
    FILETIME result = ToFileTime(out);
    return FileTimeToSystemTime(&result, local);
}

BOOL LocalToUtcSystemTime(const SYSTEMTIME* local, SYSTEMTIME* utc)
{
    FILETIME ft;
    if (!SystemTimeToFileTime(local, &ft))
        return FALSE;
    uint64_t in = FromFileTime(ft), out = 0;
    if (!LocalToUtcFileTime(&in, &out))
        return FALSE;
    FILETIME result = ToFileTime(out);
    return FileTimeToSystemTime(&result, utc);
}

}  // namespace TimeUtil
