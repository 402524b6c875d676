// COM: the root interface, class factories, apartments and object creation.
//
// Each thread that creates objects joins COM first with CoInitializeEx and
// leaves with a matching CoUninitialize; a thread that never joined gets
// CO_E_NOTINITIALIZED from CoCreateInstance. CoCreateInstance finds a class
// by its id among the platform's own classes (the imaging factory) and then
// as an in-process server registered under
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 (the library's path as the
// default value), whose DllGetClassObject hands out the class factory. Only
// in-process servers exist on this device.
#pragma once

#include <winbase.h>
#include <windef.h>
#include <winerror.h>

// The root of every COM interface; the slots in their binary order.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};
typedef IClassFactory* LPCLASSFACTORY;

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Wide strings of COM and OLE.
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

// CoInitializeEx's concurrency model.
typedef enum tagCOINIT {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
} COINIT;

// Where a class may run; only CLSCTX_INPROC_SERVER is served here.
typedef enum tagCLSCTX {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
} CLSCTX;
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#ifndef RPC_E_CHANGED_MODE
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#endif
#ifndef CO_E_CLASSSTRING
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#endif
#ifndef CO_E_ERRORINDLL
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9L)
#endif

// The exports of an in-process server: DllGetClassObject, which
// CoCreateInstance calls, and DllCanUnloadNow, which CoFreeUnusedLibraries
// asks (S_OK: nothing of the server is in use).
typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
typedef HRESULT(STDAPICALLTYPE* LPFNCANUNLOADNOW)();

// S_OK for the thread's first call, S_FALSE for a nested one,
// RPC_E_CHANGED_MODE when the thread already joined with another model.
HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
// Leaves one level of CoInitializeEx; the last one leaves COM.
void WINAPI CoUninitialize();

// Creates an object of the class and asks it for riid. CO_E_NOTINITIALIZED
// on a thread outside COM, CLASS_E_NOAGGREGATION with an outer object,
// REGDB_E_CLASSNOTREG for an unknown class or a context without in-process
// servers, CO_E_DLLNOTFOUND or CO_E_ERRORINDLL when a registered server
// cannot be loaded, else the server's own result. The server's library
// (the InprocServer32 value: a host path, a device path or a bare name of a
// library installed on the device, see libloaderapi.h) is loaded once per
// process and stays loaded until CoFreeUnusedLibraries finds it unused.
HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

// Unloads the server libraries that CoCreateInstance loaded whose
// DllCanUnloadNow answers S_OK; one without that export stays loaded.
void WINAPI CoFreeUnusedLibraries();

// The memory that COM hands between caller and callee: one frees what the
// other allocated. CoTaskMemAlloc gives null when out of memory;
// CoTaskMemFree takes null.
LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
void WINAPI CoTaskMemFree(LPVOID pv);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex) into lpsz: the
// characters written with the terminator (39), 0 when cchMax is smaller.
int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The class id of that text form (hex digits of either case, braces
// required); CO_E_CLASSSTRING for any other text. Programmatic names are
// not looked up.
HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
