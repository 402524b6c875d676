// The Pocket Outlook application class over the simulated store (sim/pim):
// logon, the contacts, calendar and tasks folders, their item collections
// and the items' properties as BSTRs, DATEs and longs.
#include <com_object.h>
#include <pimstore.h>

#include "com/com_internal.h"
#include "core/fault.h"
#include "core/trace.h"
#include "pim/pim_store.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform::com {

namespace {

// Counts the live objects of the classes below, since they all derive from PimObject;
// PocketOutlookObjectsAlive reports it.
std::atomic<int> g_pimAlive{0};

// Base of the classes below. It counts the object while it lives and answers Find when the id
// asked for is the one given at construction. Classes without an id of their own pass
// IID_IUnknown, so a specific interface id finds nothing here.
template <class Interface>
class PimObject : public ComObject<Interface> {
public:
    explicit PimObject(const IID& iid) : iid_(iid) { ++g_pimAlive; }
    ~PimObject() override { --g_pimAlive; }

protected:
    IUnknown* Find(REFIID riid) override { return riid == iid_ ? static_cast<Interface*>(this) : nullptr; }

private:
    // A reference, not a copy: the id given to the constructor must outlive the object, as the IID
    // constants passed below do.
    const IID& iid_;
};

// Copies the text into a new BSTR, which the caller must free with SysFreeString. The copy ends at
// the first null character, as SysAllocString reads a terminated string.
HRESULT Text(const std::u16string& text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocString(text.c_str());
    // An empty text still gives an allocated, empty BSTR, so null here means that memory ran out.
    return *out ? S_OK : E_OUTOFMEMORY;
}

using sim::pim::Kind;
using sim::pim::Record;

// An item of the store: its properties are read when the item is taken and
// written back as a whole by Save. An item from Add has no Oid until then.
template <class Interface>
class StoreItem : public PimObject<Interface> {
public:
    StoreItem(const IID& iid, Kind kind, uint32_t oid, Record record)
        : PimObject<Interface>(iid), kind_(kind), oid_(oid), record_(std::move(record))
    {
    }

    // Hands the whole record to the store, so properties put on this object stay in memory until
    // then. Two objects taken for the same item hold separate records, and the one saved last
    // writes its whole record.
    HRESULT STDMETHODCALLTYPE Save() override
    {
        if (deleted_ || core::ShouldFail("IPOutlookItem::Save"))
            return E_FAIL;
        // An oid_ of 0 marks an item the store doesn't know yet; a result of 0 means the save
        // failed. In that case oid_ keeps its old value, so the caller can try again.
        uint32_t oid = sim::pim::SaveItem(kind_, oid_, record_);
        if (oid == 0)
            return E_FAIL;
        // Keeping the id makes the next Save name this item instead of passing 0 again.
        oid_ = oid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Delete() override
    {
        // An item that was never saved has nothing to delete and fails. When the store refuses,
        // deleted_ stays false and the call can be repeated.
        if (deleted_ || oid_ == 0 || !sim::pim::DeleteItem(kind_, oid_))
            return E_FAIL;
        // From now on Save and Delete fail, so a deleted item isn't written back; its properties
        // can still be read from record_.
        deleted_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Oid(long* oid) override
    {
        if (!oid)
            return E_POINTER;
        *oid = static_cast<long>(oid_);
        // An unsaved item reports failure, but *oid has already been set to 0.
        return oid_ == 0 ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Categories(BSTR* value) override { return GetText("Categories", value); }
    HRESULT STDMETHODCALLTYPE put_Categories(BSTR value) override { return PutText("Categories", value); }

protected:
    // For the recurrence pattern, which keeps its properties with its
    // appointment.
    friend class RecurrencePattern;

    // A property missing from the record gives E_FAIL and a null *out, which differs from a
    // property that is present with an empty text: that one succeeds with an empty BSTR.
    HRESULT GetText(const char* name, BSTR* out) const
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        auto found = record_.find(name);
        return found == record_.end() ? E_FAIL : Text(found->second.text, out);
    }
    HRESULT PutText(const char* name, BSTR value)
    {
        // A fresh Value replaces the old one whole, so the type and the field that holds the data
        // always change together.
        sim::pim::Value v;
        v.type = sim::pim::Type::Text;
        // A null BSTR is stored as an empty text. The property then exists, and GetText succeeds
        // for it.
        v.text = value ? value : u"";
        record_[name] = v;
        return S_OK;
    }
    // Unlike GetText, a missing property leaves *out as the caller had it; the same holds for
    // GetLong. The stored type isn't checked: the date field is returned whatever was put under
    // the name.
    HRESULT GetDate(const char* name, DATE* out) const
    {
        if (!out)
            return E_POINTER;
        auto found = record_.find(name);
        if (found == record_.end())
            return E_FAIL;
        *out = found->second.date;
        return S_OK;
    }
    // The test is written as a negated range so that NaN, for which both comparisons are false, is
    // refused too. The upper bound is exclusive: 2958465.5 is taken, 2958466.0 is not.
    HRESULT PutDate(const char* name, DATE value)
    {
        // The automation date range: years 100 to 9999.
        if (!(value >= -657434.0 && value < 2958466.0))
            return E_INVALIDARG;
        sim::pim::Value v;
        v.type = sim::pim::Type::Date;
        v.date = value;
        record_[name] = v;
        return S_OK;
    }
    HRESULT GetLong(const char* name, long* out) const
    {
        if (!out)
            return E_POINTER;
        auto found = record_.find(name);
        if (found == record_.end())
            return E_FAIL;
        *out = found->second.number;
        return S_OK;
    }
    HRESULT PutLong(const char* name, long value)
    {
        sim::pim::Value v;
        v.type = sim::pim::Type::Number;
        // The store's number has 32 bits, so a wider long is narrowed here.
        v.number = static_cast<int32_t>(value);
        record_[name] = v;
        return S_OK;
    }

private:
    Kind kind_;
    uint32_t oid_;
    bool deleted_ = false;

protected:
    Record record_;
};

// These three macros are passed to the property lists, which apply them to property names. The
// name is used twice: pasted into get_ and put_ to form the methods, and as a string for the
// record's key. Renaming a property in a list therefore also changes the key under which its value
// is looked up.
#define POOM_GET_PUT_TEXT(name)                                \
    HRESULT STDMETHODCALLTYPE get_##name(BSTR* value) override \
    {                                                          \
        return GetText(#name, value);                          \
    }                                                          \
    HRESULT STDMETHODCALLTYPE put_##name(BSTR value) override  \
    {                                                          \
        return PutText(#name, value);                          \
    }
#define POOM_GET_PUT_DATE(name)                                \
    HRESULT STDMETHODCALLTYPE get_##name(DATE* value) override \
    {                                                          \
        return GetDate(#name, value);                          \
    }                                                          \
    HRESULT STDMETHODCALLTYPE put_##name(DATE value) override  \
    {                                                          \
        return PutDate(#name, value);                          \
    }
#define POOM_GET_PUT_LONG(name)                                \
    HRESULT STDMETHODCALLTYPE get_##name(long* value) override \
    {                                                          \
        return GetLong(#name, value);                          \
    }                                                          \
    HRESULT STDMETHODCALLTYPE put_##name(long value) override  \
    {                                                          \
        return PutLong(#name, value);                          \
    }

// A contact's getters and setters work on record_ through GetText, PutText and their date
// counterparts; saving and deleting are StoreItem's.
class Contact final : public StoreItem<IContact> {
public:
    Contact(uint32_t oid, Record record) : StoreItem(IID_IContact, Kind::Contact, oid, std::move(record)) {}

// The slots listed here answer E_NOTIMPL and leave the record alone. The macro is undefined after
// the list, so its name stays local to it.
#define PIM_UNUSED(n)                            \
    HRESULT STDMETHODCALLTYPE Slot##n() override \
    {                                            \
        return E_NOTIMPL;                        \
    }
    PIM_UNUSED(3)
    PIM_UNUSED(4)
    PIM_UNUSED(5)
    PIM_UNUSED(6)
    PIM_UNUSED(7)
    PIM_UNUSED(8)
    PIM_UNUSED(9)
    PIM_UNUSED(10)
    PIM_UNUSED(11)
    PIM_UNUSED(12)
    PIM_UNUSED(14)
    PIM_UNUSED(17)
    PIM_UNUSED(19)
    PIM_UNUSED(20)
    PIM_UNUSED(21)
    PIM_UNUSED(23)
    PIM_UNUSED(24)
    PIM_UNUSED(25)
    PIM_UNUSED(26)
    PIM_UNUSED(27)
    PIM_UNUSED(28)
    PIM_UNUSED(29)
    PIM_UNUSED(31)
    PIM_UNUSED(32)
    PIM_UNUSED(33)
    PIM_UNUSED(34)
    PIM_UNUSED(35)
    PIM_UNUSED(36)
    PIM_UNUSED(37)
    PIM_UNUSED(38)
    PIM_UNUSED(39)
    PIM_UNUSED(40)
    PIM_UNUSED(41)
    PIM_UNUSED(42)
    PIM_UNUSED(43)
    PIM_UNUSED(44)
    PIM_UNUSED(45)
    PIM_UNUSED(46)
    PIM_UNUSED(47)
    PIM_UNUSED(48)
    PIM_UNUSED(49)
    PIM_UNUSED(50)
    PIM_UNUSED(51)
#undef PIM_UNUSED

    HRESULT STDMETHODCALLTYPE get_HomePhone(BSTR* n) override
    {
        // The phone getters use record keys that differ from their method names, so these strings
        // must match the keys under which the numbers are stored. A number that isn't in the
        // record gives E_FAIL.
        return GetText("HomeTelephoneNumber", n);
    }
    HRESULT STDMETHODCALLTYPE get_Home2Phone(BSTR* n) override
    {
        return GetText("Home2TelephoneNumber", n);
    }
    HRESULT STDMETHODCALLTYPE get_WorkPhone(BSTR* n) override
    {
        return GetText("BusinessTelephoneNumber", n);
    }
    HRESULT STDMETHODCALLTYPE get_MobilePhone(BSTR* n) override
    {
        return GetText("MobileTelephoneNumber", n);
    }
    HRESULT STDMETHODCALLTYPE get_Work2Phone(BSTR* n) override
    {
        return GetText("Business2TelephoneNumber", n);
    }
    HRESULT STDMETHODCALLTYPE get_CarPhone(BSTR* n) override
    {
        return GetText("CarTelephoneNumber", n);
    }
    // A contact filed under no name of its own is filed as "Last, First".
    HRESULT STDMETHODCALLTYPE get_FileAs(BSTR* name) override
    {
        // A stored FileAs wins, even an empty one, because GetText succeeds for it. A null name
        // also ends here, so the code below can write to it.
        if (SUCCEEDED(GetText("FileAs", name)) || !name)
            return name ? S_OK : E_POINTER;
        // Both start as null and stay so when the property is missing; the tests below and
        // SysFreeString accept null.
        BSTR first = nullptr;
        BSTR last = nullptr;
        GetText("FirstName", &first);
        GetText("LastName", &last);
        std::u16string text = last ? last : u"";
        // The comma is added just when there is a last name before it: "A" and "B" as first and
        // last name give "B, A", "A" alone gives "A", and neither gives an empty text with S_OK.
        if (first && *first)
            text += (text.empty() ? u"" : u", ") + std::u16string(first);
        SysFreeString(first);
        SysFreeString(last);
        return Text(text, name);
    }
    HRESULT STDMETHODCALLTYPE put_FileAs(BSTR name) override
    {
        return PutText("FileAs", name);
    }
    POOM_CONTACT_PROPERTIES(POOM_GET_PUT_TEXT, POOM_GET_PUT_DATE)
};

// The dates of a DeletedOccurrences text, ascending.
std::vector<double> DeletedDates(const Record& record)
{
    // The text is a list of numbers separated by semicolons, as Appointment::Delete writes it. A
    // missing property means no deleted dates.
    std::vector<double> dates;
    auto found = record.find("DeletedOccurrences");
    if (found == record.end())
        return dates;
    std::string text(found->second.text.begin(), found->second.text.end());
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find(';', begin);
        if (end == std::string::npos)
            end = text.size();
        // Empty pieces are skipped, so "45000;;45001.5" gives two dates.
        if (end > begin)
            dates.push_back(std::strtod(text.substr(begin, end - begin).c_str(), nullptr));
        // For the last piece, end is the text's size, so begin passes it and the loop stops.
        begin = end + 1;
    }
    std::sort(dates.begin(), dates.end());
    return dates;
}

// One deleted occurrence, known by its date. Deletions are the one kind of exception recorded
// here, so get_Deleted always answers true.
class Exception final : public PimObject<IException> {
public:
    explicit Exception(DATE date) : PimObject(IID_IUnknown), date_(date) {}
    HRESULT STDMETHODCALLTYPE get_OriginalDate(DATE* date) override
    {
        if (!date)
            return E_POINTER;
        *date = date_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Deleted(VARIANT_BOOL* deleted) override
    {
        if (!deleted)
            return E_POINTER;
        *deleted = VARIANT_TRUE;
        return S_OK;
    }

private:
    DATE date_;
};

// A snapshot of the deleted dates, taken when the pattern was asked for it. Occurrences deleted
// later don't appear until get_Exceptions is called again.
class Exceptions final : public PimObject<IExceptions> {
public:
    explicit Exceptions(std::vector<double> dates) : PimObject(IID_IUnknown), dates_(std::move(dates)) {}
    HRESULT STDMETHODCALLTYPE get_Count(int* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<int>(dates_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(int index, IException** exception) override
    {
        if (!exception)
            return E_POINTER;
        *exception = nullptr;
        // Indexes run from 1 to the count: with two dates, 1 and 2 are valid and read elements 0
        // and 1, while 0 and 3 are refused.
        if (index < 1 || index > static_cast<int>(dates_.size()))
            return E_INVALIDARG;
        *exception = new Exception(dates_[static_cast<size_t>(index - 1)]);
        return S_OK;
    }

private:
    std::vector<double> dates_;
};

// Serves two roles, told apart by series_. When it is null this is an item of the store; otherwise
// it is one occurrence, with its own copy of the series' record and no Oid.
class Appointment final : public StoreItem<IAppointment> {
public:
    Appointment(uint32_t oid, Record record)
        : StoreItem(IID_IAppointment, Kind::Appointment, oid, std::move(record))
    {
    }
    // An occurrence of a recurring appointment: deleting it adds an
    // exception to the appointment it belongs to.
    Appointment(Appointment* series, DATE date) : Appointment(0, series->record_)
    {
        series_ = series;
        // The occurrence holds a reference to its series, because Delete writes into the series'
        // record and the caller may have released the series by then. The destructor gives it
        // back.
        series_->AddRef();
        occurrence_ = date;
        // This changes the occurrence's copy of the record; the series keeps its own Start.
        record_["Start"].type = sim::pim::Type::Date;
        record_["Start"].date = date;
    }
    ~Appointment() override
    {
        if (series_)
            series_->Release();
    }
    // An occurrence can't be saved by itself: StoreItem::Save would pass its oid_ of 0 and the
    // copied record to the store as a new item.
    HRESULT STDMETHODCALLTYPE Save() override { return series_ ? E_NOTIMPL : StoreItem::Save(); }
    HRESULT STDMETHODCALLTYPE Delete() override
    {
        if (!series_)
            return StoreItem::Delete();
        // The exception goes into the series' record in memory. It reaches the store when the
        // series itself is saved.
        std::vector<double> dates = DeletedDates(series_->record_);
        // Deleting the same occurrence twice leaves one entry. The exact comparison works because
        // the dates are written with enough digits to be read back unchanged.
        if (std::find(dates.begin(), dates.end(), occurrence_) == dates.end())
            dates.push_back(occurrence_);
        std::sort(dates.begin(), dates.end());
        std::string text;
        for (double date : dates) {
            char number[40];
            // Seventeen significant digits bring a double back exactly. The separator goes before
            // each date but the first, so 45000 and 45001.5 become "45000;45001.5".
            std::snprintf(number, sizeof number, "%s%.17g", text.empty() ? "" : ";", date);
            text += number;
        }
        sim::pim::Value v;
        v.type = sim::pim::Type::Text;
        v.text.assign(text.begin(), text.end());
        series_->record_["DeletedOccurrences"] = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRecurrencePattern(IRecurrencePattern** pattern) override;
    HRESULT STDMETHODCALLTYPE ClearRecurrencePattern() override
    {
        if (series_)
            return E_FAIL;
        // Without RecurrenceType the appointment no longer counts as recurring. The other
        // properties go too, so a pattern made later doesn't inherit old limits or deleted dates.
        // The store sees this at the next Save.
        for (const char* name : {"RecurrenceType", "Interval", "DayOfWeekMask", "DayOfMonth", "MonthOfYear",
                                 "Instance", "Occurrences", "NoEndDate", "PatternEndDate", "DeletedOccurrences"})
            record_.erase(name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRecurring(VARIANT_BOOL* recurring) override
    {
        // An occurrence carries the series' RecurrenceType in its copied record, so series_ must
        // be tested as well, or it would pass for recurring.
        if (!recurring)
            return E_POINTER;
        *recurring = !series_ && record_.count("RecurrenceType") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    POOM_APPOINTMENT_PROPERTIES(POOM_GET_PUT_TEXT, POOM_GET_PUT_DATE, POOM_GET_PUT_LONG)

private:
    friend class RecurrencePattern;
    Appointment* series_ = nullptr;
    DATE occurrence_ = 0;
};

// The pattern's properties live in its appointment's record.
class RecurrencePattern final : public PimObject<IRecurrencePattern> {
public:
    explicit RecurrencePattern(Appointment* appointment)
        : PimObject(IID_IRecurrencePattern), appointment_(appointment)
    {
        // The pattern keeps its appointment alive. The appointment holds no pointer back, so the
        // two can't keep each other alive in a cycle.
        appointment_->AddRef();
    }
    ~RecurrencePattern() override { appointment_->Release(); }

// Reads and writes go straight to the appointment's record, so several pattern objects for one
// appointment see the same values, and saving the appointment saves the pattern.
#define POOM_PATTERN_DATE(name)                                \
    HRESULT STDMETHODCALLTYPE get_##name(DATE* value) override \
    {                                                          \
        return appointment_->GetDate(#name, value);            \
    }                                                          \
    HRESULT STDMETHODCALLTYPE put_##name(DATE value) override  \
    {                                                          \
        return appointment_->PutDate(#name, value);            \
    }
#define POOM_PATTERN_LONG(name)                                \
    HRESULT STDMETHODCALLTYPE get_##name(long* value) override \
    {                                                          \
        return appointment_->GetLong(#name, value);            \
    }                                                          \
    HRESULT STDMETHODCALLTYPE put_##name(long value) override  \
    {                                                          \
        return appointment_->PutLong(#name, value);            \
    }
    POOM_RECURRENCE_PROPERTIES(POOM_PATTERN_DATE, POOM_PATTERN_LONG)
#undef POOM_PATTERN_DATE
#undef POOM_PATTERN_LONG

    HRESULT STDMETHODCALLTYPE get_Exceptions(IExceptions** exceptions) override
    {
        if (!exceptions)
            return E_POINTER;
        *exceptions = new Exceptions(DeletedDates(appointment_->record_));
        return S_OK;
    }
    // The date becomes the new occurrence's Start and is what its Delete adds to the deleted
    // dates. The occurrence copies the record as it is now, so later changes to the series don't
    // reach it.
    HRESULT STDMETHODCALLTYPE GetOccurrence(DATE date, IAppointment** occurrence) override
    {
        if (!occurrence)
            return E_POINTER;
        *occurrence = new Appointment(appointment_, date);
        return S_OK;
    }

private:
    Appointment* appointment_;
};

HRESULT STDMETHODCALLTYPE Appointment::GetRecurrencePattern(IRecurrencePattern** pattern)
{
    if (!pattern)
        return E_POINTER;
    *pattern = nullptr;
    // An occurrence has no pattern of its own; the caller must ask the series.
    if (series_)
        return E_FAIL;
    // Asking for the pattern makes a plain appointment recurring: daily, every 1 day, with no end
    // date. An existing pattern is left as it is, so a second call doesn't reset it.
    if (!record_.count("RecurrenceType")) {
        PutLong("RecurrenceType", olRecursDaily);
        PutLong("Interval", 1);
        PutLong("NoEndDate", VARIANT_TRUE);
    }
    *pattern = new RecurrencePattern(this);
    return S_OK;
}

class Task final : public StoreItem<ITask> {
public:
    Task(uint32_t oid, Record record) : StoreItem(IID_ITask, Kind::Task, oid, std::move(record)) {}
    POOM_TASK_PROPERTIES(POOM_GET_PUT_TEXT, POOM_GET_PUT_DATE, POOM_GET_PUT_LONG)
};

// Makes the object for a kind and takes over the record. The new object's first reference goes to
// the caller. An oid of 0 makes an item that isn't stored yet.
IUnknown* NewItem(Kind kind, uint32_t oid, Record record)
{
    switch (kind) {
    case Kind::Contact: return static_cast<IContact*>(new Contact(oid, std::move(record)));
    case Kind::Appointment: return static_cast<IAppointment*>(new Appointment(oid, std::move(record)));
    case Kind::Task: return static_cast<ITask*>(new Task(oid, std::move(record)));
    }
    // Reached just for a value outside the three kinds.
    return nullptr;
}

// The item ids of the folder when its items are asked for; each item is
// read from the store when it is taken.
class Items final : public PimObject<IPOutlookItemCollection> {
public:
    // The ids are fixed here. Items saved or deleted later don't change the count or the indexes;
    // a new collection shows them.
    explicit Items(Kind kind) : PimObject(IID_IUnknown), kind_(kind), oids_(sim::pim::ItemOids(kind)) {}

    HRESULT STDMETHODCALLTYPE get_Count(int* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<int>(oids_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(int index, IUnknown** item) override
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        if (index < 1 || index > static_cast<int>(oids_.size()))
            return E_INVALIDARG;
        const uint32_t oid = oids_[static_cast<size_t>(index - 1)];
        Record record;
        // Fails when the store can't load the id, for instance because the item was deleted after
        // the ids were taken. Other indexes keep their meaning.
        if (!sim::pim::LoadItem(kind_, oid, &record))
            return E_FAIL;
        *item = NewItem(kind_, oid, std::move(record));
        return S_OK;
    }
    // The new item has an empty record and is in neither the store nor this collection. Its first
    // successful Save gives it an Oid.
    HRESULT STDMETHODCALLTYPE Add(IUnknown** item) override
    {
        if (!item)
            return E_POINTER;
        *item = NewItem(kind_, 0, {});
        return S_OK;
    }

private:
    Kind kind_;
    std::vector<uint32_t> oids_;
};

// Holds just the kind; each get_Items call builds a new collection from the ids the store has at
// that moment.
class Folder final : public PimObject<IFolder> {
public:
    explicit Folder(Kind kind) : PimObject(IID_IUnknown), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_Items(IPOutlookItemCollection** items) override
    {
        if (!items)
            return E_POINTER;
        *items = new Items(kind_);
        return S_OK;
    }

private:
    Kind kind_;
};

// The entry point for callers: Logon must succeed before GetDefaultFolder or GetItemFromOid will
// answer. Folders and items already handed out don't look at loggedOn_ and go on working after
// Logoff.
class Application final : public PimObject<IPOutlookApp> {
public:
    Application() : PimObject(IID_IPOutlookApp) {}

    HRESULT STDMETHODCALLTYPE Logon(long) override
    {
        // A refusal leaves loggedOn_ unchanged and isn't counted as a logon.
        if (sim::pim::LogonRefused() || core::ShouldFail("IPOutlookApp::Logon"))
            return E_ACCESSDENIED;
        loggedOn_ = true;
        sim::pim::CountLogon();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Logoff() override
    {
        // Logoff without a logon fails and isn't counted.
        if (!loggedOn_)
            return E_FAIL;
        loggedOn_ = false;
        sim::pim::CountLogoff();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultFolder(int folderType, IFolder** folder) override
    {
        if (!folder)
            return E_POINTER;
        *folder = nullptr;
        // The logon is tested before the folder type, so an unknown type gives E_FAIL while logged
        // off and E_INVALIDARG afterwards.
        if (!loggedOn_ || core::ShouldFail("IPOutlookApp::GetDefaultFolder"))
            return E_FAIL;
        Kind kind;
        if (!FolderKind(folderType, &kind))
            return E_INVALIDARG;
        *folder = new Folder(kind);
        return S_OK;
    }
    // The Oid names one item of any kind.
    HRESULT STDMETHODCALLTYPE GetItemFromOid(long oid, IUnknown** item) override
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        // Zero is the mark of an unsaved item, so it can't name a stored one.
        if (!loggedOn_ || oid == 0)
            return E_FAIL;
        // The caller gives no kind, so each is tried until one loads. The record is declared
        // inside the loop, so each attempt starts with an empty one.
        for (Kind kind : {Kind::Contact, Kind::Appointment, Kind::Task}) {
            Record record;
            // The cast undoes the one in get_Oid: an id above 0x7FFFFFFF that turned negative in a
            // 32-bit long becomes the same id again.
            if (sim::pim::LoadItem(kind, static_cast<uint32_t>(oid), &record)) {
                *item = NewItem(kind, static_cast<uint32_t>(oid), std::move(record));
                return S_OK;
            }
        }
        return E_FAIL;
    }

private:
    // Sets *kind just when it returns true, so the caller must test the result before using it.
    static bool FolderKind(int folderType, Kind* kind)
    {
        switch (folderType) {
        case olFolderContacts: *kind = Kind::Contact; return true;
        case olFolderCalendar: *kind = Kind::Appointment; return true;
        case olFolderTasks: *kind = Kind::Task; return true;
        default: return false;
        }
    }
    bool loggedOn_ = false;
};

}  // namespace

HRESULT CreatePocketOutlookApplication(REFIID riid, void** ppv)
{
    auto* app = new Application();
    HRESULT hr = app->QueryInterface(riid, ppv);
    // Drops the reference the object was created with. After a successful QueryInterface the
    // caller's reference keeps it alive; after a failed one this deletes it.
    app->Release();
    return hr;
}

// Patterns and occurrences hold their appointment, so one of them left unreleased keeps the
// appointment in this count too.
int PocketOutlookObjectsAlive()
{
    return g_pimAlive.load();
}

}  // namespace platform::com
