// The time-zone table behind the time-zone natives: generated at build time
// from the system's time-zone database (tools/tz/gen_tz_table.py), one packed
// record per zone, read-only.
//
// Name list: every zone id as a length byte and that many ASCII characters,
// in table order, ended by a zero byte.
//
// Rule word A: bits 0-11 start time, bits 12-23 end time (signed minutes,
// wall-clock time of the day), bits 24-31 daylight saving (minutes).
// Rule word B: bits 0-3 start month (0 = January), bits 4-9 start day field
// (signed), bits 10-13 start day-of-week field (signed), bits 14-17 end
// month, bits 18-23 end day field (signed), bits 24-27 end day-of-week field
// (signed). A start or end day field of 0 means no daylight saving.
#pragma once

#include <cstdint>

enum : int { MX_TIME_ZONE_COUNT = 318 };

struct mxTimeZoneRecord {
    uint16_t nameOffset;  // into mxTimeZone_names
    int16_t rawOffset;    // minutes east of UTC
    uint32_t ruleA;
    uint32_t ruleB;
};
static_assert(sizeof(mxTimeZoneRecord) == 12);

extern const unsigned char mxTimeZone_names[];
extern const mxTimeZoneRecord mxTimeZone_records[MX_TIME_ZONE_COUNT];
