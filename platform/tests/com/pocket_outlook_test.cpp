#include "com/com_control.h"
#include "device_root.h"
#include "pim/pim_store.h"

#include <windows.h>
#include <pimstore.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PocketOutlook : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override
    {
        CoUninitialize();
        EXPECT_EQ(platform::com::PocketOutlookObjectsAlive(), 0);
    }
    test_support::DeviceRoot root_;
};

TEST(Bstr, CarriesItsLengthAndFreesNull)
{
    BSTR text = SysAllocString(u"Ann");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"Ann");
    EXPECT_EQ(SysStringLen(text), 3u);
    SysFreeString(text);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

// Callers use the contact's method table by position: the name at 52, the
// numbers at 13, 15, 16, 18, 22 and 30.
TEST_F(PocketOutlook, ContactPropertiesSitAtTheirTablePositions)
{
    sim::pim::AddContact({u"Ann", {u"n13", u"n15", u"n16", u"n18", u"n22", u"n30"}});
    IPOutlookApp* app = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                               reinterpret_cast<void**>(&app)),
              S_OK);
    ASSERT_EQ(app->Logon(0), S_OK);
    IFolder* folder = nullptr;
    ASSERT_EQ(app->GetDefaultFolder(olFolderContacts, &folder), S_OK);
    IPOutlookItemCollection* items = nullptr;
    ASSERT_EQ(folder->get_Items(&items), S_OK);
    int count = 0;
    EXPECT_EQ(items->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    IUnknown* item = nullptr;
    EXPECT_EQ(items->Item(2, &item), E_INVALIDARG);
    ASSERT_EQ(items->Item(1, &item), S_OK);
    IContact* contact = nullptr;
    ASSERT_EQ(item->QueryInterface(IID_IContact, reinterpret_cast<void**>(&contact)), S_OK);

    typedef HRESULT(STDMETHODCALLTYPE * Getter)(IContact*, BSTR*);
    void** table = *reinterpret_cast<void***>(contact);
    std::vector<std::u16string> values;
    for (int slot : {52, 13, 15, 16, 18, 22, 30}) {
        BSTR value = nullptr;
        EXPECT_EQ(reinterpret_cast<Getter>(table[slot])(contact, &value), S_OK) << slot;
        values.push_back(value ? value : u"?");
        SysFreeString(value);
    }
    EXPECT_EQ(values, (std::vector<std::u16string>{u"Ann", u"n13", u"n15", u"n16", u"n18", u"n22", u"n30"}));

    contact->Release();
    item->Release();
    items->Release();
    folder->Release();
    EXPECT_EQ(app->Logoff(), S_OK);
    app->Release();
}

TEST_F(PocketOutlook, RefusedLogonGivesNoFolder)
{
    sim::pim::SetLogonRefused(true);
    IPOutlookApp* app = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                               reinterpret_cast<void**>(&app)),
              S_OK);
    EXPECT_EQ(app->Logon(0), E_ACCESSDENIED);
    IFolder* folder = nullptr;
    EXPECT_EQ(app->GetDefaultFolder(olFolderContacts, &folder), E_FAIL);
    EXPECT_EQ(folder, nullptr);
    app->Release();
}

}  // namespace
