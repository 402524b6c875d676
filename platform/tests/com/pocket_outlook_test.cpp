/*
 * Exercises the Pocket Outlook objects through COM and checks them against the simulated store
 * behind them, which tests fill with AddContact or Seed and read back with Dump. A session runs
 * from CoCreateInstance through Logon to a folder, its item collection and an item, then back
 * through the releases and Logoff. The fixture expects no live object after a test, so each handle
 * obtained on the way must be released. Strings travel as BSTRs, which the test frees on both the
 * giving and the receiving side.
 */
#include "com/com_control.h"
#include "core/device_root.h"
#include "core/fault.h"
#include "device_root.h"
#include "pim/pim_store.h"

#include <windows.h>
#include <pimstore.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Surrounds a test with COM set-up and tear-down and with a device root. The object count is
// expected to be exactly zero at the end, so a forgotten Release fails the test that made it.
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

// Needs no fixture, as these functions work without COM being initialized. Null is a valid BSTR
// here: it has length 0 and may be freed.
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
    // Each number is named after the table slot it should come out of, so a getter in the wrong
    // place shows up by its value.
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
    // Items are numbered from 1, so with a single contact 2 is already out of range.
    EXPECT_EQ(items->Item(2, &item), E_INVALIDARG);
    ASSERT_EQ(items->Item(1, &item), S_OK);
    IContact* contact = nullptr;
    // QueryInterface adds a reference of its own, which is why item and contact are both released
    // below.
    ASSERT_EQ(item->QueryInterface(IID_IContact, reinterpret_cast<void**>(&contact)), S_OK);

    // The object pointer is spelled out as the first parameter, because the methods are called as
    // plain functions through the table and not through the C++ class.
    typedef HRESULT(STDMETHODCALLTYPE * Getter)(IContact*, BSTR*);
    // A COM object begins with a pointer to its method table, so reading one pointer from the
    // object yields the array of methods.
    void** table = *reinterpret_cast<void***>(contact);
    std::vector<std::u16string> values;
    for (int slot : {52, 13, 15, 16, 18, 22, 30}) {
        BSTR value = nullptr;
        EXPECT_EQ(reinterpret_cast<Getter>(table[slot])(contact, &value), S_OK) << slot;
        // A missing value is recorded as "?", which keeps the list at seven entries and lets the
        // comparison show which one failed.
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

// After a refused logon the application object still exists and must be released, but it hands out
// no folder and leaves the output pointer null.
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

namespace {

// Returns an application that is already logged on, or null if either step fails. The caller owns
// the reference and calls Logoff before releasing it.
IPOutlookApp* LoggedOnApp()
{
    IPOutlookApp* app = nullptr;
    if (CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                         reinterpret_cast<void**>(&app)) != S_OK)
        return nullptr;
    if (app->Logon(0) != S_OK) {
        // The object was created even though the logon failed; without this Release it would still
        // be counted in TearDown.
        app->Release();
        return nullptr;
    }
    return app;
}

// Adds a new item to the given default folder and returns it as the requested interface, or null
// if a step fails. The item is unsaved, so it has no Oid yet.
template <class Interface>
Interface* AddItem(IPOutlookApp* app, int folderType, const IID& iid)
{
    IFolder* folder = nullptr;
    IPOutlookItemCollection* items = nullptr;
    IUnknown* item = nullptr;
    Interface* typed = nullptr;
    // The && chain stops at the first failure, leaving the later pointers null; the releases below
    // test each one for that reason.
    if (app->GetDefaultFolder(folderType, &folder) == S_OK && folder->get_Items(&items) == S_OK &&
        items->Add(&item) == S_OK)
        item->QueryInterface(iid, reinterpret_cast<void**>(&typed));
    if (item)
        item->Release();
    if (items)
        items->Release();
    if (folder)
        folder->Release();
    // The reference from QueryInterface keeps the item alive after folder, collection and IUnknown
    // are released. It belongs to the caller.
    return typed;
}

// Items get their Oid from one sequence when saved; an unset property reads
// as a failure; a second handle deleting an item makes it unreachable by Oid
// and the first handle's Save then fails.
TEST_F(PocketOutlook, ItemsSaveIntoTheStoreAndVanishWhenDeleted)
{
    IPOutlookApp* app = LoggedOnApp();
    ASSERT_NE(app, nullptr);
    IAppointment* event = AddItem<IAppointment>(app, olFolderCalendar, IID_IAppointment);
    ITask* task = AddItem<ITask>(app, olFolderTasks, IID_ITask);
    ASSERT_NE(event, nullptr);
    ASSERT_NE(task, nullptr);
    long oid = 0;
    EXPECT_EQ(event->get_Oid(&oid), E_FAIL);
    BSTR subject = SysAllocString(u"Lunch");
    EXPECT_EQ(event->put_Subject(subject), S_OK);
    // Freed straight after the call, so the item has to keep its own copy of the text; it is read
    // back further down as "Lunch".
    SysFreeString(subject);
    // A DATE counts days, with the time of day as the fraction: .5 is noon. 1e9 days lies far
    // beyond the last year a DATE can express and is refused.
    EXPECT_EQ(event->put_Start(45000.5), S_OK);
    EXPECT_EQ(event->put_Start(1e9), E_INVALIDARG);
    EXPECT_EQ(event->Save(), S_OK);
    EXPECT_EQ(task->Save(), S_OK);
    long eventOid = 0;
    long taskOid = 0;
    ASSERT_EQ(event->get_Oid(&eventOid), S_OK);
    ASSERT_EQ(task->get_Oid(&taskOid), S_OK);
    // The two saves follow each other directly, so consecutive numbers show that appointments and
    // tasks share one sequence.
    EXPECT_EQ(taskOid, eventOid + 1);
    DATE due = 0;
    EXPECT_EQ(task->get_DueDate(&due), E_FAIL);

    IUnknown* again = nullptr;
    // A second handle to the same stored item, fetched by number while event is still open.
    ASSERT_EQ(app->GetItemFromOid(eventOid, &again), S_OK);
    IAppointment* copy = nullptr;
    ASSERT_EQ(again->QueryInterface(IID_IAppointment, reinterpret_cast<void**>(&copy)), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(copy->get_Subject(&text), S_OK);
    EXPECT_EQ(std::u16string(text), u"Lunch");
    SysFreeString(text);
    EXPECT_EQ(copy->Delete(), S_OK);
    // Deleting an item that is already gone is an error, even through the handle that deleted it.
    EXPECT_EQ(copy->Delete(), E_FAIL);
    copy->Release();
    again->Release();
    EXPECT_EQ(app->GetItemFromOid(eventOid, &again), E_FAIL);
    EXPECT_EQ(event->Save(), E_FAIL);

    platform::core::FailNthCall("IPOutlookItem::Save", 1);
    EXPECT_EQ(task->Save(), E_FAIL);
    platform::core::ClearFaults();
    platform::device::ProfileSet("disk.full", "1");  // a full disk takes no change either
    EXPECT_EQ(task->Save(), E_FAIL);
    platform::device::ProfileSet("disk.full", "0");
    // The same handle saves again once the fault and the full disk are gone, so a refused Save
    // does not spoil the item.
    EXPECT_EQ(task->Save(), S_OK);
    event->Release();
    task->Release();
    EXPECT_EQ(app->Logoff(), S_OK);
    app->Release();
    // One Logon in LoggedOnApp and one Logoff here; the item calls in between must not log on by
    // themselves.
    EXPECT_EQ(sim::pim::LogonCount(), 1);
    EXPECT_EQ(sim::pim::LogoffCount(), 1);
}

// The fixture form and the dump agree, and a bad line adds nothing.
TEST_F(PocketOutlook, SeedAndDumpRoundTrip)
{
    std::string error;
    EXPECT_FALSE(sim::pim::Seed("contact\tFirstName=Ann\nevent\tStart=2026-02-30\n", &error));
    EXPECT_EQ(error.substr(0, 7), "line 2:");
    EXPECT_FALSE(sim::pim::Seed("contact\tShoeSize=9\n", &error));
    EXPECT_FALSE(sim::pim::Seed("note\tBody=x\n", &error));
    EXPECT_EQ(sim::pim::Dump(), "");
    // Tabs separate the fields, so a tab or line break inside a value is written as backslash-t or
    // backslash-n. A line starting with # is skipped.
    ASSERT_TRUE(
        sim::pim::Seed("# two items\ncontact\tFirstName=Ann\tBody=a\\tb\\nc\tBirthday=1980-05-17\n"
                       "task\tSubject=Pay\tDueDate=2026-12-20T09:30:00\tImportance=2\n",
                       &error))
        << error;
    // Numbering starts at 1 here, so the refused seeds above used up no Oid. A date given without
    // a time comes back with T00:00:00.
    EXPECT_EQ(sim::pim::Dump(),
              "contact\toid=00000001\tFirstName=Ann\tBody=a\\tb\\nc\tBirthday=1980-05-17T00:00:00\n"
              "task\toid=00000002\tSubject=Pay\tDueDate=2026-12-20T09:30:00\tImportance=2\n");
}

}  // namespace
