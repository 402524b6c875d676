/*
 * Draws a single line of text with a background and an underline, and keeps the component's sizes
 * in step with that text. Events arrive through TevTitle_dispatch, which picks a handler from the
 * class record g_titleClass; the default handler re-measures after a font or text change and
 * paints on a paint event. The text string belongs to the title's record, so setText and destroy
 * free it. The class record has to exist before a title paints, since the underline's colour is
 * read from it.
 */
#include "tev_title.h"

#include "tev_string.h"

#include "mx_sections.h"

#include <cstring>

namespace {

constexpr int32_t kTag = TEV_SECTION_BASE;
// The last word of the record: 144 plus 4 bytes is TEV_TITLE_SIZE, so a further field needs a
// larger size too.
constexpr int32_t kText = 144;

MX_VMBSS(TevTitleClass*, g_titleClass);

// The pointer needs a matching TevMem_unlockHandle and is not used after it.
uint8_t* Lock(TevHandle title)
{
    return TevRecord_lockTagged(title, kTag, TEV_TAG_TTL);
}

// The top byte decides visibility: 0xFF000000 is drawn as black, 0x00FFFFFF is skipped. Callers
// mask that byte off before they set the colour.
bool Drawn(uint32_t color)
{
    return (color >> 24) != 0;
}

TevRect Bounds(const uint8_t* record)
{
    return {TevIntAt(record, TEV_COMP_X), TevIntAt(record, TEV_COMP_Y), TevIntAt(record, TEV_COMP_WIDTH),
            TevIntAt(record, TEV_COMP_HEIGHT)};
}

// Minimum and preferred size are set to the same measured size, so a longer text raises both.
void UpdateSizes(TevHandle title)
{
    int32_t width, height;
    TevTitle_getPreferredSize(title, &width, &height);
    TevComponent_setMinimumSize(title, width, height);
    TevComponent_setPreferredSize(title, width, height);
    TevComponent_requestRepaint(title);
}

}  // namespace

int32_t TevTitle_initClass(int32_t, const char* const*)
{
    auto* titleClass = static_cast<TevTitleClass*>(TevMem_allocPointer(sizeof(TevTitleClass)));
    if (!titleClass)
        return -1;
    // Every slot gets a handler, because TevTitle_dispatch calls through the table without a null
    // check.
    for (TevEventHandler& handler : titleClass->handlers)
        handler = TevTitle_defaultHandler;
    // Neither 2 nor 3, so the underline takes underlineColor, here opaque black.
    titleClass->underlineSource = 1;
    titleClass->underlineColor = 0xFF000000u;
    g_titleClass = titleClass;
    return 0;
}

int32_t TevTitle_finiClass()
{
    if (g_titleClass)
        TevMem_freePointer(g_titleClass);
    g_titleClass = nullptr;
    return 0;
}

TevTitleClass* TevTitle_getClass()
{
    return g_titleClass;
}

TevHandle TevTitle_create(int32_t style)
{
    const TevHandle handle = TevMem_allocHandle(TEV_TITLE_SIZE);
    if (handle == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(handle));
    std::memset(record, 0, TEV_TITLE_SIZE);
    if (TevComponent_initDefault(handle, record, TevTitle_dispatch, TevComponent_zeroKeyHandler,
                                 TevComponent_zeroPointerHandler, style, TEV_TITLE_TYPE) != 1) {
        TevMem_unlockHandle(handle);
        TevMem_freeHandle(handle);
        return TEV_NO_HANDLE;
    }
    // The tag has to be in place before TevTitle_getPreferredSize below, which locks the record by
    // that tag.
    TevSetWordAt(record, kTag, TEV_TAG_TTL);
    TevSetWordAt(record, TEV_COMP_TRUNCATE, 1);
    TevSetWordAt(record, kText, TEV_NO_HANDLE);
    TevMem_unlockHandle(handle);
    TevComponent_setInsets(handle, 1, 1, 1, 2);
    // There is no text yet, so the width is just the left and right insets and the height is one
    // font line plus the top and bottom ones.
    int32_t width, height;
    TevTitle_getPreferredSize(handle, &width, &height);
    // The quiet setters give the title its sizes before the creation event, so a handler already
    // finds them; the ordinary setters repeat them afterwards.
    TevComponent_setMinimumSizeQuiet(handle, width, height);
    TevComponent_setPreferredSizeQuiet(handle, width, height);
    TevComponent_sendEvent(handle, TEV_TITLE_CREATED, style, 0, 0, 0);
    TevComponent_setMinimumSize(handle, width, height);
    TevComponent_setPreferredSize(handle, width, height);
    TevComponent_setState(handle, 0);
    return handle;
}

void TevTitle_destroy(TevHandle title)
{
    uint8_t* record = Lock(title);
    // Sent while the tag and the text are still in the record, so a handler can still read the
    // title.
    TevComponent_sendEvent(title, TEV_TITLE_DESTROYED, 0, 0, 0, 0);
    TevComponent_detachFromOwner(title, record);
    const TevHandle text = TevWordAt(record, kText);
    // The word is cleared before the string is freed, so the record never holds a freed handle.
    TevSetWordAt(record, kText, TEV_NO_HANDLE);
    if (text != TEV_NO_HANDLE)
        TevString_free(text);
    TevSetWordAt(record, kTag, 0);
    TevComponent_fini(record);
    TevMem_unlockHandle(title);
    TevMem_freeHandle(title);
}

int32_t TevTitle_setText(TevHandle title, const uint16_t* chars, int32_t count)
{
    Lock(title);
    TevMem_unlockHandle(title);
    // The new string is made before the record changes; a failure leaves the old text in place.
    const TevHandle text = TevString_new(chars, count);
    if (text == TEV_NO_HANDLE)
        return -1;
    const TevHandle old = TevTitle_getText(title);
    TevRecord_setWord(title, kTag, TEV_TAG_TTL, kText, text);
    // The record already holds the new text, so the default handler measures that one. The old
    // string is freed only after the event has returned.
    TevComponent_sendEvent(title, TEV_TITLE_TEXT, static_cast<int32_t>(text), 0, 0, 0);
    if (old != TEV_NO_HANDLE)
        TevString_free(old);
    return 0;
}

TevHandle TevTitle_getText(TevHandle title)
{
    return TevRecord_getWord(title, kTag, TEV_TAG_TTL, kText);
}

// With insets of 1 and 2 at the sides, a text 40 wide gives 43. Without a text the height still
// counts a font line.
void TevTitle_getPreferredSize(TevHandle title, int32_t* width, int32_t* height)
{
    const uint8_t* record = Lock(title);
    const TevHandle text = TevWordAt(record, kText);
    const int32_t font = TevIntAt(record, TEV_COMP_FONT);
    const int32_t horizontal = TevComponent_getInsetLeft(title) + TevComponent_getInsetRight(title);
    const int32_t vertical = TevComponent_getInsetTop(title) + TevComponent_getInsetBottom(title);
    TevMem_unlockHandle(title);
    *width = (text == TEV_NO_HANDLE ? 0 : TevGfx_stringWidth(font, text)) + horizontal;
    *height = TevGfx_getFontHeight(font) + vertical;
}

int32_t TevTitle_dispatch(const TevEventRecord* event)
{
    // Codes 0 to 31 index the table; other codes, or a missing class record, go straight to the
    // default handler.
    if (event->code >= 0 && event->code < TEV_TITLE_EVENTS && g_titleClass)
        return g_titleClass->handlers[event->code](event);
    return TevTitle_defaultHandler(event);
}

int32_t TevTitle_defaultHandler(const TevEventRecord* event)
{
    switch (event->code) {
    case TEV_TITLE_CREATED:
    case TEV_TITLE_DESTROYED: return 0;
    case TEV_EVENT_FONT:
    case TEV_TITLE_TEXT: UpdateSizes(event->component); return 0;
    case TEV_EVENT_PAINT: TevTitle_paint(event->component, event->p1); return 0;
    default: return TevComponent_defaultHandler(event);
    }
}

void TevTitle_paint(TevHandle title, int32_t graphics)
{
    const uint8_t* record = Lock(title);
    const TevRect bounds = Bounds(record);
    const bool frame = TevWordAt(record, TEV_COMP_FRAME) == 1;
    const uint32_t foreground = TevWordAt(record, TEV_COMP_FOREGROUND);
    const uint32_t background = TevWordAt(record, TEV_COMP_BACKGROUND);
    TevMem_unlockHandle(title);
    if (!frame || bounds.width < 1 || bounds.height < 1)
        return;
    const uint32_t source = g_titleClass->underlineSource;
    const uint32_t underline = source == 2 ? foreground : source == 3 ? background : g_titleClass->underlineColor;
    if (Drawn(underline)) {
        // The underline takes the last row: y 10 and height 20 put it at 29, and the background
        // fills rows 10 to 28.
        const int32_t bottom = bounds.y + bounds.height - 1;
        TevGfx_setStrokeStyle(graphics, 0);
        TevGfx_setColor(graphics, underline & 0x00FFFFFFu);
        TevGfx_drawLine(graphics, bounds.x, bottom, bounds.x + bounds.width - 1, bottom);
    }
    // A title one row high has room for the underline alone.
    if (bounds.height < 2)
        return;
    if (Drawn(background)) {
        const TevRect above = {bounds.x, bounds.y, bounds.width, bounds.height - 1};
        TevGfx_setColor(graphics, background & 0x00FFFFFFu);
        TevGfx_fillRect(graphics, &above);
    }
    TevTitle_paintText(title, graphics, 0, 0, foreground);
}

void TevTitle_paintText(TevHandle title, int32_t graphics, int32_t dx, int32_t dy, uint32_t color)
{
    const uint8_t* record = Lock(title);
    TevRect rect;
    TevComponent_getContentRect(record, &rect);
    const TevHandle text = TevWordAt(record, kText);
    const int32_t font = TevIntAt(record, TEV_COMP_FONT);
    TevMem_unlockHandle(title);
    if (rect.width < 1 || rect.height < 1 || !Drawn(color) || text == TEV_NO_HANDLE)
        return;
    rect.x += dx;
    rect.y += dy;
    // Cuts off text wider than the content. Nothing here puts the clip back, so TevTitle_paint
    // draws the text last.
    TevGfx_clipRect(graphics, &rect);
    TevGfx_setColor(graphics, color & 0x00FFFFFFu);
    TevGfx_setFont(graphics, font);
    const int32_t width = TevGfx_stringWidth(font, text);
    const int32_t height = TevGfx_getFontHeight(font);
    int32_t x, y;
    // Locked again because the alignment reads the record, and the first pointer ended with its
    // unlock.
    record = Lock(title);
    TevGfx_alignInRect(record, &rect, width, height, &x, &y);
    TevMem_unlockHandle(title);
    TevGfx_drawString(graphics, text, x, y);
}
