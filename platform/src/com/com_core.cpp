// COM apartments and object creation. A thread joins COM with CoInitializeEx
// and leaves with the matching CoUninitialize; creation finds the platform's
// own classes first, then in-process servers through the registry. Servers
// stay loaded for the life of the process, as nothing here unloads unused
// libraries.
#include <bt_sdp.h>
#include <dshow.h>
#include <imaging.h>
#include <objbase.h>
#include <oleauto.h>
#include <pimstore.h>
#include <winreg.h>

#include "com/com_control.h"
#include "com/com_internal.h"
#include "com/dshow_capture.h"
#include "core/fault.h"
#include "core/trace.h"

#include <libloaderapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::com {

namespace {

struct Apartment {
    int depth = 0;
    DWORD model = 0;
};
thread_local Apartment t_apartment;

struct BuiltinClass {
    const CLSID* clsid;
    HRESULT (*create)(REFIID riid, void** ppv);
};

const BuiltinClass kBuiltinClasses[] = {
    {&CLSID_ImagingFactory, &CreateImagingFactory},
    {&CLSID_Application, &CreatePocketOutlookApplication},
    {&CLSID_SdpRecord, &CreateSdpRecord},
    {&CLSID_FilterGraph, &CreateFilterGraph},
    {&CLSID_CaptureGraphBuilder2, &CreateCaptureGraphBuilder},
    {&CLSID_AudioCapture, &CreateAudioCapture},
    {&CLSID_WavDest, &CreateWavDest},
    {&CLSID_FileWriter, &CreateFileWriter},
    {&CLSID_DMOWrapperFilter, &CreateDmoWrapper},
    {&CLSID_AmrFileFilter, &CreateAmrFileFilter},
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", as the registry names classes.
std::u16string GuidText(const GUID& g)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return std::u16string(text, text + 38);
}

// The server library registered for the class, or empty.
std::u16string InprocServerPath(REFCLSID clsid)
{
    const std::u16string key = u"CLSID\\" + GuidText(clsid) + u"\\InprocServer32";
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS)
        return {};
    WCHAR path[MAX_PATH + 1] = {};
    DWORD type = 0;
    DWORD bytes = sizeof(path) - sizeof(WCHAR);
    LONG result = RegQueryValueExW(hkey, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes);
    RegCloseKey(hkey);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return path;
}

HRESULT CreateFromServer(REFCLSID rclsid, REFIID riid, void** ppv)
{
    const std::u16string path = InprocServerPath(rclsid);
    if (path.empty())
        return REGDB_E_CLASSNOTREG;
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module)
        return CO_E_DLLNOTFOUND;
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
        reinterpret_cast<void*>(GetProcAddressA(module, "DllGetClassObject")));
    if (!getClassObject) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(rclsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || !factory)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    hr = factory->CreateInstance(nullptr, riid, ppv);
    factory->Release();
    return hr;
}

}  // namespace

int ApartmentDepth()
{
    return t_apartment.depth;
}

}  // namespace platform::com

using platform::com::t_apartment;

HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit)
{
    if (pvReserved)
        return E_INVALIDARG;
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_apartment.depth > 0) {
        if (t_apartment.model != model)
            return RPC_E_CHANGED_MODE;
        ++t_apartment.depth;
        return S_FALSE;
    }
    if (platform::core::ShouldFail("CoInitializeEx"))
        return E_OUTOFMEMORY;
    t_apartment.model = model;
    t_apartment.depth = 1;
    return S_OK;
}

void WINAPI CoUninitialize()
{
    if (t_apartment.depth > 0)
        --t_apartment.depth;
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (t_apartment.depth == 0)
        return CO_E_NOTINITIALIZED;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) {
        platform::core::TraceUnsupported("CoCreateInstance", "servers outside the process");
        return REGDB_E_CLASSNOTREG;
    }
    if (platform::core::ShouldFail("CoCreateInstance"))
        return E_OUTOFMEMORY;
    for (const auto& c : platform::com::kBuiltinClasses)
        if (*c.clsid == rclsid)
            return c.create(riid, ppv);
    return platform::com::CreateFromServer(rclsid, riid, ppv);
}

// The length word sits before the units; the BSTR points past it.
BSTR WINAPI SysAllocString(const WCHAR* text)
{
    if (!text)
        return nullptr;
    size_t units = 0;
    while (text[units])
        ++units;
    if (units > 0x7FFFFFF0u / sizeof(WCHAR))
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + (units + 1) * sizeof(WCHAR)));
    if (!block)
        return nullptr;
    const uint32_t bytes = static_cast<uint32_t>(units * sizeof(WCHAR));
    std::memcpy(block, &bytes, sizeof bytes);
    auto* out = reinterpret_cast<WCHAR*>(block + sizeof(uint32_t));
    std::memcpy(out, text, (units + 1) * sizeof(WCHAR));
    return out;
}

void WINAPI SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

UINT WINAPI SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof bytes);
    return bytes / sizeof(WCHAR);
}
