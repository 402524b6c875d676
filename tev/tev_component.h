// The component base: the COMP section that opens every component record
// (list link, handlers, geometry, colours, insets, state, font, alignment,
// sizes, owner and listener), its getters and setters, the numbered
// component events through which a class reacts to changes, key and
// pointer dispatch, the state rule, and the relayout of all components.
#pragma once

#include "tev_event.h"
#include "tev_gfx.h"
#include "tev_mem.h"
#include "zv_peer_protocol.h"

#include <cstdint>

// ---- Records --------------------------------------------------------------------

// One event to a component's event handler; a change event carries the new
// value in p1 and the old one in p2.
struct TevEventRecord {
    TevHandle component;
    int32_t code;
    int32_t p1;
    int32_t p2;
    int32_t p3;
    int32_t p4;
};
typedef int32_t (*TevEventHandler)(const TevEventRecord* event);

// {component, type, key code, a word passed through from the Java side}.
struct TevKeyRecord {
    TevHandle component;
    int32_t type;
    int32_t keyCode;
    int32_t extra;
};
typedef int32_t (*TevKeyHandler)(const TevKeyRecord* key);

struct TevPointerRecord {
    TevHandle component;
    int32_t words[4];
};
typedef int32_t (*TevPointerHandler)(const TevPointerRecord* pointer);

// Byte offsets of the COMP section's fields.
enum TevComponentField : int32_t {
    TEV_COMP_PREVIOUS = 4,
    TEV_COMP_NEXT = 8,
    TEV_COMP_EVENT_HANDLER = 12,
    TEV_COMP_KEY_HANDLER = 16,
    TEV_COMP_ACTIVE_KEY_HANDLER = 20,
    TEV_COMP_POINTER_HANDLER = 24,
    TEV_COMP_STYLE = 28,
    TEV_COMP_TYPE = 32,          // byte
    TEV_COMP_FOCUS_POLICY = 33,  // byte
    TEV_COMP_DIRECTION = 34,     // byte
    TEV_COMP_SHOWN = 36,
    TEV_COMP_OWNER = 40,
    TEV_COMP_LISTENER = 44,
    TEV_COMP_X = 48,
    TEV_COMP_Y = 52,
    TEV_COMP_WIDTH = 56,
    TEV_COMP_HEIGHT = 60,
    TEV_COMP_FOREGROUND = 64,
    TEV_COMP_BACKGROUND = 68,
    TEV_COMP_INSET_TOP = 72,  // 16-bit insets
    TEV_COMP_INSET_LEFT = 74,
    TEV_COMP_INSET_RIGHT = 76,
    TEV_COMP_INSET_BOTTOM = 78,
    TEV_COMP_FRAME = 80,
    TEV_COMP_STATE = 84,
    TEV_COMP_FONT = 88,
    TEV_COMP_ALIGN_X = 92,          // byte
    TEV_COMP_ALIGN_Y = 93,          // byte
    TEV_COMP_OVERFLOW_ALIGN = 94,   // byte
    TEV_COMP_VOVERFLOW_ALIGN = 95,  // byte
    TEV_COMP_PREFERRED_WIDTH = 96,
    TEV_COMP_PREFERRED_HEIGHT = 100,
    TEV_COMP_MINIMUM_WIDTH = 104,
    TEV_COMP_MINIMUM_HEIGHT = 108,
    TEV_COMP_PEER_DATA = 112,
    TEV_COMP_SPARE = 116,
    TEV_COMP_EDITING = 120,
    TEV_COMP_CLASS_WORDS = 124,  // three words
    TEV_COMP_TRUNCATE = 136,
    TEV_COMP_SIZE = 140,
};

// Interaction states.
enum : int32_t {
    TEV_STATE_NORMAL = ZV_PEER_STATE_NORMAL,
    TEV_STATE_FOCUSED = ZV_PEER_STATE_FOCUSED,
    TEV_STATE_ACTIVE = ZV_PEER_STATE_ACTIVE,
};

// Events every class receives; codes from 29 belong to each class.
enum TevComponentEvent : int32_t {
    TEV_EVENT_MOVED = ZV_PEER_EVENT_MOVED,
    TEV_EVENT_RESIZED = 1,
    TEV_EVENT_FOREGROUND = 2,
    TEV_EVENT_BACKGROUND = 3,
    TEV_EVENT_STATE = 5,
    TEV_EVENT_FONT = 6,
    TEV_EVENT_ALIGNMENT_X = 7,
    TEV_EVENT_OVERFLOW_ALIGNMENT = 9,
    TEV_EVENT_PREFERRED_SIZE = 11,
    TEV_EVENT_MINIMUM_SIZE = 12,
    TEV_EVENT_SHOWN = 13,
    TEV_EVENT_PAINT = ZV_PEER_EVENT_PAINT,
    TEV_EVENT_HIDDEN = ZV_PEER_EVENT_HIDDEN,
    TEV_EVENT_FOCUS_POLICY = 16,
    TEV_EVENT_PREFERRED_WIDTH_FOR_HEIGHT = 17,
    TEV_EVENT_PREFERRED_HEIGHT_FOR_WIDTH = 18,
    TEV_EVENT_PAINT_HIDDEN = ZV_PEER_EVENT_PAINT_HIDDEN,
    TEV_EVENT_PREFERRED_WIDTH = ZV_PEER_EVENT_PREFERRED_WIDTH,
    TEV_EVENT_PREFERRED_HEIGHT = ZV_PEER_EVENT_PREFERRED_HEIGHT,
    TEV_EVENT_MINIMUM_WIDTH = ZV_PEER_EVENT_MINIMUM_WIDTH,
    TEV_EVENT_MINIMUM_HEIGHT = 23,
    TEV_EVENT_TRUNCATE = 24,
    TEV_EVENT_RELAYOUT_QUERY = 25,
    TEV_EVENT_RELAYOUT = 26,
    TEV_EVENT_DIRECTION = 27,
    TEV_EVENT_CLASS_FIRST = ZV_PEER_EVENT_CLASS_FIRST,  // created; 30 destroyed
};

// ---- Creation and destruction ------------------------------------------------------

// Writes the COMP section into the locked record of handle (allocated with
// the size of the most derived class) and appends the component to the
// list of all components. Returns 1.
int32_t TevComponent_init(TevHandle handle, uint8_t* record, TevEventHandler eventHandler, TevKeyHandler keyHandler,
                          TevKeyHandler activeKeyHandler, TevPointerHandler pointerHandler, int32_t style,
                          int32_t type);
// The same with the default key filter.
int32_t TevComponent_initDefault(TevHandle handle, uint8_t* record, TevEventHandler eventHandler,
                                 TevKeyHandler activeKeyHandler, TevPointerHandler pointerHandler, int32_t style,
                                 int32_t type);
// Unlinks the component and clears its COMP tag.
void TevComponent_fini(uint8_t* record);
// Removes the component from an owning container.
void TevComponent_detachFromOwner(TevHandle handle, uint8_t* record);

// ---- Getters ------------------------------------------------------------------------

int32_t TevComponent_getAppearanceStyle(TevHandle handle);
int32_t TevComponent_getType(TevHandle handle);
int32_t TevComponent_getFocusPolicy(TevHandle handle);
int32_t TevComponent_getDirection(TevHandle handle);
int32_t TevComponent_isShown(TevHandle handle);
TevHandle TevComponent_getOwner(TevHandle handle);
TevListener TevComponent_getListener(TevHandle handle);
int32_t TevComponent_getX(TevHandle handle);
int32_t TevComponent_getY(TevHandle handle);
int32_t TevComponent_getWidth(TevHandle handle);
int32_t TevComponent_getHeight(TevHandle handle);
uint32_t TevComponent_getForeground(TevHandle handle);
uint32_t TevComponent_getBackground(TevHandle handle);
int32_t TevComponent_getInsetTop(TevHandle handle);
int32_t TevComponent_getInsetLeft(TevHandle handle);
int32_t TevComponent_getInsetRight(TevHandle handle);
int32_t TevComponent_getInsetBottom(TevHandle handle);
int32_t TevComponent_getState(TevHandle handle);
int32_t TevComponent_getFont(TevHandle handle);
uint32_t TevComponent_getPeerData(TevHandle handle);
int32_t TevComponent_isEditing(TevHandle handle);

// ---- Quiet setters (no event) -----------------------------------------------------------

void TevComponent_setFocusPolicyQuiet(TevHandle handle, int32_t policy);
void TevComponent_setLocationQuiet(TevHandle handle, int32_t x, int32_t y);
void TevComponent_setSizeQuiet(TevHandle handle, int32_t width, int32_t height);
void TevComponent_setPreferredSizeQuiet(TevHandle handle, int32_t width, int32_t height);
void TevComponent_setMinimumSizeQuiet(TevHandle handle, int32_t width, int32_t height);
void TevComponent_setInsets(TevHandle handle, int32_t top, int32_t left, int32_t right, int32_t bottom);
void TevComponent_setStateQuiet(TevHandle handle, int32_t state);
void TevComponent_setPeerData(TevHandle handle, uint32_t data);
void TevComponent_setEditing(TevHandle handle, int32_t editing);
void TevComponent_setListener(TevHandle handle, TevListener listener);
void TevComponent_setOwner(TevHandle handle, TevHandle owner);

// ---- Setters with events (nothing happens for the current value) ------------------------

int32_t TevComponent_setForeground(TevHandle handle, uint32_t color);
int32_t TevComponent_setBackground(TevHandle handle, uint32_t color);
int32_t TevComponent_setState(TevHandle handle, int32_t state);
int32_t TevComponent_setFont(TevHandle handle, int32_t font);
int32_t TevComponent_setAlignmentX(TevHandle handle, int32_t alignment);
int32_t TevComponent_setOverflowAlignment(TevHandle handle, int32_t alignment);
int32_t TevComponent_setFocusPolicy(TevHandle handle, int32_t policy);
int32_t TevComponent_setTruncateMode(TevHandle handle, int32_t mode);
int32_t TevComponent_setDirection(TevHandle handle, int32_t direction);
int32_t TevComponent_setLocation(TevHandle handle, int32_t x, int32_t y);
int32_t TevComponent_setSize(TevHandle handle, int32_t width, int32_t height);
int32_t TevComponent_setPreferredSize(TevHandle handle, int32_t width, int32_t height);
int32_t TevComponent_setMinimumSize(TevHandle handle, int32_t width, int32_t height);
int32_t TevComponent_notifyScreenRotation(TevHandle handle);

// ---- Queries, showing, painting, input ----------------------------------------------

int32_t TevComponent_getPreferredWidth(TevHandle handle);
int32_t TevComponent_getPreferredHeight(TevHandle handle);
int32_t TevComponent_getMinimumWidth(TevHandle handle);
int32_t TevComponent_getMinimumHeight(TevHandle handle);
int32_t TevComponent_getPreferredWidthForHeight(TevHandle handle, int32_t height);
int32_t TevComponent_getPreferredHeightForWidth(TevHandle handle, int32_t width);
void TevComponent_show(TevHandle handle, int32_t graphics);
void TevComponent_hide(TevHandle handle);
void TevComponent_paint(TevHandle handle, int32_t graphics);
void TevComponent_requestRepaint(TevHandle handle);
// 1 when handled, else 0.
int32_t TevComponent_dispatchKey(const TevKeyRecord* key);
int32_t TevComponent_dispatchPointer(const TevPointerRecord* pointer);
// The bounds less the insets (sizes clamped at 0), from a locked record.
void TevComponent_getContentRect(const uint8_t* record, TevRect* rect);

// ---- Events -------------------------------------------------------------------------

int32_t TevComponent_sendEvent(TevHandle handle, int32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t p4);
int32_t TevComponent_query(TevHandle handle, int32_t code);
int32_t TevComponent_query1(TevHandle handle, int32_t code, int32_t p1);
int32_t TevComponent_sendEvent2(TevHandle handle, int32_t code, int32_t p1, int32_t p2);
// A given handler (a base class's dispatcher) with an event of these words.
int32_t TevEvent_call2(TevEventHandler handler, TevHandle component, int32_t code);
int32_t TevEvent_call3(TevEventHandler handler, TevHandle component, int32_t code, int32_t p1);
int32_t TevEvent_call4(TevEventHandler handler, TevHandle component, int32_t code, int32_t p1, int32_t p2);
int32_t TevEvent_call5(TevEventHandler handler, TevHandle component, int32_t code, int32_t p1, int32_t p2,
                       int32_t p3);

int32_t TevComponent_defaultHandler(const TevEventRecord* event);
// 2 (make active) for the select key acting, else 0.
int32_t TevComponent_defaultKeyFilter(const TevKeyRecord* key);
int32_t TevComponent_defaultActiveKeyHandler(const TevKeyRecord* key);
// Handlers that answer 0.
int32_t TevComponent_zeroKeyHandler(const TevKeyRecord* key);
int32_t TevComponent_zeroPointerHandler(const TevPointerRecord* pointer);
void TevComponent_onStateChanged(TevHandle handle, int32_t newState, int32_t oldState);
void TevComponent_relayoutAll();

// Defaults that need a component: whether direction (0: the toolkit's)
// means right to left.
bool TevComponent_isRightToLeftDirection(int32_t direction);

// The owning container's removal of a child, installed by the container
// class while it is started (null otherwise).
typedef void (*TevContainerRemove)(TevHandle container, TevHandle child);
void TevComponent_setContainerRemove(TevContainerRemove remove);
