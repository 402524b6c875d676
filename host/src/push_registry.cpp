// The choice of the alarm the system started the program for.
#include "host/push_registry.h"

#include "zv_push.h"

#include <algorithm>
#include <vector>

namespace PushRegistry {

namespace {

// The store keeps the 8 bytes as written; they are a Java time, signed.
int64_t JavaTime(const PushAlarmRecord& alarm)
{
    return static_cast<int64_t>(alarm.time);
}

int64_t UtcNowJavaMillis()
{
    SYSTEMTIME st;
    GetSystemTime(&st);
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    const int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    constexpr int64_t kTicksTo1970 = 116444736000000000LL;
    return (ticks - kTicksTo1970) / 10000;
}

}  // namespace

HRESULT ChooseAlarm(int64_t now, std::u16string& suite, std::u16string& vendor, std::u16string& midletClass)
{
    std::vector<PushAlarmRecord> alarms;
    EnumerateAlarms(alarms);
    if (alarms.empty())
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    const PushAlarmRecord* chosen = nullptr;
    if (alarms.size() == 1) {
        chosen = &alarms[0];
    } else {
        std::stable_sort(alarms.begin(), alarms.end(), [](const PushAlarmRecord& l, const PushAlarmRecord& r) {
            return JavaTime(l) < JavaTime(r);
        });
        if (JavaTime(alarms[0]) < now)
            chosen = &alarms[0];
    }
    if (chosen == nullptr)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    // Only the chosen alarm goes; other due alarms stay for their own start.
    DeleteAlarm(chosen->suite.c_str(), chosen->vendor.c_str(), chosen->midletClass.c_str());
    suite = chosen->suite;
    vendor = chosen->vendor;
    midletClass = chosen->midletClass;
    return S_OK;
}

HRESULT OnAlarmLaunched(std::u16string& suite, std::u16string& vendor, std::u16string& midletClass)
{
    // Alarm times are Java times, so they are compared with the UTC clock.
    HRESULT hr = ChooseAlarm(UtcNowJavaMillis(), suite, vendor, midletClass);
    // The system's one timed start went with this start: the alarms left
    // need it for the earliest of them.
    ZvPushArmEarliestAlarm();
    return hr;
}

}  // namespace PushRegistry
