// The PIM porting API over Pocket Outlook: the three lists and what they
// publish, the connection and enumeration tables, item transfer through the
// converters of zv_pim_mapping.cpp, and the application object's lifetime.
// VM execution thread only.
#include "zv_pim_internal.h"

#include "km_pim.h"
#include "utils/trace_log.h"

#include <interlockedapi.h>

#include <cstdint>
#include <cstring>
#include <map>

namespace {

// The top of int32_t. Table::NewId refuses once its counter has reached it, so counter + 1 cannot
// overflow.
constexpr int32_t kLastId = 0x7FFFFFFF;

// One row per list: the type the VM passes, the published name that an open request must repeat
// exactly, the Pocket Outlook default folder behind it and the one serial format reported for it.
struct ListRow {
    int32_t listType;
    const WCHAR* name;
    int folder;
    const WCHAR* format;
};

// FindList returns pointers into this table, so it has to stay in static storage. A further list
// also needs rows in kFields and branches in ListInterface, ItemOid, DeleteStoreItem,
// ZvPIMReadItem and Write.
const ListRow kLists[] = {
    {PIM_LIST_CONTACT, u"CONTACT", olFolderContacts, u"VCARD/2.1"},
    {PIM_LIST_EVENT, u"EVENT", olFolderCalendar, u"VCALENDAR/1.0"},
    {PIM_LIST_TODO, u"TODO", olFolderTasks, u"VCALENDAR/1.0"},
};

// Returns null for a type outside kLists. Callers turn that into their own status:
// ZV_PIM_INVALID_ARGUMENT from the name queries, ZV_PIM_FAILED from the serial format query.
const ListRow* FindList(int32_t listType)
{
    for (const ListRow& row : kLists)
        if (row.listType == listType)
            return &row;
    return nullptr;
}

int32_t Length(const WCHAR* text)
{
    int32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// One field published for a list. The elements and the array size matter to STRING_ARRAY rows; the
// other rows hold {} and 0 and take the plain branch of ZvPIMGetSupportedFields.
struct FieldRow {
    int32_t listType;
    int32_t id;
    const char* label;
    int32_t dataType;
    uint32_t attributes;
    // STRING_ARRAY rows: {element index, label}, and the array size.
    std::vector<std::pair<int32_t, const char*>> elements;
    // Kept apart from the number of elements because the indices may have gaps: a name has four
    // labelled elements here, while kArrayRows in the converters reaches index 4 and leaves index
    // 3 without a property.
    int32_t arraySize;
};

// A connection sees the rows of its own list type, in this order. A row only announces a field;
// the values are moved by the item converters, so a new row needs matching code there.
const FieldRow kFields[] = {
    {PIM_LIST_CONTACT,
     PIM_CONTACT_NAME,
     "NAME",
     PIM_TYPE_STRING_ARRAY,
     0,
     {{PIM_NAME_FAMILY, "FAMILY"},
      {PIM_NAME_GIVEN, "GIVEN"},
      {PIM_NAME_OTHER, "MIDDLE"},
      {PIM_NAME_SUFFIX, "SUFFIX"}},
     PIM_NAME_SIZE},
    {PIM_LIST_CONTACT,
     PIM_CONTACT_ADDR,
     "ADDRESS",
     PIM_TYPE_STRING_ARRAY,
     PIM_ATTR_HOME | PIM_ATTR_OTHER | PIM_ATTR_WORK,
     {{PIM_ADDR_STREET, "STREET"},
      {PIM_ADDR_LOCALITY, "LOCALITY"},
      {PIM_ADDR_REGION, "REGION"},
      {PIM_ADDR_POSTALCODE, "POSTALCODE"},
      {PIM_ADDR_COUNTRY, "COUNTRY"}},
     PIM_ADDR_SIZE},
    {PIM_LIST_CONTACT, PIM_CONTACT_BIRTHDAY, "BIRTHDAY", PIM_TYPE_DATE_FIELDS, 0, {}, 0},
    {PIM_LIST_CONTACT, PIM_CONTACT_EMAIL, "EMAIL", PIM_TYPE_STRING, 0, {}, 0},
    {PIM_LIST_CONTACT, PIM_CONTACT_NOTE, "NOTE", PIM_TYPE_STRING, 0, {}, 0},
    {PIM_LIST_CONTACT,
     PIM_CONTACT_TEL,
     "TEL",
     PIM_TYPE_STRING,
     PIM_ATTR_ASST | PIM_ATTR_FAX | PIM_ATTR_HOME | PIM_ATTR_MOBILE | PIM_ATTR_PAGER | PIM_ATTR_WORK,
     {},
     0},
    {PIM_LIST_CONTACT, PIM_CONTACT_URL, "URL", PIM_TYPE_STRING, 0, {}, 0},
    {PIM_LIST_CONTACT, PIM_CONTACT_TITLE, "TITLE", PIM_TYPE_STRING, 0, {}, 0},
    {PIM_LIST_CONTACT, PIM_CONTACT_UID, "UID", PIM_TYPE_STRING, 0, {}, 0},
    {PIM_LIST_EVENT, PIM_EVENT_ALARM, "ALARM", PIM_TYPE_INT, 0, {}, 0},
    {PIM_LIST_EVENT, PIM_EVENT_CLASS, "CLASS", PIM_TYPE_INT, 0, {}, 0},
    {PIM_LIST_EVENT, PIM_EVENT_END, "END", PIM_TYPE_DATE_FIELDS, 0, {}, 0},
    {PIM_LIST_EVENT, PIM_EVENT_LOCATION, "LOCATION", PIM_TYPE_STRING, 0, {}, 0},
    {PIM_LIST_EVENT, PIM_EVENT_NOTE, "NOTE", PIM_TYPE_STRING, 0, {}, 0},
    {PIM_LIST_EVENT, PIM_EVENT_START, "START", PIM_TYPE_DATE_FIELDS, 0, {}, 0},
    {PIM_LIST_EVENT, PIM_EVENT_SUMMARY, "SUMMARY", PIM_TYPE_STRING, 0, {}, 0},
    {PIM_LIST_EVENT, PIM_EVENT_UID, "UID", PIM_TYPE_STRING, 0, {}, 0},
    {PIM_LIST_TODO, PIM_TODO_CLASS, "CLASS", PIM_TYPE_INT, 0, {}, 0},
    {PIM_LIST_TODO, PIM_TODO_COMPLETED, "COMPLETED", PIM_TYPE_BOOLEAN, 0, {}, 0},
    {PIM_LIST_TODO, PIM_TODO_COMPLETION_DATE, "COMPLETION_DATE", PIM_TYPE_DATE_FIELDS, 0, {}, 0},
    {PIM_LIST_TODO, PIM_TODO_DUE, "DUE", PIM_TYPE_DATE_FIELDS, 0, {}, 0},
    {PIM_LIST_TODO, PIM_TODO_NOTE, "NOTE", PIM_TYPE_STRING, 0, {}, 0},
    {PIM_LIST_TODO, PIM_TODO_PRIORITY, "PRIORITY", PIM_TYPE_INT, 0, {}, 0},
    {PIM_LIST_TODO, PIM_TODO_SUMMARY, "SUMMARY", PIM_TYPE_STRING, 0, {}, 0},
    {PIM_LIST_TODO, PIM_TODO_UID, "UID", PIM_TYPE_STRING, 0, {}, 0},
};

// Pairs one bit of FieldRow::attributes with the label published for it.
struct AttributeRow {
    int32_t bit;
    const char* label;
};

// Has a row for each of the seven bits that kFields uses: ADDRESS takes HOME, OTHER and WORK, TEL
// takes ASST, FAX, HOME, MOBILE, PAGER and WORK. A new bit there needs a label here.
const AttributeRow kAttributes[] = {
    {PIM_ATTR_ASST, "ASSISTANT"}, {PIM_ATTR_FAX, "FAX"},     {PIM_ATTR_HOME, "HOME"}, {PIM_ATTR_MOBILE, "MOBILE"},
    {PIM_ATTR_OTHER, "OTHER"},    {PIM_ATTR_PAGER, "PAGER"}, {PIM_ATTR_WORK, "WORK"}};

// Widens byte by byte and decodes nothing, which fits the ASCII labels of the tables above. A
// multi-byte character in a label would come out as several characters.
std::u16string Widen(const char* text)
{
    std::u16string out;
    // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended into
    // 0xFFxx where char is signed.
    while (*text)
        out += static_cast<char16_t>(static_cast<unsigned char>(*text++));
    return out;
}

// A snapshot of Oids taken when the enumeration is opened. It holds no item objects, so an item
// deleted meanwhile is noticed only when ZvPIMGetNextItem tries to fetch it.
struct PimEnumeration {
    int32_t open = 0;
    // Counts from 1: the Oid to hand out next is oids[next - 1], and next == oids.size() + 1 means
    // the end is reached.
    size_t next = 1;
    std::vector<uint32_t> oids;
    int32_t listType = 0;
};

// Ids are handed out from 1 up; the counter starts again when a table is
// emptied, and a table whose counter reached the last id is exhausted.
template <class Value>
struct Table {
    // Map nodes stay where they are while other entries come and go, so a pointer from Find holds
    // until its own entry is erased or the table is emptied.
    std::map<int32_t, Value> entries;
    // The last id taken. Erasing a single entry does not lower it, so a closed id is not handed
    // out again before EmptyTables resets the counter.
    int32_t counter = 0;

    // Proposes an id without reserving it. With the counter at 4 it gives 5, and gives 5 again if
    // the caller fails before Take, so a failed open uses up no id.
    bool NewId(int32_t* id)
    {
        if (counter >= kLastId)
            return false;
        *id = counter + 1;
        return true;
    }
    // Commits the id that NewId proposed. No other NewId and Take pair on the same table may run
    // in between, or both would use the same id and the second value would replace the first.
    void Take(int32_t id, Value value)
    {
        counter = id;
        entries[id] = std::move(value);
    }
    // Null for 0, negative, closed and not yet issued ids, so the API functions can pass in
    // whatever number the VM gives them.
    Value* Find(int32_t id)
    {
        auto found = entries.find(id);
        return found == entries.end() ? nullptr : &found->second;
    }
};

Table<PimConnection> g_connections;
Table<PimEnumeration> g_enumerations;
// The number of open connections. It decides the application's lifetime: a failed open at 0 and
// the close that brings it back to 0 both log off.
LONG g_openCount = 0;
// An owned reference. Outside initialize_zv_pim, non-null means that the application was created
// and logged on.
IPOutlookApp* g_app = nullptr;

// Gives up the folder reference and the handles but leaves the table entry, which the caller
// erases. Nulling the folder keeps a second call from releasing it again.
void ReleaseConnection(PimConnection& connection)
{
    if (connection.folder)
        connection.folder->Release();
    connection.folder = nullptr;
    connection.handed.clear();
    connection.open = 0;
}

// The folders are released one by one first, because PimConnection has no destructor and clearing
// the map alone would leak them. With the counters at 0, the next ids start from 1 again.
void EmptyTables()
{
    for (auto& entry : g_connections.entries)
        ReleaseConnection(entry.second);
    g_connections.entries.clear();
    g_connections.counter = 0;
    g_enumerations.entries.clear();
    g_enumerations.counter = 0;
}

// Returns 0 at once when the application is already there, and -1 on failure with g_app left null,
// so the next open tries again. It does not touch g_openCount; ZvPIMOpenConnection raises that
// itself once a connection exists.
int initialize_zv_pim()
{
    if (g_app)
        return 0;
    EmptyTables();
    HRESULT hr = CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                                  reinterpret_cast<void**>(&g_app));
    if (FAILED(hr) || !g_app) {
        g_app = nullptr;
        TraceLog_PrintfA(TRACE_ERROR, "initialize_zv_pim", __LINE__, false, false,
                         "error: CoCreateInstance( IID_IPOutlookApp ) failed, hr=0x%08X.",
                         static_cast<unsigned>(hr));
        return -1;
    }
    // When the logon is refused the new object is given back, so that a non-null g_app keeps
    // meaning a logged-on application.
    if (FAILED(g_app->Logon(0))) {
        g_app->Release();
        g_app = nullptr;
        return -1;
    }
    return 0;
}

// The default branch answers ITask for each remaining type. That holds because ZvPIMOpenConnection
// admits no list type that FindList does not know.
const IID& ListInterface(int32_t listType)
{
    switch (listType) {
    case PIM_LIST_CONTACT: return IID_IContact;
    case PIM_LIST_EVENT: return IID_IAppointment;
    default: return IID_ITask;
    }
}

// The item behind a handle this layer handed out for the connection, of the
// connection's list, taken from the store (the caller releases it); null for
// any other value and for an item deleted since.
IUnknown* KnownItem(const PimConnection& connection, int32_t handle)
{
    const auto oid = static_cast<uint32_t>(handle);
    // Oid 0 is what ItemOid returns on failure, so it is no valid handle. The lookup in `handed`
    // limits a connection to items it received from ZvPIMGetNextItem or ZvPIMAddItem.
    if (oid == 0 || !connection.handed.count(oid) || !g_app)
        return nullptr;
    IUnknown* item = nullptr;
    if (FAILED(g_app->GetItemFromOid(static_cast<long>(oid), &item)) || !item)
        return nullptr;
    IUnknown* typed = nullptr;
    // QueryInterface adds a reference of its own, so the first one is dropped whatever the outcome
    // and just `typed` passes to the caller. An item that lacks the list's interface ends here as
    // null.
    HRESULT hr = item->QueryInterface(ListInterface(connection.listType), reinterpret_cast<void**>(&typed));
    item->Release();
    return SUCCEEDED(hr) ? typed : nullptr;
}

// Each list's Oid getter sits on its own interface, hence the three branches. An unknown list
// type, a missing interface and a failed getter all give 0, which callers take as "no Oid". The
// caller keeps its reference to the item.
uint32_t ItemOid(int32_t listType, IUnknown* item)
{
    long oid = 0;
    HRESULT hr = E_FAIL;
    if (listType == PIM_LIST_CONTACT) {
        IContact* contact = nullptr;
        if (SUCCEEDED(item->QueryInterface(IID_IContact, reinterpret_cast<void**>(&contact)))) {
            hr = contact->get_Oid(&oid);
            contact->Release();
        }
    } else if (listType == PIM_LIST_EVENT) {
        IAppointment* event = nullptr;
        if (SUCCEEDED(item->QueryInterface(IID_IAppointment, reinterpret_cast<void**>(&event)))) {
            hr = event->get_Oid(&oid);
            event->Release();
        }
    } else if (listType == PIM_LIST_TODO) {
        ITask* task = nullptr;
        if (SUCCEEDED(item->QueryInterface(IID_ITask, reinterpret_cast<void**>(&task)))) {
            hr = task->get_Oid(&oid);
            task->Release();
        }
    }
    return SUCCEEDED(hr) ? static_cast<uint32_t>(oid) : 0;
}

// Works as ItemOid does, through the list's own interface, and starts from E_FAIL so that an
// unknown list type or a missing interface counts as a failed delete. The caller still has to
// release the item afterwards.
HRESULT DeleteStoreItem(int32_t listType, IUnknown* item)
{
    HRESULT hr = E_FAIL;
    if (listType == PIM_LIST_CONTACT) {
        IContact* contact = nullptr;
        if (SUCCEEDED(item->QueryInterface(IID_IContact, reinterpret_cast<void**>(&contact)))) {
            hr = contact->Delete();
            contact->Release();
        }
    } else if (listType == PIM_LIST_EVENT) {
        IAppointment* event = nullptr;
        if (SUCCEEDED(item->QueryInterface(IID_IAppointment, reinterpret_cast<void**>(&event)))) {
            hr = event->Delete();
            event->Release();
        }
    } else if (listType == PIM_LIST_TODO) {
        ITask* task = nullptr;
        if (SUCCEEDED(item->QueryInterface(IID_ITask, reinterpret_cast<void**>(&task)))) {
            hr = task->Delete();
            task->Release();
        }
    }
    return hr;
}

}  // namespace

// A borrowed pointer, null while no application is logged on. Callers must not release it or keep
// it past ReleasePOutlookApp.
IPOutlookApp* GetPOutlookApp()
{
    return g_app;
}

// The pointer leads into the table itself: closing that connection or releasing the application
// makes it invalid.
PimConnection* PimFindConnection(int32_t connectionId)
{
    return g_connections.Find(connectionId);
}

// Ends all connections and enumerations together, so ids the VM still holds are no longer found.
// The order matters: the folders are released while the application is still logged on, then comes
// the logoff, and the application object goes last.
void ReleasePOutlookApp()
{
    if (!g_app)
        return;
    EmptyTables();
    g_openCount = 0;
    g_app->Logoff();
    g_app->Release();
    g_app = nullptr;
}

// Adds to the caller's array without clearing it first, unlike ZvPIMGetSupportedSerialFormats.
// Each list type has a single list, so one name is added.
int32_t ZvPIMListPIMLists(int32_t, int32_t listType, PimStringArray* names)
{
    const ListRow* list = FindList(listType);
    if (!list || !names)
        return ZV_PIM_INVALID_ARGUMENT;
    return KmPimAddStringArrayEntry(names, list->name, Length(list->name));
}

// With one list per type, the default is the same name that ZvPIMListPIMLists reports and
// ZvPIMOpenConnection expects back.
int32_t ZvPIMGetDefaultPIMList(int32_t, int32_t listType, PimString* name)
{
    const ListRow* list = FindList(listType);
    if (!list || !name)
        return ZV_PIM_INVALID_ARGUMENT;
    return KmPimSetString(name, list->name, Length(list->name));
}

// Starts the application if needed, checks type and name, fetches the folder and only then
// registers the connection. Id, open count and *connectionId change after the last step that can
// fail, so a failed open leaves no entry behind.
int32_t ZvPIMOpenConnection(int32_t, int32_t listType, int32_t mode, const WCHAR* name, int32_t nameLength,
                            int32_t* connectionId)
{
    if (!connectionId)
        return ZV_PIM_INVALID_ARGUMENT;
    if (!g_app && initialize_zv_pim() != 0)
        return ZV_PIM_FAILED;
    int32_t id = 0;
    if (!g_connections.NewId(&id)) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvPIMOpenConnection", __LINE__, false, false,
                         "error: no enough slot for new connection.");
        if (g_openCount == 0)
            ReleasePOutlookApp();
        return ZV_PIM_FAILED;
    }
    // A first open that fails leaves no application logged on either.
    auto fail = [](int32_t status) {
        if (g_openCount == 0)
            ReleasePOutlookApp();
        return status;
    };
    const ListRow* list = FindList(listType);
    if (!list)
        return fail(ZV_PIM_INVALID_ARGUMENT);
    const int32_t expected = Length(list->name);
    // The lengths are compared first, so memcmp stays inside both texts and the name needs no
    // terminator. The match is exact: "EVENT" needs nameLength 5 and the same case.
    if (!name || nameLength != expected || std::memcmp(name, list->name, sizeof(WCHAR) * expected) != 0)
        return fail(ZV_PIM_WRONG_LIST_NAME);
    IFolder* folder = nullptr;
    if (FAILED(g_app->GetDefaultFolder(list->folder, &folder)) || !folder) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvPIMOpenConnection", __LINE__, false, false,
                         "error: GetPOutlookApp()->GetDefaultFolder iFolder=%d.", list->folder);
        return fail(ZV_PIM_FAILED);
    }
    PimConnection connection;
    connection.open = 1;
    connection.listType = listType;
    connection.folder = folder;
    connection.mode = mode;
    // The folder reference moves into the table with the connection; from here on
    // ReleaseConnection is what gives it up.
    g_connections.Take(id, std::move(connection));
    InterlockedIncrement(&g_openCount);
    *connectionId = id;
    return ZV_PIM_OK;
}

int32_t ZvPIMCloseConnection(int32_t, int32_t connectionId)
{
    PimConnection* connection = g_connections.Find(connectionId);
    if (!connection) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvPIMCloseConnection", __LINE__, false, false,
                         "err: invalid unused connection id");
        return ZV_PIM_FAILED;
    }
    // Has to come before the erase, since removing the map entry does not release the folder.
    ReleaseConnection(*connection);
    g_connections.entries.erase(connectionId);
    // The last close logs off, which also drops the enumerations still open. The local connection
    // pointer is already invalid by then.
    if (InterlockedDecrement(&g_openCount) <= 0)
        ReleasePOutlookApp();
    return ZV_PIM_OK;
}

// A row that fails does not stop the ones after it. The last failure is returned, so an error can
// come together with a partly filled list.
int32_t ZvPIMGetSupportedFields(int32_t, int32_t connectionId, PimList* definitions)
{
    PimConnection* connection = g_connections.Find(connectionId);
    if (!connection)
        return ZV_PIM_WRONG_LIST_NAME;
    int32_t result = ZV_PIM_OK;
    for (const FieldRow& row : kFields) {
        if (row.listType != connection->listType)
            continue;
        std::u16string label = Widen(row.label);
        int32_t status;
        if (row.dataType != PIM_TYPE_STRING_ARRAY) {
            status = KmPimAddFieldDef(definitions, row.id, label.data(), static_cast<int32_t>(label.size()),
                                      row.dataType, 1, row.attributes);
        } else {
            PimStringArray labels{};
            std::vector<int32_t> indices;
            status = ZV_PIM_OK;
            // Indices and labels are filled in parallel, so position i of one belongs to position
            // i of the other: NAME gives four of each. After a failed label no more are added, and
            // the definition is then left out as a whole.
            for (const auto& element : row.elements) {
                std::u16string text = Widen(element.second);
                indices.push_back(element.first);
                if (status == ZV_PIM_OK)
                    status = KmPimAddStringArrayEntry(&labels, text.data(), static_cast<int32_t>(text.size()));
            }
            if (status == ZV_PIM_OK)
                status = KmPimAddStringArrayFieldDef(definitions, row.id, label.data(),
                                                     static_cast<int32_t>(label.size()), row.dataType, 1,
                                                     row.attributes, indices.data(), &labels, row.arraySize);
            // Runs after success and failure alike, as the labels are a working array of this
            // iteration.
            KmPimClearStringArray(&labels);
        }
        if (status != ZV_PIM_OK)
            result = status;
    }
    return result;
}

// Events and to-dos have no attributes, so they succeed with nothing added. For contacts the first
// failure ends the loop and the definitions added before it stay.
int32_t ZvPIMGetSupportedAttributes(int32_t, int32_t connectionId, PimList* definitions)
{
    PimConnection* connection = g_connections.Find(connectionId);
    if (!connection)
        return ZV_PIM_FAILED;
    if (connection->listType != PIM_LIST_CONTACT)
        return ZV_PIM_OK;
    for (const AttributeRow& row : kAttributes) {
        std::u16string label = Widen(row.label);
        int32_t status = KmPimAddAttributeDef(definitions, row.bit, label.data(),
                                              static_cast<int32_t>(label.size()));
        if (status != ZV_PIM_OK)
            return status;
    }
    return ZV_PIM_OK;
}

// Needs no connection and no logged-on application, since the answer comes straight from kLists.
int32_t ZvPIMGetSupportedSerialFormats(int32_t listType, PimStringArray* formats)
{
    const ListRow* list = FindList(listType);
    if (!formats || !list)
        return ZV_PIM_FAILED;
    // Old content is dropped first so that the array ends up with just this list's format.
    KmPimClearStringArray(formats);
    return KmPimAddStringArrayEntry(formats, list->format, Length(list->format));
}

// Gives the same three values whatever the connection, without looking it up. A null output
// pointer is skipped.
int32_t ZvPIMGetCategoryLimits(int32_t, int32_t, int32_t* first, int32_t* second, int32_t* third)
{
    if (first)
        *first = 0;
    if (second)
        *second = 0;
    if (third)
        *third = 1;
    return ZV_PIM_OK;
}

int32_t ZvPIMNotSupported(int32_t, int32_t, const void*)
{
    return ZV_PIM_FAILED;
}

int32_t ZvPIMRefuseOperation(int32_t, int32_t, int32_t, int32_t)
{
    return ZV_PIM_REFUSED;
}

// Walks the folder once and keeps Oids, not objects. The test borrows each item for the length of
// its call and must not release it. When the count cannot be read, the result is an empty
// enumeration with ZV_PIM_OK, not an error.
int32_t PimOpenEnumeration(int32_t connectionId, const std::function<bool(IUnknown*)>& test, int32_t* enumerationId)
{
    PimConnection* connection = g_connections.Find(connectionId);
    if (!connection || !enumerationId)
        return ZV_PIM_FAILED;
    int32_t id = 0;
    if (!g_enumerations.NewId(&id))
        return ZV_PIM_NO_MEMORY;
    IPOutlookItemCollection* items = nullptr;
    if (!connection->folder || FAILED(connection->folder->get_Items(&items)) || !items)
        return ZV_PIM_FAILED;
    PimEnumeration enumeration;
    enumeration.listType = connection->listType;
    if (FindList(connection->listType)) {
        int count = 0;
        if (FAILED(items->get_Count(&count)))
            count = 0;
        // The collection counts from 1. An item that cannot be fetched is passed over, so one bad
        // entry does not end the enumeration.
        for (int position = 1; position <= count; ++position) {
            IUnknown* item = nullptr;
            if (FAILED(items->Item(position, &item)) || !item)
                continue;
            if (!test || test(item)) {
                // An item without an Oid is left out, because KnownItem could not find it again by
                // its handle.
                uint32_t oid = ItemOid(connection->listType, item);
                if (oid != 0)
                    enumeration.oids.push_back(oid);
            }
            item->Release();
        }
    }
    items->Release();
    enumeration.open = 1;
    enumeration.next = 1;
    g_enumerations.Take(id, std::move(enumeration));
    *enumerationId = id;
    return ZV_PIM_OK;
}

int32_t ZvPIMEnumerateItems(int32_t, int32_t connectionId, int32_t* enumerationId)
{
    return PimOpenEnumeration(connectionId, nullptr, enumerationId);
}

int32_t ZvPIMEnumerateEventsByDate(int32_t, int32_t connectionId, int32_t, const PimDateFields*,
                                   const PimDateFields*, int32_t, int32_t* enumerationId)
{
    return PimOpenEnumeration(connectionId, nullptr, enumerationId);
}

int32_t ZvPIMEnumerateToDosByDate(int32_t, int32_t connectionId, int32_t, const int64_t*, const int64_t*,
                                  int32_t* enumerationId)
{
    return PimOpenEnumeration(connectionId, nullptr, enumerationId);
}

// Gives out the next item that still exists. With three Oids of which the second was deleted, the
// calls return the first, the third and then ZV_PIM_NO_MORE_ITEMS.
int32_t ZvPIMGetNextItem(int32_t, int32_t connectionId, int32_t enumerationId, int32_t* item)
{
    PimConnection* connection = g_connections.Find(connectionId);
    PimEnumeration* enumeration = g_enumerations.Find(enumerationId);
    if (!connection || !enumeration || !item || !g_app)
        return ZV_PIM_FAILED;
    while (enumeration->next <= enumeration->oids.size()) {
        IUnknown* found = nullptr;
        const uint32_t oid = enumeration->oids[enumeration->next - 1];
        // Advanced before the fetch, so a vanished item is not tried again on the next round or
        // the next call.
        ++enumeration->next;
        if (FAILED(g_app->GetItemFromOid(static_cast<long>(oid), &found)) || !found)
            continue;
        // The object was fetched just to see that the item exists; later calls fetch it again by
        // its Oid.
        found->Release();
        // Without this entry KnownItem would refuse the handle in read, set and delete calls.
        connection->handed.insert(oid);
        *item = static_cast<int32_t>(oid);
        return ZV_PIM_OK;
    }
    return ZV_PIM_NO_MORE_ITEMS;
}

// Goes by the enumeration id alone. Closing the same id twice fails the second time, as the entry
// is gone.
int32_t ZvPIMCloseEnumeration(int32_t, int32_t, int32_t enumerationId)
{
    PimEnumeration* enumeration = g_enumerations.Find(enumerationId);
    if (!enumeration)
        return ZV_PIM_FAILED;
    enumeration->oids.clear();
    enumeration->open = 0;
    g_enumerations.entries.erase(enumerationId);
    return ZV_PIM_OK;
}

// The handle must have been handed out on this same connection. The open mode is checked inside
// the converter, so a write-only connection gets ZV_PIM_WRONG_MODE from there.
int32_t ZvPIMReadItem(int32_t, int32_t connectionId, int32_t item, PimItem* target)
{
    PimConnection* connection = g_connections.Find(connectionId);
    if (!connection)
        return ZV_PIM_FAILED;
    IUnknown* known = KnownItem(*connection, item);
    if (!known || !target) {
        // KnownItem may have returned an owned item even though the target is null, so it is
        // released on this path too.
        if (known)
            known->Release();
        return ZV_PIM_FAILED;
    }
    int32_t status = ZV_PIM_FAILED;
    switch (connection->listType) {
    case PIM_LIST_CONTACT: status = PimContactReadItem(connection, known, target); break;
    case PIM_LIST_EVENT: status = PimEventReadItem(connection, known, target); break;
    case PIM_LIST_TODO: status = PimTaskReadItem(connection, known, target); break;
    default: break;
    }
    known->Release();
    return status;
}

namespace {

// Shared by ZvPIMSetItem and ZvPIMAddItem. The converter checks the mode, fills in the fields and
// saves; the item's reference stays with the caller.
int32_t Write(PimConnection* connection, IUnknown* item, PimItem* source)
{
    switch (connection->listType) {
    case PIM_LIST_CONTACT: return PimContactSetItem(connection, item, source);
    case PIM_LIST_EVENT: return PimEventSetItem(connection, item, source);
    case PIM_LIST_TODO: return PimTaskSetItem(connection, item, source);
    default: return ZV_PIM_FAILED;
    }
}

}  // namespace

// Overwrites an item the connection already has a handle for and passes the converter's status on
// unchanged.
int32_t ZvPIMSetItem(int32_t, int32_t connectionId, int32_t item, PimItem* source)
{
    PimConnection* connection = g_connections.Find(connectionId);
    if (!connection) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvPIMSetItem", __LINE__, false, false, "err: invalid unused id");
        return ZV_PIM_FAILED;
    }
    IUnknown* known = KnownItem(*connection, item);
    if (!known || !source) {
        if (known)
            known->Release();
        return ZV_PIM_FAILED;
    }
    int32_t status = Write(connection, known, source);
    known->Release();
    return status;
}

// Lets the folder's collection create an empty item, has the converter fill and save it, and hands
// out its Oid as the handle.
int32_t ZvPIMAddItem(int32_t, int32_t connectionId, PimItem* source, int32_t* item)
{
    PimConnection* connection = g_connections.Find(connectionId);
    if (!connection) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvPIMAddItem", __LINE__, false, false,
                         "error: connectionId %d is not supported.", connectionId);
        return ZV_PIM_FAILED;
    }
    if (!connection->folder || !source || !item || !FindList(connection->listType))
        return ZV_PIM_FAILED;
    // Nothing is created through a connection that may not write.
    if (connection->mode == PIM_MODE_READ)
        return ZV_PIM_WRONG_MODE;
    IPOutlookItemCollection* items = nullptr;
    if (FAILED(connection->folder->get_Items(&items)) || !items)
        return ZV_PIM_FAILED;
    IUnknown* created = nullptr;
    HRESULT hr = items->Add(&created);
    items->Release();
    if (FAILED(hr) || !created)
        return ZV_PIM_FAILED;
    int32_t status = Write(connection, created, source);
    // Read after Write, because the converter's Save is what puts the item into the store.
    const uint32_t oid = ItemOid(connection->listType, created);
    created->Release();
    // An item the store did not take has no Oid and so no handle.
    if (oid != 0) {
        connection->handed.insert(oid);
        *item = static_cast<int32_t>(oid);
    }
    // A write that went well but left no Oid is reported as failed, since the caller would have no
    // handle. A failed write keeps its own status, even where an Oid exists and *item was set.
    return status == ZV_PIM_OK && oid == 0 ? ZV_PIM_FAILED : status;
}

int32_t ZvPIMDeleteItem(int32_t, int32_t connectionId, int32_t item)
{
    PimConnection* connection = g_connections.Find(connectionId);
    if (!connection) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvPIMDeleteItem", __LINE__, false, false, "err: invalid unused id");
        return ZV_PIM_FAILED;
    }
    // A read-only connection deletes nothing, as it writes nothing.
    if (connection->mode == PIM_MODE_READ)
        return ZV_PIM_WRONG_MODE;
    IUnknown* known = KnownItem(*connection, item);
    if (!known)
        return ZV_PIM_FAILED;
    HRESULT hr = DeleteStoreItem(connection->listType, known);
    known->Release();
    if (FAILED(hr))
        return ZV_PIM_FAILED;
    // Done only after a successful delete: a failed one leaves the handle usable, while a deleted
    // item's handle is refused by KnownItem without asking the store.
    connection->handed.erase(static_cast<uint32_t>(item));
    return ZV_PIM_OK;
}
