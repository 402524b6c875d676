/*
 * Forwards KmPim calls to the matching PIM model functions, passing the arguments unchanged and
 * handing back the model's result. It keeps no state and checks nothing itself, so argument
 * checks, copying and status codes all come from the model. The value calls look a field up in an
 * item by id and type, so the item must already have that field; otherwise they return
 * PIM_FIELD_MISMATCH.
 */
#include "km_pim.h"

int32_t KmPimSetString(PimString* holder, const WCHAR* chars, int32_t count)
{
    return PimString_set(holder, chars, count);
}

void KmPimClearStringArray(PimStringArray* array)
{
    PimStringArray_clear(array);
}

int32_t KmPimAddStringArrayEntry(PimStringArray* array, const WCHAR* chars, int32_t count)
{
    return PimStringArray_add(array, chars, count);
}

int32_t KmPimAddFieldDef(PimList* list, int32_t fieldId, const WCHAR* label, int32_t labelLength, int32_t dataType,
                         int32_t maxValues, uint32_t attributes)
{
    return PimFieldDefList_add(list, fieldId, label, labelLength, dataType, maxValues, attributes);
}

// The number of elements is taken from elementLabels->count, and elements must hold at least that
// many entries. arraySize is only stored, and dataType is ignored because the definition always
// becomes a PIM_TYPE_STRING_ARRAY one.
int32_t KmPimAddStringArrayFieldDef(PimList* list, int32_t fieldId, const WCHAR* label, int32_t labelLength,
                                    int32_t dataType, int32_t maxValues, uint32_t attributes,
                                    const int32_t* elements, const PimStringArray* elementLabels, int32_t arraySize)
{
    return PimFieldDefList_addStringArray(list, fieldId, label, labelLength, dataType, maxValues, attributes,
                                          elements, elementLabels, arraySize);
}

int32_t KmPimAddAttributeDef(PimList* list, int32_t attribute, const WCHAR* label, int32_t labelLength)
{
    return PimAttributeDefList_add(list, attribute, label, labelLength);
}

PimItem* KmPimCreateItem(int32_t listType)
{
    return PimItem_create(listType);
}

int32_t KmPimAddBooleanValue(PimItem* item, int32_t field, uint32_t attributes, int32_t value)
{
    return PimItem_addBooleanValue(item, field, attributes, value);
}

int32_t KmPimAddIntValue(PimItem* item, int32_t field, uint32_t attributes, int32_t value)
{
    return PimItem_addIntValue(item, field, attributes, value);
}

int32_t KmPimAddStringValue(PimItem* item, int32_t field, uint32_t attributes, const PimString* value)
{
    return PimItem_addStringValue(item, field, attributes, value);
}

int32_t KmPimAddStringArrayValue(PimItem* item, int32_t field, uint32_t attributes, const PimStringArray* value)
{
    return PimItem_addStringArrayValue(item, field, attributes, value);
}

int32_t KmPimAddDateFieldsValue(PimItem* item, int32_t field, uint32_t attributes, const PimDateFields* value)
{
    return PimItem_addDateFieldsValue(item, field, attributes, value);
}

int32_t KmPimGetBooleanValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes, int32_t* value)
{
    return PimItem_getBooleanValue(item, field, index, attributes, value);
}

int32_t KmPimGetIntValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes, int32_t* value)
{
    return PimItem_getIntValue(item, field, index, attributes, value);
}

// On success *value points into the item's own record, not at a copy. The caller must not free it
// or use it after the value is removed or the item is freed.
int32_t KmPimGetStringValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes,
                            const PimString** value)
{
    return PimItem_getStringValue(item, field, index, attributes, value);
}

int32_t KmPimGetStringArrayValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes,
                                 const PimStringArray** value)
{
    return PimItem_getStringArrayValue(item, field, index, attributes, value);
}

// Unlike the string getters, this copies the date into the caller's struct, so the result outlives
// the item.
int32_t KmPimGetDateFieldsValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes,
                                PimDateFields* value)
{
    return PimItem_getDateFieldsValue(item, field, index, attributes, value);
}

// Stores the pointer itself; PimList_free later frees the list but not the item.
int32_t KmPimAddItemToList(PimList* list, void* item)
{
    return PimList_add(list, item);
}
