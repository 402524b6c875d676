// The list box (tag LTBX): the scrollable, framed form of the list with a
// current item moved by the up and down keys, selection by the select key
// or a tap, an optional scroll bar, "more" arrows, a two-line frame
// coloured by the interaction state and the soft-key labels of its class
// while it is active. It is abstract: the radio-button list, the implicit
// list and later classes append a section of their own and route their
// painting, keys and pointer to the operations here.
//
// Record: the list record, then {tag LTBX, subclass handler, current
// index, scroll bar, scroll bar shown, scroll policy, scroll bar side,
// scroll-bar insets top, left, right, bottom (16-bit)} from 172.
#pragma once

#include "tev_list.h"

#include <cstdint>

enum : int32_t {
    TEV_LIST_BOX_SIZE = 208,
    TEV_LIST_BOX_EVENTS = 44,
};

enum TevListBoxEvent : int32_t {
    TEV_LIST_BOX_CURRENT = 39,  // new, old
    TEV_LIST_BOX_ROWS = 40,     // n: the height of n rows
    TEV_LIST_BOX_CREATED = 42,
    TEV_LIST_BOX_DESTROYED = 43,
};

// Frame colours by interaction state: rows {not focused, focused, active},
// each {outer frame, inner frame, arrows} as {source, colour}.
struct TevListBoxStyle {
    uint32_t rows[3][3][2];
};

// The soft key that leaves the active state and labels of soft keys 1..3.
struct TevListBoxSoftKeys {
    int32_t leaveKey;
    struct {
        const uint16_t* text;
        int32_t length;
    } labels[3];
};

// Class row 16: the master frame colour table.
int32_t TevListBox_initClass(int32_t optionCount, const char* const* options);
int32_t TevListBox_finiClass();
void TevListBox_copyStyle(TevListBoxStyle* style);
// Soft key 1 labelled "Cancel" (flag 0) or "End".
void TevListBox_initSoftKeys(TevListBoxSoftKeys* softKeys, int32_t flag);

// insets: top, left, right, bottom. 1, or 0 (the list finished again)
// when the scroll bar cannot be made.
int32_t TevListBox_init(TevHandle handle, uint8_t* record, TevEventHandler subclassHandler,
                        TevKeyHandler keyHandler, TevKeyHandler activeKeyHandler, TevPointerHandler pointerHandler,
                        int32_t style, int32_t type, int32_t multiple, int32_t itemAppearance,
                        int32_t withScrollBar, const int32_t* insets);
int32_t TevListBox_initWithDefaults(TevHandle handle, uint8_t* record, TevEventHandler subclassHandler,
                                    TevKeyHandler keyHandler, TevKeyHandler activeKeyHandler,
                                    TevPointerHandler pointerHandler, int32_t style, int32_t type, int32_t multiple,
                                    int32_t itemAppearance, int32_t withScrollBar);
void TevListBox_fini(uint8_t* record);
void TevListBox_detach(TevHandle handle, uint8_t* record);

void TevListBox_setCurrent(TevHandle handle, int32_t index);
int32_t TevListBox_getCurrent(TevHandle handle);
TevHandle TevListBox_getScrollBar(TevHandle handle);
int32_t TevListBox_isScrollBarShown(TevHandle handle);
void TevListBox_setScrollPolicy(TevHandle handle, int32_t policy);
void TevListBox_scrollTo(TevHandle handle, int32_t value);

int32_t TevListBox_handleEvent(const TevEventRecord* event);
int32_t TevListBox_defaultHandler(const TevEventRecord* event);
void TevListBox_layout(TevHandle handle);
void TevListBox_revealCurrent(TevHandle handle);
void TevListBox_updateSizes(TevHandle handle);
void TevListBox_updateVisibility(TevHandle handle, int32_t graphics);
int32_t TevListBox_getRowsHeight(TevHandle handle, int32_t rows);

void TevListBox_paint(TevHandle handle, int32_t graphics, const TevListBoxStyle* style,
                      const TevListBoxSoftKeys* softKeys);
void TevListBox_paintContent(TevHandle handle, int32_t graphics);

int32_t TevListBox_handleKey(const TevKeyRecord* key, const TevListBoxSoftKeys* softKeys);
int32_t TevListBox_handlePointer(const TevPointerRecord* pointer);
int32_t TevListBox_keyFilter(const TevKeyRecord* key);
void TevListBox_selectCurrent(TevHandle handle);
// The item under (x, y), relative to the list box's top-left corner, or -1.
int32_t TevListBox_itemAt(TevHandle handle, int32_t x, int32_t y);

// The listener of a list box's children (and of other components' parts):
// a repaint request of the child becomes a repaint request of its owner;
// other notifications go on to the toolkit listener.
int32_t TevListBox_childListener(TevCallback callback, const TevNotification* notification);
