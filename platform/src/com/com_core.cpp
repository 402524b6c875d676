// COM apartments and object creation. A thread joins COM with CoInitializeEx
// and leaves with the matching CoUninitialize; creation finds the platform's
// own classes first, then in-process servers through the registry. Each
// server library is loaded once and held until CoFreeUnusedLibraries finds
// it unused.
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
#include <map>
#include <mutex>
#include <string>

namespace platform::com {

namespace {

// COM state of one thread. The depth counts the CoInitializeEx calls that succeeded and are not
// yet balanced by CoUninitialize; the model means something only while the depth is above 0.
struct Apartment {
    int depth = 0;
    DWORD model = 0;
};
thread_local Apartment t_apartment;

struct BuiltinClass {
    const CLSID* clsid;
    HRESULT (*create)(REFIID riid, void** ppv);
};

// CoCreateInstance searches this table before the registry, so a server registered under one of
// these class ids is not consulted.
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
    // The text is 38 characters, and 39 with its terminator. Fields are zero-padded, so a Data1 of
    // 0x1234 prints as 00001234 and the dashes stay at the fixed places ParseGuid expects.
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return std::u16string(text, text + 38);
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

// The value of `digits` hex digits at text[at]; false at any other character.
bool ReadHex(const char16_t* text, size_t at, int digits, uint32_t* value)
{
    *value = 0;
    // Each digit shifts the value by four bits: "1F" goes 0, 1, 31. Bounds are not checked here,
    // so the caller must know that at + digits lies within the text; ParseGuid checks the length
    // first.
    for (int i = 0; i < digits; ++i) {
        const int d = HexDigit(text[at + i]);
        if (d < 0)
            return false;
        *value = *value << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

// Accepts just the form GuidText writes, with hex digits of either case. The result is built in a
// local, so *out keeps its old value when the text is malformed.
bool ParseGuid(const char16_t* text, GUID* out)
{
    size_t length = 0;
    // Counting stops at 39, which is enough to tell that a text is too long without walking all of
    // it.
    while (length < 39 && text[length])
        ++length;
    if (length != 38 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
        text[19] != u'-' || text[24] != u'-')
        return false;
    uint32_t v = 0;
    GUID g{};
    if (!ReadHex(text, 1, 8, &v))
        return false;
    g.Data1 = v;
    if (!ReadHex(text, 10, 4, &v))
        return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(text, 15, 4, &v))
        return false;
    g.Data3 = static_cast<uint16_t>(v);
    // Where each Data4 byte starts. The step from 22 to 25 passes over the dash at 24.
    static const size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kByteAt[i], 2, &v))
            return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    *out = g;
    return true;
}

// The server libraries CoCreateInstance loaded, by their registered name;
// each holds one reference of the module until it is freed as unused.
struct Servers {
    std::mutex lock;
    std::map<std::u16string, HMODULE> loaded;
};

Servers& TheServers()
{
    // Allocated once and never deleted, so the table is still usable by code that runs while the
    // process exits.
    static Servers* servers = new Servers;
    return *servers;
}

// The lock is held from the search through the load, so two threads that ask for one path share a
// single load and a single module reference. A failed load is not recorded, and the next creation
// tries again.
HMODULE ServerModule(const std::u16string& path)
{
    Servers& servers = TheServers();
    std::lock_guard<std::mutex> guard(servers.lock);
    auto found = servers.loaded.find(path);
    if (found != servers.loaded.end())
        return found->second;
    HMODULE module = LoadLibraryW(path.c_str());
    if (module)
        servers.loaded[path] = module;
    return module;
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
    // The last unit is kept out of the size offered to the registry. It stays zero, so the path is
    // terminated even if the stored value is not.
    DWORD bytes = sizeof(path) - sizeof(WCHAR);
    // A null value name reads the key's default value, which is where the library path is
    // registered.
    LONG result = RegQueryValueExW(hkey, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes);
    RegCloseKey(hkey);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return path;
}

// The failure tells how far creation got: no registered path, a library that does not load, no
// DllGetClassObject export, or the server's own error.
HRESULT CreateFromServer(REFCLSID rclsid, REFIID riid, void** ppv)
{
    const std::u16string path = InprocServerPath(rclsid);
    if (path.empty())
        return REGDB_E_CLASSNOTREG;
    HMODULE module = ServerModule(path);
    if (!module)
        return CO_E_DLLNOTFOUND;
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
        reinterpret_cast<void*>(GetProcAddressA(module, "DllGetClassObject")));
    if (!getClassObject)
        return CO_E_ERRORINDLL;
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(rclsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    // A server that reports success but hands back no factory is treated as a failure, so the call
    // below never goes through null.
    if (FAILED(hr) || !factory)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    hr = factory->CreateInstance(nullptr, riid, ppv);
    // The factory is needed for one object only. The module stays loaded through the table's
    // reference, not through the factory.
    factory->Release();
    return hr;
}

}  // namespace

int ApartmentDepth()
{
    return t_apartment.depth;
}

std::vector<std::u16string> LoadedServers()
{
    Servers& servers = TheServers();
    std::lock_guard<std::mutex> guard(servers.lock);
    std::vector<std::u16string> names;
    for (const auto& [name, module] : servers.loaded)
        names.push_back(name);
    return names;
}

}  // namespace platform::com

using platform::com::t_apartment;

HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit)
{
    if (pvReserved)
        return E_INVALIDARG;
    // Only the threading bit counts when calls are compared; other flags may differ between nested
    // calls.
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_apartment.depth > 0) {
        // A refused call leaves the depth as it was, so the caller owes no CoUninitialize for it.
        // S_FALSE below is a success and does need one.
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

// Two successful initializations need two calls before creation is refused again; calls beyond
// that do nothing. Server libraries stay loaded.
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
    // A context that merely includes the in-process bit, such as CLSCTX_ALL, passes;
    // CLSCTX_LOCAL_SERVER alone is refused.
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
    // Keeps the byte count below 2^31, so it fits the 32-bit length word and the allocation size
    // cannot wrap.
    if (units > 0x7FFFFFF0u / sizeof(WCHAR))
        return nullptr;
    // For "abc" this is 4 + 4 * 2 = 12 bytes: the length word holding 6, three units and the
    // terminator, which the length leaves out.
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + (units + 1) * sizeof(WCHAR)));
    if (!block)
        return nullptr;
    const uint32_t bytes = static_cast<uint32_t>(units * sizeof(WCHAR));
    std::memcpy(block, &bytes, sizeof bytes);
    auto* out = reinterpret_cast<WCHAR*>(block + sizeof(uint32_t));
    std::memcpy(out, text, (units + 1) * sizeof(WCHAR));
    return out;
}

// The block starts four bytes before the text, so only a pointer with that prefix may be passed,
// not one from CoTaskMemAlloc.
void WINAPI SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

// Reads the stored length instead of scanning: 6 bytes give 3 units.
UINT WINAPI SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof bytes);
    return bytes / sizeof(WCHAR);
}

void WINAPI CoFreeUnusedLibraries()
{
    platform::com::Servers& servers = platform::com::TheServers();
    std::vector<HMODULE> unused;
    {
        std::lock_guard<std::mutex> guard(servers.lock);
        for (auto it = servers.loaded.begin(); it != servers.loaded.end();) {
            auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(
                reinterpret_cast<void*>(GetProcAddressA(it->second, "DllCanUnloadNow")));
            // A library without DllCanUnloadNow cannot say that it is unused, so it stays loaded.
            if (canUnload && canUnload() == S_OK) {
                unused.push_back(it->second);
                // With the entry gone, a later creation loads the library anew. The table's
                // reference passes to the list and is given up below.
                it = servers.loaded.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Unloaded outside the table's lock: a server's DllMain may create objects.
    for (HMODULE module : unused)
        FreeLibrary(module);
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb)
{
    // A block of 0 bytes is still a block that CoTaskMemFree takes.
    return std::malloc(cb ? cb : 1);
}

void WINAPI CoTaskMemFree(LPVOID pv)
{
    std::free(pv);
}

// Returns 39, the units written with the terminator, or 0 with nothing written when the buffer is
// null or holds fewer than 39.
int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax)
{
    const std::u16string text = platform::com::GuidText(rguid);
    if (!lpsz || cchMax < static_cast<int>(text.size()) + 1)
        return 0;
    std::memcpy(lpsz, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return static_cast<int>(text.size()) + 1;
}

// Null text is valid and gives the all-zero class id. Other text must be a braced GUID; a program
// name is not looked up.
HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid)
{
    if (!pclsid)
        return E_INVALIDARG;
    if (!lpsz) {
        *pclsid = CLSID{};
        return S_OK;
    }
    return platform::com::ParseGuid(lpsz, pclsid) ? S_OK : CO_E_CLASSSTRING;
}
