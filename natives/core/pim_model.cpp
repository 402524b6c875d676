/*
 * Builds, changes and frees the in-memory records for PIM items, their typed values, the
 * definitions that describe them and event repeat rules. An item gets fields first, then values:
 * each typed call wraps its input in a small data struct, and AddValue or SetValue finds the
 * field, checks the data and copies it before touching the item. Pointer arrays grow through
 * Append and mostly shrink through RemoveAt. Memory comes from Allocate, whose test limit is the
 * only global state that changes. Creators assign just some members, so the allocator has to
 * deliver zeroed blocks.
 */
#include "pim_model.h"
#include "pim_model_testing.h"

#include "km_service.h"
#include "mx_sections.h"

#include <climits>
#include <cstring>
#include <type_traits>

namespace {

// Countdown consulted by Allocate, so that tests can make a chosen allocation fail and exercise
// the cleanup paths.
struct PimAllocationLimit {
    // Allocations left before the next one fails; -1 when none fails.
    int32_t remaining;
};

}  // namespace

// Starts at -1, so no allocation is refused until a test sets a limit.
MX_VMDATA(PimAllocationLimit, g_pimAllocationLimit) = {-1};

// A count of 2 lets two allocations through and refuses the third and all later ones, because the
// counter then rests at 0. Passing -1 lifts the limit again.
void PimModel_failAllocationsAfterForTest(int32_t count)
{
    g_pimAllocationLimit.remaining = count;
}

namespace {

void* Allocate(int32_t size)
{
    // Zero is tested before the countdown so that the counter stops there. Were it to slip from 0
    // to -1, the limit would switch itself off after one refusal.
    if (g_pimAllocationLimit.remaining == 0)
        return nullptr;
    if (g_pimAllocationLimit.remaining > 0)
        --g_pimAllocationLimit.remaining;
    return KmMemAllocPointer(size);
}

void Free(void* pointer)
{
    KmMemFreePointer(pointer);
}

// No constructor runs here, so default member initializers in T would have no effect. Callers free
// or count members they never assigned, for example the entries and count of a new PimList, and
// therefore depend on the block being zeroed.
template <typename T>
T* AllocateRecord()
{
    return static_cast<T*>(Allocate(static_cast<int32_t>(sizeof(T))));
}

// Exact-size pointer arrays: the grown copy is made before anything changes,
// so a failed growth leaves the array as it was.
int32_t Append(void*** entries, int32_t* count, void* entry)
{
    auto** grown = static_cast<void**>(Allocate(static_cast<int32_t>(sizeof(void*)) * (*count + 1)));
    // On failure the entry still belongs to the caller, which has to free it. Once PIM_OK is
    // returned, the array holds it.
    if (!grown)
        return PIM_NO_MEMORY;
    // An empty array may have a null block, and memcpy must not be given a null source even for
    // zero bytes.
    if (*count > 0)
        std::memcpy(grown, *entries, sizeof(void*) * *count);
    grown[*count] = entry;
    Free(*entries);
    *entries = grown;
    ++*count;
    return PIM_OK;
}

// Removing never fails: without memory for the smaller copy the entries move
// down inside the old array, which keeps one spare slot.
void RemoveAt(void*** entries, int32_t* count, int32_t index)
{
    // Removing the last entry leaves a null block and a zero count, the same state as a fresh
    // array, and avoids a request for zero bytes. The index must already be in range, and freeing
    // the entry itself is the caller's job.
    if (*count == 1) {
        Free(*entries);
        *entries = nullptr;
        *count = 0;
        return;
    }
    if (auto** shrunk = static_cast<void**>(Allocate(static_cast<int32_t>(sizeof(void*)) * (*count - 1)))) {
        // With four entries and index 1, the first copy takes entry 0 and the second takes entries
        // 2 and 3 into slots 1 and 2.
        std::memcpy(shrunk, *entries, sizeof(void*) * index);
        std::memcpy(shrunk + index, *entries + index + 1, sizeof(void*) * (*count - index - 1));
        Free(*entries);
        *entries = shrunk;
    } else {
        // Source and destination overlap within the one block, so this has to be memmove. The
        // spare slot disappears at the next Append, which sizes its new block from the count.
        std::memmove(*entries + index, *entries + index + 1, sizeof(void*) * (*count - index - 1));
    }
    --*count;
}

// Text and length must agree: real text needs at least one character, and null text needs a count
// of 0 or below. A non-null pointer with count 0 is rejected, so empty text has to be passed as
// null.
bool ValidChars(const WCHAR* chars, int32_t count)
{
    return chars ? count >= 1 : count <= 0;
}

// A copy of count characters, or null when count < 1; *failed on exhaustion.
WCHAR* CopyChars(const WCHAR* chars, int32_t count, bool* failed)
{
    *failed = false;
    if (!chars || count < 1)
        return nullptr;
    // Exactly count characters are copied and no terminator is added, so the stored length is the
    // only thing that marks the end of the text.
    auto* copy = static_cast<WCHAR*>(Allocate(count * static_cast<int32_t>(sizeof(WCHAR))));
    if (!copy) {
        *failed = true;
        // A null result alone is ambiguous, as it also stands for empty text. Callers must look at
        // *failed to tell the two apart.
        return nullptr;
    }
    std::memcpy(copy, chars, sizeof(WCHAR) * count);
    return copy;
}

// Fills an empty holder; -4 or -2 leave it empty.
int32_t FillString(PimString* target, const WCHAR* chars, int32_t count)
{
    if (!ValidChars(chars, count))
        return PIM_INVALID_ARGUMENT;
    bool failed;
    WCHAR* copy = CopyChars(chars, count, &failed);
    if (failed)
        return PIM_NO_MEMORY;
    // The previous pointer is overwritten without being freed, which is why the target must own
    // nothing. PimString_set is the variant for a holder already in use.
    target->chars = copy;
    // The count is kept as given, so null text with length 0 stays distinguishable from null text
    // with length -1.
    target->length = count;
    return PIM_OK;
}

bool DatesEqual(const PimDateFields& a, const PimDateFields& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second && a.milliseconds == b.milliseconds;
}

// A strict order from year down to milliseconds: the first differing part decides, and equal dates
// give false in both directions, so the sort in PimRepeatRule_addExceptDate never swaps equals.
bool DateBefore(const PimDateFields& a, const PimDateFields& b)
{
    if (a.year != b.year)
        return a.year < b.year;
    if (a.month != b.month)
        return a.month < b.month;
    if (a.day != b.day)
        return a.day < b.day;
    if (a.hour != b.hour)
        return a.hour < b.hour;
    if (a.minute != b.minute)
        return a.minute < b.minute;
    if (a.second != b.second)
        return a.second < b.second;
    return a.milliseconds < b.milliseconds;
}

}  // namespace

// ---- Strings and lists ---------------------------------------------------------

PimString* PimString_create()
{
    auto* holder = AllocateRecord<PimString>();
    // A new holder has null text and length -1, which differs from a holder set to null text with
    // count 0.
    if (holder)
        holder->length = -1;
    return holder;
}

void PimString_free(PimString* holder)
{
    if (!holder)
        return;
    Free(holder->chars);
    Free(holder);
}

int32_t PimString_set(PimString* holder, const WCHAR* chars, int32_t count)
{
    if (!holder || !ValidChars(chars, count))
        return PIM_INVALID_ARGUMENT;
    bool failed;
    // The copy is taken before the old text is freed. A failed allocation thus leaves the holder
    // as it was, and chars may even point into the holder's own text.
    WCHAR* copy = CopyChars(chars, count, &failed);
    if (failed)
        return PIM_NO_MEMORY;
    Free(holder->chars);
    holder->chars = copy;
    holder->length = count;
    return PIM_OK;
}

// Adds a copy of the text as a new entry. Null text is accepted and yields an entry without
// characters, which StringArrayData uses to mark holes.
int32_t PimStringArray_add(PimStringArray* array, const WCHAR* chars, int32_t count)
{
    if (!array || !ValidChars(chars, count))
        return PIM_INVALID_ARGUMENT;
    auto* entry = AllocateRecord<PimString>();
    if (!entry)
        return PIM_NO_MEMORY;
    int32_t status = FillString(entry, chars, count);
    if (status == PIM_OK)
        status = Append(reinterpret_cast<void***>(&array->entries), &array->count, entry);
    // The entry is not in the array on any failure path, so freeing it here cannot leave a
    // dangling pointer behind.
    if (status != PIM_OK)
        PimString_free(entry);
    return status;
}

// Frees the entries and their block but not the array struct, so it also suits arrays embedded in
// other records. Resetting the pointer and count leaves the array ready for new entries.
void PimStringArray_clear(PimStringArray* array)
{
    if (!array)
        return;
    for (int32_t i = 0; i < array->count; ++i)
        PimString_free(array->entries[i]);
    Free(array->entries);
    array->entries = nullptr;
    array->count = 0;
}

void PimStringArray_free(PimStringArray* array)
{
    PimStringArray_clear(array);
    Free(array);
}

// An index out of range is ignored without any report. After a removal the later entries move down
// by one.
void PimStringArray_remove(PimStringArray* array, int32_t index)
{
    if (!array || index < 0 || index >= array->count)
        return;
    PimString_free(array->entries[index]);
    RemoveAt(reinterpret_cast<void***>(&array->entries), &array->count, index);
}

PimList* PimList_create()
{
    return AllocateRecord<PimList>();
}

PimList* PimItemList_create()
{
    return AllocateRecord<PimList>();
}

// The list keeps the pointer, not a copy, and does not check for duplicates. What the pointer
// refers to must outlive its use through the list.
int32_t PimList_add(PimList* list, void* pointer)
{
    if (!list || !pointer)
        return PIM_INVALID_ARGUMENT;
    return Append(&list->entries, &list->count, pointer);
}

// Frees the pointer block and the list only. Lists whose entries are owned, such as dates and
// definitions, need their own free function or the entries leak.
void PimList_free(PimList* list)
{
    if (!list)
        return;
    Free(list->entries);
    Free(list);
}

// Stores a private copy of the date, so the caller's struct can be reused at once. Such lists must
// be released with PimDateList_clear or PimDateList_free.
int32_t PimDateList_add(PimList* list, const PimDateFields* date)
{
    if (!list || !date)
        return PIM_INVALID_ARGUMENT;
    auto* copy = AllocateRecord<PimDateFields>();
    if (!copy)
        return PIM_NO_MEMORY;
    *copy = *date;
    int32_t status = Append(&list->entries, &list->count, copy);
    if (status != PIM_OK)
        Free(copy);
    return status;
}

// Adds all the dates or none. The list is changed only after the larger block and every copy
// exist, and a count of 0 succeeds without allocating, even if dates is null.
int32_t PimDateList_addAll(PimList* list, const PimDateFields* dates, int32_t count)
{
    if (!list || count < 0 || (count > 0 && !dates))
        return PIM_INVALID_ARGUMENT;
    if (count == 0)
        return PIM_OK;
    // Keeps the byte size below within int32_t. The limit is written as a subtraction because
    // list->count + count could itself overflow. With 8-byte pointers and an empty list, the
    // largest count accepted is 268435454.
    if (count > (INT32_MAX / static_cast<int32_t>(sizeof(void*))) - list->count - 1)
        return PIM_NO_MEMORY;
    auto** grown = static_cast<void**>(Allocate(static_cast<int32_t>(sizeof(void*)) * (list->count + count)));
    if (!grown)
        return PIM_NO_MEMORY;
    for (int32_t i = 0; i < count; ++i) {
        auto* copy = AllocateRecord<PimDateFields>();
        if (!copy) {
            // Slots below list->count are still unfilled at this point, so only the copies made in
            // this call are freed, from list->count up to the one before the failure.
            for (int32_t j = 0; j < i; ++j)
                Free(grown[list->count + j]);
            Free(grown);
            return PIM_NO_MEMORY;
        }
        *copy = dates[i];
        // New dates go behind the room reserved for the old ones: with two dates in the list, the
        // first new copy lands in slot 2.
        grown[list->count + i] = copy;
    }
    // Only pointers move across, so the existing date records keep their addresses.
    if (list->count > 0)
        std::memcpy(grown, list->entries, sizeof(void*) * list->count);
    Free(list->entries);
    list->entries = grown;
    list->count += count;
    return PIM_OK;
}

void PimDateList_clear(PimList* list)
{
    if (!list)
        return;
    for (int32_t i = 0; i < list->count; ++i)
        Free(list->entries[i]);
    Free(list->entries);
    list->entries = nullptr;
    list->count = 0;
}

void PimDateList_free(PimList* list)
{
    PimDateList_clear(list);
    Free(list);
}

// ---- Definitions ---------------------------------------------------------------

namespace {

void FreeFieldDef(PimFieldDef* def)
{
    Free(def->label);
    // The cast relies on each definition of this type having been allocated as the larger record,
    // which both add functions ensure. dataType must therefore be set before this function is
    // called and must not change afterwards.
    if (def->dataType == PIM_TYPE_STRING_ARRAY) {
        auto* arrayDef = static_cast<PimStringArrayFieldDef*>(def);
        Free(arrayDef->elements);
        PimStringArray_clear(&arrayDef->elementLabels);
    }
    Free(def);
}

}  // namespace

// Appends a definition with its own copy of the label. Ids are not compared with those already in
// the list, so a repeated id gives a second definition.
int32_t PimFieldDefList_add(PimList* list, int32_t fieldId, const WCHAR* label, int32_t labelLength,
                            int32_t dataType, int32_t maxValues, uint32_t attributes)
{
    if (!list || !ValidChars(label, labelLength))
        return PIM_INVALID_ARGUMENT;
    // A STRING_ARRAY definition always has the larger record, so that the
    // element checks can rely on it; one added here supports no element.
    PimFieldDef* def = dataType == PIM_TYPE_STRING_ARRAY ? AllocateRecord<PimStringArrayFieldDef>()
                                                         : AllocateRecord<PimFieldDef>();
    if (!def)
        return PIM_NO_MEMORY;
    def->id = fieldId;
    def->dataType = dataType;
    def->maxValues = maxValues;
    def->attributes = attributes;
    // Starting from an empty holder means that a failed FillString leaves a null label and length
    // 0 in the definition, which FreeFieldDef can then release like any other.
    PimString label_{};
    int32_t status = FillString(&label_, label, labelLength);
    def->label = label_.chars;
    def->labelLength = label_.length;
    if (status == PIM_OK)
        status = Append(&list->entries, &list->count, def);
    if (status != PIM_OK)
        FreeFieldDef(def);
    return status;
}

// Builds a string array definition with its own copies of the label, the element indexes and the
// element labels. elements and elementLabels run in parallel, so elements must hold
// elementLabels->count entries.
int32_t PimFieldDefList_addStringArray(PimList* list, int32_t fieldId, const WCHAR* label, int32_t labelLength,
                                       int32_t dataType, int32_t maxValues, uint32_t attributes,
                                       const int32_t* elements, const PimStringArray* elementLabels,
                                       int32_t arraySize)
{
    if (!list || !ValidChars(label, labelLength) || !elementLabels ||
        (elementLabels->count > 0 && (!elements || !elementLabels->entries)))
        return PIM_INVALID_ARGUMENT;
    // Every label is checked before anything is allocated, so bad input returns without cleanup.
    // Null entries are refused here, whereas StringArrayData accepts them in a value.
    for (int32_t i = 0; i < elementLabels->count; ++i) {
        const PimString* entry = elementLabels->entries[i];
        if (!entry || !ValidChars(entry->chars, entry->length))
            return PIM_INVALID_ARGUMENT;
    }
    auto* def = AllocateRecord<PimStringArrayFieldDef>();
    if (!def)
        return PIM_NO_MEMORY;
    def->id = fieldId;
    def->dataType = PIM_TYPE_STRING_ARRAY;
    def->maxValues = maxValues;
    def->attributes = attributes;
    // arraySize is recorded as given. The loops here and in PimFieldDef_supportsElement go by the
    // number of labels instead.
    def->arraySize = arraySize;
    PimString label_{};
    int32_t status = FillString(&label_, label, labelLength);
    def->label = label_.chars;
    def->labelLength = label_.length;
    if (status == PIM_OK && elementLabels->count > 0) {
        def->elements = static_cast<int32_t*>(
            Allocate(elementLabels->count * static_cast<int32_t>(sizeof(int32_t))));
        if (def->elements)
            std::memcpy(def->elements, elements, sizeof(int32_t) * elementLabels->count);
        else
            status = PIM_NO_MEMORY;
    }
    // The status in the loop condition stops the copying at the first failure. FreeFieldDef then
    // releases the labels copied so far, along with the elements.
    for (int32_t i = 0; status == PIM_OK && i < elementLabels->count; ++i)
        status = PimStringArray_add(&def->elementLabels, elementLabels->entries[i]->chars,
                                    elementLabels->entries[i]->length);
    if (status == PIM_OK)
        status = Append(&list->entries, &list->count, def);
    if (status != PIM_OK)
        FreeFieldDef(def);
    (void)dataType;
    return status;
}

// Searches the stored element indexes for the given one. With elements 0 and 3, index 3 gives 1
// and index 1 gives 0. A null definition or one of another type supports nothing.
int32_t PimFieldDef_supportsElement(const PimFieldDef* def, int32_t index)
{
    if (!def || def->dataType != PIM_TYPE_STRING_ARRAY)
        return 0;
    auto* arrayDef = static_cast<const PimStringArrayFieldDef*>(def);
    for (int32_t i = 0; i < arrayDef->elementLabels.count; ++i)
        if (arrayDef->elements[i] == index)
            return 1;
    return 0;
}

// Fields refer to definitions by pointer, so no item may go on using a definition once it has been
// cleared from here.
void PimFieldDefList_clear(PimList* list)
{
    if (!list)
        return;
    for (int32_t i = 0; i < list->count; ++i)
        FreeFieldDef(static_cast<PimFieldDef*>(list->entries[i]));
    Free(list->entries);
    list->entries = nullptr;
    list->count = 0;
}

void PimFieldDefList_free(PimList* list)
{
    PimFieldDefList_clear(list);
    Free(list);
}

int32_t PimAttributeDefList_add(PimList* list, int32_t attribute, const WCHAR* label, int32_t labelLength)
{
    if (!list || !ValidChars(label, labelLength))
        return PIM_INVALID_ARGUMENT;
    auto* def = AllocateRecord<PimAttributeDef>();
    if (!def)
        return PIM_NO_MEMORY;
    def->attribute = attribute;
    PimString label_{};
    int32_t status = FillString(&label_, label, labelLength);
    def->label = label_.chars;
    def->labelLength = label_.length;
    if (status == PIM_OK)
        status = Append(&list->entries, &list->count, def);
    // Since the definition never reached the list, its label and record are freed here by hand.
    if (status != PIM_OK) {
        Free(def->label);
        Free(def);
    }
    return status;
}

void PimAttributeDefList_clear(PimList* list)
{
    if (!list)
        return;
    for (int32_t i = 0; i < list->count; ++i) {
        auto* def = static_cast<PimAttributeDef*>(list->entries[i]);
        Free(def->label);
        Free(def);
    }
    Free(list->entries);
    list->entries = nullptr;
    list->count = 0;
}

void PimAttributeDefList_free(PimList* list)
{
    PimAttributeDefList_clear(list);
    Free(list);
}

// ---- Values --------------------------------------------------------------------

namespace {

// Frees what a value record owns, not the record.
void FreeValueData(int32_t dataType, void* value)
{
    switch (dataType) {
    case PIM_TYPE_BINARY: Free(static_cast<PimBinaryValue*>(value)->bytes); break;
    case PIM_TYPE_STRING: Free(static_cast<PimStringValue*>(value)->string.chars); break;
    case PIM_TYPE_STRING_ARRAY: PimStringArray_clear(&static_cast<PimStringArrayValue*>(value)->array); break;
    default: break;
    }
}

// Releases each value's data, then its record, then the pointer block and the field. The
// definition is left alone because the field only borrows it.
void FreeField(PimField* field)
{
    for (int32_t i = 0; i < field->valueCount; ++i) {
        FreeValueData(field->dataType, field->values[i]);
        Free(field->values[i]);
    }
    Free(field->values);
    Free(field);
}

// A field that is missing and a field of another type both give PIM_FIELD_MISMATCH. *field is
// written only on success. The type check is what makes the later casts of value records valid.
int32_t FindTyped(PimItem* item, int32_t fieldId, int32_t dataType, PimField** field)
{
    if (!item)
        return PIM_INVALID_ARGUMENT;
    PimField* found = PimItem_findField(item, fieldId);
    if (!found || found->dataType != dataType)
        return PIM_FIELD_MISMATCH;
    *field = found;
    return PIM_OK;
}

// Adds the index check to FindTyped. The pointer returned is the record held by the field, so
// writing through it changes the item.
int32_t FindValue(PimItem* item, int32_t fieldId, int32_t dataType, int32_t index, void** value)
{
    PimField* field = nullptr;
    int32_t status = FindTyped(item, fieldId, dataType, &field);
    if (status != PIM_OK)
        return status;
    if (index < 0 || index >= field->valueCount)
        return PIM_INDEX_OUT_OF_RANGE;
    *value = field->values[index];
    return PIM_OK;
}

// Value data of one type, filled into a value record. Fill makes the copies
// (leaving the record's data empty on failure); the record's attributes word
// is set by the caller.
struct BinaryData {
    int32_t length;
    const uint8_t* bytes;
    using Record = PimBinaryValue;
    static constexpr int32_t kType = PIM_TYPE_BINARY;
    // Null bytes are accepted only with length 0, and a negative length never is.
    int32_t Check() const { return length >= 0 && (bytes || length == 0) ? PIM_OK : PIM_INVALID_ARGUMENT; }
    int32_t Fill(Record* record) const
    {
        record->length = length;
        record->bytes = nullptr;
        // A length of 0 stores null bytes even when the caller passed a pointer, so an empty value
        // owns no memory.
        if (bytes && length > 0) {
            record->bytes = static_cast<uint8_t*>(Allocate(length));
            if (!record->bytes)
                return PIM_NO_MEMORY;
            std::memcpy(record->bytes, bytes, length);
        }
        return PIM_OK;
    }
};

// Serves both BOOLEAN and INT, which is why the type is a member here rather than a constant. The
// value is stored as given, with no reduction of booleans to 0 or 1.
struct IntData {
    int32_t type;
    int32_t value;
    using Record = PimIntValue;
    int32_t Check() const { return PIM_OK; }
    int32_t Fill(Record* record) const
    {
        record->value = value;
        return PIM_OK;
    }
};

struct DateData {
    int64_t millis;
    using Record = PimDateValue;
    static constexpr int32_t kType = PIM_TYPE_DATE;
    int32_t Check() const { return PIM_OK; }
    int32_t Fill(Record* record) const
    {
        // Splits the 64 bits into two words, shifting as unsigned so that negative times keep
        // their bit pattern. A value of 4294967301 becomes high 1 and low 5, while -1 sets every
        // bit in both. PimItem_getDateValue joins them again.
        record->high = static_cast<int32_t>(static_cast<uint64_t>(millis) >> 32);
        record->low = static_cast<uint32_t>(millis);
        return PIM_OK;
    }
};

struct StringData {
    const PimString* value;
    using Record = PimStringValue;
    static constexpr int32_t kType = PIM_TYPE_STRING;
    int32_t Check() const
    {
        return value && ValidChars(value->chars, value->length) ? PIM_OK : PIM_INVALID_ARGUMENT;
    }
    int32_t Fill(Record* record) const
    {
        record->string = {};
        return FillString(&record->string, value->chars, value->length);
    }
};

// The caller leaves def null; AddValue and SetValue fill it in from the field before calling Fill.
// Without a definition every non-null entry is copied.
struct StringArrayData {
    const PimStringArray* value;
    const PimFieldDef* def;
    using Record = PimStringArrayValue;
    static constexpr int32_t kType = PIM_TYPE_STRING_ARRAY;
    int32_t Check() const
    {
        if (!value || value->count < 0 || (value->count > 0 && !value->entries))
            return PIM_INVALID_ARGUMENT;
        for (int32_t i = 0; i < value->count; ++i) {
            const PimString* entry = value->entries[i];
            // A null entry passes the check, since Fill turns it into a hole.
            if (entry && !ValidChars(entry->chars, entry->length))
                return PIM_INVALID_ARGUMENT;
        }
        return PIM_OK;
    }
    int32_t Fill(Record* record) const
    {
        record->array = {};
        for (int32_t i = 0; i < value->count; ++i) {
            const PimString* entry = value->entries[i];
            // Elements the definition does not support are stored as holes.
            bool copy = entry && (!def || PimFieldDef_supportsElement(def, i));
            // A hole is an entry with null text and length -1. It keeps later entries at their
            // index: for three strings and a definition with elements 0 and 2, the result is the
            // first string, a hole and the third string. A definition made by PimFieldDefList_add
            // has no elements, so everything becomes a hole.
            int32_t status = copy ? PimStringArray_add(&record->array, entry->chars, entry->length)
                                  : PimStringArray_add(&record->array, nullptr, -1);
            if (status != PIM_OK) {
                // Part of the array may already be copied. It must be released here because
                // SetValue returns on a failed Fill without freeing its scratch record.
                PimStringArray_clear(&record->array);
                return status;
            }
        }
        return PIM_OK;
    }
};

struct DateFieldsData {
    const PimDateFields* value;
    using Record = PimDateFieldsValue;
    static constexpr int32_t kType = PIM_TYPE_DATE_FIELDS;
    int32_t Check() const { return value ? PIM_OK : PIM_INVALID_ARGUMENT; }
    int32_t Fill(Record* record) const
    {
        record->date = *value;
        return PIM_OK;
    }
};

// Gives the field type that the data must match. IntData has no kType, so the non-template
// overload below is chosen for it and reads the type from the object.
template <typename Data>
int32_t TypeOf(const Data&)
{
    return Data::kType;
}
int32_t TypeOf(const IntData& data)
{
    return data.type;
}

// CLASS takes CONFIDENTIAL, PRIVATE or PUBLIC; a to-do's PRIORITY 0-9.
int32_t CheckInt(const PimItem* item, int32_t fieldId, int32_t value)
{
    bool isClass = (item->listType == PIM_LIST_CONTACT && fieldId == PIM_CONTACT_CLASS) ||
                   (item->listType == PIM_LIST_EVENT && fieldId == PIM_EVENT_CLASS) ||
                   (item->listType == PIM_LIST_TODO && fieldId == PIM_TODO_CLASS);
    // The range test depends on CONFIDENTIAL and PUBLIC being the lowest and highest of the class
    // constants. Other integer fields take any value.
    if (isClass && (value < PIM_CLASS_CONFIDENTIAL || value > PIM_CLASS_PUBLIC))
        return PIM_INVALID_ARGUMENT;
    if (item->listType == PIM_LIST_TODO && fieldId == PIM_TODO_PRIORITY && (value < 0 || value > 9))
        return PIM_INVALID_ARGUMENT;
    return PIM_OK;
}

// Appends a value to a field after checking, in this order, the field's type, its maximum and the
// data. Nothing is allocated until all checks pass, and the item changes only in the final Append.
template <typename Data>
int32_t AddValue(PimItem* item, int32_t fieldId, uint32_t attributes, Data data)
{
    PimField* field = nullptr;
    int32_t status = FindTyped(item, fieldId, TypeOf(data), &field);
    if (status != PIM_OK)
        return status;
    // A maximum of -1 means no limit, as does a field without a definition. With a maximum of 2
    // and two values present, the third add returns PIM_INDEX_OUT_OF_RANGE.
    if (field->def && field->def->maxValues != -1 && field->valueCount >= field->def->maxValues)
        return PIM_INDEX_OUT_OF_RANGE;
    if ((status = data.Check()) != PIM_OK)
        return status;
    if constexpr (std::is_same_v<Data, IntData>) {
        // IntData also carries booleans, and the class and priority ranges apply to INT fields
        // alone.
        if (data.type == PIM_TYPE_INT && (status = CheckInt(item, fieldId, data.value)) != PIM_OK)
            return status;
    }
    if constexpr (std::is_same_v<Data, StringArrayData>)
        data.def = field->def;
    auto* record = AllocateRecord<typename Data::Record>();
    if (!record)
        return PIM_NO_MEMORY;
    record->attributes = attributes;
    status = data.Fill(record);
    if (status == PIM_OK)
        status = Append(&field->values, &field->valueCount, record);
    if (status != PIM_OK) {
        // Reached when either Fill or Append failed. After a failed Fill the record owns nothing,
        // while after a failed Append it holds a full copy that has to go with it.
        FreeValueData(TypeOf(data), record);
        Free(record);
    }
    return status;
}

// The new data is made in a scratch record first; the old value's data is
// freed only once the copy exists.
template <typename Data>
int32_t SetValue(PimItem* item, int32_t fieldId, int32_t index, uint32_t attributes, Data data)
{
    void* value = nullptr;
    int32_t status = FindValue(item, fieldId, TypeOf(data), index, &value);
    if (status != PIM_OK)
        return status;
    if ((status = data.Check()) != PIM_OK)
        return status;
    if constexpr (std::is_same_v<Data, IntData>) {
        if (data.type == PIM_TYPE_INT && (status = CheckInt(item, fieldId, data.value)) != PIM_OK)
            return status;
    }
    // The lookup cannot return null here, as FindValue has just found this field.
    if constexpr (std::is_same_v<Data, StringArrayData>)
        data.def = PimItem_findField(item, fieldId)->def;
    typename Data::Record scratch{};
    if ((status = data.Fill(&scratch)) != PIM_OK)
        return status;
    auto* record = static_cast<typename Data::Record*>(value);
    // Only the data is replaced and the record keeps its address. A pointer from
    // PimItem_getStringValue therefore shows the new text, though a chars pointer taken from it
    // earlier is dead. Passing a value read from this same slot works, since its copy already
    // exists.
    FreeValueData(TypeOf(data), record);
    scratch.attributes = attributes;
    *record = scratch;
    return PIM_OK;
}

// Record has to be the struct that belongs to dataType; the compiler cannot check this because
// values are held as void pointers. On failure neither output is written.
template <typename Record>
int32_t GetRecord(PimItem* item, int32_t fieldId, int32_t dataType, int32_t index, uint32_t* attributes,
                  Record** record)
{
    if (!attributes)
        return PIM_INVALID_ARGUMENT;
    void* value = nullptr;
    int32_t status = FindValue(item, fieldId, dataType, index, &value);
    if (status != PIM_OK)
        return status;
    *record = static_cast<Record*>(value);
    *attributes = (*record)->attributes;
    return PIM_OK;
}

// BOOLEAN and INT share their record.
int32_t GetIntLike(PimItem* item, int32_t field, int32_t dataType, int32_t index, uint32_t* attributes,
                   int32_t* value)
{
    PimIntValue* record = nullptr;
    if (!value)
        return PIM_INVALID_ARGUMENT;
    int32_t status = GetRecord(item, field, dataType, index, attributes, &record);
    if (status == PIM_OK)
        *value = record->value;
    return status;
}

// Frees the data, then the record, then closes the gap. Later values move down, so after index 1
// of three is removed, the former index 2 is found at 1. Callers removing several should start
// with the highest index.
int32_t RemoveFrom(PimField* field, int32_t index)
{
    if (!field)
        return PIM_INVALID_ARGUMENT;
    if (index < 0 || index >= field->valueCount)
        return PIM_INDEX_OUT_OF_RANGE;
    void* value = field->values[index];
    FreeValueData(field->dataType, value);
    Free(value);
    RemoveAt(&field->values, &field->valueCount, index);
    return PIM_OK;
}

}  // namespace

// ---- Items -----------------------------------------------------------------------

PimItem* PimItem_create(int32_t listType)
{
    // Events get the larger record that has room for the repeat rule pointers. Later casts to
    // PimEventItem trust listType alone, so it must not be changed after creation.
    PimItem* item = listType == PIM_LIST_EVENT ? AllocateRecord<PimEventItem>() : AllocateRecord<PimItem>();
    if (item)
        item->listType = listType;
    return item;
}

// Frees everything the item owns, but does not take the item out of any PimList that holds it. A
// null item is reported as an error, unlike in the other free functions.
int32_t PimItem_free(PimItem* item)
{
    if (!item)
        return PIM_INVALID_ARGUMENT;
    PimStringArray_clear(&item->categories);
    for (int32_t i = 0; i < item->fieldCount; ++i)
        FreeField(item->fields[i]);
    Free(item->fields);
    // Only the adopted rule is freed. One attached with PimItem_setRepeatRule remains the caller's
    // to free.
    if (item->listType == PIM_LIST_EVENT)
        PimRepeatRule_free(static_cast<PimEventItem*>(item)->ownedRule);
    Free(item);
    return PIM_OK;
}

// Gives the item an empty field. The definition is borrowed, not copied, and AddValue reads it
// later, so it has to stay alive as long as the item is used. It may be null, which means no limit
// and no element filter.
int32_t PimItem_addField(PimItem* item, int32_t fieldId, int32_t dataType, PimFieldDef* def)
{
    if (!item)
        return PIM_INVALID_ARGUMENT;
    auto* field = AllocateRecord<PimField>();
    if (!field)
        return PIM_NO_MEMORY;
    field->id = fieldId;
    field->dataType = dataType;
    field->def = def;
    int32_t status = Append(reinterpret_cast<void***>(&item->fields), &item->fieldCount, field);
    if (status != PIM_OK)
        Free(field);
    return status;
}

// Returns the first field with this id. PimItem_addField does not refuse a repeated id, but a
// second field with the same id would not be found from here.
PimField* PimItem_findField(const PimItem* item, int32_t fieldId)
{
    if (!item)
        return nullptr;
    for (int32_t i = 0; i < item->fieldCount; ++i)
        if (item->fields[i]->id == fieldId)
            return item->fields[i];
    return nullptr;
}

int32_t PimItem_addCategory(PimItem* item, const WCHAR* chars, int32_t count)
{
    if (!item)
        return PIM_INVALID_ARGUMENT;
    return PimStringArray_add(&item->categories, chars, count);
}

void PimItem_removeCategory(PimItem* item, int32_t index)
{
    if (item)
        PimStringArray_remove(&item->categories, index);
}

PimRepeatRule* PimItem_getRepeatRule(const PimItem* item)
{
    if (!item || item->listType != PIM_LIST_EVENT)
        return nullptr;
    return static_cast<const PimEventItem*>(item)->repeatRule;
}

// Attaches a rule without taking ownership: the caller keeps it alive while the item refers to it.
// A rule adopted earlier stays in ownedRule and is freed with the item or at the next adoption.
int32_t PimItem_setRepeatRule(PimItem* item, PimRepeatRule* rule)
{
    if (!item || item->listType != PIM_LIST_EVENT)
        return PIM_INVALID_ARGUMENT;
    static_cast<PimEventItem*>(item)->repeatRule = rule;
    return PIM_OK;
}

int32_t PimItem_adoptRepeatRule(PimItem* item, PimRepeatRule* rule)
{
    if (!item || item->listType != PIM_LIST_EVENT)
        return PIM_INVALID_ARGUMENT;
    auto* event = static_cast<PimEventItem*>(item);
    // Adopting the rule already owned must not free it, or both pointers would refer to released
    // memory. Adopting null frees the owned rule and leaves the event without one.
    if (event->ownedRule != rule)
        PimRepeatRule_free(event->ownedRule);
    event->ownedRule = rule;
    event->repeatRule = rule;
    return PIM_OK;
}

int32_t PimItem_addBinaryValue(PimItem* item, int32_t field, uint32_t attributes, int32_t length,
                               const uint8_t* bytes)
{
    return AddValue(item, field, attributes, BinaryData{length, bytes});
}

int32_t PimItem_setBinaryValue(PimItem* item, int32_t field, int32_t index, uint32_t attributes, int32_t length,
                               const uint8_t* bytes)
{
    return SetValue(item, field, index, attributes, BinaryData{length, bytes});
}

// *bytes points at the stored data and is null for an empty value. It is valid until the value is
// set again or removed, or the item is freed.
int32_t PimItem_getBinaryValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes, int32_t* length,
                               const uint8_t** bytes)
{
    PimBinaryValue* record = nullptr;
    if (!length || !bytes)
        return PIM_INVALID_ARGUMENT;
    int32_t status = GetRecord(item, field, PIM_TYPE_BINARY, index, attributes, &record);
    if (status == PIM_OK) {
        *length = record->length;
        *bytes = record->bytes;
    }
    return status;
}

int32_t PimItem_addBooleanValue(PimItem* item, int32_t field, uint32_t attributes, int32_t value)
{
    return AddValue(item, field, attributes, IntData{PIM_TYPE_BOOLEAN, value});
}

int32_t PimItem_setBooleanValue(PimItem* item, int32_t field, int32_t index, uint32_t attributes, int32_t value)
{
    return SetValue(item, field, index, attributes, IntData{PIM_TYPE_BOOLEAN, value});
}

int32_t PimItem_getBooleanValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes, int32_t* value)
{
    return GetIntLike(item, field, PIM_TYPE_BOOLEAN, index, attributes, value);
}

// The time comes by pointer, so null can be rejected here before it is read; DateData then carries
// a plain number.
int32_t PimItem_addDateValue(PimItem* item, int32_t field, uint32_t attributes, const int64_t* millis)
{
    if (!millis)
        return PIM_INVALID_ARGUMENT;
    return AddValue(item, field, attributes, DateData{*millis});
}

int32_t PimItem_setDateValue(PimItem* item, int32_t field, int32_t index, uint32_t attributes,
                             const int64_t* millis)
{
    if (!millis)
        return PIM_INVALID_ARGUMENT;
    return SetValue(item, field, index, attributes, DateData{*millis});
}

int32_t PimItem_getDateValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes, int64_t* millis)
{
    PimDateValue* record = nullptr;
    if (!millis)
        return PIM_INVALID_ARGUMENT;
    int32_t status = GetRecord(item, field, PIM_TYPE_DATE, index, attributes, &record);
    // Rejoins the two halves in unsigned arithmetic: high 1 and low 5 give 4294967301, and the
    // bits of a negative time come back unchanged.
    if (status == PIM_OK)
        *millis = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(record->high)) << 32) |
                                       record->low);
    return status;
}

int32_t PimItem_addIntValue(PimItem* item, int32_t field, uint32_t attributes, int32_t value)
{
    return AddValue(item, field, attributes, IntData{PIM_TYPE_INT, value});
}

int32_t PimItem_setIntValue(PimItem* item, int32_t field, int32_t index, uint32_t attributes, int32_t value)
{
    return SetValue(item, field, index, attributes, IntData{PIM_TYPE_INT, value});
}

int32_t PimItem_getIntValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes, int32_t* value)
{
    return GetIntLike(item, field, PIM_TYPE_INT, index, attributes, value);
}

int32_t PimItem_addStringValue(PimItem* item, int32_t field, uint32_t attributes, const PimString* value)
{
    return AddValue(item, field, attributes, StringData{value});
}

int32_t PimItem_setStringValue(PimItem* item, int32_t field, int32_t index, uint32_t attributes,
                               const PimString* value)
{
    return SetValue(item, field, index, attributes, StringData{value});
}

// Hands out the address of the string inside the record, so nothing is allocated. The pointer dies
// when the value is removed or the item is freed.
int32_t PimItem_getStringValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes,
                               const PimString** value)
{
    PimStringValue* record = nullptr;
    if (!value)
        return PIM_INVALID_ARGUMENT;
    int32_t status = GetRecord(item, field, PIM_TYPE_STRING, index, attributes, &record);
    if (status == PIM_OK)
        *value = &record->string;
    return status;
}

int32_t PimItem_addStringArrayValue(PimItem* item, int32_t field, uint32_t attributes, const PimStringArray* value)
{
    return AddValue(item, field, attributes, StringArrayData{value, nullptr});
}

int32_t PimItem_setStringArrayValue(PimItem* item, int32_t field, int32_t index, uint32_t attributes,
                                    const PimStringArray* value)
{
    return SetValue(item, field, index, attributes, StringArrayData{value, nullptr});
}

// The array returned belongs to the item and can contain holes, so a reader must expect entries
// with null text and length -1.
int32_t PimItem_getStringArrayValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes,
                                    const PimStringArray** value)
{
    PimStringArrayValue* record = nullptr;
    if (!value)
        return PIM_INVALID_ARGUMENT;
    int32_t status = GetRecord(item, field, PIM_TYPE_STRING_ARRAY, index, attributes, &record);
    if (status == PIM_OK)
        *value = &record->array;
    return status;
}

int32_t PimItem_addDateFieldsValue(PimItem* item, int32_t field, uint32_t attributes, const PimDateFields* value)
{
    return AddValue(item, field, attributes, DateFieldsData{value});
}

int32_t PimItem_setDateFieldsValue(PimItem* item, int32_t field, int32_t index, uint32_t attributes,
                                   const PimDateFields* value)
{
    return SetValue(item, field, index, attributes, DateFieldsData{value});
}

int32_t PimItem_getDateFieldsValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes,
                                   PimDateFields* value)
{
    PimDateFieldsValue* record = nullptr;
    if (!value)
        return PIM_INVALID_ARGUMENT;
    int32_t status = GetRecord(item, field, PIM_TYPE_DATE_FIELDS, index, attributes, &record);
    if (status == PIM_OK)
        *value = record->date;
    return status;
}

// A missing field gives PIM_FIELD_MISMATCH, while the PimField functions called below report a
// null field as PIM_INVALID_ARGUMENT. All four end in RemoveFrom, which picks the cleanup from the
// field's own type.
int32_t PimItem_removeValue(PimItem* item, int32_t fieldId, int32_t index)
{
    if (!item)
        return PIM_INVALID_ARGUMENT;
    PimField* field = PimItem_findField(item, fieldId);
    if (!field)
        return PIM_FIELD_MISMATCH;
    switch (field->dataType) {
    case PIM_TYPE_BINARY: return PimField_removeBinaryValue(field, index);
    case PIM_TYPE_STRING: return PimField_removeStringValue(field, index);
    case PIM_TYPE_STRING_ARRAY: return PimField_removeStringArrayValue(field, index);
    default: return PimField_removeValue(field, index);
    }
}

int32_t PimField_removeBinaryValue(PimField* field, int32_t index)
{
    return RemoveFrom(field, index);
}

int32_t PimField_removeValue(PimField* field, int32_t index)
{
    return RemoveFrom(field, index);
}

int32_t PimField_removeStringValue(PimField* field, int32_t index)
{
    return RemoveFrom(field, index);
}

int32_t PimField_removeStringArrayValue(PimField* field, int32_t index)
{
    return RemoveFrom(field, index);
}

// On success the attribute word itself is returned in place of PIM_OK; on failure the status code
// is.
int32_t PimItem_getAttributes(PimItem* item, int32_t fieldId, int32_t index)
{
    if (!item)
        return PIM_INVALID_ARGUMENT;
    uint32_t attributes = 0;
    int32_t status = PimField_getAttributes(PimItem_findField(item, fieldId), index, &attributes);
    return status == PIM_OK ? static_cast<int32_t>(attributes) : status;
}

// Works for any value type without knowing it, by reading the first word of the record. Every
// value struct must therefore keep its attributes as its first member.
int32_t PimField_getAttributes(const PimField* field, int32_t index, uint32_t* attributes)
{
    if (!attributes)
        return PIM_INVALID_ARGUMENT;
    if (!field)
        return PIM_FIELD_MISMATCH;
    if (index < 0 || index >= field->valueCount)
        return PIM_INDEX_OUT_OF_RANGE;
    *attributes = *static_cast<const uint32_t*>(field->values[index]);
    return PIM_OK;
}

// ---- Repeat rules ------------------------------------------------------------

namespace {

// Ties a field code to the rule member that stores it and to the flag that says it has been set.
// The member pointer lets one setter and one getter serve all the integer fields.
struct RuleWord {
    int32_t code;
    int32_t PimRepeatRule::*word;
    uint32_t flag;
};

// A new integer field needs a row here to be reachable through PimRepeatRule_setInt and
// PimRepeatRule_getInt. The end date is absent because it is not an integer and has its own pair
// of functions.
constexpr RuleWord kRuleWords[] = {
    {PIM_RR_FREQUENCY, &PimRepeatRule::frequency, PIM_RR_HAS_FREQUENCY},
    {PIM_RR_DAY_IN_MONTH, &PimRepeatRule::dayInMonth, PIM_RR_HAS_DAY_IN_MONTH},
    {PIM_RR_DAY_IN_WEEK, &PimRepeatRule::dayInWeek, PIM_RR_HAS_DAY_IN_WEEK},
    {PIM_RR_DAY_IN_YEAR, &PimRepeatRule::dayInYear, PIM_RR_HAS_DAY_IN_YEAR},
    {PIM_RR_MONTH_IN_YEAR, &PimRepeatRule::monthInYear, PIM_RR_HAS_MONTH_IN_YEAR},
    {PIM_RR_WEEK_IN_MONTH, &PimRepeatRule::weekInMonth, PIM_RR_HAS_WEEK_IN_MONTH},
    {PIM_RR_COUNT, &PimRepeatRule::count, PIM_RR_HAS_COUNT},
    {PIM_RR_INTERVAL, &PimRepeatRule::interval, PIM_RR_HAS_INTERVAL},
};

const RuleWord* FindRuleWord(int32_t code)
{
    for (const RuleWord& word : kRuleWords)
        if (word.code == code)
            return &word;
    return nullptr;
}

}  // namespace

PimRepeatRule* PimRepeatRule_create()
{
    return AllocateRecord<PimRepeatRule>();
}

void PimRepeatRule_free(PimRepeatRule* rule)
{
    if (!rule)
        return;
    // The exception list is embedded in the rule, so its dates and block are cleared and the list
    // itself goes with the rule.
    PimDateList_clear(&rule->exceptDates);
    Free(rule);
}

// Makes an independent copy with its own exception dates. Null comes back both for a null rule and
// when memory runs out.
PimRepeatRule* PimRepeatRule_clone(const PimRepeatRule* rule)
{
    if (!rule)
        return nullptr;
    PimRepeatRule* copy = PimRepeatRule_create();
    if (!copy)
        return nullptr;
    *copy = *rule;
    // The struct copy above also copied the list's pointer. It must be reset before anything is
    // added or freed, or the copy would release dates that belong to the original.
    copy->exceptDates = {};
    for (int32_t i = 0; i < rule->exceptDates.count; ++i) {
        if (PimDateList_add(&copy->exceptDates, static_cast<PimDateFields*>(rule->exceptDates.entries[i])) !=
            PIM_OK) {
            PimRepeatRule_free(copy);
            return nullptr;
        }
    }
    return copy;
}

// An unknown code gives PIM_FIELD_MISMATCH and changes nothing. The value is not range checked.
// Setting the flag is what makes the field readable, so a field set to 0 differs from one never
// set.
int32_t PimRepeatRule_setInt(PimRepeatRule* rule, int32_t code, int32_t value)
{
    if (!rule)
        return PIM_INVALID_ARGUMENT;
    const RuleWord* word = FindRuleWord(code);
    if (!word)
        return PIM_FIELD_MISMATCH;
    rule->*word->word = value;
    rule->flags |= word->flag;
    return PIM_OK;
}

int32_t PimRepeatRule_getInt(const PimRepeatRule* rule, int32_t code, int32_t* value)
{
    if (!rule || !value)
        return PIM_INVALID_ARGUMENT;
    const RuleWord* word = FindRuleWord(code);
    if (!word)
        return PIM_FIELD_MISMATCH;
    // An unset field is reported without touching *value, so callers must not read it unless the
    // result is PIM_OK.
    if (!(rule->flags & word->flag))
        return PIM_FIELD_NOT_SET;
    *value = rule->*word->word;
    return PIM_OK;
}

// Accepts only PIM_RR_END. Any other code counts as a bad argument here, not as a field mismatch.
int32_t PimRepeatRule_setEnd(PimRepeatRule* rule, int32_t code, const PimDateFields* end)
{
    if (!rule || !end || code != PIM_RR_END)
        return PIM_INVALID_ARGUMENT;
    rule->end = *end;
    rule->flags |= PIM_RR_HAS_END;
    return PIM_OK;
}

int32_t PimRepeatRule_getEnd(const PimRepeatRule* rule, int32_t code, PimDateFields* end)
{
    if (!rule || !end || code != PIM_RR_END)
        return PIM_INVALID_ARGUMENT;
    if (!(rule->flags & PIM_RR_HAS_END))
        return PIM_FIELD_NOT_SET;
    *end = rule->end;
    return PIM_OK;
}

// Keeps the exception dates sorted and free of repeats. Adding a date already present succeeds and
// changes nothing, and when memory runs out the list stays as it was.
int32_t PimRepeatRule_addExceptDate(PimRepeatRule* rule, const PimDateFields* date)
{
    if (!rule || !date)
        return PIM_INVALID_ARGUMENT;
    PimList& dates = rule->exceptDates;
    for (int32_t i = 0; i < dates.count; ++i)
        if (DatesEqual(*static_cast<PimDateFields*>(dates.entries[i]), *date))
            return PIM_OK;
    int32_t status = PimDateList_add(&dates, date);
    if (status != PIM_OK)
        return status;
    // Exchange sort: the lists are short and already sorted but for the new
    // last entry.
    for (int32_t i = 0; i < dates.count; ++i)
        for (int32_t j = i + 1; j < dates.count; ++j)
            if (DateBefore(*static_cast<PimDateFields*>(dates.entries[j]),
                           *static_cast<PimDateFields*>(dates.entries[i]))) {
                // Only the pointers trade places. Adding day 5 to days 3 and 7 first gives 3, 7,
                // 5; at i = 1 and j = 2 the 5 comes before the 7, and the swap gives 3, 5, 7.
                void* swap = dates.entries[i];
                dates.entries[i] = dates.entries[j];
                dates.entries[j] = swap;
            }
    return PIM_OK;
}

// A date that is not in the list is no error; the call still returns PIM_OK.
int32_t PimRepeatRule_removeExceptDate(PimRepeatRule* rule, const PimDateFields* date)
{
    if (!rule || !date)
        return PIM_INVALID_ARGUMENT;
    PimList& dates = rule->exceptDates;
    for (int32_t i = 0; i < dates.count; ++i) {
        if (DatesEqual(*static_cast<PimDateFields*>(dates.entries[i]), *date)) {
            // The date record is freed first because RemoveAt drops only the pointer. Leaving the
            // loop at the first match is enough, since PimRepeatRule_addExceptDate stores no date
            // twice.
            Free(dates.entries[i]);
            RemoveAt(&dates.entries, &dates.count, i);
            break;
        }
    }
    return PIM_OK;
}

PimFrequencyTable* PimFrequencyTable_create()
{
    return AllocateRecord<PimFrequencyTable>();
}

void PimFrequencyTable_free(PimFrequencyTable* table)
{
    if (!table)
        return;
    // The rows are part of the table, but each one's fields array is a separate block and has to
    // be freed before the table.
    for (auto& row : table->rows)
        Free(row.fields);
    Free(table);
}
