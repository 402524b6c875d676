// URL monikers: a synchronous download of an http:// URL into a file, with
// the caller's bind-status callback told of each step. There is no URL
// cache on this device, so every download goes to the server.
#pragma once

#include <winbase.h>
#include <windef.h>
#include <winerror.h>

#include <objbase.h>

// The storage medium of bind data; only the plain memory form is read here.
typedef struct tagSTGMEDIUM {
    DWORD tymed;
    void* hGlobal;  // the union of the medium's handles and pointers
    IUnknown* pUnkForRelease;
} STGMEDIUM;
static_assert(sizeof(STGMEDIUM) == 12);

struct tagFORMATETC;
typedef struct tagFORMATETC FORMATETC;

typedef struct _tagBINDINFO {
    ULONG cbSize;
    LPWSTR szExtraInfo;
    STGMEDIUM stgmedData;
    DWORD grfBindInfoF;
    DWORD dwBindVerb;
    LPWSTR szCustomVerb;
    DWORD cbstgmedData;
    DWORD dwOptions;
    DWORD dwOptionsFlags;
    DWORD dwCodePage;
    SECURITY_ATTRIBUTES securityAttributes;
    IID iid;
    IUnknown* pUnk;
    DWORD dwReserved;
} BINDINFO;
static_assert(sizeof(BINDINFO) == 84);

// Bind flags (GetBindInfo's first argument).
#define BINDF_ASYNCHRONOUS 0x00000001
#define BINDF_ASYNCSTORAGE 0x00000002
#define BINDF_NOPROGRESSIVERENDERING 0x00000004
#define BINDF_OFFLINEOPERATION 0x00000008
#define BINDF_GETNEWESTVERSION 0x00000010
#define BINDF_NOWRITECACHE 0x00000020
#define BINDF_NEEDFILE 0x00000040
#define BINDF_PULLDATA 0x00000080
#define BINDF_IGNORESECURITYPROBLEM 0x00000100
#define BINDF_RESYNCHRONIZE 0x00000200
#define BINDF_HYPERLINK 0x00000400
#define BINDF_NO_UI 0x00000800
#define BINDF_SILENTOPERATION 0x00001000
#define BINDF_PRAGMA_NO_CACHE 0x00002000

#define BINDVERB_GET 0x00000000

// OnProgress status codes.
#define BINDSTATUS_FINDINGRESOURCE 1
#define BINDSTATUS_CONNECTING 2
#define BINDSTATUS_REDIRECTING 3
#define BINDSTATUS_BEGINDOWNLOADDATA 4
#define BINDSTATUS_DOWNLOADINGDATA 5
#define BINDSTATUS_ENDDOWNLOADDATA 6

#ifndef INET_E_CONNECTION_TIMEOUT
#define INET_E_CONNECTION_TIMEOUT ((HRESULT)0x800C000BL)
#endif
#ifndef INET_E_UNKNOWN_PROTOCOL
#define INET_E_UNKNOWN_PROTOCOL ((HRESULT)0x800C000DL)
#endif

// The running bind, handed to OnStartBinding; reference counted, so the
// callback may keep it past the end of the download.
struct IBinding : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
    virtual HRESULT STDMETHODCALLTYPE Suspend() = 0;
    virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPriority(LONG nPriority) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPriority(LONG* pnPriority) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBindResult(CLSID* pclsidProtocol, DWORD* pdwResult, LPWSTR* pszResult,
                                                    DWORD* pdwReserved) = 0;
};

struct IBindStatusCallback : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD dwReserved, IBinding* pib) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPriority(LONG* pnPriority) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnLowResource(DWORD reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode,
                                                 LPCWSTR szStatusText) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT hresult, LPCWSTR szError) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* grfBINDF, BINDINFO* pbindinfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD grfBSCF, DWORD dwSize, FORMATETC* pformatetc,
                                                      STGMEDIUM* pstgmed) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID riid, IUnknown* punk) = 0;
};
typedef IBindStatusCallback* LPBINDSTATUSCALLBACK;

// Downloads szURL (http:// only) into szFileName on the calling thread. The
// callback, when given, sees OnStartBinding, GetBindInfo, OnProgress (begin,
// data, end) and OnStopBinding, in that order. S_OK, or a negative HRESULT:
// INET_E_UNKNOWN_PROTOCOL for another scheme, INET_E_RESOURCE_NOT_FOUND
// for a missing resource (HTTP 404 or 410) or host, INET_E_CANNOT_CONNECT,
// INET_E_CONNECTION_TIMEOUT, INET_E_DOWNLOAD_FAILURE for any other HTTP
// error or a body cut short, E_ABORT when the callback or the binding
// aborted, a Win32 error as HRESULT when the file cannot be written. The
// body is held until it is complete, so a download that fails on the way
// leaves the file as it was.
HRESULT WINAPI URLDownloadToFileW(LPUNKNOWN pCaller, LPCWSTR szURL, LPCWSTR szFileName, DWORD dwReserved,
                                  LPBINDSTATUSCALLBACK lpfnCB);
