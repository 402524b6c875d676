/*
 * Runs a PIM, file and record store demo from start to end in a single DemoPim_Step call, writing
 * what it finds to the trace. Each part opens what it needs, works through Call, which passes Java
 * parameters as raw slots, and closes it again. Most natives answer into one shared int array in
 * g_slots[kResult], read with At, so a value has to be copied out before the next native
 * overwrites it. Lists, items and rules travel as 32-bit handles that are turned back into
 * pointers to free them. DemoPim_Step registers g_slots as roots before the first part and
 * unregisters them after the last.
 */
#include "demo/demo_pim.h"

#include "demo/demo_common.h"
#include "demo/demo_suite_table.h"

#include "file_connection_natives.h"
#include "mx_native_method.h"
#include "pim_item_natives.h"
#include "pim_model.h"
#include "pim_repeat_rule_natives.h"
#include "pim_serial_natives.h"
#include "utils/trace_log.h"
#include "vmkit/standin.h"
#include "zv_file_connection.h"
#include "zv_pim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

const char kDemoPimFile[] = "root1/demo-pim.txt";

namespace {

constexpr int32_t kContactList = PIM_LIST_CONTACT;
constexpr int32_t kEventList = PIM_LIST_EVENT;
constexpr int32_t kToDoList = PIM_LIST_TODO;
constexpr int32_t kReadWrite = PIM_MODE_READ_WRITE;
constexpr int32_t kFormattedName = PIM_CONTACT_FORMATTED_NAME;
constexpr int32_t kToDoSummary = PIM_TODO_SUMMARY;
constexpr int32_t kToDoDue = PIM_TODO_DUE;
constexpr int32_t kEventStart = PIM_EVENT_START;
constexpr int32_t kEventSummary = PIM_EVENT_SUMMARY;
constexpr char kCategory[] = "Demo";
constexpr char kToDoText[] = "Call the demo contacts";
constexpr char kFileText[] = "Written by demo.Pim through FileConnection\n";

void Trace(const std::string& line)
{
    TraceLog_PrintfA(TRACE_INFO, "DemoPim", __LINE__, false, true, "demo.Pim: %s", line.c_str());
}

// Widens through uint32_t so that a negative value is not sign-extended: with 64-bit slots, -1
// becomes 0xFFFFFFFF and the upper half stays zero. Handles that are cast back to pointers pass
// through here too, so their addresses must fit in 32 bits.
uintptr_t W(int32_t value)
{
    return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}

uintptr_t O(VmkitObject object)
{
    return reinterpret_cast<uintptr_t>(object);
}

// Calls a native with its Java parameters in order, as the Java half would.
VmkitCallResult Call(const char* klass, const char* method, std::vector<uintptr_t> slots)
{
    // A failed call is traced but still returned, so the caller carries on with whatever value the
    // result holds.
    const VmkitCallResult result = vmkit::CallNativeSlots(klass, method, slots);
    if (result.status != VMKIT_CALL_RETURNED)
        TraceLog_PrintfA(TRACE_ERROR, "DemoPim", __LINE__, false, true, "%s.%s failed", klass, method);
    return result;
}

// Root slots of the Java objects kept while the MIDlet works.
enum Slot { kResult, kText, kBytes, kDate, kFrom, kTo, kWork, kSlotCount };
// The parts share these slots and overwrite each other's objects: kBytes, for one, serves exports,
// imports, the file and the record store. A value needed later must not sit in a slot that a
// called function reuses.
VmkitObject g_slots[kSlotCount];
VmkitRootBlock g_roots;

// The PIM list and item natives used here put their status in element 2, with 0 for success, and a
// handle or count in element 3. itemOfList and openOutputStream answer from element 0 instead.
int32_t At(int index)
{
    return mxNativeMethod_getArrayElement(g_slots[kResult], index);
}

VmkitObject String(const char* text)
{
    return vmkitNewStringUtf8(text);
}

std::string Utf8(VmkitObject string)
{
    if (!string)
        return "";
    // The buffer starts zeroed and the result ends at its first zero byte, so longer strings do
    // not fit whole.
    std::vector<char> text(1024);
    vmkitStringToUtf8(string, text.data(), static_cast<int32_t>(text.size()));
    return text.data();
}

// The classes the MIDlet's natives belong to, with the fields they keep.
void DeclareClasses()
{
    // The number given with each declaration below must match the length of its field array. A
    // class used by a Call belongs in both loops or in one of the single declarations and the
    // loading loop.
    const VmkitFieldSpec item[] = {{"_pItem", "I", 0}};
    const VmkitFieldSpec connection[] = {
        {"_connectionId", "I", 0}, {"_connected", "Z", 0}, {"_hResultSetIds", "I", 0}};
    const VmkitFieldSpec fields[] = {{"_pFields", "I", 0}};
    const VmkitFieldSpec model[] = {{"_hConnectionModel", "I", 0}};
    const VmkitFieldSpec stream[] = {{"_id", "I", 0}, {"_connected", "Z", 0}};
    vmkitDeclareClass(kPimItemBaseClass, nullptr, item, 1);
    vmkitDeclareClass(kPimConnectionClass, nullptr, connection, 3);
    vmkitDeclareClass(kPimFieldsClass, nullptr, fields, 1);
    vmkitDeclareClass(kFileConnectionModelClass, nullptr, model, 1);
    vmkitDeclareClass(kFileConnectionOutputClass, nullptr, stream, 2);
    for (const char* name :
         {kPimListClass, kPimItemEnumerationClass, kPimFactoryClass, kPimEventClass, kPimToDoListClass,
          kRepeatRuleClass, kCalendarEnumerationClass, kSerialFormatHandlerClass})
        vmkitDeclareClass(name, nullptr, nullptr, 0);
    for (const char* name :
         {kPimItemBaseClass, kPimConnectionClass, kPimFieldsClass, kFileConnectionModelClass,
          kFileConnectionOutputClass, kPimListClass, kPimItemEnumerationClass, kPimFactoryClass, kPimEventClass,
          kPimToDoListClass, kRepeatRuleClass, kCalendarEnumerationClass, kSerialFormatHandlerClass})
        vmkitLoadClass(name);
}

// Opens a list and loads its field definitions; false when either fails.
bool OpenList(int32_t listType, const char* name, int32_t* connection, int32_t* defs)
{
    // The outputs are written only after the open has succeeded, so callers may use them only when
    // this returns true.
    Call(kPimConnectionClass, "open", {W(0), W(listType), W(kReadWrite), O(String(name)), O(g_slots[kResult])});
    if (At(2) != 0) {
        Trace(std::string("cannot open the list ") + name + " (" + std::to_string(At(2)) + ")");
        return false;
    }
    *connection = At(3);
    *defs = Call(kPimFieldsClass, "loadDefinitions", {W(0), W(*connection), O(g_slots[kResult])}).intValue;
    // loadDefinitions answers into the same array as open, so At(2) is now its status and no
    // longer that of the open.
    return *defs != 0 && At(2) == 0;
}

void CloseList(int32_t connection, int32_t defs)
{
    // Items made from the definitions are freed by the callers before they come here, so the
    // definitions go last.
    Call(kPimConnectionClass, "close", {W(0), W(connection), O(g_slots[kResult])});
    PimFieldDefList_free(reinterpret_cast<PimList*>(W(defs)));
}

// A new item of the list's definitions filled from the store item.
int32_t ReadStoreItem(int32_t connection, int32_t defs, int32_t listType, int32_t storeItem)
{
    // The caller owns the returned item and must free it with PimItem_free. readItem overwrites
    // the result array, so the store item's handle has to be taken from it before this call.
    const int32_t item = Call(kPimFieldsClass, "newItem", {W(defs), W(listType)}).intValue;
    Call(kPimItemBaseClass, "readItem", {W(0), W(connection), W(storeItem), W(item), O(g_slots[kResult])});
    return item;
}

// Exports the item in the format and writes it to the trace, line by line,
// each after the label; the text, empty when the export failed.
std::string TraceExport(int32_t item, const char* format, const char* label)
{
    g_slots[kText] = String("UTF-8");
    Call(kPimFactoryClass, "export", {W(0), W(item), O(g_slots[kText]), O(String(format)), O(g_slots[kResult])});
    if (At(2) != 0) {
        Trace(std::string(label) + " export failed (" + std::to_string(At(2)) + ")");
        return "";
    }
    // Both values are copied out of the result array before exportBytes fetches the text itself.
    const int32_t buffer = At(3);
    const int32_t length = At(4);
    // The zeroed string just gives the array its full length; exportBytes then fills it.
    g_slots[kBytes] = mxNativeMethod_newByteArray(std::string(static_cast<size_t>(length), '\0').data(), length);
    Call(kPimFactoryClass, "exportBytes", {W(buffer), O(g_slots[kBytes])});
    const std::string text(static_cast<const char*>(mxNativeMethod_getArrayData(g_slots[kBytes])),
                           static_cast<size_t>(length));
    size_t start = 0;
    while (start < text.size()) {
        // A last line without a line end runs to the end of the text. For "A\r\nBC", end is 1 and
        // start becomes 3; then end is 5, "BC" is traced, and start becomes 7, which stops the
        // loop.
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        Trace(std::string(label) + ": " + text.substr(start, end - start));
        start = end + 2;
    }
    return text;
}

std::string DateText(VmkitObject date)
{
    // The month word counts from 0, so the words 2026, 11, 24, 9, 0 give "2026-12-24 09:00".
    const auto* w = static_cast<const int32_t*>(mxNativeMethod_getArrayData(date));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", w[0], w[1] + 1, w[2], w[3], w[4]);
    return text;
}

// Takes the month as 1 to 12 and stores it as 0 to 11, the reverse of DateText: Date(2026, 12, 20)
// stores 11. The last two words stay zero.
VmkitObject Date(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0)
{
    const int32_t words[7] = {year, month - 1, day, hour, minute, 0, 0};
    return mxNativeMethod_newIntArray(words, 7);
}

void ListContacts()
{
    int32_t connection = 0;
    int32_t defs = 0;
    if (!OpenList(kContactList, "CONTACT", &connection, &defs))
        return;
    Call(kPimListClass, "enumerateAll", {W(0), W(connection), O(g_slots[kResult])});
    // Copied at once, as the first nextItem call overwrites the result array.
    const int32_t enumeration = At(3);
    int32_t count = 0;
    for (;;) {
        Call(kPimItemEnumerationClass, "nextItem", {W(0), W(connection), W(enumeration), O(g_slots[kResult])});
        // A nonzero status ends the loop, whatever its cause; the count then covers the contacts
        // read so far.
        if (At(2) != 0)
            break;
        const int32_t storeItem = At(3);
        // ReadStoreItem is not used here, because the extra field has to be added between making
        // the item and reading it.
        const int32_t item = Call(kPimFieldsClass, "newItem", {W(defs), W(kContactList)}).intValue;
        // The list publishes no formatted name; the item carries it for the name.
        PimItem_addField(reinterpret_cast<PimItem*>(W(item)), kFormattedName, PIM_TYPE_STRING, nullptr);
        Call(kPimItemBaseClass, "readItem", {W(0), W(connection), W(storeItem), W(item), O(g_slots[kResult])});
        const std::string name = Utf8(
            Call(kPimItemBaseClass, "getString", {W(item), W(kFormattedName), W(0), O(g_slots[kResult])})
                .objectValue);
        Trace("contact: " + name);
        // Only the first contact is exported: three contacts give three names, one vCard and
        // "contacts: 3".
        if (count++ == 0)
            TraceExport(item, "VCARD/2.1", "vCard");
        PimItem_free(reinterpret_cast<PimItem*>(W(item)));
    }
    Trace("contacts: " + std::to_string(count));
    // The enumeration belongs to the connection, so it is closed first.
    Call(kPimItemEnumerationClass, "close", {W(0), W(connection), W(enumeration), O(g_slots[kResult])});
    CloseList(connection, defs);
}

void AddToDo()
{
    int32_t connection = 0;
    int32_t defs = 0;
    if (!OpenList(kToDoList, "TODO", &connection, &defs))
        return;
    const int32_t item = Call(kPimFieldsClass, "newItem", {W(defs), W(kToDoList)}).intValue;
    Call(kPimItemBaseClass, "addString", {W(item), W(kToDoSummary), W(0), O(String(kToDoText))});
    // The month counts from 0, so this is 24 December 2026 at 09:00, inside the range SearchToDos
    // asks for later.
    int32_t due[7] = {2026, 11, 24, 9, 0, 0, 0};
    Call(kPimItemBaseClass, "addDateFields", {W(item), W(kToDoDue), W(0), O(mxNativeMethod_newIntArray(due, 7))});
    Call(kPimItemBaseClass, "addToStore", {W(0), W(connection), W(item), O(g_slots[kResult])});
    // The status is read before anything else is called, and the item is freed below whether or
    // not it was stored.
    Trace(At(2) == 0 ? "to-do added" : "to-do not added (" + std::to_string(At(2)) + ")");
    PimItem_free(reinterpret_cast<PimItem*>(W(item)));
    CloseList(connection, defs);
}

// The string field of each item the enumeration gives, into the trace after
// the label; the enumeration is closed.
void TraceMatches(int32_t connection, int32_t defs, int32_t listType, int32_t field, int32_t enumeration,
                  const std::string& label)
{
    int32_t count = 0;
    for (;;) {
        Call(kPimItemEnumerationClass, "nextItem", {W(0), W(connection), W(enumeration), O(g_slots[kResult])});
        if (At(2) != 0)
            break;
        // Copied before ReadStoreItem and getString reuse the result array.
        const int32_t storeItem = At(3);
        const int32_t item = ReadStoreItem(connection, defs, listType, storeItem);
        Trace(
            label + ": " +
            Utf8(Call(kPimItemBaseClass, "getString", {W(item), W(field), W(0), O(g_slots[kResult])}).objectValue));
        ++count;
        // Each item is freed within its own round, so none is held when the enumeration is closed.
        PimItem_free(reinterpret_cast<PimItem*>(W(item)));
    }
    Trace(label + ": " + std::to_string(count) + " found");
    // The connection stays open, so the caller can run another search on it.
    Call(kPimItemEnumerationClass, "close", {W(0), W(connection), W(enumeration), O(g_slots[kResult])});
}

// A weekly rule on the weekday of the event's start, expanded into a window
// that begins after the start; its count is counted from the start, so the
// window holds what is left of the four dates.
void ExpandWeekly(int32_t item)
{
    static const char* const kWeekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
    // The caller must have put the event's start into kDate; it serves both for the weekday and as
    // the start of the expansion.
    const auto* start = static_cast<const int32_t*>(mxNativeMethod_getArrayData(g_slots[kDate]));
    // Gives 0 for Sunday to 6 for Saturday, matching kWeekdays: day numbers 1 and 8 both give 0. A
    // start on Thursday, 10 December 2026 gives 4, so the Sunday bit is shifted right by four
    // below.
    const int32_t weekday = (PimDate_dayNumber(start[0], start[1] + 1, start[2]) - 1) % 7;
    const int32_t rule = Call(kRepeatRuleClass, "create", {}).intValue;
    Call(kRepeatRuleClass, "setInt", {W(rule), W(PIM_RR_FREQUENCY), W(PIM_RR_WEEKLY)});
    // The day-in-week bits run from Sunday down to Saturday.
    Call(kRepeatRuleClass, "setInt", {W(rule), W(PIM_RR_DAY_IN_WEEK), W(PIM_RR_SUNDAY >> weekday)});
    Call(kRepeatRuleClass, "setInt", {W(rule), W(PIM_RR_COUNT), W(4)});
    Call(kPimEventClass, "setRepeatRule", {W(item), W(rule)});
    // The expansion uses the rule as the item gives it back, which also exercises getRepeatRule.
    const int32_t linked = Call(kPimEventClass, "getRepeatRule", {W(item)}).intValue;
    // These texts only feed the trace; the window itself comes from the two Date calls below, so
    // they must be changed together. With a start on 10 December the four dates are 10, 17, 24 and
    // 31 December, and the window keeps the last two.
    const std::string windowStart = "2026-12-20";
    const std::string windowEnd = "2027-01-31";
    Trace(std::string("repeat: weekly on ") + kWeekdays[weekday] + ", count 4; dates from " + windowStart + " to " +
          windowEnd);
    g_slots[kFrom] = Date(2026, 12, 20);
    g_slots[kTo] = Date(2027, 1, 31, 23, 59);
    const int32_t dates = Call(kRepeatRuleClass, "dates",
                               {W(linked), O(g_slots[kDate]), O(g_slots[kFrom]), O(g_slots[kTo])})
                              .intValue;
    // A handle of 0 means there is no date list, so there is nothing to walk or free.
    if (dates == 0) {
        Trace("repeat: no dates");
    } else {
        // Just a date array for next to overwrite; the 1970 value is not meant to be seen.
        g_slots[kWork] = Date(1970, 1, 1);
        // The cursor names the date last given, so -1 stands before the first. With two dates,
        // next is called with -1 and 0, and hasMore with 1 ends the loop.
        for (int32_t cursor = -1; Call(kCalendarEnumerationClass, "hasMore", {W(dates), W(cursor)}).intValue != 0;
             ++cursor) {
            Call(kCalendarEnumerationClass, "next", {W(dates), W(cursor), O(g_slots[kWork])});
            Trace("repeat: " + DateText(g_slots[kWork]));
        }
        PimDateList_free(reinterpret_cast<PimList*>(W(dates)));
    }
    // The item lets go of the rule before the rule is freed, so it is not left holding a freed one
    // when it is exported and freed later.
    Call(kPimEventClass, "setRepeatRule", {W(item), W(0)});
    PimRepeatRule_free(reinterpret_cast<PimRepeatRule*>(W(rule)));
}

// Reads the vCalendar text back through the serial handler and traces what
// each imported item holds.
void ImportBack(const std::string& text)
{
    int32_t status = Call(kPimFactoryClass, "importStart", {O(String("UTF-8"))}).intValue;
    // Only the last line end is cut below: "END:VCALENDAR\r\n" becomes "END:VCALENDAR". A text
    // without a line end stays whole, as substr then gets npos for its length.
    if (status == 0) {
        // The object ends with its END line; what follows would start the next.
        const std::string object = text.substr(0, text.rfind("\r\n"));
        g_slots[kBytes] = mxNativeMethod_newByteArray(object.data(), static_cast<int32_t>(object.size()));
        status = Call(kSerialFormatHandlerClass, "putBytes", {O(g_slots[kBytes])}).intValue;
        // A parsed object is the good outcome here, so it is mapped to the 0 that the later checks
        // expect.
        if (status == ZV_PIM_SERIAL_OBJECT_PARSED)
            status = 0;
    }
    // Called even after a failure, because importEnd below needs the list's handle. An earlier
    // error is kept and not replaced by this call's status.
    const int32_t list = Call(kPimFactoryClass, "importItems", {W(0), O(g_slots[kResult])}).intValue;
    if (status == 0)
        status = At(2);
    // The count is read only on success, so after a failure the loop does not run and no item is
    // collected.
    const int32_t count = status == 0 ? At(3) : 0;
    std::vector<int32_t> items;
    for (int32_t i = 0; i < count; ++i) {
        Call(kPimFactoryClass, "itemOfList", {W(list), W(i), O(g_slots[kResult])});
        // Item and list type are both taken from the array before getString below writes to it.
        const int32_t item = At(0);
        items.push_back(item);
        const bool isEvent = At(1) == kEventList;
        const std::string summary = Utf8(
            Call(kPimItemBaseClass, "getString", {W(item), W(kEventSummary), W(0), O(g_slots[kResult])})
                .objectValue);
        g_slots[kWork] = Date(1970, 1, 1);
        // getDateFields returns 0 when it has filled the array; otherwise the time is left out of
        // the trace.
        const bool haveStart =
            Call(kPimItemBaseClass, "getDateFields", {W(item), W(kEventStart), W(0), O(g_slots[kWork])}).intValue ==
            0;
        Trace(std::string("imported: ") + (isEvent ? "event " : "item ") + summary +
              (haveStart ? " at " + DateText(g_slots[kWork]) : std::string()));
    }
    // The list goes; its items are the MIDlet's, as Java items would hold them.
    Call(kPimFactoryClass, "importEnd", {W(list)});
    // The handles were gathered in the loop, since the list can no longer be asked for them after
    // importEnd.
    for (int32_t item : items)
        PimItem_free(reinterpret_cast<PimItem*>(W(item)));
    if (status != 0)
        Trace("import failed (" + std::to_string(status) + ")");
}

void ShowEvent()
{
    int32_t connection = 0;
    int32_t defs = 0;
    if (!OpenList(kEventList, "EVENT", &connection, &defs))
        return;
    Call(kPimListClass, "enumerateAll", {W(0), W(connection), O(g_slots[kResult])});
    const int32_t enumeration = At(3);
    // One nextItem call is enough, as only the first event is shown.
    Call(kPimItemEnumerationClass, "nextItem", {W(0), W(connection), W(enumeration), O(g_slots[kResult])});
    if (At(2) != 0) {
        Trace("no events");
    } else {
        const int32_t item = ReadStoreItem(connection, defs, kEventList, At(3));
        const std::string summary = Utf8(
            Call(kPimItemBaseClass, "getString", {W(item), W(kEventSummary), W(0), O(g_slots[kResult])})
                .objectValue);
        // Made before getDateFields, which fills it, and kept in kDate because ExpandWeekly reads
        // the start from there.
        g_slots[kDate] = Date(1970, 1, 1);
        if (Call(kPimItemBaseClass, "getDateFields", {W(item), W(kEventStart), W(0), O(g_slots[kDate])}).intValue ==
            0) {
            Trace("event: " + summary + " at " + DateText(g_slots[kDate]));
            ExpandWeekly(item);
        } else {
            Trace("event: " + summary + " (no start)");
        }
        // ExpandWeekly has taken its rule off the item by now, so the exported text does not carry
        // the demo's weekly rule.
        const std::string text = TraceExport(item, "VCALENDAR/1.0", "vCalendar");
        // An empty text means that the export failed and has been traced already.
        if (!text.empty())
            ImportBack(text);
        PimItem_free(reinterpret_cast<PimItem*>(W(item)));
    }
    // Reached with or without an event, so the enumeration is closed either way and before its
    // connection.
    Call(kPimItemEnumerationClass, "close", {W(0), W(connection), W(enumeration), O(g_slots[kResult])});
    CloseList(connection, defs);
}

// The to-dos of the demo's category (the store keeps the categories it was
// given; the MIDlet cannot set them), and those due in December 2026.
void SearchToDos()
{
    int32_t connection = 0;
    int32_t defs = 0;
    if (!OpenList(kToDoList, "TODO", &connection, &defs))
        return;
    Call(kPimListClass, "enumerateByCategory", {W(0), W(connection), O(String(kCategory)), O(g_slots[kResult])});
    // TraceMatches closes the enumeration, so nothing is left to close here after either branch.
    if (At(2) == 0)
        TraceMatches(connection, defs, kToDoList, kToDoSummary, At(3), std::string("category ") + kCategory);
    else
        Trace("category search failed (" + std::to_string(At(2)) + ")");
    g_slots[kFrom] = Date(2026, 12, 1);
    // The end is set to 23:59 so that to-dos due during the last day still fall within the range.
    g_slots[kTo] = Date(2026, 12, 31, 23, 59);
    Call(kPimToDoListClass, "occurrencesInRange",
         {W(0), W(connection), W(kToDoDue), O(g_slots[kFrom]), O(g_slots[kTo]), O(g_slots[kResult])});
    if (At(2) == 0)
        TraceMatches(connection, defs, kToDoList, kToDoSummary, At(3), "due 2026-12-01 to 2026-12-31");
    else
        Trace("date-range search failed (" + std::to_string(At(2)) + ")");
    CloseList(connection, defs);
}

void WriteFile()
{
    const int32_t model = Call(kFileConnectionModelClass, "newModel", {}).intValue;
    const std::string url = std::string("file:///") + kDemoPimFile;
    // The two plain zeros at index 5 and 6 are the slots of one Java long, which the next
    // statement writes. Adding a parameter before them moves that index.
    std::vector<uintptr_t> slots{
        W(model), O(String(url.c_str())), O(String(kDemoPimFile)), W(0), W(kReadWrite), 0, 0, W(0)};
    vmkitSlotsLong(&slots[5], 0);
    int32_t status = Call(kFileConnectionModelClass, "open", slots).intValue;
    if (status == 0) {
        status = Call(kFileConnectionModelClass, "createFile", {W(model)}).intValue;
        // A file left by an earlier run is no error, so the demo goes on and writes to it.
        if (status == DEV_FC_EXISTS)
            status = 0;
    }
    int32_t stream = 0;
    if (status == 0) {
        stream = Call(kFileConnectionModelClass, "openOutputStream", {O(g_slots[kResult]), W(model)}).intValue;
        // openOutputStream puts its status in element 0, while write below uses element 2.
        status = At(0);
    }
    if (status == 0) {
        const auto length = static_cast<int32_t>(std::strlen(kFileText));
        g_slots[kBytes] = mxNativeMethod_newByteArray(kFileText, length);
        // write returns a buffer that has to be handed back with freeBuffer, also when its status
        // is an error.
        const int32_t buffer = Call(kFileConnectionOutputClass, "write",
                                    {W(0), W(stream), O(g_slots[kBytes]), W(0), W(length), O(g_slots[kResult])})
                                   .intValue;
        status = At(2);
        Call(kFileConnectionOutputClass, "freeBuffer", {W(buffer)});
        const int32_t closed = Call(kFileConnectionOutputClass, "close", {W(stream)}).intValue;
        // The first error wins: the result of close counts only when the write itself went well.
        if (status == 0)
            status = closed;
    }
    // Runs on each path, so the model is closed even when the file could not be opened or created.
    Call(kFileConnectionModelClass, "close", {W(model)});
    Trace(status == 0 ? std::string("wrote ") + kDemoPimFile
                      : std::string("cannot write ") + kDemoPimFile + " (" + std::to_string(status) + ")");
}

// ---- Record store: the suite's cached store file, written in one commit
// and read back from the file. Its text counts the runs, so a run after one
// that was killed while it wrote shows whether the store came back whole.

const char kRmsFileClass[] = "com/moltra/rms/RandomAccessFile";
const char kRmsManagerClass[] = "com/moltra/rms/IndexedRecordStoreManager";
const char kAppPropertiesClass[] = "com/moltra/midlet/AppProperties";
// Written in front of the run number and checked when the record is read back, so changing it
// makes existing stores count as damaged.
constexpr char kRecordPrefix[] = "demo.Pim record, run ";
constexpr int32_t kRmsCachedStore = 1;  // the ".rs2" file, written through the commit cache
constexpr int32_t kRmsRead = 0;         // must exist
constexpr int32_t kRmsWrite = 1;        // created when missing

using demo::IsHandle;

// The store's whole text, or false when there is none or it cannot be read.
bool ReadRecordStore(const std::string& name, std::string* text)
{
    const int32_t h = Call(kRmsFileClass, "open", {O(String(name.c_str())), W(kRmsRead)}).intValue;
    if (!IsHandle(h))
        return false;
    const int32_t length = Call(kRmsFileClass, "length", {W(h)}).intValue;
    // The demo's own record is far shorter than 256 bytes, so a longer store is refused and not
    // read. An empty store is a success with an empty text.
    bool ok = length >= 0 && length <= 256;
    if (ok && length > 0) {
        g_slots[kBytes] = mxNativeMethod_newByteArray(std::string(static_cast<size_t>(length), '\0').data(),
                                                      length);
        // A short read counts as a failure, so the text is set only when it holds the whole store.
        ok = Call(kRmsFileClass, "seek", {W(h), W(0), W(0)}).intValue == 0 &&
             Call(kRmsFileClass, "read", {W(h), O(g_slots[kBytes]), W(0), W(length)}).intValue == length;
        if (ok)
            text->assign(static_cast<const char*>(mxNativeMethod_getArrayData(g_slots[kBytes])),
                         static_cast<size_t>(length));
    } else {
        text->clear();
    }
    Call(kRmsFileClass, "close", {W(h)});
    return ok;
}

// The suite that runs the MIDlet, whose record stores are the MIDlet's:
// its vendor (kWork) and name (kText) from the run's attributes, as the
// record store classes ask for them. False when the run has none.
bool RunningSuite()
{
    // Both strings stay in their slots until WriteRecordStore ends its commit. ReadRecordStore,
    // called in between, changes only kBytes.
    g_slots[kWork] = Call(kAppPropertiesClass, "getProperty", {O(String("MIDlet-Vendor"))}).objectValue;
    g_slots[kText] = Call(kAppPropertiesClass, "getProperty", {O(String("MIDlet-Name"))}).objectValue;
    return g_slots[kWork] != nullptr && g_slots[kText] != nullptr;
}

void WriteRecordStore()
{
    if (!RunningSuite()) {
        Trace("record store: the run names no suite");
        return;
    }
    const std::string name = Utf8(
        Call(kRmsManagerClass, "getStorageName", {O(g_slots[kWork]), O(g_slots[kText]), W(kRmsCachedStore)})
            .objectValue);
    // Utf8 turns a null string into an empty one, so this also covers a call that gave no name.
    if (name.empty()) {
        Trace("record store: no storage name");
        return;
    }
    // The run count of the last run that got its record through, if any.
    int run = 0;
    // A store that is missing, empty or unreadable leaves this empty and the count at 0, so the
    // next record is run 1.
    std::string before;
    if (ReadRecordStore(name, &before) && !before.empty()) {
        // Searching backwards from position 0 tests just the beginning of the text. The newline is
        // written last, so a record that was cut short lacks it. A damaged store is left as it is,
        // for a look at it.
        if (before.rfind(kRecordPrefix, 0) != 0 || before.back() != '\n') {
            Trace("record store: damaged (" + std::to_string(before.size()) + " bytes)");
            return;
        }
        // atoi stops at the newline: "demo.Pim record, run 7\n" gives 7, and run 8 is written
        // next.
        run = std::atoi(before.c_str() + std::strlen(kRecordPrefix));
    }
    const std::string record = kRecordPrefix + std::to_string(run + 1) + "\n";
    const int32_t h = Call(kRmsFileClass, "open", {O(String(name.c_str())), W(kRmsWrite)}).intValue;
    if (!IsHandle(h)) {
        Trace("record store: cannot open " + name);
        return;
    }
    Trace("record store: writing run " + std::to_string(run + 1));
    // The truncation and the write belong to one commit, so beginCommit comes before both and
    // endCommit after both.
    Call(kRmsManagerClass, "beginCommit", {O(g_slots[kWork]), O(g_slots[kText])});
    g_slots[kBytes] = mxNativeMethod_newByteArray(record.data(), static_cast<int32_t>(record.size()));
    // The chain stops at the first failure, but the commit and the file are still ended below.
    // Truncating first keeps the tail of a longer old record from staying behind the new one.
    const bool written = Call(kRmsFileClass, "truncate", {W(h), W(0)}).intValue == 0 &&
                         Call(kRmsFileClass, "seek", {W(h), W(0), W(0)}).intValue == 0 &&
                         Call(kRmsFileClass, "write",
                              {W(h), O(g_slots[kBytes]), W(0), W(static_cast<int32_t>(record.size()))})
                                 .intValue >= 0;
    Call(kRmsManagerClass, "endCommit", {O(g_slots[kWork]), O(g_slots[kText])});
    Call(kRmsFileClass, "close", {W(h)});
    std::string after;
    // The file was closed above and is opened anew, so the comparison is with what the store gives
    // back and not with the bytes in memory.
    if (written && ReadRecordStore(name, &after) && after == record)
        Trace("record store: run " + std::to_string(run + 1) + " written and read back");
    else
        Trace("record store: write failed");
}

}  // namespace

// There is no step counter, as one call does the whole demo. It has no return statement, because
// both ways out end in vmkitModelNotifyDestroyed, which does not come back.
int DemoPim_Step()
{
    // Cleared before the roots are registered, so that no object pointer from an earlier run is
    // taken for a live one.
    std::memset(g_slots, 0, sizeof g_slots);
    g_roots = VmkitRootBlock{nullptr, kSlotCount, kSlotCount, g_slots};
    vmkitRegisterRoots(&g_roots);
    DeclareClasses();
    // Made before any part runs, since At reads it and nearly all the parts pass it to their
    // natives.
    g_slots[kResult] = mxNativeMethod_newIntArray(nullptr, 8);
    if (!g_slots[kResult]) {
        // Every native the MIDlet calls answers into this array.
        demo::Fail("DemoPim", demo::kPimClass, "no memory for the result array");
        vmkitUnregisterRoots(&g_roots);
        vmkitModelNotifyDestroyed();
    }
    ListContacts();
    ShowEvent();
    // The to-do is added before the search, so that the date range can find it.
    AddToDo();
    SearchToDos();
    WriteFile();
    WriteRecordStore();
    Trace("done");
    // The roots go while the call can still do so; nothing after the next line runs.
    vmkitUnregisterRoots(&g_roots);
    vmkitModelNotifyDestroyed();
}
