/*
 * Scrolls a single line of text through a framed strip, one step for each update event. Public
 * calls mostly turn into events, which TevTicker_handleEvent looks up in the class record's
 * handler table; the default handler then restarts the text, moves it or paints it. Movement goes
 * through MoveTo, whose position event asks for the repaint. The class record is shared by all
 * tickers and must be set up before the first one is created, since creation already sends an
 * event through it.
 */
#include "tev_ticker.h"

#include "tev_paint_state.h"
#include "tev_string.h"

#include "mx_sections.h"

#include <cstring>

namespace {

// Offsets of the words after the component section. The last one, at 152, ends at 156, which is
// TEV_TICKER_SIZE; a further field means raising that size too.
constexpr int32_t kTag = 140;
constexpr int32_t kText = 144;
constexpr int32_t kPosition = 148;
constexpr int32_t kDirection = 152;

// Null until TevTicker_initializeClass succeeds. Event dispatch and painting read through it
// without a check.
MX_VMBSS(TevTickerClass*, g_tickerClass);

// Words are stored unsigned and cast back here, so a negative position such as -40 survives the
// round trip.
int32_t Field(TevHandle ticker, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getWord(ticker, kTag, TEV_TAG_TKR, offset));
}

void SetField(TevHandle ticker, int32_t offset, int32_t value)
{
    TevRecord_setWord(ticker, kTag, TEV_TAG_TKR, offset, static_cast<uint32_t>(value));
}

TevHandle Text(TevHandle ticker)
{
    return static_cast<TevHandle>(Field(ticker, kText));
}

int32_t TextWidth(TevHandle ticker)
{
    return TevGfx_stringWidth(TevComponent_getFont(ticker), Text(ticker));
}

// Works the direction out afresh from the component. The record's own direction word holds the
// last value acted on, and comparing the two reveals a change.
int32_t DirectionOf(TevHandle ticker)
{
    return TevComponent_isRightToLeftDirection(TevComponent_getDirection(ticker)) ? 1 : 0;
}

// Outer size: the measured text plus the insets. With insets of 2 on each side, a text of 50 by 12
// gives 54 by 16.
void TextSize(TevHandle ticker, int32_t* width, int32_t* height)
{
    TevGfx_measureSingleLine(TevComponent_getFont(ticker), Text(ticker), width, height);
    *width += TevComponent_getInsetLeft(ticker) + TevComponent_getInsetRight(ticker);
    *height += TevComponent_getInsetTop(ticker) + TevComponent_getInsetBottom(ticker);
}

void MoveTo(TevHandle ticker, int32_t position)
{
    int32_t old = Field(ticker, kPosition);
    // An unchanged position sends no event and therefore causes no repaint.
    if (position == old)
        return;
    // Stored before the event, so that handlers reading the position get the new one.
    SetField(ticker, kPosition, position);
    TevComponent_sendEvent2(ticker, TEV_TICKER_POSITION, position, old);
}

// A new text or font: the text enters again at its entry edge.
void Restart(TevHandle ticker)
{
    // Right to left, the text starts just outside the left edge, at minus its width; otherwise it
    // starts at 0, flush with the content's left edge and already in view.
    MoveTo(ticker, Field(ticker, kDirection) == 1 ? -TextWidth(ticker) : 0);
    int32_t width, height;
    TextSize(ticker, &width, &height);
    TevComponent_setMinimumSize(ticker, width, height);
    TevComponent_setPreferredSize(ticker, width, height);
    // Needed besides MoveTo, which stays silent when the position was 0 already although the text
    // or font is new.
    TevComponent_requestRepaint(ticker);
}

// With font height 16, text width 50 and content width 100, the step is 8. Leftward the position
// runs 0, -8 and so on to -48; the next value, -56, is below -50, so the text goes to 100, just
// past the right edge. Rightward, 96 leads to 104, which exceeds 100, and the text goes back to
// -50.
void ScrollStep(TevHandle ticker)
{
    int32_t step = TevGfx_getFontHeight(TevComponent_getFont(ticker)) / 2;
    int32_t textWidth = TextWidth(ticker);
    int32_t contentWidth = TevComponent_getWidth(ticker) - TevComponent_getInsetLeft(ticker) -
                           TevComponent_getInsetRight(ticker);
    int32_t position = Field(ticker, kPosition);
    int32_t x;
    if (Field(ticker, kDirection) == 1) {
        x = position + step;
        if (x > contentWidth)
            x = -textWidth;
    } else {
        x = position - step;
        // The second test catches a strip that has become narrower: at position 300 with content
        // now 100 wide, the text is brought to 100 at once.
        if (x < -textWidth || x > contentWidth)
            x = contentWidth;
    }
    MoveTo(ticker, x);
}

}  // namespace

int32_t TevTicker_initializeClass(int32_t, const char* const*)
{
    auto* record = static_cast<TevTickerClass*>(TevMem_allocPointer(sizeof(TevTickerClass)));
    if (!record)
        return -1;
    // Every slot gets a handler, so dispatch needs no null test.
    for (TevEventHandler& handler : record->handlers)
        handler = TevTicker_defaultEventHandler;
    // Kind 1 is neither foreground nor background, so painting takes the value itself: opaque
    // black.
    record->frame[0] = 1;
    record->frame[1] = 0xFF000000u;
    g_tickerClass = record;
    return 0;
}

int32_t TevTicker_finalizeClass()
{
    if (g_tickerClass)
        TevMem_freePointer(g_tickerClass);
    // Cleared so that a repeated call frees nothing.
    g_tickerClass = nullptr;
    return 0;
}

TevHandle TevTicker_create(int32_t style)
{
    TevHandle ticker = TevMem_allocHandle(TEV_TICKER_SIZE);
    if (ticker == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(ticker));
    std::memset(record, 0, TEV_TICKER_SIZE);
    TevComponent_initDefault(ticker, record, TevTicker_handleEvent, TevComponent_zeroKeyHandler,
                             TevComponent_zeroPointerHandler, style, TEV_TICKER_TYPE);
    TevSetWordAt(record, kTag, TEV_TAG_TKR);
    // Replaces the zero left by memset, because the code tests for a missing text with
    // TEV_NO_HANDLE. The tag is written first, as the accessors used below pass it along for each
    // lookup.
    TevSetWordAt(record, kText, TEV_NO_HANDLE);
    TevSetWordAt(record, kPosition, 0);
    bool rightToLeft = TevComponent_isRightToLeftDirection(record[TEV_COMP_DIRECTION]);
    TevSetWordAt(record, kDirection, rightToLeft ? 1 : 0);
    TevMem_unlockHandle(ticker);
    TevComponent_setInsets(ticker, 2, 2, 2, 2);
    int32_t width, height;
    TextSize(ticker, &width, &height);
    TevComponent_setMinimumSizeQuiet(ticker, width, height);
    TevComponent_setPreferredSizeQuiet(ticker, width, height);
    TevComponent_sendEvent(ticker, TEV_TICKER_CREATED, style, 0, 0, 0);
    // Measured a second time because a handler of the created event may have changed the text,
    // font or insets.
    TextSize(ticker, &width, &height);
    TevComponent_setMinimumSize(ticker, width, height);
    TevComponent_setPreferredSize(ticker, width, height);
    TevComponent_setState(ticker, 0);
    return ticker;
}

void TevTicker_destroy(TevHandle ticker)
{
    // Sent while the record is still whole, so that a handler can still read the ticker.
    TevComponent_sendEvent(ticker, TEV_TICKER_DESTROYED, 0, 0, 0, 0);
    uint8_t* record = TevRecord_lockTagged(ticker, kTag, TEV_TAG_TKR);
    TevComponent_detachFromOwner(ticker, record);
    // Copied out now because the record is gone by the time the string is freed.
    TevHandle text = TevWordAt(record, kText);
    TevSetWordAt(record, kTag, 0);
    TevComponent_fini(record);
    TevMem_unlockHandle(ticker);
    TevMem_freeHandle(ticker);
    if (text != TEV_NO_HANDLE)
        TevString_free(text);
}

int32_t TevTicker_setText(TevHandle ticker, const uint16_t* chars, int32_t count)
{
    // Made before anything is touched, so a failure leaves the old text showing.
    TevHandle text = TevString_new(chars, count);
    if (text == TEV_NO_HANDLE)
        return -1;
    TevHandle old = Text(ticker);
    // The field must change before the event, since the restart measures the text through it. The
    // old string is freed only after the handlers have run.
    SetField(ticker, kText, static_cast<int32_t>(text));
    TevComponent_sendEvent(ticker, TEV_TICKER_TEXT, static_cast<int32_t>(text), 0, 0, 0);
    if (old != TEV_NO_HANDLE)
        TevString_free(old);
    return 0;
}

// The ticker keeps ownership: the handle is good until the next setText or destroy.
TevHandle TevTicker_getText(TevHandle ticker)
{
    return Text(ticker);
}

void TevTicker_update(TevHandle ticker)
{
    TevComponent_sendEvent(ticker, TEV_TICKER_UPDATE, 0, 0, 0, 0);
}

int32_t TevTicker_getPosition(TevHandle ticker)
{
    return Field(ticker, kPosition);
}

int32_t TevTicker_getDirection(TevHandle ticker)
{
    return Field(ticker, kDirection);
}

int32_t TevTicker_handleEvent(const TevEventRecord* event)
{
    int32_t code = event->code;
    // The table covers codes 0 to 34; others go straight to the default handler.
    if (code < 0 || code >= TEV_TICKER_EVENTS)
        return TevTicker_defaultEventHandler(event);
    return g_tickerClass->handlers[code](event);
}

int32_t TevTicker_defaultEventHandler(const TevEventRecord* event)
{
    TevHandle ticker = event->component;
    switch (event->code) {
    case TEV_EVENT_FONT:
    case TEV_TICKER_TEXT: Restart(ticker); return 0;
    case TEV_EVENT_PAINT: TevTicker_paint(ticker, event->p1); return 0;
    // Takes up a change of direction before the default handling, whose result is dropped in
    // favour of 1. The position is left alone, so the text turns round where it stands.
    case TEV_EVENT_RELAYOUT_QUERY: {
        int32_t direction = DirectionOf(ticker);
        int32_t old = Field(ticker, kDirection);
        if (direction != old) {
            SetField(ticker, kDirection, direction);
            TevComponent_sendEvent2(ticker, TEV_TICKER_DIRECTION, direction, old);
        }
        TevComponent_defaultHandler(event);
        return 1;
    }
    case TEV_TICKER_CREATED:
    case TEV_TICKER_DESTROYED:
    case TEV_TICKER_DIRECTION: return 0;
    case TEV_TICKER_UPDATE: ScrollStep(ticker); return 0;
    case TEV_TICKER_POSITION: TevComponent_requestRepaint(ticker); return 0;
    default: return TevComponent_defaultHandler(event);
    }
}

void TevTicker_paint(TevHandle ticker, int32_t graphics)
{
    uint8_t* record = TevRecord_lockTagged(ticker, kTag, TEV_TAG_TKR);
    TevPaintState paint;
    TevPaintState_read(record, &paint);
    int32_t position = TevIntAt(record, kPosition);
    TevHandle text = TevWordAt(record, kText);
    // All that is needed has been copied out, so drawing runs without the record locked.
    TevMem_unlockHandle(ticker);
    if (!TevPaintState_visible(paint))
        return;
    const TevRect& bounds = paint.bounds;
    const TevRect& content = paint.content;
    const uint32_t foreground = paint.foreground, background = paint.background;
    const int32_t font = paint.font;
    const uint32_t* spec = g_tickerClass->frame;
    uint32_t frameColor = spec[0] == 2 ? foreground : spec[0] == 3 ? background : spec[1];
    // The top byte is opacity, and 0 skips the drawing. The frame takes one pixel on each side,
    // which is why the background below starts 1 further in and is 2 smaller.
    if (frameColor >> 24) {
        TevGfx_setStrokeStyle(graphics, 0);
        TevGfx_setColor(graphics, frameColor & 0x00FFFFFFu);
        const TevRect outline = {bounds.x, bounds.y, bounds.width - 1, bounds.height - 1};
        TevGfx_drawRect(graphics, &outline);
    }
    if (bounds.width < 3 || bounds.height < 3)
        return;
    if (background >> 24) {
        TevGfx_setStrokeStyle(graphics, 0);
        TevGfx_setColor(graphics, background & 0x00FFFFFFu);
        const TevRect inside = {bounds.x + 1, bounds.y + 1, bounds.width - 2, bounds.height - 2};
        TevGfx_fillRect(graphics, &inside);
    }
    if (content.width < 1 || content.height < 1 || (foreground >> 24) == 0 || text == TEV_NO_HANDLE)
        return;
    // Keeps text that is sliding past an edge off the frame and insets.
    TevGfx_clipRect(graphics, &content);
    TevGfx_setColor(graphics, foreground & 0x00FFFFFFu);
    TevGfx_setFont(graphics, font);
    int32_t textWidth, textHeight;
    TevGfx_measureSingleLine(font, text, &textWidth, &textHeight);
    int32_t x, y;
    record = TevRecord_lockTagged(ticker, kTag, TEV_TAG_TKR);
    TevGfx_alignInRect(record, &content, textWidth, textHeight, &x, &y);
    TevMem_unlockHandle(ticker);
    // Only the vertical alignment is used; horizontally the scroll position decides. With the
    // content at 2 and position -8, the text starts at -6 and the clip hides its first 8 pixels.
    TevGfx_drawString(graphics, text, content.x + position, y);
}
