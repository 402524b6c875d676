// Push registration of the running suite: connections through the push
// registry store, alarms in the registry and the system's timed start.
#include "zv_push.h"

#include "kve_run_services.h"
#include "moltra_daemon_proxy.h"
#include "ovms.h"
#include "push_registry_store.h"

#include "utils/exceptions.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/time_util.h"
#include "utils/trace_log.h"

#include <notify.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxPort = 65535;

std::u16string Copy(const ZvPushString& text)
{
    if (!text.chars || text.length <= 0)
        return std::u16string();
    return std::u16string(text.chars, static_cast<size_t>(text.length));
}

std::string Narrow(const std::u16string& text)
{
    std::string out;
    StringUtil::WStringToUtf8(text, out);
    return out;
}

// The parts of a connection URL push needs. The port is kept as written.
struct PushUrl {
    std::u16string scheme;
    std::u16string port;
};

// "<scheme>://[host]:<port>[;params]" with a port of 1 to 5 decimal digits
// up to 65535: the port becomes a registry value name and the daemon reads
// it as a number, so nothing else may stand there.
bool ParseUrl(const std::u16string& url, PushUrl& out)
{
    size_t schemeEnd = url.find(u"://");
    if (schemeEnd == std::u16string::npos || schemeEnd == 0)
        return false;
    size_t rest = schemeEnd + 3;
    size_t end = url.find(u';', rest);
    if (end == std::u16string::npos)
        end = url.size();
    size_t colon = url.rfind(u':', end == 0 ? 0 : end - 1);
    if (colon == std::u16string::npos || colon < rest)
        return false;
    std::u16string port = url.substr(colon + 1, end - colon - 1);
    if (port.empty() || port.size() > 5)
        return false;
    int value = 0;
    for (char16_t c : port) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    if (value > kMaxPort)
        return false;
    out.scheme = url.substr(0, schemeEnd);
    out.port = port;
    return true;
}

bool IsSms(const std::u16string& scheme)
{
    std::u16string lower = scheme;
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return lower == u"sms";
}

bool IsValidPushFilter(const std::u16string& filter)
{
    for (size_t i = 0; i < filter.size(); ++i) {
        char16_t c = filter[i];
        bool digit = c >= u'0' && c <= u'9';
        if (!(digit || c == u'*' || c == u'?' || (c == u'+' && i == 0)))
            return false;
    }
    return true;
}

void TraceBadUrl(const char* function, const std::u16string& url)
{
    TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, "connUrl.Parse(%s) failed", Narrow(url).c_str());
}

// Whether the daemon holds a message for the port, by the port text's
// leading digits. Throws the proxy's exceptions.
bool MessageWaits(const std::u16string& portText)
{
    int port = 0;
    for (size_t i = 0; i < portText.size() && portText[i] >= u'0' && portText[i] <= u'9' && port <= kMaxPort; ++i)
        port = port * 10 + (portText[i] - u'0');
    return MoltraDaemonProxy::GetInstance().SmsFindMsgByDstPort(port) != -1;
}

// Whether the registration's suite and vendor are the running suite's.
bool OwnedByRunningSuite(const std::u16string& suite, const std::u16string& vendor)
{
    const OVMS_SuiteInfo* running = kve_runServices().host.runningSuiteInfo();
    if (!running)
        return false;
    auto same = [](const std::u16string& stored, const char* field, size_t size) {
        const std::string text = Narrow(stored);
        return text.size() < size && std::strncmp(text.c_str(), field, size) == 0;
    };
    return same(suite, running->name, sizeof running->name) &&
           same(vendor, running->vendor, sizeof running->vendor);
}

std::u16string VmProgramPath()
{
    std::u16string program;
    GetMoltraRegString(program, SettingName::kMoltraDir);
    return program + u"\\Moltra_VM.exe";
}

}  // namespace

int ZvPushRegisterConnection(const ZvPushRegistrationRecord* record)
{
    if (!record)
        return ZV_PUSH_FAILED;
    const std::u16string url = Copy(record->connection);
    const std::u16string midletClass = Copy(record->midletClass);
    const std::u16string filter = Copy(record->filter);
    const std::u16string suite = Copy(record->suite);
    const std::u16string vendor = Copy(record->vendor);

    // An empty filter is valid: it matches only an empty sender, so no SMS
    // starts the MIDlet.
    if (!IsValidPushFilter(filter)) {
        TraceLog_PrintfA(TRACE_WARN, "ZvPushRegisterConnection", __LINE__, false, false, "Filter invalide: %s\n",
                         Narrow(filter).c_str());
        return ZV_PUSH_BAD_FILTER;
    }
    PushUrl parsed;
    if (!ParseUrl(url, parsed)) {
        TraceBadUrl("ZvPushRegisterConnection", url);
        return ZV_PUSH_BAD_URL;
    }
    if (!IsSms(parsed.scheme))
        return ZV_PUSH_NOT_SMS;
    // Stored under "sms" whatever the letters of the URL, so the listing,
    // which walks the "sms" key by its exact name, finds it.
    HRESULT hr = PushRegistry::Register(u"sms", parsed.port.c_str(), filter.c_str(), suite.c_str(), vendor.c_str(),
                                        midletClass.c_str());
    if (hr == S_OK)
        return ZV_PUSH_OK;
    if (hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS))
        return ZV_PUSH_TAKEN;
    return ZV_PUSH_FAILED;
}

int ZvPushUnregisterConnection(const WCHAR* chars, int32_t length)
{
    const std::u16string url = Copy(ZvPushString{chars, length});
    PushUrl parsed;
    if (!ParseUrl(url, parsed)) {
        TraceBadUrl("ZvPushUnregisterConnection", url);
        return ZV_PUSH_NOT_REGISTERED;
    }
    if (!IsSms(parsed.scheme))
        return ZV_PUSH_NOT_SMS;
    // Only the running suite may remove its own registration; another
    // suite's stays (the manager removes a deleted suite's through the store).
    std::u16string filter, suite, vendor, midletClass;
    HRESULT hr = PushRegistry::Query(u"sms", parsed.port.c_str(), filter, suite, vendor, midletClass);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return ZV_PUSH_NOT_REGISTERED;
    if (hr != S_OK)
        return ZV_PUSH_FAILED;
    if (!OwnedByRunningSuite(suite, vendor)) {
        TraceLog_PrintfA(TRACE_WARN, "ZvPushUnregisterConnection", __LINE__, false, true,
                         "port %s is registered by another suite", Narrow(parsed.port).c_str());
        return ZV_PUSH_NOT_REGISTERED;
    }
    hr = PushRegistry::Unregister(u"sms", parsed.port.c_str());
    if (hr == S_OK)
        return ZV_PUSH_OK;
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? ZV_PUSH_NOT_REGISTERED : ZV_PUSH_FAILED;
}

int ZvPushQueryConnectionInfo(const WCHAR* chars, int32_t length, int32_t* state)
{
    const std::u16string url = Copy(ZvPushString{chars, length});
    PushUrl parsed;
    if (!ParseUrl(url, parsed)) {
        TraceBadUrl("ZvPushQueryConnectionInfo", url);
        return ZV_PUSH_NOT_REGISTERED;
    }
    if (!IsSms(parsed.scheme))
        return ZV_PUSH_NOT_REGISTERED;
    std::u16string filter, suite, vendor, midletClass;
    HRESULT hr = PushRegistry::Query(u"sms", parsed.port.c_str(), filter, suite, vendor, midletClass);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return ZV_PUSH_NOT_REGISTERED;
    if (hr != S_OK)
        return ZV_PUSH_REFUSED;
    auto view = [](const std::u16string& s) { return ZvPushString{s.data(), static_cast<int32_t>(s.size())}; };
    const ZvPushRegistrationRecord record{view(url), view(midletClass), view(filter), view(suite), view(vendor)};
    return KmPushInfoSetFields(state, &record) ? ZV_PUSH_OK : ZV_PUSH_REFUSED;
}

int ZvPushEnumerateConnections(const ZvPushSuiteRecord* /*request*/, int32_t availableOnly, int32_t* state)
{
    std::vector<PushRegistry::PushConnectionRecord> connections;
    PushRegistry::EnumerateConnections(connections);  // a missing store lists nothing
    for (const PushRegistry::PushConnectionRecord& c : connections) {
        try {
            if (c.scheme != u"sms") {
                TraceLog_PrintfA(TRACE_WARN, "ZvPushEnumerateConnections", __LINE__, false, true,
                                 "Unsupported Protocol:%s", Narrow(c.scheme).c_str());
                continue;
            }
            if (availableOnly == 1 && !MessageWaits(c.port))
                continue;
            const std::u16string text = c.scheme + u"://:" + c.port;
            // The registration's own suite and vendor: the collector keeps
            // only the connections of the suite it asked for.
            const ZvPushSuiteRecord entry{{c.suite.data(), static_cast<int32_t>(c.suite.size())},
                                          {c.vendor.data(), static_cast<int32_t>(c.vendor.size())}};
            if (!KmPushInfoAddMatch(state, text.data(), static_cast<int32_t>(text.size()), &entry))
                return ZV_PUSH_REFUSED;
        } catch (const CppException& e) {
            std::u16string text;
            FormatException(text, e);
            TraceLog_PrintfA(TRACE_ERROR, "ZvPushEnumerateConnections", __LINE__, false, true, "caught %s",
                             Narrow(text).c_str());
        }
    }
    return ZV_PUSH_OK;
}

int ZvPushRegisterAlarm(const ZvPushAlarmRecord* alarm, int32_t previous[2])
{
    if (!alarm || !previous)
        return ZV_PUSH_FAILED;
    previous[0] = 0;
    previous[1] = 0;
    const std::u16string midletClass = Copy(alarm->midletClass);
    const std::u16string suite = Copy(alarm->suite);
    const std::u16string vendor = Copy(alarm->vendor);
    const uint64_t millis = (static_cast<uint64_t>(static_cast<uint32_t>(alarm->timeHigh)) << 32) | alarm->timeLow;

    uint64_t replaced = 0;
    const HRESULT hr = PushRegistry::SetAlarm(suite.c_str(), vendor.c_str(), midletClass.c_str(), millis, replaced);
    if (hr == E_INVALIDARG)
        TraceLog_PrintfA(TRACE_ERROR, "ZvPushRegisterAlarm", __LINE__, false, true,
                         "refused: a name holds \"##\" or starts or ends with '#'");
    if (hr != S_OK)
        return ZV_PUSH_FAILED;
    previous[0] = static_cast<int32_t>(replaced >> 32);
    previous[1] = static_cast<int32_t>(static_cast<uint32_t>(replaced));

    return ZvPushArmEarliestAlarm() ? ZV_PUSH_OK : ZV_PUSH_FAILED;
}

bool ZvPushArmEarliestAlarm()
{
    // The system keeps one timed start per program: it must be the earliest
    // stored alarm's, or a later alarm would silently cancel an earlier one.
    bool found = false;
    int64_t earliest = 0;
    std::vector<PushRegistry::PushAlarmRecord> alarms;
    PushRegistry::EnumerateAlarms(alarms);
    for (const PushRegistry::PushAlarmRecord& alarm : alarms) {
        // The 8 bytes are a Java time, signed.
        const int64_t time = static_cast<int64_t>(alarm.time);
        if (!found || time < earliest)
            earliest = time;
        found = true;
    }
    std::u16string program = VmProgramPath();
    if (!found) {
        CeRunAppAtTime(program.data(), nullptr);
        return true;
    }
    FILETIME utc{};
    FILETIME local{};
    SYSTEMTIME when{};
    TimeUtil::JavaMillisToFileTime(&utc, &earliest);
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &when) ||
        !CeRunAppAtTime(program.data(), &when)) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvPushRegisterAlarm", __LINE__, false, true,
                         "CeRunAppAtTime() failed, error=%d", static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}
