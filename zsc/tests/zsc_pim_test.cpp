// The PIM lists over the Pocket Outlook stand-in: opening and logon
// counting, what the lists publish, enumerations with items deleted behind
// them, item handles and open modes, the field mapping's round trips per
// list type, and the searches.
#include "com/com_control.h"
#include "core/device_root.h"
#include "core/fault.h"
#include "device_root.h"
#include "pim/pim_store.h"
#include "services_kit_fixture.h"
#include "zv_pim.h"

#include <windows.h>
#include <objbase.h>
#include <pimstore.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Tests work with plain PimItem pointers and never free them: items_ and definitions_ own whatever
// NewItem makes, and TearDown releases both. Pointers returned by ReadAll and Walk therefore stay
// usable until the end of the test.
class PimLists : public ServicesKit {
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last. The S_OK below is strict:
        // CoInitializeEx answers S_FALSE on a thread that already has COM, so the check also
        // catches an initialisation left over from earlier.
        ServicesKit::SetUp();
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // With a bias of zero, local time equals UTC, so dates can be compared without conversion.
        // The to-do zone test sets its own values.
        platform::device::ProfileSet("tz.bias", "0");
    }
    void TearDown() override
    {
        // The shared Pocket Outlook object has to go while COM is still initialised, hence before
        // CoUninitialize. Clearing the faults keeps one that was armed but not used up from
        // hitting the next test.
        ReleasePOutlookApp();
        platform::core::ClearFaults();
        // Items go before the definitions, because their fields were added with pointers to those
        // definitions.
        for (PimItem* item : items_)
            PimItem_free(item);
        for (PimList* defs : definitions_)
            PimFieldDefList_free(defs);
        CoUninitialize();
        ServicesKit::TearDown();
    }

    static std::u16string ListName(int32_t listType)
    {
        return listType == 1 ? u"CONTACT" : listType == 2 ? u"EVENT" : u"TODO";
    }
    // Mode 1 allows reading, 2 writing and 3 both, as the open mode test shows. A failed open is
    // reported but does not stop the test; the -1 then comes back as the connection id.
    int32_t Open(int32_t listType, int32_t mode = 3)
    {
        int32_t id = -1;
        std::u16string name = ListName(listType);
        EXPECT_EQ(ZvPIMOpenConnection(0, listType, mode, name.data(), int32_t(name.size()), &id), ZV_PIM_OK);
        return id;
    }
    // An item with one empty field per definition of the connection's list,
    // as the list's new-item native makes it.
    PimItem* NewItem(int32_t connection, int32_t listType)
    {
        PimList* defs = PimList_create();
        // The list is handed to definitions_ before it is filled, so TearDown frees it whatever
        // the checks below say.
        definitions_.push_back(defs);
        EXPECT_EQ(ZvPIMGetSupportedFields(0, connection, defs), ZV_PIM_OK);
        PimItem* item = PimItem_create(listType);
        items_.push_back(item);
        for (int32_t i = 0; i < defs->count; ++i) {
            auto* def = static_cast<PimFieldDef*>(defs->entries[i]);
            EXPECT_EQ(PimItem_addField(item, def->id, def->dataType, def), PIM_OK);
        }
        return item;
    }
    // A contact item also carries FORMATTED_NAME (105), which the list
    // does not publish but the Java side may add.
    static void AddField(PimItem* item, int32_t field, int32_t type)
    {
        // This field has no published definition, so null is passed in its place. A failing ASSERT
        // in a helper like this one returns from the helper only; the test itself runs on.
        ASSERT_EQ(PimItem_addField(item, field, type, nullptr), PIM_OK);
    }
    static int32_t SetText(PimItem* item, int32_t field, const std::u16string& text, uint32_t attributes = 0)
    {
        // The value is a view of the caller's text, made without a terminator or a copy. The
        // const_cast is needed because PimString holds a non-const pointer.
        PimString value{const_cast<char16_t*>(text.data()), int32_t(text.size())};
        return PimItem_addStringValue(item, field, attributes, &value);
    }
    static void SetArray(PimItem* item, int32_t field, std::vector<std::u16string> entries, uint32_t attributes = 0)
    {
        PimStringArray array{};
        // An empty entry goes in as null with length 0, so it still takes up its position: the
        // elements of a name or address are told apart by index alone.
        for (const auto& e : entries)
            ASSERT_EQ(PimStringArray_add(&array, e.empty() ? nullptr : e.data(), int32_t(e.size())), PIM_OK);
        ASSERT_EQ(PimItem_addStringArrayValue(item, field, attributes, &array), PIM_OK);
        PimStringArray_clear(&array);
    }
    static void SetDate(PimItem* item, int32_t field, int year, int month1, int day, int hour = 0, int minute = 0)
    {
        PimDateFields date{};
        date.year = year;
        // Callers give months from 1 to 12, while PimDateFields counts from 0: May is passed as 5
        // and stored as 4.
        date.month = uint8_t(month1 - 1);
        date.day = uint8_t(day);
        date.hour = uint8_t(hour);
        date.minute = uint8_t(minute);
        ASSERT_EQ(PimItem_addDateFieldsValue(item, field, 0, &date), PIM_OK);
    }
    static std::u16string Text(PimItem* item, int32_t field, int32_t index = 0, uint32_t* attributes = nullptr)
    {
        uint32_t a = 0;
        const PimString* value = nullptr;
        // The marker text keeps a missing value apart from a value that is present but empty,
        // which comes back as an empty string.
        if (PimItem_getStringValue(item, field, index, attributes ? attributes : &a, &value) != PIM_OK)
            return u"<none>";
        return value->length > 0 ? std::u16string(value->chars, size_t(value->length)) : u"";
    }
    static std::vector<std::u16string> Array(PimItem* item, int32_t field, int32_t index, uint32_t* attributes)
    {
        const PimStringArray* value = nullptr;
        std::vector<std::u16string> out;
        if (PimItem_getStringArrayValue(item, field, index, attributes, &value) != PIM_OK)
            return {u"<none>"};
        for (int32_t i = 0; i < value->count; ++i) {
            const PimString* e = value->entries[i];
            // Null and zero-length entries both read as empty text, so expected arrays can be
            // written without regard to which of the two the mapping produced.
            out.push_back(e && e->length > 0 ? std::u16string(e->chars, size_t(e->length)) : u"");
        }
        return out;
    }
    static int32_t Int(PimItem* item, int32_t field)
    {
        uint32_t a = 0;
        // The status is not checked; the preset -999 shows up in the comparison if the getter
        // writes nothing. Date does the same with a year of -1.
        int32_t value = -999;
        PimItem_getIntValue(item, field, 0, &a, &value);
        return value;
    }
    static PimDateFields Date(PimItem* item, int32_t field)
    {
        uint32_t a = 0;
        PimDateFields value{};
        value.year = -1;
        PimItem_getDateFieldsValue(item, field, 0, &a, &value);
        return value;
    }
    static int32_t Count(PimItem* item, int32_t field)
    {
        const PimField* f = PimItem_findField(item, field);
        // A result of -1 means the item lacks the field altogether, 0 that it has the field
        // without a value.
        return f ? f->valueCount : -1;
    }

    // Every item of the connection's list, in store order, read afresh.
    std::vector<PimItem*> ReadAll(int32_t connection, int32_t listType, std::vector<int32_t>* handles = nullptr)
    {
        // The enumeration opened here is closed by Walk, so callers have nothing to clean up.
        int32_t enumeration = 0;
        EXPECT_EQ(ZvPIMEnumerateItems(0, connection, &enumeration), ZV_PIM_OK);
        return Walk(connection, listType, enumeration, handles);
    }
    // Reads what is left of an enumeration and then closes it, so its id must not be used
    // afterwards. Each step takes a handle, builds a fresh item and has the store fill it.
    std::vector<PimItem*> Walk(int32_t connection, int32_t listType, int32_t enumeration,
                               std::vector<int32_t>* handles = nullptr)
    {
        std::vector<PimItem*> out;
        int32_t handle = 0;
        // Any status other than OK ends the loop, a failure as much as the regular end. Callers
        // check the number of items to notice a walk that stopped early.
        while (ZvPIMGetNextItem(0, connection, enumeration, &handle) == ZV_PIM_OK) {
            PimItem* item = NewItem(connection, listType);
            // ZvPIMReadItem can only deliver FORMATTED_NAME into an item that has the field, and
            // the contact list does not publish it, so it is added before the read.
            if (listType == 1)
                AddField(item, 105, PIM_TYPE_STRING);
            EXPECT_EQ(ZvPIMReadItem(0, connection, handle, item), ZV_PIM_OK);
            out.push_back(item);
            // Handles are appended in step with the items, so handles[i] belongs to out[i] only if
            // the vector came in empty.
            if (handles)
                handles->push_back(handle);
        }
        // The enumeration is found by its own id; the argument before it is passed as 0 rather
        // than as the connection.
        EXPECT_EQ(ZvPIMCloseEnumeration(0, 0, enumeration), ZV_PIM_OK);
        return out;
    }
    static void Seed(const std::string& text)
    {
        std::string error;
        ASSERT_TRUE(sim::pim::Seed(text, &error)) << error;
    }

    test_support::DeviceRoot root_;
    std::vector<PimItem*> items_;
    std::vector<PimList*> definitions_;
};

TEST_F(PimLists, OpeningChecksTypeAndNameAndCountsLogons)
{
    // The type is checked apart from the name: 4 with a valid name is an invalid argument, while a
    // known type with another list's name, a shortened one or one in lower case is a wrong name.
    struct Case {
        int32_t listType;
        std::u16string name;
        int32_t status;
    } cases[] = {
        {1, u"EVENT", ZV_PIM_WRONG_LIST_NAME},  {4, u"EVENT", ZV_PIM_INVALID_ARGUMENT},
        {1, u"CONTAC", ZV_PIM_WRONG_LIST_NAME}, {3, u"todo", ZV_PIM_WRONG_LIST_NAME},
        {0, u"", ZV_PIM_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        int32_t id = -1;
        EXPECT_EQ(ZvPIMOpenConnection(0, c.listType, 3, c.name.data(), int32_t(c.name.size()), &id), c.status)
            << c.listType;
        // A refused open must leave the caller's id as it was.
        EXPECT_EQ(id, -1);
    }
    // A failed open leaves nobody logged on.
    EXPECT_EQ(sim::pim::LogonCount(), sim::pim::LogoffCount());

    // Two connections to the same list get separate ids, and each logs on for itself.
    int32_t first = Open(1);
    int32_t second = Open(1);
    EXPECT_NE(first, second);
    EXPECT_EQ(ZvPIMCloseConnection(0, first), ZV_PIM_OK);
    EXPECT_EQ(ZvPIMCloseConnection(0, first), ZV_PIM_FAILED);
    // The second close of the same id failed and must not have logged off again. With one
    // connection still open, logoffs trail logons by exactly one.
    EXPECT_EQ(sim::pim::LogoffCount(), sim::pim::LogonCount() - 1);
    EXPECT_EQ(ZvPIMCloseConnection(0, second), ZV_PIM_OK);
    EXPECT_EQ(sim::pim::LogoffCount(), sim::pim::LogonCount());

    // Pocket Outlook that cannot be created, logged on to or asked for its
    // folder gives -7 and leaves nothing open.
    for (const char* api : {"CoCreateInstance", "IPOutlookApp::Logon", "IPOutlookApp::GetDefaultFolder"}) {
        // The fault hits the first call of the named function. Only when GetDefaultFolder fails
        // has a logon already succeeded, so that case shows that the open logs off again on its
        // way out.
        platform::core::FailNthCall(api, 1);
        int32_t id = -1;
        EXPECT_EQ(ZvPIMOpenConnection(0, 2, 3, u"EVENT", 5, &id), ZV_PIM_FAILED) << api;
        EXPECT_EQ(sim::pim::LogoffCount(), sim::pim::LogonCount()) << api;
    }
    sim::pim::SetLogonRefused(true);
    int32_t id = -1;
    EXPECT_EQ(ZvPIMOpenConnection(0, 2, 3, u"EVENT", 5, &id), ZV_PIM_FAILED);
}

TEST_F(PimLists, ListsPublishTheirNamesFieldsAttributesAndFormats)
{
    // The expected numbers are the count of field definitions, the count of attribute definitions
    // and the one serial format. Only contacts publish attributes.
    struct Case {
        int32_t listType;
        int32_t fields;
        int32_t attributes;
        std::u16string format;
    } cases[] = {{1, 9, 7, u"VCARD/2.1"}, {2, 8, 0, u"VCALENDAR/1.0"}, {3, 8, 0, u"VCALENDAR/1.0"}};
    for (const Case& c : cases) {
        int32_t id = Open(c.listType);
        PimList* fields = PimList_create();
        PimList* attributes = PimList_create();
        EXPECT_EQ(ZvPIMGetSupportedFields(0, id, fields), ZV_PIM_OK);
        EXPECT_EQ(ZvPIMGetSupportedAttributes(0, id, attributes), ZV_PIM_OK);
        EXPECT_EQ(fields->count, c.fields);
        EXPECT_EQ(attributes->count, c.attributes);
        PimStringArray formats{};
        // The array is handed over with an entry already in it. The count of 1 below proves that
        // the call replaces the contents instead of appending to them.
        PimStringArray_add(&formats, u"old", 3);
        EXPECT_EQ(ZvPIMGetSupportedSerialFormats(c.listType, &formats), ZV_PIM_OK);
        ASSERT_EQ(formats.count, 1);
        EXPECT_EQ(std::u16string(formats.entries[0]->chars, size_t(formats.entries[0]->length)), c.format);
        PimStringArray_clear(&formats);
        PimString* name = PimString_create();
        EXPECT_EQ(ZvPIMGetDefaultPIMList(0, c.listType, name), ZV_PIM_OK);
        EXPECT_EQ(std::u16string(name->chars, size_t(name->length)), ListName(c.listType));
        PimString_free(name);
        PimFieldDefList_free(fields);
        PimAttributeDefList_free(attributes);
        EXPECT_EQ(ZvPIMCloseConnection(0, id), ZV_PIM_OK);
    }
    auto* address = static_cast<PimStringArrayFieldDef*>(nullptr);
    int32_t id = Open(1);
    PimList* defs = PimList_create();
    ZvPIMGetSupportedFields(0, id, defs);
    // Field ids are numbered per list: 100 is the address among contacts but the alarm among
    // events. The cast to the string array definition is valid only because this connection is for
    // contacts.
    for (int32_t i = 0; i < defs->count; ++i)
        if (static_cast<PimFieldDef*>(defs->entries[i])->id == 100)
            address = static_cast<PimStringArrayFieldDef*>(defs->entries[i]);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->arraySize, 7);
    // The mask is 512 + 32 + 8. The round-trip test writes an address with 512 and reads one back
    // with 8, the HOME mark.
    EXPECT_EQ(address->attributes, 552u);
    EXPECT_EQ(address->elementLabels.count, 5);
    // The address pointer leads into this list, so the list may only be freed after the last check
    // on it.
    PimFieldDefList_free(defs);

    PimStringArray formats{};
    // Refusals are not uniform, and each status is pinned as it is. Type 4 fails here but is an
    // invalid argument to ZvPIMListPIMLists; connection 999 is a wrong list name for fields but a
    // plain failure for attributes.
    EXPECT_EQ(ZvPIMGetSupportedSerialFormats(4, &formats), ZV_PIM_FAILED);
    EXPECT_EQ(ZvPIMGetSupportedSerialFormats(1, nullptr), ZV_PIM_FAILED);
    EXPECT_EQ(ZvPIMListPIMLists(0, 4, &formats), ZV_PIM_INVALID_ARGUMENT);
    EXPECT_EQ(ZvPIMGetSupportedFields(0, 999, nullptr), ZV_PIM_WRONG_LIST_NAME);
    EXPECT_EQ(ZvPIMGetSupportedAttributes(0, 999, nullptr), ZV_PIM_FAILED);
    // Starting at 9 shows up any limit the call leaves unwritten. The sum below packs the three as
    // decimal digits: 0, 0 and 1 give 100, while an untouched first limit would give 109.
    int32_t limits[3] = {9, 9, 9};
    EXPECT_EQ(ZvPIMGetCategoryLimits(0, 0, &limits[0], &limits[1], &limits[2]), ZV_PIM_OK);
    EXPECT_EQ(limits[0] + limits[1] * 10 + limits[2] * 100, 100);
    EXPECT_EQ(ZvPIMNotSupported(0, 0, nullptr), ZV_PIM_FAILED);
    EXPECT_EQ(ZvPIMRefuseOperation(0, 0, 0, 0), ZV_PIM_REFUSED);
}

// Items another store connection deletes after the enumeration was opened
// are skipped; the end answers -3 every time.
TEST_F(PimLists, EnumerationSkipsItemsDeletedBehindIt)
{
    // The contact is there to show that an event enumeration does not pick up items of another
    // kind.
    Seed("event\tSubject=One\nevent\tSubject=Two\nevent\tSubject=Three\ncontact\tFirstName=Ann\n");
    int32_t id = Open(2);
    int32_t enumeration = 0;
    ASSERT_EQ(ZvPIMEnumerateItems(0, id, &enumeration), ZV_PIM_OK);
    // The middle item goes, so the enumeration has to step over a gap and still reach the one
    // behind it.
    ASSERT_TRUE(
        sim::pim::DeleteItem(sim::pim::Kind::Appointment, sim::pim::ItemOids(sim::pim::Kind::Appointment)[1]));
    int32_t handle = 0;
    std::vector<std::u16string> subjects;
    for (int32_t h = 0; ZvPIMGetNextItem(0, id, enumeration, &h) == ZV_PIM_OK;) {
        PimItem* item = NewItem(id, 2);
        ASSERT_EQ(ZvPIMReadItem(0, id, h, item), ZV_PIM_OK);
        subjects.push_back(Text(item, 107));
    }
    EXPECT_EQ(subjects, (std::vector<std::u16string>{u"One", u"Three"}));
    EXPECT_EQ(ZvPIMGetNextItem(0, id, enumeration, &handle), ZV_PIM_NO_MORE_ITEMS);
    EXPECT_EQ(ZvPIMGetNextItem(0, id, enumeration, &handle), ZV_PIM_NO_MORE_ITEMS);
    // The enumeration id is valid here; the unknown connection alone makes the call fail.
    EXPECT_EQ(ZvPIMGetNextItem(0, 999, enumeration, &handle), ZV_PIM_FAILED);
    EXPECT_EQ(ZvPIMCloseEnumeration(0, 0, enumeration), ZV_PIM_OK);
    EXPECT_EQ(ZvPIMCloseEnumeration(0, 0, enumeration), ZV_PIM_FAILED);
    // Once closed, the enumeration is unknown, so the answer is a failure and no longer the
    // regular end of items.
    EXPECT_EQ(ZvPIMGetNextItem(0, id, enumeration, &handle), ZV_PIM_FAILED);
    EXPECT_EQ(ZvPIMEnumerateItems(0, 999, &enumeration), ZV_PIM_FAILED);
}

// Handles are checked against what the connection was given, and a
// connection's open mode bars reads, writes, additions and deletions.
TEST_F(PimLists, HandlesAndOpenModesAreChecked)
{
    Seed("task\tSubject=Pay\ncontact\tFirstName=Ann\n");
    // The dump is the yardstick for the whole test: refused calls must not touch the store, and
    // the one successful add is undone by a delete.
    const std::string before = sim::pim::Dump();
    int32_t readOnly = Open(3, 1);
    int32_t writeOnly = Open(3, 2);
    int32_t contacts = Open(1, 3);
    std::vector<int32_t> handles;
    ASSERT_EQ(ReadAll(readOnly, 3, &handles).size(), 1u);
    int32_t task = handles[0];
    // ReadAll appends, so without clearing, handles[0] would still be the task when the contact's
    // handle is taken.
    handles.clear();
    ReadAll(contacts, 1, &handles);
    int32_t contact = handles[0];

    PimItem* item = NewItem(readOnly, 3);
    int32_t added = 0;
    // These handles are valid and the mode alone is in the way, which the status says: wrong mode
    // here, against failed for bad handles below.
    EXPECT_EQ(ZvPIMSetItem(0, readOnly, task, item), ZV_PIM_WRONG_MODE);
    EXPECT_EQ(ZvPIMDeleteItem(0, readOnly, task), ZV_PIM_WRONG_MODE);
    EXPECT_EQ(ZvPIMAddItem(0, readOnly, item, &added), ZV_PIM_WRONG_MODE);
    // The task handle belongs to the read-only connection, the contact to
    // another list: neither works through the write-only one, nor does a
    // made-up value.
    for (int32_t handle : {task, contact, 12345, 0}) {
        EXPECT_EQ(ZvPIMDeleteItem(0, writeOnly, handle), ZV_PIM_FAILED) << handle;
        EXPECT_EQ(ZvPIMSetItem(0, writeOnly, handle, item), ZV_PIM_FAILED) << handle;
        // The task handle is good on the read-only connection, so the contact's handle stands in
        // for it in that round; otherwise the read would succeed.
        EXPECT_EQ(ZvPIMReadItem(0, readOnly, handle == task ? contact : handle, item), ZV_PIM_FAILED) << handle;
    }
    EXPECT_EQ(sim::pim::Dump(), before);

    // The handle from an add works at once on the connection that added the item. Reading through
    // it is still barred, and for the mode, not the handle.
    ASSERT_EQ(ZvPIMAddItem(0, writeOnly, item, &added), ZV_PIM_OK);
    EXPECT_EQ(ZvPIMReadItem(0, writeOnly, added, NewItem(writeOnly, 3)), ZV_PIM_WRONG_MODE);
    EXPECT_EQ(ZvPIMDeleteItem(0, writeOnly, added), ZV_PIM_OK);
    // Deleting retires the handle, so a second delete with it fails.
    EXPECT_EQ(ZvPIMDeleteItem(0, writeOnly, added), ZV_PIM_FAILED);
    EXPECT_EQ(ZvPIMAddItem(0, 999, item, &added), ZV_PIM_FAILED);
    EXPECT_EQ(ZvPIMDeleteItem(0, 999, added), ZV_PIM_FAILED);
    EXPECT_EQ(sim::pim::Dump(), before);

    // The save is made to fail after the new item has been created; the store must then show no
    // trace of it.
    platform::core::FailNthCall("IPOutlookItem::Save", 1);
    EXPECT_EQ(ZvPIMAddItem(0, writeOnly, item, &added), ZV_PIM_FAILED);
    EXPECT_EQ(sim::pim::Dump(), before);
}

// A contact written through the list reads back with the values the mapping
// keeps, shows its mobile number in the phone-number picker, and a
// read-modify-write changes nothing in the store.
TEST_F(PimLists, ContactsRoundTripThroughTheStore)
{
    int32_t id = Open(1);
    PimItem* item = NewItem(id, 1);
    // Element 0 is the family name, 1 the given name and 4 the suffix.
    SetArray(item, 106, {u"Lee", u"Ann", u"", u"", u"Jr."});
    SetArray(item, 100, {u"", u"", u"1 Main St", u"Springfield", u"", u"12345", u"US"}, 512);
    ASSERT_EQ(SetText(item, 115, u"+111", 16), PIM_OK);
    ASSERT_EQ(SetText(item, 103, u"ann@example.com"), PIM_OK);
    SetDate(item, 101, 1980, 5, 17);
    int32_t handle = 0;
    ASSERT_EQ(ZvPIMAddItem(0, id, item, &handle), ZV_PIM_OK);
    // Adding fills field 117 of the caller's own item. The text is the store's object id as eight
    // hex digits, which is why it can be parsed in base 16 below. A missing value would give a
    // text of six characters.
    const std::u16string uid = Text(item, 117);
    EXPECT_EQ(uid.size(), 8u);

    // The phone-number picker reads the mobile number at slot 18 and the
    // file-as name at slot 52 of the contact's method table.
    IPOutlookApp* app = nullptr;
    // A separate application object with its own logon looks at the saved contact, so the check
    // does not depend on anything the list holds.
    ASSERT_EQ(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                               reinterpret_cast<void**>(&app)),
              S_OK);
    ASSERT_EQ(app->Logon(0), S_OK);
    IUnknown* saved = nullptr;
    ASSERT_EQ(app->GetItemFromOid(std::stol(std::string(uid.begin(), uid.end()), nullptr, 16), &saved), S_OK);
    IContact* contact = nullptr;
    ASSERT_EQ(saved->QueryInterface(IID_IContact, reinterpret_cast<void**>(&contact)), S_OK);
    // A COM method called through its table takes the object as an explicit first argument, so the
    // getter type spells it out.
    typedef HRESULT(STDMETHODCALLTYPE * Getter)(IContact*, BSTR*);
    // The first pointer-sized word of a COM object is the address of its method table. Calling by
    // slot number checks the order of the interface's methods: moving one would still compile but
    // fail here.
    void** slots = *reinterpret_cast<void***>(contact);
    for (auto [slot, expected] : {std::pair<int, std::u16string>{18, u"+111"}, {52, u"Lee, Ann"}}) {
        BSTR value = nullptr;
        EXPECT_EQ(reinterpret_cast<Getter>(slots[slot])(contact, &value), S_OK);
        // A null BSTR turns into a question mark, so it cannot pass for an empty text. The string
        // belongs to the caller, who frees it.
        EXPECT_EQ(std::u16string(value ? value : u"?"), expected);
        SysFreeString(value);
    }
    contact->Release();
    saved->Release();
    app->Logoff();
    app->Release();

    const std::string stored = sim::pim::Dump();
    std::vector<int32_t> handles;
    std::vector<PimItem*> read = ReadAll(id, 1, &handles);
    ASSERT_EQ(read.size(), 1u);
    PimItem* back = read[0];
    // The odd starting value reveals a getter that returns a value without setting its attributes.
    uint32_t attributes = 99;
    EXPECT_EQ(Array(back, 106, 0, &attributes), (std::vector<std::u16string>{u"Lee", u"Ann", u"", u"", u"Jr."}));
    // One ADDRESS value is kept: the HOME one, empty.
    EXPECT_EQ(Array(back, 100, 0, &attributes), std::vector<std::u16string>(7, u""));
    // The address was written with attribute 512 and comes back with 8, so neither its text nor
    // its mark survives.
    EXPECT_EQ(attributes, 8u);
    EXPECT_EQ(Text(back, 115, 0, &attributes), u"+111");
    EXPECT_EQ(attributes, 16u);
    EXPECT_EQ(Text(back, 103), u"ann@example.com");
    // FORMATTED_NAME is put together as given name, family name and suffix, unlike the file-as
    // name above, which puts the family name first.
    EXPECT_EQ(Text(back, 105), u"Ann Lee Jr.");
    EXPECT_EQ(Text(back, 117), uid);
    PimDateFields birthday = Date(back, 101);
    // Months count from 0, so 17 May 1980 gives 19800000 + 4 * 100 + 17 = 19800417.
    EXPECT_EQ(birthday.year * 10000 + birthday.month * 100 + birthday.day, 19800417);

    // The item written back now carries FORMATTED_NAME as well as NAME. The store must still end
    // up with the same text as before.
    ASSERT_EQ(ZvPIMSetItem(0, id, handles[0], back), ZV_PIM_OK);
    EXPECT_EQ(sim::pim::Dump(), stored);
}

// The first number in the order ASSISTANT, FAX, HOME, MOBILE, PAGER, WORK
// is kept; a contact without a birthday gains none.
TEST_F(PimLists, ContactsKeepOneNumberAndNoInventedBirthday)
{
    // The work number comes first in the seed but last in the order, so the mobile one wins. The
    // e-mail address sits in the second property only, and must be found there.
    Seed("contact\tBusinessTelephoneNumber=222\tMobileTelephoneNumber=333\tEmail2Address=b@x\n");
    int32_t id = Open(1);
    std::vector<int32_t> handles;
    std::vector<PimItem*> read = ReadAll(id, 1, &handles);
    ASSERT_EQ(read.size(), 1u);
    uint32_t attributes = 0;
    EXPECT_EQ(Count(read[0], 115), 1);
    EXPECT_EQ(Text(read[0], 115, 0, &attributes), u"333");
    EXPECT_EQ(attributes, 16u);
    EXPECT_EQ(Text(read[0], 103), u"b@x");
    // Zero and not -1: the item has the birthday field, but without a value.
    EXPECT_EQ(Count(read[0], 101), 0);
    const std::string stored = sim::pim::Dump();
    ASSERT_EQ(ZvPIMSetItem(0, id, handles[0], read[0]), ZV_PIM_OK);
    // A zero date written for the missing value would appear in the dump as a Birthday property.
    EXPECT_EQ(sim::pim::Dump().find("Birthday"), std::string::npos);
}

// The formatted name overrides the NAME elements for one to four words
// (empty pieces count); five or more leave the names NAME wrote.
TEST_F(PimLists, FormattedNameSetsTheNameParts)
{
    // Four words are given, middle, family name and suffix in that order. The double space in the
    // second case yields the pieces Ann, empty and Lee, so the middle name is empty and the result
    // equals that of two words.
    struct Case {
        std::u16string formatted;
        std::string expected;
    } cases[] = {
        {u"Ann Lee", "FirstName=Ann\tLastName=Lee\tMiddleName=\tSuffix="},
        {u"Ann  Lee", "FirstName=Ann\tLastName=Lee\tMiddleName=\tSuffix="},
        {u"Ann B Lee Jr", "FirstName=Ann\tLastName=Lee\tMiddleName=B\tSuffix=Jr"},
        {u"A B C D E", "FirstName=Name\tLastName=Family"},
    };
    int32_t id = Open(1);
    for (const Case& c : cases) {
        // The search in the dump covers the whole store, so the contact of the previous case must
        // be gone first. The connection stays usable across the clearing.
        sim::pim::Clear();
        PimItem* item = NewItem(id, 1);
        AddField(item, 105, PIM_TYPE_STRING);
        SetArray(item, 106, {u"Family", u"Name", u"", u"", u""});
        ASSERT_EQ(SetText(item, 105, c.formatted), PIM_OK);
        int32_t handle = 0;
        ASSERT_EQ(ZvPIMAddItem(0, id, item, &handle), ZV_PIM_OK);
        std::string dump = sim::pim::Dump();
        EXPECT_NE(dump.find(c.expected), std::string::npos) << dump;
    }
}

TEST_F(PimLists, EventsMapAlarmClassAndDates)
{
    int32_t id = Open(2);
    PimItem* item = NewItem(id, 2);
    // The alarm is given in seconds and stored in whole minutes: 90 / 60 gives 1, which reads back
    // as 60.
    ASSERT_EQ(PimItem_addIntValue(item, 100, 0, 90), PIM_OK);
    ASSERT_EQ(PimItem_addIntValue(item, 101, 0, 201), PIM_OK);
    ASSERT_EQ(SetText(item, 107, u"Lunch"), PIM_OK);
    // The time is taken before the add, since the event has no dates of its own. GetSystemTime is
    // UTC, which matches the local dates read back because the bias is 0.
    SYSTEMTIME before{};
    GetSystemTime(&before);
    int32_t handle = 0;
    ASSERT_EQ(ZvPIMAddItem(0, id, item, &handle), ZV_PIM_OK);
    std::string dump = sim::pim::Dump();
    EXPECT_NE(dump.find("ReminderMinutesBeforeStart=1\tSensitivity=2"), std::string::npos) << dump;
    std::vector<PimItem*> read = ReadAll(id, 2);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(Int(read[0], 100), 60);
    EXPECT_EQ(Int(read[0], 101), 201);
    EXPECT_EQ(Text(read[0], 107), u"Lunch");
    // Written without START and END: both are the time of the write.
    EXPECT_EQ(Date(read[0], 106).year, before.wYear);
    EXPECT_EQ(Date(read[0], 102).day, Date(read[0], 106).day);

    // Reading is not the reverse of writing: class 201 is written as sensitivity 2, but 1 reads as
    // 201 too. Values outside 1 to 3 read as 202.
    struct Case {
        int sensitivity;
        int32_t cls;
    } classes[] = {{1, 201}, {2, 201}, {3, 200}, {0, 202}, {7, 202}};
    for (const Case& c : classes) {
        sim::pim::Clear();
        Seed("event\tSensitivity=" + std::to_string(c.sensitivity) + "\n");
        std::vector<PimItem*> events = ReadAll(id, 2);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(Int(events[0], 101), c.cls) << c.sensitivity;
    }
}

// A repeat rule as one comparable text: set fields, END and exception dates.
std::string RuleText(const PimRepeatRule* rule)
{
    if (!rule)
        return "<none>";
    std::string out = "flags=" + std::to_string(rule->flags);
    // The order matters: bit n of the flags says whether words[n] is set, from count at bit 0 to
    // weekInMonth at bit 7. With bit 0 set and a count of 10, the text gains w0=10.
    const int32_t words[] = {rule->count,     rule->dayInMonth, rule->dayInWeek,   rule->dayInYear,
                             rule->frequency, rule->interval,   rule->monthInYear, rule->weekInMonth};
    for (int bit = 0; bit < 8; ++bit)
        if (rule->flags & (1u << bit))
            out += " w" + std::to_string(bit) + "=" + std::to_string(words[bit]);
    auto date = [](const PimDateFields& d) {
        char text[40];
        // The stored month counts from 0, so 1 is added: month 5 prints as 06.
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", static_cast<int>(d.year), d.month + 1, d.day,
                      d.hour, d.minute);
        return std::string(text);
    };
    if (rule->flags & PIM_RR_HAS_END)
        out += " end=" + date(rule->end);
    // Exception dates are listed in the order the rule holds them, so two rules with the same
    // dates in another order compare as different.
    for (int32_t i = 0; i < rule->exceptDates.count; ++i)
        out += " except=" + date(*static_cast<const PimDateFields*>(rule->exceptDates.entries[i]));
    return out;
}

std::vector<std::u16string> CategoriesOf(const PimItem* item)
{
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < item->categories.count; ++i)
        out.emplace_back(item->categories.entries[i]->chars, size_t(item->categories.entries[i]->length));
    return out;
}

// An event committed with a repeat rule and categories reads back equal
// once the list is closed and opened again: the store keeps the rule as
// the appointment's recurrence pattern (exception dates as deleted
// occurrences) and the categories as its text; committing without a rule
// ends the recurrence.
TEST_F(PimLists, EventRuleAndCategoriesSurviveClosingTheList)
{
    // Months count from 0, so the end is 30 June 2009 and the exception 20 March 2008, both at
    // 09:30, the time of day the event starts.
    PimDateFields end{};
    end.year = 2009;
    end.month = 5;
    end.day = 30;
    end.hour = 9;
    end.minute = 30;
    PimDateFields except = end;
    except.year = 2008;
    except.month = 2;
    except.day = 20;
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> fields;
        bool hasEnd;
        bool hasExcept;
    };
    // Month bits go up by one shift per month from January at 0x20000, so shifting by 2 gives
    // March. The exception is a Thursday, so in the last Friday case it falls on no occurrence and
    // must be kept all the same.
    const Case cases[] = {
        {"weekly, two days, every other week, count",
         {{PIM_RR_FREQUENCY, PIM_RR_WEEKLY},
          {PIM_RR_DAY_IN_WEEK, 0x8000 | 0x1000},
          {PIM_RR_INTERVAL, 2},
          {PIM_RR_COUNT, 10}},
         false,
         true},
        {"daily every third day until an end",
         {{PIM_RR_FREQUENCY, PIM_RR_DAILY}, {PIM_RR_INTERVAL, 3}},
         true,
         false},
        {"monthly on the 31st", {{PIM_RR_FREQUENCY, PIM_RR_MONTHLY}, {PIM_RR_DAY_IN_MONTH, 31}}, false, false},
        {"monthly last Friday, count 5",
         {{PIM_RR_FREQUENCY, PIM_RR_MONTHLY},
          {PIM_RR_WEEK_IN_MONTH, 0x20},
          {PIM_RR_DAY_IN_WEEK, 0x800},
          {PIM_RR_COUNT, 5}},
         false,
         true},
        {"yearly on 15 March",
         {{PIM_RR_FREQUENCY, PIM_RR_YEARLY}, {PIM_RR_MONTH_IN_YEAR, 0x20000 << 2}, {PIM_RR_DAY_IN_MONTH, 15}},
         true,
         false},
        {"yearly second Friday of January",
         {{PIM_RR_FREQUENCY, PIM_RR_YEARLY},
          {PIM_RR_MONTH_IN_YEAR, 0x20000},
          {PIM_RR_WEEK_IN_MONTH, 0x2},
          {PIM_RR_DAY_IN_WEEK, 0x800}},
         false,
         false},
    };
    int32_t id = Open(2);
    PimItem* item = NewItem(id, 2);
    SetDate(item, 106, 2008, 3, 18, 9, 30);
    ASSERT_EQ(SetText(item, 107, u"Standup"), PIM_OK);
    ASSERT_EQ(PimItem_addCategory(item, u"Work", 4), PIM_OK);
    ASSERT_EQ(PimItem_addCategory(item, u"Team A", 6), PIM_OK);
    int32_t handle = 0;
    // The event is stored once without a rule; every case then updates that same event, so a part
    // left over from the previous rule would show in the comparison.
    ASSERT_EQ(ZvPIMAddItem(0, id, item, &handle), ZV_PIM_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PimRepeatRule* rule = PimRepeatRule_create();
        for (auto [code, value] : c.fields)
            ASSERT_EQ(PimRepeatRule_setInt(rule, code, value), PIM_OK);
        if (c.hasEnd) {
            ASSERT_EQ(PimRepeatRule_setEnd(rule, PIM_RR_END, &end), PIM_OK);
        }
        if (c.hasExcept) {
            ASSERT_EQ(PimRepeatRule_addExceptDate(rule, &except), PIM_OK);
        }
        PimItem_setRepeatRule(item, rule);
        EXPECT_EQ(ZvPIMSetItem(0, id, handle, item), ZV_PIM_OK);
        // The rule is taken off the item while it is still the test's own: the comparison below
        // needs it, and it is freed at the end of the round.
        PimItem_setRepeatRule(item, nullptr);
        ASSERT_EQ(ZvPIMCloseConnection(0, id), ZV_PIM_OK);
        id = Open(2);
        std::vector<int32_t> handles;
        std::vector<PimItem*> read = ReadAll(id, 2, &handles);
        ASSERT_EQ(read.size(), 1u);
        // Handles belong to the connection that gave them out, so after reopening the next update
        // needs the new one.
        handle = handles[0];
        EXPECT_EQ(RuleText(PimItem_getRepeatRule(read[0])), RuleText(rule));
        EXPECT_EQ(CategoriesOf(read[0]), (std::vector<std::u16string>{u"Work", u"Team A"}));
        EXPECT_EQ(Text(read[0], 107), u"Standup");
        PimRepeatRule_free(rule);
    }
    // Without a rule the appointment no longer recurs; without categories
    // it has none.
    PimItem_removeCategory(item, 1);
    // The higher index was removed first; in the other order the remaining category would have
    // moved down to 0.
    PimItem_removeCategory(item, 0);
    EXPECT_EQ(ZvPIMSetItem(0, id, handle, item), ZV_PIM_OK);
    std::vector<PimItem*> read = ReadAll(id, 2);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(PimItem_getRepeatRule(read[0]), nullptr);
    EXPECT_EQ(CategoriesOf(read[0]), std::vector<std::u16string>{});
}

// Contacts and to-dos keep their categories too; items handed out by an
// enumeration are not kept alive by the list, yet their handles still work.
TEST_F(PimLists, CategoriesOfEveryListAndNoItemKeptAlive)
{
    Seed(
        "contact\tFirstName=Ann\tCategories=Friends, Work\n"
        "task\tSubject=Pay\tCategories=Home\n"
        "contact\tFirstName=Bob\ncontact\tFirstName=Cy\n");
    int32_t contacts = Open(1);
    int32_t tasks = Open(3);
    // The baseline is taken with both connections open, so whatever they hold for themselves is
    // already counted.
    const int alive = platform::com::PocketOutlookObjectsAlive();
    std::vector<int32_t> handles;
    std::vector<PimItem*> read = ReadAll(contacts, 1, &handles);
    ASSERT_EQ(read.size(), 3u);
    // ReadAll has closed its enumeration by now, and none of the three store objects may be left
    // over.
    EXPECT_EQ(platform::com::PocketOutlookObjectsAlive(), alive);
    EXPECT_EQ(CategoriesOf(read[0]), (std::vector<std::u16string>{u"Friends", u"Work"}));
    EXPECT_EQ(CategoriesOf(read[1]), std::vector<std::u16string>{});
    ASSERT_EQ(PimItem_addCategory(read[1], u"Family", 6), PIM_OK);
    // No store object for this contact is alive at this point, so the handle has to find it again,
    // and the update must let go of it afterwards.
    EXPECT_EQ(ZvPIMSetItem(0, contacts, handles[1], read[1]), ZV_PIM_OK);
    EXPECT_EQ(platform::com::PocketOutlookObjectsAlive(), alive);
    std::vector<PimItem*> again = ReadAll(contacts, 1);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(CategoriesOf(again[1]), std::vector<std::u16string>{u"Family"});
    std::vector<PimItem*> todos = ReadAll(tasks, 3);
    ASSERT_EQ(todos.size(), 1u);
    EXPECT_EQ(CategoriesOf(todos[0]), std::vector<std::u16string>{u"Home"});
}

// DUE is kept in UTC by the store and read in local time; writing it back
// unchanged leaves the store as it was, east and west of UTC.
TEST_F(PimLists, TodoDueSurvivesReadModifyWriteInEveryZone)
{
    for (const char* bias : {"300", "-540", "0"}) {
        // The bias is set before the list is opened and is in minutes to add to local time to get
        // UTC: 300 lies west of UTC, -540 east.
        platform::device::ProfileSet("tz.bias", bias);
        sim::pim::Clear();
        Seed(
            "task\tSubject=Pay\tDueDate=2026-12-20T02:30:00\tImportance=2\tComplete=-1\t"
            "DateCompleted=2026-12-19T10:00:00\tSensitivity=0\n");
        const std::string stored = sim::pim::Dump();
        int32_t id = Open(3);
        std::vector<int32_t> handles;
        std::vector<PimItem*> read = ReadAll(id, 3, &handles);
        ASSERT_EQ(read.size(), 1u);
        PimDateFields due = Date(read[0], 103);
        // The number is day * 100 + hour. From 02:30 UTC on the 20th, 300 minutes back is 21:30 on
        // the 19th (1921), 540 forward is 11:30 on the 20th (2011), and no shift gives 2002.
        const int expected = std::string(bias) == "300" ? 1921 : std::string(bias) == "-540" ? 2011 : 2002;
        EXPECT_EQ(due.day * 100 + due.hour, expected) << bias << ": west of UTC is the previous local day";
        EXPECT_EQ(Int(read[0], 105), 2);
        uint32_t attributes = 0;
        int32_t completed = 0;
        EXPECT_EQ(PimItem_getBooleanValue(read[0], 101, 0, &attributes, &completed), PIM_OK);
        // The store's true is -1, but the item reads it as 1.
        EXPECT_EQ(completed, 1);
        // The completion date is not shifted: hour 10 is expected under every bias, unlike DUE.
        EXPECT_EQ(Date(read[0], 102).hour, 10);
        ASSERT_EQ(ZvPIMSetItem(0, id, handles[0], read[0]), ZV_PIM_OK) << bias;
        EXPECT_EQ(sim::pim::Dump(), stored) << bias;
        EXPECT_EQ(ZvPIMCloseConnection(0, id), ZV_PIM_OK);
    }
}

class PimSearch : public PimLists {
protected:
    // The FIELD texts of the items the search opened.
    std::vector<std::u16string> Found(int32_t id, int32_t listType, const std::function<int32_t(int32_t*)>& open,
                                      int32_t field)
    {
        // The search is passed in as a function that opens an enumeration, so every kind of search
        // shares the walk and the comparison by one field.
        int32_t enumeration = 0;
        int32_t status = open(&enumeration);
        EXPECT_EQ(status, ZV_PIM_OK);
        std::vector<std::u16string> out;
        // Without an open enumeration there is nothing to walk or close, so the result is empty
        // after the failed check.
        if (status != ZV_PIM_OK)
            return out;
        for (PimItem* item : Walk(id, listType, enumeration))
            out.push_back(Text(item, field));
        return out;
    }
};

TEST_F(PimSearch, TextSearchFoldsOnlyAsciiLetters)
{
    // The two hex bytes are a capital E with acute accent in UTF-8. The last contact has only a
    // category, which no text search here may match.
    Seed(
        "contact\tLastName=SMITH\tFirstName=Ann\n"
        "contact\tLastName=\xc3\x89MILE\tHomeAddressStreet=Ann Lee Road\n"
        "contact\tFirstName=Bob\tBody=smithy\n"
        "contact\tCategories=Work\n");
    int32_t id = Open(1);
    // Matching is by part of a text and covers the body, so smith also finds smithy. The accented
    // letter must agree in case while the ASCII letters after it need not. An empty text finds the
    // contacts that have any searched text, which leaves out the one with only a category.
    struct Case {
        std::u16string text;
        std::vector<std::u16string> found;  // FORMATTED_NAME
    } cases[] = {
        {u"smith", {u"Ann SMITH", u"Bob"}},
        {u"\u00e9mile", {}},
        {u"\u00c9mile", {u"\u00c9MILE"}},
        {u"", {u"Ann SMITH", u"\u00c9MILE", u"Bob"}},
    };
    for (const Case& c : cases) {
        auto open = [&](int32_t* e) {
            return ZvPIMEnumerateItemsByString(0, id, c.text.data(), int32_t(c.text.size()), e);
        };
        EXPECT_EQ(Found(id, 1, open, 105), c.found);
    }
    int32_t enumeration = 0;
    EXPECT_EQ(ZvPIMEnumerateItemsByString(0, id, nullptr, 3, &enumeration), ZV_PIM_INVALID_ARGUMENT);
    EXPECT_EQ(ZvPIMEnumerateItemsByString(0, 999, u"a", 1, &enumeration), ZV_PIM_FAILED);

    // A pattern's texts must all sit in one property.
    PimItem* pattern = NewItem(id, 1);
    // Ann SMITH holds one of the two words and is left out. The street Ann Lee Road holds both,
    // and their order does not matter.
    SetArray(pattern, 106, {u"lee", u"ann", u"", u"", u""});
    EXPECT_EQ(Found(
                  id, 1, [&](int32_t* e) { return ZvPIMEnumerateItemsByItem(0, id, pattern, e); }, 105),
              (std::vector<std::u16string>{u"\u00c9MILE"}));
    // A pattern without values behaves like the empty text above and finds the same number of
    // contacts.
    PimItem* empty = NewItem(id, 1);
    EXPECT_EQ(Found(
                  id, 1, [&](int32_t* e) { return ZvPIMEnumerateItemsByItem(0, id, empty, e); }, 105)
                  .size(),
              3u);
}

TEST_F(PimSearch, CategoryAndDateRangeSearches)
{
    Seed(
        "task\tSubject=A\tCategories=work\tDueDate=2026-12-20T09:00:00\n"
        "task\tSubject=B\tCategories=Work, Home\tDueDate=2026-12-21T00:00:00\n"
        "task\tSubject=C\tDateCompleted=2026-12-01\n"
        "task\tSubject=D\tCategories=WORK\n");
    int32_t id = Open(3);
    int32_t enumeration = 0;
    // Case is ignored, so work and WORK both match, but the category text is compared as a whole:
    // B has Work, Home and is not found.
    EXPECT_EQ(Found(
                  id, 3, [&](int32_t* e) { return ZvPIMEnumerateItemsByCategory(0, id, u"Work", 4, e); }, 107),
              (std::vector<std::u16string>{u"A", u"D"}));

    auto range = [&](int32_t field, PimDateFields from, PimDateFields to) {
        return Found(
            id, 3, [&](int32_t* e) { return ZvPIMEnumerateItemsInDateRange(0, id, field, &from, &to, e); }, 107);
    };
    auto day = [](int year, int month1, int d) {
        PimDateFields f{};
        f.year = year;
        f.month = uint8_t(month1 - 1);
        f.day = uint8_t(d);
        return f;
    };
    // Both ends of the range count: B is due exactly at the upper bound. C and D have no due date
    // and stay out.
    EXPECT_EQ(range(103, day(2026, 12, 20), day(2026, 12, 21)), (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_EQ(range(102, day(2026, 11, 1), day(2026, 12, 31)), (std::vector<std::u16string>{u"C"}));
    // Any other field reads the zero date, 1899-12-30.
    EXPECT_EQ(range(107, day(1899, 12, 30), day(1899, 12, 30)).size(), 4u);
    EXPECT_EQ(range(107, day(2026, 1, 1), day(2026, 12, 31)).size(), 0u);
    PimDateFields from = day(2026, 1, 1);
    // One bound without the other is refused here, whereas the searches below take two null bounds
    // as no limit.
    EXPECT_EQ(ZvPIMEnumerateItemsInDateRange(0, id, 103, &from, nullptr, &enumeration), ZV_PIM_INVALID_ARGUMENT);
    EXPECT_EQ(Found(
                  id, 3, [&](int32_t* e) { return ZvPIMEnumerateToDosByDate(0, id, 0, nullptr, nullptr, e); }, 107)
                  .size(),
              4u);
    // The event search is run over the to-do connection here, and without bounds it lists the same
    // four items.
    EXPECT_EQ(
        Found(
            id, 3, [&](int32_t* e) { return ZvPIMEnumerateEventsByDate(0, id, 0, nullptr, nullptr, 0, e); }, 107)
            .size(),
        4u);
}

}  // namespace
