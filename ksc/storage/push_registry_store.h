// Push registrations and alarms in the registry, under HKEY_CURRENT_USER
// \Software\Moltra\PushRegistry:
//   <scheme>\<port>    string "filter\tsuite\tvendor\tclass" (only "sms" is written)
//   Alarm\<suite>##<vendor>##<class>    8 bytes binary, the alarm time
// The push daemon reads the connection values in another process, through
// Query, so the format is fixed: no field may hold a tab and none but the
// filter may be empty (an empty filter is a leading tab), and Register
// refuses such a registration rather than write one the readers would split
// wrongly. The daemon puts the suite, vendor and class names in
// double quotes on the command line of the MIDlet it starts, so those names
// may hold no double quote either.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace PushRegistry {

struct PushConnectionRecord {
    std::u16string scheme;
    std::u16string port;
    std::u16string filter;
    std::u16string suite;
    std::u16string vendor;
    std::u16string midletClass;
};

struct PushAlarmRecord {
    std::u16string suite;
    std::u16string vendor;
    std::u16string midletClass;
    uint64_t time;  // the 8 bytes as written by the alarm registration, low byte first
};

// 0; HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) when the port is taken (nothing
// changes); E_INVALIDARG for an empty field other than the filter, a field
// with a tab, a name with a double quote or a scheme with a "\"; E_FAIL when
// the value cannot be written.
HRESULT Register(const WCHAR* scheme, const WCHAR* port, const WCHAR* filter, const WCHAR* suite,
                 const WCHAR* vendor, const WCHAR* midletClass);
// 0; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when not registered; E_FAIL when it cannot be deleted.
HRESULT Unregister(const WCHAR* scheme, const WCHAR* port);
// 0 with the four fields; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when not registered; E_FAIL when the
// value does not hold exactly four fields.
HRESULT Query(const WCHAR* scheme, const WCHAR* port, std::u16string& filter, std::u16string& suite,
              std::u16string& vendor, std::u16string& midletClass);
// Appends every readable registration; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is no push
// registry key.
HRESULT EnumerateConnections(std::vector<PushConnectionRecord>& out);
// Appends every well-formed alarm (a name of three parts, any of them may be
// empty; binary data of at least 8 bytes, of which the first 8 count); 0.
HRESULT EnumerateAlarms(std::vector<PushAlarmRecord>& out);
// Writes the MIDlet's alarm, replacing its earlier one, whose time comes back
// through previous (0 when there was none). 0; E_INVALIDARG when a name holds
// "##" or starts or ends with '#' (the stored name would split wrongly);
// E_FAIL when the value cannot be written (previous is then 0).
HRESULT SetAlarm(const WCHAR* suite, const WCHAR* vendor, const WCHAR* midletClass, uint64_t time,
                 uint64_t& previous);
// 0, or E_FAIL when there is no such alarm.
HRESULT DeleteAlarm(const WCHAR* suite, const WCHAR* vendor, const WCHAR* midletClass);

}  // namespace PushRegistry

// The installer's calls for "MIDlet-Push-<n>" (declared for it in ovms_push.h).
// 1 when the SMS port is free, else 0.
int kjava_push_isAvailable(const char* prefix, int port);
// 1 when the registration was written, else 0. Texts are UTF-8.
int kjava_push_startConn(int suiteId, int midletIndex, const char* prefix, int port, const char* filter,
                         const char* midletClass, const char* suiteName, const char* vendor);
