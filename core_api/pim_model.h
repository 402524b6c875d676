// The native form of personal-information data: items of the three list
// types with their typed, multi-valued fields, category names, the field and
// attribute definitions a list publishes, and event repeat rules with their
// exception dates and their expansion into dates. The PIM natives build and
// read these records for Java objects (which hold their addresses in int
// fields); the PIM porting layer fills items from the device store, reads
// items it writes back and publishes each list's definitions into them.
//
// Numbers naming fields, attributes, data types, list types and repeat-rule
// fields are those of the Java PIM API, used as plain integers (pim_ids.h).
//
// Every record and array lives in the VM's native memory (KmMemAllocPointer)
// and every array is exact-size. Operations return 0 or a negative PIM_
// status; a failed operation leaves its records as they were. VM execution
// thread only.
#pragma once

#include "pim_ids.h"

#include <windows.h>

#include <cstdint>

enum : int32_t {
    PIM_OK = 0,
    PIM_NO_MEMORY = -2,
    PIM_INVALID_ARGUMENT = -4,
    PIM_INDEX_OUT_OF_RANGE = -13,  // also: the field's maximum number of values reached
    PIM_FIELD_MISMATCH = -14,      // field absent or of another type; unknown repeat-rule field
    PIM_FIELD_NOT_SET = -18,       // repeat-rule field not set
};

// Presence flags of a repeat rule's words.
enum : uint32_t {
    PIM_RR_HAS_COUNT = 0x1,
    PIM_RR_HAS_DAY_IN_MONTH = 0x2,
    PIM_RR_HAS_DAY_IN_WEEK = 0x4,
    PIM_RR_HAS_DAY_IN_YEAR = 0x8,
    PIM_RR_HAS_FREQUENCY = 0x10,
    PIM_RR_HAS_INTERVAL = 0x20,
    PIM_RR_HAS_MONTH_IN_YEAR = 0x40,
    PIM_RR_HAS_WEEK_IN_MONTH = 0x80,
    PIM_RR_HAS_END = 0x100,
};

// UTF-16 characters (owned, not terminated). Length -1: no string; 0: empty.
struct PimString {
    WCHAR* chars;
    int32_t length;
};

// Entries may be holes: no characters with length -1 or 0.
struct PimStringArray {
    int32_t count;
    PimString** entries;
};

// A date as calendar fields; month counts from 0 (0 = January).
struct PimDateFields {
    int32_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t milliseconds;
};

// Field-definition, attribute-definition, item and date lists.
struct PimList {
    int32_t count;
    void** entries;
};

struct PimFieldDef {
    int32_t id;
    WCHAR* label;
    int32_t labelLength;
    int32_t dataType;
    int32_t maxValues;  // -1 unlimited
    uint32_t attributes;
};

// The definition of a STRING_ARRAY field.
struct PimStringArrayFieldDef : PimFieldDef {
    int32_t arraySize;
    int32_t* elements;  // supported element indices, one per label
    PimStringArray elementLabels;
};

struct PimAttributeDef {
    int32_t attribute;
    WCHAR* label;
    int32_t labelLength;
};

struct PimRepeatRule {
    int32_t count;
    int32_t dayInMonth;
    int32_t dayInWeek;
    int32_t dayInYear;
    int32_t frequency;
    int32_t interval;
    int32_t monthInYear;
    int32_t weekInMonth;
    PimDateFields end;
    PimList exceptDates;  // owned PimDateFields, ascending, no two equal
    uint32_t flags;
};

// One field of an item; every value record begins with its attributes word.
struct PimField {
    int32_t id;
    int32_t dataType;
    PimFieldDef* def;  // not owned; null for fields a reader made
    int32_t valueCount;
    void** values;
};

struct PimItem {
    int32_t listType;
    int32_t fieldCount;
    PimField** fields;
    PimStringArray categories;
};

// The record of an event: a rule set by the natives belongs to its Java
// repeat-rule object; one a reader made (the store's recurrence, an
// imported RRULE) has no such object, so the item owns it.
struct PimEventItem : PimItem {
    PimRepeatRule* repeatRule;
    PimRepeatRule* ownedRule;
};

// Value records by data type.
struct PimBinaryValue {
    uint32_t attributes;
    int32_t length;
    uint8_t* bytes;
};
struct PimIntValue {  // BOOLEAN and INT
    uint32_t attributes;
    int32_t value;
};
struct PimDateValue {
    uint32_t attributes;
    int32_t high;
    uint32_t low;
};
struct PimStringValue {
    uint32_t attributes;
    PimString string;
};
struct PimStringArrayValue {
    uint32_t attributes;
    PimStringArray array;
};
struct PimDateFieldsValue {
    uint32_t attributes;
    PimDateFields date;
};

// The repeat-rule fields a list supports per frequency: YEARLY, MONTHLY,
// WEEKLY, DAILY in that order.
struct PimFrequencyTable {
    struct Row {
        int32_t count;
        int32_t* fields;
    } rows[4];
};

static_assert(sizeof(PimDateFields) == 12);
static_assert(sizeof(PimItem) == 20 || sizeof(void*) != 4);
static_assert(sizeof(PimRepeatRule) == 56 || sizeof(void*) != 4);

// ---- Strings and lists ---------------------------------------------------------

PimString* PimString_create();
void PimString_free(PimString* holder);
// Characters with count < 1, or none with count >= 1, give -4; none with
// count <= 0 store no characters and that count.
int32_t PimString_set(PimString* holder, const WCHAR* chars, int32_t count);

int32_t PimStringArray_add(PimStringArray* array, const WCHAR* chars, int32_t count);
void PimStringArray_clear(PimStringArray* array);
void PimStringArray_free(PimStringArray* array);
void PimStringArray_remove(PimStringArray* array, int32_t index);

PimList* PimList_create();
PimList* PimItemList_create();
int32_t PimList_add(PimList* list, void* pointer);
// Frees the entry array (not the entries) and the header.
void PimList_free(PimList* list);

int32_t PimDateList_add(PimList* list, const PimDateFields* date);
// Appends copies of `count` dates with one growth of the list; on exhaustion
// the list is as it was.
int32_t PimDateList_addAll(PimList* list, const PimDateFields* dates, int32_t count);
void PimDateList_clear(PimList* list);
void PimDateList_free(PimList* list);

// ---- Definitions ---------------------------------------------------------------

int32_t PimFieldDefList_add(PimList* list, int32_t fieldId, const WCHAR* label, int32_t labelLength,
                            int32_t dataType, int32_t maxValues, uint32_t attributes);
int32_t PimFieldDefList_addStringArray(PimList* list, int32_t fieldId, const WCHAR* label, int32_t labelLength,
                                       int32_t dataType, int32_t maxValues, uint32_t attributes,
                                       const int32_t* elements, const PimStringArray* elementLabels,
                                       int32_t arraySize);
int32_t PimFieldDef_supportsElement(const PimFieldDef* def, int32_t index);
void PimFieldDefList_clear(PimList* list);
void PimFieldDefList_free(PimList* list);
int32_t PimAttributeDefList_add(PimList* list, int32_t attribute, const WCHAR* label, int32_t labelLength);
void PimAttributeDefList_clear(PimList* list);
void PimAttributeDefList_free(PimList* list);

// ---- Items -----------------------------------------------------------------------

// List type 2 gets the event form (a PimEventItem with no rule).
PimItem* PimItem_create(int32_t listType);
int32_t PimItem_free(PimItem* item);
int32_t PimItem_addField(PimItem* item, int32_t fieldId, int32_t dataType, PimFieldDef* def);
PimField* PimItem_findField(const PimItem* item, int32_t fieldId);
int32_t PimItem_addCategory(PimItem* item, const WCHAR* chars, int32_t count);
void PimItem_removeCategory(PimItem* item, int32_t index);
// The event's rule, or null for a null item and items of other lists.
PimRepeatRule* PimItem_getRepeatRule(const PimItem* item);
int32_t PimItem_setRepeatRule(PimItem* item, PimRepeatRule* rule);
// Makes `rule` the event's rule and the item its owner: it is freed with the
// item, or when the item adopts another one. -4 for items of other lists.
int32_t PimItem_adoptRepeatRule(PimItem* item, PimRepeatRule* rule);

int32_t PimItem_addBinaryValue(PimItem* item, int32_t field, uint32_t attributes, int32_t length,
                               const uint8_t* bytes);
int32_t PimItem_setBinaryValue(PimItem* item, int32_t field, int32_t index, uint32_t attributes, int32_t length,
                               const uint8_t* bytes);
int32_t PimItem_getBinaryValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes, int32_t* length,
                               const uint8_t** bytes);

int32_t PimItem_addBooleanValue(PimItem* item, int32_t field, uint32_t attributes, int32_t value);
int32_t PimItem_setBooleanValue(PimItem* item, int32_t field, int32_t index, uint32_t attributes, int32_t value);
int32_t PimItem_getBooleanValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes, int32_t* value);

int32_t PimItem_addDateValue(PimItem* item, int32_t field, uint32_t attributes, const int64_t* millis);
int32_t PimItem_setDateValue(PimItem* item, int32_t field, int32_t index, uint32_t attributes,
                             const int64_t* millis);
int32_t PimItem_getDateValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes, int64_t* millis);

int32_t PimItem_addIntValue(PimItem* item, int32_t field, uint32_t attributes, int32_t value);
int32_t PimItem_setIntValue(PimItem* item, int32_t field, int32_t index, uint32_t attributes, int32_t value);
int32_t PimItem_getIntValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes, int32_t* value);

int32_t PimItem_addStringValue(PimItem* item, int32_t field, uint32_t attributes, const PimString* value);
int32_t PimItem_setStringValue(PimItem* item, int32_t field, int32_t index, uint32_t attributes,
                               const PimString* value);
int32_t PimItem_getStringValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes,
                               const PimString** value);

int32_t PimItem_addStringArrayValue(PimItem* item, int32_t field, uint32_t attributes, const PimStringArray* value);
int32_t PimItem_setStringArrayValue(PimItem* item, int32_t field, int32_t index, uint32_t attributes,
                                    const PimStringArray* value);
int32_t PimItem_getStringArrayValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes,
                                    const PimStringArray** value);

int32_t PimItem_addDateFieldsValue(PimItem* item, int32_t field, uint32_t attributes, const PimDateFields* value);
int32_t PimItem_setDateFieldsValue(PimItem* item, int32_t field, int32_t index, uint32_t attributes,
                                   const PimDateFields* value);
int32_t PimItem_getDateFieldsValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes,
                                   PimDateFields* value);

// Removes value i of any type, freeing what it owns.
int32_t PimItem_removeValue(PimItem* item, int32_t field, int32_t index);
int32_t PimField_removeBinaryValue(PimField* field, int32_t index);
int32_t PimField_removeValue(PimField* field, int32_t index);  // BOOLEAN, DATE, INT, DATE_FIELDS
int32_t PimField_removeStringValue(PimField* field, int32_t index);
int32_t PimField_removeStringArrayValue(PimField* field, int32_t index);
// The attributes word of value i (non-negative), or a negative status.
int32_t PimItem_getAttributes(PimItem* item, int32_t field, int32_t index);
int32_t PimField_getAttributes(const PimField* field, int32_t index, uint32_t* attributes);

// ---- Repeat rules ------------------------------------------------------------

PimRepeatRule* PimRepeatRule_create();
void PimRepeatRule_free(PimRepeatRule* rule);
PimRepeatRule* PimRepeatRule_clone(const PimRepeatRule* rule);
int32_t PimRepeatRule_setInt(PimRepeatRule* rule, int32_t code, int32_t value);
int32_t PimRepeatRule_getInt(const PimRepeatRule* rule, int32_t code, int32_t* value);
int32_t PimRepeatRule_setEnd(PimRepeatRule* rule, int32_t code, const PimDateFields* end);
int32_t PimRepeatRule_getEnd(const PimRepeatRule* rule, int32_t code, PimDateFields* end);
int32_t PimRepeatRule_addExceptDate(PimRepeatRule* rule, const PimDateFields* date);
int32_t PimRepeatRule_removeExceptDate(PimRepeatRule* rule, const PimDateFields* date);

PimFrequencyTable* PimFrequencyTable_create();
void PimFrequencyTable_free(PimFrequencyTable* table);

// ---- Calendar arithmetic and expansion ---------------------------------------

// Day numbers: 1 January of year 1 is 366, 1 January 1970 is 719528;
// (n - 1) mod 7 is 0 for a Sunday. Months here count from 1.
// 64-bit, so every year a PimDateFields holds has one.
int64_t PimDate_dayNumber(int32_t year, int32_t month, int32_t day);
void PimDate_fromDayNumber(int64_t dayNumber, int32_t* year, int32_t* month, int32_t* day);
int32_t PimDate_isLeapYear(int32_t year);
int32_t PimDate_monthLength(int32_t year, int32_t month);
int64_t PimDate_weekStart(int32_t year, int32_t month, int32_t week);
int32_t PimDate_weeksInMonth(int32_t year, int32_t month);

// Appends to `dates` (a date list) the occurrences of `rule` for an event
// starting at `start` that lie within [beginning, ending]; 0 also when none
// does, -4 for a null argument, -2 on exhaustion (the list is then emptied).
// COUNT counts from the start; the window ends at the latest with 9999.
int32_t PimRepeatRule_dates(const PimRepeatRule* rule, const PimDateFields* start, const PimDateFields* beginning,
                            const PimDateFields* ending, PimList* dates);
