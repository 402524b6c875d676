#include "com/com_control.h"
#include "core/fault.h"
#include "device_root.h"
#include "test_com_server.h"

#include <windows.h>
#include <imaging.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

std::u16string Wide(const char* text)
{
    std::u16string out;
    for (const char* p = text; *p; ++p)
        out.push_back(char16_t(*p));
    return out;
}

void RegisterServer(const std::u16string& path)
{
    // Keys are made one level at a time, as on the device.
    HKEY key = nullptr;
    for (const char16_t* sub : {u"CLSID", u"CLSID\\{6D0F3A51-2C4B-4E0A-9A1E-5B7C3D2E1F00}",
                                u"CLSID\\{6D0F3A51-2C4B-4E0A-9A1E-5B7C3D2E1F00}\\InprocServer32"}) {
        if (key)
            RegCloseKey(key);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, sub, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
    }
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             DWORD((path.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

class ComCore : public ::testing::Test {
protected:
    void TearDown() override
    {
        while (platform::com::ApartmentDepth() > 0)
            CoUninitialize();
        platform::core::ClearFaults();
    }
    test_support::DeviceRoot device;
};

}  // namespace

TEST_F(ComCore, ApartmentsNestPerThread)
{
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                               reinterpret_cast<void**>(&object)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);

    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(platform::com::ApartmentDepth(), 2);

    // Another thread has not joined just because this one did.
    HRESULT other = S_OK;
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
    const int alive = platform::com::ImagingObjectsAlive();
    IImagingFactory* factory = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_NE(factory, nullptr);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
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
    EXPECT_EQ(platform::com::ImagingObjectsAlive(), alive);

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
    EXPECT_EQ(CoCreateInstance(CLSID_TestNumber, nullptr, CLSCTX_INPROC_SERVER, IID_IImage,
                               reinterpret_cast<void**>(&image)),
              E_NOINTERFACE);
}
