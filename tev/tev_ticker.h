// The ticker (tag TKR$, type 4): a framed one-line strip in which a text
// scrolls by half a font height per update, to the left, or to the right
// in right-to-left direction, leaving at one edge and entering again at
// the other. The updates come from outside; the ticker never takes focus.
//
// Record: the COMP section, then {tag TKR$, text, position, direction}
// from 140; the position is the x of the text's left edge relative to the
// content rectangle.
#pragma once

#include "tev_component.h"

#include <cstdint>

enum : int32_t {
    TEV_TICKER_TYPE = 4,
    TEV_TICKER_EVENTS = 35,
    TEV_TICKER_SIZE = 156,
};

enum TevTickerEvent : int32_t {
    TEV_TICKER_CREATED = 29,
    TEV_TICKER_DESTROYED = 30,
    TEV_TICKER_TEXT = 31,       // p1: the new string
    TEV_TICKER_UPDATE = 32,     // one scroll step
    TEV_TICKER_POSITION = 33,   // new, old
    TEV_TICKER_DIRECTION = 34,  // new, old
};

// The class record: a handler per event code and the frame colour
// {kind, value} (2 foreground, 3 background, other the value).
struct TevTickerClass {
    TevEventHandler handlers[TEV_TICKER_EVENTS];
    uint32_t frame[2];
};

// Class row 19.
int32_t TevTicker_initializeClass(int32_t optionCount, const char* const* options);
int32_t TevTicker_finalizeClass();

// TEV_NO_HANDLE when there is no memory.
TevHandle TevTicker_create(int32_t style);
void TevTicker_destroy(TevHandle ticker);
// 0, or -1 when the text could not be made (nothing changed).
int32_t TevTicker_setText(TevHandle ticker, const uint16_t* chars, int32_t count);
TevHandle TevTicker_getText(TevHandle ticker);
void TevTicker_update(TevHandle ticker);
int32_t TevTicker_getPosition(TevHandle ticker);
int32_t TevTicker_getDirection(TevHandle ticker);

int32_t TevTicker_handleEvent(const TevEventRecord* event);
int32_t TevTicker_defaultEventHandler(const TevEventRecord* event);
void TevTicker_paint(TevHandle ticker, int32_t graphics);
