// The gauge (tag GGE$, type 9): a framed horizontal bar whose filled length
// shows a value between 0 and a max value. While active, left and right
// change the value (posted as TEV_NOTIFY_CHOICE (new, old)). An indefinite
// gauge (mode 1, max value 10) is stepped from outside, one frame per
// increment or decrement call, which also store the caller's indefinite
// state.
//
// Record: the COMP section, then {tag GGE$, mode, value, max value,
// indefinite state} from 140.
#pragma once

#include "tev_component.h"

#include <cstdint>

enum : int32_t {
    TEV_GAUGE_TYPE = 9,
    TEV_GAUGE_EVENTS = 37,
    TEV_GAUGE_SIZE = 160,
    TEV_GAUGE_INDEFINITE_MAX = 10,
};

enum TevGaugeEvent : int32_t {
    TEV_GAUGE_CREATED = 29,
    TEV_GAUGE_DESTROYED = 30,
    TEV_GAUGE_MODE = 31,       // new, old
    TEV_GAUGE_VALUE = 32,      // new, old
    TEV_GAUGE_MAX_VALUE = 33,  // new, old
    TEV_GAUGE_INCREMENT = 34,  // new state, old state
    TEV_GAUGE_DECREMENT = 35,
    TEV_GAUGE_IDLE = 36,
};

// The class record: a handler per event code, the key filter (below the
// active state), the key handler (active), the pointer handler, and per
// interaction state 0 to 3 four {kind, value} colour specs: outer frame,
// inner frame, bar, fill behind the bar.
struct TevGaugeClass {
    TevEventHandler handlers[TEV_GAUGE_EVENTS];
    TevKeyHandler keyFilter;
    TevKeyHandler keyHandler;
    TevPointerHandler pointerHandler;
    uint32_t styles[4][8];
};

// Class row 24.
int32_t TevGauge_initializeClass(int32_t optionCount, const char* const* options);
int32_t TevGauge_finalizeClass();
TevGaugeClass* TevGauge_getClass();

// TEV_NO_HANDLE when there is no memory.
TevHandle TevGauge_create(int32_t style);
void TevGauge_destroy(TevHandle gauge);
// Mode 0 definite or 1 indefinite, else error 3.
void TevGauge_setMode(TevHandle gauge, int32_t mode);
int32_t TevGauge_getMode(TevHandle gauge);
// A negative value raises error 3; a value above the max value is cut.
void TevGauge_setValue(TevHandle gauge, int32_t value);
int32_t TevGauge_getValue(TevHandle gauge);
// Below 1 raises error 3; the value is cut to the new max value.
void TevGauge_setMaxValue(TevHandle gauge, int32_t maxValue);
int32_t TevGauge_getMaxValue(TevHandle gauge);
// Indefinite gauges only (error 5 otherwise): store the state and step
// forward, step back, or only store.
void TevGauge_increment(TevHandle gauge, int32_t state);
void TevGauge_decrement(TevHandle gauge, int32_t state);
void TevGauge_idle(TevHandle gauge, int32_t state);
int32_t TevGauge_getIndefiniteState(TevHandle gauge);

// The filled part of a bar of contentWidth pixels: at least 1 for a value
// above 0, the full width only at the max value.
int32_t TevGauge_barWidth(int32_t value, int32_t maxValue, int32_t contentWidth);

int32_t TevGauge_handleEvent(const TevEventRecord* event);
int32_t TevGauge_defaultEventHandler(const TevEventRecord* event);
int32_t TevGauge_defaultKeyHandler(const TevKeyRecord* key);
void TevGauge_paint(TevHandle gauge, int32_t graphics);
