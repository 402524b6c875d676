// The push button (tag BTN$, type 1): a raised 3D face showing a text, an
// image or an offscreen image, that sinks by one pixel while pressed. The
// select key and the pointer press and release it; every such change is
// posted as TEV_NOTIFY_CHOICE (pressed now, pressed before).
//
// Record: the COMP section, then {tag BTN$, content kind, content, pressed,
// line-break manager, armed} from 140. Only a text content belongs to the
// button; images and offscreen images stay the caller's.
#pragma once

#include "tev_component.h"

#include <cstdint>

enum : int32_t {
    TEV_BUTTON_TYPE = 1,
    TEV_BUTTON_EVENTS = 35,
    TEV_BUTTON_SIZE = 164,
    TEV_BUTTON_STYLE_WORDS = 13,
};

enum TevButtonEvent : int32_t {
    TEV_BUTTON_CREATED = 29,
    TEV_BUTTON_DESTROYED = 30,
    TEV_BUTTON_TEXT = 31,       // p1: the new string or -1
    TEV_BUTTON_IMAGE = 32,      // new, old
    TEV_BUTTON_OFFSCREEN = 33,  // new, old
    TEV_BUTTON_PRESSED = 34,    // new, old
};

enum TevButtonContent : int32_t {
    TEV_BUTTON_CONTENT_TEXT = 0,
    TEV_BUTTON_CONTENT_IMAGE = 1,
    TEV_BUTTON_CONTENT_OFFSCREEN = 2,
};

// The class record: a handler per event code, the key handler of the
// active state, the pointer handler, three style groups (normal, focused,
// pressed) of 13 words each, and the doja flag ("style_doja" among the
// toolkit's style names: a select release without a press posts (0, 0)).
struct TevButtonClass {
    TevEventHandler handlers[TEV_BUTTON_EVENTS];
    TevKeyHandler keyHandler;
    TevPointerHandler pointerHandler;
    uint32_t styles[3][TEV_BUTTON_STYLE_WORDS];
    int32_t doja;
};

// Class row 11.
int32_t TevButton_initializeClass(int32_t styleCount, const char* const* styleNames);
int32_t TevButton_finalizeClass();
TevButtonClass* TevButton_getClass();

// TEV_NO_HANDLE when there is no memory (nothing is left allocated).
TevHandle TevButton_create(int32_t style);
void TevButton_destroy(TevHandle button);
// Count 0 means no text. 0, or -1 when the text could not be made
// (nothing changed).
int32_t TevButton_setText(TevHandle button, const uint16_t* chars, int32_t count);
void TevButton_setImage(TevHandle button, int32_t image);
void TevButton_setOffScreen(TevHandle button, int32_t offscreen);
int32_t TevButton_getContentKind(TevHandle button);
int32_t TevButton_getContent(TevHandle button);
// 0 or 1, else error 3; posts nothing.
void TevButton_setPressed(TevHandle button, int32_t pressed);
int32_t TevButton_isPressed(TevHandle button);

int32_t TevButton_handleEvent(const TevEventRecord* event);
int32_t TevButton_defaultEventHandler(const TevEventRecord* event);
int32_t TevButton_defaultKeyHandler(const TevKeyRecord* key);
int32_t TevButton_defaultPointerHandler(const TevPointerRecord* pointer);
void TevButton_paint(TevHandle button, int32_t graphics);
