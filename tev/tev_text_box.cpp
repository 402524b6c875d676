/*
 * Runs a text box that wraps its lines, scrolls them by a pixel offset and owns a scroll bar shown
 * when the text is too tall. Events first pass through fixed upkeep of the bar, the line width and
 * the layout flag, then go to the replaceable class slot for their code. Resizes, text changes and
 * state changes mark the layout as needed, and the next painting of the text carries it out,
 * clamps the offset and draws bar and lines. The class record in g_tev is shared by the boxes, so
 * the module must be started before a box is created.
 */
#include "tev_text_box.h"

#include "tev_line_break.h"
#include "tev_scroll_bar.h"
#include "tev_state.h"
#include "tev_string.h"
#include "tev_toolkit.h"

#include <climits>
#include <cstring>

namespace {

constexpr uint16_t kStar = '*';
constexpr uint16_t kLineFeed = 0x000A;
constexpr uint32_t kDisabledText = 0xFFDFDFDFu;

// Null before TevTextBox_moduleInit has stored a record and again after TevTextBox_moduleFini.
TevTextBoxClass* Class()
{
    return g_tev.textBoxClass;
}

// The pointer is good until the matching unlock, because the records are relocatable. Callers
// therefore copy fields out, unlock, and then call other functions.
uint8_t* Lock(TevHandle handle)
{
    return TevRecord_lockTagged(handle, TEV_SECTION_TXTB, TEV_TAG_TXTB);
}

// Locks and unlocks around a single word, so no record pointer outlives the call. Handles come
// back as plain integers and are cast by the caller.
int32_t Field(TevHandle handle, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getWord(handle, TEV_SECTION_TXTB, TEV_TAG_TXTB, offset));
}

void SetField(TevHandle handle, int32_t offset, int32_t value)
{
    TevRecord_setWord(handle, TEV_SECTION_TXTB, TEV_TAG_TXTB, offset, static_cast<uint32_t>(value));
}

// A colour whose top byte is 0 means leave this part out: the normal outline, colour 0, is
// skipped, while 0xFF808080 is drawn.
bool Drawn(uint32_t color)
{
    return (color >> 24) != 0;
}

int32_t Max0(int32_t value)
{
    return value < 0 ? 0 : value;
}

void SetLineWidth(TevHandle handle, int32_t width)
{
    TevLineBreak_setWidths(TevTextInput_getLineBreaker(handle), &width, 1);
}

int32_t ContentWidth(TevHandle handle)
{
    uint8_t* record = Lock(handle);
    TevRect content;
    TevComponent_getContentRect(record, &content);
    TevMem_unlockHandle(handle);
    return content.width;
}

struct Insets {
    int32_t top, left, right, bottom;
};

Insets InsetsOf(TevHandle handle)
{
    return {TevComponent_getInsetTop(handle), TevComponent_getInsetLeft(handle), TevComponent_getInsetRight(handle),
            TevComponent_getInsetBottom(handle)};
}

void MinimumSize(TevHandle handle, int32_t* width, int32_t* height)
{
    static const uint16_t kW = 'W';
    int32_t font = TevComponent_getFont(handle);
    Insets in = InsetsOf(handle);
    *width = TevGfx_charsWidth(font, &kW, 1) + in.left + in.right;
    *height = TevGfx_getFontHeight(font) + in.top + in.bottom;
}

// The whole text unwrapped, at least as wide as the screen.
void PreferredSize(TevHandle handle, int32_t* width, int32_t* height)
{
    // Limit -1 means lines end at line feeds alone, so the width is that of the longest unwrapped
    // line.
    int32_t textWidth, textHeight;
    TevGfx_measureWrapped(TevComponent_getFont(handle), TevTextInput_getText(handle), -1, &textWidth, &textHeight);
    Insets in = InsetsOf(handle);
    *width = textWidth + in.left + in.right;
    // A text of 40 with insets of 7 on a screen 240 wide asks for 240, not 47.
    int32_t screen = TevScreen_getWidth();
    if (*width < screen)
        *width = screen;
    *height = textHeight + in.top + in.bottom;
}

// Serves creation and resizing; the font and text handlers go through the two functions below,
// which use the other setters.
void StoreSizesQuiet(TevHandle handle)
{
    int32_t width, height;
    MinimumSize(handle, &width, &height);
    TevComponent_setMinimumSizeQuiet(handle, width, height);
    PreferredSize(handle, &width, &height);
    TevComponent_setPreferredSizeQuiet(handle, width, height);
}

void SetMinimumSize(TevHandle handle)
{
    int32_t width, height;
    MinimumSize(handle, &width, &height);
    TevComponent_setMinimumSize(handle, width, height);
}

void SetPreferredSize(TevHandle handle)
{
    int32_t width, height;
    PreferredSize(handle, &width, &height);
    TevComponent_setPreferredSize(handle, width, height);
}

// Boxes are created with truncate mode 1, so the stored height is the answer until the mode is set
// to 0. From then on a width below the preferred one is measured with wrapping.
int32_t PreferredHeightForWidth(TevHandle handle, int32_t width)
{
    uint8_t* record = Lock(handle);
    int32_t preferredWidth = TevIntAt(record, TEV_COMP_PREFERRED_WIDTH);
    int32_t preferredHeight = TevIntAt(record, TEV_COMP_PREFERRED_HEIGHT);
    int32_t truncate = TevIntAt(record, TEV_COMP_TRUNCATE);
    TevMem_unlockHandle(handle);
    if (width >= preferredWidth || truncate != 0)
        return preferredHeight;
    Insets in = InsetsOf(handle);
    int32_t textWidth, textHeight;
    TevGfx_measureWrapped(TevComponent_getFont(handle), TevTextInput_getText(handle), width - in.left - in.right,
                          &textWidth, &textHeight);
    return textHeight + in.top + in.bottom;
}

// A colour of the style block: outline and borders take the literal colour
// unless the mode names the foreground (2) or background (3); the text
// takes the foreground and the fill the background unless the mode says
// otherwise.
uint32_t StyleColor(const uint32_t* block, int32_t pair, uint32_t foreground, uint32_t background)
{
    // A block is a row of {mode, colour} pairs, so pair 2, the fill, sits in words 4 and 5.
    uint32_t mode = block[pair * 2];
    uint32_t color = block[pair * 2 + 1];
    switch (pair) {
    case TEV_TEXT_BOX_TEXT: return mode == 1 ? color : mode == 3 ? background : foreground;
    case TEV_TEXT_BOX_FILL: return mode == 1 ? color : mode == 2 ? foreground : background;
    default: return mode == 2 ? foreground : mode == 3 ? background : color;
    }
}

void Line(int32_t graphics, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    TevGfx_drawLine(graphics, x1, y1, x2, y2);
}

// One "*" per unit from the top of rect, wrapping at its edge and at line
// feeds; right to left starts at the right edge.
void PaintMask(int32_t graphics, int32_t font, TevHandle text, const TevRect& rect, bool rightToLeft)
{
    // A missing text counts as empty, so its handle is neither read nor locked.
    int32_t length = text == TEV_NO_HANDLE ? 0 : TevString_getLength(text);
    if (length == 0)
        return;
    int32_t starWidth = TevGfx_charsWidth(font, &kStar, 1);
    int32_t lineHeight = TevGfx_getFontHeight(font);
    // For a rectangle at x 10, 50 wide, with a star 6 wide, right to left starts at 54, and x then
    // steps down by 6.
    int32_t start = rightToLeft ? rect.x + rect.width - starWidth : rect.x;
    int32_t bottom = TevRect_bottom(&rect);
    int32_t x = start;
    int32_t y = rect.y;
    const uint16_t* chars = TevString_lockChars(text);
    // The rectangle may start above the visible part when the box is scrolled. Rows up there are
    // still walked, since the position of later rows depends on them; the clip hides them.
    for (int32_t i = 0; i < length && y < bottom; ++i) {
        // Left to right in a width of 20 with stars 6 wide, stars go to 0, 6 and 12; the next x,
        // 18, is past 14 and wraps.
        bool outside = rightToLeft ? x < rect.x : x > rect.x + rect.width - starWidth;
        // One test for both reasons, so a line feed right after a full row moves down one line and
        // not two.
        if (outside || chars[i] == kLineFeed) {
            x = start;
            y += lineHeight;
        }
        if (chars[i] == kLineFeed)
            continue;
        TevGfx_drawChars(graphics, &kStar, 1, x, y);
        x += rightToLeft ? -starWidth : starWidth;
    }
    TevString_unlockChars(text);
}

}  // namespace

// ---- Class row ---------------------------------------------------------------------------

int32_t TevTextBox_moduleInit(int32_t optionCount, const char* const* options)
{
    // Without memory the class pointer in g_tev stays as it was and -1 is returned.
    auto* record = static_cast<TevTextBoxClass*>(TevMem_allocPointer(sizeof(TevTextBoxClass)));
    if (!record)
        return -1;
    // The style_doja option swaps the text and fill colours of a focused box and sets the border
    // width to 0.
    bool doja = false;
    for (int32_t i = 0; i < optionCount; ++i)
        if (options && options[i] && std::strcmp(options[i], "style_doja") == 0)
            doja = true;
    // No slot may be null, since TevTextBox_handleEvent calls through the table without a test;
    // TevTextBox_setEventHandler refuses null to keep it so.
    for (TevEventHandler& handler : record->handlers)
        handler = TevTextBox_defaultEventHandler;
    record->keyHandler = TevComponent_defaultKeyFilter;
    record->activeKeyHandler = TevTextBox_defaultKeyHandler;
    record->pointerHandler = TevTextBox_tapHandler;
    // {mode, colour} for outline, text, fill, outer, inner and shadow border.
    const uint32_t normal[12] = {1, 0, 2, 0, 3, 0, 1, 0xFF808080u, 1, 0xFF000000u, 1, 0xFFC0C0C0u};
    const uint32_t focused[12] = {1,           0xFF000000u, doja ? 3u : 2u, 0, doja ? 2u : 3u, 0, 1,
                                  0xFF808080u, 1,           0xFF000000u,    1, 0xFFC0C0C0u};
    const uint32_t active[12] = {1, 0xFF000000u, 2, 0, 3, 0, 1, 0xFF808080u, 1, 0xFF000000u, 1, 0xFFC0C0C0u};
    // The order normal, focused, active is the index order TevTextBox_paint picks from.
    std::memcpy(record->styles[0], normal, sizeof normal);
    std::memcpy(record->styles[1], focused, sizeof focused);
    std::memcpy(record->styles[2], active, sizeof active);
    // Width 0 drops the outline rectangle, and boxes created afterwards get insets of 3 and 2 in
    // place of 4 and 3.
    record->borderWidth = doja ? 0 : 1;
    record->passwordLineBreakMode = 1;
    // Stored last, when handlers, styles and numbers are filled in.
    g_tev.textBoxClass = record;
    return 0;
}

int32_t TevTextBox_moduleFini()
{
    if (g_tev.textBoxClass)
        TevMem_freePointer(g_tev.textBoxClass);
    // Cleared so that a second call finds nothing to free.
    g_tev.textBoxClass = nullptr;
    return 0;
}

TevTextBoxClass* TevTextBox_getClass()
{
    return Class();
}

// ---- Creation and destruction -----------------------------------------------------------

TevHandle TevTextBox_create(int32_t style)
{
    TevHandle handle = TevMem_allocHandle(TEV_TEXT_BOX_SIZE);
    if (handle == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(handle));
    std::memset(record, 0, TEV_TEXT_BOX_SIZE);
    if (!TevTextInput_init(handle, record, TevTextBox_handleEvent, TevTextBox_dispatchKey,
                           TevTextBox_dispatchActiveKey, TevTextBox_dispatchPointer, style, TEV_TEXT_BOX_TYPE)) {
        TevMem_unlockHandle(handle);
        TevMem_freeHandle(handle);
        return TEV_NO_HANDLE;
    }
    TevSetWordAt(record, TEV_TXTB_TAG, TEV_TAG_TXTB);
    TevSetWordAt(record, TEV_TXTB_SCROLL_OFFSET, 0);
    // TevTextBox_destroy, the hide event and the layout test for this mark, and the bar itself is
    // made further down.
    TevSetWordAt(record, TEV_TXTB_SCROLL_BAR, TEV_NO_HANDLE);
    // The box wraps its lines; the truncate mode only decides the answer to
    // the height-for-width query.
    TevSetWordAt(record, TEV_COMP_TRUNCATE, 1);
    // Both values are read before the unlock, after which the record pointer must not be used.
    int32_t font = TevIntAt(record, TEV_COMP_FONT);
    TevHandle lineBreaker = TevWordAt(record, TEV_TXIN_LINE_BREAKER);
    TevMem_unlockHandle(handle);
    TevLineBreak_setFont(lineBreaker, font);
    // A placeholder until a resize, a relayout query or the layout sets a real content width.
    SetLineWidth(handle, 0);

    // The insets must be in place before the sizes are stored, because both sizes include them.
    // They leave room for the border and the bevel lines drawn inside it.
    int32_t border = Class()->borderWidth;
    TevComponent_setInsets(handle, border + 3, border + 3, border + 2, border + 2);
    StoreSizesQuiet(handle);

    // On failure the text input is already set up, so it has to be taken down on the locked record
    // before the handle is freed.
    TevHandle scrollBar = TevScrollBar_create(style);
    if (scrollBar == TEV_NO_HANDLE) {
        record = static_cast<uint8_t*>(TevMem_lockHandle(handle));
        TevTextInput_fini(handle, record);
        TevMem_unlockHandle(handle);
        TevMem_freeHandle(handle);
        return TEV_NO_HANDLE;
    }
    // Locked anew, because the record was unlocked while the scroll bar was created and may have
    // moved.
    record = Lock(handle);
    TevSetWordAt(record, TEV_TXTB_SCROLL_BAR, scrollBar);
    TevSetWordAt(record, TEV_TXTB_SCROLL_BAR_POLICY, 1);
    TevSetWordAt(record, TEV_TXTB_SCROLL_BAR_SIDE, 1);
    TevSetWordAt(record, TEV_TXTB_SCROLL_BAR_SHOWN, 0);
    // Four 16-bit values in the order top, left, right, bottom. They let the bar reach 1 unit
    // beyond the content on each side.
    auto* margins = reinterpret_cast<int16_t*>(record + TEV_TXTB_MARGINS);
    margins[0] = margins[1] = margins[2] = margins[3] = 1;
    TevSetWordAt(record, TEV_TXTB_LAYOUT_NEEDED, 1);
    TevMem_unlockHandle(handle);

    // Sent once the fields are filled in, so a replaced handler meets a complete box.
    TevComponent_sendEvent(handle, TEV_TEXT_BOX_CREATED, style, 0, 0, 0);
    // The font is read again because the created handler may have changed it, and both sizes
    // follow from it.
    TevLineBreak_setFont(lineBreaker, TevComponent_getFont(handle));
    SetMinimumSize(handle);
    SetPreferredSize(handle);
    TevComponent_setOwner(scrollBar, handle);
    return handle;
}

void TevTextBox_destroy(TevHandle handle)
{
    // The event goes out first, while the text, the line breaker and the scroll bar still exist.
    TevComponent_sendEvent(handle, TEV_TEXT_BOX_DESTROYED, 0, 0, 0, 0);
    auto scrollBar = static_cast<TevHandle>(Field(handle, TEV_TXTB_SCROLL_BAR));
    if (scrollBar != TEV_NO_HANDLE) {
        // The bar is parted from its owner before it is destroyed, undoing the link made at the
        // end of TevTextBox_create.
        TevComponent_setOwner(scrollBar, TEV_NO_HANDLE);
        TevScrollBar_destroy(scrollBar);
        // Marks the bar as gone, so a hide event during the rest of the teardown does not reach a
        // freed handle.
        SetField(handle, TEV_TXTB_SCROLL_BAR, -1);
    }
    uint8_t* record = Lock(handle);
    TevComponent_detachFromOwner(handle, record);
    // With the tag at 0 the helpers above no longer accept this handle, so it is cleared after
    // their last use here. The memory lock stays held until the text input is finished.
    TevSetWordAt(record, TEV_TXTB_TAG, 0);
    TevTextInput_fini(handle, record);
    TevMem_unlockHandle(handle);
    TevMem_freeHandle(handle);
}

// ---- Class slots ----------------------------------------------------------------------------

void TevTextBox_setEventHandler(int32_t code, TevEventHandler handler)
{
    // The cast turns a negative code into a large number, so one comparison refuses both ends of
    // the range.
    if (static_cast<uint32_t>(code) >= TEV_TEXT_BOX_EVENTS || !handler)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    Class()->handlers[code] = handler;
}

void TevTextBox_setKeyHandler(TevKeyHandler handler)
{
    if (!handler)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    // Replaces the handler for the active state; keyHandler is left as it was.
    Class()->activeKeyHandler = handler;
}

// The boxes are given this function and its two neighbours rather than the handlers themselves, so
// a handler replaced in the class also reaches boxes that already exist.
int32_t TevTextBox_dispatchKey(const TevKeyRecord* key)
{
    return Class()->keyHandler(key);
}

int32_t TevTextBox_dispatchActiveKey(const TevKeyRecord* key)
{
    return Class()->activeKeyHandler(key);
}

int32_t TevTextBox_dispatchPointer(const TevPointerRecord* pointer)
{
    return Class()->pointerHandler(pointer);
}

// The upkeep in the switch runs before the class slot, so replacing a handler does not lose it.
int32_t TevTextBox_handleEvent(const TevEventRecord* event)
{
    TevHandle handle = event->component;
    int32_t code = event->code;
    switch (code) {
    case TEV_EVENT_MOVED:
        // A bar that is not shown can stay where it is, because the layout places it when it is
        // needed.
        if (Field(handle, TEV_TXTB_SCROLL_BAR_SHOWN)) {
            auto scrollBar = static_cast<TevHandle>(Field(handle, TEV_TXTB_SCROLL_BAR));
            // The bar moves by the same distance as the box: if p1 is 25 and p3 is 10, a bar at x
            // 90 goes to 105.
            TevComponent_setLocation(scrollBar, TevComponent_getX(scrollBar) + event->p1 - event->p3,
                                     TevComponent_getY(scrollBar) + event->p2 - event->p4);
        }
        break;
    case TEV_EVENT_RESIZED:
        // The lines get the full content width for now; the layout narrows them later if a bar is
        // needed.
        StoreSizesQuiet(handle);
        SetLineWidth(handle, ContentWidth(handle));
        SetField(handle, TEV_TXTB_LAYOUT_NEEDED, 1);
        break;
    // The line breaker has the new font before the class handler measures the sizes with it.
    case TEV_EVENT_FONT: TevLineBreak_setFont(TevTextInput_getLineBreaker(handle), event->p1); break;
    case TEV_EVENT_PAINT:
        if (TevComponent_isShown(handle) && Field(handle, TEV_TXTB_SCROLL_BAR_SHOWN))
            TevComponent_show(static_cast<TevHandle>(Field(handle, TEV_TXTB_SCROLL_BAR)), event->p1);
        break;
    case TEV_EVENT_HIDDEN: {
        auto scrollBar = static_cast<TevHandle>(Field(handle, TEV_TXTB_SCROLL_BAR));
        if (scrollBar != TEV_NO_HANDLE)
            TevComponent_hide(scrollBar);
        break;
    }
    case TEV_TEXT_CHANGED: SetField(handle, TEV_TXTB_LAYOUT_NEEDED, 1); break;
    default: break;
    }
    // Codes beyond the table would index past its end, so they go straight to the default handler.
    if (static_cast<uint32_t>(code) >= TEV_TEXT_BOX_EVENTS)
        return TevTextBox_defaultEventHandler(event);
    int32_t result = Class()->handlers[code](event);
    // The width is taken after the handler has answered, so it follows whatever size the handler
    // left.
    if (code == TEV_EVENT_RELAYOUT_QUERY)
        SetLineWidth(handle, ContentWidth(handle));
    return result;
}

int32_t TevTextBox_defaultEventHandler(const TevEventRecord* event)
{
    TevHandle handle = event->component;
    switch (event->code) {
    case TEV_EVENT_STATE:
        // Marked before the event is passed on, so the next painting of the text lays it out
        // again.
        SetField(handle, TEV_TXTB_LAYOUT_NEEDED, 1);
        return TevTextInput_defaultEventHandler(event);
    case TEV_EVENT_FONT:
        SetMinimumSize(handle);
        SetPreferredSize(handle);
        TevComponent_requestRepaint(handle);
        return 0;
    case TEV_EVENT_PAINT: TevTextBox_paint(handle, event->p1); return 0;
    case TEV_EVENT_PREFERRED_HEIGHT_FOR_WIDTH: return PreferredHeightForWidth(handle, event->p1);
    // The preferred size is brought up to date before the text input handles the change.
    case TEV_TEXT_CHANGED: SetPreferredSize(handle); return TevTextInput_defaultEventHandler(event);
    case TEV_TEXT_BOX_CREATED:
    case TEV_TEXT_BOX_DESTROYED: return 0;
    // The raise does not return, so control does not run on into the next case.
    case TEV_TEXT_BOX_WIDTH_FOR_CHARS: TevError_raise(TEV_ERROR_UNSUPPORTED);
    case TEV_TEXT_BOX_HEIGHT_FOR_LINES: {
        Insets in = InsetsOf(handle);
        // Three lines in a font 16 high with insets of 4 and 3 give 3 * 16 + 7 = 55.
        return event->p1 * TevGfx_getFontHeight(TevComponent_getFont(handle)) + in.top + in.bottom;
    }
    default: return TevTextInput_defaultEventHandler(event);
    }
}

int32_t TevTextBox_defaultKeyHandler(const TevKeyRecord* key)
{
    return TevComponent_defaultActiveKeyHandler(key);
}

int32_t TevTextBox_tapHandler(const TevPointerRecord* pointer)
{
    if (pointer->words[0] != 2 || pointer->words[1] != 0)
        return 0;
    TevHandle handle = pointer->component;
    // A tap makes a box active only from the focused state; in other states it is ignored.
    if (TevComponent_getState(handle) != TEV_STATE_FOCUSED)
        return 0;
    // The rectangle starts at 0, 0, so the point is taken relative to the box and not to the
    // screen.
    const TevRect bounds = {0, 0, TevComponent_getWidth(handle), TevComponent_getHeight(handle)};
    if (TevRect_containsPoint(&bounds, pointer->words[2], pointer->words[3]))
        TevComponent_setState(handle, TEV_STATE_ACTIVE);
    // The answer is 0 whether or not the box became active.
    return 0;
}

// ---- Scrolling and layout ------------------------------------------------------------------

int32_t TevTextBox_scrollBy(TevHandle handle, int32_t delta)
{
    int32_t old = Field(handle, TEV_TXTB_SCROLL_OFFSET);
    // Added in 64 bits and cut to the int32_t range, so a huge delta scrolls to an end instead of
    // wrapping round.
    int64_t wanted = static_cast<int64_t>(old) + delta;
    int32_t offset = wanted > INT32_MAX ? INT32_MAX : wanted < INT32_MIN ? INT32_MIN : static_cast<int32_t>(wanted);
    // Offsets of 0 or less need no line count; they become 0 below.
    if (offset > 0) {
        Insets in = InsetsOf(handle);
        int32_t visible = Max0(TevComponent_getHeight(handle) - in.top - in.bottom);
        int32_t lineHeight = TevGfx_getFontHeight(TevComponent_getFont(handle));
        // Guards the division below against a height of 0.
        if (lineHeight < 1)
            lineHeight = 1;
        // Rounds up to the lines needed to fill the view at this offset: offset 40, visible height
        // 50 and line height 16 need 105 / 16 = 6 lines.
        int64_t needed = (static_cast<int64_t>(offset) + visible + lineHeight - 1) / lineHeight;
        if (needed < 1)
            needed = 1;
        if (needed > INT32_MAX)
            needed = INT32_MAX;
        int32_t lines = TevLineBreak_ensureLines(TevTextInput_getLineBreaker(handle), static_cast<int32_t>(needed));
        // Fewer lines than needed means the text ends inside the view, so the offset goes back
        // until the last line meets the bottom. With 5 lines of 16 and 50 visible it becomes 80 -
        // 50 = 30; a text shorter than the view gives 0.
        if (lines < needed) {
            int64_t fit = static_cast<int64_t>(lines) * lineHeight - visible;
            offset = fit < 0 ? 0 : static_cast<int32_t>(fit);
        }
    }
    if (offset < 0)
        offset = 0;
    // An unchanged offset asks for no repaint, so TevTextBox_paintText can call with delta 0 just
    // to clamp.
    if (offset == old)
        return 0;
    SetField(handle, TEV_TXTB_SCROLL_OFFSET, offset);
    TevComponent_requestRepaint(handle);
    return 1;
}

int32_t TevTextBox_getScrollOffset(TevHandle handle)
{
    return Field(handle, TEV_TXTB_SCROLL_OFFSET);
}

TevHandle TevTextBox_getScrollBar(TevHandle handle)
{
    return static_cast<TevHandle>(Field(handle, TEV_TXTB_SCROLL_BAR));
}

int32_t TevTextBox_isScrollBarShown(TevHandle handle)
{
    return Field(handle, TEV_TXTB_SCROLL_BAR_SHOWN);
}

void TevTextBox_layout(TevHandle handle)
{
    uint8_t* record = Lock(handle);
    TevHandle scrollBar = TevWordAt(record, TEV_TXTB_SCROLL_BAR);
    // Without a bar the line width is left alone and just the shown flag is cleared.
    if (scrollBar == TEV_NO_HANDLE) {
        TevSetWordAt(record, TEV_TXTB_SCROLL_BAR_SHOWN, 0);
        TevMem_unlockHandle(handle);
        return;
    }
    TevRect content;
    TevComponent_getContentRect(record, &content);
    const auto* margins = reinterpret_cast<const int16_t*>(record + TEV_TXTB_MARGINS);
    int32_t marginTop = margins[0], marginLeft = margins[1], marginRight = margins[2], marginBottom = margins[3];
    int32_t side = TevIntAt(record, TEV_TXTB_SCROLL_BAR_SIDE);
    int32_t font = TevIntAt(record, TEV_COMP_FONT);
    TevHandle text = TevWordAt(record, TEV_TXIN_TEXT);
    TevMem_unlockHandle(handle);

    // A range equal to one page for now; the height of the wrapped text replaces the maximum if
    // the bar turns out to be needed.
    TevScrollBar_setMaxValue(scrollBar, content.height);
    TevScrollBar_setPageSize(scrollBar, content.height);
    int32_t available = Max0(content.width + marginLeft + marginRight);
    int32_t barHeight = Max0(content.height + marginTop + marginBottom);
    int32_t barWidth = TevComponent_getPreferredWidth(scrollBar);
    if (barWidth > available)
        barWidth = available;
    // Content at x 4, 100 wide, with margins of 1 and a bar 8 wide: the available width is 102,
    // the text keeps 92 and starts at 4, and a bar on the right starts at 3 + 102 - 8 = 97.
    TevRect textRect = content;
    textRect.width = Max0(content.width - barWidth);
    // Side 1 is the trailing side: right in left-to-right mode.
    bool rightToLeft = TevDefaults_getLanguageDirection() == 1;
    // Side 1 gives right in left-to-right mode and left in right-to-left mode; other values give
    // the opposite.
    bool onRight = (side == 1) != rightToLeft;
    int32_t barX = content.x - marginLeft;
    if (onRight)
        barX += available - barWidth;
    else
        textRect.x += barWidth;

    int32_t width, height;
    // First measured at the full width, so a text that fits without a bar does not lose room to
    // one.
    TevGfx_measureWrapped(font, text, content.width, &width, &height);
    if (height > content.height) {
        // The narrower width can add lines, so the height is measured again for the range. Four
        // lines of 16 in a content 48 high may become five: maximum 80, page 48.
        TevGfx_measureWrapped(font, text, textRect.width, &width, &height);
        TevScrollBar_setMaxValue(scrollBar, height);
        TevScrollBar_setPageSize(scrollBar, content.height);
        SetLineWidth(handle, textRect.width);
        SetField(handle, TEV_TXTB_SCROLL_BAR_SHOWN, 1);
        TevComponent_setSize(scrollBar, barWidth, barHeight);
        TevComponent_setLocation(scrollBar, barX, content.y - marginTop);
    } else {
        // Back to the full width, since an earlier layout may have narrowed the lines for a bar.
        SetLineWidth(handle, content.width);
        SetField(handle, TEV_TXTB_SCROLL_BAR_SHOWN, 0);
        TevComponent_hide(scrollBar);
    }
}

// ---- Painting ---------------------------------------------------------------------------------

void TevTextBox_paint(TevHandle handle, int32_t graphics)
{
    uint8_t* record = Lock(handle);
    int32_t frame = TevIntAt(record, TEV_COMP_FRAME);
    int32_t x = TevIntAt(record, TEV_COMP_X), y = TevIntAt(record, TEV_COMP_Y);
    int32_t width = TevIntAt(record, TEV_COMP_WIDTH), height = TevIntAt(record, TEV_COMP_HEIGHT);
    int32_t state = TevIntAt(record, TEV_COMP_STATE);
    uint32_t foreground = TevWordAt(record, TEV_COMP_FOREGROUND);
    uint32_t background = TevWordAt(record, TEV_COMP_BACKGROUND);
    int32_t focusPolicy = record[TEV_COMP_FOCUS_POLICY];
    TevMem_unlockHandle(handle);

    // A box without a frame or without area draws nothing, but the soft key step at the end still
    // runs.
    if (frame != 0 && width >= 1 && height >= 1) {
        const uint32_t* block = Class()->styles[state == TEV_STATE_FOCUSED ? 1 : state == TEV_STATE_ACTIVE ? 2 : 0];
        uint32_t outline = StyleColor(block, TEV_TEXT_BOX_OUTLINE, foreground, background);
        uint32_t text = StyleColor(block, TEV_TEXT_BOX_TEXT, foreground, background);
        uint32_t fill = StyleColor(block, TEV_TEXT_BOX_FILL, foreground, background);
        uint32_t outer = StyleColor(block, TEV_TEXT_BOX_OUTER_BORDER, foreground, background);
        uint32_t inner = StyleColor(block, TEV_TEXT_BOX_INNER_BORDER, foreground, background);
        uint32_t shadow = StyleColor(block, TEV_TEXT_BOX_SHADOW_BORDER, foreground, background);
        // State 0 overrides the text colour of whichever style was chosen; the other colours stay.
        if (state == 0)
            text = kDisabledText;
        TevGfx_setStrokeStyle(graphics, 0);

        int32_t b = Class()->borderWidth;
        if (b >= 1 && Drawn(outline)) {
            TevGfx_setColor(graphics, outline & 0x00FFFFFFu);
            const TevRect rect = {x, y, width - 1, height - 1};
            TevGfx_drawRect(graphics, &rect);
        }
        int32_t x0 = x + b, y0 = y + b;
        // Both name the last column and row inside the border: with x 10, width 100 and border 1,
        // x0 is 11 and right is 108.
        int32_t right = x0 + width - 2 * b - 1, bottom = y0 + height - 2 * b - 1;
        if (Drawn(outer)) {
            TevGfx_setColor(graphics, outer & 0x00FFFFFFu);
            // At a width of 2 * b + 1, right equals x0 and the line would run backwards, so it is
            // left out.
            if (width > 2 * b + 1)
                Line(graphics, x0, y0, right - 1, y0);
            if (height > 2 * b + 1)
                Line(graphics, x0, y0 + 1, x0, bottom - 1);
        }
        // The outer lines stop one short of right and bottom, which leaves that column and row to
        // the shadow.
        if (Drawn(shadow)) {
            TevGfx_setColor(graphics, shadow & 0x00FFFFFFu);
            Line(graphics, x0, bottom, right, bottom);
            Line(graphics, right, y0, right, bottom - 1);
        }
        if (Drawn(inner)) {
            TevGfx_setColor(graphics, inner & 0x00FFFFFFu);
            if (width >= 2 * b + 3)
                Line(graphics, x0 + 1, y0 + 1, right - 1, y0 + 1);
            if (height >= 2 * b + 3)
                Line(graphics, x0 + 1, y0 + 1, x0 + 1, bottom - 1);
        }
        // The layout and the scroll bar are reached through the text painting, so a box too small
        // for a fill keeps its layout flag for later.
        if (width > 2 * b + 3 && height > 2 * b + 3) {
            if (Drawn(fill)) {
                TevGfx_setColor(graphics, fill & 0x00FFFFFFu);
                // Fills what the bevel leaves: for width 20 and border 1 it covers columns 3 to
                // 17, with the shadow at 18 and the outline at 19.
                const TevRect rect = {x + b + 2, y + b + 2, width - 2 * b - 3, height - 2 * b - 3};
                TevGfx_fillRect(graphics, &rect);
            }
            TevTextBox_paintText(handle, graphics, 0, 0, text);
        }
    }
    // While editing, the soft keys belong to the native editor.
    if (state == TEV_STATE_ACTIVE && focusPolicy == 0) {
        TevGfx_setArrowMask(0);
        if (TevScreen_getSoftKeyCount() > 0)
            TevGfx_clearSoftKeyLabels();
        TevGfx_showSoftKeyLabels();
    }
}

void TevTextBox_paintText(TevHandle handle, int32_t graphics, int32_t dx, int32_t dy, uint32_t color)
{
    TevRect saved;
    // Kept so that the bar and the text both start from the caller's clip, not from one narrowed
    // for the other.
    TevGfx_getClip(graphics, &saved);
    // The text may have become shorter since the offset was set, so the offset is clamped before
    // it is used.
    TevTextBox_scrollBy(handle, 0);
    // Laying out here lets several changes between two paintings share one layout.
    if (Field(handle, TEV_TXTB_LAYOUT_NEEDED)) {
        TevTextBox_layout(handle);
        // The layout may have changed the line width and with it the number of lines, so the
        // offset is clamped again.
        TevTextBox_scrollBy(handle, 0);
        SetField(handle, TEV_TXTB_LAYOUT_NEEDED, 0);
    }

    // Read after the scrolling and layout above, which can change the offset and the shown flag.
    uint8_t* record = Lock(handle);
    TevRect rect;
    TevComponent_getContentRect(record, &rect);
    int32_t shown = TevIntAt(record, TEV_TXTB_SCROLL_BAR_SHOWN);
    TevHandle scrollBar = TevWordAt(record, TEV_TXTB_SCROLL_BAR);
    int32_t offset = TevIntAt(record, TEV_TXTB_SCROLL_OFFSET);
    int32_t direction = record[TEV_COMP_DIRECTION];
    int32_t password = TevIntAt(record, TEV_TXIN_PASSWORD);
    TevHandle text = TevWordAt(record, TEV_TXIN_TEXT);
    int32_t font = TevIntAt(record, TEV_COMP_FONT);
    TevHandle lineBreaker = TevWordAt(record, TEV_TXIN_LINE_BREAKER);
    TevMem_unlockHandle(handle);

    if (shown && scrollBar != TEV_NO_HANDLE) {
        // Brings the thumb in line with the offset before the bar is painted.
        TevScrollBar_setValue(scrollBar, offset);
        TevGfx_setClip(graphics, &saved);
        const TevRect bar = {TevComponent_getX(scrollBar), TevComponent_getY(scrollBar),
                             TevComponent_getWidth(scrollBar), TevComponent_getHeight(scrollBar)};
        TevGfx_clipRect(graphics, &bar);
        TevComponent_paint(scrollBar, graphics);
        TevGfx_setClip(graphics, &saved);
        // Takes off the bar's width as TevTextBox_layout does, so the rectangle agrees with the
        // line width set there.
        rect.width = Max0(rect.width - bar.width);
        if (TevDefaults_getLanguageDirection() == 1)
            rect.x += bar.width;
    }
    // Comes after the bar, so a bar is drawn even when the text has no room or no colour.
    if (rect.width <= 0 || rect.height <= 0 || !Drawn(color))
        return;
    // The shift applies to the text and its clip; the bar has already been drawn in its own place.
    rect.x += dx;
    rect.y += dy;
    TevGfx_clipRect(graphics, &rect);
    TevGfx_setColor(graphics, color & 0x00FFFFFFu);
    TevGfx_setFont(graphics, font);
    // The top moves up by the offset and the height grows by it, so the bottom stays: y 20, height
    // 50 and offset 30 give y -10 and height 80, still ending at 70. The clip set above hides the
    // part that was scrolled away.
    const TevRect scrolled = {rect.x, rect.y - offset, rect.width, rect.height + offset};
    if (!password) {
        const TevLineBreakStyle style = {1, direction == 1 ? 1 : direction == 2 ? 2 : -1, 0, 0, 0, 0};
        TevLineBreak_paint(lineBreaker, graphics, &scrolled, &style);
        return;
    }
    // A password does not use the line breaker's lines; the stars are wrapped by their own width.
    PaintMask(graphics, font, text, scrolled, TevComponent_isRightToLeftDirection(direction));
}
