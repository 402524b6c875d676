// Pocket Outlook's object model: the application object (CLSID_Application)
// with logon, the default contacts, calendar and tasks folders and items by
// object id (Oid); a folder's item collection (a snapshot from 1, and Add
// for a new unsaved item); the contact, appointment and task items with
// get and put of their properties, Save (commits and assigns the Oid),
// Delete, get_Oid and get_Categories. Texts are BSTRs the caller frees,
// dates automation DATEs, flags and numbers longs. A property that was
// never set reads as a failure (E_FAIL).
//
// The contact interface keeps the binary slot order of the device's that
// the phone-number picker calls by position: counting from QueryInterface
// as 0, the telephone numbers are the getters in slots 13 (home), 15, 16
// (business), 18 (mobile), 22 and 30 and the filed-as name the getter in
// slot 52; slots between them are declared as Slot<n> and answer E_NOTIMPL.
// The other properties follow slot 52.
#pragma once

#include <objbase.h>
#include <oleauto.h>

enum OlDefaultFolders { olFolderCalendar = 9, olFolderContacts = 10, olFolderTasks = 13 };

// {05058F23-20BE-11D2-8F18-0000F87A4335}
inline constexpr CLSID CLSID_Application = {
    0x05058F23, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};
// {05058F22-20BE-11D2-8F18-0000F87A4335}
inline constexpr IID IID_IPOutlookApp = {
    0x05058F22, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};
// {7E7C1E4A-84D3-4D64-8E57-5F3C6B1A2001}
inline constexpr IID IID_IContact = {0x7E7C1E4A, 0x84D3, 0x4D64, {0x8E, 0x57, 0x5F, 0x3C, 0x6B, 0x1A, 0x20, 0x01}};
// {7E7C1E4A-84D3-4D64-8E57-5F3C6B1A2004}
inline constexpr IID IID_IAppointment = {
    0x7E7C1E4A, 0x84D3, 0x4D64, {0x8E, 0x57, 0x5F, 0x3C, 0x6B, 0x1A, 0x20, 0x04}};
// {7E7C1E4A-84D3-4D64-8E57-5F3C6B1A2005}
inline constexpr IID IID_ITask = {0x7E7C1E4A, 0x84D3, 0x4D64, {0x8E, 0x57, 0x5F, 0x3C, 0x6B, 0x1A, 0x20, 0x05}};

struct IPOutlookItemCollection : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Count(int* count) = 0;
    // Items are numbered from 1.
    virtual HRESULT STDMETHODCALLTYPE Item(int index, IUnknown** item) = 0;
    // A new item of the folder's kind, in the store once it is saved.
    virtual HRESULT STDMETHODCALLTYPE Add(IUnknown** item) = 0;
};

struct IFolder : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Items(IPOutlookItemCollection** items) = 0;
};

struct IPOutlookApp : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Logon(long ownerWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE Logoff() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDefaultFolder(int folderType, IFolder** folder) = 0;
    // Fails for an Oid no stored item has (a deleted item's).
    virtual HRESULT STDMETHODCALLTYPE GetItemFromOid(long oid, IUnknown** item) = 0;
};

// What every item kind has.
#define POOM_ITEM_METHODS                                              \
    virtual HRESULT STDMETHODCALLTYPE Save() = 0;                      \
    virtual HRESULT STDMETHODCALLTYPE Delete() = 0;                    \
    virtual HRESULT STDMETHODCALLTYPE get_Oid(long* oid) = 0;          \
    virtual HRESULT STDMETHODCALLTYPE get_Categories(BSTR* value) = 0; \
    virtual HRESULT STDMETHODCALLTYPE put_Categories(BSTR value) = 0;
#define POOM_TEXT(name)                                            \
    virtual HRESULT STDMETHODCALLTYPE get_##name(BSTR* value) = 0; \
    virtual HRESULT STDMETHODCALLTYPE put_##name(BSTR value) = 0;
#define POOM_DATE(name)                                            \
    virtual HRESULT STDMETHODCALLTYPE get_##name(DATE* value) = 0; \
    virtual HRESULT STDMETHODCALLTYPE put_##name(DATE value) = 0;
#define POOM_LONG(name)                                            \
    virtual HRESULT STDMETHODCALLTYPE get_##name(long* value) = 0; \
    virtual HRESULT STDMETHODCALLTYPE put_##name(long value) = 0;

// clang-format off
// The contact's properties after slot 52, as (kind, name) pairs.
#define POOM_CONTACT_PROPERTIES(TEXT, DATE_)                                                                     \
    TEXT(FirstName)                                                                                              \
    TEXT(LastName) TEXT(MiddleName) TEXT(Suffix) TEXT(JobTitle) TEXT(Email1Address) TEXT(Email2Address)          \
        TEXT(Email3Address) TEXT(Body) TEXT(WebPage) TEXT(HomeTelephoneNumber) TEXT(BusinessTelephoneNumber)     \
            TEXT(MobileTelephoneNumber) TEXT(AssistantTelephoneNumber) TEXT(BusinessFaxNumber) TEXT(PagerNumber) \
                TEXT(HomeAddressStreet) TEXT(HomeAddressCity) TEXT(HomeAddressState) TEXT(HomeAddressPostalCode) \
                    TEXT(HomeAddressCountry) TEXT(BusinessAddressStreet) TEXT(BusinessAddressCity)               \
                        TEXT(BusinessAddressState) TEXT(BusinessAddressPostalCode) TEXT(BusinessAddressCountry)  \
                            TEXT(OtherAddressStreet) TEXT(OtherAddressCity) TEXT(OtherAddressState)              \
                                TEXT(OtherAddressPostalCode) TEXT(OtherAddressCountry) DATE_(Birthday)
#define POOM_APPOINTMENT_PROPERTIES(TEXT, DATE_, LONG_) \
    TEXT(Subject)                                       \
    TEXT(Location) TEXT(Body) DATE_(Start) DATE_(End) LONG_(ReminderMinutesBeforeStart) LONG_(Sensitivity)
#define POOM_TASK_PROPERTIES(TEXT, DATE_, LONG_) \
    TEXT(Subject)                                \
    TEXT(Body) DATE_(DueDate) DATE_(DateCompleted) LONG_(Complete) LONG_(Importance) LONG_(Sensitivity)

// clang-format on

#define PIM_SLOT(n) virtual HRESULT STDMETHODCALLTYPE Slot##n() = 0;
struct IContact : public IUnknown {
    PIM_SLOT(3)
    PIM_SLOT(4)
    PIM_SLOT(5)
    PIM_SLOT(6)
    PIM_SLOT(7)
    PIM_SLOT(8)
    PIM_SLOT(9)
    PIM_SLOT(10)
    PIM_SLOT(11)
    PIM_SLOT(12)
    virtual HRESULT STDMETHODCALLTYPE get_HomePhone(BSTR* number) = 0;  // 13
    PIM_SLOT(14)
    virtual HRESULT STDMETHODCALLTYPE get_Home2Phone(BSTR* number) = 0;  // 15
    virtual HRESULT STDMETHODCALLTYPE get_WorkPhone(BSTR* number) = 0;   // 16
    PIM_SLOT(17)
    virtual HRESULT STDMETHODCALLTYPE get_MobilePhone(BSTR* number) = 0;  // 18
    PIM_SLOT(19)
    PIM_SLOT(20)
    PIM_SLOT(21)
    virtual HRESULT STDMETHODCALLTYPE get_Work2Phone(BSTR* number) = 0;  // 22
    PIM_SLOT(23)
    PIM_SLOT(24)
    PIM_SLOT(25)
    PIM_SLOT(26)
    PIM_SLOT(27)
    PIM_SLOT(28)
    PIM_SLOT(29)
    virtual HRESULT STDMETHODCALLTYPE get_CarPhone(BSTR* number) = 0;  // 30
    PIM_SLOT(31)
    PIM_SLOT(32)
    PIM_SLOT(33)
    PIM_SLOT(34)
    PIM_SLOT(35)
    PIM_SLOT(36)
    PIM_SLOT(37)
    PIM_SLOT(38)
    PIM_SLOT(39)
    PIM_SLOT(40)
    PIM_SLOT(41)
    PIM_SLOT(42)
    PIM_SLOT(43)
    PIM_SLOT(44)
    PIM_SLOT(45)
    PIM_SLOT(46)
    PIM_SLOT(47)
    PIM_SLOT(48)
    PIM_SLOT(49)
    PIM_SLOT(50)
    PIM_SLOT(51)
    virtual HRESULT STDMETHODCALLTYPE get_FileAs(BSTR* name) = 0;  // 52
    virtual HRESULT STDMETHODCALLTYPE put_FileAs(BSTR name) = 0;
    POOM_ITEM_METHODS
    POOM_CONTACT_PROPERTIES(POOM_TEXT, POOM_DATE)
};
#undef PIM_SLOT

// How an appointment recurs: RecurrenceType olRecursDaily 0, olRecursWeekly 1,
// olRecursMonthly 2 (DayOfMonth), olRecursMonthNth 3 (Instance 1-4, 5 the
// last, of the DayOfWeekMask days), olRecursYearly 5 (MonthOfYear and
// DayOfMonth), olRecursYearNth 6; DayOfWeekMask olSunday 1 doubling up to
// olSaturday 64; Interval in days, weeks, months or years; the end is
// Occurrences, PatternEndDate or NoEndDate (a VARIANT_BOOL); an occurrence
// taken with GetOccurrence and deleted becomes an exception. Changes are
// kept with the appointment by its Save.
enum OlRecurrenceType {
    olRecursDaily = 0,
    olRecursWeekly = 1,
    olRecursMonthly = 2,
    olRecursMonthNth = 3,
    olRecursYearly = 5,
    olRecursYearNth = 6
};

// {7E7C1E4A-84D3-4D64-8E57-5F3C6B1A2006}
inline constexpr IID IID_IRecurrencePattern = {
    0x7E7C1E4A, 0x84D3, 0x4D64, {0x8E, 0x57, 0x5F, 0x3C, 0x6B, 0x1A, 0x20, 0x06}};

// clang-format off
#define POOM_RECURRENCE_PROPERTIES(DATE_, LONG_) \
    LONG_(RecurrenceType)                        \
    LONG_(Interval) LONG_(DayOfWeekMask) LONG_(DayOfMonth) LONG_(MonthOfYear) LONG_(Instance) LONG_(Occurrences) \
        LONG_(NoEndDate) DATE_(PatternEndDate)
// clang-format on

struct IAppointment;

// One changed occurrence of a recurring appointment; here only deleted ones.
struct IException : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_OriginalDate(DATE* date) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Deleted(VARIANT_BOOL* deleted) = 0;
};

// The exceptions of a pattern, numbered from 1, by original date.
struct IExceptions : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Count(int* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Item(int index, IException** exception) = 0;
};

struct IRecurrencePattern : public IUnknown {
    POOM_RECURRENCE_PROPERTIES(POOM_DATE, POOM_LONG)
    virtual HRESULT STDMETHODCALLTYPE get_Exceptions(IExceptions** exceptions) = 0;
    // The occurrence that starts at the date; its Delete makes it a deleted
    // exception of the pattern.
    virtual HRESULT STDMETHODCALLTYPE GetOccurrence(DATE date, IAppointment** occurrence) = 0;
};

struct IAppointment : public IUnknown {
    POOM_ITEM_METHODS
    POOM_APPOINTMENT_PROPERTIES(POOM_TEXT, POOM_DATE, POOM_LONG)
    // The appointment's pattern, made daily when it did not recur.
    virtual HRESULT STDMETHODCALLTYPE GetRecurrencePattern(IRecurrencePattern** pattern) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearRecurrencePattern() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRecurring(VARIANT_BOOL* recurring) = 0;
};

struct ITask : public IUnknown {
    POOM_ITEM_METHODS
    POOM_TASK_PROPERTIES(POOM_TEXT, POOM_DATE, POOM_LONG)
};
