// The device's time zone and the rule arithmetic behind the local-time
// functions. The profile keys are documented in timezoneapi.h.
#pragma once

#include <timezoneapi.h>

#include <cstdint>
#include <string>

namespace platform::time {

// Reads the zone from the device profile. On a malformed value returns false
// with the offending key and value in *error.
bool LoadDeviceZone(TIME_ZONE_INFORMATION* zone, std::string* error);

// LoadDeviceZone for the API functions: a malformed zone is traced (once per
// distinct fault) and gives false with ERROR_INVALID_DATA.
bool DeviceZoneOrError(TIME_ZONE_INFORMATION* zone);

// TIME_ZONE_ID_UNKNOWN when the zone has no daylight rule, otherwise
// TIME_ZONE_ID_STANDARD or TIME_ZONE_ID_DAYLIGHT at that UTC moment.
DWORD ZoneIdAt(const TIME_ZONE_INFORMATION& zone, int64_t utcMs);

// Minutes to add to local time to get UTC, at that UTC moment.
LONG BiasAt(const TIME_ZONE_INFORMATION& zone, int64_t utcMs);

// Local time (counted as if it were UTC) of a UTC moment, and back. The way
// back reads an ambiguous local time as daylight time and a skipped one as
// standard time.
int64_t UtcToLocalMs(const TIME_ZONE_INFORMATION& zone, int64_t utcMs);
int64_t LocalToUtcMs(const TIME_ZONE_INFORMATION& zone, int64_t localMs);

// Checks the rule fields of a caller's zone (wMonth 0 = no rule). Rules for
// one fixed year (wYear set) are not provided and fail the check.
bool IsValidZone(const TIME_ZONE_INFORMATION& zone);

}  // namespace platform::time
