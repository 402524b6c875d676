// The text box: the concrete text component (tag TXTB, type 8). It shows
// the text of its text-input part in lines wrapped by the line-break
// manager, with a vertical scroll-bar child when the text is taller than
// the box, a bevelled border in colours picked by the interaction state,
// and one "*" per unit in password mode. Typing happens in the native
// editor (see tev_text_input.h), which replaces some of the class's
// handlers while the toolkit runs.
//
// Record: the text-input record, then the TXTB section at 204.
//
// VM execution thread only.
#pragma once

#include "tev_component.h"
#include "tev_gfx.h"
#include "tev_mem.h"
#include "tev_text_input.h"
#include "zv_peer_protocol.h"

#include <cstdint>

enum : int32_t {
    TEV_TEXT_BOX_TYPE = ZV_PEER_TYPE_TEXT_BOX,
    TEV_SECTION_TXTB = 204,
    TEV_TEXT_BOX_SIZE = 240,
    TEV_TEXT_BOX_EVENTS = 46,  // class slots 0..45 are event handlers
};

// Byte offsets of the TXTB section's fields (from the record start).
enum TevTextBoxField : int32_t {
    TEV_TXTB_TAG = 204,
    TEV_TXTB_SCROLL_OFFSET = 208,
    TEV_TXTB_SCROLL_BAR = 212,
    TEV_TXTB_SCROLL_BAR_SHOWN = 216,
    TEV_TXTB_LAYOUT_NEEDED = 220,
    TEV_TXTB_SCROLL_BAR_POLICY = 224,
    TEV_TXTB_SCROLL_BAR_SIDE = 228,
    TEV_TXTB_MARGINS = 232,  // four signed 16-bit values: top, left, right, bottom
};

enum TevTextBoxEvent : int32_t {
    TEV_TEXT_BOX_CREATED = 41,  // appearance style
    TEV_TEXT_BOX_DESTROYED = 42,
    TEV_TEXT_BOX_WIDTH_FOR_CHARS = 44,   // not supported: Tev error -1
    TEV_TEXT_BOX_HEIGHT_FOR_LINES = 45,  // number of lines
};

// The pairs of a style block.
enum TevTextBoxStylePair : int32_t {
    TEV_TEXT_BOX_OUTLINE = 0,
    TEV_TEXT_BOX_TEXT = 1,
    TEV_TEXT_BOX_FILL = 2,
    TEV_TEXT_BOX_OUTER_BORDER = 3,
    TEV_TEXT_BOX_INNER_BORDER = 4,
    TEV_TEXT_BOX_SHADOW_BORDER = 5,
};

// The class record (class row 23): the event handlers by code, the key
// handler below the active state, the active key handler, the pointer
// handler, three style blocks of six {mode, colour} pairs (normal, focused,
// active; mode 1 the colour, 2 the foreground, 3 the background; a colour
// whose alpha is 0 is not drawn), the border width and the password
// line-break mode.
struct TevTextBoxClass {
    TevEventHandler handlers[TEV_TEXT_BOX_EVENTS];
    TevKeyHandler keyHandler;
    TevKeyHandler activeKeyHandler;
    TevPointerHandler pointerHandler;
    uint32_t styles[3][12];
    int32_t borderWidth;
    int32_t passwordLineBreakMode;
};

// Class row 23 (option "style_doja": no border, swapped focused colours).
int32_t TevTextBox_moduleInit(int32_t optionCount, const char* const* options);
int32_t TevTextBox_moduleFini();
TevTextBoxClass* TevTextBox_getClass();

// TEV_NO_HANDLE when there is no memory.
TevHandle TevTextBox_create(int32_t style);
void TevTextBox_destroy(TevHandle handle);

// Replace a class slot until the toolkit stops: code 0..45 (error 3
// otherwise or for a null handler), and the active key handler.
void TevTextBox_setEventHandler(int32_t code, TevEventHandler handler);
void TevTextBox_setKeyHandler(TevKeyHandler handler);

// The component handlers of every text box: the event dispatcher, and the
// dispatchers of the key, active key and pointer slots.
int32_t TevTextBox_handleEvent(const TevEventRecord* event);
int32_t TevTextBox_dispatchKey(const TevKeyRecord* key);
int32_t TevTextBox_dispatchActiveKey(const TevKeyRecord* key);
int32_t TevTextBox_dispatchPointer(const TevPointerRecord* pointer);
// The class defaults.
int32_t TevTextBox_defaultEventHandler(const TevEventRecord* event);
int32_t TevTextBox_defaultKeyHandler(const TevKeyRecord* key);
// A pen lift inside a focused box makes it active; answers 0.
int32_t TevTextBox_tapHandler(const TevPointerRecord* pointer);

// Scrolls the text by delta pixels, kept inside the laid-out text: 1 when
// the offset changed.
int32_t TevTextBox_scrollBy(TevHandle handle, int32_t delta);
int32_t TevTextBox_getScrollOffset(TevHandle handle);
TevHandle TevTextBox_getScrollBar(TevHandle handle);
int32_t TevTextBox_isScrollBarShown(TevHandle handle);
// Decides on the scroll bar and the line width for the current bounds.
void TevTextBox_layout(TevHandle handle);
// The border and the text (the class default of the paint event).
void TevTextBox_paint(TevHandle handle, int32_t graphics);
// The text (and the scroll bar) in colour, moved by (dx, dy); leaves the
// clip at the text rectangle.
void TevTextBox_paintText(TevHandle handle, int32_t graphics, int32_t dx, int32_t dy, uint32_t color);
