// Push alarms kept in the registry under \Software\Moltra\PushRegistry\Alarm:
// one value "suite##vendor##class" per alarm, its data the 8-byte Java time.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace PushRegistry {

struct AlarmRecord {
    std::u16string suite;
    std::u16string vendor;
    std::u16string midletClass;
    int64_t time;  // Java time: milliseconds since 1970-01-01 UTC
};

void EnumerateAlarms(std::vector<AlarmRecord>& out);
HRESULT DeleteAlarm(const std::u16string& suite, const std::u16string& vendor, const std::u16string& midletClass);

// The MIDlet of the alarm the system started the program for, removed from
// the registry; 0x80070490 when none is due.
HRESULT OnAlarmLaunched(std::u16string& suite, std::u16string& vendor, std::u16string& midletClass);
// As above with "now" given, in Java time (UTC).
HRESULT ChooseAlarm(int64_t nowUtcMillis, std::u16string& suite, std::u16string& vendor,
                    std::u16string& midletClass);

}  // namespace PushRegistry
