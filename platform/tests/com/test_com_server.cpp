// An in-process server as a plug-in is built: DllGetClassObject hands out
// the class factory of CLSID_TestNumber, DllCanUnloadNow answers S_OK when
// no object is alive and no lock is held, and DllMain counts loads through
// the platform of the host program.
#include "test_com_server.h"

#include <libloaderapi.h>
#include <synchapi.h>
#include <winreg.h>

namespace {

// Raised by the NumberObject constructor and lowered by its destructor, so it also covers an
// object CreateInstance makes and drops at once.
int g_alive = 0;
int g_locks = 0;

// A missing or unreadable value reads as 0, so the first Count of a name stores 1.
DWORD ReadCount(HKEY key, const char16_t* name)
{
    DWORD value = 0;
    DWORD bytes = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS)
        return 0;
    return value;
}

// Adds one to the named count; false when the host asks for a refusal.
bool Count(const char16_t* name)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\TestServer", 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The refusal is only remembered here; the count is still written below, so a refused load
    // shows up in "Loads" as well.
    const bool refuse = ReadCount(key, u"Refuse") == 1;
    DWORD value = ReadCount(key, name) + 1;
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return !refuse;
}

// Starts with one reference that belongs to its creator, and deletes itself when the last one is
// released.
class NumberObject final : public ITestNumber {
public:
    NumberObject() { ++g_alive; }
    ~NumberObject() { --g_alive; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_ITestNumber) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The result is kept in a local because references_ is gone once the object has deleted
        // itself.
        ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    int STDMETHODCALLTYPE Number() override { return 42; }
    int STDMETHODCALLTYPE Alive() override { return g_alive; }
    HANDLE STDMETHODCALLTYPE MakeEvent() override { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

private:
    ULONG references_ = 1;
};

// The one instance is static, so AddRef and Release return fixed numbers and nothing deletes it.
// References to it do not enter DllCanUnloadNow; a client that wants the module kept calls
// LockServer.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* object = new NumberObject;
        // On success this adds a second reference and the Release below drops the first, leaving
        // the caller with one. For an unknown riid the Release goes from 1 to 0 and deletes the
        // object.
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        g_locks += lock ? 1 : -1;
        return S_OK;
    }
};

Factory g_factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (clsid != CLSID_TestNumber)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    return g_alive == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    // A FALSE on process attach makes the load fail. Count also gives false when the registry key
    // cannot be opened.
    if (reason == DLL_PROCESS_ATTACH)
        return Count(u"Loads");
    if (reason == DLL_PROCESS_DETACH)
        Count(u"Unloads");
    return TRUE;
}
