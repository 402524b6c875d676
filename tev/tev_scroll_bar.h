// The scroll bar component (tag SCBR, type 21): three numbers (page size,
// max value, value), a thumb laid out from them, a flat look with a
// bevelled thumb, and every new value passed to its owner, or without one
// to the listeners as TEV_NOTIFY_SCROLL_VALUE. The class record's handler
// slots can be replaced one by one (the native scroll-bar peer does).
//
// Record: the COMP section, then {tag SCBR, page size, max value, value,
// orientation byte, layout dirty, thumb x, y, width, height} from 140.
#pragma once

#include "tev_component.h"
#include "zv_peer_protocol.h"

#include <cstdint>

enum : int32_t {
    TEV_SCROLL_BAR_TYPE = ZV_PEER_TYPE_SCROLL_BAR,
    TEV_SCROLL_BAR_EVENTS = 34,
    TEV_SCROLL_BAR_SIZE = 180,
};

enum TevScrollBarEvent : int32_t {
    TEV_SCROLL_BAR_CREATED = ZV_PEER_SCROLL_BAR_CREATED,
    TEV_SCROLL_BAR_DESTROYED = ZV_PEER_SCROLL_BAR_DESTROYED,
    TEV_SCROLL_BAR_PAGE_SIZE = ZV_PEER_SCROLL_BAR_PAGE_SIZE,
    TEV_SCROLL_BAR_MAX_VALUE = ZV_PEER_SCROLL_BAR_MAX_VALUE,
    TEV_SCROLL_BAR_VALUE = ZV_PEER_SCROLL_BAR_VALUE,
};

// The class record: one handler per event code, then three colour pairs
// {selector, colour} (frame, thumb highlight, thumb shadow); selector 2
// takes the foreground, 3 the background, anything else the colour.
struct TevScrollBarClass {
    TevEventHandler handlers[TEV_SCROLL_BAR_EVENTS];
    uint32_t styles[6];
};

int32_t TevScrollBar_moduleInit(int32_t optionCount, const char* const* options);
int32_t TevScrollBar_moduleFini();

// TEV_NO_HANDLE when there is no memory.
TevHandle TevScrollBar_create(int32_t style);
void TevScrollBar_destroy(TevHandle scrollBar);
int32_t TevScrollBar_getPageSize(TevHandle scrollBar);
int32_t TevScrollBar_getMaxValue(TevHandle scrollBar);
int32_t TevScrollBar_getValue(TevHandle scrollBar);
// Each gives the value itself when it does not change, else the class's
// answer to the change event; a negative value raises error 3.
int32_t TevScrollBar_setPageSize(TevHandle scrollBar, int32_t value);
int32_t TevScrollBar_setMaxValue(TevHandle scrollBar, int32_t value);
int32_t TevScrollBar_setValue(TevHandle scrollBar, int32_t value);
// Stores and passes the value on without the change event.
int32_t TevScrollBar_updateValue(TevHandle scrollBar, int32_t value);
void TevScrollBar_setEventHandler(int32_t slot, TevEventHandler handler);

int32_t TevScrollBar_handleEvent(const TevEventRecord* event);
int32_t TevScrollBar_defaultHandler(const TevEventRecord* event);
void TevScrollBar_paint(TevHandle scrollBar, int32_t graphics);
void TevScrollBar_paintThumb(TevHandle scrollBar, int32_t graphics, uint32_t fill);
// The thumb inside content for the three numbers.
void TevScrollBar_layoutThumb(const TevRect* content, int32_t pageSize, int32_t maxValue, int32_t value,
                              TevRect* thumb);
void TevScrollBar_computePreferredSize(TevHandle scrollBar, int32_t* width, int32_t* height);

// The owners' scrolling, installed by the list box and alert classes.
void TevScrollBar_setOwnerScrolling(void (*listBoxScrollTo)(TevHandle, int32_t),
                                    void (*alertScrollTo)(TevHandle, int32_t));
