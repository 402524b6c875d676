/*
 * Answers a program's connection manager calls without opening a real connection: a profile
 * setting decides whether the network is up, and a table keeps the handles given out.
 * ConnMgrEstablishConnectionSync checks and records a request, then adds a handle, which the
 * status, provider and release calls look up. The proxy flags of the request stay with the handle,
 * because ConnMgrProviderMessage answers from them later. One mutex guards the handles, the
 * recorded requests and the call counts; it is not recursive, so code holding it must not call a
 * function that locks it again.
 */
#include <connmgr.h>

#include "core/device_root.h"
#include "core/fault.h"
#include "core/handle_map.h"
#include "core/trace.h"
#include "core/utf.h"
#include "net/cellcore.h"
#include "net/connmgr_control.h"
#include "net/sim_manager.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace platform::net {

namespace {

struct Destination {
    const GUID* guid;
    const char16_t* description;
};

// The position in this list is the index ConnMgrEnumDestinations takes, and KnownDestination
// accepts just these GUIDs, so a new row becomes both listed and connectable.
const Destination kDestinations[] = {
    {&IID_DestNetInternet, u"The Internet"},
    {&IID_DestNetCorp, u"Work"},
    {&IID_DestNetWAP, u"WAP Network"},
    {&IID_DestNetSecureWAP, u"Secure WAP Network"},
};

constexpr DWORD kProxyFlags = CONNMGR_FLAG_PROXY_HTTP | CONNMGR_FLAG_PROXY_WAP | CONNMGR_FLAG_PROXY_SOCKS4 |
                              CONNMGR_FLAG_PROXY_SOCKS5;

struct Connection {
    GUID destination;
    DWORD flags;
};

struct ConnectionTable {
    std::mutex lock;
    core::HandleMap<Connection> held{core::HandleKind::Connection};
    std::vector<ConnMgrRequest> requests;
    size_t releaseCalls = 0;
    size_t statusCalls = 0;
};

ConnectionTable& Table()
{
    // Allocated once and never deleted, so calls made while the process shuts down still find a
    // live table and mutex.
    static auto* table = new ConnectionTable();
    return *table;
}

bool NetworkUp()
{
    // Asked anew on each use and not stored with a connection; without the setting the network
    // counts as up.
    return device::ProfileInt("connmgr.network", 1) != 0;
}

bool KnownDestination(const GUID& guid)
{
    for (const Destination& d : kDestinations)
        if (*d.guid == guid)
            return true;
    return false;
}

// Copies the entry while the lock is held, since another thread could remove it afterwards. out
// may be null when only the handle's validity matters, and it is left untouched if the handle is
// unknown.
bool FindConnection(HANDLE h, Connection* out)
{
    ConnectionTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    const Connection* found = t.held.Find(h);
    if (found && out)
        *out = *found;
    return found != nullptr;
}

void SetStatus(DWORD* status, DWORD value)
{
    if (status)
        *status = value;
}

}  // namespace

std::vector<ConnMgrRequest> ConnMgrRequestsMade()
{
    ConnectionTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.requests;
}

void ClearConnMgrRequests()
{
    ConnectionTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    // Held connections are not touched, so HeldConnectionCount keeps its value.
    t.requests.clear();
    t.releaseCalls = 0;
    t.statusCalls = 0;
}

// Takes a pointer to the counter member, so that both counts are read under the lock by the same
// code.
static size_t Count(size_t ConnectionTable::*count)
{
    ConnectionTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.*count;
}

size_t ConnMgrReleaseCalls()
{
    return Count(&ConnectionTable::releaseCalls);
}

size_t ConnMgrStatusCalls()
{
    return Count(&ConnectionTable::statusCalls);
}

size_t HeldConnectionCount()
{
    ConnectionTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.held.Size();
}

}  // namespace platform::net

using platform::net::SetStatus;
using platform::net::Table;

HRESULT WINAPI ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO* pConnInfo, HANDLE* phConnection,
                                              DWORD dwTimeout, DWORD* pdwStatus)
{
    // The size has to match exactly. This refusal writes neither output, while every later failure
    // leaves the handle null.
    if (!pConnInfo || !phConnection || pConnInfo->cbSize != sizeof(CONNMGR_CONNECTIONINFO))
        return E_INVALIDARG;
    *phConnection = nullptr;
    SetStatus(pdwStatus, CONNMGR_STATUS_UNKNOWN);
    // Only destinations given by GUID are handled. Requests refused here or for bDisabled are
    // traced but not recorded.
    if (pConnInfo->dwParams != CONNMGR_PARAM_GUIDDESTNET) {
        char detail[32];
        std::snprintf(detail, sizeof(detail), "dwParams 0x%lX", pConnInfo->dwParams);
        platform::core::TraceUnsupported("ConnMgrEstablishConnectionSync", detail);
        return E_INVALIDARG;
    }
    if (pConnInfo->bDisabled) {
        platform::core::TraceUnsupported("ConnMgrEstablishConnectionSync", "bDisabled");
        return E_INVALIDARG;
    }
    {
        // Recorded before the destination and network checks, so requests that fail those still
        // show in ConnMgrRequestsMade.
        platform::net::ConnectionTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        t.requests.push_back(
            {pConnInfo->guidDestNet, pConnInfo->dwParams, pConnInfo->dwFlags, pConnInfo->dwPriority});
    }
    // Both this failure and the next return E_FAIL; only the status tells a missing path from a
    // failed connection.
    if (!platform::net::KnownDestination(pConnInfo->guidDestNet)) {
        SetStatus(pdwStatus, CONNMGR_STATUS_NOPATHTODESTINATION);
        return E_FAIL;
    }
    if (!platform::net::NetworkUp() || platform::core::ShouldFail("ConnMgrEstablishConnectionSync")) {
        SetStatus(pdwStatus, CONNMGR_STATUS_CONNECTIONFAILED);
        return E_FAIL;
    }
    platform::net::ConnectionTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    const uint32_t value = t.held.Add({pConnInfo->guidDestNet, pConnInfo->dwFlags});
    // Zero is no handle: it means the map did not take the entry.
    if (!value) {
        SetStatus(pdwStatus, CONNMGR_STATUS_CONNECTIONFAILED);
        return E_OUTOFMEMORY;
    }
    *phConnection = platform::core::HandleOf<HANDLE>(value);
    SetStatus(pdwStatus, CONNMGR_STATUS_CONNECTED);
    return S_OK;
}

HRESULT WINAPI ConnMgrReleaseConnection(HANDLE hConnection, LONG lCache)
{
    platform::net::ConnectionTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    ++t.releaseCalls;
    if (!t.held.Remove(hConnection))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT WINAPI ConnMgrConnectionStatus(HANDLE hConnection, DWORD* pdwStatus)
{
    {
        // The block ends the lock before FindConnection takes the same mutex; holding it across
        // that call would deadlock.
        platform::net::ConnectionTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        ++t.statusCalls;
    }
    if (!pdwStatus)
        return E_INVALIDARG;
    if (!platform::net::FindConnection(hConnection, nullptr))
        return E_INVALIDARG;
    *pdwStatus = platform::net::NetworkUp() ? CONNMGR_STATUS_CONNECTED : CONNMGR_STATUS_DISCONNECTED;
    return S_OK;
}

HRESULT WINAPI ConnMgrProviderMessage(HANDLE hConnection, const GUID* pguidProvider, DWORD* pdwIndex, DWORD dwMsg1,
                                      DWORD dwMsg2, PBYTE pParams, ULONG cbParamSize)
{
    if (!pguidProvider)
        return E_INVALIDARG;
    if (*pguidProvider != IID_ConnPrv_IProxyExtension) {
        platform::core::TraceUnsupported("ConnMgrProviderMessage", "providers other than the proxy extension");
        return E_NOTIMPL;
    }
    if (!pParams || cbParamSize != sizeof(PROXY_CONFIG))
        return E_INVALIDARG;
    platform::net::Connection connection;
    if (!platform::net::FindConnection(hConnection, &connection))
        return E_INVALIDARG;
    // Worked on as a copy, because a byte pointer promises no alignment. Fields not set below go
    // back as they came, and a failure leaves the caller's buffer unchanged.
    PROXY_CONFIG config;
    std::memcpy(&config, pParams, sizeof(config));
    DWORD allowed = connection.flags & platform::net::kProxyFlags;
    // Type 0 asks for any proxy the connection allows. A named type counts only if the connection
    // was requested with that flag; otherwise wanted becomes 0 and nothing is found.
    DWORD wanted = config.dwType == 0 ? allowed : (config.dwType & allowed);
    std::u16string proxy = platform::core::FromUtf8(platform::device::ProfileString("connmgr.proxy", ""));
    // A connection asked without proxy flags goes direct, and so does one
    // whose destination has no proxy configured.
    if (!wanted || proxy.empty() || proxy.size() >= CMPROXY_PROXYSERVER_LEN)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    // Just one type is reported. HTTP comes first; failing that, the expression keeps the lowest
    // set bit, so a value of 12 (binary 1100) would give 4.
    config.dwType = (wanted & CONNMGR_FLAG_PROXY_HTTP) ? CONNMGR_FLAG_PROXY_HTTP : (wanted & (0u - wanted));
    config.dwEnable = TRUE;
    // Clearing supplies the terminating zero, since the copy brings only the characters; the size
    // check above keeps at least one place free for it.
    std::memset(config.szProxyServer, 0, sizeof(config.szProxyServer));
    std::memcpy(config.szProxyServer, proxy.data(), proxy.size() * sizeof(char16_t));
    std::memcpy(pParams, &config, sizeof(config));
    return S_OK;
}

HRESULT WINAPI ConnMgrEnumDestinations(int nIndex, CONNMGR_DESTINATION_INFO* pDestInfo)
{
    if (!pDestInfo)
        return E_INVALIDARG;
    // A caller can count up from 0 until this fails; with four rows, index 4 is the first to do
    // so.
    if (nIndex < 0 || nIndex >= static_cast<int>(std::size(platform::net::kDestinations)))
        return E_FAIL;
    const platform::net::Destination& d = platform::net::kDestinations[nIndex];
    std::memset(pDestInfo, 0, sizeof(*pDestInfo));
    pDestInfo->guid = *d.guid;
    std::memcpy(pDestInfo->szDescription, d.description,
                platform::core::Length16(d.description) * sizeof(char16_t));
    pDestInfo->fSecure = FALSE;
    return S_OK;
}

namespace {

// Goes through void* so that functions with different signatures fit the one pointer type of the
// export table.
template <class F>
FARPROC Proc(F* f)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(f));
}

}  // namespace

// Programs load these by ordinal, so a changed number breaks them even if the name stays.
std::vector<platform::module::LibraryExport> platform::net::CellcoreExports()
{
    return {
        {"ConnMgrConnectionStatus", 121, Proc(&ConnMgrConnectionStatus)},
        {"ConnMgrReleaseConnection", 122, Proc(&ConnMgrReleaseConnection)},
        {"ConnMgrProviderMessage", 124, Proc(&ConnMgrProviderMessage)},
        {"ConnMgrEstablishConnectionSync", 130, Proc(&ConnMgrEstablishConnectionSync)},
        {"ConnMgrEnumDestinations", 0, Proc(&ConnMgrEnumDestinations)},
        {"SimInitialize", SIM_ORDINAL_INITIALIZE, Proc(&SimInitialize)},
        {"SimDeinitialize", SIM_ORDINAL_DEINITIALIZE, Proc(&SimDeinitialize)},
        {"SimGetDevCaps", SIM_ORDINAL_GET_DEV_CAPS, Proc(&SimGetDevCaps)},
        {"SimReadPhonebookEntry", SIM_ORDINAL_READ_PHONEBOOK_ENTRY, Proc(&SimReadPhonebookEntry)},
    };
}
