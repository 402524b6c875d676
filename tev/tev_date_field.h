// The date field component (tag DFIE, type 10): an optional date and time
// shown as a date line and a time line (by input mode), the active line
// chosen with the up and down keys or the pen, and the porting layer's
// calendar and clock picker opened by the select key. The porting layer
// formats both lines and, while its picker is open, holds the class's paint
// slot and key handler (zv_date_time_picker.h).
//
// Record: the COMP section, then {tag DFIE, has value, year, month, day,
// hour, minute (signed bytes), input mode, picker open, active part, date
// text, time text, title} from 140.
#pragma once

#include "tev_component.h"

#include <cstdint>

enum : int32_t {
    TEV_DATE_FIELD_TYPE = 10,
    TEV_DATE_FIELD_EVENTS = 35,  // handler slots 0..34; 35 keys, 36 pointer
    TEV_DATE_FIELD_SIZE = 180,
    TEV_DATE_FIELD_TEXT_CAPACITY = 64,
};

enum TevDateFieldMode : int32_t { TEV_DATE_FIELD_DATE = 1, TEV_DATE_FIELD_TIME = 2, TEV_DATE_FIELD_DATE_TIME = 3 };

enum TevDateFieldEvent : int32_t {
    TEV_DATE_FIELD_CREATED = 29,
    TEV_DATE_FIELD_DESTROYED = 30,
    TEV_DATE_FIELD_VALUE = 31,  // year, month << 24 | day << 16 | hour << 8 | minute, has value
    TEV_DATE_FIELD_INPUT_MODE = 32,
    TEV_DATE_FIELD_ACTIVE_PART = 33,
    TEV_DATE_FIELD_TITLE = 34,
};

// The class record (row 25): handler slots, the key and pointer handlers,
// then the style words {outline normal mode, colour, outline focused mode,
// colour, focus-box stroke (1 dotted, 2 solid, 3 none), focus-box colour
// mode, colour, active-line text mode, colour, active-line fill mode,
// colour}. Colour modes: 2 the text colour, 3 the background, else the
// colour itself; an alpha of 0 is not drawn.
struct TevDateFieldClass {
    TevEventHandler handlers[TEV_DATE_FIELD_EVENTS];
    TevKeyHandler keyHandler;
    TevPointerHandler pointerHandler;
    uint32_t styles[11];
};

int32_t TevDateField_moduleInit(int32_t optionCount, const char* const* options);
int32_t TevDateField_moduleFini();

// TEV_NO_HANDLE when there is no memory.
TevHandle TevDateField_create(int32_t style);
void TevDateField_destroy(TevHandle field);

int32_t TevDateField_hasValue(TevHandle field);
// Each raises error 5 while the field has no value.
int32_t TevDateField_getYear(TevHandle field);
int32_t TevDateField_getMonth(TevHandle field);
int32_t TevDateField_getDay(TevHandle field);
int32_t TevDateField_getHour(TevHandle field);
int32_t TevDateField_getMinute(TevHandle field);
// Nothing for the stored value; an invalid value raises error 3; else
// stores and sends the value event.
void TevDateField_setDateTime(TevHandle field, int32_t year, int32_t month, int32_t day, int32_t hour,
                              int32_t minute);
// Validates and stores without an event (month and day as signed bytes).
void TevDateField_storeDateTime(TevHandle field, int32_t year, int32_t month, int32_t day, int32_t hour,
                                int32_t minute);
void TevDateField_clearValue(TevHandle field);
void TevDateField_setInputMode(TevHandle field, int32_t mode);
int32_t TevDateField_getInputMode(TevHandle field);
void TevDateField_setActivePart(TevHandle field, int32_t part);
int32_t TevDateField_getActivePart(TevHandle field);
// 0, or -1 (nothing changed) when the title cannot be made; no characters
// clear it.
int32_t TevDateField_setTitle(TevHandle field, const uint16_t* chars, int32_t count);
TevHandle TevDateField_getTitle(TevHandle field);
int32_t TevDateField_isPickerOpen(TevHandle field);
void TevDateField_setPickerOpen(TevHandle field, int32_t open);
// The date and time lines' text buffers.
TevHandle TevDateField_getDateText(TevHandle field);
TevHandle TevDateField_getTimeText(TevHandle field);

// Class slots: an event code below 35, and the key handler; null or another
// code raises error 3.
void TevDateField_setEventHandler(int32_t code, TevEventHandler handler);
void TevDateField_setKeyHandler(TevKeyHandler handler);

int32_t TevDateField_daysInMonth(int32_t year, int32_t month);

int32_t TevDateField_defaultEventHandler(const TevEventRecord* event);
int32_t TevDateField_defaultKeyHandler(const TevKeyRecord* key);
int32_t TevDateField_defaultPointerHandler(const TevPointerRecord* pointer);
// The select key's path: marks the picker requested and asks for it later;
// a request while one is pending is ignored.
void TevDateField_requestPicker(TevHandle field);
void TevDateField_paint(TevHandle field, int32_t graphics);
