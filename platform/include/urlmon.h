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
DEVICE_LAYOUT_ASSERT(sizeof(STGMEDIUM) == 12);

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
DEVICE_LAYOUT_ASSERT(sizeof(BINDINFO) == 84);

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

// ---------------------------------------------------------------------------
// Pluggable protocols and MIME filters. A protocol delivers a resource's
// bytes through Read and tells its sink what happens through the sink's
// reports. A MIME filter is a protocol started in filter mode: it sits
// between the protocol that downloads (handed over in PROTOCOLFILTERDATA)
// and the sink of the program that asked for the resource, so every byte and
// every report passes through it.

struct IInternetProtocol;
struct IInternetProtocolSink;

// A handle or pointer passed as an integer of pointer width.
typedef ULONG_PTR HANDLE_PTR;

// What Switch hands to the program's thread and Continue hands back.
typedef struct _tagPROTOCOLDATA {
    DWORD grfFlags;
    DWORD dwState;
    LPVOID pData;
    ULONG cbData;
} PROTOCOLDATA;
DEVICE_LAYOUT_ASSERT(sizeof(PROTOCOLDATA) == 16);

// Start's last argument in filter mode: the protocol whose bytes the filter
// reads.
typedef struct _tagPROTOCOLFILTERDATA {
    DWORD cbSize;
    IInternetProtocolSink* pProtocolSink;
    IInternetProtocol* pProtocol;
    IUnknown* pUnk;
    DWORD dwFilterFlags;
} PROTOCOLFILTERDATA;
DEVICE_LAYOUT_ASSERT(sizeof(PROTOCOLFILTERDATA) == 20);

// Start's flags.
#define PI_PARSE_URL 0x00000001
#define PI_FILTER_MODE 0x00000002
#define PI_FORCE_ASYNC 0x00000004
#define PI_USE_WORKERTHREAD 0x00000008
#define PI_MIMEVERIFICATION 0x00000010
#define PI_CLSIDLOOKUP 0x00000020
#define PI_DATAPROGRESS 0x00000040
#define PI_SYNCHRONOUS 0x00000080
#define PI_APARTMENTTHREADED 0x00000100
#define PI_CLASSINSTALL 0x00000200
#define PD_FORCE_SWITCH 0x00010000

// ReportData's flags.
#define BSCF_FIRSTDATANOTIFICATION 0x00000001
#define BSCF_INTERMEDIATEDATANOTIFICATION 0x00000002
#define BSCF_LASTDATANOTIFICATION 0x00000004
#define BSCF_DATAFULLYAVAILABLE 0x00000008

// ReportProgress status codes beyond the download's own.
#define BINDSTATUS_MIMETYPEAVAILABLE 13
#define BINDSTATUS_CACHEFILENAMEAVAILABLE 14

// GetBindString's string kinds.
#define BINDSTRING_HEADERS 1
#define BINDSTRING_ACCEPT_MIMES 2
#define BINDSTRING_EXTRA_URL 3
#define BINDSTRING_LANGUAGE 4
#define BINDSTRING_USERNAME 5
#define BINDSTRING_PASSWORD 6
#define BINDSTRING_UA_PIXELS 7
#define BINDSTRING_UA_COLOR 8
#define BINDSTRING_OS 9
#define BINDSTRING_USER_AGENT 10
#define BINDSTRING_ACCEPT_ENCODINGS 11
#define BINDSTRING_POST_COOKIE 12
#define BINDSTRING_POST_DATA_MIME 13
#define BINDSTRING_URL 14

typedef enum _tagPARSEACTION {
    PARSE_CANONICALIZE = 1,
    PARSE_FRIENDLY,
    PARSE_SECURITY_URL,
    PARSE_ROOTDOCUMENT,
    PARSE_DOCUMENT,
    PARSE_ANCHOR,
    PARSE_ENCODE,
    PARSE_DECODE,
    PARSE_PATH_FROM_URL,
    PARSE_URL_FROM_PATH,
    PARSE_MIME,
    PARSE_SERVER,
    PARSE_SCHEMA,
    PARSE_SITE,
    PARSE_DOMAIN,
    PARSE_LOCATION,
    PARSE_SECURITY_DOMAIN,
    PARSE_ESCAPE,
    PARSE_UNESCAPE,
} PARSEACTION;

typedef enum _tagQUERYOPTION {
    QUERY_EXPIRATION_DATE = 1,
    QUERY_TIME_OF_LAST_CHANGE,
    QUERY_CONTENT_ENCODING,
    QUERY_CONTENT_TYPE,
    QUERY_REFRESH,
    QUERY_RECOMBINE,
    QUERY_CAN_NAVIGATE,
    QUERY_USES_NETWORK,
    QUERY_IS_CACHED,
    QUERY_IS_INSTALLEDENTRY,
    QUERY_IS_CACHED_OR_MAPPED,
    QUERY_USES_CACHE,
    QUERY_IS_SECURE,
    QUERY_IS_SAFE,
} QUERYOPTION;

// The bind's information for a protocol: the bind flags and its strings.
// A string handed out by GetBindString is the caller's, freed with
// CoTaskMemFree.
struct IInternetBindInfo : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* grfBINDF, BINDINFO* pbindinfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBindString(ULONG ulStringType, LPWSTR* ppwzStr, ULONG cEl,
                                                    ULONG* pcElFetched) = 0;
};

struct IInternetProtocolRoot : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Start(LPCWSTR szUrl, IInternetProtocolSink* pOIProtSink,
                                            IInternetBindInfo* pOIBindInfo, DWORD grfPI, HANDLE_PTR dwReserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE Continue(PROTOCOLDATA* pProtocolData) = 0;
    virtual HRESULT STDMETHODCALLTYPE Abort(HRESULT hrReason, DWORD dwOptions) = 0;
    virtual HRESULT STDMETHODCALLTYPE Terminate(DWORD dwOptions) = 0;
    virtual HRESULT STDMETHODCALLTYPE Suspend() = 0;
    virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
};

// Read answers S_OK while more may come, S_FALSE at the end of the data and
// E_PENDING when the next bytes are not there yet.
struct IInternetProtocol : public IInternetProtocolRoot {
    virtual HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                           ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockRequest(DWORD dwOptions) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockRequest() = 0;
};

struct IInternetProtocolSink : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Switch(PROTOCOLDATA* pProtocolData) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReportProgress(ULONG ulStatusCode, LPCWSTR szStatusText) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReportData(DWORD grfBSCF, ULONG ulProgress, ULONG ulProgressMax) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReportResult(HRESULT hrResult, DWORD dwError, LPCWSTR szResult) = 0;
};

struct IInternetProtocolInfo : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ParseUrl(LPCWSTR pwzUrl, PARSEACTION ParseAction, DWORD dwParseFlags,
                                               LPWSTR pwzResult, DWORD cchResult, DWORD* pcchResult,
                                               DWORD dwReserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE CombineUrl(LPCWSTR pwzBaseUrl, LPCWSTR pwzRelativeUrl, DWORD dwCombineFlags,
                                                 LPWSTR pwzResult, DWORD cchResult, DWORD* pcchResult,
                                                 DWORD dwReserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareUrl(LPCWSTR pwzUrl1, LPCWSTR pwzUrl2, DWORD dwCompareFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryInfo(LPCWSTR pwzUrl, QUERYOPTION QueryOption, DWORD dwQueryFlags,
                                                LPVOID pBuffer, DWORD cbBuffer, DWORD* pcbBuf,
                                                DWORD dwReserved) = 0;
};

// {79EAC9E1-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr IID IID_IInternetBindInfo = {
    0x79EAC9E1, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
// {79EAC9E3-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr IID IID_IInternetProtocolRoot = {
    0x79EAC9E3, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
// {79EAC9E4-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr IID IID_IInternetProtocol = {
    0x79EAC9E4, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
// {79EAC9E5-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr IID IID_IInternetProtocolSink = {
    0x79EAC9E5, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
// {79EAC9EC-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr IID IID_IInternetProtocolInfo = {
    0x79EAC9EC, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
