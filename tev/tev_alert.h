// The alert component (type 20): a full-screen container that shows, top
// to bottom, an optional ticker, an optional title, an optional image
// centred, a wrapped text and an optional indicator, and scrolls what lies
// below the title with a scroll bar and the up and down keys. The caller
// makes and owns the ticker (type 4) and the indicator (type 9); the alert
// makes and destroys its title. It stores the MIDP alert type and draws
// nothing by it; time-outs, commands and dismissal belong to the caller.
//
// Record: COMP, CTNR (tev_container.h), then the ALRT section from 156.
// Children: the ticker at 0, then the title, the indicator last.
#pragma once

#include "tev_container.h"
#include "tev_gauge.h"
#include "tev_ticker.h"

#include <cstdint>

enum : int32_t {
    TEV_ALERT_TYPE = 20,
    TEV_ALERT_SIZE = 240,
    TEV_ALERT_EVENTS = 48,
    TEV_ALERT_SCROLL_STEP = 12,
};

enum TevAlertEvent : int32_t {
    TEV_ALERT_CREATED = 33,  // appearance style
    TEV_ALERT_DESTROYED = 34,
    TEV_ALERT_TYPE_CHANGED = 35,  // new, old
    TEV_ALERT_TEXT = 36,          // the new string
    TEV_ALERT_TITLE = 37,         // the title's string
    TEV_ALERT_IMAGE = 38,         // new, old
    TEV_ALERT_OFFSCREEN = 39,     // new, old
    TEV_ALERT_INDICATOR = 40,     // new, old
    TEV_ALERT_TICKER = 41,        // new, old
    TEV_ALERT_VIEW_WIDTH = 42,    // queries 42 to 47
    TEV_ALERT_VIEW_HEIGHT = 43,
    TEV_ALERT_CONTENT_WIDTH = 44,
    TEV_ALERT_CONTENT_HEIGHT = 45,
    TEV_ALERT_SCROLL_X = 46,
    TEV_ALERT_SCROLL_Y = 47,
};

// Class row 31: one handler per event code, then the key handler (slot 48)
// and the pointer handler (slot 49) to which the alert's own forward.
struct TevAlertClass {
    TevEventHandler handlers[TEV_ALERT_EVENTS];
    TevKeyHandler keyHandler;
    TevPointerHandler pointerHandler;
};

int32_t TevAlert_initClass(int32_t optionCount, const char* const* options);
int32_t TevAlert_finiClass();
TevAlertClass* TevAlert_getClass();

// TEV_NO_HANDLE when there is no memory (nothing is left behind).
TevHandle TevAlert_create(int32_t style);
// Destroys the title and the scroll bar; ticker and indicator stay alive
// without owner.
void TevAlert_destroy(TevHandle alert);

// 0..5, else error 3.
int32_t TevAlert_setType(TevHandle alert, int32_t type);
int32_t TevAlert_getType(TevHandle alert);
// An image or offscreen handle (-1 none); placed at the next layout.
void TevAlert_setImage(TevHandle alert, int32_t image);
void TevAlert_setOffscreen(TevHandle alert, int32_t offscreen);
// Null chars (count 0) remove the title or text; null with a count raises
// error 3. 0, or -1 without memory (the alert stays as it was).
int32_t TevAlert_setTitleText(TevHandle alert, const uint16_t* chars, int32_t count);
int32_t TevAlert_setTitle(TevHandle alert, const uint16_t* chars, int32_t count);
int32_t TevAlert_setText(TevHandle alert, const uint16_t* chars, int32_t count);
// A component of type 4 (ticker) or 9 (indicator), or TEV_NO_HANDLE.
void TevAlert_setTickerChild(TevHandle alert, TevHandle ticker);
void TevAlert_setTicker(TevHandle alert, TevHandle ticker);
void TevAlert_setIndicatorChild(TevHandle alert, TevHandle indicator);
void TevAlert_setIndicator(TevHandle alert, TevHandle indicator);
// Codes 42 to 47.
int32_t TevAlert_query(TevHandle alert, int32_t code);
// Scroll policy (1 as needed, 2 always, other never) and bar side (1 the
// side by direction, other the opposite).
void TevAlert_setScrollPolicy(TevHandle alert, int32_t policy);
void TevAlert_setScrollBarSide(TevHandle alert, int32_t side);
TevHandle TevAlert_getScrollBar(TevHandle alert);
int32_t TevAlert_isScrollBarShown(TevHandle alert);

void TevAlert_relayout(TevHandle alert);
void TevAlert_scrollBy(TevHandle alert, int32_t delta);
// The scroll bar's value, without touching the bar or asking for a repaint.
void TevAlert_scrollTo(TevHandle alert, int32_t value);

int32_t TevAlert_handleEvent(const TevEventRecord* event);
int32_t TevAlert_defaultHandler(const TevEventRecord* event);
int32_t TevAlert_handleKey(const TevKeyRecord* key);
void TevAlert_paint(TevHandle alert, int32_t graphics);
// The notification hook of the alert's children.
int32_t TevAlert_onChildNotify(TevCallback callback, const TevNotification* notification);
