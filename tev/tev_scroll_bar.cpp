/*
 * Keeps a vertical scroll bar's page size, max value and value in a tagged record and draws them
 * as a track with a thumb. A setter stores the number and sends an event; TevScrollBar_handleEvent
 * marks the thumb layout stale, and the default handler requests a repaint. Painting recomputes
 * the thumb only when it is stale. A new value also scrolls the owner, through hooks kept in
 * g_tev. The class record there is shared by all scroll bars, so TevScrollBar_moduleInit must
 * succeed before one is created.
 */
#include "tev_scroll_bar.h"

#include "tev_state.h"
#include "tev_toolkit.h"

#include <cstring>

namespace {

constexpr int32_t kTag = 140;
constexpr int32_t kPageSize = 144;
constexpr int32_t kMaxValue = 148;
constexpr int32_t kValue = 152;
constexpr int32_t kOrientation = 156;
// Nonzero when the rectangle cached at kThumb no longer fits the numbers or bounds.
constexpr int32_t kLayoutDirty = 160;
constexpr int32_t kThumb = 164;
// Above this limit TevScrollBar_layoutThumb works in sixteenths instead of exact proportions.
constexpr int32_t kLarge = 0x7FFFFFF;

constexpr uint32_t kThumbColor = 0xFFC0C0C0u;
constexpr uint32_t kTrackColor = 0xFF808080u;

uint8_t* Lock(TevHandle scrollBar)
{
    return TevRecord_lockTagged(scrollBar, kTag, TEV_TAG_SCBR);
}

int32_t Field(TevHandle scrollBar, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getWord(scrollBar, kTag, TEV_TAG_SCBR, offset));
}

// Colour pair i of the class record against the component's colours.
uint32_t StyleColor(int32_t pair, uint32_t foreground, uint32_t background)
{
    // The table holds pairs of selector and colour. Selector 2 takes the component's foreground, 3
    // its background, and others the stored colour: pair 1 starts as {1, 0xFFFFFFFF} and so gives
    // white.
    const uint32_t* styles = g_tev.scrollBarClass->styles;
    uint32_t selector = styles[pair * 2];
    return selector == 2 ? foreground : selector == 3 ? background : styles[pair * 2 + 1];
}

// A colour whose top byte is zero means that the part is left undrawn. The top byte is masked off
// before the colour goes to the graphics calls.
bool Drawn(uint32_t color)
{
    return (color >> 24) != 0;
}

void Fill(int32_t graphics, uint32_t color, const TevRect& rect)
{
    if (!Drawn(color))
        return;
    TevGfx_setColor(graphics, color & 0x00FFFFFFu);
    TevGfx_fillRect(graphics, &rect);
}

// Page size or max value: stores and sends the change event.
int32_t Change(TevHandle scrollBar, int32_t offset, int32_t code, int32_t value)
{
    // An unchanged number sends no event and so causes no repaint. Otherwise the store comes
    // before the event, so handlers that read the field get the new number, and the result is the
    // event's.
    int32_t old = Field(scrollBar, offset);
    if (old == value)
        return value;
    if (value < 0)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    TevRecord_setWord(scrollBar, kTag, TEV_TAG_SCBR, offset, static_cast<uint32_t>(value));
    return TevComponent_sendEvent2(scrollBar, code, value, old);
}

// a * b / c without overflowing 32 bits.
int32_t Scaled(int32_t a, int32_t b, int32_t c)
{
    // Rounds toward zero. c must not be zero: the callers pass 16, or a max value or range already
    // known to be positive.
    return static_cast<int32_t>(static_cast<int64_t>(a) * b / c);
}

}  // namespace

int32_t TevScrollBar_moduleInit(int32_t, const char* const*)
{
    auto* record = static_cast<TevScrollBarClass*>(TevMem_allocPointer(sizeof(TevScrollBarClass)));
    if (!record)
        return -1;
    for (TevEventHandler& handler : record->handlers)
        handler = TevScrollBar_defaultHandler;
    // Three pairs of selector and colour: the outer border, the thumb's highlight and the thumb's
    // shadow.
    const uint32_t styles[6] = {1, kThumbColor, 1, 0xFFFFFFFFu, 1, 0xFF000000u};
    std::memcpy(record->styles, styles, sizeof styles);
    g_tev.scrollBarClass = record;
    return 0;
}

int32_t TevScrollBar_moduleFini()
{
    if (g_tev.scrollBarClass)
        TevMem_freePointer(g_tev.scrollBarClass);
    g_tev.scrollBarClass = nullptr;
    return 0;
}

TevHandle TevScrollBar_create(int32_t style)
{
    TevHandle handle = TevMem_allocHandle(TEV_SCROLL_BAR_SIZE);
    if (handle == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(handle));
    std::memset(record, 0, TEV_SCROLL_BAR_SIZE);
    TevComponent_initDefault(handle, record, TevScrollBar_handleEvent, TevComponent_zeroKeyHandler,
                             TevComponent_zeroPointerHandler, style, TEV_SCROLL_BAR_TYPE);
    TevSetWordAt(record, TEV_COMP_FOREGROUND, kThumbColor);
    TevSetWordAt(record, TEV_COMP_BACKGROUND, kTrackColor);
    // Must come before TevScrollBar_computePreferredSize, which reads the max value through the
    // tag.
    TevSetWordAt(record, kTag, TEV_TAG_SCBR);
    record[kOrientation] = 0;
    TevMem_unlockHandle(handle);
    // These insets match the one-pixel border that TevScrollBar_paint leaves around the track.
    TevComponent_setInsets(handle, 1, 1, 1, 1);
    TevComponent_setMinimumSizeQuiet(handle, 7, 3);
    int32_t width, height;
    TevScrollBar_computePreferredSize(handle, &width, &height);
    TevComponent_setPreferredSizeQuiet(handle, width, height);
    TevComponent_sendEvent(handle, TEV_SCROLL_BAR_CREATED, style, 0, 0, 0);
    TevComponent_setMinimumSize(handle, 7, 3);
    // Replaces the computed size with 7 x 3; the default handling of a max-value change computes
    // the height again.
    TevComponent_setPreferredSize(handle, 7, 3);
    return handle;
}

void TevScrollBar_destroy(TevHandle scrollBar)
{
    uint8_t* record = Lock(scrollBar);
    // The tag is still set here, so handlers can call the getters; it is cleared only after the
    // scroll bar has left its owner.
    TevComponent_sendEvent(scrollBar, TEV_SCROLL_BAR_DESTROYED, 0, 0, 0, 0);
    TevComponent_detachFromOwner(scrollBar, record);
    TevSetWordAt(record, kTag, 0);
    TevComponent_fini(record);
    TevMem_unlockHandle(scrollBar);
    TevMem_freeHandle(scrollBar);
}

int32_t TevScrollBar_getPageSize(TevHandle scrollBar)
{
    return Field(scrollBar, kPageSize);
}

int32_t TevScrollBar_getMaxValue(TevHandle scrollBar)
{
    return Field(scrollBar, kMaxValue);
}

int32_t TevScrollBar_getValue(TevHandle scrollBar)
{
    return Field(scrollBar, kValue);
}

int32_t TevScrollBar_setPageSize(TevHandle scrollBar, int32_t value)
{
    return Change(scrollBar, kPageSize, TEV_SCROLL_BAR_PAGE_SIZE, value);
}

int32_t TevScrollBar_setMaxValue(TevHandle scrollBar, int32_t value)
{
    return Change(scrollBar, kMaxValue, TEV_SCROLL_BAR_MAX_VALUE, value);
}

int32_t TevScrollBar_setValue(TevHandle scrollBar, int32_t value)
{
    int32_t old = Field(scrollBar, kValue);
    if (old == value)
        return value;
    // The owner scrolls first; the event that marks the thumb stale and repaints it follows.
    TevScrollBar_updateValue(scrollBar, value);
    return TevComponent_sendEvent2(scrollBar, TEV_SCROLL_BAR_VALUE, value, old);
}

// Stores the value and tells the owner even when the value is unchanged. It sends no
// TEV_SCROLL_BAR_VALUE event, so a caller that needs the thumb redrawn uses TevScrollBar_setValue.
int32_t TevScrollBar_updateValue(TevHandle scrollBar, int32_t value)
{
    if (value < 0)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    TevRecord_setWord(scrollBar, kTag, TEV_TAG_SCBR, kValue, static_cast<uint32_t>(value));
    TevHandle owner = TevComponent_getOwner(scrollBar);
    // Without an owner to scroll, the change is posted to the listener instead.
    if (owner == TEV_NO_HANDLE) {
        const TevNotification notification = {0, scrollBar, TEV_NOTIFY_SCROLL_VALUE, 0, 0, 0, 0};
        return TevEvent_postToListener(TevEvent_emptyCallback, &notification);
    }
    // The owner's type picks the hook: 2, 3 and 7 are the check-box, radio-button and implicit
    // lists, 15 is the popup, and 20 uses the alert hook. Other types, or a hook not yet set,
    // scroll nothing.
    switch (TevComponent_getType(owner)) {
    case 2:
    case 3:
    case 7:
    case 12:
    case 15:
        if (g_tev.listBoxScrollTo)
            g_tev.listBoxScrollTo(owner, value);
        break;
    case 20:
        if (g_tev.alertScrollTo)
            g_tev.alertScrollTo(owner, value);
        break;
    default: break;
    }
    return 0;
}

void TevScrollBar_setEventHandler(int32_t slot, TevEventHandler handler)
{
    // A null handler is refused because TevScrollBar_handleEvent calls the slots unchecked. The
    // change applies to every scroll bar, since they share one class record.
    if (slot < 0 || slot >= TEV_SCROLL_BAR_EVENTS || !handler)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    g_tev.scrollBarClass->handlers[slot] = handler;
}

int32_t TevScrollBar_handleEvent(const TevEventRecord* event)
{
    int32_t code = event->code;
    // Marked before the handler runs, so a replaced handler need not do it. Until the first such
    // event the cached thumb is all zero and nothing is drawn for it.
    if (code == TEV_EVENT_MOVED || code == TEV_EVENT_RESIZED || code == TEV_SCROLL_BAR_PAGE_SIZE ||
        code == TEV_SCROLL_BAR_MAX_VALUE || code == TEV_SCROLL_BAR_VALUE)
        TevRecord_setWord(event->component, kTag, TEV_TAG_SCBR, kLayoutDirty, 1);
    if (code < 0 || code >= TEV_SCROLL_BAR_EVENTS)
        return TevScrollBar_defaultHandler(event);
    return g_tev.scrollBarClass->handlers[code](event);
}

int32_t TevScrollBar_defaultHandler(const TevEventRecord* event)
{
    TevHandle scrollBar = event->component;
    switch (event->code) {
    case TEV_EVENT_PAINT: TevScrollBar_paint(scrollBar, event->p1); return 0;
    case TEV_SCROLL_BAR_CREATED:
    case TEV_SCROLL_BAR_DESTROYED: return 0;
    case TEV_SCROLL_BAR_PAGE_SIZE:
    case TEV_SCROLL_BAR_VALUE: TevComponent_requestRepaint(scrollBar); return 0;
    // The preferred height depends on the max value, so it is updated along with the repaint.
    case TEV_SCROLL_BAR_MAX_VALUE: {
        int32_t width, height;
        TevScrollBar_computePreferredSize(scrollBar, &width, &height);
        TevComponent_setPreferredSize(scrollBar, width, height);
        TevComponent_requestRepaint(scrollBar);
        return 0;
    }
    default: return TevComponent_defaultHandler(event);
    }
}

void TevScrollBar_paint(TevHandle scrollBar, int32_t graphics)
{
    uint8_t* record = Lock(scrollBar);
    int32_t frame = TevIntAt(record, TEV_COMP_FRAME);
    const TevRect bounds = {TevIntAt(record, TEV_COMP_X), TevIntAt(record, TEV_COMP_Y),
                            TevIntAt(record, TEV_COMP_WIDTH), TevIntAt(record, TEV_COMP_HEIGHT)};
    uint32_t foreground = TevWordAt(record, TEV_COMP_FOREGROUND);
    uint32_t background = TevWordAt(record, TEV_COMP_BACKGROUND);
    int32_t pageSize = TevIntAt(record, kPageSize);
    int32_t maxValue = TevIntAt(record, kMaxValue);
    // The needed fields are copied out first, so the record is not held locked while drawing.
    TevMem_unlockHandle(scrollBar);
    if (frame != 1 || bounds.width < 1 || bounds.height < 1)
        return;
    // The border colour fills the whole bounds and the track then covers all but a one-pixel edge:
    // a 7 x 50 bar gets a 5 x 48 track. Bars under three pixels either way stop after the border.
    Fill(graphics, StyleColor(0, foreground, background), bounds);
    if (bounds.width < 3 || bounds.height < 3)
        return;
    Fill(graphics, background, {bounds.x + 1, bounds.y + 1, bounds.width - 2, bounds.height - 2});
    // A page that holds everything leaves nothing to scroll, so no thumb is drawn.
    if (pageSize < maxValue)
        TevScrollBar_paintThumb(scrollBar, graphics, foreground);
}

void TevScrollBar_paintThumb(TevHandle scrollBar, int32_t graphics, uint32_t fill)
{
    uint8_t* record = Lock(scrollBar);
    // Computed here rather than in the setters, so several changes between two paints cost one
    // layout.
    if (TevIntAt(record, kLayoutDirty)) {
        TevRect content;
        TevComponent_getContentRect(record, &content);
        TevRect thumb;
        TevScrollBar_layoutThumb(&content, TevIntAt(record, kPageSize), TevIntAt(record, kMaxValue),
                                 TevIntAt(record, kValue), &thumb);
        std::memcpy(record + kThumb, &thumb, sizeof thumb);
        TevSetWordAt(record, kLayoutDirty, 0);
    }
    TevRect thumb;
    std::memcpy(&thumb, record + kThumb, sizeof thumb);
    uint32_t foreground = TevWordAt(record, TEV_COMP_FOREGROUND);
    uint32_t background = TevWordAt(record, TEV_COMP_BACKGROUND);
    TevMem_unlockHandle(scrollBar);
    if (thumb.width <= 0 || thumb.height <= 0)
        return;
    const int32_t x = thumb.x, y = thumb.y, w = thumb.width, h = thumb.height;
    TevGfx_setStrokeStyle(graphics, 0);
    uint32_t highlight = StyleColor(1, foreground, background);
    // The highlight stops one pixel short of the right and bottom edges, leaving those corners to
    // the shadow. For a thumb at 1, 5 of size 5 x 10, the top line runs from x 1 to 4, the shadow
    // takes column 5 and row 14, and the fill is 3 x 8 at 2, 6.
    if (Drawn(highlight) && w >= 2 && h >= 2) {
        TevGfx_setColor(graphics, highlight & 0x00FFFFFFu);
        TevGfx_drawLine(graphics, x, y, x + w - 2, y);
        TevGfx_drawLine(graphics, x, y, x, y + h - 2);
    }
    uint32_t shadow = StyleColor(2, foreground, background);
    if (Drawn(shadow)) {
        TevGfx_setColor(graphics, shadow & 0x00FFFFFFu);
        TevGfx_drawLine(graphics, x, y + h - 1, x + w - 1, y + h - 1);
        TevGfx_drawLine(graphics, x + w - 1, y, x + w - 1, y + h - 1);
    }
    Fill(graphics, fill, {x + 1, y + 1, w - 2, h - 2});
}

void TevScrollBar_layoutThumb(const TevRect* content, int32_t pageSize, int32_t maxValue, int32_t value,
                              TevRect* thumb)
{
    int32_t range = maxValue - pageSize;
    // With nothing to scroll the thumb fills the content; this also keeps zero divisors from the
    // steps below.
    if (content->width <= 0 || content->height <= 0 || maxValue <= 0 || range <= 0) {
        *thumb = *content;
        return;
    }
    int32_t track = content->height;
    // Length is to track as page size is to max value: page 10 of 50 on a 100-pixel track gives
    // 20. For a max value of 160000000 and a page of 40000000, the sixteenths path gives 4, so 25
    // pixels.
    int32_t length = maxValue > kLarge ? Scaled(pageSize / (maxValue / 16), track, 16)
                                       : Scaled(pageSize, track, maxValue);
    // At least two pixels, unless the track is shorter.
    if (length < 2)
        length = 2;
    if (length > track)
        length = track;
    int32_t free = track - length;
    // Spreads the values from 0 to range over the free pixels: with 80 free and a range of 40,
    // value 20 lands at 40 and value 40 at 80.
    int32_t position = range > kLarge ? Scaled(value / (range / 16), free, 16) : Scaled(value, free, range);
    // Keeps the thumb off the bottom until the value reaches the range. The sixteenths can round
    // up to the end: with a range of 160000015, value 160000000 gives 16 of 16, so it is pulled
    // back one pixel.
    if (position > 0 && position >= free && value < range)
        position = free - 1;
    // Any scrolling shows as at least one pixel: value 1 of range 100 with 10 free pixels would
    // round to 0.
    if (position <= 0 && value > 0)
        position = 1;
    // Runs after the two nudges, so a thumb as long as its track returns to 0, and a value beyond
    // the range stops at the bottom.
    if (position > free)
        position = free;
    if (position < 0)
        position = 0;
    *thumb = {content->x, content->y + position, content->width, length};
}

void TevScrollBar_computePreferredSize(TevHandle scrollBar, int32_t* width, int32_t* height)
{
    int32_t maxValue = TevScrollBar_getMaxValue(scrollBar);
    // Added in 64 bits because the largest max value plus one would overflow. A max value of 0
    // gives 7 and 20 gives 21, capped at the screen height.
    int64_t tall = static_cast<int64_t>(maxValue > 6 ? maxValue : 6) + 1;
    int32_t screen = TevScreen_getHeight();
    *width = 7;
    *height = tall < screen ? static_cast<int32_t>(tall) : screen;
}

void TevScrollBar_setOwnerScrolling(void (*listBoxScrollTo)(TevHandle, int32_t),
                                    void (*alertScrollTo)(TevHandle, int32_t))
{
    g_tev.listBoxScrollTo = listBoxScrollTo;
    g_tev.alertScrollTo = alertScrollTo;
}
