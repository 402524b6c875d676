// The list (tag LIST) and its items (tag LTIM, type 14): the ordered items
// of a choice with its exclusive or multiple selection, the events items
// and lists exchange, and the items' layout and painting (selection marks,
// number labels, icons and wrapped text). The list has no keys, frame or
// scrolling: the list box and the classes built on it add those.
//
// List record: the COMP section, then {tag LIST, subclass handler, item
// appearance, multiple, selected index, item array, fit policy, label}
// from 140. Item record: the COMP section, then {tag LTIM, index,
// selected, text, line breaks, mark kind, fit policy, text alignment and
// image kind bytes, image} from 140. An item keeps its last height for a
// width in the component's three class words.
#pragma once

#include "tev_component.h"

#include <cstdint>

enum : int32_t {
    TEV_LIST_SIZE = 172,
    TEV_LIST_ITEM_TYPE = 14,
    TEV_LIST_ITEM_SIZE = 168,
    TEV_LIST_ITEM_EVENTS = 38,
};

// Mark kinds of items (the list's item appearance).
enum : int32_t { TEV_MARK_PLAIN = 0, TEV_MARK_CHECK = 1, TEV_MARK_RADIO = 2, TEV_MARK_NUMBER = 3 };

// Events of a list (to its own handler).
enum TevListEvent : int32_t {
    TEV_LIST_ITEM_ADDED = 29,
    TEV_LIST_ITEM_REMOVING = 30,
    TEV_LIST_ITEM_TEXT = 31,       // index, text
    TEV_LIST_ITEM_IMAGE = 32,      // index, new, old
    TEV_LIST_ITEM_OFFSCREEN = 33,  // index, new, old
    TEV_LIST_ITEM_FONT = 34,       // index, new, old
    TEV_LIST_ITEM_SELECTION = 35,  // index, new, old
    TEV_LIST_FIT_POLICY = 36,      // new, old
    TEV_LIST_ITEM_REMOVED = 37,
    TEV_LIST_LABEL = 38,  // new string or -1
};

// Events of an item (to its own handler).
enum TevListItemEvent : int32_t {
    TEV_ITEM_CREATED = 29,
    TEV_ITEM_DESTROYED = 30,
    TEV_ITEM_INDEX = 31,
    TEV_ITEM_TEXT = 32,
    TEV_ITEM_IMAGE = 33,
    TEV_ITEM_OFFSCREEN = 34,
    TEV_ITEM_SELECTED = 35,
    TEV_ITEM_FIT_POLICY = 36,
    TEV_ITEM_LINES_HEIGHT = 37,  // parameter n
};

// The item class record (class row 14): one handler per event code, the
// handlers behind every item's forwarders, and the item colours. A colour
// entry is {source, colour}; what a source means differs per entry (see
// the painting).
struct TevListItemClass {
    TevEventHandler handlers[TEV_LIST_ITEM_EVENTS];
    TevKeyHandler activeKeyHandler;
    TevPointerHandler pointerHandler;
    int32_t frameStyle;  // 1 dotted, 2 solid, 3 none
    uint32_t frame[2];
    uint32_t focusedText[2];
    uint32_t focusedBackground[2];
    uint32_t selectedText[2];
    uint32_t selectedBackground[2];
    int32_t numberingLimit;
    int32_t numberAlways;
    uint32_t markImages[8];
};

int32_t TevListItem_initClass(int32_t optionCount, const char* const* options);
int32_t TevListItem_finiClass();
TevListItemClass* TevListItem_getClass();

// ---- Lists --------------------------------------------------------------------

// Initialises the component and list sections of a locked record: 1, or 0
// (nothing left made) when the item array cannot be made.
int32_t TevList_init(TevHandle handle, uint8_t* record, TevEventHandler subclassHandler, TevKeyHandler keyHandler,
                     TevKeyHandler activeKeyHandler, TevPointerHandler pointerHandler, int32_t style, int32_t type,
                     int32_t multiple, int32_t itemAppearance);
void TevList_fini(uint8_t* record);
int32_t TevList_handleEvent(const TevEventRecord* event);
int32_t TevList_defaultHandler(const TevEventRecord* event);

int32_t TevList_getItemCount(TevHandle list);
TevHandle TevList_getItem(TevHandle list, int32_t index);
// 0, or -1 when the item or the room for it cannot be made.
int32_t TevList_insertItem(TevHandle list, int32_t index);
int32_t TevList_addItem(TevHandle list, int32_t index);
void TevList_removeItem(TevHandle list, int32_t index);
int32_t TevList_setItemText(TevHandle list, int32_t index, const uint16_t* chars, int32_t count);
void TevList_setItemImage(TevHandle list, int32_t index, int32_t image);
void TevList_setItemOffscreen(TevHandle list, int32_t index, int32_t offscreen);
void TevList_setItemFont(TevHandle list, int32_t index, int32_t font);
void TevList_setSelected(TevHandle list, int32_t index, int32_t selected, int32_t withEvents);
void TevList_selectItem(TevHandle list, int32_t index, int32_t selected);
int32_t TevList_isMultiple(TevHandle list);
int32_t TevList_isSelected(TevHandle list, int32_t index);
int32_t TevList_getSelectedIndex(TevHandle list);
int32_t TevList_nextSelected(TevHandle items, int32_t start);
int32_t TevList_setFitPolicyQuiet(TevHandle list, int32_t policy, int32_t withItemEvents);
void TevList_setFitPolicy(TevHandle list, int32_t policy);
int32_t TevList_getFitPolicy(TevHandle list);
int32_t TevList_setLabel(TevHandle list, const uint16_t* chars, int32_t count);
TevHandle TevList_getLabel(TevHandle list);
void TevList_shareItems(TevHandle list, TevHandle source);

// Layout services of the list box.
void TevList_layoutItems(TevHandle list, const TevRect* rect);
void TevList_scrollItemIntoView(TevHandle list, const TevRect* rect, int32_t index);
void TevList_paintItems(TevHandle list, int32_t graphics, const TevRect* rect);
void TevList_getMaxPreferredSize(TevHandle list, int32_t* width, int32_t* height);
void TevList_getMaxMinimumSize(TevHandle list, int32_t* width, int32_t* height);
// cap -1: no cap.
int32_t TevList_getItemsHeight(TevHandle list, int32_t width, int32_t cap);
// The bounds of an item.
void TevList_getItemBounds(TevHandle list, int32_t index, TevRect* bounds);

// ---- Items ----------------------------------------------------------------------

TevHandle TevListItem_create(int32_t style, int32_t markKind);
void TevListItem_destroy(TevHandle item);
int32_t TevListItem_handleEvent(const TevEventRecord* event);
int32_t TevListItem_defaultHandler(const TevEventRecord* event);
int32_t TevListItem_forwardKey(const TevKeyRecord* key);
int32_t TevListItem_forwardPointer(const TevPointerRecord* pointer);

int32_t TevListItem_setText(TevHandle item, const uint16_t* chars, int32_t count);
TevHandle TevListItem_getText(TevHandle item);
void TevListItem_setIndex(TevHandle item, int32_t index);
int32_t TevListItem_getIndex(TevHandle item);
void TevListItem_setImage(TevHandle item, int32_t image);
void TevListItem_setOffscreen(TevHandle item, int32_t offscreen);
void TevListItem_setSelected(TevHandle item, int32_t selected);
void TevListItem_setSelectedQuiet(TevHandle item, int32_t selected);
int32_t TevListItem_isSelected(TevHandle item);
void TevListItem_setFitPolicy(TevHandle item, int32_t policy);
void TevListItem_setFitPolicyQuiet(TevHandle item, int32_t policy);
int32_t TevListItem_askLinesHeight(TevHandle item, int32_t lines);
int32_t TevListItem_getHeightForWidth(TevHandle item, int32_t width);
void TevListItem_getPreferredSize(TevHandle item, int32_t* width, int32_t* height);
void TevListItem_getInitialSize(TevHandle item, int32_t* width, int32_t* height);
int32_t TevListItem_getNumberWidth(int32_t font);
void TevListItem_mirrorInsets(TevHandle item);
void TevListItem_rewrap(TevHandle item);
void TevListItem_paint(TevHandle item, int32_t graphics);
void TevListItem_paintContent(TevHandle item, int32_t graphics, const TevRect* rect, int32_t dx, int32_t dy,
                              uint32_t color);
void TevListItem_paintInContent(TevHandle item, int32_t graphics, int32_t dx, int32_t dy, uint32_t color);
