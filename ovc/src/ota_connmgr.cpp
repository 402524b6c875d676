/*
 * Holds the process's connection manager connection and finds the proxy to use with it. Init reads
 * the destination from the registry setting, turns it into a GUID and proxy flags, and asks for
 * the connection synchronously; the handle kept in m_hConnection then serves Release, GetStatus
 * and getProxy. Connection manager functions are looked up by ordinal at each use, so an absent
 * library shows up as a failed call. getProxy asks WinInet first, which needs no connection, and
 * turns to the handle and then the registry when that gives nothing.
 */
#include "ota_connmgr.h"

#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include <connmgr.h>
#include <wininet.h>

#include <cstring>
#include <vector>

namespace {

// Each entry ties a setting name to its GUID and to the proxy flags that Init puts into dwFlags.
// The table has static storage, so pointers to its entries stay valid for the life of the process.
const ConnMgrDestNetEntry kDestNetTable[] = {
    {u"IID_DestNetInternet", IID_DestNetInternet, CONNMGR_FLAG_PROXY_HTTP},
    {u"IID_DestNetCorp", IID_DestNetCorp,
     CONNMGR_FLAG_PROXY_HTTP | CONNMGR_FLAG_PROXY_WAP | CONNMGR_FLAG_PROXY_SOCKS4 | CONNMGR_FLAG_PROXY_SOCKS5},
    {u"IID_DestNetWAP", IID_DestNetWAP, CONNMGR_FLAG_PROXY_HTTP | CONNMGR_FLAG_PROXY_WAP},
    {u"IID_DestNetSecureWAP", IID_DestNetSecureWAP, CONNMGR_FLAG_PROXY_WAP},
};

// A destination given as a GUID goes through HTTP and WAP proxies.
constexpr DWORD kGuidDestinationProxyFlags = CONNMGR_FLAG_PROXY_HTTP | CONNMGR_FLAG_PROXY_WAP;
// The proxy record of WinInet is small; a size beyond this is not believed.
constexpr DWORD kMaxProxyInfoSize = 64 * 1024;

typedef HRESULT(WINAPI* EstablishFn)(CONNMGR_CONNECTIONINFO*, HANDLE*, DWORD, DWORD*);
typedef HRESULT(WINAPI* ReleaseFn)(HANDLE, LONG);
typedef HRESULT(WINAPI* StatusFn)(HANDLE, DWORD*);
typedef HRESULT(WINAPI* ProviderMessageFn)(HANDLE, const GUID*, DWORD*, DWORD, DWORD, PBYTE, ULONG);

// The connection manager is reached by ordinal in cellcore.dll; a missing
// library or function fails the call like the connection manager would.
FARPROC CellcoreProc(WORD ordinal)
{
    // The static is initialised once, on the first call, so a failed load is remembered as null
    // and later calls fail without loading again.
    static HMODULE cellcore = LoadLibraryW(u"cellcore.dll");
    return cellcore ? GetProcAddressW(cellcore, MAKEINTRESOURCEW(ordinal)) : nullptr;
}

// Yields a typed function pointer or null, which callers test before use. Nothing compares Fn with
// the function behind the ordinal, so the two must be kept in step by hand.
template <class Fn>
Fn Cellcore(WORD ordinal)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(CellcoreProc(ordinal)));
}

bool StartsWithIid(const std::u16string& text)
{
    // Only the prefix ignores case; the table lookup that follows in Init is exact.
    // "iid_DestNetCorp" therefore takes the name branch and fails there instead of being tried as
    // a GUID.
    static const char16_t kPrefix[] = u"IID_";
    if (text.size() < 4)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        char16_t c = text[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != kPrefix[i])
            return false;
    }
    return true;
}

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", nothing more.
bool ParseGuid(const std::u16string& text, GUID* out)
{
    // The shape fixes the length at 38 and the places of braces and dashes; each # stands for one
    // hex digit. The result is written after the whole text has matched, so a failure leaves out
    // untouched.
    static const char kShape[] = "{########-####-####-####-############}";
    if (text.size() != sizeof(kShape) - 1)
        return false;
    BYTE bytes[16];
    int nibbles = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (kShape[i] != '#') {
            if (text[i] != static_cast<char16_t>(kShape[i]))
                return false;
            continue;
        }
        int d = HexDigit(text[i]);
        if (d < 0)
            return false;
        // The 32 digits fill 16 bytes, high half first: for "4A" the first digit stores 0x40 and
        // the second ORs in 0x0A, giving 0x4A. The even case assigns, which also initialises the
        // byte.
        if (nibbles % 2 == 0)
            bytes[nibbles / 2] = static_cast<BYTE>(d << 4);
        else
            bytes[nibbles / 2] |= static_cast<BYTE>(d);
        ++nibbles;
    }
    // The first three fields are numbers, so they are built from the most significant byte down:
    // bytes 12 34 56 78 give 0x12345678. The last eight bytes keep their text order.
    out->Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
    out->Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    out->Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    std::memcpy(out->Data4, bytes + 8, 8);
    return true;
}

// WinInet's process-wide proxy name; empty when there is none or the query
// fails (traced).
std::u16string WinInetProxy()
{
    DWORD size = 0;
    // A query without a buffer is expected to fail and report the size it needs. Any other
    // outcome, even success, is treated as a failure below.
    BOOL ok = InternetQueryOptionW(nullptr, INTERNET_OPTION_PROXY, nullptr, &size);
    std::vector<BYTE> buffer;
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && size >= sizeof(INTERNET_PROXY_INFO) &&
        size <= kMaxProxyInfoSize) {
        buffer.resize(size);
        ok = InternetQueryOptionW(nullptr, INTERNET_OPTION_PROXY, buffer.data(), &size);
    } else {
        ok = FALSE;
    }
    // The second query can change size, so it is tested again: it must cover the structure and
    // must not exceed the buffer that is read below.
    if (!ok || size < sizeof(INTERNET_PROXY_INFO) || size > buffer.size()) {
        TraceLog_PrintfA(TRACE_ERROR, "OtaConnMgr::getProxy", __LINE__, false, true,
                         "InternetQueryOption failed, errno=%d", static_cast<int>(GetLastError()));
        TraceLog_PrintfA(TRACE_ERROR, "OtaConnMgr::getProxy", __LINE__, false, true, "dwSize of buffer = %d",
                         static_cast<int>(size));
        return std::u16string();
    }
    INTERNET_PROXY_INFO info;
    std::memcpy(&info, buffer.data(), sizeof(info));
    if (!info.lpszProxy)
        return std::u16string();
    // The name must lie within the answer and end there.
    const BYTE* begin = buffer.data();
    const BYTE* end = begin + size;
    const BYTE* name = reinterpret_cast<const BYTE*>(info.lpszProxy);
    if (name < begin || name >= end)
        return std::u16string();
    // The division drops an odd trailing byte, so 7 remaining bytes give 3 units. Units are
    // fetched with memcpy because name need not be aligned; if no terminator is found in range the
    // result is empty.
    size_t units = static_cast<size_t>(end - name) / sizeof(WCHAR);
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        WCHAR c;
        std::memcpy(&c, name + i * sizeof(WCHAR), sizeof(c));
        if (c == 0)
            return text;
        text.push_back(c);
    }
    return std::u16string();
}

}  // namespace

const ConnMgrDestNetEntry* ConnMgrDestNetTable_GetEntry(const std::u16string& name)
{
    for (const ConnMgrDestNetEntry& entry : kDestNetTable)
        if (name == entry.name)
            return &entry;
    TraceLog_PrintfW(TRACE_ERROR, "ConnMgrDestNetTable_GetEntry", __LINE__, false, true,
                     u"Undefined ConnMgrDestNet string \"%s\"", name.c_str());
    return nullptr;
}

OtaConnMgr::~OtaConnMgr()
{
    // The static object in GetInstance is destroyed at normal process exit, which releases a
    // connection still held then.
    Release();
}

OtaConnMgr& OtaConnMgr::GetInstance()
{
    static OtaConnMgr instance;
    return instance;
}

int OtaConnMgr::Init()
{
    // A connection already held counts as success, so repeated calls do not establish a second
    // one.
    if (m_hConnection)
        return 1;
    std::u16string setting;
    GetMoltraRegString(setting, SettingName::kConnMgrDestNet);
    GUID destination;
    DWORD proxyFlags;
    if (setting.empty()) {
        // Without a setting the phone's Internet destination is used.
        destination = IID_DestNetInternet;
        proxyFlags = CONNMGR_FLAG_PROXY_HTTP;
    } else if (StartsWithIid(setting)) {
        const ConnMgrDestNetEntry* entry = ConnMgrDestNetTable_GetEntry(setting);
        if (!entry)
            return 0;
        destination = entry->guid;
        proxyFlags = entry->proxyFlags;
    } else if (ParseGuid(setting, &destination)) {
        proxyFlags = kGuidDestinationProxyFlags;
    } else {
        TraceLog_PrintfW(TRACE_ERROR, "OtaConnMgr::Init", __LINE__, false, true,
                         u"ConnMgr_DestNet \"%s\" is neither a destination name nor a GUID", setting.c_str());
        return 0;
    }

    // Fields not named here stay zero. dwParams tells the connection manager that guidDestNet
    // holds a valid value.
    CONNMGR_CONNECTIONINFO info = {};
    info.cbSize = sizeof(info);
    info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
    info.dwFlags = proxyFlags | CONNMGR_FLAG_NO_ERROR_MSGS;
    info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
    info.guidDestNet = destination;
    HANDLE connection = nullptr;
    DWORD status = 0;
    auto establish = Cellcore<EstablishFn>(130);
    // Waits up to 20000 ms for the connection. A missing function is given E_FAIL, so both kinds
    // of failure share one path.
    HRESULT hr = establish ? establish(&info, &connection, 20000, &status) : E_FAIL;
    if (FAILED(hr)) {
        TraceLog_PrintfA(TRACE_ERROR, "OtaConnMgr::Init", __LINE__, false, true,
                         "ConnMgrEstablishConnectionSync() failed, hr=%08X", static_cast<unsigned>(hr));
        m_hConnection = nullptr;
        return 0;
    }
    m_hConnection = connection;
    return 1;
}

int OtaConnMgr::Release()
{
    if (!m_hConnection)
        return 1;
    auto release = Cellcore<ReleaseFn>(122);
    HRESULT hr = release ? release(m_hConnection, 0) : E_FAIL;
    // Cleared before the result is examined: a failed release is not repeated, and Init is free to
    // establish a new connection.
    m_hConnection = nullptr;
    if (FAILED(hr)) {
        TraceLog_PrintfA(TRACE_ERROR, "OtaConnMgr::Release", __LINE__, false, true,
                         "ConnMgrReleaseConnection failed, hr=%08X", static_cast<unsigned>(hr));
        return 0;
    }
    return 1;
}

DWORD OtaConnMgr::GetStatus()
{
    auto status = Cellcore<StatusFn>(121);
    DWORD value = 0;
    // A missing function and a failed query both give 0, so the reason cannot be told from the
    // result.
    if (!status || FAILED(status(m_hConnection, &value)))
        return 0;
    return value;
}

int OtaConnMgr::Reinit()
{
    // Init returns at once while a handle is set, so the handle is cleared to force a new attempt.
    m_hConnection = nullptr;
    return Init();
}

std::u16string OtaConnMgr::getProxy()
{
    std::u16string proxy = WinInetProxy();
    if (!proxy.empty())
        return proxy;
    // Without a connection the search ends here, and the registry default is not consulted either.
    if (!m_hConnection) {
        TraceLog_PrintfA(TRACE_INFO, "OtaConnMgr::getProxy", __LINE__, false, true,
                         "connmgr not connected, return");
        return std::u16string();
    }
    PROXY_CONFIG config;
    std::memset(&config, 0, sizeof(config));
    auto providerMessage = Cellcore<ProviderMessageFn>(124);
    if (providerMessage && SUCCEEDED(providerMessage(m_hConnection, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                                     reinterpret_cast<PBYTE>(&config), sizeof(config)))) {
        // Guarantees an end within the array before it is read as a terminated string. An empty
        // name goes on to the registry default, just as a failed query does.
        config.szProxyServer[CMPROXY_PROXYSERVER_LEN - 1] = 0;
        if (config.szProxyServer[0])
            return std::u16string(config.szProxyServer);
    }
    std::u16string fallback;
    GetMoltraRegString(fallback, SettingName::kDefaultProxy);
    return fallback;
}
