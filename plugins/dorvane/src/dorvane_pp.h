// CDorvanePP: the MIME filter of JAD downloads. The browser's download path
// starts it in filter mode between the protocol that downloads a descriptor
// and the browser's own protocol sink. It hands every call on unchanged; its
// one effect is that the download's URL is kept in the registry value
// "RelativeURL" (HKCU \Software\Moltra), from which the application manager
// resolves a relative MIDlet-Jar-URL of the descriptor.
#pragma once

#include <com_object.h>
#include <objbase.h>
#include <synchapi.h>
#include <urlmon.h>

// {7206C19F-2B8A-45c3-A6B6-0646F1501BA4}
inline constexpr CLSID CLSID_DorvanePP = {
    0x7206C19F, 0x2B8A, 0x45C3, {0xA6, 0xB6, 0x06, 0x46, 0xF1, 0x50, 0x1B, 0xA4}};

// The module's count of living objects and server locks; the module may be
// unloaded when it is 0.
void DorvaneModuleLock();
void DorvaneModuleUnlock();

class CDorvanePP final : public IInternetProtocolInfo, public IInternetProtocol, public IInternetProtocolSink {
public:
    // An aggregated object delegates its IUnknown to `outer`; the outer
    // object holds the inner one through NonDelegatingUnknown().
    explicit CDorvanePP(IUnknown* outer);
    IUnknown* NonDelegatingUnknown() { return &inner_; }

    // IUnknown (delegating when aggregated)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IInternetProtocolInfo
    HRESULT STDMETHODCALLTYPE ParseUrl(LPCWSTR, PARSEACTION, DWORD, LPWSTR, DWORD, DWORD*, DWORD) override;
    HRESULT STDMETHODCALLTYPE CombineUrl(LPCWSTR, LPCWSTR, DWORD, LPWSTR, DWORD, DWORD*, DWORD) override;
    HRESULT STDMETHODCALLTYPE CompareUrl(LPCWSTR, LPCWSTR, DWORD) override;
    HRESULT STDMETHODCALLTYPE QueryInfo(LPCWSTR, QUERYOPTION, DWORD, LPVOID, DWORD, DWORD*, DWORD) override;

    // IInternetProtocolRoot and IInternetProtocol
    HRESULT STDMETHODCALLTYPE Start(LPCWSTR szUrl, IInternetProtocolSink* pOIProtSink,
                                    IInternetBindInfo* pOIBindInfo, DWORD grfPI, HANDLE_PTR dwReserved) override;
    HRESULT STDMETHODCALLTYPE Continue(PROTOCOLDATA* pProtocolData) override;
    HRESULT STDMETHODCALLTYPE Abort(HRESULT hrReason, DWORD dwOptions) override;
    HRESULT STDMETHODCALLTYPE Terminate(DWORD dwOptions) override;
    HRESULT STDMETHODCALLTYPE Suspend() override;
    HRESULT STDMETHODCALLTYPE Resume() override;
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                   ULARGE_INTEGER* plibNewPosition) override;
    HRESULT STDMETHODCALLTYPE LockRequest(DWORD dwOptions) override;
    HRESULT STDMETHODCALLTYPE UnlockRequest() override;

    // IInternetProtocolSink
    HRESULT STDMETHODCALLTYPE Switch(PROTOCOLDATA* pProtocolData) override;
    HRESULT STDMETHODCALLTYPE ReportProgress(ULONG ulStatusCode, LPCWSTR szStatusText) override;
    HRESULT STDMETHODCALLTYPE ReportData(DWORD grfBSCF, ULONG ulProgress, ULONG ulProgressMax) override;
    HRESULT STDMETHODCALLTYPE ReportResult(HRESULT hrResult, DWORD dwError, LPCWSTR szResult) override;

private:
    ~CDorvanePP();

    // The object's own IUnknown, which an outer object holds; it keeps the
    // object's count, from 0 until the factory's first QueryInterface.
    struct Inner final : public ComObject<IUnknown> {
        Inner() : ComObject(0) {}
        IUnknown* Find(REFIID riid) override;
        void LastReleased() override { delete self; }
        CDorvanePP* self = nullptr;
    };

    // The kept protocol or sink with a reference of the caller's, or nullptr.
    IInternetProtocol* Protocol();
    IInternetProtocolSink* Sink();
    // Hands a call on to the kept protocol or sink, held for the call's
    // length; E_FAIL when there is none.
    template <typename Call>
    HRESULT ToProtocol(Call call)
    {
        IInternetProtocol* protocol = Protocol();
        if (!protocol)
            return E_FAIL;
        const HRESULT hr = call(protocol);
        protocol->Release();
        return hr;
    }
    template <typename Call>
    HRESULT ToSink(Call call)
    {
        IInternetProtocolSink* sink = Sink();
        if (!sink)
            return E_FAIL;
        const HRESULT hr = call(sink);
        sink->Release();
        return hr;
    }

    Inner inner_;
    IUnknown* outer_;  // the delegation target: the outer object, or inner_
    CRITICAL_SECTION lock_;
    IInternetProtocolSink* sink_ = nullptr;
    IInternetProtocol* protocol_ = nullptr;
    DWORD flags_ = 0;
};
