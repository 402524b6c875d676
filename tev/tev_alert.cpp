/*
 * Keeps an alert's whole state as words in one tagged record behind a handle, and lays out,
 * scrolls and paints from those words. Setters for text, title, ticker, indicator and scroll
 * options store their change and then call TevAlert_relayout, which measures the body, decides on
 * the scroll bar and clamps the scroll position. Events enter at TevAlert_handleEvent, which does
 * its own fixed work first and then calls the entry in the class table, initially
 * TevAlert_defaultHandler. Stored positions are absolute and already include the scroll, so a
 * scroll or a move shifts them by a delta. TevAlert_initClass has to run before keys or pointers
 * are forwarded, because both go through the class table.
 */
#include "tev_alert.h"

#include "tev_key_event.h"
#include "tev_line_break.h"
#include "tev_scroll_bar.h"
#include "tev_state.h"
#include "tev_string.h"
#include "tev_title.h"

#include "mx_sections.h"

#include <algorithm>
#include <cstring>

namespace {

// These are byte offsets of four-byte words in the record, the tag being the first word after the
// container section. The last one, 236, ends at 240, which equals TEV_ALERT_SIZE, so another field
// needs a larger record.
constexpr int32_t kTag = TEV_CONTAINER_SIZE;
constexpr int32_t kType = 160;
constexpr int32_t kContentWidth = 164;
constexpr int32_t kContentHeight = 168;
constexpr int32_t kViewWidth = 172;
constexpr int32_t kViewHeight = 176;
constexpr int32_t kScrollX = 180;
constexpr int32_t kScrollY = 184;
constexpr int32_t kImageKind = 188;
// Holds an image or an offscreen handle, told apart by kImageKind; -1 means there is none.
constexpr int32_t kImage = 192;
constexpr int32_t kImageX = 196;
constexpr int32_t kImageY = 200;
constexpr int32_t kText = 204;
constexpr int32_t kTextX = 208;
constexpr int32_t kTextY = 212;
constexpr int32_t kTextHeight = 216;
constexpr int32_t kLineBreaks = 220;
constexpr int32_t kScrollBar = 224;
constexpr int32_t kScrollBarShown = 228;
constexpr int32_t kScrollPolicy = 232;
constexpr int32_t kScrollBarSide = 236;

// Passed as the line limit when the layout needs the height of the whole text and not just of the
// visible part.
constexpr int32_t kMaxLines = 32767;
constexpr int32_t kImageKindImage = 0;
constexpr int32_t kImageKindOffscreen = 1;

// One table serves all alerts. It is null before TevAlert_initClass succeeds and after
// TevAlert_finiClass.
MX_VMBSS(TevAlertClass*, g_alertClass);

// Each call must be paired with TevMem_unlockHandle, and the returned pointer is for use only
// until then.
uint8_t* Lock(TevHandle alert)
{
    return TevRecord_lockTagged(alert, kTag, TEV_TAG_ALRT);
}

// Reads the word as signed, so a body scrolled above the top edge keeps its negative y, and an
// absent handle can be compared with -1.
int32_t Field(TevHandle alert, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getWord(alert, kTag, TEV_TAG_ALRT, offset));
}

void SetField(TevHandle alert, int32_t offset, int32_t value)
{
    TevRecord_setWord(alert, kTag, TEV_TAG_ALRT, offset, static_cast<uint32_t>(value));
}

void AddToField(TevHandle alert, int32_t offset, int32_t delta)
{
    SetField(alert, offset, Field(alert, offset) + delta);
}

// Copies the rectangle out so that the record is unlocked again before the caller starts to lay
// out or paint.
TevRect ContentRect(TevHandle alert)
{
    TevRect content;
    const uint8_t* record = Lock(alert);
    TevComponent_getContentRect(record, &content);
    TevMem_unlockHandle(alert);
    return content;
}

TevHandle ChildOfType(TevHandle alert, int32_t type)
{
    const int32_t index = TevContainer_findChildOfType(alert, type);
    return index < 0 ? TEV_NO_HANDLE : TevContainer_getChild(alert, index);
}

bool RightToLeft(TevHandle alert)
{
    return TevComponent_isRightToLeftDirection(TevComponent_getDirection(alert));
}

// With a content height of 300 and a view of 200 the limit is 100. Content shorter than the view
// gives 0, which keeps the bounds of the std::clamp calls in order.
int32_t MaxScroll(TevHandle alert)
{
    return std::max(Field(alert, kContentHeight) - Field(alert, kViewHeight), 0);
}

bool HasSize(TevHandle alert)
{
    return TevComponent_getWidth(alert) >= 1 && TevComponent_getHeight(alert) >= 1;
}

void MoveBy(TevHandle component, int32_t dx, int32_t dy)
{
    TevComponent_setLocation(component, TevComponent_getX(component) + dx, TevComponent_getY(component) + dy);
}

// Moves the scrolled body to a new scroll position.
bool MoveBodyTo(TevHandle alert, int32_t position)
{
    const int32_t old = Field(alert, kScrollY);
    // The false result tells TevAlert_scrollBy that neither the bar nor the screen needs an
    // update.
    if (position == old)
        return false;
    const int32_t delta = position - old;
    // Scrolling down moves the body up: from position 0 to 12 the delta is 12, and a text at y 40
    // goes to 28.
    AddToField(alert, kImageY, -delta);
    AddToField(alert, kTextY, -delta);
    // Of the children only the indicator scrolls with the body; ticker and title keep their place
    // above it.
    const TevHandle indicator = ChildOfType(alert, TEV_GAUGE_TYPE);
    if (indicator != TEV_NO_HANDLE)
        MoveBy(indicator, 0, -delta);
    SetField(alert, kScrollY, position);
    return true;
}

void ImageSize(TevHandle alert, int32_t* width, int32_t* height)
{
    const int32_t image = Field(alert, kImage);
    *width = *height = 0;
    // Without an image both sizes stay 0, so the layout needs no special case and the text starts
    // where the image would.
    if (image == -1)
        return;
    if (Field(alert, kImageKind) == kImageKindOffscreen) {
        *width = TevToolkit_callHook23(image);
        *height = TevToolkit_callHook24(image);
    } else {
        *width = TevGfx_getImageWidth(image);
        *height = TevGfx_getImageHeight(image);
    }
}

// Place sizes and positions ticker and title, while Only takes their present heights. Image, text,
// indicator and the four size fields are written in both modes.
enum class Measure { Place, Only };

// Places ticker, title, image, text and indicator in r; the body (what
// follows the title) is moved up by the scroll position.
void LayoutBody(TevHandle alert, const TevRect& r, Measure measure)
{
    // A content rectangle of negative width is laid out as one of width 0.
    const int32_t width = std::max(r.width, 0);
    int32_t contentHeight = 0;
    int32_t viewHeight = r.height;
    int32_t y = r.y;
    // The order of this list is the order on screen, since each child found pushes y down by its
    // height.
    for (int32_t type : {int32_t{TEV_TICKER_TYPE}, int32_t{TEV_TITLE_TYPE}}) {
        const TevHandle child = ChildOfType(alert, type);
        if (child == TEV_NO_HANDLE)
            continue;
        int32_t height;
        if (measure == Measure::Place) {
            height = TevComponent_getPreferredHeightForWidth(child, width);
            TevComponent_setSize(child, width, height);
            TevComponent_setLocation(child, r.x, y);
        } else {
            // On the second, narrower pass the ticker and title keep the full width and the height
            // that the first pass gave them.
            height = TevComponent_getHeight(child);
        }
        y += height;
        // The view is what remains below ticker and title, so it can be compared directly with the
        // body's height.
        viewHeight -= height;
    }
    // Subtracted only after the loop, so that the scroll shifts the body and not the ticker or
    // title.
    y -= Field(alert, kScrollY);

    int32_t imageWidth, imageHeight;
    ImageSize(alert, &imageWidth, &imageHeight);
    // An image 32 wide in a width of 176 starts 72 from the left. One wider than the area gets a
    // negative offset and sticks out on both sides.
    SetField(alert, kImageX, r.x + (width - imageWidth) / 2);
    SetField(alert, kImageY, y);
    contentHeight += imageHeight;

    const int32_t textY = y + imageHeight;
    int32_t textHeight = 0;
    const TevHandle lineBreaks = static_cast<TevHandle>(Field(alert, kLineBreaks));
    // The width has to be set before the lines are counted, because the count depends on where the
    // text wraps.
    TevLineBreak_setWidths(lineBreaks, &width, 1);
    if (Field(alert, kText) != -1) {
        // A negative result counts as no lines. Five lines in a font 16 high make a text height of
        // 80.
        const int32_t lines = std::max(TevLineBreak_ensureLines(lineBreaks, kMaxLines), 0);
        textHeight = lines * TevGfx_getFontHeight(TevComponent_getFont(alert));
    }
    SetField(alert, kTextX, r.x);
    SetField(alert, kTextY, textY);
    SetField(alert, kTextHeight, textHeight);
    contentHeight += textHeight;

    const TevHandle indicator = ChildOfType(alert, TEV_GAUGE_TYPE);
    if (indicator != TEV_NO_HANDLE) {
        // The preferred height is asked for the width after this limit, so an indicator cut to a
        // narrow alert is measured at its real width.
        const int32_t gaugeWidth = std::min(TevComponent_getPreferredWidth(indicator), width);
        const int32_t gaugeHeight = TevComponent_getPreferredHeightForWidth(indicator, gaugeWidth);
        TevComponent_setSize(indicator, gaugeWidth, gaugeHeight);
        // The indicator sits at the edge where reading starts: the right one for right-to-left,
        // else the left.
        TevComponent_setLocation(indicator, RightToLeft(alert) ? r.x + width - gaugeWidth : r.x,
                                 textY + textHeight);
        contentHeight += gaugeHeight;
    }
    SetField(alert, kContentWidth, width);
    // Content and view get the same width, so there is nothing to scroll sideways.
    SetField(alert, kViewWidth, width);
    SetField(alert, kContentHeight, contentHeight);
    SetField(alert, kViewHeight, viewHeight);
}

// The old child of that type leaves (events 30, 31) and loses the hook; the
// new one comes in at index with the hook.
void ReplaceChild(TevHandle alert, int32_t type, TevHandle child, bool atEnd)
{
    // Checked before the old child is touched. TEV_NO_HANDLE passes and means removal only.
    if (child != TEV_NO_HANDLE && TevComponent_getType(child) != type)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    const int32_t oldIndex = TevContainer_findChildOfType(alert, type);
    if (oldIndex >= 0) {
        const TevHandle old = TevContainer_getChild(alert, oldIndex);
        // The hook is still in place during the removal and is cleared only afterwards.
        TevContainer_removeChild(alert, oldIndex);
        TevComponent_setListener(old, nullptr);
    }
    if (child != TEV_NO_HANDLE) {
        // The count is taken after the removal, so the index fits the list as it is now.
        const int32_t index = atEnd ? TevContainer_getChildCount(alert) : 0;
        // A child that could not be added gets no hook. The relayout below runs either way,
        // because the old child may be gone.
        if (TevContainer_addChild(alert, index, child) == 0)
            TevComponent_setListener(child, TevAlert_onChildNotify);
    }
    TevAlert_relayout(alert);
}

void SetIcon(TevHandle alert, int32_t kind, int32_t handle)
{
    const int32_t oldKind = Field(alert, kImageKind);
    int32_t old = Field(alert, kImage);
    // Both parts must match, since equal numbers of different kinds name different things.
    if (oldKind == kind && old == handle)
        return;
    // Image and offscreen share one slot, so a change of kind first reports the old one as gone
    // under its own event. Replacing image 5 by offscreen 7 sends TEV_ALERT_IMAGE with -1 and 5,
    // then TEV_ALERT_OFFSCREEN with 7 and -1.
    if (oldKind != kind) {
        if (old != -1) {
            SetField(alert, kImage, -1);
            TevComponent_sendEvent2(alert, oldKind == kImageKindImage ? TEV_ALERT_IMAGE : TEV_ALERT_OFFSCREEN, -1,
                                    old);
            old = -1;
        }
        SetField(alert, kImageKind, kind);
    }
    SetField(alert, kImage, handle);
    TevComponent_sendEvent2(alert, kind == kImageKindImage ? TEV_ALERT_IMAGE : TEV_ALERT_OFFSCREEN, handle, old);
}

// Looks the handler up at each call, so a changed class entry takes effect for alerts that already
// exist.
int32_t ForwardKey(const TevKeyRecord* key)
{
    return g_alertClass->keyHandler(key);
}

int32_t ForwardPointer(const TevPointerRecord* pointer)
{
    return g_alertClass->pointerHandler(pointer);
}

// The class's initial pointer handler, which leaves pointer input without effect.
int32_t IgnorePointer(const TevPointerRecord*)
{
    return 0;
}

void PaintBody(TevHandle alert, int32_t graphics)
{
    TevRect saved;
    TevGfx_getClip(graphics, &saved);
    const TevRect content = ContentRect(alert);
    // Limits image, text and scroll bar to the content rectangle, because a scrolled body can
    // reach beyond it.
    TevGfx_clipRect(graphics, &content);

    const int32_t image = Field(alert, kImage);
    if (image != -1) {
        const int32_t x = Field(alert, kImageX);
        const int32_t y = Field(alert, kImageY);
        if (Field(alert, kImageKind) == kImageKindOffscreen)
            TevGfx_drawOffScreen(graphics, image, x, y, 0);
        else
            TevGfx_drawImage(graphics, image, x, y, 0);
    }

    // The top byte is the alpha: text with alpha 0 is skipped, and the byte is masked off before
    // the colour is set.
    const uint32_t foreground = TevComponent_getForeground(alert);
    const int32_t font = TevComponent_getFont(alert);
    const TevHandle lineBreaks = static_cast<TevHandle>(Field(alert, kLineBreaks));
    const int32_t fontHeight = TevGfx_getFontHeight(font);
    // The test for a positive font height also protects the division that follows.
    if (Field(alert, kText) != -1 && (foreground >> 24) != 0 && fontHeight > 0) {
        // A content height of 200 with a font height of 16 gives 12 full lines, so 13 are asked
        // for.
        const int32_t visibleLines = content.height / fontHeight;
        if (TevLineBreak_ensureLines(lineBreaks, visibleLines + 1) > 0) {
            TevGfx_setColor(graphics, foreground & 0x00FFFFFFu);
            TevGfx_setFont(graphics, font);
            const TevRect rect = {Field(alert, kTextX), Field(alert, kTextY), content.width,
                                  Field(alert, kTextHeight)};
            const int32_t direction = TevComponent_getDirection(alert);
            const TevLineBreakStyle style = {1, direction, 0, 0, 0, 0};
            // The style carries only the direction, and is passed just for the values 1 and 2; for
            // others the painter gets null.
            TevLineBreak_paint(lineBreaks, graphics, &rect, direction == 1 || direction == 2 ? &style : nullptr);
        }
    }
    // The scroll bar is held in a field and is not a child, so TevContainer_paintChildren does not
    // reach it and it is painted here.
    if (Field(alert, kScrollBarShown))
        TevComponent_paint(static_cast<TevHandle>(Field(alert, kScrollBar)), graphics);
    // The clip is restored before the children are painted, so the content rectangle does not
    // limit them. Coming last, they also lie over a body scrolled up beneath them.
    TevGfx_setClip(graphics, &saved);
    TevContainer_paintChildren(alert, graphics);
}

}  // namespace

int32_t TevAlert_initClass(int32_t, const char* const*)
{
    auto* alertClass = static_cast<TevAlertClass*>(TevMem_allocPointer(sizeof(TevAlertClass)));
    if (!alertClass)
        return -1;
    // Every entry is filled, which lets TevAlert_handleEvent call through the table without
    // testing single entries for null.
    for (TevEventHandler& handler : alertClass->handlers)
        handler = TevAlert_defaultHandler;
    alertClass->keyHandler = TevAlert_handleKey;
    alertClass->pointerHandler = IgnorePointer;
    // Published only when fully filled in; after a failed allocation the pointer is left as it
    // was.
    g_alertClass = alertClass;
    g_tev.alertScrollTo = TevAlert_scrollTo;
    return 0;
}

int32_t TevAlert_finiClass()
{
    // The scroll entry is withdrawn before the class table is freed.
    g_tev.alertScrollTo = nullptr;
    if (g_alertClass)
        TevMem_freePointer(g_alertClass);
    g_alertClass = nullptr;
    return 0;
}

TevAlertClass* TevAlert_getClass()
{
    return g_alertClass;
}

TevHandle TevAlert_create(int32_t style)
{
    // Each failure below releases what was made up to that point, so the caller gets TEV_NO_HANDLE
    // and has nothing to clean up.
    const TevHandle lineBreaks = TevLineBreak_new();
    if (lineBreaks == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    const TevHandle alert = TevMem_allocHandle(TEV_ALERT_SIZE);
    if (alert == TEV_NO_HANDLE) {
        TevLineBreak_free(lineBreaks);
        return TEV_NO_HANDLE;
    }
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(alert));
    // Zero is the right start for type, scroll position, image kind and the shown flag. Fields
    // whose empty value is TEV_NO_HANDLE are set one by one after it.
    std::memset(record, 0, TEV_ALERT_SIZE);
    if (!TevContainer_init(alert, record, TevAlert_handleEvent, ForwardKey, ForwardPointer, style,
                           TEV_ALERT_TYPE)) {
        TevMem_unlockHandle(alert);
        TevMem_freeHandle(alert);
        TevLineBreak_free(lineBreaks);
        return TEV_NO_HANDLE;
    }
    // The tag must be written before the first use of Lock, Field or SetField, which all look the
    // record up by it.
    TevSetWordAt(record, kTag, TEV_TAG_ALRT);
    TevSetWordAt(record, kImage, TEV_NO_HANDLE);
    TevSetWordAt(record, kText, TEV_NO_HANDLE);
    TevSetWordAt(record, kLineBreaks, lineBreaks);
    TevSetWordAt(record, kScrollBar, TEV_NO_HANDLE);
    TevSetWordAt(record, kScrollPolicy, 1);
    TevSetWordAt(record, kScrollBarSide, 1);
    // Read while the record is still locked, since the pointer is not used after the unlock.
    const int32_t font = TevIntAt(record, TEV_COMP_FONT);
    TevMem_unlockHandle(alert);

    TevLineBreak_setFont(lineBreaks, font);
    const int32_t noWidth = 0;
    // The scroll bar is made only if the first width could be set, so one test below covers both
    // failures.
    const TevHandle scrollBar = TevLineBreak_setWidths(lineBreaks, &noWidth, 1) == 0 ? TevScrollBar_create(style)
                                                                                     : TEV_NO_HANDLE;
    if (scrollBar == TEV_NO_HANDLE) {
        record = Lock(alert);
        // Clearing the tag ends the record's life as an alert before the container part is taken
        // down.
        TevSetWordAt(record, kTag, 0);
        TevContainer_fini(record);
        TevMem_unlockHandle(alert);
        TevMem_freeHandle(alert);
        TevLineBreak_free(lineBreaks);
        return TEV_NO_HANDLE;
    }
    SetField(alert, kScrollBar, static_cast<int32_t>(scrollBar));

    TevComponent_setFocusPolicyQuiet(alert, 1);
    TevComponent_setInsets(alert, 0, 0, 0, 0);
    // Full screen from the start, so that what is set before the first
    // resize is laid out at once.
    const int32_t width = TevScreen_getWidth();
    const int32_t height = TevScreen_getHeight();
    TevComponent_setSizeQuiet(alert, width, height);
    TevComponent_setMinimumSizeQuiet(alert, width, height);
    TevComponent_setPreferredSizeQuiet(alert, width, height);
    // Sent when scroll bar and size are in place, so a class handler for this event can already
    // use them.
    TevComponent_sendEvent(alert, TEV_ALERT_CREATED, style, 0, 0, 0);
    TevComponent_setOwner(scrollBar, alert);
    return alert;
}

void TevAlert_destroy(TevHandle alert)
{
    // The lock is held to the end, as the fields are read and cleared through this pointer while
    // the parts are destroyed.
    uint8_t* record = Lock(alert);
    // Handlers are told first, while title, text and children are all still there.
    TevComponent_sendEvent(alert, TEV_ALERT_DESTROYED, 0, 0, 0, 0);
    const TevHandle scrollBar = TevWordAt(record, kScrollBar);
    // The field is emptied before the bar is destroyed, so that an event handled in between finds
    // no bar instead of a dying one.
    TevSetWordAt(record, kScrollBar, TEV_NO_HANDLE);
    TevSetWordAt(record, kScrollBarShown, 0);
    TevComponent_setOwner(scrollBar, TEV_NO_HANDLE);
    TevScrollBar_destroy(scrollBar);
    TevLineBreak_free(TevWordAt(record, kLineBreaks));
    TevSetWordAt(record, kLineBreaks, TEV_NO_HANDLE);

    // The title was made by the alert, so it is taken out of the container and destroyed before
    // the remaining children are released.
    const int32_t titleIndex = TevContainer_findChildOfType(alert, TEV_TITLE_TYPE);
    if (titleIndex >= 0) {
        const TevHandle title = TevContainer_getChild(alert, titleIndex);
        TevContainer_removeChild(alert, titleIndex);
        TevTitle_destroy(title);
    }
    // Ticker and indicator belong to their makers: they only lose the hook.
    const int32_t count = TevContainer_getChildCount(alert);
    for (int32_t i = 0; i < count; ++i)
        TevComponent_setListener(TevContainer_getChild(alert, i), nullptr);
    TevContainer_removeAllChildren(alert, record);

    // Freed after the line breaker, which was given this string and must not outlive it.
    const TevHandle text = TevWordAt(record, kText);
    TevSetWordAt(record, kText, TEV_NO_HANDLE);
    if (text != TEV_NO_HANDLE)
        TevString_free(text);
    TevSetWordAt(record, kTag, 0);
    TevContainer_fini(record);
    TevMem_unlockHandle(alert);
    TevMem_freeHandle(alert);
}

int32_t TevAlert_setType(TevHandle alert, int32_t type)
{
    const int32_t old = Field(alert, kType);
    if (type == old)
        return 0;
    // The cast turns a negative type into a very large number, so one comparison rejects both
    // ends: -1 becomes 4294967295.
    if (static_cast<uint32_t>(type) > 5)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    SetField(alert, kType, type);
    TevComponent_sendEvent2(alert, TEV_ALERT_TYPE_CHANGED, type, old);
    return 0;
}

int32_t TevAlert_getType(TevHandle alert)
{
    return Field(alert, kType);
}

void TevAlert_setImage(TevHandle alert, int32_t image)
{
    SetIcon(alert, kImageKindImage, image);
}

void TevAlert_setOffscreen(TevHandle alert, int32_t offscreen)
{
    SetIcon(alert, kImageKindOffscreen, offscreen);
}

int32_t TevAlert_setTitleText(TevHandle alert, const uint16_t* chars, int32_t count)
{
    Lock(alert);
    TevMem_unlockHandle(alert);
    const int32_t index = TevContainer_findChildOfType(alert, TEV_TITLE_TYPE);
    if (!chars) {
        if (count != 0)
            TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
        // Removing a title that does not exist succeeds and triggers no layout.
        if (index >= 0) {
            const TevHandle title = TevContainer_getChild(alert, index);
            TevContainer_removeChild(alert, index);
            TevTitle_destroy(title);
            TevAlert_relayout(alert);
        }
        return 0;
    }
    if (index >= 0) {
        // An existing title is reused with its place and hook, and only its text changes.
        if (TevTitle_setText(TevContainer_getChild(alert, index), chars, count) != 0)
            return -1;
        TevAlert_relayout(alert);
        return 0;
    }
    const TevHandle title = TevTitle_create(TevComponent_getAppearanceStyle(alert));
    if (title == TEV_NO_HANDLE)
        return -1;
    // The ticker holds index 0 if there is one, so the title goes to 1, else to 0.
    const int32_t at = TevContainer_findChildOfType(alert, TEV_TICKER_TYPE) >= 0 ? 1 : 0;
    // Until it has been added, the title belongs to this function alone. If either step fails it
    // is destroyed, and the alert's children are as before.
    if (TevTitle_setText(title, chars, count) != 0 || TevContainer_addChild(alert, at, title) != 0) {
        TevTitle_destroy(title);
        return -1;
    }
    TevComponent_setListener(title, TevAlert_onChildNotify);
    TevAlert_relayout(alert);
    return 0;
}

// Does the work through TevAlert_setTitleText, which sends no title event, and then reports the
// title's own string, or TEV_NO_HANDLE once the title is removed.
int32_t TevAlert_setTitle(TevHandle alert, const uint16_t* chars, int32_t count)
{
    if (TevAlert_setTitleText(alert, chars, count) != 0)
        return -1;
    const TevHandle title = ChildOfType(alert, TEV_TITLE_TYPE);
    const TevHandle text = title == TEV_NO_HANDLE ? TEV_NO_HANDLE : TevTitle_getText(title);
    TevComponent_sendEvent(alert, TEV_ALERT_TITLE, static_cast<int32_t>(text), 0, 0, 0);
    return 0;
}

int32_t TevAlert_setText(TevHandle alert, const uint16_t* chars, int32_t count)
{
    Lock(alert);
    TevMem_unlockHandle(alert);
    if (!chars && count != 0)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    TevHandle text = TEV_NO_HANDLE;
    if (chars) {
        // The new string is made before the old one is given up, so lack of memory leaves the
        // alert unchanged.
        text = TevString_new(chars, count);
        if (text == TEV_NO_HANDLE)
            return -1;
    }
    const TevHandle old = static_cast<TevHandle>(Field(alert, kText));
    SetField(alert, kText, static_cast<int32_t>(text));
    // The line breaker is switched to the new string before the old one is freed; otherwise it
    // would still refer to freed text.
    TevLineBreak_setText(static_cast<TevHandle>(Field(alert, kLineBreaks)), text);
    if (old != TEV_NO_HANDLE)
        TevString_free(old);
    // Laid out before the event goes out, so a handler that asks for the content height gets that
    // of the new text.
    TevAlert_relayout(alert);
    TevComponent_sendEvent(alert, TEV_ALERT_TEXT, static_cast<int32_t>(text), 0, 0, 0);
    return 0;
}

void TevAlert_setTickerChild(TevHandle alert, TevHandle ticker)
{
    ReplaceChild(alert, TEV_TICKER_TYPE, ticker, false);
}

// Unlike TevAlert_setTickerChild, does nothing when the ticker is already the current one, and
// reports a change with an event.
void TevAlert_setTicker(TevHandle alert, TevHandle ticker)
{
    const TevHandle old = ChildOfType(alert, TEV_TICKER_TYPE);
    if (old == ticker)
        return;
    TevAlert_setTickerChild(alert, ticker);
    TevComponent_sendEvent2(alert, TEV_ALERT_TICKER, static_cast<int32_t>(ticker), static_cast<int32_t>(old));
}

void TevAlert_setIndicatorChild(TevHandle alert, TevHandle indicator)
{
    ReplaceChild(alert, TEV_GAUGE_TYPE, indicator, true);
}

// Compares and reports like TevAlert_setTicker, but the child goes to the end of the list.
void TevAlert_setIndicator(TevHandle alert, TevHandle indicator)
{
    const TevHandle old = ChildOfType(alert, TEV_GAUGE_TYPE);
    if (old == indicator)
        return;
    TevAlert_setIndicatorChild(alert, indicator);
    TevComponent_sendEvent2(alert, TEV_ALERT_INDICATOR, static_cast<int32_t>(indicator), static_cast<int32_t>(old));
}

int32_t TevAlert_query(TevHandle alert, int32_t code)
{
    return TevComponent_query(alert, code);
}

void TevAlert_setScrollPolicy(TevHandle alert, int32_t policy)
{
    SetField(alert, kScrollPolicy, policy);
    TevAlert_relayout(alert);
}

void TevAlert_setScrollBarSide(TevHandle alert, int32_t side)
{
    SetField(alert, kScrollBarSide, side);
    TevAlert_relayout(alert);
}

TevHandle TevAlert_getScrollBar(TevHandle alert)
{
    return static_cast<TevHandle>(Field(alert, kScrollBar));
}

int32_t TevAlert_isScrollBarShown(TevHandle alert)
{
    return Field(alert, kScrollBarShown);
}

void TevAlert_relayout(TevHandle alert)
{
    if (!HasSize(alert))
        return;
    const TevRect content = ContentRect(alert);
    const TevHandle scrollBar = static_cast<TevHandle>(Field(alert, kScrollBar));
    const int32_t policy = Field(alert, kScrollPolicy);
    // Any policy other than 1 and 2 means no bar: the body gets the full width and can still be
    // scrolled with the keys.
    if (scrollBar == TEV_NO_HANDLE || (policy != 1 && policy != 2)) {
        SetField(alert, kScrollBarShown, 0);
        LayoutBody(alert, content, Measure::Place);
        if (scrollBar != TEV_NO_HANDLE)
            TevComponent_hide(scrollBar);
        // A scroll by 0 clamps the old position to the new limit. At position 100 with a new limit
        // of 40 the body moves to 40; a position still in range changes nothing.
        TevAlert_scrollBy(alert, 0);
        return;
    }
    const int32_t view = Field(alert, kViewHeight);
    // Maximum and page size are first made equal, the state for a body that fits. They are set
    // again below if the body turns out taller than the view.
    TevScrollBar_setMaxValue(scrollBar, view);
    TevScrollBar_setPageSize(scrollBar, view);
    const int32_t barWidth = std::min(TevComponent_getPreferredWidth(scrollBar), content.width);
    TevRect narrowed = {content.x, content.y, std::max(content.width - barWidth, 0), content.height};
    const bool sideByDirection = Field(alert, kScrollBarSide) == 1;
    int32_t barX;
    // With side 1 the bar is on the right for left-to-right and on the left for right-to-left; any
    // other side swaps the two. Only a bar on the left moves the body's x.
    if (RightToLeft(alert) != sideByDirection) {
        barX = content.x + content.width - barWidth;
    } else {
        barX = content.x;
        narrowed.x = content.x + barWidth;
    }

    bool shown;
    // The full-width pass always comes first, because it places ticker and title, whose heights
    // the narrower pass relies on.
    LayoutBody(alert, content, Measure::Place);
    if (policy == 1) {
        shown = false;
        // The body is wrapped again to make room for the bar. The outcome is not tested a second
        // time, so the decision cannot flip back and forth between the two widths.
        if (Field(alert, kContentHeight) > Field(alert, kViewHeight)) {
            LayoutBody(alert, narrowed, Measure::Only);
            shown = true;
        }
    } else {
        shown = true;
        LayoutBody(alert, narrowed, Measure::Only);
    }
    const int32_t contentHeight = Field(alert, kContentHeight);
    const int32_t viewHeight = Field(alert, kViewHeight);
    if (contentHeight > viewHeight) {
        TevScrollBar_setMaxValue(scrollBar, contentHeight);
        TevScrollBar_setPageSize(scrollBar, viewHeight);
    }
    SetField(alert, kScrollBarShown, shown ? 1 : 0);
    if (shown) {
        TevComponent_setSize(scrollBar, barWidth, viewHeight);
        // The bar starts below ticker and title: with y 0, a content height of 220 and a view of
        // 180 it is placed at y 40.
        TevComponent_setLocation(scrollBar, barX, content.y + content.height - viewHeight);
    } else {
        TevComponent_hide(scrollBar);
    }
    TevAlert_scrollBy(alert, 0);
}

void TevAlert_scrollBy(TevHandle alert, int32_t delta)
{
    if (!HasSize(alert))
        return;
    // Clamping makes a step past either end stop there: at position 5 a step of -12 gives 0.
    const int32_t position = std::clamp(Field(alert, kScrollY) + delta, 0, MaxScroll(alert));
    if (!MoveBodyTo(alert, position))
        return;
    const TevHandle scrollBar = static_cast<TevHandle>(Field(alert, kScrollBar));
    // The position is already stored here, so if the bar hands its value back through
    // TevAlert_scrollTo, nothing moves twice.
    if (scrollBar != TEV_NO_HANDLE)
        TevScrollBar_setValue(scrollBar, position);
    TevComponent_requestRepaint(alert);
}

void TevAlert_scrollTo(TevHandle alert, int32_t value)
{
    if (!HasSize(alert))
        return;
    MoveBodyTo(alert, std::clamp(value, 0, MaxScroll(alert)));
}

// The step is applied by TevAlert_scrollBy, so holding a key at either end has no effect. The
// result is 0 for every key, handled or not.
int32_t TevAlert_handleKey(const TevKeyRecord* key)
{
    if (key->type == TEV_KEY_MOVE || key->type == TEV_KEY_ACT) {
        if (key->keyCode == TEV_KEY_UP)
            TevAlert_scrollBy(key->component, -TEV_ALERT_SCROLL_STEP);
        else if (key->keyCode == TEV_KEY_DOWN)
            TevAlert_scrollBy(key->component, TEV_ALERT_SCROLL_STEP);
    }
    return 0;
}

int32_t TevAlert_handleEvent(const TevEventRecord* event)
{
    const TevHandle alert = event->component;
    const TevHandle scrollBar = static_cast<TevHandle>(Field(alert, kScrollBar));
    // This part runs before the class entry, so it still happens when a handler in the table is
    // replaced.
    switch (event->code) {
    case TEV_EVENT_FONT:
        // The line breaker needs the new font before the relayout counts lines with it.
        TevLineBreak_setFont(static_cast<TevHandle>(Field(alert, kLineBreaks)), event->p1);
        TevAlert_relayout(alert);
        break;
    case TEV_EVENT_PAINT:
        // The layout only records whether a bar is wanted; it is shown here, at paint time, once
        // the alert itself is shown.
        if (TevComponent_isShown(alert) && scrollBar != TEV_NO_HANDLE) {
            if (Field(alert, kScrollBarShown))
                TevComponent_show(scrollBar, event->p1);
            else
                TevComponent_hide(scrollBar);
        }
        break;
    case TEV_EVENT_HIDDEN:
        if (scrollBar != TEV_NO_HANDLE)
            TevComponent_hide(scrollBar);
        break;
    default: break;
    }
    // The table has entries for codes 0 to 47. Other codes, and events without a class table, go
    // straight to the default handler.
    if (event->code >= 0 && event->code < TEV_ALERT_EVENTS && g_alertClass)
        return g_alertClass->handlers[event->code](event);
    return TevAlert_defaultHandler(event);
}

int32_t TevAlert_defaultHandler(const TevEventRecord* event)
{
    const TevHandle alert = event->component;
    switch (event->code) {
    case TEV_EVENT_MOVED: {
        // The event carries the new position in p1 and p2 and the old one in p3 and p4. Everything
        // stored is absolute, so body and children shift by the difference.
        const int32_t dx = event->p1 - event->p3;
        const int32_t dy = event->p2 - event->p4;
        AddToField(alert, kImageX, dx);
        AddToField(alert, kImageY, dy);
        AddToField(alert, kTextX, dx);
        AddToField(alert, kTextY, dy);
        // A bar that is not shown can be left behind, as the relayout that shows it also sets its
        // location.
        if (Field(alert, kScrollBarShown))
            MoveBy(static_cast<TevHandle>(Field(alert, kScrollBar)), dx, dy);
        const int32_t count = TevContainer_getChildCount(alert);
        for (int32_t i = 0; i < count; ++i)
            MoveBy(TevContainer_getChild(alert, i), dx, dy);
        return TevContainer_defaultHandler(event);
    }
    case TEV_EVENT_RESIZED: {
        const int32_t width = TevScreen_getWidth();
        const int32_t height = TevScreen_getHeight();
        // Whatever size was asked for is replaced by that of the screen, so the alert stays full
        // screen, and only then is it laid out.
        TevComponent_setSize(alert, width, height);
        TevComponent_setMinimumSize(alert, width, height);
        TevComponent_setPreferredSize(alert, width, height);
        TevAlert_relayout(alert);
        return TevContainer_defaultHandler(event);
    }
    case TEV_EVENT_PAINT: TevAlert_paint(alert, event->p1); return 0;
    case TEV_EVENT_RELAYOUT_QUERY:
        TevAlert_relayout(alert);
        // The container's answer is dropped: the reply to this query is 1.
        TevContainer_defaultHandler(event);
        return 1;
    case TEV_EVENT_DIRECTION: TevAlert_relayout(alert); return TevContainer_defaultHandler(event);
    case TEV_ALERT_CREATED:
    case TEV_ALERT_DESTROYED:
    case TEV_ALERT_TYPE_CHANGED:
    case TEV_ALERT_TITLE: return 0;
    // The repaint after a text change is requested here, so a class handler that replaces this
    // entry has to request it itself.
    case TEV_ALERT_TEXT: TevComponent_requestRepaint(alert); return 0;
    case TEV_ALERT_VIEW_WIDTH: return Field(alert, kViewWidth);
    case TEV_ALERT_VIEW_HEIGHT: return Field(alert, kViewHeight);
    case TEV_ALERT_CONTENT_WIDTH: return Field(alert, kContentWidth);
    case TEV_ALERT_CONTENT_HEIGHT: return Field(alert, kContentHeight);
    case TEV_ALERT_SCROLL_X: return Field(alert, kScrollX);
    case TEV_ALERT_SCROLL_Y: return Field(alert, kScrollY);
    default: return TevContainer_defaultHandler(event);
    }
}

void TevAlert_paint(TevHandle alert, int32_t graphics)
{
    // Bounds and background are copied first, so the record is not locked by this function while
    // it draws.
    const uint8_t* record = Lock(alert);
    const TevRect bounds = {TevIntAt(record, TEV_COMP_X), TevIntAt(record, TEV_COMP_Y),
                            TevIntAt(record, TEV_COMP_WIDTH), TevIntAt(record, TEV_COMP_HEIGHT)};
    const uint32_t background = TevWordAt(record, TEV_COMP_BACKGROUND);
    TevMem_unlockHandle(alert);
    TevGfx_setColor(graphics, background & 0x00FFFFFFu);
    TevGfx_fillRect(graphics, &bounds);
    PaintBody(alert, graphics);

    // The six values as the class answers them.
    const int32_t scrollX = TevAlert_query(alert, TEV_ALERT_SCROLL_X);
    const int32_t scrollY = TevAlert_query(alert, TEV_ALERT_SCROLL_Y);
    const int32_t contentWidth = TevAlert_query(alert, TEV_ALERT_CONTENT_WIDTH);
    const int32_t contentHeight = TevAlert_query(alert, TEV_ALERT_CONTENT_HEIGHT);
    const int32_t viewWidth = TevAlert_query(alert, TEV_ALERT_VIEW_WIDTH);
    const int32_t viewHeight = TevAlert_query(alert, TEV_ALERT_VIEW_HEIGHT);
    const int32_t position[4] = {scrollX, scrollY, viewWidth, viewHeight};
    const int32_t maxScroll = std::max(contentHeight - viewHeight, 0);
    TevGfx_setArrowMask(0);
    // Bit 1 means there is more above, bit 2 more below. At position 12 with a limit of 100 both
    // are set, giving 3; a body that fits gives 0.
    TevGfx_setScrollIndicatorMask((scrollY > 0 ? 1 : 0) | (scrollY < maxScroll ? 2 : 0));
    // The total size is never reported smaller than the view, even when the body is short.
    TevGfx_setScrollGeometry(position, std::max(contentWidth, viewWidth), std::max(contentHeight, viewHeight));
}

// Passes a child's wish to be repainted on to its owner, if it still has one. Other notifications
// have no effect here, and 1 is returned for all of them.
int32_t TevAlert_onChildNotify(TevCallback, const TevNotification* notification)
{
    if (notification->code == TEV_NOTIFY_REPAINT) {
        const TevHandle owner = TevComponent_getOwner(notification->component);
        if (owner != TEV_NO_HANDLE)
            TevComponent_requestRepaint(owner);
    }
    return 1;
}
