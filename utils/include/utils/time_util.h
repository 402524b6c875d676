// Conversions between Win32 FILETIME (100 ns since 1601), SYSTEMTIME and
// Java time (milliseconds since 1970-01-01 00:00 UTC).
#pragma once

#include <windows.h>

#include <cstdint>

namespace TimeUtil {

// Times before 1970 read as 0.
void FileTimeToMillis(const FILETIME* ft, int64_t* millis);
void FileTimeToJavaMillis(const FILETIME* ft, int64_t* millis);
// Java times from 910692730085478 on give the latest FILETIME.
void JavaMillisToFileTime(FILETIME* out, const int64_t* millis);
// The local wall-clock time counted as if it were UTC, in ms since 1970.
int64_t GetLocalTimeMillis();

// Local time in the device's zone, with the daylight-saving rule in force
// at the time converted; zones without daylight saving convert by their
// bias alone.
bool UtcToLocalFileTime(const uint64_t* utc, uint64_t* local);
bool LocalToUtcFileTime(const uint64_t* local, uint64_t* utc);
BOOL UtcToLocalSystemTime(const SYSTEMTIME* utc, SYSTEMTIME* local);
BOOL LocalToUtcSystemTime(const SYSTEMTIME* local, SYSTEMTIME* utc);

}  // namespace TimeUtil
