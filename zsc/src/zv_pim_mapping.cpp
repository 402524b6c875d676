// The item converters: contacts, events and to-dos read from and written to
// their Pocket Outlook items field by field. Every field holds at most one
// value, so the first value a reader adds is the one kept; values the model
// refuses are ignored. Only the to-do's DUE is kept in UTC by the store: it
// is shifted to local time on reading and back on writing.
#include "zv_pim_internal.h"

#include "km_pim.h"
#include "utils/string_util.h"
#include "utils/time_util.h"
#include "utils/trace_log.h"

#include <sysinfoapi.h>
#include <timezoneapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using ContactGet = HRESULT (STDMETHODCALLTYPE IContact::*)(BSTR*);
using ContactPut = HRESULT (STDMETHODCALLTYPE IContact::*)(BSTR);

// One string array value and the contact properties behind it. Position i in `get` and `put` is
// the element index in the model's array, so both lists must stay aligned; null marks an element
// without a property.
struct ArrayRow {
    const char* label;
    int32_t field;
    uint32_t attributes;
    // Bounds the loops over `get` and `put`, so it must not exceed their seven places.
    int32_t size;
    // The address rows reach index 6 and so need all seven places. The places a row does not list
    // are null.
    ContactGet get[7];
    ContactPut put[7];
};

// The three address rows share the field PIM_CONTACT_ADDR and differ in their attribute, by which
// PimContactSetItem finds the value for each.
const ArrayRow kArrayRows[] = {
    {"Name",
     PIM_CONTACT_NAME,
     0,
     PIM_NAME_SIZE,
     {&IContact::get_LastName, &IContact::get_FirstName, &IContact::get_MiddleName, nullptr, &IContact::get_Suffix},
     {&IContact::put_LastName, &IContact::put_FirstName, &IContact::put_MiddleName, nullptr,
      &IContact::put_Suffix}},
    {"HomeAddress",
     PIM_CONTACT_ADDR,
     PIM_ATTR_HOME,
     PIM_ADDR_SIZE,
     {nullptr, nullptr, &IContact::get_HomeAddressStreet, &IContact::get_HomeAddressCity,
      &IContact::get_HomeAddressState, &IContact::get_HomeAddressPostalCode, &IContact::get_HomeAddressCountry},
     {nullptr, nullptr, &IContact::put_HomeAddressStreet, &IContact::put_HomeAddressCity,
      &IContact::put_HomeAddressState, &IContact::put_HomeAddressPostalCode, &IContact::put_HomeAddressCountry}},
    {"WorkAddress",
     PIM_CONTACT_ADDR,
     PIM_ATTR_WORK,
     PIM_ADDR_SIZE,
     {nullptr, nullptr, &IContact::get_BusinessAddressStreet, &IContact::get_BusinessAddressCity,
      &IContact::get_BusinessAddressState, &IContact::get_BusinessAddressPostalCode,
      &IContact::get_BusinessAddressCountry},
     {nullptr, nullptr, &IContact::put_BusinessAddressStreet, &IContact::put_BusinessAddressCity,
      &IContact::put_BusinessAddressState, &IContact::put_BusinessAddressPostalCode,
      &IContact::put_BusinessAddressCountry}},
    {"OtherAddress",
     PIM_CONTACT_ADDR,
     PIM_ATTR_OTHER,
     PIM_ADDR_SIZE,
     {nullptr, nullptr, &IContact::get_OtherAddressStreet, &IContact::get_OtherAddressCity,
      &IContact::get_OtherAddressState, &IContact::get_OtherAddressPostalCode, &IContact::get_OtherAddressCountry},
     {nullptr, nullptr, &IContact::put_OtherAddressStreet, &IContact::put_OtherAddressCity,
      &IContact::put_OtherAddressState, &IContact::put_OtherAddressPostalCode, &IContact::put_OtherAddressCountry}},
};

// One contact text property. The telephone rows share a field and index 0 and are told apart by
// attribute; the e-mail rows share a field and are told apart by index.
struct ContactRow {
    const char* label;
    int32_t field;
    // Used when writing, to choose among a field's values. The reader does not look at it and adds
    // the texts in row order.
    int32_t index;
    uint32_t attributes;
    ContactGet get;
    ContactPut put;
};

// The picker's home, business and mobile getters (slots 13, 16, 18) read the
// same properties as the named ones.
const ContactRow kContactRows[] = {
    {"CONTACT_EMAIL_0", PIM_CONTACT_EMAIL, 0, 0, &IContact::get_Email1Address, &IContact::put_Email1Address},
    {"CONTACT_EMAIL_1", PIM_CONTACT_EMAIL, 1, 0, &IContact::get_Email2Address, &IContact::put_Email2Address},
    {"CONTACT_EMAIL_2", PIM_CONTACT_EMAIL, 2, 0, &IContact::get_Email3Address, &IContact::put_Email3Address},
    {"CONTACT_NOTE", PIM_CONTACT_NOTE, 0, 0, &IContact::get_Body, &IContact::put_Body},
    {"CONTACT_TEL_ASST", PIM_CONTACT_TEL, 0, PIM_ATTR_ASST, &IContact::get_AssistantTelephoneNumber,
     &IContact::put_AssistantTelephoneNumber},
    {"CONTACT_TEL_FAX", PIM_CONTACT_TEL, 0, PIM_ATTR_FAX, &IContact::get_BusinessFaxNumber,
     &IContact::put_BusinessFaxNumber},
    {"CONTACT_TEL_HOME", PIM_CONTACT_TEL, 0, PIM_ATTR_HOME, &IContact::get_HomePhone,
     &IContact::put_HomeTelephoneNumber},
    {"CONTACT_TEL_MOBILE", PIM_CONTACT_TEL, 0, PIM_ATTR_MOBILE, &IContact::get_MobilePhone,
     &IContact::put_MobileTelephoneNumber},
    {"CONTACT_TEL_PAGER", PIM_CONTACT_TEL, 0, PIM_ATTR_PAGER, &IContact::get_PagerNumber,
     &IContact::put_PagerNumber},
    {"CONTACT_TEL_WORK", PIM_CONTACT_TEL, 0, PIM_ATTR_WORK, &IContact::get_WorkPhone,
     &IContact::put_BusinessTelephoneNumber},
    {"CONTACT_URL", PIM_CONTACT_URL, 0, 0, &IContact::get_WebPage, &IContact::put_WebPage},
    {"CONTACT_TITLE", PIM_CONTACT_TITLE, 0, 0, &IContact::get_JobTitle, &IContact::put_JobTitle},
};

// One text property of an appointment or a task. These fields carry no attribute and are read at
// index 0, so the row needs neither column.
template <class Item>
struct TextRow {
    const char* label;
    int32_t field;
    HRESULT (STDMETHODCALLTYPE Item::*get)(BSTR*);
    HRESULT (STDMETHODCALLTYPE Item::*put)(BSTR);
};

// Holds the plain texts only. Reminder, sensitivity, dates and recurrence need converting and are
// moved by hand in PimEventReadItem and PimEventSetItem.
const TextRow<IAppointment> kEventRows[] = {
    {"EVENT_LOCATION", PIM_EVENT_LOCATION, &IAppointment::get_Location, &IAppointment::put_Location},
    {"EVENT_NOTE", PIM_EVENT_NOTE, &IAppointment::get_Body, &IAppointment::put_Body},
    {"EVENT_SUMMARY", PIM_EVENT_SUMMARY, &IAppointment::get_Subject, &IAppointment::put_Subject},
};

// Class, completion, dates and priority are likewise left to the to-do converters themselves.
const TextRow<ITask> kTaskRows[] = {
    {"TODO_NOTE", PIM_TODO_NOTE, &ITask::get_Body, &ITask::put_Body},
    {"TODO_SUMMARY", PIM_TODO_SUMMARY, &ITask::get_Subject, &ITask::put_Subject},
};

// A property's text; empty when it cannot be read.
template <class Item>
std::u16string Read(Item* item, HRESULT (STDMETHODCALLTYPE Item::*get)(BSTR*))
{
    BSTR value = nullptr;
    std::u16string text;
    // The length comes from the BSTR itself, not from a search for a terminator, so a zero inside
    // the text does not cut it short.
    if (SUCCEEDED((item->*get)(&value)) && value)
        text.assign(value, SysStringLen(value));
    // The getter hands over ownership of the string. SysFreeString accepts null, so a failed or
    // empty read needs no branch of its own.
    SysFreeString(value);
    return text;
}

// Writes a counted text to a string property. A null pointer or a length of 0 writes an empty
// text, which clears the property. A failure is traced and returned; the converters carry on after
// it, so one refused property does not stop the others.
template <class Item>
HRESULT Put(Item* item, HRESULT (STDMETHODCALLTYPE Item::*put)(BSTR), const WCHAR* chars, int32_t length)
{
    // The model's strings come as pointer and length, while SysAllocString wants a terminated
    // text, hence the copy.
    std::u16string text = chars && length > 0 ? std::u16string(chars, static_cast<size_t>(length)) : u"";
    BSTR value = SysAllocString(text.c_str());
    HRESULT hr = value ? (item->*put)(value) : E_OUTOFMEMORY;
    // The setter does not take the string over, so it is freed here after success and failure
    // alike.
    SysFreeString(value);
    if (FAILED(hr))
        TraceLog_PrintfA(TRACE_WARN, "PimPut", __LINE__, false, false, "failed: hr=0x%08X\n",
                         static_cast<unsigned>(hr));
    return hr;
}

// The PimString merely points into `text`, which has to stay alive and unchanged until the call
// returns. The const_cast is there because the structure's pointer is not const.
void AddText(PimItem* target, int32_t field, uint32_t attributes, const std::u16string& text)
{
    PimString value{const_cast<WCHAR*>(text.data()), static_cast<int32_t>(text.size())};
    KmPimAddStringValue(target, field, attributes, &value);
}

// The UID is the Oid as eight upper-case hex digits with leading zeros: 0x1A2B becomes "00001A2B".
// Eight digits and the terminator fit the 16-byte buffer.
void AddUid(PimItem* target, int32_t field, uint32_t oid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", oid);
    std::u16string uid;
    for (const char* c = text; *c; ++c)
        uid += static_cast<char16_t>(*c);
    AddText(target, field, 0, uid);
}

// Serves the trace lines, whose %s takes narrow text; the stored values stay UTF-16.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    StringUtil::WStringToUtf8(text, out);
    return out;
}

// The string value of the field at the index, if any.
const PimString* StringValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes)
{
    const PimString* value = nullptr;
    uint32_t unused = 0;
    // A caller that does not care for the attributes passes null, and `unused` then gives the call
    // a place to write them.
    if (KmPimGetStringValue(item, field, index, attributes ? attributes : &unused, &value) != 0)
        return nullptr;
    return value;
}

bool NowAsDate(DATE* date)
{
    SYSTEMTIME now{};
    GetSystemTime(&now);
    return SystemTimeToVariantTime(&now, date) != 0;
}

// A date that cannot be converted adds no value at all, so no zero date ends up in the item.
void AddDate(PimItem* target, int32_t field, DATE date)
{
    PimDateFields fields{};
    if (PimDateToFields(date, &fields))
        KmPimAddDateFieldsValue(target, field, 0, &fields);
}

// Takes the field's first value. False means that there is none or that it cannot be converted,
// and *date is then not to be used.
bool DateValue(PimItem* item, int32_t field, DATE* date)
{
    PimDateFields fields{};
    uint32_t attributes = 0;
    return KmPimGetDateFieldsValue(item, field, 0, &attributes, &fields) == 0 && PimFieldsToDate(&fields, date);
}

// Stored values 1 and 2 both become PRIVATE, 3 becomes CONFIDENTIAL, and the rest, as well as a
// failed read, PUBLIC. As SensitivityFromClass writes PRIVATE as 2, an item stored with 1 holds 2
// after being read and written back.
int32_t ClassFromSensitivity(HRESULT hr, long sensitivity)
{
    if (FAILED(hr))
        return PIM_CLASS_PUBLIC;
    if (sensitivity == 1 || sensitivity == 2)
        return PIM_CLASS_PRIVATE;
    return sensitivity == 3 ? PIM_CLASS_CONFIDENTIAL : PIM_CLASS_PUBLIC;
}

// A missing class and values other than PRIVATE and CONFIDENTIAL give 0, which
// ClassFromSensitivity reads back as PUBLIC.
long SensitivityFromClass(PimItem* item, int32_t field)
{
    int32_t value = 0;
    uint32_t attributes = 0;
    if (KmPimGetIntValue(item, field, 0, &attributes, &value) != 0)
        return 0;
    return value == PIM_CLASS_PRIVATE ? 2 : value == PIM_CLASS_CONFIDENTIAL ? 3 : 0;
}

// PimContactSetItem takes a birthday with all parts zero as "none given". A month of 0 alone is no
// sign of that, since the model's January is 0.
bool IsZeroDate(const PimDateFields& d)
{
    return d.year == 0 && d.month == 0 && d.day == 0 && d.hour == 0 && d.minute == 0 && d.second == 0 &&
           d.milliseconds == 0;
}

// The returned pointer carries a reference of its own that the caller must release; the one behind
// `item` is untouched. Null when the item lacks the interface.
template <class Item>
Item* As(IUnknown* item, const IID& iid)
{
    Item* typed = nullptr;
    if (FAILED(item->QueryInterface(iid, reinterpret_cast<void**>(&typed))))
        return nullptr;
    return typed;
}

// Checks shared by the six converters: the list type, then the open mode.
int32_t Check(const PimConnection* connection, int32_t listType, bool writing)
{
    // A converter casts to one fixed interface, so a connection of another list is turned away
    // before the item is touched.
    if (!connection || connection->listType != listType)
        return ZV_PIM_FAILED;
    // Writing is refused on PIM_MODE_READ and reading on PIM_MODE_WRITE; a connection in another
    // mode passes both ways.
    if (connection->mode == (writing ? PIM_MODE_READ : PIM_MODE_WRITE))
        return ZV_PIM_WRONG_MODE;
    return ZV_PIM_OK;
}

void TraceSaveFailure(HRESULT hr)
{
    TraceLog_PrintfA(TRACE_ERROR, "PimSetItem", __LINE__, false, false, "error: commit failed, hr=0x%08X",
                     static_cast<unsigned>(hr));
}

// The non-empty name parts joined with single blanks.
std::u16string FormattedName(IContact* contact)
{
    std::u16string formatted;
    // The order is first, middle, last, suffix, not that of the NAME array. It reads what the
    // contact holds at that moment, so PimContactSetItem sees the parts it has just written.
    for (ContactGet get :
         {&IContact::get_FirstName, &IContact::get_MiddleName, &IContact::get_LastName, &IContact::get_Suffix}) {
        std::u16string part = Read(contact, get);
        // The blank goes in front of a part only when something precedes it: "Ann", no middle
        // name, "Lee" and "Jr." give "Ann Lee Jr." without a double blank.
        if (!part.empty())
            formatted += (formatted.empty() ? u"" : u" ") + part;
    }
    return formatted;
}

}  // namespace

// Returns false and leaves *fields alone when the date cannot be converted.
bool PimDateToFields(DATE date, PimDateFields* fields)
{
    SYSTEMTIME time{};
    if (!VariantTimeToSystemTime(date, &time))
        return false;
    fields->year = time.wYear;
    // SYSTEMTIME counts months from 1, the model from 0, so March changes from 3 to 2 here and
    // PimFieldsToDate adds the 1 back.
    fields->month = static_cast<uint8_t>(time.wMonth - 1);
    fields->day = static_cast<uint8_t>(time.wDay);
    fields->hour = static_cast<uint8_t>(time.wHour);
    fields->minute = static_cast<uint8_t>(time.wMinute);
    fields->second = static_cast<uint8_t>(time.wSecond);
    fields->milliseconds = time.wMilliseconds;
    return true;
}

// The reverse of PimDateToFields. SystemTimeToVariantTime refuses impossible dates, which makes
// the result false.
bool PimFieldsToDate(const PimDateFields* fields, DATE* date)
{
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(fields->year);
    time.wMonth = static_cast<WORD>(fields->month + 1);
    time.wDay = fields->day;
    time.wHour = fields->hour;
    time.wMinute = fields->minute;
    time.wSecond = fields->second;
    time.wMilliseconds = fields->milliseconds;
    // The year is tested in its full width and before the conversion: 67560 would have wrapped to
    // 2024 in the WORD above and passed for a real year.
    return fields->year >= 0 && fields->year <= 0xFFFF && SystemTimeToVariantTime(&time, date) != 0;
}

void PrintZVPIMCalendar(const PimDateFields* d)
{
    TraceLog_PrintfA(TRACE_INFO, "PrintZVPIMCalendar", __LINE__, false, false,
                     "%04d-%02d-%02d  %02d:%02d:%02d %s\n", d->year, d->month + 1, d->day,
                     d->hour > 12 ? d->hour - 12 : d->hour, d->minute, d->second, d->hour > 12 ? "PM" : "AM");
}

// Prints nothing for a date that cannot be converted.
void PrintVariantTime(DATE date)
{
    PimDateFields fields{};
    if (PimDateToFields(date, &fields))
        PrintZVPIMCalendar(&fields);
}

// ---- Contacts -------------------------------------------------------------

namespace {

// Pocket Outlook keeps an item's categories as one text, the names
// separated by ", ".
template <class Item>
void ReadCategories(Item* item, PimItem* target)
{
    const std::u16string text = Read(item, &Item::get_Categories);
    size_t begin = 0;
    // Each round takes one piece up to the next comma. In "Work, Home" the first piece is 0 to 4;
    // the second begins at 5, its first non-blank is at 6 and its end at 10, so four characters
    // are added.
    while (begin < text.size()) {
        size_t end = text.find(u',', begin);
        if (end == std::u16string::npos)
            end = text.size();
        size_t first = text.find_first_not_of(u' ', begin);
        size_t last = end;
        // Drops trailing blanks but does not go back past the start of the piece.
        while (last > begin && text[last - 1] == u' ')
            --last;
        // An empty or blank piece adds nothing: its first non-blank is the next comma or does not
        // exist, so `first` is not below `last`.
        if (first != std::u16string::npos && first < last)
            PimItem_addCategory(target, text.data() + first, static_cast<int32_t>(last - first));
        // Steps over the comma. After the last piece this lies beyond the text and ends the loop.
        begin = end + 1;
    }
}

// The item's categories replace the stored ones; an item that has none
// and had none leaves the property as it is.
template <class Item>
void PutCategories(Item* item, const PimItem* source)
{
    // With no new categories the stored text decides: if it is empty too, nothing is written;
    // otherwise the code goes on and writes an empty text, which clears the old names.
    if (source->categories.count == 0 && Read(item, &Item::get_Categories).empty())
        return;
    std::u16string text;
    for (int32_t i = 0; i < source->categories.count; ++i) {
        const PimString* name = source->categories.entries[i];
        // Entries without text are skipped before the separator is added, so they leave no stray
        // ", " behind.
        if (!name || !name->chars || name->length <= 0)
            continue;
        if (!text.empty())
            text += u", ";
        text.append(name->chars, static_cast<size_t>(name->length));
    }
    Put(item, &Item::put_Categories, text.data(), static_cast<int32_t>(text.size()));
}

// DAY_IN_WEEK bits (Sunday down to Saturday) and the
// pattern's DayOfWeekMask (olSunday 1 up to olSaturday 64).
long DayMaskOf(int32_t dayInWeek)
{
    // Both sides count days from Sunday, but the model's bits go down from PIM_RR_SUNDAY while the
    // mask's go up from 1. Monday and Wednesday are days 1 and 3 and give 2 | 8 = 10.
    long mask = 0;
    for (int day = 0; day < 7; ++day)
        if (dayInWeek & (PIM_RR_SUNDAY >> day))
            mask |= 1L << day;
    return mask;
}

// The inverse of DayMaskOf: mask 10 gives the Monday and Wednesday bits again. Bits above
// Saturday's 64 are ignored.
int32_t DayInWeekOf(long mask)
{
    int32_t days = 0;
    for (int day = 0; day < 7; ++day)
        if (mask & (1L << day))
            days |= PIM_RR_SUNDAY >> day;
    return days;
}

// The first of the selected weeks the pattern can hold: FIRST to FOURTH as
// Instance 1-4, LAST as 5; 0 for none of them.
long InstanceOf(int32_t weekInMonth)
{
    // The lowest week wins: with the second and fourth both set the result is 2. LAST counts only
    // when none of the first four is set.
    for (int week = 0; week < 4; ++week)
        if (weekInMonth & (PIM_RR_FIRST << week))
            return week + 1;
    return (weekInMonth & PIM_RR_LAST) ? 5 : 0;
}

// Gives the lowest month selected as 1 to 12, so the bit PIM_RR_JANUARY << 4 becomes 5, or 0 when
// no month is set.
long MonthOf(int32_t monthInYear)
{
    for (int month = 0; month < 12; ++month)
        if (monthInYear & (PIM_RR_JANUARY << month))
            return month + 1;
    return 0;
}

// The event's repeat rule as the appointment's recurrence pattern, its
// exception dates as deleted occurrences; an event without a rule stops
// recurring. The pattern holds one month and one week of a rule; a yearly
// rule by day of the year recurs on the start's date.
void PutRecurrence(IAppointment* event, const PimItem* source)
{
    // Has to come first: it drops the old pattern together with its exceptions, so nothing of a
    // former rule mixes with the new one, and it is also what ends the recurrence when there is no
    // rule.
    event->ClearRecurrencePattern();
    const PimRepeatRule* rule = PimItem_getRepeatRule(source);
    if (!rule)
        return;
    IRecurrencePattern* pattern = nullptr;
    if (FAILED(event->GetRecurrencePattern(&pattern)) || !pattern)
        return;
    // The flags tell which parts of the rule were set. The parts below are used only behind their
    // flag, with a default where the pattern needs a value.
    auto has = [&](uint32_t flag) { return (rule->flags & flag) != 0; };
    const int32_t frequency = has(PIM_RR_HAS_FREQUENCY) ? rule->frequency : PIM_RR_DAILY;
    // A rule by week needs the week and the weekday together, and a day of the month takes
    // precedence over both. MONTHLY with LAST and Friday, without a day of the month, becomes
    // olRecursMonthNth with Instance 5 and mask 32.
    const bool byWeek = has(PIM_RR_HAS_WEEK_IN_MONTH) && has(PIM_RR_HAS_DAY_IN_WEEK);
    long type = olRecursDaily;
    switch (frequency) {
    case PIM_RR_WEEKLY: type = olRecursWeekly; break;
    case PIM_RR_MONTHLY: type = !has(PIM_RR_HAS_DAY_IN_MONTH) && byWeek ? olRecursMonthNth : olRecursMonthly; break;
    case PIM_RR_YEARLY: type = !has(PIM_RR_HAS_DAY_IN_MONTH) && byWeek ? olRecursYearNth : olRecursYearly; break;
    default: break;
    }
    // Set before the other properties, because the type determines which of them apply to the
    // pattern.
    pattern->put_RecurrenceType(type);
    pattern->put_Interval(has(PIM_RR_HAS_INTERVAL) ? rule->interval : 1);
    // The two types that go by a fixed day of the month or year take no weekday mask; the daily,
    // weekly and Nth types do.
    if (has(PIM_RR_HAS_DAY_IN_WEEK) && type != olRecursMonthly && type != olRecursYearly)
        pattern->put_DayOfWeekMask(DayMaskOf(rule->dayInWeek));
    if (has(PIM_RR_HAS_DAY_IN_MONTH) && (type == olRecursMonthly || type == olRecursYearly))
        pattern->put_DayOfMonth(rule->dayInMonth);
    if (has(PIM_RR_HAS_MONTH_IN_YEAR) && (type == olRecursYearly || type == olRecursYearNth))
        pattern->put_MonthOfYear(MonthOf(rule->monthInYear));
    // The week is certain to be set here, since `byWeek` was required to choose either of these
    // types.
    if (type == olRecursMonthNth || type == olRecursYearNth)
        pattern->put_Instance(InstanceOf(rule->weekInMonth));
    DATE end = 0;
    // A count takes precedence over an end date. A rule with neither, or with an end that cannot
    // be converted, repeats without end.
    if (has(PIM_RR_HAS_COUNT)) {
        pattern->put_NoEndDate(VARIANT_FALSE);
        pattern->put_Occurrences(rule->count);
    } else if (has(PIM_RR_HAS_END) && PimFieldsToDate(&rule->end, &end)) {
        pattern->put_NoEndDate(VARIANT_FALSE);
        pattern->put_PatternEndDate(end);
    } else {
        pattern->put_NoEndDate(VARIANT_TRUE);
    }
    // Comes last, because an occurrence can be looked up only once the pattern is complete. An
    // exception date that cannot be converted or matches no occurrence is passed over.
    for (int32_t i = 0; i < rule->exceptDates.count; ++i) {
        DATE date = 0;
        IAppointment* occurrence = nullptr;
        if (PimFieldsToDate(static_cast<const PimDateFields*>(rule->exceptDates.entries[i]), &date) &&
            SUCCEEDED(pattern->GetOccurrence(date, &occurrence)) && occurrence) {
            // Deleting the occurrence records the exception in the pattern; the series itself
            // stays.
            occurrence->Delete();
            occurrence->Release();
        }
    }
    pattern->Release();
}

// A recurring appointment's pattern as a repeat rule the item owns.
void ReadRecurrence(IAppointment* event, PimItem* target)
{
    VARIANT_BOOL recurring = VARIANT_FALSE;
    IRecurrencePattern* pattern = nullptr;
    // The tests run in this order so that the pattern is requested only from an appointment that
    // recurs. On one that does not, GetRecurrencePattern would start a new pattern, which is what
    // PutRecurrence uses it for.
    if (FAILED(event->get_IsRecurring(&recurring)) || recurring != VARIANT_TRUE ||
        FAILED(event->GetRecurrencePattern(&pattern)) || !pattern)
        return;
    PimRepeatRule* rule = PimRepeatRule_create();
    long type = 0, value = 0;
    if (rule && SUCCEEDED(pattern->get_RecurrenceType(&type))) {
        // The Nth types fold into MONTHLY and YEARLY. What tells them apart later is the rule's
        // content, a week and weekday instead of a day of the month, from which PutRecurrence
        // chooses the type again.
        const int32_t frequency = type == olRecursWeekly                                ? PIM_RR_WEEKLY
                                  : type == olRecursMonthly || type == olRecursMonthNth ? PIM_RR_MONTHLY
                                  : type == olRecursYearly || type == olRecursYearNth   ? PIM_RR_YEARLY
                                                                                        : PIM_RR_DAILY;
        PimRepeatRule_setInt(rule, PIM_RR_FREQUENCY, frequency);
        // An interval of 1 is left unset, as it is what PutRecurrence assumes when the part is
        // missing.
        if (SUCCEEDED(pattern->get_Interval(&value)) && value != 1)
            PimRepeatRule_setInt(rule, PIM_RR_INTERVAL, static_cast<int32_t>(value));
        // An empty mask is not passed on, so the rule does not claim a weekday part without days.
        if (type != olRecursMonthly && type != olRecursYearly && SUCCEEDED(pattern->get_DayOfWeekMask(&value)) &&
            DayInWeekOf(value))
            PimRepeatRule_setInt(rule, PIM_RR_DAY_IN_WEEK, DayInWeekOf(value));
        if ((type == olRecursMonthly || type == olRecursYearly) && SUCCEEDED(pattern->get_DayOfMonth(&value)))
            PimRepeatRule_setInt(rule, PIM_RR_DAY_IN_MONTH, static_cast<int32_t>(value));
        // The range test keeps the shift within the twelve month bits: 3 gives PIM_RR_JANUARY <<
        // 2, and 0 or 13 set nothing.
        if ((type == olRecursYearly || type == olRecursYearNth) && SUCCEEDED(pattern->get_MonthOfYear(&value)) &&
            value >= 1 && value <= 12)
            PimRepeatRule_setInt(rule, PIM_RR_MONTH_IN_YEAR, PIM_RR_JANUARY << (value - 1));
        // The inverse of InstanceOf: 5 stands for LAST, and 1 to 4 shift from FIRST, so 2 gives
        // PIM_RR_FIRST << 1.
        if ((type == olRecursMonthNth || type == olRecursYearNth) && SUCCEEDED(pattern->get_Instance(&value)) &&
            value >= 1 && value <= 5)
            PimRepeatRule_setInt(rule, PIM_RR_WEEK_IN_MONTH,
                                 value == 5 ? PIM_RR_LAST : PIM_RR_FIRST << (value - 1));
        long noEnd = VARIANT_TRUE;
        DATE end = 0;
        PimDateFields endFields{};
        // The rule gets a count or an end date but not both, with the same precedence that
        // PutRecurrence applies.
        if (SUCCEEDED(pattern->get_Occurrences(&value)) && value > 0)
            PimRepeatRule_setInt(rule, PIM_RR_COUNT, static_cast<int32_t>(value));
        else if (SUCCEEDED(pattern->get_NoEndDate(&noEnd)) && noEnd != VARIANT_TRUE &&
                 SUCCEEDED(pattern->get_PatternEndDate(&end)) && PimDateToFields(end, &endFields))
            PimRepeatRule_setEnd(rule, PIM_RR_END, &endFields);
        IExceptions* exceptions = nullptr;
        int count = 0;
        if (SUCCEEDED(pattern->get_Exceptions(&exceptions)) && exceptions) {
            if (SUCCEEDED(exceptions->get_Count(&count))) {
                // The exceptions count from 1, like the item collections.
                for (int i = 1; i <= count; ++i) {
                    IException* exception = nullptr;
                    DATE date = 0;
                    VARIANT_BOOL deleted = VARIANT_FALSE;
                    PimDateFields fields{};
                    // Just deleted occurrences become exception dates; changed ones are passed
                    // over. The original date is taken because it names the place in the series.
                    if (SUCCEEDED(exceptions->Item(i, &exception)) && exception &&
                        SUCCEEDED(exception->get_Deleted(&deleted)) && deleted == VARIANT_TRUE &&
                        SUCCEEDED(exception->get_OriginalDate(&date)) && PimDateToFields(date, &fields))
                        PimRepeatRule_addExceptDate(rule, &fields);
                    // Stands outside the condition above, since the exception may have been
                    // fetched although one of the later calls failed.
                    if (exception)
                        exception->Release();
                }
            }
            exceptions->Release();
        }
        // Ownership of the rule passes to the target here, so this function must not free it on
        // this path.
        PimItem_adoptRepeatRule(target, rule);
    } else {
        PimRepeatRule_free(rule);
    }
    pattern->Release();
}

}  // namespace

// Fails only on the checks or a wrong item type. Properties that cannot be read are left out or
// come as empty texts, and the result is still ZV_PIM_OK.
int32_t PimContactReadItem(PimConnection* connection, IUnknown* item, PimItem* target)
{
    int32_t status = Check(connection, PIM_LIST_CONTACT, false);
    if (status != ZV_PIM_OK)
        return status;
    IContact* contact = As<IContact>(item, IID_IContact);
    if (!contact)
        return ZV_PIM_FAILED;
    for (const ArrayRow& row : kArrayRows) {
        PimStringArray array{};
        for (int32_t i = 0; i < row.size; ++i) {
            // Elements without a property or text still get an entry, as the position is the
            // element's index: the suffix at 4 would slip to 3 if the gap before it were skipped.
            std::u16string text = row.get[i] ? Read(contact, row.get[i]) : u"";
            KmPimAddStringArrayEntry(&array, text.empty() ? nullptr : text.data(),
                                     static_cast<int32_t>(text.size()));
        }
        KmPimAddStringArrayValue(target, row.field, row.attributes, &array);
        KmPimClearStringArray(&array);
    }
    // Put together from the name parts, so that PimContactSetItem can later recognise it as
    // unchanged.
    AddText(target, PIM_CONTACT_FORMATTED_NAME, 0, FormattedName(contact));
    // A contact without a birthday gets none: "now" here would be saved as
    // its birthday at the next commit.
    DATE birthday = 0;
    if (SUCCEEDED(contact->get_Birthday(&birthday)))
        AddDate(target, PIM_CONTACT_BIRTHDAY, birthday);
    for (const ContactRow& row : kContactRows) {
        std::u16string text = Read(contact, row.get);
        // An empty property adds no value, so the field appears as unset and not as an empty
        // string.
        if (text.empty())
            continue;
        TraceLog_PrintfA(TRACE_INFO, "PimContactReadItem", __LINE__, false, false, "%s = %s\n", row.label,
                         Narrow(text).c_str());
        AddText(target, row.field, row.attributes, text);
    }
    ReadCategories(contact, target);
    long oid = 0;
    if (SUCCEEDED(contact->get_Oid(&oid)))
        AddUid(target, PIM_CONTACT_UID, static_cast<uint32_t>(oid));
    contact->Release();
    return ZV_PIM_OK;
}

// The order matters: the NAME parts go first, as the formatted name is then compared with what the
// contact holds. The changes are committed by Save; a property that fails before it is traced and
// skipped.
int32_t PimContactSetItem(PimConnection* connection, IUnknown* item, PimItem* source)
{
    int32_t status = Check(connection, PIM_LIST_CONTACT, true);
    if (status != ZV_PIM_OK)
        return status;
    IContact* contact = As<IContact>(item, IID_IContact);
    if (!contact)
        return ZV_PIM_FAILED;
    for (const ArrayRow& row : kArrayRows) {
        // Each address row writes the ADDRESS value carrying its attribute;
        // NAME has one value.
        const PimStringArray* array = nullptr;
        // Goes through the field's values until the getter reports that there is no further one.
        for (int32_t index = 0;; ++index) {
            uint32_t attributes = 0;
            const PimStringArray* value = nullptr;
            if (KmPimGetStringArrayValue(source, row.field, index, &attributes, &value) != 0)
                break;
            // NAME has no attribute and takes the first value. An address marked WORK matches the
            // WorkAddress row; the other rows then find no value and leave their properties alone.
            if (row.attributes == 0 || (attributes & row.attributes) != 0) {
                array = value;
                break;
            }
        }
        // Three bounds apply: no matching value, the row's size, and a source array shorter than
        // the row.
        for (int32_t i = 0; array && i < row.size && i < array->count; ++i) {
            const PimString* entry = array->entries[i];
            // An empty element does not clear its property; the stored text stays.
            if (row.put[i] && entry && entry->chars && entry->length > 0)
                Put(contact, row.put[i], entry->chars, entry->length);
        }
    }
    // A formatted name that is just the name parts joined, as the reader
    // made it, is not split again: "Ann Lee Jr." would come back as first,
    // middle and last name.
    const PimString* formatted = StringValue(source, PIM_CONTACT_FORMATTED_NAME, 0, nullptr);
    // Tells whether the formatted name carries news. If it equals the parts now in the contact,
    // splitting it could only damage them.
    if (formatted && formatted->chars && formatted->length > 0 &&
        std::u16string(formatted->chars, static_cast<size_t>(formatted->length)) != FormattedName(contact)) {
        std::vector<std::u16string> pieces;
        StringUtil::Tokenize(formatted->chars, formatted->length, u' ', true, pieces);
        // Row n - 1 gives the property for each of n words. The places a row does not fill are
        // null and match no setter below.
        static const ContactPut kParts[4][4] = {
            {&IContact::put_FirstName},
            {&IContact::put_FirstName, &IContact::put_LastName},
            {&IContact::put_FirstName, &IContact::put_MiddleName, &IContact::put_LastName},
            {&IContact::put_FirstName, &IContact::put_MiddleName, &IContact::put_LastName, &IContact::put_Suffix},
        };
        // More than four words leave the name as the NAME field wrote it,
        // rather than clearing it.
        if (!pieces.empty() && pieces.size() <= 4) {
            const ContactPut* order = kParts[pieces.size() - 1];
            // Goes through all four setters, so a part without a word is cleared. "Ann Lee" writes
            // the first and last name and empties the middle name and suffix, which may still hold
            // the former ones.
            for (ContactPut put : {&IContact::put_FirstName, &IContact::put_MiddleName, &IContact::put_LastName,
                                   &IContact::put_Suffix}) {
                const std::u16string* text = nullptr;
                // order[i] names the property for pieces[i]. The check for at most four words
                // keeps the index inside the row.
                for (size_t i = 0; i < pieces.size(); ++i)
                    if (order[i] == put)
                        text = &pieces[i];
                Put(contact, put, text ? text->data() : nullptr, text ? static_cast<int32_t>(text->size()) : 0);
            }
        }
    }
    PimDateFields birthday{};
    uint32_t attributes = 0;
    DATE date = 0;
    // A birthday that is missing, all zero or not convertible leaves the stored one as it is.
    if (KmPimGetDateFieldsValue(source, PIM_CONTACT_BIRTHDAY, 0, &attributes, &birthday) == 0 &&
        !IsZeroDate(birthday) && PimFieldsToDate(&birthday, &date)) {
        HRESULT hr = contact->put_Birthday(date);
        if (FAILED(hr))
            TraceLog_PrintfA(TRACE_WARN, "PimContactSetItem", __LINE__, false, false, "failed: hr=0x%08X\n",
                             static_cast<unsigned>(hr));
    }
    for (const ContactRow& row : kContactRows) {
        uint32_t valueAttributes = 0;
        // The row's index picks the value: the second e-mail address goes to Email2Address.
        // Without a value the property is left alone, while an empty one clears it through Put.
        const PimString* value = StringValue(source, row.field, row.index, &valueAttributes);
        if (!value)
            continue;
        // Values and rows without attributes belong together; otherwise one shared bit is enough.
        // A telephone number marked HOME and WORK is thus written to both properties.
        if ((valueAttributes & row.attributes) != 0 || (valueAttributes == 0 && row.attributes == 0))
            Put(contact, row.put, value->chars, value->length);
    }
    PutCategories(contact, source);
    HRESULT hr = contact->Save();
    if (FAILED(hr)) {
        TraceSaveFailure(hr);
        contact->Release();
        return ZV_PIM_FAILED;
    }
    long oid = 0;
    // Read after Save, since a new contact has its Oid only once it is stored. The UID is added to
    // the source, so the caller's item carries it as well.
    if (SUCCEEDED(contact->get_Oid(&oid))) {
        TraceLog_PrintfA(TRACE_INFO, "PimContactSetItem", __LINE__, false, false, "Contact UID = %08X\n",
                         static_cast<unsigned>(oid));
        AddUid(source, PIM_CONTACT_UID, static_cast<uint32_t>(oid));
    }
    contact->Release();
    return ZV_PIM_OK;
}

// ---- Events ---------------------------------------------------------------

int32_t PimEventReadItem(PimConnection* connection, IUnknown* item, PimItem* target)
{
    int32_t status = Check(connection, PIM_LIST_EVENT, false);
    if (status != ZV_PIM_OK)
        return status;
    IAppointment* event = As<IAppointment>(item, IID_IAppointment);
    if (!event)
        return ZV_PIM_FAILED;
    long minutes = 0;
    // The store counts the reminder in minutes, the model in seconds: 15 becomes 900.
    if (SUCCEEDED(event->get_ReminderMinutesBeforeStart(&minutes)))
        KmPimAddIntValue(target, PIM_EVENT_ALARM, 0, static_cast<int32_t>(minutes * 60));
    long sensitivity = 0;
    // The result goes to ClassFromSensitivity together with the value, so a failed read still adds
    // a class, PUBLIC.
    HRESULT hr = event->get_Sensitivity(&sensitivity);
    KmPimAddIntValue(target, PIM_EVENT_CLASS, 0, ClassFromSensitivity(hr, sensitivity));
    for (auto row : {std::make_pair(PIM_EVENT_END, &IAppointment::get_End),
                     std::make_pair(PIM_EVENT_START, &IAppointment::get_Start)}) {
        DATE date = 0;
        // An unreadable end or start is replaced by the current time, so that the field still gets
        // a value.
        if (FAILED((event->*row.second)(&date)))
            NowAsDate(&date);
        AddDate(target, row.first, date);
    }
    for (const auto& row : kEventRows) {
        std::u16string text = Read(event, row.get);
        if (!text.empty())
            AddText(target, row.field, 0, text);
    }
    ReadCategories(event, target);
    ReadRecurrence(event, target);
    long oid = 0;
    if (SUCCEEDED(event->get_Oid(&oid)))
        AddUid(target, PIM_EVENT_UID, static_cast<uint32_t>(oid));
    event->Release();
    return ZV_PIM_OK;
}

int32_t PimEventSetItem(PimConnection* connection, IUnknown* item, PimItem* source)
{
    int32_t status = Check(connection, PIM_LIST_EVENT, true);
    if (status != ZV_PIM_OK)
        return status;
    IAppointment* event = As<IAppointment>(item, IID_IAppointment);
    if (!event)
        return ZV_PIM_FAILED;
    int32_t alarm = 0;
    uint32_t attributes = 0;
    // Whole minutes only: 900 seconds become 15 and 90 become 1. Without an alarm value the stored
    // reminder stays.
    if (KmPimGetIntValue(source, PIM_EVENT_ALARM, 0, &attributes, &alarm) == 0)
        event->put_ReminderMinutesBeforeStart(alarm / 60);
    // Written even when the source has no class; the item then gets 0, which reads back as PUBLIC.
    event->put_Sensitivity(SensitivityFromClass(source, PIM_EVENT_CLASS));
    for (auto row : {std::make_pair(PIM_EVENT_END, &IAppointment::put_End),
                     std::make_pair(PIM_EVENT_START, &IAppointment::put_Start)}) {
        DATE date = 0;
        if (!DateValue(source, row.first, &date))
            NowAsDate(&date);
        (event->*row.second)(date);
    }
    for (const auto& row : kEventRows) {
        // A field that is not set keeps the stored text, while one set to an empty string clears
        // it.
        const PimString* value = StringValue(source, row.field, 0, nullptr);
        if (value)
            Put(event, row.put, value->chars, value->length);
    }
    PutCategories(event, source);
    // Has to follow the start written above, because a yearly rule by day of the year takes its
    // date from there, and to precede Save, which commits the pattern with the item.
    PutRecurrence(event, source);
    if (FAILED(event->Save())) {
        event->Release();
        return ZV_PIM_FAILED;
    }
    long oid = 0;
    if (SUCCEEDED(event->get_Oid(&oid)))
        AddUid(source, PIM_EVENT_UID, static_cast<uint32_t>(oid));
    event->Release();
    return ZV_PIM_OK;
}

// ---- To-dos ---------------------------------------------------------------

int32_t PimTaskReadItem(PimConnection* connection, IUnknown* item, PimItem* target)
{
    int32_t status = Check(connection, PIM_LIST_TODO, false);
    if (status != ZV_PIM_OK)
        return status;
    ITask* task = As<ITask>(item, IID_ITask);
    if (!task)
        return ZV_PIM_FAILED;
    long sensitivity = 0;
    HRESULT hr = task->get_Sensitivity(&sensitivity);
    KmPimAddIntValue(target, PIM_TODO_CLASS, 0, ClassFromSensitivity(hr, sensitivity));
    long complete = 0;
    hr = task->get_Complete(&complete);
    // VARIANT_TRUE is -1 and is compared exactly; a failed read counts as not completed.
    KmPimAddBooleanValue(target, PIM_TODO_COMPLETED, 0, SUCCEEDED(hr) && complete == VARIANT_TRUE ? 1 : 0);
    DATE date = 0;
    if (SUCCEEDED(task->get_DateCompleted(&date)))
        AddDate(target, PIM_TODO_COMPLETION_DATE, date);
    if (SUCCEEDED(task->get_DueDate(&date))) {
        PrintVariantTime(date);
        PimDateFields fields{};
        SYSTEMTIME utc{};
        SYSTEMTIME local{};
        DATE shifted = 0;
        // DUE is added only when each step of the shift succeeds, so no unshifted time gets in. In
        // a zone two hours ahead of UTC, a stored 10:00 is read as 12:00.
        if (VariantTimeToSystemTime(date, &utc) && TimeUtil::UtcToLocalSystemTime(&utc, &local) &&
            SystemTimeToVariantTime(&local, &shifted) && PimDateToFields(shifted, &fields)) {
            PrintZVPIMCalendar(&fields);
            KmPimAddDateFieldsValue(target, PIM_TODO_DUE, 0, &fields);
        }
    }
    long importance = 0;
    if (SUCCEEDED(task->get_Importance(&importance)))
        KmPimAddIntValue(target, PIM_TODO_PRIORITY, 0, static_cast<int32_t>(importance));
    for (const auto& row : kTaskRows) {
        std::u16string text = Read(task, row.get);
        if (text.empty())
            continue;
        TraceLog_PrintfA(TRACE_INFO, "PimTaskReadItem", __LINE__, false, false, "%s = %s\n", row.label,
                         Narrow(text).c_str());
        AddText(target, row.field, 0, text);
    }
    ReadCategories(task, target);
    long oid = 0;
    if (SUCCEEDED(task->get_Oid(&oid)))
        AddUid(target, PIM_TODO_UID, static_cast<uint32_t>(oid));
    task->Release();
    return ZV_PIM_OK;
}

int32_t PimTaskSetItem(PimConnection* connection, IUnknown* item, PimItem* source)
{
    int32_t status = Check(connection, PIM_LIST_TODO, true);
    if (status != ZV_PIM_OK)
        return status;
    ITask* task = As<ITask>(item, IID_ITask);
    if (!task)
        return ZV_PIM_FAILED;
    task->put_Sensitivity(SensitivityFromClass(source, PIM_TODO_CLASS));
    int32_t completed = 0;
    uint32_t attributes = 0;
    // A missing value and values other than 1 count as not completed, and that is written, so the
    // stored flag does not survive an item without this field.
    bool done = KmPimGetBooleanValue(source, PIM_TODO_COMPLETED, 0, &attributes, &completed) == 0 && completed == 1;
    task->put_Complete(done ? VARIANT_TRUE : VARIANT_FALSE);
    DATE date = 0;
    PimDateFields fields{};
    // The completion date is passed on without a zone shift, as the reader does; DUE alone is
    // shifted. A missing one leaves the stored date untouched.
    if (KmPimGetDateFieldsValue(source, PIM_TODO_COMPLETION_DATE, 0, &attributes, &fields) == 0 &&
        PimFieldsToDate(&fields, &date)) {
        TraceLog_PrintfA(TRACE_INFO, "PimTaskSetItem", __LINE__, false, false, "ZV_PIM_TODO_COMPLETION_DATE = ");
        PrintZVPIMCalendar(&fields);
        // Follows put_Complete, so the date given by the source is the last one written.
        task->put_DateCompleted(date);
    }
    // DUE was shifted to local time when read: it goes back to UTC, so a
    // read-modify-write leaves it where it was.
    if (DateValue(source, PIM_TODO_DUE, &date)) {
        SYSTEMTIME local{};
        SYSTEMTIME utc{};
        DATE stored = 0;
        // The reader's steps in reverse: 12:00 local time, two hours ahead of UTC, goes back as
        // 10:00. If a step fails the stored due date stays.
        if (VariantTimeToSystemTime(date, &local) && TimeUtil::LocalToUtcSystemTime(&local, &utc) &&
            SystemTimeToVariantTime(&utc, &stored))
            task->put_DueDate(stored);
    }
    int32_t priority = 0;
    if (KmPimGetIntValue(source, PIM_TODO_PRIORITY, 0, &attributes, &priority) == 0)
        task->put_Importance(priority);
    for (const auto& row : kTaskRows) {
        const PimString* value = StringValue(source, row.field, 0, nullptr);
        if (!value)
            continue;
        // This copy is for the trace line alone; Put receives the original characters and length.
        std::u16string text = value->chars && value->length > 0
                                  ? std::u16string(value->chars, static_cast<size_t>(value->length))
                                  : u"";
        TraceLog_PrintfA(TRACE_INFO, "PimTaskSetItem", __LINE__, false, false, "string=%s\n", Narrow(text).c_str());
        Put(task, row.put, value->chars, value->length);
    }
    PutCategories(task, source);
    if (FAILED(task->Save())) {
        task->Release();
        return ZV_PIM_FAILED;
    }
    long oid = 0;
    if (SUCCEEDED(task->get_Oid(&oid)))
        AddUid(source, PIM_TODO_UID, static_cast<uint32_t>(oid));
    task->Release();
    return ZV_PIM_OK;
}

// ---- What the searches read -----------------------------------------------

std::vector<std::u16string> PimSearchTexts(int32_t listType, IUnknown* item)
{
    // Stays empty for an unknown list type or an item without the list's interface, so a search
    // simply finds nothing in it.
    std::vector<std::u16string> out;
    // Takes the text by value and moves it into the result, dropping empty ones.
    auto keep = [&out](std::u16string text) {
        if (!text.empty())
            out.push_back(std::move(text));
    };
    if (listType == PIM_LIST_CONTACT) {
        if (IContact* contact = As<IContact>(item, IID_IContact)) {
            // The name and the three addresses come first, element by element, then the single
            // texts. Elements without a property are skipped here, since no positions have to be
            // kept.
            for (const ArrayRow& row : kArrayRows)
                for (int32_t i = 0; i < row.size; ++i)
                    if (row.get[i])
                        keep(Read(contact, row.get[i]));
            for (const ContactRow& row : kContactRows)
                keep(Read(contact, row.get));
            contact->Release();
        }
    } else if (listType == PIM_LIST_EVENT) {
        if (IAppointment* event = As<IAppointment>(item, IID_IAppointment)) {
            for (const auto& row : kEventRows)
                keep(Read(event, row.get));
            event->Release();
        }
    } else if (listType == PIM_LIST_TODO) {
        if (ITask* task = As<ITask>(item, IID_ITask)) {
            for (const auto& row : kTaskRows)
                keep(Read(task, row.get));
            task->Release();
        }
    }
    return out;
}

// Returns the stored text in one piece, with the names still separated by ", " as PutCategories
// joined them; ReadCategories is the one that splits it.
std::u16string PimCategories(int32_t listType, IUnknown* item)
{
    std::u16string out;
    if (listType == PIM_LIST_CONTACT) {
        if (IContact* contact = As<IContact>(item, IID_IContact)) {
            out = Read(contact, &IContact::get_Categories);
            contact->Release();
        }
    } else if (listType == PIM_LIST_EVENT) {
        if (IAppointment* event = As<IAppointment>(item, IID_IAppointment)) {
            out = Read(event, &IAppointment::get_Categories);
            event->Release();
        }
    } else if (listType == PIM_LIST_TODO) {
        if (ITask* task = As<ITask>(item, IID_ITask)) {
            out = Read(task, &ITask::get_Categories);
            task->Release();
        }
    }
    return out;
}

// DUE is returned without the shift to local time that PimTaskReadItem makes, so a caller has to
// compare it with a UTC value.
DATE PimTaskDate(IUnknown* item, int32_t field)
{
    DATE date = 0;
    ITask* task = As<ITask>(item, IID_ITask);
    if (!task)
        return 0;
    // Another field gives E_FAIL and thereby 0, the same answer as for a date that cannot be read.
    HRESULT hr = field == PIM_TODO_COMPLETION_DATE ? task->get_DateCompleted(&date)
                 : field == PIM_TODO_DUE           ? task->get_DueDate(&date)
                                                   : E_FAIL;
    task->Release();
    return SUCCEEDED(hr) ? date : 0;
}
