// The date and time picker of the toolkit's date field: a full-screen month
// calendar or analog clock drawn into the virtual screen, which takes over
// the field's painting and keys while it is open and hands the chosen value
// back on "Save"; and the two text lines ("<DATE>" / "Wed,15 Oct 1582",
// "<TIME>" / "00:05:00 PM") the field shows.
//
// The porting layer lies below the toolkit, so the picker reaches the date
// field only through the table of field operations that the toolkit's date
// field class installs when it starts (DateFieldPeer_SetFieldOps).
//
// VM execution thread only; one picker is open at a time.
#pragma once

#include "zv_font.h"

#include <windows.h>

#include <cstdint>

// An event to the field's handler: {field, code, p1..p4}.
struct DateFieldPeerEvent {
    uint32_t field;
    int32_t code;
    int32_t p1;
    int32_t p2;
    int32_t p3;
    int32_t p4;
};
// A key to the field: {field, type (2 repeat, 3 press), key code, extra}.
struct DateFieldPeerKey {
    uint32_t field;
    int32_t type;
    int32_t keyCode;
    int32_t extra;
};
typedef int32_t (*DateFieldPeerEventHandler)(const DateFieldPeerEvent* event);
typedef int32_t (*DateFieldPeerKeyHandler)(const DateFieldPeerKey* key);

// The value of a date field (month 0..11).
struct DateFieldPeerValue {
    int32_t hasValue;
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
};

// What the picker needs of a date field; every entry is provided.
struct DateFieldPeerFieldOps {
    void (*getValue)(uint32_t field, DateFieldPeerValue* value);
    int32_t (*getActivePart)(uint32_t field);  // 1 date, 2 time
    void (*setPickerOpen)(uint32_t field, int32_t open);
    // The class's paint slot (event 14) and active key handler become the
    // picker's; restoreHandlers gives the class its defaults back.
    void (*installHandlers)(DateFieldPeerEventHandler paint, DateFieldPeerKeyHandler key);
    void (*restoreHandlers)();
    // The field class's own event handling.
    int32_t (*defaultEventHandler)(const DateFieldPeerEvent* event);
    // Validates and stores without an event (month and day as signed bytes).
    void (*storeDateTime)(uint32_t field, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute);
    // A notification {0, field, code, p1, p2} with the shared empty callback.
    void (*notify)(uint32_t field, int32_t code, int32_t p1, int32_t p2);
    // Replaces the contents of a text buffer of the field.
    void (*setText)(uint32_t buffer, const WCHAR* chars, int32_t count);
};

enum : int32_t {
    DATE_FIELD_PART_DATE = 1,
    DATE_FIELD_PART_TIME = 2,
    // The notifications the picker posts for its field.
    DATE_FIELD_NOTIFY_EDITING_ENDED = 0x10002,
    DATE_FIELD_NOTIFY_VALUE_CHANGED = 0x10005,
    DATE_FIELD_NOTIFY_DEACTIVATED = 0x10007,
    DATE_FIELD_NOTIFY_CHOICE = 0x1000a,
    // The field's value-changed event.
    DATE_FIELD_EVENT_VALUE = 31,
};

// Installed by the toolkit's date field class at its start (null at its
// stop); kept in the run's data.
void DateFieldPeer_SetFieldOps(const DateFieldPeerFieldOps* ops);

// Opens the picker for the field's active part: the clock for the time
// line, the calendar otherwise. Without a graphics context the field is told
// as if editing had ended.
void DateFieldPeer_OpenPicker(uint32_t field);
// Ends an open picker without notifications (the field was deactivated).
void DateFieldPeer_ClosePicker(uint32_t field);
// Formats part (1 date, 2 time) of the field's value into buffer.
void DateFieldPeer_UpdateText(uint32_t field, int32_t part, uint32_t buffer);

// 1 while a picker is open.
int32_t DateFieldPeer_IsOpen();

// Calendar arithmetic (month 0..11): 0 Sunday .. 6 Saturday, Julian before
// 5 October 1582 and Gregorian from then on.
int32_t DateFieldPeer_DayOfWeek(int32_t year, int32_t month, int32_t day);
int32_t DateFieldPeer_DaysInMonth(int32_t year, int32_t month);
// sin(6a degrees) x 65536 for the dial position a (0..59).
int32_t DateFieldPeer_Sine(int32_t a);
// The two lines as the field shows them; count is the number of characters
// written into text (at most 64).
int32_t DateFieldPeer_FormatText(const DateFieldPeerValue* value, int32_t part, WCHAR* text);

// The picker's state, for tests and the geometry checks.
struct DateFieldPeerState {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t selected;  // date: 0 year, 1 month, 2 day; time: 0 hour, 1 minute
    int32_t graphics;  // 0 while closed
    ZvFont* font;
    int32_t part;  // the part being picked, 0 while closed
    uint32_t field;
    int32_t radius;
    int32_t clockTop;
    int32_t clockLeft;
    int32_t gridLeft;
    int32_t calendarTop;
    int32_t headerLeft;
    int32_t cellWidth;
    int32_t calendarHeight;
    int32_t calendarWidth;
    int32_t screenHeight;
    int32_t screenWidth;
};
const DateFieldPeerState* DateFieldPeer_GetState();
