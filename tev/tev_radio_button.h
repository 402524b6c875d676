// The two list-box classes that select exactly one element: the
// radio-button list (tag RDBT, type 3; radio marks, the current item moves
// without changing the selection) and the implicit list (tag IMPL, type 7;
// plain items, selection and current item follow each other, and the
// select key always reports a choice). Both have a scroll bar and a class
// record (rows 18 and 22) with handler slots, frame colours and soft keys.
// The check-box group (tag CKBX, type 2, row 17) is the multiple-selection
// list box with check marks whose soft key 1 reads "End".
//
// Record: the list-box record, then the class's tag at 208.
#pragma once

#include "tev_list_box.h"

#include <cstdint>

enum : int32_t {
    TEV_RADIO_BUTTON_TYPE = 3,
    TEV_IMPLICIT_LIST_TYPE = 7,
    TEV_CHECK_BOX_TYPE = 2,
    TEV_CHOICE_LIST_SIZE = 212,
};

// A class record of either class.
struct TevChoiceListClass {
    TevEventHandler handlers[TEV_LIST_BOX_EVENTS];
    TevKeyHandler keyHandler;  // the inactive states (radio-button list)
    TevKeyHandler activeKeyHandler;
    TevPointerHandler pointerHandler;
    TevListBoxStyle style;
    TevListBoxSoftKeys softKeys;
};

int32_t TevRadioButton_initClass(int32_t optionCount, const char* const* options);
int32_t TevRadioButton_finiClass();
TevChoiceListClass* TevRadioButton_getClass();
TevHandle TevRadioButton_create(int32_t style);
void TevRadioButton_destroy(TevHandle handle);
int32_t TevRadioButton_dispatch(const TevEventRecord* event);
int32_t TevRadioButton_defaultHandler(const TevEventRecord* event);
int32_t TevRadioButton_keyFilter(const TevKeyRecord* key);
int32_t TevRadioButton_keyHandler(const TevKeyRecord* key);
int32_t TevRadioButton_pointerHandler(const TevPointerRecord* pointer);

int32_t TevImplicitList_initClass(int32_t optionCount, const char* const* options);
int32_t TevImplicitList_finiClass();
TevChoiceListClass* TevImplicitList_getClass();
TevHandle TevImplicitList_create(int32_t style);
void TevImplicitList_destroy(TevHandle handle);
int32_t TevImplicitList_handleEvent(const TevEventRecord* event);
int32_t TevImplicitList_defaultHandler(const TevEventRecord* event);
int32_t TevImplicitList_keyHandler(const TevKeyRecord* key);
int32_t TevImplicitList_pointerHandler(const TevPointerRecord* pointer);

int32_t TevCheckBox_initializeClass(int32_t optionCount, const char* const* options);
int32_t TevCheckBox_finalizeClass();
TevChoiceListClass* TevCheckBox_getClass();
TevHandle TevCheckBox_create(int32_t style);
void TevCheckBox_destroy(TevHandle handle);
int32_t TevCheckBox_handleEvent(const TevEventRecord* event);
int32_t TevCheckBox_defaultEventHandler(const TevEventRecord* event);
