// Push alarms in the registry, and the choice of the alarm the system
// started the program for.
#include "host/push_registry.h"

#include "zv_push.h"

#include <algorithm>
#include <cstring>

namespace PushRegistry {

namespace {

const char16_t kAlarmKey[] = u"\\Software\\Moltra\\PushRegistry\\Alarm";
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);

std::u16string AlarmName(const std::u16string& suite, const std::u16string& vendor,
                         const std::u16string& midletClass)
{
    return suite + u"##" + vendor + u"##" + midletClass;
}

bool SplitName(const std::u16string& name, AlarmRecord& out)
{
    size_t a = name.find(u"##");
    if (a == std::u16string::npos)
        return false;
    size_t b = name.find(u"##", a + 2);
    if (b == std::u16string::npos || name.find(u"##", b + 2) != std::u16string::npos)
        return false;
    out.suite = name.substr(0, a);
    out.vendor = name.substr(a + 2, b - a - 2);
    out.midletClass = name.substr(b + 2);
    return true;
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

void EnumerateAlarms(std::vector<AlarmRecord>& out)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAlarmKey, 0, 0, &key) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        WCHAR name[512];
        DWORD nameLength = 512;
        DWORD type = 0;
        BYTE data[8];
        DWORD size = sizeof data;
        LONG r = RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS)
            continue;  // too long a name or data: not an alarm
        AlarmRecord rec;
        if (type != REG_BINARY || size != 8 || !SplitName(std::u16string(name, nameLength), rec))
            continue;
        uint64_t t = 0;
        for (int b = 7; b >= 0; --b)
            t = (t << 8) | data[b];
        rec.time = static_cast<int64_t>(t);
        out.push_back(rec);
    }
    RegCloseKey(key);
}

HRESULT DeleteAlarm(const std::u16string& suite, const std::u16string& vendor, const std::u16string& midletClass)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAlarmKey, 0, 0, &key) != ERROR_SUCCESS)
        return E_FAIL;
    LONG r = RegDeleteValueW(key, AlarmName(suite, vendor, midletClass).c_str());
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT ChooseAlarm(int64_t now, std::u16string& suite, std::u16string& vendor, std::u16string& midletClass)
{
    std::vector<AlarmRecord> alarms;
    EnumerateAlarms(alarms);
    if (alarms.empty())
        return kNotFound;
    const AlarmRecord* chosen = nullptr;
    if (alarms.size() == 1) {
        chosen = &alarms[0];
    } else {
        std::stable_sort(alarms.begin(), alarms.end(),
                         [](const AlarmRecord& l, const AlarmRecord& r) { return l.time < r.time; });
        if (alarms[0].time < now)
            chosen = &alarms[0];
    }
    if (chosen == nullptr)
        return kNotFound;
    // Only the chosen alarm goes; other due alarms stay for their own start.
    DeleteAlarm(chosen->suite, chosen->vendor, chosen->midletClass);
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
