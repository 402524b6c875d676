// Natives of time. The zone table is read-only and packed (one record per
// zone, names with length bytes), so looking a zone up allocates nothing.
#include "mx_time_natives.h"

#include "mx_event_wait.h"
#include "mx_ext_modules.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_sections.h"
#include "mx_time_zone_table.h"

#include <windows.h>

#include <vmkit/standin.h>
#include <vmkit/vmkit.h>

#include <cstdint>
#include <cstring>

namespace {

const char kTimerClass[] = "java/util/Timer";
const char kZoneClass[] = "com/sun/cldc/util/j2me/TimeZoneImpl";
const char kYearRuleClass[] = "com/sun/cldc/util/j2me/YearRuleTimeZone";

constexpr int kMillisPerMinute = 60000;

// SimpleTimeZone's rule modes.
enum : int { kDomMode = 1, kDowInMonthMode = 2, kDowGeDomMode = 3, kDowLeDomMode = 4 };

}  // namespace

// Timer wake-up state of the run. The handler index is kept plus one, so the
// zeroed section means "not registered yet".
struct mxTimerWakeState {
    int32_t waiting;
    int32_t handlerIndexPlusOne;
};
MX_VMBSS(mxTimerWakeState, g_mxTimerWake);

namespace {

// ---- java/util/Timer -------------------------------------------------------------------

// Offered the Timer thread at every idle wait; lets it run once the VM has
// been resumed, so it can reschedule its tasks.
void TimerWakeHandler(VmkitBlockedThread* entry, const void*, int)
{
    if (mxTimer_isResumePending())
        vmkitResumeThread(entry->thread);
}

// void waitResume()
void TimerWaitResume()
{
    if (g_mxTimerWake.waiting) {
        // Run again after the resume: the wait is over.
        g_mxTimerWake.waiting = 0;
        return;
    }
    if (!vmkitGetReentryData(nullptr)) {
        auto* reentry = static_cast<int32_t*>(vmkitAllocReentryData(sizeof(int32_t)));
        if (reentry && g_mxTimerWake.handlerIndexPlusOne == 0) {
            int index = mxSystemEvent_register(TimerWakeHandler);
            if (index >= 0)
                g_mxTimerWake.handlerIndexPlusOne = index + 1;
        }
        if (!reentry || g_mxTimerWake.handlerIndexPlusOne == 0)
            mxNativeMethod_fatal("cannot allocate reentry data at Java_java_util_Timer_waitResume().");
        *reentry = g_mxTimerWake.handlerIndexPlusOne - 1;
    }
    mxTimer_clearResumePending();
    g_mxTimerWake.waiting = 1;
    vmkitBlockThread();
}

// ---- Zone table --------------------------------------------------------------------------

int SignedBits(uint32_t word, int shift, int bits)
{
    int32_t value = static_cast<int32_t>((word >> shift) & ((1u << bits) - 1));
    return value >= (1 << (bits - 1)) ? value - (1 << bits) : value;
}

struct PackedRule {
    int month;
    int day;   // day field
    int dow;   // day-of-week field
    int time;  // minutes
};

struct DecodedZone {
    int raw;     // minutes
    int saving;  // minutes
    PackedRule start;
    PackedRule end;
    bool HasDaylight() const { return start.day != 0 && end.day != 0; }
};

DecodedZone Decode(const mxTimeZoneRecord& record)
{
    DecodedZone zone{};
    zone.raw = record.rawOffset;
    zone.start.time = SignedBits(record.ruleA, 0, 12);
    zone.end.time = SignedBits(record.ruleA, 12, 12);
    zone.saving = static_cast<int>(record.ruleA >> 24);
    zone.start.month = static_cast<int>(record.ruleB & 0xF);
    zone.start.day = SignedBits(record.ruleB, 4, 6);
    zone.start.dow = SignedBits(record.ruleB, 10, 4);
    zone.end.month = static_cast<int>((record.ruleB >> 14) & 0xF);
    zone.end.day = SignedBits(record.ruleB, 18, 6);
    zone.end.dow = SignedBits(record.ruleB, 24, 4);
    return zone;
}

const unsigned char* ZoneName(int index, int* length)
{
    const unsigned char* entry = mxTimeZone_names + mxTimeZone_records[index].nameOffset;
    *length = entry[0];
    return entry + 1;
}

// Index of the zone whose id is exactly these characters, -1 when none.
int FindZone(const WCHAR* chars, int length)
{
    for (int i = 0; i < MX_TIME_ZONE_COUNT; ++i) {
        int nameLength = 0;
        const unsigned char* name = ZoneName(i, &nameLength);
        if (nameLength != length)
            continue;
        int k = 0;
        while (k < length && chars[k] == name[k])
            ++k;
        if (k == length)
            return i;
    }
    return -1;
}

// The day, day of week and mode of SimpleTimeZone for a packed rule end.
struct RuleFields {
    int day;
    int dayOfWeek;
    int mode;
};

RuleFields ModeOf(const PackedRule& rule)
{
    if (rule.dow == 0)
        return {rule.day, 0, kDomMode};
    if (rule.dow > 0)
        return {rule.day, rule.dow, kDowInMonthMode};
    if (rule.day > 0)
        return {rule.day, -rule.dow, kDowGeDomMode};
    return {-rule.day, -rule.dow, kDowLeDomMode};
}

void SetIfNonZero(VmkitObject self, const char* field, int value)
{
    if (value != 0)
        mxNativeMethod_setFieldByName(self, field, "I", value);
}

// ---- Device zone -------------------------------------------------------------------------

// A rule end of the device's zone in the packed form of the table:
// weeks 1-4 as "that weekday on or after day 1, 8, 15 or 22", week 5 as "the
// last such weekday".
PackedRule DeviceRuleEnd(const SYSTEMTIME& date)
{
    PackedRule rule{};
    rule.month = date.wMonth - 1;
    rule.time = date.wHour * 60 + date.wMinute;
    if (date.wDay >= 5) {
        rule.day = -1;
        rule.dow = date.wDayOfWeek + 1;
    } else {
        rule.day = 7 * (date.wDay - 1) + 1;
        rule.dow = -(date.wDayOfWeek + 1);
    }
    return rule;
}

bool SameRuleEnd(const PackedRule& a, const PackedRule& b)
{
    return a.month == b.month && a.day == b.day && a.dow == b.dow && a.time == b.time;
}

// The first zone of the table with the device zone's offset and daylight
// rule, or -1 when the device zone has no daylight saving or none matches.
int DeviceDaylightZone()
{
    TIME_ZONE_INFORMATION device{};
    if (GetTimeZoneInformation(&device) == TIME_ZONE_ID_INVALID || device.DaylightDate.wMonth == 0 ||
        device.StandardDate.wMonth == 0)
        return -1;
    const int raw = -static_cast<int>(device.Bias + device.StandardBias);
    const int saving = static_cast<int>(device.StandardBias - device.DaylightBias);
    const PackedRule start = DeviceRuleEnd(device.DaylightDate);
    const PackedRule end = DeviceRuleEnd(device.StandardDate);
    for (int i = 0; i < MX_TIME_ZONE_COUNT; ++i) {
        DecodedZone zone = Decode(mxTimeZone_records[i]);
        if (zone.HasDaylight() && zone.raw == raw && zone.saving == saving && SameRuleEnd(zone.start, start) &&
            SameRuleEnd(zone.end, end))
            return i;
    }
    return -1;
}

// ---- TimeZoneImpl --------------------------------------------------------------------------

// static int getZoneIndex(String id)
void ZoneGetIndex()
{
    VmkitObject id = vmkitPopObject();
    if (!id) {
        vmkitReturnInt(-1);
        return;
    }
    const auto* string = reinterpret_cast<const VmkitStringObject*>(id);
    vmkitReturnInt(FindZone(mxNativeMethod_getStringChars(id), string->count));
}

// void loadZone(int index)
void ZoneLoad()
{
    int index = vmkitPopInt();
    VmkitObject self = vmkitPopObject();
    if (!self) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    // The Java side passes indexes from getZoneIndex; anything else must
    // not read outside the table.
    if (index < 0 || index >= MX_TIME_ZONE_COUNT) {
        mxNativeMethod_throwException("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    const DecodedZone zone = Decode(mxTimeZone_records[index]);
    if (zone.HasDaylight()) {
        const RuleFields start = ModeOf(zone.start);
        const RuleFields end = ModeOf(zone.end);
        mxNativeMethod_setFieldByName(self, "useDaylight", "Z", 1);
        SetIfNonZero(self, "dstSavings", zone.saving * kMillisPerMinute);
        SetIfNonZero(self, "startMonth", zone.start.month);
        SetIfNonZero(self, "startDay", start.day);
        SetIfNonZero(self, "startDayOfWeek", start.dayOfWeek);
        SetIfNonZero(self, "startMode", start.mode);
        SetIfNonZero(self, "startTime", zone.start.time * kMillisPerMinute);
        SetIfNonZero(self, "endMonth", zone.end.month);
        SetIfNonZero(self, "endDay", end.day);
        SetIfNonZero(self, "endDayOfWeek", end.dayOfWeek);
        SetIfNonZero(self, "endMode", end.mode);
        SetIfNonZero(self, "endTime", zone.end.time * kMillisPerMinute);
    }
    mxNativeMethod_setFieldByName(self, "rawOffset", "I", zone.raw * kMillisPerMinute);
}

// static String getZoneId(int index)
void ZoneGetId()
{
    int index = vmkitPopInt();
    if (index < 0 || index >= MX_TIME_ZONE_COUNT) {
        vmkitReturnObject(nullptr);
        return;
    }
    int length = 0;
    const unsigned char* name = ZoneName(index, &length);
    WCHAR chars[256];
    for (int i = 0; i < length; ++i)
        chars[i] = name[i];
    vmkitReturnObject(mxNativeMethod_newString(chars, length));
}

// static int getZoneCount()
void ZoneGetCount()
{
    vmkitReturnInt(MX_TIME_ZONE_COUNT);
}

// static String getDefaultZoneId()
void ZoneGetDefaultId()
{
    const char* option = mxOption_getUtf8("default.timezone");
    if (!option) {
        vmkitReturnObject(nullptr);
        return;
    }
    // The porting layer names the device zone by its offset ("GMT+01:00"),
    // which carries no daylight rule; a device zone with daylight saving is
    // answered with the first zone of the table that has its offset and rule.
    int length = static_cast<int>(std::strlen(option));
    WCHAR chars[256];
    bool ascii = length < 256;
    for (int i = 0; ascii && i < length; ++i) {
        ascii = static_cast<unsigned char>(option[i]) < 0x80;
        chars[i] = static_cast<unsigned char>(option[i]);
    }
    if (!ascii || FindZone(chars, length) < 0) {
        int zone = DeviceDaylightZone();
        if (zone >= 0) {
            const unsigned char* name = ZoneName(zone, &length);
            for (int i = 0; i < length; ++i)
                chars[i] = name[i];
            vmkitReturnObject(mxNativeMethod_newString(chars, length));
            return;
        }
    }
    vmkitReturnObject(mxNativeMethod_newStringUtf8(option, static_cast<int>(std::strlen(option))));
}

// ---- YearRuleTimeZone ----------------------------------------------------------------------

struct YearEnd {
    int32_t firstYear;
    int32_t lastYear;
    int32_t month;  // 8 = September
    int32_t day;
};

// Daylight time ends on these dates; before 2008 and after 2036 one date serves.
const YearEnd kYearEnds[] = {
    {INT32_MIN, 2007, 8, 16}, {2008, 2008, 9, 5},  {2009, 2009, 8, 27}, {2010, 2010, 8, 12}, {2011, 2011, 9, 2},
    {2012, 2012, 8, 23},      {2013, 2013, 8, 8},  {2014, 2014, 8, 28}, {2015, 2015, 8, 20}, {2016, 2016, 9, 9},
    {2017, 2017, 8, 24},      {2018, 2018, 8, 16}, {2019, 2019, 9, 6},  {2020, 2020, 8, 27}, {2021, 2021, 8, 12},
    {2022, 2022, 9, 2},       {2023, 2023, 8, 24}, {2024, 2024, 9, 6},  {2025, 2025, 8, 28}, {2026, 2026, 8, 20},
    {2027, 2027, 9, 10},      {2028, 2028, 8, 24}, {2029, 2029, 8, 16}, {2030, 2030, 9, 6},  {2031, 2031, 8, 21},
    {2032, 2032, 8, 12},      {2033, 2033, 9, 2},  {2034, 2034, 8, 17}, {2035, 2035, 9, 7},  {2036, 2036, 8, 28},
    {2037, INT32_MAX, 8, 13},
};
static_assert(sizeof kYearEnds / sizeof kYearEnds[0] == 31);

// Java int arithmetic: wraps instead of overflowing.
int32_t Wrap(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// void computeRules(int year)
void YearRuleCompute()
{
    int32_t year = vmkitPopInt();
    VmkitObject self = vmkitPopObject();
    if (!self) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    int32_t q = Wrap(static_cast<int64_t>(year) + year / 4 - year / 100 + year / 400 + 35);
    int32_t d = ((12 - q % 7) % 7) + 26;
    int32_t startMonth = 2;
    int32_t startDay = d;
    if (d > 31) {
        startMonth = 3;
        startDay = d - 31;
    }
    const YearEnd* end = &kYearEnds[0];
    for (const YearEnd& row : kYearEnds) {
        if (year >= row.firstYear && year <= row.lastYear) {
            end = &row;
            break;
        }
    }
    constexpr int kTwoHours = 7200000;
    mxNativeMethod_setFieldByName(self, "useDaylight", "Z", 1);
    mxNativeMethod_setFieldByName(self, "rawOffset", "I", kTwoHours);
    mxNativeMethod_setFieldByName(self, "dstSavings", "I", 3600000);
    mxNativeMethod_setFieldByName(self, "startMonth", "I", startMonth);
    mxNativeMethod_setFieldByName(self, "startDay", "I", startDay);
    mxNativeMethod_setFieldByName(self, "startMode", "I", kDomMode);
    mxNativeMethod_setFieldByName(self, "startTime", "I", kTwoHours);
    mxNativeMethod_setFieldByName(self, "endMonth", "I", end->month);
    mxNativeMethod_setFieldByName(self, "endDay", "I", end->day);
    mxNativeMethod_setFieldByName(self, "endMode", "I", kDomMode);
    mxNativeMethod_setFieldByName(self, "endTime", "I", kTwoHours);
}

const MxNativeEntry kNatives[] = {
    {kTimerClass, "waitResume", nullptr, TimerWaitResume},
    {kZoneClass, "getZoneIndex", nullptr, ZoneGetIndex},
    {kZoneClass, "loadZone", nullptr, ZoneLoad},
    {kZoneClass, "getZoneId", nullptr, ZoneGetId},
    {kZoneClass, "getZoneCount", nullptr, ZoneGetCount},
    {kZoneClass, "getDefaultZoneId", nullptr, ZoneGetDefaultId},
    {kYearRuleClass, "computeRules", nullptr, YearRuleCompute},
};

}  // namespace

void mxTimeNatives_registerNatives()
{
    mxNatives_register(kNatives);
}
