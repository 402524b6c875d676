/*
 * Checks the time-zone natives and the timer's resume wait. Zone objects are filled with a mark,
 * passed to loadZone or computeRules and copied into a plain Zone, which shows both what a native
 * stored and what it left alone. The loaded rules are then turned into UTC offsets by independent
 * calendar arithmetic and compared with a reference list of clock changes. The default-zone test
 * feeds device settings in and expects a zone id back, and the timer test drives a blocked call by
 * hand through the event system.
 */
#include "mx_time_natives.h"

#include "mx_event_wait.h"
#include "mx_ext_modules.h"
#include "services_kit_fixture.h"

#include "core/device_root.h"
#include "device_root.h"
#include "vmkit/java_call.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Set by the core module's resume hook.
extern int32_t g_mxTimerResumePending;

namespace {

// As milliseconds this is 23.13 seconds, and it is far too large for a month, day or mode, so it
// cannot be mistaken for one of the rule values expected here.
constexpr int kUntouched = 0x5A5A;

const char kZoneClass[] = "com/sun/cldc/util/j2me/TimeZoneImpl";
const char kYearRuleClass[] = "com/sun/cldc/util/j2me/YearRuleTimeZone";

// This one list declares the fields, marks them and reads them back, so a name added here takes
// part in all three steps. useDaylight is kept apart because it is a boolean with a different
// layout.
const char* const kIntFields[] = {"rawOffset",      "dstSavings",   "startMonth", "startDay",
                                  "startDayOfWeek", "startMode",    "startTime",  "endMonth",
                                  "endDay",         "endDayOfWeek", "endMode",    "endTime"};

// A zone's fields as the natives left them.
struct Zone {
    bool useDaylight = false;
    std::map<std::string, int> ints;
    // at() throws on a misspelt field name, where operator[] of the map would quietly add a zero.
    int operator[](const char* name) const { return ints.at(name); }
};

class MxTimeNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        mxTimeNatives_registerNatives();
        std::vector<VmkitFieldSpec> fields{{"useDaylight", "Z", 0}};
        for (const char* name : kIntFields)
            fields.push_back({name, "I", 0});
        vmkitDeclareClass(kZoneClass, nullptr, fields.data(), static_cast<int32_t>(fields.size()));
        // The subclass adds no fields of its own. It has to follow its parent, and its objects can
        // be read with field ids looked up on the parent class.
        vmkitDeclareClass(kYearRuleClass, kZoneClass, nullptr, 0);
    }

    static VmkitCallResult Call(const char* klass, const char* method, VmkitObject self,
                                const std::vector<uintptr_t>& slots)
    {
        return vmkit::CallNativeSlots(klass, method, slots, self);
    }
    static uintptr_t O(VmkitObject object) { return reinterpret_cast<uintptr_t>(object); }
    static uintptr_t I(int value) { return static_cast<uintptr_t>(static_cast<uint32_t>(value)); }

    static int ZoneIndex(const char* id)
    {
        // A null id is passed on as a null reference, so the native's own handling of null is what
        // gets tested.
        VmkitCallResult r = Call(kZoneClass, "getZoneIndex", nullptr, {O(id ? vmkitNewStringUtf8(id) : nullptr)});
        EXPECT_EQ(r.status, VMKIT_CALL_RETURNED);
        return r.intValue;
    }
    static std::string ZoneId(int index)
    {
        VmkitCallResult r = Call(kZoneClass, "getZoneId", nullptr, {I(index)});
        EXPECT_EQ(r.status, VMKIT_CALL_RETURNED);
        return Utf8(r.objectValue);
    }
    static std::string Utf8(VmkitObject string)
    {
        // Turns a null result into text, so that a missing zone can be compared like any other id.
        if (!string)
            return "(null)";
        char buffer[512];
        vmkitStringToUtf8(string, buffer, sizeof buffer);
        return buffer;
    }

    // A fresh object of the class with every int field set to a mark, so a
    // field the native leaves alone can be seen.
    static VmkitObject Fresh(const char* klass)
    {
        VmkitObject object = vmkitNewObject(vmkitLoadClass(klass));
        for (const char* name : kIntFields)
            IntField(object, name) = kUntouched;
        return object;
    }
    // Returns a reference, so the same lookup serves Fresh for writing and Read for reading. The
    // id counts 32-bit words after a one-word header.
    static int32_t& IntField(VmkitObject object, const char* name)
    {
        int id = vmkitGetFieldId(vmkitLoadClass(kZoneClass), name, "I");
        return reinterpret_cast<int32_t*>(object)[id + 1];
    }
    static Zone Read(VmkitObject object)
    {
        Zone zone;
        int id = vmkitGetFieldId(vmkitLoadClass(kZoneClass), "useDaylight", "Z");
        // For a boolean the id is used as a byte offset from the start of the object, without the
        // + 1 that the int fields need.
        zone.useDaylight = reinterpret_cast<uint8_t*>(object)[id] != 0;
        for (const char* name : kIntFields)
            zone.ints[name] = IntField(object, name);
        return zone;
    }
    static Zone Load(int index)
    {
        // Starting from a marked object matters: a plain new one would not show the difference
        // between a stored zero and a field never written.
        VmkitObject object = Fresh(kZoneClass);
        EXPECT_EQ(Call(kZoneClass, "loadZone", object, {I(index)}).status, VMKIT_CALL_RETURNED);
        return Read(object);
    }
    static Zone Rules(int year)
    {
        VmkitObject object = Fresh(kYearRuleClass);
        EXPECT_EQ(Call(kYearRuleClass, "computeRules", object, {I(year)}).status, VMKIT_CALL_RETURNED);
        return Read(object);
    }
    static std::string DefaultZoneId()
    {
        VmkitCallResult r = Call(kZoneClass, "getDefaultZoneId", nullptr, {});
        EXPECT_EQ(r.status, VMKIT_CALL_RETURNED);
        return Utf8(r.objectValue);
    }

    test_support::DeviceRoot device_;
};

TEST_F(MxTimeNatives, ZoneIdsAndIndexes)
{
    EXPECT_EQ(ZoneIndex("Asia/Tokyo"), 261);
    EXPECT_EQ(ZoneIndex("GMT"), 0);
    EXPECT_EQ(ZoneIndex("Pacific/Kiritimati"), 317);
    // Matching is exact: another case, a trailing space or a missing last letter all give -1.
    EXPECT_EQ(ZoneIndex("asia/tokyo"), -1);
    EXPECT_EQ(ZoneIndex("Asia/Tokyo "), -1);
    EXPECT_EQ(ZoneIndex("Asia/Toky"), -1);
    EXPECT_EQ(ZoneIndex(""), -1);
    EXPECT_EQ(ZoneIndex(nullptr), -1);
    EXPECT_EQ(ZoneId(261), "Asia/Tokyo");
    // Valid indexes run from 0 to 317, so 318 is the first one past the end.
    EXPECT_EQ(ZoneId(318), "(null)");
    EXPECT_EQ(ZoneId(-1), "(null)");
    EXPECT_EQ(Call(kZoneClass, "getZoneCount", nullptr, {}).intValue, 318);
    // The round trip also proves that the ids are distinct, since two equal names could not both
    // lead back to their own index.
    for (int i = 0; i < 318; ++i)
        EXPECT_EQ(ZoneIndex(ZoneId(i).c_str()), i) << i;
}

TEST_F(MxTimeNatives, LoadZoneStoresTheUnpackedRule)
{
    // Months count from 0, weekdays from 1 for Sunday, and times are milliseconds of the day. New
    // York's start of 2, 8, 1, 3 reads as March, the 8th, Sunday, mode 3: the first Sunday on or
    // after 8 March. RuleDay below spells out the modes.
    struct Case {
        const char* id;
        int raw, startMonth, startDay, startDow, startMode, startTime, endMonth, endDay, endDow, endMode, endTime;
    };
    constexpr int H = 3600000;
    constexpr int M = 60000;
    const Case cases[] = {
        {"America/New_York", -5 * H, 2, 8, 1, 3, 2 * H, 10, 1, 1, 3, 2 * H},
        {"Europe/London", 0, 2, -1, 1, 2, 1 * H, 9, -1, 1, 2, 2 * H},
        {"Europe/Paris", 1 * H, 2, -1, 1, 2, 2 * H, 9, -1, 1, 2, 3 * H},
        {"Australia/Sydney", 10 * H, 9, 1, 1, 3, 2 * H, 3, 1, 1, 3, 3 * H},
        {"Pacific/Chatham", 765 * M, 8, -1, 1, 2, 165 * M, 3, 1, 1, 3, 225 * M},
        // The Friday on or after 23 March, written with a 26:00 time in the
        // database, comes out as a plain day rule.
        {"Asia/Jerusalem", 2 * H, 2, 23, 6, 3, 2 * H, 9, -1, 1, 2, 2 * H},
        // "The last Sunday at -1:00" is the Saturday on or before the 30th.
        {"America/Godthab", -2 * H, 2, 30, 7, 4, 23 * H, 9, -1, 1, 2, 0},
    };
    for (const Case& c : cases) {
        Zone z = Load(ZoneIndex(c.id));
        EXPECT_TRUE(z.useDaylight) << c.id;
        // London expects a real 0 here, so the raw offset is written even when it is zero, unlike
        // the ten rule fields checked below.
        EXPECT_EQ(z["rawOffset"], c.raw) << c.id;
        EXPECT_EQ(z["dstSavings"], H) << c.id;
        const int expected[] = {c.startMonth, c.startDay, c.startDow, c.startMode, c.startTime,
                                c.endMonth,   c.endDay,   c.endDow,   c.endMode,   c.endTime};
        const char* const names[] = {"startMonth", "startDay", "startDayOfWeek", "startMode", "startTime",
                                     "endMonth",   "endDay",   "endDayOfWeek",   "endMode",   "endTime"};
        for (int i = 0; i < 10; ++i)
            // Zero values are not stored.
            EXPECT_EQ(z[names[i]], expected[i] ? expected[i] : kUntouched) << c.id << " " << names[i];
    }

    Zone tokyo = Load(261);
    EXPECT_FALSE(tokyo.useDaylight);
    EXPECT_EQ(tokyo["rawOffset"], 32400000);
    for (const char* name : kIntFields)
        if (std::string(name) != "rawOffset") {
            EXPECT_EQ(tokyo[name], kUntouched) << name;
        }

    // An index outside the table reads nothing.
    VmkitObject object = Fresh(kZoneClass);
    VmkitCallResult r = Call(kZoneClass, "loadZone", object, {I(318)});
    EXPECT_EQ(r.status, VMKIT_CALL_THREW);
    EXPECT_EQ(ExceptionClass(r), "java/lang/ArrayIndexOutOfBoundsException");
    EXPECT_EQ(Read(object)["rawOffset"], kUntouched);
}

// ---- The rules against the time-zone database ----------------------------------------

int64_t DaysFromCivil(int64_t y, int m, int d)  // m 1-12; days since 1970-01-01
{
    // January and February are counted as the last months of the year before. The leap day then
    // ends the counted year, and the day-of-year formula needs no leap case.
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years, where C++ would
    // round toward zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days, and 719468 moves day 0 to 1970-01-01. For that date y is
    // 1969, era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Day 0 was a Thursday: (0 + 7 + 4) % 7 + 1 = 5. Adding 7 keeps the remainder of a day before 1970
// from going negative, so day -1 gives 4, a Wednesday.
int Weekday(int64_t days)  // 1 = Sunday .. 7 = Saturday
{
    return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
}

// Takes the distance between the first of this month and the first of the next. month0 counts from
// 0 while DaysFromCivil counts from 1, hence + 2 for the next month, and December steps into
// January of the following year.
int MonthLength(int64_t year, int month0)
{
    return static_cast<int>(DaysFromCivil(month0 == 11 ? year + 1 : year, month0 == 11 ? 1 : month0 + 2, 1) -
                            DaysFromCivil(year, month0 + 1, 1));
}

// The day (days since 1970) a rule end names in the year, as the Java side
// reads day, day of week and mode.
int64_t RuleDay(int64_t year, int month0, int day, int dow, int mode)
{
    const int64_t first = DaysFromCivil(year, month0 + 1, 1);
    const int length = MonthLength(year, month0);
    switch (mode) {
    // Mode 1 is a fixed day of the month; the weekday is ignored.
    case 1: return first + day - 1;
    // Mode 2 is the n-th such weekday, counted from the end when day is negative. For day -1 and
    // Sunday in March 2026, the 31st is a Tuesday (3), so the result goes back (3 - 1) % 7 = 2
    // days to the 29th.
    case 2:
        if (day > 0)
            return first + ((dow - Weekday(first)) + 7) % 7 + 7 * (day - 1);
        else {
            const int64_t last = first + length - 1;
            return last - ((Weekday(last) - dow) + 7) % 7 - 7 * (-day - 1);
        }
    // Mode 3 is the first such weekday on or after the given day. If that day already has the
    // right weekday the distance is 0: Sunday on or after 8 March 2026 is the 8th itself.
    case 3: {
        const int64_t from = first + day - 1;
        return from + ((dow - Weekday(from)) + 7) % 7;
    }
    // Everything else is read as mode 4, the last such weekday on or before the day. Saturday on
    // or before 30 March 2026, a Monday, is ((2 - 7) + 7) % 7 = 2 days earlier, the 28th.
    default: {
        const int64_t upTo = first + day - 1;
        return upTo - ((Weekday(upTo) - dow) + 7) % 7;
    }
    }
}

// Offset in minutes at a UTC time, by the fields a zone was loaded with.
int OffsetAt(const Zone& z, int64_t utcMs)
{
    const int raw = z["rawOffset"];
    if (!z.useDaylight)
        return raw / 60000;
    // Fields left alone hold zero on the Java side.
    auto field = [&](const char* name) { return z[name] == kUntouched ? 0 : z[name]; };
    const int64_t localStd = utcMs + raw;
    // Rounds down before 1970 as well: -1 ms belongs to day -1, not to day 0.
    int64_t days = localStd >= 0 ? localStd / 86400000 : (localStd - 86399999) / 86400000;
    // Civil year of the local standard time.
    int64_t year = 1970 + days / 365;
    // The estimate takes every year as 365 days, so leap days push it too far from 1970. This loop
    // corrects a year that is too late, the next one a year that is too early.
    while (DaysFromCivil(year, 1, 1) > days)
        --year;
    while (DaysFromCivil(year + 1, 1, 1) <= days)
        ++year;
    const int saving = field("dstSavings");
    // The start time is read on the standard clock, so only raw is taken off to reach UTC. New
    // York in 2026: 8 March 02:00 plus 5 hours is 07:00 UTC.
    const int64_t start = RuleDay(year, field("startMonth"), field("startDay"), field("startDayOfWeek"),
                                  field("startMode")) *
                              86400000 +
                          field("startTime") - raw;
    // The end time is read on the daylight clock, so the saving comes off too. New York's 1
    // November 2026 02:00 becomes 06:00 UTC, not 07:00.
    const int64_t end = RuleDay(year, field("endMonth"), field("endDay"), field("endDayOfWeek"), field("endMode")) *
                            86400000 +
                        field("endTime") - raw - saving;
    // Where the start comes later in the year than the end, as in Sydney with October and April,
    // daylight time is everything outside the span from end to start.
    const bool daylight = start < end ? (utcMs >= start && utcMs < end) : !(utcMs >= end && utcMs < start);
    return (raw + (daylight ? saving : 0)) / 60000;
}

TEST_F(MxTimeNatives, LoadedRulesAgreeWithTheTimeZoneDatabaseAroundEverySwitch)
{
    std::ifstream reference(MX_TZ_REFERENCE);
    ASSERT_TRUE(reference) << MX_TZ_REFERENCE;
    std::map<std::string, Zone> zones;
    // Loads each zone once, however many lines name it. References into a std::map stay valid
    // while later zones are added.
    auto zone = [&](const std::string& id) -> const Zone& {
        auto it = zones.find(id);
        if (it == zones.end())
            it = zones.emplace(id, Load(ZoneIndex(id.c_str()))).first;
        return it->second;
    };
    int zoneLines = 0;
    int switches = 0;
    std::string line;
    while (std::getline(reference, line)) {
        std::istringstream in(line);
        std::string kind, id;
        in >> kind >> id;
        // A Z line gives a zone's raw, January and July offsets in minutes. A T line gives a
        // moment in UTC milliseconds with the offsets before and after it.
        if (kind == "Z") {
            int raw = 0, january = 0, july = 0;
            in >> raw >> january >> july;
            const Zone& z = zone(id);
            EXPECT_EQ(z["rawOffset"], raw * 60000) << id;
            // Equal January and July offsets mean no seasonal change, so one moment is enough
            // here; zones that do switch are checked by their T lines.
            if (january == raw && july == raw) {
                EXPECT_EQ(OffsetAt(z, 1767225600000LL), raw) << id;  // 2026-01-01
            }
            ++zoneLines;
        } else if (kind == "T") {
            int64_t at = 0;
            int before = 0, after = 0;
            in >> at >> before >> after;
            const Zone& z = zone(id);
            // The last millisecond before the switch and the switch itself must fall on different
            // sides, which catches a rule that is off by any amount.
            EXPECT_EQ(OffsetAt(z, at - 1), before) << id << " just before " << at;
            EXPECT_EQ(OffsetAt(z, at), after) << id << " at " << at;
            ++switches;
        }
    }
    // Guards against a short or unreadable list, with which the loop would pass by checking little
    // or nothing.
    EXPECT_EQ(zoneLines, 318);
    EXPECT_GT(switches, 500);
}

TEST_F(MxTimeNatives, YearRuleOfJerusalem)
{
    struct Case {
        int year, startMonth, startDay, endMonth, endDay;
    };
    // The last two rows are the largest and smallest int. Their start day of 0 means that the
    // start date is not compared; their end dates equal those of the 2037 and 2005 rows. The
    // smallest int is written as a subtraction because its digits alone do not fit an int.
    const Case cases[] = {
        {2008, 2, 28, 9, 5},  {2005, 3, 1, 8, 16},       {2007, 2, 30, 8, 16},           {2036, 2, 28, 8, 28},
        {2037, 2, 27, 8, 13}, {2147483647, 2, 0, 8, 13}, {-2147483647 - 1, 2, 0, 8, 16},
    };
    for (const Case& c : cases) {
        Zone z = Rules(c.year);
        EXPECT_TRUE(z.useDaylight);
        EXPECT_EQ(z["rawOffset"], 7200000);
        EXPECT_EQ(z["dstSavings"], 3600000);
        if (c.startDay) {
            EXPECT_EQ(z["startMonth"], c.startMonth) << c.year;
            EXPECT_EQ(z["startDay"], c.startDay) << c.year;
        }
        EXPECT_EQ(z["startMode"], 1);
        EXPECT_EQ(z["startTime"], 7200000);
        EXPECT_EQ(z["endMonth"], c.endMonth) << c.year;
        EXPECT_EQ(z["endDay"], c.endDay) << c.year;
        EXPECT_EQ(z["endMode"], 1);
        EXPECT_EQ(z["endTime"], 7200000);
        // Mode 1 names a fixed day, so the weekday field is left alone.
        EXPECT_EQ(z["startDayOfWeek"], kUntouched);
    }
}

TEST_F(MxTimeNatives, DefaultZoneIsTheDeviceZoneWithItsDaylightRule)
{
    mxOption_initBuffer();
    // No daylight saving: the offset name answers exactly.
    platform::device::ProfileSet("tz.bias", "-540");
    EXPECT_EQ(DefaultZoneId(), "GMT+09:00");
    // With daylight saving: the first zone with that offset and rule.
    platform::device::ProfileSet("tz.bias", "300");
    // Reads as month, week of the month, weekday from 0 for Sunday, and time: the second Sunday in
    // March at 02:00. A week of 5, used further down, means the last one. Settings stay in force
    // until replaced, so the steps of this test depend on their order.
    platform::device::ProfileSet("tz.dst_rule", "3,2,0,02:00");
    platform::device::ProfileSet("tz.std_rule", "11,1,0,02:00");
    const std::string eastern = DefaultZoneId();
    EXPECT_EQ(eastern, "America/Indianapolis");
    Zone z = Load(ZoneIndex(eastern.c_str()));
    EXPECT_EQ(OffsetAt(z, 1772953200000LL - 1), -300);  // 2026-03-08 07:00 UTC
    EXPECT_EQ(OffsetAt(z, 1772953200000LL), -240);
    platform::device::ProfileSet("tz.bias", "-60");
    platform::device::ProfileSet("tz.dst_rule", "3,5,0,02:00");
    platform::device::ProfileSet("tz.std_rule", "10,5,0,03:00");
    EXPECT_EQ(DefaultZoneId(), "Atlantic/Jan_Mayen");
    // A rule no zone has: the offset name, without the rule.
    platform::device::ProfileSet("tz.std_rule", "10,4,0,03:00");
    EXPECT_EQ(DefaultZoneId(), "GMT+01:00");
    // The platform cannot tell its zone: the built-in default.
    platform::device::ProfileSet("tz.result", "0xFFFFFFFF");
    EXPECT_EQ(DefaultZoneId(), "Asia/Tokyo");
}

TEST_F(MxTimeNatives, TimerWaitsUntilTheVmWasResumed)
{
    mxSystemEvent_reset();
    // The timer's handler is reached through this registration, which has to come after the reset
    // to be given index 0.
    ASSERT_EQ(mxSystemEvent_register(nullptr), 0);  // the event system's own index
    VmkitCallResult r = Call("java/util/Timer", "waitResume", nullptr, {});
    ASSERT_EQ(r.status, VMKIT_CALL_BLOCKED);

    // Idle waits offer the thread to the timer's handler: nothing before a resume.
    VmkitBlockedThread blocked[4];
    // Stands in for one idle pass: it collects the blocked threads, hands each to the event
    // handlers and answers how many there were.
    auto offer = [&] {
        int count = vmkitGetBlockedThreads(blocked, 4);
        for (int i = 0; i < count; ++i)
            mxSystemEvent_dispatch(&blocked[i]);
        return count;
    };
    ASSERT_EQ(offer(), 1);
    // Without a pending resume the rerun call blocks again instead of returning early.
    EXPECT_EQ(vmkitRerunBlocked(&r), VMKIT_CALL_BLOCKED);

    // Set directly here, in place of the resume hook.
    g_mxTimerResumePending = 1;
    offer();
    EXPECT_EQ(vmkitRerunBlocked(&r), VMKIT_CALL_RETURNED);

    // The next wait blocks again and clears the pending resume.
    r = Call("java/util/Timer", "waitResume", nullptr, {});
    EXPECT_EQ(r.status, VMKIT_CALL_BLOCKED);
    EXPECT_EQ(mxTimer_isResumePending(), 0);
}

}  // namespace
