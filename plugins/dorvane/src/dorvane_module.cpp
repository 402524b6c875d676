// CdorvaneModule: the in-process server around CDorvanePP. Its exports are
// what the COM core and the installer call: DllMain, DllGetClassObject,
// DllCanUnloadNow, DllRegisterServer (the registration script and the type
// library) and DllUnregisterServer.
#include "dorvane_pp.h"
#include "dorvane_trace.h"

#include <com_object.h>
#include <debugapi.h>
#include <interlockedapi.h>
#include <libloaderapi.h>
#include <registrar.h>
#include <wchar16.h>

#include <cstdarg>
#include <new>

namespace {

// {86CB0607-3234-40E1-BE28-D44FAE35892C}
constexpr GUID kTypeLibrary = {0x86CB0607, 0x3234, 0x40E1, {0xBE, 0x28, 0xD4, 0x4F, 0xAE, 0x35, 0x89, 0x2C}};
constexpr WORD kTypeLibraryMajor = 1;
constexpr WORD kTypeLibraryMinor = 0;
const WCHAR kTypeLibraryName[] = u"Dorvane 1.0 Type Library";

// The registration script (the module's REGISTRY resource 101). The class
// key and the filter key are replaced whole, so a registration never keeps
// values a former one left; removal leaves the shared parents.
const WCHAR kRegistrationScript[] =
    uR"(HKCR
{
    Dorvane.DorvanePP.1 = s 'DorvanePP Class'
    {
        CLSID = s '{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}'
    }
    Dorvane.DorvanePP = s 'DorvanePP Class'
    {
        CLSID = s '{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}'
        CurVer = s 'Dorvane.DorvanePP.1'
    }
    NoRemove CLSID
    {
        ForceRemove {7206C19F-2B8A-45c3-A6B6-0646F1501BA4} = s 'DorvanePP Class'
        {
            ProgID = s 'Dorvane.DorvanePP.1'
            VersionIndependentProgID = s 'Dorvane.DorvanePP'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{86CB0607-3234-40E1-BE28-D44FAE35892C}'
        }
    }
    NoRemove PROTOCOLS
    {
        NoRemove Filter
        {
            ForceRemove 'text/vnd.sun.j2me.app-descriptor' = s 'jad file MIME Filter'
            {
                val CLSID = s '{7206C19F-2B8A-45c3-A6B6-0646F1501BA4}'
            }
        }
    }
    NoRemove AppID
    {
        '{1F73C809-FF7B-4AED-AA57-797ECF4CF819}' = s 'Dorvane'
        'dorvane.DLL'
        {
            val AppID = s '{1F73C809-FF7B-4AED-AA57-797ECF4CF819}'
        }
    }
}
)";

// The module: its instance handle and its count of living objects and
// server locks.
struct CdorvaneModule {
    HINSTANCE instance = nullptr;
    bool initialised = false;
    LONG locks = 0;

    bool Init(HINSTANCE module)
    {
        instance = module;
        initialised = module != nullptr;
        return initialised;
    }

    // The module's path as the device names it: what InprocServer32 holds.
    bool ModulePath(WCHAR* path, DWORD size) const
    {
        const DWORD length = GetModuleFileNameW(instance, path, size);
        return length > 0 && length < size;
    }
};

CdorvaneModule g_module;

class CDorvaneFactory final : public ComObjectOf<IClassFactory, IID_IClassFactory> {
public:
    CDorvaneFactory() { DorvaneModuleLock(); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        // An outer object may ask only for the inner object's own IUnknown.
        if (pUnkOuter && riid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) CDorvanePP(pUnkOuter);
        if (!object)
            return E_OUTOFMEMORY;
        IUnknown* inner = object->NonDelegatingUnknown();
        inner->AddRef();
        const HRESULT hr = inner->QueryInterface(riid, ppvObject);
        inner->Release();
        return hr;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override
    {
        if (fLock)
            DorvaneModuleLock();
        else
            DorvaneModuleUnlock();
        return S_OK;
    }

private:
    ~CDorvaneFactory() override { DorvaneModuleUnlock(); }
};

}  // namespace

void DorvaneModuleLock()
{
    InterlockedIncrement(&g_module.locks);
}

void DorvaneModuleUnlock()
{
    InterlockedDecrement(&g_module.locks);
}

void DorvaneTrace(const WCHAR* format, ...)
{
    WCHAR line[512];
    va_list args;
    va_start(args, format);
    const int n = _vsnwprintf(line, sizeof line / sizeof line[0], format, args);
    va_end(args);
    if (n < 0)
        line[sizeof line / sizeof line[0] - 1] = 0;  // cut at the buffer's end
    OutputDebugStringW(line);
}

// The exports the loader and COM look up by name.
#define DORVANE_EXPORT extern "C" __attribute__((visibility("default")))

DORVANE_EXPORT BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD dwReason, LPVOID)
{
    DorvaneTrace(u"JAD: DllMain dwReason = %d\r\n", static_cast<int>(dwReason));
    if (dwReason == DLL_PROCESS_ATTACH)
        return g_module.Init(hinstDLL) ? TRUE : FALSE;
    return TRUE;
}

DORVANE_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return g_module.locks == 0 ? S_OK : S_FALSE;
}

DORVANE_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_DorvanePP)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CDorvaneFactory();
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

DORVANE_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer()
{
    WCHAR path[MAX_PATH + 1];
    if (!g_module.ModulePath(path, MAX_PATH + 1))
        return E_FAIL;
    const REGISTRAR_REPLACEMENT replacements[] = {{u"MODULE", path}};
    HRESULT hr = RegistrarRunScript(kRegistrationScript, replacements, 1, TRUE);
    if (FAILED(hr))
        return hr;
    TYPELIB_REGISTRATION typeLibrary{};
    typeLibrary.guid = kTypeLibrary;
    typeLibrary.wMajorVerNum = kTypeLibraryMajor;
    typeLibrary.wMinorVerNum = kTypeLibraryMinor;
    typeLibrary.lcid = 0;
    typeLibrary.szName = kTypeLibraryName;
    typeLibrary.szFullPath = path;
    return RegisterTypeLibrary(&typeLibrary);
}

DORVANE_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    WCHAR path[MAX_PATH + 1];
    if (!g_module.ModulePath(path, MAX_PATH + 1))
        return E_FAIL;
    const REGISTRAR_REPLACEMENT replacements[] = {{u"MODULE", path}};
    // A type library that is not registered any more is no reason to keep
    // the rest.
    HRESULT hr = UnRegisterTypeLib(kTypeLibrary, kTypeLibraryMajor, kTypeLibraryMinor, 0, SYS_WIN32);
    if (FAILED(hr) && hr != TYPE_E_REGISTRYACCESS)
        return hr;
    return RegistrarRunScript(kRegistrationScript, replacements, 1, FALSE);
}
