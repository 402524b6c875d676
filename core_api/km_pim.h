// The service entries through which the PIM porting layer builds the model's
// records (pim_model.h): each forwards its arguments unchanged to the model
// operation of the same meaning and answers its result.
#pragma once

#include "pim_model.h"

int32_t KmPimSetString(PimString* holder, const WCHAR* chars, int32_t count);
void KmPimClearStringArray(PimStringArray* array);
int32_t KmPimAddStringArrayEntry(PimStringArray* array, const WCHAR* chars, int32_t count);
int32_t KmPimAddFieldDef(PimList* list, int32_t fieldId, const WCHAR* label, int32_t labelLength, int32_t dataType,
                         int32_t maxValues, uint32_t attributes);
// elementLabels is a string array, which KmPimAddStringArrayEntry can fill beforehand.
int32_t KmPimAddStringArrayFieldDef(PimList* list, int32_t fieldId, const WCHAR* label, int32_t labelLength,
                                    int32_t dataType, int32_t maxValues, uint32_t attributes,
                                    const int32_t* elements, const PimStringArray* elementLabels,
                                    int32_t arraySize);
int32_t KmPimAddAttributeDef(PimList* list, int32_t attribute, const WCHAR* label, int32_t labelLength);
// Takes a list type rather than a list, so the item starts out separate and is handed to a list
// through KmPimAddItemToList.
PimItem* KmPimCreateItem(int32_t listType);
// The Add calls name only the field, while the Get calls also take an index, because one field can
// hold several values.
int32_t KmPimAddBooleanValue(PimItem* item, int32_t field, uint32_t attributes, int32_t value);
int32_t KmPimAddIntValue(PimItem* item, int32_t field, uint32_t attributes, int32_t value);
int32_t KmPimAddStringValue(PimItem* item, int32_t field, uint32_t attributes, const PimString* value);
int32_t KmPimAddStringArrayValue(PimItem* item, int32_t field, uint32_t attributes, const PimStringArray* value);
int32_t KmPimAddDateFieldsValue(PimItem* item, int32_t field, uint32_t attributes, const PimDateFields* value);
// The result is the model operation's own answer; the value and its attributes come back through
// the two pointers.
int32_t KmPimGetBooleanValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes, int32_t* value);
int32_t KmPimGetIntValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes, int32_t* value);
// Yields a pointer to a const PimString instead of filling one of the caller's, so the text must
// not be changed through it.
int32_t KmPimGetStringValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes,
                            const PimString** value);
int32_t KmPimGetStringArrayValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes,
                                 const PimStringArray** value);
// Unlike the string getters, this one writes into a PimDateFields that the caller provides.
int32_t KmPimGetDateFieldsValue(PimItem* item, int32_t field, int32_t index, uint32_t* attributes,
                                PimDateFields* value);
// item is untyped, so the compiler does not catch a pointer of the wrong type here.
int32_t KmPimAddItemToList(PimList* list, void* item);
