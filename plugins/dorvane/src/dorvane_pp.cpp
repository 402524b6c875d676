/*
 * Passes a download through: protocol calls go to the protocol that Start kept, and sink reports
 * go to the sink that came with it. Both pointers are guarded by lock_; a forwarded call takes its
 * own reference under the lock and runs outside it, so a partner may call back into the object.
 * Forwarding needs a Start that succeeded. Terminate gives up the sink but keeps the protocol,
 * which stays readable until the object is destroyed. Identity and lifetime go through outer_,
 * which is an outer object or the object's own inner_.
 */
#include "dorvane_pp.h"

#include "dorvane_trace.h"

#include "utils/settings_keys.h"

#include <winreg.h>

#include <new>

namespace {

// The browser reads this value back when it hands the descriptor to the
// application manager, so it is written before Start returns.
void KeepRelativeUrl(const WCHAR* url)
{
    HKEY key = nullptr;
    // Creates the key when it is missing, so the first download on a fresh registry can store its
    // URL. A failure is only traced, as Start's result does not depend on it.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        DorvaneTrace(u"JAD: cannot open HKCU%s\r\n", MOLTRA_SETTINGS_KEY);
        return;
    }
    DWORD units = 0;
    while (url[units])
        ++units;
    if (RegSetValueExW(key, SettingName::kRelativeUrl, 0, REG_SZ, reinterpret_cast<const BYTE*>(url),
                       (units + 1) * sizeof(WCHAR)) != ERROR_SUCCESS)
        DorvaneTrace(u"JAD: cannot write %s\r\n", SettingName::kRelativeUrl);
    RegCloseKey(key);
}

}  // namespace

// Without an outer object the target is inner_, so the delegating methods need no case of their
// own. The outer object gets no AddRef here: it holds this object, and a reference back would keep
// both alive for good.
CDorvanePP::CDorvanePP(IUnknown* outer) : outer_(outer ? outer : &inner_)
{
    // Must be set before the object is handed out: Find and LastReleased both work through self.
    inner_.self = this;
    InitializeCriticalSection(&lock_);
    DorvaneModuleLock();
    DorvaneTrace(u"CDorvanePP\r\n");
}

// Reached from Inner::LastReleased, when no reference is left, so the kept pointers are released
// without the lock. After a Terminate sink_ is already null.
CDorvanePP::~CDorvanePP()
{
    if (sink_)
        sink_->Release();
    if (protocol_)
        protocol_->Release();
    DeleteCriticalSection(&lock_);
    DorvaneModuleUnlock();
}

// Each cast picks another base of the same object, so the pointers differ in value. Their IUnknown
// methods are the delegating ones: a reference taken through them counts on outer_, not
// necessarily on inner_.
IUnknown* CDorvanePP::Inner::Find(REFIID riid)
{
    if (riid == IID_IInternetProtocolRoot || riid == IID_IInternetProtocol)
        return static_cast<IInternetProtocol*>(self);
    if (riid == IID_IInternetProtocolSink)
        return static_cast<IInternetProtocolSink*>(self);
    if (riid == IID_IInternetProtocolInfo)
        return static_cast<IInternetProtocolInfo*>(self);
    return nullptr;
}

HRESULT CDorvanePP::QueryInterface(REFIID riid, void** ppvObject)
{
    return outer_->QueryInterface(riid, ppvObject);
}

ULONG CDorvanePP::AddRef()
{
    return outer_->AddRef();
}

ULONG CDorvanePP::Release()
{
    return outer_->Release();
}

// The object parses no URLs of its own: it only filters.
HRESULT CDorvanePP::ParseUrl(LPCWSTR, PARSEACTION, DWORD, LPWSTR, DWORD, DWORD*, DWORD)
{
    return E_NOTIMPL;
}

HRESULT CDorvanePP::CombineUrl(LPCWSTR, LPCWSTR, DWORD, LPWSTR, DWORD, DWORD*, DWORD)
{
    return E_NOTIMPL;
}

HRESULT CDorvanePP::CompareUrl(LPCWSTR, LPCWSTR, DWORD)
{
    return E_NOTIMPL;
}

HRESULT CDorvanePP::QueryInfo(LPCWSTR, QUERYOPTION, DWORD, LPVOID, DWORD, DWORD*, DWORD)
{
    return E_NOTIMPL;
}

// Succeeds only with PI_FILTER_MODE set and filter data that names a protocol; otherwise it
// returns E_INVALIDARG and leaves an earlier pair in place.
HRESULT CDorvanePP::Start(LPCWSTR, IInternetProtocolSink* pOIProtSink, IInternetBindInfo* pOIBindInfo, DWORD grfPI,
                          HANDLE_PTR dwReserved)
{
    HRESULT hr = E_INVALIDARG;
    EnterCriticalSection(&lock_);
    flags_ = grfPI;
    if (grfPI & PI_FILTER_MODE) {
        const auto* filterData = reinterpret_cast<const PROTOCOLFILTERDATA*>(dwReserved);
        if (filterData && filterData->pProtocol) {
            // A second start replaces what the first one kept.
            IInternetProtocol* oldProtocol = protocol_;
            IInternetProtocolSink* oldSink = sink_;
            protocol_ = filterData->pProtocol;
            protocol_->AddRef();
            sink_ = pOIProtSink;
            // A null sink is accepted: Start still succeeds, and later reports get E_FAIL from
            // ToSink.
            if (sink_)
                sink_->AddRef();
            // The old references go only after the new ones are taken, so a restart with the same
            // objects cannot drop their last reference in between.
            if (oldProtocol)
                oldProtocol->Release();
            if (oldSink)
                oldSink->Release();
            hr = S_OK;
        }
    }
    LeaveCriticalSection(&lock_);

    // The URL is kept whatever the mode: the browser may start the filter
    // without filter mode and still download the descriptor.
    if (pOIBindInfo) {
        LPWSTR url = nullptr;
        ULONG fetched = 0;
        const HRESULT hrtemp = pOIBindInfo->GetBindString(BINDSTRING_URL, &url, 1, &fetched);
        DorvaneTrace(u"TEST TEST : cEl = %d, pwzStr = [%s], hrtemp = 0x%08x\r\n", static_cast<int>(fetched),
                     url ? url : u"", static_cast<unsigned>(hrtemp));
        if (SUCCEEDED(hrtemp) && fetched > 0 && url)
            KeepRelativeUrl(url);
        // The string was allocated for the caller, so it is freed here even when the call failed
        // or reported no strings.
        if (url)
            CoTaskMemFree(url);
    }
    return hr;
}

IInternetProtocol* CDorvanePP::Protocol()
{
    // The reference is taken inside the lock; otherwise a Start on another thread could release
    // the last one between the read and the AddRef.
    EnterCriticalSection(&lock_);
    IInternetProtocol* protocol = protocol_;
    if (protocol)
        protocol->AddRef();
    LeaveCriticalSection(&lock_);
    return protocol;
}

IInternetProtocolSink* CDorvanePP::Sink()
{
    EnterCriticalSection(&lock_);
    IInternetProtocolSink* sink = sink_;
    if (sink)
        sink->AddRef();
    LeaveCriticalSection(&lock_);
    return sink;
}

HRESULT CDorvanePP::Continue(PROTOCOLDATA* pProtocolData)
{
    return ToProtocol([&](IInternetProtocol* p) { return p->Continue(pProtocolData); });
}

HRESULT CDorvanePP::Abort(HRESULT hrReason, DWORD dwOptions)
{
    return ToProtocol([&](IInternetProtocol* p) { return p->Abort(hrReason, dwOptions); });
}

HRESULT CDorvanePP::Terminate(DWORD dwOptions)
{
    // The browser's sink goes first: nothing is reported to it after the end.
    EnterCriticalSection(&lock_);
    // The pointer is taken out under the lock and released outside it, so the sink's own code
    // never runs with lock_ held here. A second Terminate finds null and only reaches the
    // protocol.
    IInternetProtocolSink* sink = sink_;
    sink_ = nullptr;
    LeaveCriticalSection(&lock_);
    if (sink)
        sink->Release();
    return ToProtocol([&](IInternetProtocol* p) { return p->Terminate(dwOptions); });
}

HRESULT CDorvanePP::Suspend()
{
    return E_NOTIMPL;
}

HRESULT CDorvanePP::Resume()
{
    return E_NOTIMPL;
}

HRESULT CDorvanePP::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    // Not done through ToProtocol, because the count has to be limited and traced before it goes
    // back. The local count also lets a caller pass a null pcbRead.
    IInternetProtocol* protocol = Protocol();
    if (!protocol)
        return E_FAIL;
    ULONG read = 0;
    const HRESULT hr = protocol->Read(pv, cb, &read);
    protocol->Release();
    if (read > cb)
        read = cb;  // a protocol never reports more than the buffer holds
    // The size and the type of what went through, never the bytes: a large
    // descriptor as hexadecimal text swamped the debugger output.
    if (SUCCEEDED(hr) && pv)
        DorvaneTrace(u"JAD: Read %u bytes of text/vnd.sun.j2me.app-descriptor, hr = 0x%08x\r\n",
                     static_cast<unsigned>(read), static_cast<unsigned>(hr));
    if (pcbRead)
        *pcbRead = read;
    // S_FALSE, the end of the data, goes back as it came; it counts as success, so that last read
    // is traced too.
    return hr;
}

HRESULT CDorvanePP::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}

HRESULT CDorvanePP::LockRequest(DWORD)
{
    return S_OK;
}

HRESULT CDorvanePP::UnlockRequest()
{
    return S_OK;
}

HRESULT CDorvanePP::Switch(PROTOCOLDATA* pProtocolData)
{
    return ToSink([&](IInternetProtocolSink* k) { return k->Switch(pProtocolData); });
}

HRESULT CDorvanePP::ReportProgress(ULONG ulStatusCode, LPCWSTR szStatusText)
{
    return ToSink([&](IInternetProtocolSink* k) { return k->ReportProgress(ulStatusCode, szStatusText); });
}

HRESULT CDorvanePP::ReportData(DWORD grfBSCF, ULONG ulProgress, ULONG ulProgressMax)
{
    return ToSink([&](IInternetProtocolSink* k) { return k->ReportData(grfBSCF, ulProgress, ulProgressMax); });
}

HRESULT CDorvanePP::ReportResult(HRESULT hrResult, DWORD dwError, LPCWSTR szResult)
{
    return ToSink([&](IInternetProtocolSink* k) { return k->ReportResult(hrResult, dwError, szResult); });
}
