/*
 * Keeps a bounded value in a tagged record and draws it as a framed horizontal bar. Setters store
 * a changed field first and then send an event; the handler found in the shared class record
 * reacts by resizing, repainting or stepping the value. Left and right keys go through the same
 * value setter and also notify the listeners. The class record must be initialized before a gauge
 * is created and must outlive all gauges, since events, keys and painting read it through
 * g_gaugeClass.
 */
#include "tev_gauge.h"

#include "tev_key_event.h"
#include "tev_paint_state.h"
#include "tev_toolkit.h"

#include "mx_sections.h"

#include <cstring>

namespace {

constexpr int32_t kTag = 140;
constexpr int32_t kMode = 144;
constexpr int32_t kValue = 148;
constexpr int32_t kMaxValue = 152;
constexpr int32_t kIndefiniteState = 156;

// Also serves as the minimum bar width: with insets of 2 on all sides the minimum size is 16 by
// 16.
constexpr int32_t kBarHeight = 12;
constexpr int32_t kMinimumBarWidth = 70;
// From this max value on the bar is computed in sixteenths.
constexpr int32_t kLargeMaxValue = 0x8000000;

// Per state: outer frame, inner frame, bar, fill. The outer frame is
// shown only when focused or active.
const uint32_t kStyles[4][8] = {
    {1, 0x00000000u, 1, 0xFF000000u, 2, 0, 3, 0},
    {1, 0x00000000u, 1, 0xFF000000u, 2, 0, 3, 0},
    {1, 0xFF000000u, 1, 0xFF000000u, 2, 0, 3, 0},
    {1, 0xFF000000u, 1, 0xFF000000u, 2, 0, 3, 0},
};

// One record shared by all gauges; null before TevGauge_initializeClass succeeds and after
// TevGauge_finalizeClass. The entry functions below use it without a null test.
MX_VMBSS(TevGaugeClass*, g_gaugeClass);

int32_t Field(TevHandle gauge, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getWord(gauge, kTag, TEV_TAG_GGE, offset));
}

void SetField(TevHandle gauge, int32_t offset, int32_t value)
{
    TevRecord_setWord(gauge, kTag, TEV_TAG_GGE, offset, static_cast<uint32_t>(value));
}

// Components hold this fixed entry instead of the class's handler, so a handler replaced in the
// class record also takes effect for existing gauges.
int32_t KeyFilterEntry(const TevKeyRecord* key)
{
    return g_gaugeClass->keyFilter(key);
}

int32_t KeyEntry(const TevKeyRecord* key)
{
    return g_gaugeClass->keyHandler(key);
}

int32_t PointerEntry(const TevPointerRecord* pointer)
{
    return g_gaugeClass->pointerHandler(pointer);
}

// The bar wants one pixel per unit of the max value, at least 70 and at most the screen width.
// With insets of 2, max value 10 gives 74 by 16; max value 200 on a 176 pixel screen gives 180 by
// 16. The screen limit is applied last, so it wins over the minimum on a narrower screen.
void PreferredSize(TevHandle gauge, int32_t* width, int32_t* height)
{
    int32_t bar = TevGauge_getMaxValue(gauge);
    if (bar < kMinimumBarWidth)
        bar = kMinimumBarWidth;
    int32_t screen = TevScreen_getWidth();
    if (bar > screen)
        bar = screen;
    int32_t horizontal = TevComponent_getInsetLeft(gauge) + TevComponent_getInsetRight(gauge);
    *width = horizontal + bar < 1 ? 0 : horizontal + bar;
    *height = TevComponent_getInsetTop(gauge) + TevComponent_getInsetBottom(gauge) + kBarHeight;
}

void ApplyPreferredSize(TevHandle gauge)
{
    int32_t width, height;
    PreferredSize(gauge, &width, &height);
    TevComponent_setPreferredSize(gauge, width, height);
}

void MinimumSize(TevHandle gauge, int32_t* width, int32_t* height)
{
    *width = TevComponent_getInsetLeft(gauge) + TevComponent_getInsetRight(gauge) + kBarHeight;
    *height = TevComponent_getInsetTop(gauge) + TevComponent_getInsetBottom(gauge) + kBarHeight;
}

// Stores the caller's state and sends the event even when the state is unchanged. The value itself
// moves in the event handler, so a replaced class handler decides what a step does.
void Step(TevHandle gauge, int32_t code, int32_t state)
{
    if (Field(gauge, kMode) != 1)
        TevError_raise(TEV_ERROR_ILLEGAL_STATE);
    int32_t old = Field(gauge, kIndefiniteState);
    SetField(gauge, kIndefiniteState, state);
    TevComponent_sendEvent2(gauge, code, state, old);
}

// Spec pairs of the outer and inner frame may name the resolved bar (4)
// and fill (5) colours.
uint32_t FrameColor(const uint32_t* pair, uint32_t foreground, uint32_t background, uint32_t bar, uint32_t fill)
{
    // Kinds 4 and 5 need bar and fill already resolved, so the caller works those out first. Any
    // kind not listed takes the literal colour in the second word.
    switch (pair[0]) {
    case 2: return foreground;
    case 3: return background;
    case 4: return bar;
    case 5: return fill;
    default: return pair[1];
    }
}

// Alpha is the top byte and acts as an on/off switch, since painting masks it off before setting
// the colour. Resolved foreground and background colours pass this test too, so they need a
// nonzero alpha to appear.
bool Drawn(uint32_t color)
{
    return (color >> 24) != 0;
}

}  // namespace

int32_t TevGauge_initializeClass(int32_t, const char* const*)
{
    auto* record = static_cast<TevGaugeClass*>(TevMem_allocPointer(sizeof(TevGaugeClass)));
    if (!record)
        return -1;
    // Every slot must be filled, because TevGauge_handleEvent calls through the table without a
    // null test.
    for (TevEventHandler& handler : record->handlers)
        handler = TevGauge_defaultEventHandler;
    record->keyFilter = TevComponent_defaultKeyFilter;
    record->keyHandler = TevGauge_defaultKeyHandler;
    record->pointerHandler = TevComponent_zeroPointerHandler;
    std::memcpy(record->styles, kStyles, sizeof kStyles);
    g_gaugeClass = record;
    return 0;
}

int32_t TevGauge_finalizeClass()
{
    if (g_gaugeClass)
        TevMem_freePointer(g_gaugeClass);
    // Clearing the pointer lets a repeated call find nothing to free.
    g_gaugeClass = nullptr;
    return 0;
}

TevGaugeClass* TevGauge_getClass()
{
    return g_gaugeClass;
}

TevHandle TevGauge_create(int32_t style)
{
    TevHandle gauge = TevMem_allocHandle(TEV_GAUGE_SIZE);
    if (gauge == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(gauge));
    std::memset(record, 0, TEV_GAUGE_SIZE);
    TevComponent_init(gauge, record, TevGauge_handleEvent, KeyFilterEntry, KeyEntry, PointerEntry, style,
                      TEV_GAUGE_TYPE);
    // The tag must be in place before the size calculations below, which read the max value
    // through the tagged field access.
    TevSetWordAt(record, kTag, TEV_TAG_GGE);
    TevSetWordAt(record, kMode, 0);
    TevSetWordAt(record, kValue, 0);
    TevSetWordAt(record, kMaxValue, 1);
    TevSetWordAt(record, kIndefiniteState, 0);
    TevMem_unlockHandle(gauge);
    // Both size calculations add the insets, so these come first. Two pixels per side leave room
    // for the two nested frames.
    TevComponent_setInsets(gauge, 2, 2, 2, 2);
    int32_t minimumWidth, minimumHeight, width, height;
    MinimumSize(gauge, &minimumWidth, &minimumHeight);
    PreferredSize(gauge, &width, &height);
    // Sizes are stored before the created event so that its handler already finds them.
    TevComponent_setMinimumSizeQuiet(gauge, minimumWidth, minimumHeight);
    TevComponent_setPreferredSizeQuiet(gauge, width, height);
    TevComponent_sendEvent(gauge, TEV_GAUGE_CREATED, style, 0, 0, 0);
    TevComponent_setMinimumSize(gauge, minimumWidth, minimumHeight);
    TevComponent_setPreferredSize(gauge, width, height);
    return gauge;
}

// The destroyed event goes out while the record is still whole, so its handler can read the
// gauge's fields. The tag is cleared only afterwards, and the handle is unlocked before it is
// freed.
void TevGauge_destroy(TevHandle gauge)
{
    TevComponent_sendEvent(gauge, TEV_GAUGE_DESTROYED, 0, 0, 0, 0);
    uint8_t* record = TevRecord_lockTagged(gauge, kTag, TEV_TAG_GGE);
    TevComponent_detachFromOwner(gauge, record);
    TevSetWordAt(record, kTag, 0);
    TevComponent_fini(record);
    TevMem_unlockHandle(gauge);
    TevMem_freeHandle(gauge);
}

void TevGauge_setMode(TevHandle gauge, int32_t mode)
{
    TevError_checkFlag(mode);
    int32_t old = Field(gauge, kMode);
    if (old == mode)
        return;
    SetField(gauge, kMode, mode);
    TevComponent_sendEvent2(gauge, TEV_GAUGE_MODE, mode, old);
}

int32_t TevGauge_getMode(TevHandle gauge)
{
    return Field(gauge, kMode);
}

void TevGauge_setValue(TevHandle gauge, int32_t value)
{
    if (value < 0)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    int32_t maxValue = Field(gauge, kMaxValue);
    // Cutting comes before the comparison, so setting 15 on a gauge already at its max value of 10
    // sends no event.
    if (value > maxValue)
        value = maxValue;
    int32_t old = Field(gauge, kValue);
    if (old == value)
        return;
    SetField(gauge, kValue, value);
    TevComponent_sendEvent2(gauge, TEV_GAUGE_VALUE, value, old);
}

int32_t TevGauge_getValue(TevHandle gauge)
{
    return Field(gauge, kValue);
}

// The max value event precedes the cut of the value, so its handler may see a value above the new
// limit. Going from max value 10 to 5 with value 8 sends (5, 10) and then the value event (5, 8).
void TevGauge_setMaxValue(TevHandle gauge, int32_t maxValue)
{
    if (maxValue < 1)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    int32_t old = Field(gauge, kMaxValue);
    if (old != maxValue) {
        SetField(gauge, kMaxValue, maxValue);
        TevComponent_sendEvent2(gauge, TEV_GAUGE_MAX_VALUE, maxValue, old);
    }
    if (Field(gauge, kValue) > maxValue)
        TevGauge_setValue(gauge, maxValue);
}

int32_t TevGauge_getMaxValue(TevHandle gauge)
{
    return Field(gauge, kMaxValue);
}

void TevGauge_increment(TevHandle gauge, int32_t state)
{
    Step(gauge, TEV_GAUGE_INCREMENT, state);
}

void TevGauge_decrement(TevHandle gauge, int32_t state)
{
    Step(gauge, TEV_GAUGE_DECREMENT, state);
}

void TevGauge_idle(TevHandle gauge, int32_t state)
{
    Step(gauge, TEV_GAUGE_IDLE, state);
}

int32_t TevGauge_getIndefiniteState(TevHandle gauge)
{
    return Field(gauge, kIndefiniteState);
}

// Requires maxValue of at least 1, which the setter enforces, and contentWidth of at least 1,
// which painting checks. Results round down: value 3 of 10 over 100 pixels gives 30, and value 1
// of 1000 gives 0, raised to 1.
int32_t TevGauge_barWidth(int32_t value, int32_t maxValue, int32_t contentWidth)
{
    int32_t width;
    // Counts whole sixteenths of the max value: 0x08000000 of 0x10000000 is 8 steps, or 50 of 100
    // pixels. The product is 64-bit so that it cannot overflow before the division.
    if (maxValue >= kLargeMaxValue)
        width = static_cast<int32_t>(static_cast<int64_t>(value / (maxValue / 16)) * contentWidth / 16);
    else
        width = static_cast<int32_t>(static_cast<int64_t>(value) * contentWidth / maxValue);
    if (value >= 1 && width <= 0)
        return 1;
    // Sixteenths can reach the full width too early: value 0x8000000 with max value 0x800000F
    // counts 16 steps, so 100 pixels becomes 99.
    if (width >= contentWidth)
        return value < maxValue ? contentWidth - 1 : contentWidth;
    return width;
}

int32_t TevGauge_handleEvent(const TevEventRecord* event)
{
    int32_t code = event->code;
    // Codes outside the table must not index it; the default handler passes those on to the
    // component's handler.
    if (code < 0 || code >= TEV_GAUGE_EVENTS)
        return TevGauge_defaultEventHandler(event);
    return g_gaugeClass->handlers[code](event);
}

int32_t TevGauge_defaultEventHandler(const TevEventRecord* event)
{
    TevHandle gauge = event->component;
    switch (event->code) {
    case TEV_EVENT_RESIZED: ApplyPreferredSize(gauge); return 0;
    case TEV_EVENT_PAINT: TevGauge_paint(gauge, event->p1); return 0;
    case TEV_GAUGE_CREATED:
    case TEV_GAUGE_DESTROYED:
    case TEV_GAUGE_IDLE: return 0;
    case TEV_GAUGE_MODE:
        // Also cuts a larger value to 10. Returning to mode 0 leaves the max value at 10.
        if (event->p1 == 1)
            TevGauge_setMaxValue(gauge, TEV_GAUGE_INDEFINITE_MAX);
        return 0;
    case TEV_GAUGE_VALUE: TevComponent_requestRepaint(gauge); return 0;
    case TEV_GAUGE_MAX_VALUE:
        // The preferred width follows the max value, so a new limit needs a new size as well as a
        // repaint.
        ApplyPreferredSize(gauge);
        TevComponent_requestRepaint(gauge);
        return 0;
    // Wraps from the max value to 0, so an indefinite gauge cycles through 11 frames, 0 to 10;
    // decrement wraps the other way. The repaint comes from the value event that the setter sends.
    case TEV_GAUGE_INCREMENT: {
        int32_t value = TevGauge_getValue(gauge);
        TevGauge_setValue(gauge, value < TevGauge_getMaxValue(gauge) ? value + 1 : 0);
        return 0;
    }
    case TEV_GAUGE_DECREMENT: {
        int32_t value = TevGauge_getValue(gauge);
        TevGauge_setValue(gauge, value > 0 ? value - 1 : TevGauge_getMaxValue(gauge));
        return 0;
    }
    default: return TevComponent_defaultHandler(event);
    }
}

int32_t TevGauge_defaultKeyHandler(const TevKeyRecord* key)
{
    bool moves = key->type == TEV_KEY_MOVE || key->type == TEV_KEY_ACT;
    if (!moves || (key->keyCode != TEV_KEY_LEFT && key->keyCode != TEV_KEY_RIGHT))
        return TevComponent_defaultActiveKeyHandler(key);
    TevHandle gauge = key->component;
    bool increase = key->keyCode == TEV_KEY_RIGHT;
    // Direction 1 swaps the keys to match painting, which then grows the bar from the right edge.
    if (TevDefaults_getLanguageDirection() == 1)
        increase = !increase;
    int32_t value = TevGauge_getValue(gauge);
    int32_t next = value;
    if (increase && value < TevGauge_getMaxValue(gauge))
        next = value + 1;
    else if (!increase && value >= 1)
        next = value - 1;
    // Unlike stepping, keys stop at both ends: there nothing is sent, yet the key still returns 1.
    // The value is stored before the listeners are told.
    if (next != value) {
        TevGauge_setValue(gauge, next);
        TevEvent_notify2(gauge, TEV_NOTIFY_CHOICE, next, value);
    }
    return 1;
}

void TevGauge_paint(TevHandle gauge, int32_t graphics)
{
    // Everything needed is copied out under the lock, so drawing runs with the record unlocked.
    uint8_t* record = TevRecord_lockTagged(gauge, kTag, TEV_TAG_GGE);
    TevPaintState paint;
    TevPaintState_read(record, &paint);
    int32_t value = TevIntAt(record, kValue);
    int32_t maxValue = TevIntAt(record, kMaxValue);
    TevMem_unlockHandle(gauge);
    if (!TevPaintState_visible(paint))
        return;
    const TevRect& bounds = paint.bounds;
    const TevRect& content = paint.content;
    const int32_t state = paint.state;
    const uint32_t foreground = paint.foreground, background = paint.background;

    // A state outside 0 to 3 is drawn with the styles of state 1.
    const uint32_t* style = g_gaugeClass->styles[state >= 0 && state <= 3 ? state : 1];
    uint32_t bar = style[4] == 1 ? style[5] : style[4] == 3 ? background : foreground;
    uint32_t fill = style[6] == 1 ? style[7] : style[6] == 2 ? foreground : background;
    uint32_t outer = FrameColor(style, foreground, background, bar, fill);
    uint32_t inner = FrameColor(style + 2, foreground, background, bar, fill);
    const int32_t x = bounds.x, y = bounds.y, w = bounds.width, h = bounds.height;
    TevGfx_setStrokeStyle(graphics, 0);
    if (Drawn(outer)) {
        TevGfx_setColor(graphics, outer & 0x00FFFFFFu);
        const TevRect outline = {x, y, w - 1, h - 1};
        TevGfx_drawRect(graphics, &outline);
    }
    // The inner frame is 3 smaller than the bounds, so a width or height of 2 would make it
    // negative.
    if (w <= 2 || h <= 2)
        return;
    if (Drawn(inner)) {
        TevGfx_setColor(graphics, inner & 0x00FFFFFFu);
        const TevRect outline = {x + 1, y + 1, w - 3, h - 3};
        TevGfx_drawRect(graphics, &outline);
    }
    if (Drawn(fill)) {
        TevGfx_setColor(graphics, fill & 0x00FFFFFFu);
        TevGfx_fillRect(graphics, &content);
    }
    if (content.width < 1 || content.height < 1 || !Drawn(bar))
        return;
    TevGfx_clipRect(graphics, &content);
    int32_t width = TevGauge_barWidth(value, maxValue, content.width);
    // When mirrored, the bar ends at the content's right edge: content x 2, width 100 and a bar of
    // 30 start it at 72.
    int32_t barX = content.x;
    if (TevDefaults_getLanguageDirection() == 1)
        barX += content.width - width;
    TevGfx_setColor(graphics, bar & 0x00FFFFFFu);
    const TevRect filled = {barX, content.y, width, content.height};
    TevGfx_fillRect(graphics, &filled);
}
