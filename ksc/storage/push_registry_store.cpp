// Push registrations and alarms in the registry.
#include "push_registry_store.h"

#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <cstring>
#include <string>

namespace {

// Enumeration gives up after this many indexes of one level.
constexpr DWORD kMaxIndexes = 65535;

const std::u16string kPushKey = MOLTRA_PUSH_REGISTRY_KEY;
const std::u16string kAlarmKey = MOLTRA_PUSH_ALARM_KEY;

std::u16string SchemeKey(const WCHAR* scheme)
{
    return kPushKey + u"\\" + scheme;
}

// The parts must not be null, so callers test them first. Three empty parts give "####", which
// SplitAlarmName takes apart again.
std::u16string AlarmName(const WCHAR* suite, const WCHAR* vendor, const WCHAR* midletClass)
{
    return std::u16string(suite) + u"##" + vendor + u"##" + midletClass;
}

// A name of an alarm may be empty; one that holds "##" or starts or ends with
// '#' would make the value's name split wrongly.
bool ValidAlarmPart(const WCHAR* part)
{
    // The text "" stands in for null only so that the string can be built; the return below still
    // refuses null. A '#' at an edge would merge with the separator: "a#" and "b" join to "a###b",
    // which splits into "a" and "#b".
    const std::u16string text = part ? part : u"";
    return part && text.find(u"##") == std::u16string::npos &&
           (text.empty() || (text.front() != u'#' && text.back() != u'#'));
}

// The three names of an alarm value's name; false unless it holds exactly two
// separators.
bool SplitAlarmName(const std::u16string& name, PushRegistry::PushAlarmRecord& out)
{
    // For "A##B##C" a is 1 and b is 4, so the vendor is the one character at 3 and the class
    // starts at 6. The search for b starts behind the first separator, so that a "####" counts as
    // two. The record is written only once the name has proved well formed.
    const size_t a = name.find(u"##");
    if (a == std::u16string::npos)
        return false;
    const size_t b = name.find(u"##", a + 2);
    if (b == std::u16string::npos || name.find(u"##", b + 2) != std::u16string::npos)
        return false;
    out.suite = name.substr(0, a);
    out.vendor = name.substr(a + 2, b - a - 2);
    out.midletClass = name.substr(b + 2);
    return true;
}

// False covers a key that does not exist as well as one that cannot be opened; callers treat both
// as nothing there.
bool OpenKey(RegObj& obj, const std::u16string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, 0, &key) != ERROR_SUCCESS)
        return false;
    obj.Attach(key);
    return true;
}

// The name of the index-th subkey; empty at the end or on failure.
std::u16string EnumKey(const RegObj& obj, DWORD index)
{
    WCHAR name[257];
    // Goes in as the room in the buffer, with the closing zero, and comes back as the length of
    // the name without it, which is what the returned string is built from.
    DWORD length = 257;
    LONG error = RegEnumKeyExW(obj.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (error != ERROR_SUCCESS) {
        if (error != ERROR_NO_MORE_ITEMS)
            TraceLog_PrintfA(TRACE_ERROR, "RegObj::EnumKey", __LINE__, false, true,
                             "RegEnumKeyEx() failed, error=%d", static_cast<int>(error));
        return std::u16string();
    }
    return std::u16string(name, length);
}

// The name of the index-th value; empty at the end or on failure.
std::u16string EnumValue(const RegObj& obj, DWORD index)
{
    WCHAR name[1024];
    DWORD length = 1024;
    LONG error = RegEnumValueW(obj.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (error != ERROR_SUCCESS) {
        if (error != ERROR_NO_MORE_ITEMS)
            TraceLog_PrintfA(TRACE_ERROR, "RegObj::EnumValue", __LINE__, false, true,
                             "RegEnumValue() failed, error=%d", static_cast<int>(error));
        return std::u16string();
    }
    return std::u16string(name, length);
}

// The whole data of a binary value; ERROR_DATATYPE_MISMATCH for another type.
LONG QueryBinary(const RegObj& obj, const std::u16string& name, std::vector<BYTE>& data)
{
    DWORD type = 0;
    DWORD size = 0;
    // The first call asks only for type and size, the second fetches the bytes. The value may
    // change between the two, so the data is resized again to the size the second call reports,
    // and its error is passed on.
    LONG error = RegQueryValueExW(obj.Get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (error != ERROR_SUCCESS)
        return error;
    if (type != REG_BINARY)
        return ERROR_DATATYPE_MISMATCH;
    data.resize(size);
    error = RegQueryValueExW(obj.Get(), name.c_str(), nullptr, &type, data.data(), &size);
    data.resize(size);
    return error;
}

// A field the readers split at tabs (runs of tabs as one separator) comes
// back only when it holds no tab and, but for the filter, is not empty.
bool ValidField(const WCHAR* text, bool mayBeEmpty = false)
{
    if (!text || (!*text && !mayBeEmpty))
        return false;
    for (; *text; ++text)
        if (*text == u'\t')
            return false;
    return true;
}

// The daemon starts the registered MIDlet with a command line that quotes
// the suite, vendor and class names, so a name with a quote could end its
// argument early and add arguments of its own.
bool ValidName(const WCHAR* text)
{
    if (!ValidField(text))
        return false;
    for (; *text; ++text)
        if (*text == u'"')
            return false;
    return true;
}

// A backslash would be taken as a path separator in the key: "a\b" would create a key b below a,
// where EnumerateConnections, which looks one level down, would not find the registration.
bool ValidScheme(const WCHAR* scheme)
{
    if (!ValidField(scheme))
        return false;
    for (; *scheme; ++scheme)
        if (*scheme == u'\\')
            return false;
    return true;
}

// A port's number when it is written in decimal digits, leading zeros
// included (an older device tool kept "05000" as it was typed); -1 for
// another text.
long PortNumber(const std::u16string& port)
{
    if (port.empty() || port.find_first_not_of(u"0123456789") != std::u16string::npos)
        return -1;
    const size_t first = port.find_first_not_of(u'0');
    if (first == std::u16string::npos)
        return 0;
    // Counts only the digits behind the leading zeros, which also keeps the sum below from
    // overflowing: "05000" has four and gives 5000, "100000" has six and gives -1.
    if (port.size() - first > 5)
        return -1;  // beyond any port
    long number = 0;
    for (size_t i = first; i < port.size(); ++i)
        number = number * 10 + (port[i] - u'0');
    return number;
}

// The value names of the scheme's registrations of a port: its own name,
// and every other that names the same number.
std::vector<std::u16string> RegisteredPortNames(const std::u16string& key, const std::u16string& port)
{
    std::vector<std::u16string> names;
    // The exact name is looked up first and without regard to digits, so a port that is not a
    // number can still be found.
    if (RegUtil::ValueExists(HKEY_CURRENT_USER, key, port))
        names.push_back(port);
    const long number = PortNumber(port);
    RegObj schemeKey;
    // Without a number there is nothing to compare. Going on would also make unrelated texts
    // match, since PortNumber gives -1 for each of them.
    if (number < 0 || !OpenKey(schemeKey, key))
        return names;
    for (DWORD i = 0; i < kMaxIndexes; ++i) {
        const std::u16string name = EnumValue(schemeKey, i);
        if (name.empty())
            break;
        // The exact name is already in the list, and adding it again would make Unregister fail on
        // deleting it a second time.
        if (name != port && PortNumber(name) == number)
            names.push_back(name);
    }
    return names;
}

}  // namespace

namespace PushRegistry {

HRESULT Register(const WCHAR* scheme, const WCHAR* port, const WCHAR* filter, const WCHAR* suite,
                 const WCHAR* vendor, const WCHAR* midletClass)
{
    if (!ValidScheme(scheme) || !ValidField(port) || !ValidField(filter, true) || !ValidName(suite) ||
        !ValidName(vendor) || !ValidName(midletClass)) {
        TraceLog_PrintfA(TRACE_ERROR, "PushRegistry::Register", __LINE__, false, true,
                         "refused: a field is missing, empty or holds a tab, or a name holds a quote");
        return E_INVALIDARG;
    }
    const std::u16string key = SchemeKey(scheme);
    if (RegUtil::ValueExists(HKEY_CURRENT_USER, key, port))
        return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    // Query takes the fields apart in this same order, so the two have to change together. An
    // empty filter leaves the value starting with a tab.
    std::u16string data = std::u16string(filter) + u"\t" + suite + u"\t" + vendor + u"\t" + midletClass;
    return RegUtil::SetString(HKEY_CURRENT_USER, key, port, data, true) ? S_OK : E_FAIL;
}

HRESULT Unregister(const WCHAR* scheme, const WCHAR* port)
{
    if (!scheme || !port)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // Ports compare as numbers: the registration of "05000" is port 5000's.
    const std::u16string key = SchemeKey(scheme);
    // The names are collected before the first one is deleted, because deleting during an
    // enumeration by index would shift the values behind it and skip some.
    const std::vector<std::u16string> names = RegisteredPortNames(key, port);
    if (names.empty())
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // Stops at the first failure, with the names before it already deleted; a repeated call picks
    // up those that are left.
    for (const std::u16string& name : names)
        if (!RegUtil::DeleteValue(HKEY_CURRENT_USER, key, name))
            return E_FAIL;
    return S_OK;
}

HRESULT Query(const WCHAR* scheme, const WCHAR* port, std::u16string& filter, std::u16string& suite,
              std::u16string& vendor, std::u16string& midletClass)
{
    if (!scheme || !port)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    std::u16string data;
    if (!RegUtil::GetString(HKEY_CURRENT_USER, SchemeKey(scheme), port, data))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // The tokenizer takes a run of tabs as one separator and gives no empty field. So "\tS\tV\tC"
    // yields three fields, and the insertion below restores the filter as the fourth.
    std::vector<std::u16string> fields;
    StringUtil::Tokenize(data.data(), static_cast<int>(data.size()), u'\t', false, fields);
    // The filter is the one field that may be empty (it then matches no
    // sender): its value starts with the tab.
    if (!data.empty() && data[0] == u'\t')
        fields.insert(fields.begin(), std::u16string());
    // The outputs are assigned only after this test, so they keep their old contents on failure.
    if (fields.size() != 4)
        return E_FAIL;
    filter = fields[0];
    suite = fields[1];
    vendor = fields[2];
    midletClass = fields[3];
    return S_OK;
}

HRESULT EnumerateConnections(std::vector<PushConnectionRecord>& out)
{
    RegObj root;
    if (!OpenKey(root, kPushKey))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    for (DWORD i = 0; i < kMaxIndexes; ++i) {
        std::u16string scheme = EnumKey(root, i);
        if (scheme.empty())
            break;
        RegObj schemeKey;
        if (!OpenKey(schemeKey, kPushKey + u"\\" + scheme))
            continue;
        for (DWORD j = 0; j < kMaxIndexes; ++j) {
            std::u16string port = EnumValue(schemeKey, j);
            if (port.empty())
                break;
            PushConnectionRecord record{scheme, port, {}, {}, {}, {}};
            // Goes through Query so that a listed registration has passed the same checks as a
            // single lookup. One that fails is logged and skipped, and the others still reach the
            // caller.
            HRESULT hr = Query(scheme.c_str(), port.c_str(), record.filter, record.suite, record.vendor,
                               record.midletClass);
            if (hr != S_OK) {
                TraceLog_PrintfW(TRACE_ERROR, "PushRegistry::EnumerateConnections", __LINE__, false, true,
                                 u"Query(%s,%s) failed, hr=%08X", scheme.c_str(), port.c_str(),
                                 static_cast<unsigned>(hr));
                continue;
            }
            out.push_back(std::move(record));
        }
    }
    return S_OK;
}

HRESULT EnumerateAlarms(std::vector<PushAlarmRecord>& out)
{
    RegObj alarms;
    // A missing key just means that no alarm was ever stored, so this is success with nothing
    // appended, unlike in EnumerateConnections.
    if (!OpenKey(alarms, kAlarmKey))
        return S_OK;
    for (DWORD i = 0; i < kMaxIndexes; ++i) {
        std::u16string name = EnumValue(alarms, i);
        if (name.empty())
            break;
        PushAlarmRecord record{};
        std::vector<BYTE> data;
        if (!SplitAlarmName(name, record) || QueryBinary(alarms, name, data) != ERROR_SUCCESS || data.size() < 8)
            continue;
        // The low byte is stored first, so the loop starts at the high end: the bytes 01 02 and
        // six zeros give 2 after b = 1 and 2 * 256 + 1 = 513 after b = 0. This needs time to start
        // at 0, which the braces of record see to.
        for (int b = 7; b >= 0; --b)
            record.time = (record.time << 8) | data[b];
        out.push_back(std::move(record));
    }
    return S_OK;
}

HRESULT SetAlarm(const WCHAR* suite, const WCHAR* vendor, const WCHAR* midletClass, uint64_t time,
                 uint64_t& previous)
{
    // Set before the first return, so that the caller never sees an old value of its own on
    // failure.
    previous = 0;
    if (!ValidAlarmPart(suite) || !ValidAlarmPart(vendor) || !ValidAlarmPart(midletClass))
        return E_INVALIDARG;
    RegObj key;
    if (key.CreateKeyRecursively(HKEY_CURRENT_USER, kAlarmKey) != ERROR_SUCCESS)
        return E_FAIL;
    const std::u16string name = AlarmName(suite, vendor, midletClass);
    BYTE old[8] = {};
    DWORD type = 0;
    DWORD size = sizeof old;
    // The earlier time has to be read before the value is overwritten. A value of another type or
    // with other than 8 bytes counts as no earlier alarm, and it is replaced all the same.
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, old, &size) == ERROR_SUCCESS &&
        type == REG_BINARY && size == sizeof old) {
        for (int b = 7; b >= 0; --b)
            previous = (previous << 8) | old[b];
    }
    BYTE data[8];
    // Writes the low byte first, as EnumerateAlarms reads it: 513 becomes 01 02 and six zeros,
    // whatever the byte order of the machine.
    for (int i = 0; i < 8; ++i)
        data[i] = static_cast<BYTE>(time >> (8 * i));
    if (RegSetValueExW(key.Get(), name.c_str(), 0, REG_BINARY, data, sizeof data) != ERROR_SUCCESS) {
        previous = 0;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT DeleteAlarm(const WCHAR* suite, const WCHAR* vendor, const WCHAR* midletClass)
{
    // AlarmName builds strings from these pointers, which must not be null.
    if (!suite || !vendor || !midletClass)
        return E_FAIL;
    return RegUtil::DeleteValue(HKEY_CURRENT_USER, kAlarmKey, AlarmName(suite, vendor, midletClass)) ? S_OK
                                                                                                     : E_FAIL;
}

}  // namespace PushRegistry

int kjava_push_isAvailable(const char* prefix, int port)
{
    static const char kSms[] = "sms://:";
    // Compares just the 7 characters of kSms without its closing zero, so a prefix with more text
    // behind them is accepted as well; kjava_push_startConn wants the exact text. Another protocol
    // counts as not available.
    if (!prefix || std::strncmp(prefix, kSms, sizeof kSms - 1) != 0)
        return 0;
    const std::string portText = std::to_string(port);
    std::u16string filter, suite, vendor, midletClass;
    HRESULT hr = PushRegistry::Query(u"sms", std::u16string(portText.begin(), portText.end()).c_str(), filter,
                                     suite, vendor, midletClass);
    // Only a registration that is not there makes the port free. One that exists but cannot be
    // split into four fields is logged and counts as taken.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return 1;
    if (hr != S_OK)
        TraceLog_PrintfA(TRACE_ERROR, "kjava_push_isAvailable", __LINE__, false, true,
                         "PushRegistry::Query() failed, hr=%p",
                         reinterpret_cast<void*>(static_cast<uintptr_t>(hr)));
    return 0;
}

int kjava_push_startConn(int /*suiteId*/, int /*midletIndex*/, const char* prefix, int port, const char* filter,
                         const char* midletClass, const char* suiteName, const char* vendor)
{
    if (!prefix || std::strcmp(prefix, "sms://:") != 0) {
        TraceLog_PrintfA(TRACE_WARN, "kjava_push_startConn", __LINE__, false, true, "Unsupported protocol='%s'",
                         prefix ? prefix : "");
        return 0;
    }
    // Null becomes an empty string. Register then refuses it for the suite, vendor or class, but
    // accepts it as an empty filter.
    auto wide = [](const char* text) { return text ? StringUtil::Utf8ToWString(text, -1) : std::u16string(); };
    const std::string portText = std::to_string(port);
    // The converted strings are temporaries that live until the call has returned, so Register may
    // use the pointers but must not keep them. The port text is plain ASCII, so it can be widened
    // character by character.
    HRESULT hr = PushRegistry::Register(u"sms", std::u16string(portText.begin(), portText.end()).c_str(),
                                        wide(filter).c_str(), wide(suiteName).c_str(), wide(vendor).c_str(),
                                        wide(midletClass).c_str());
    // A port that is already taken ends up here too, as its HRESULT is negative; the existing
    // registration stays as it was.
    if (hr < 0) {
        TraceLog_PrintfA(TRACE_ERROR, "kjava_push_startConn", __LINE__, false, true,
                         "PushRegistry::Register() failed, hr=%p",
                         reinterpret_cast<void*>(static_cast<uintptr_t>(hr)));
        return 0;
    }
    return 1;
}
