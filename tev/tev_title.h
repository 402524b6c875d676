// The title component (type 6): one line of text over an underline. It
// never wraps and never scrolls: a text wider than the component is
// clipped, its start (in right-to-left mode its end) visible. The alert
// makes one for its title; the Java side makes others through the natives.
//
// Record: the COMP section, then {tag TTL$, text string} from 140.
#pragma once

#include "tev_component.h"

#include <cstdint>

enum : int32_t {
    TEV_TITLE_TYPE = 6,
    TEV_TITLE_SIZE = 148,
    TEV_TITLE_EVENTS = 32,
};

enum TevTitleEvent : int32_t {
    TEV_TITLE_CREATED = 29,  // appearance style
    TEV_TITLE_DESTROYED = 30,
    TEV_TITLE_TEXT = 31,  // the new string
};

// Class row 21: one handler per event code, then the underline colour as
// {source, colour}: source 2 the foreground, 3 the background, any other
// value the colour.
struct TevTitleClass {
    TevEventHandler handlers[TEV_TITLE_EVENTS];
    uint32_t underlineSource;
    uint32_t underlineColor;
};

int32_t TevTitle_initClass(int32_t optionCount, const char* const* options);
int32_t TevTitle_finiClass();
TevTitleClass* TevTitle_getClass();

// TEV_NO_HANDLE when there is no memory.
TevHandle TevTitle_create(int32_t style);
void TevTitle_destroy(TevHandle title);
// 0, or -1 when the string cannot be made (the old text stays). Null chars
// with count 0 make an empty text; with a positive count error 3.
int32_t TevTitle_setText(TevHandle title, const uint16_t* chars, int32_t count);
// The title's string, or TEV_NO_HANDLE.
TevHandle TevTitle_getText(TevHandle title);
// The whole text on one line plus the insets.
void TevTitle_getPreferredSize(TevHandle title, int32_t* width, int32_t* height);

int32_t TevTitle_dispatch(const TevEventRecord* event);
int32_t TevTitle_defaultHandler(const TevEventRecord* event);
void TevTitle_paint(TevHandle title, int32_t graphics);
void TevTitle_paintText(TevHandle title, int32_t graphics, int32_t dx, int32_t dy, uint32_t color);
