/*
 * Exercises the COM runtime from a client's side: joining apartments, creating built-in classes
 * and registered ones, loading and unloading server libraries, and converting class ids. A test
 * that needs the server writes its path to the registry through RegisterServer, and for an
 * installed one also a line in programs.conf, before creating an object. The server's load and
 * unload counts are read back from the registry and compared with absolute numbers, so each test
 * relies on its fixture starting without earlier counts. The fixture's teardown undoes what is
 * left in the thread and the process.
 */
#include "com/com_control.h"
#include "core/fault.h"
#include "core/utf.h"
#include "device_root.h"
#include "test_com_server.h"

#include <windows.h>
#include <imaging.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

namespace {

// Widens one char at a time without decoding, so it suits ASCII text only.
std::u16string Wide(const char* text)
{
    std::u16string out;
    for (const char* p = text; *p; ++p)
        out.push_back(char16_t(*p));
    return out;
}

// The assertions return from this helper alone, so after a failure here the calling test still
// goes on. A second call finds the same keys and replaces the path.
void RegisterServer(const std::u16string& path)
{
    // Keys are made one level at a time, as on the device.
    HKEY key = nullptr;
    for (const char16_t* sub : {u"CLSID", u"CLSID\\{6D0F3A51-2C4B-4E0A-9A1E-5B7C3D2E1F00}",
                                u"CLSID\\{6D0F3A51-2C4B-4E0A-9A1E-5B7C3D2E1F00}\\InprocServer32"}) {
        // The handle of the level above is closed before the next one overwrites it; the last one
        // stays open for the value below.
        if (key)
            RegCloseKey(key);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, sub, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
    }
    // A null value name sets the key's default value. The size is in bytes and counts the
    // terminator: "TestServer.dll" is 14 units, so (14 + 1) * 2 = 30.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             DWORD((path.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The counts live in the registry because they must outlast the library, whose own memory goes
// when it is unloaded. A missing key or value reads as 0, which is the right count for a server
// not loaded yet.
DWORD ServerCount(const char16_t* name)
{
    HKEY key = nullptr;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\TestServer", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS)
        value = 0;
    RegCloseKey(key);
    return value;
}

// Asks the COM runtime's own list of servers, which is separate from the module list that
// GetModuleHandleW searches.
bool ServerLoaded()
{
    for (const std::u16string& name : platform::com::LoadedServers())
        if (name == u"TestServer.dll")
            return true;
    return false;
}

class ComCore : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Servers loaded by one test are not there for the next.
        CoFreeUnusedLibraries();
        // Tests may end with apartments still joined, on purpose or after a failed assertion, so
        // this leaves as often as the depth says. The device member is destroyed only after
        // TearDown, so the device root is still there for these calls.
        while (platform::com::ApartmentDepth() > 0)
            CoUninitialize();
        // A fault armed by a test that stopped early would otherwise hit a later test.
        platform::core::ClearFaults();
    }
    test_support::DeviceRoot device;
};

}  // namespace

TEST_F(ComCore, ApartmentsNestPerThread)
{
    // A junk non-null value, so the null check below proves that the failed call cleared the
    // output.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                               reinterpret_cast<void**>(&object)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);

    // The first join gives S_OK and a repeat gives S_FALSE but still counts. The refused change of
    // mode does not count, so the depth is 2 and two CoUninitialize calls bring it back to 0.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(platform::com::ApartmentDepth(), 2);

    // Another thread has not joined just because this one did.
    HRESULT other = S_OK;
    // The result starts as S_OK, so the check fails unless the thread really stored its error.
    // Joining before the read makes the value visible here.
    std::thread([&other] {
        IUnknown* o = nullptr;
        other = CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                 reinterpret_cast<void**>(&o));
    }).join();
    EXPECT_EQ(other, CO_E_NOTINITIALIZED);

    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(platform::com::ApartmentDepth(), 0);
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              CO_E_NOTINITIALIZED);
}

TEST_F(ComCore, PlatformClassesByClassId)
{
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // Taken as a baseline, so the checks below measure the change and do not depend on objects
    // that already exist.
    const int alive = platform::com::ImagingObjectsAlive();
    IImagingFactory* factory = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_NE(factory, nullptr);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // QueryInterface added a reference to the same object: releasing it leaves the factory's own,
    // hence 1, and the factory's release then gives 0.
    EXPECT_EQ(unknown->Release(), 1u);
    IImage* image = reinterpret_cast<IImage*>(1);
    EXPECT_EQ(factory->QueryInterface(IID_IImage, reinterpret_cast<void**>(&image)), E_NOINTERFACE);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(platform::com::ImagingObjectsAlive(), alive + 1);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(platform::com::ImagingObjectsAlive(), alive);

    // Asking the class for an interface it lacks leaves nothing behind.
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IBitmapImage,
                               reinterpret_cast<void**>(&image)),
              E_NOINTERFACE);
    // The object made for the refused request must already be gone, or the count would stay one
    // higher.
    EXPECT_EQ(platform::com::ImagingObjectsAlive(), alive);

    // Each row spoils one argument of a request that otherwise works, so the result can be put
    // down to that argument; the name shows which row failed.
    const struct {
        const char* name;
        IUnknown* outer;
        DWORD context;
        HRESULT result;
    } refusals[] = {
        {"outer object", reinterpret_cast<IUnknown*>(factory), CLSCTX_INPROC_SERVER, CLASS_E_NOAGGREGATION},
        {"local server only", nullptr, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
    };
    for (const auto& r : refusals) {
        IUnknown* o = nullptr;
        EXPECT_EQ(
            CoCreateInstance(CLSID_ImagingFactory, r.outer, r.context, IID_IUnknown, reinterpret_cast<void**>(&o)),
            r.result)
            << r.name;
    }
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);

    // An injected failure refuses the next creation only.
    platform::core::FailNthCall("CoCreateInstance", 1);
    // The argument 1 selects the first call after arming, which is this one; the same call
    // repeated below succeeds.
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_ALL, IID_IImagingFactory,
                               reinterpret_cast<void**>(&factory)),
              E_OUTOFMEMORY);
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_ALL, IID_IImagingFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    factory->Release();
}

TEST_F(ComCore, InprocServersFromTheRegistry)
{
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ITestNumber* number = nullptr;
    // The class goes through three states: no registration, a registration naming a missing file,
    // and one naming the real library. The first two give different errors, so a caller can tell
    // an unknown class from a broken installation.
    EXPECT_EQ(CoCreateInstance(CLSID_TestNumber, nullptr, CLSCTX_INPROC_SERVER, IID_ITestNumber,
                               reinterpret_cast<void**>(&number)),
              REGDB_E_CLASSNOTREG);

    RegisterServer(u"/no/such/server.so");
    EXPECT_EQ(CoCreateInstance(CLSID_TestNumber, nullptr, CLSCTX_INPROC_SERVER, IID_ITestNumber,
                               reinterpret_cast<void**>(&number)),
              CO_E_DLLNOTFOUND);

    RegisterServer(Wide(MOLTRA_TEST_COM_SERVER));
    ASSERT_EQ(CoCreateInstance(CLSID_TestNumber, nullptr, CLSCTX_INPROC_SERVER, IID_ITestNumber,
                               reinterpret_cast<void**>(&number)),
              S_OK);
    EXPECT_EQ(number->Number(), 42);
    // The server counts its living objects itself: 1, then 2 with the second object, then 1 again
    // after that one is released. Each object has its own reference count, so both releases return
    // 0.
    EXPECT_EQ(number->Alive(), 1);
    ITestNumber* second = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestNumber, nullptr, CLSCTX_INPROC_SERVER, IID_ITestNumber,
                               reinterpret_cast<void**>(&second)),
              S_OK);
    EXPECT_EQ(second->Alive(), 2);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(number->Alive(), 1);
    EXPECT_EQ(number->Release(), 0u);

    // The server's own refusal comes back unchanged.
    IImage* image = nullptr;
    // The library loads and the class is found, so the error can only come from the server's
    // answer about the interface.
    EXPECT_EQ(CoCreateInstance(CLSID_TestNumber, nullptr, CLSCTX_INPROC_SERVER, IID_IImage,
                               reinterpret_cast<void**>(&image)),
              E_NOINTERFACE);
}

// The server installed on the device under a bare name, as a plug-in is:
// DllMain around its load and unload, the host's platform shared with it,
// and CoFreeUnusedLibraries unloading it only when DllCanUnloadNow allows.
TEST_F(ComCore, InstalledServerLoadsAndUnloads)
{
    // The stream is a temporary that closes at the end of the statement, so the line is in the
    // file before the loader needs it. Append mode keeps the entries already there.
    std::ofstream(device.HostPath("programs.conf"), std::ios::app)
        << "\\Windows\\TestServer.dll=" << MOLTRA_TEST_COM_SERVER << "\n";
    RegisterServer(u"TestServer.dll");
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);

    ITestNumber* number = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestNumber, nullptr, CLSCTX_INPROC_SERVER, IID_ITestNumber,
                               reinterpret_cast<void**>(&number)),
              S_OK);
    EXPECT_EQ(ServerCount(u"Loads"), 1u);
    HMODULE module = GetModuleHandleW(u"TestServer.dll");
    ASSERT_NE(module, nullptr);
    WCHAR path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH), 0u);
    // The module reports its path on the device, not the host file it was loaded from.
    EXPECT_EQ(std::u16string(path), u"\\Windows\\TestServer.dll");

    // A handle the server made is one of this process's handles.
    HANDLE event = number->MakeEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);

    // A second object comes from the library already loaded.
    ITestNumber* second = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestNumber, nullptr, CLSCTX_INPROC_SERVER, IID_ITestNumber,
                               reinterpret_cast<void**>(&second)),
              S_OK);
    EXPECT_EQ(ServerCount(u"Loads"), 1u);
    second->Release();

    // An object alive or a lock held keeps the library.
    CoFreeUnusedLibraries();
    // The first object is still referenced, so the server must refuse to unload.
    EXPECT_TRUE(ServerLoaded());
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
        reinterpret_cast<void*>(GetProcAddressA(module, "DllGetClassObject")));
    ASSERT_NE(getClassObject, nullptr);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(CLSID_TestNumber, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // The lock is taken before the last object is released, so from that release on the lock alone
    // keeps the library loaded.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    number->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded());
    EXPECT_EQ(ServerCount(u"Unloads"), 0u);

    // With no object and no lock left the library goes, although the factory pointer was not
    // released: that reference does not hold it. Neither the factory nor the module handle may be
    // used after the next call.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());
    EXPECT_EQ(ServerCount(u"Unloads"), 1u);
    EXPECT_EQ(GetModuleHandleW(u"TestServer.dll"), nullptr);

    // Created again, it is loaded again.
    ASSERT_EQ(CoCreateInstance(CLSID_TestNumber, nullptr, CLSCTX_INPROC_SERVER, IID_ITestNumber,
                               reinterpret_cast<void**>(&number)),
              S_OK);
    // The count goes on from 1 to 2 because the registry value outlived the first unload.
    EXPECT_EQ(ServerCount(u"Loads"), 2u);
    number->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(ServerCount(u"Unloads"), 2u);
}

TEST_F(ComCore, InstalledLibraryNames)
{
    std::ofstream(device.HostPath("programs.conf"), std::ios::app)
        << "\\Windows\\TestServer.dll=" << MOLTRA_TEST_COM_SERVER << "\n"
        << "\\Program Files\\Other\\Gone.dll=/no/such/server.so\n";
    // By bare name (with or without extension, any case) and by device path.
    for (const char16_t* name : {u"TestServer.dll", u"testserver", u"\\WINDOWS\\TestServer.DLL"}) {
        // Each pass frees the only reference, so every name causes a full load and unload; three
        // names give the 3 and 3 checked below.
        HMODULE module = LoadLibraryW(name);
        ASSERT_NE(module, nullptr) << platform::core::ToUtf8(name);
        EXPECT_NE(GetProcAddressA(module, "DllCanUnloadNow"), nullptr);
        EXPECT_TRUE(FreeLibrary(module));
    }
    EXPECT_EQ(ServerCount(u"Loads"), 3u);
    EXPECT_EQ(ServerCount(u"Unloads"), 3u);

    // Not installed, installed at a file that is not there, or in a folder
    // the loader does not search.
    for (const char16_t* name : {u"Other.dll", u"\\Program Files\\Other\\Gone.dll", u"Gone.dll"}) {
        // Clears the code left by earlier calls, so the value read below was set by this load.
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(name), nullptr) << platform::core::ToUtf8(name);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND)) << platform::core::ToUtf8(name);
    }

    // A DllMain that refuses leaves nothing loaded.
    HKEY key = nullptr;
    // Opens the key if it exists already, and the value set in it makes the server's DllMain
    // refuse the next load.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\TestServer", 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD refuse = 1;
    RegSetValueExW(key, u"Refuse", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&refuse), sizeof refuse);
    RegCloseKey(key);
    EXPECT_EQ(LoadLibraryW(u"TestServer.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(GetModuleHandleW(u"TestServer.dll"), nullptr);
    // A refused load still runs the library's detach step, so the count goes from 3 to 4.
    EXPECT_EQ(ServerCount(u"Unloads"), 4u);
    RegisterServer(u"TestServer.dll");
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ITestNumber* number = nullptr;
    // Creating an object meets the same refusal, but COM reports it as a library not found and not
    // as a failed initialisation.
    EXPECT_EQ(CoCreateInstance(CLSID_TestNumber, nullptr, CLSCTX_INPROC_SERVER, IID_ITestNumber,
                               reinterpret_cast<void**>(&number)),
              CO_E_DLLNOTFOUND);
}

TEST_F(ComCore, GuidTextAndTaskMemory)
{
    OLECHAR text[39];
    // 32 digits, 4 hyphens and 2 braces make 38 units, and the terminator makes 39. A buffer of 38
    // is one short and gives 0.
    ASSERT_EQ(StringFromGUID2(CLSID_TestNumber, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{6D0F3A51-2C4B-4E0A-9A1E-5B7C3D2E1F00}");
    EXPECT_EQ(StringFromGUID2(CLSID_TestNumber, text, 38), 0);

    CLSID parsed{};
    EXPECT_EQ(CLSIDFromString(u"{6d0f3a51-2c4b-4e0a-9a1e-5b7c3d2e1f00}", &parsed), S_OK);
    EXPECT_EQ(parsed, CLSID_TestNumber);
    for (const char16_t* bad :
         {u"6D0F3A51-2C4B-4E0A-9A1E-5B7C3D2E1F00", u"{6D0F3A51-2C4B-4E0A-9A1E-5B7C3D2E1F0}",
          u"{6D0F3A51-2C4B-4E0A-9A1E-5B7C3D2E1F000}", u"{6D0F3A51+2C4B-4E0A-9A1E-5B7C3D2E1F00}",
          u"{6D0F3A5G-2C4B-4E0A-9A1E-5B7C3D2E1F00}", u"", u"MoltraSmsMsgFilter.Filter"}) {
        // Set again on each pass, so the check after the call shows that a rejected text leaves
        // the output untouched. The texts include ones with missing braces, a digit too few or too
        // many, a wrong separator and a G among the hex digits.
        parsed = CLSID_TestNumber;
        EXPECT_EQ(CLSIDFromString(bad, &parsed), CO_E_CLASSSTRING) << platform::core::ToUtf8(bad);
        EXPECT_EQ(parsed, CLSID_TestNumber);
    }
    EXPECT_EQ(CLSIDFromString(u"{6D0F3A51-2C4B-4E0A-9A1E-5B7C3D2E1F00}", nullptr), E_INVALIDARG);

    void* block = CoTaskMemAlloc(0);
    // A request for zero bytes still gives a real block that has to be freed, while freeing null
    // does nothing.
    EXPECT_NE(block, nullptr);
    CoTaskMemFree(block);
    CoTaskMemFree(nullptr);
}
