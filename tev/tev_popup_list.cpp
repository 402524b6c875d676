/*
 * Implements a drop-down choice: a field showing the selected item and an arrow, and a list box
 * that opens over the screen. The two components share one item array, and the field's handler
 * shares it again after the events it handles and forwards item changes to the popup. Making the
 * field active marks it open and posts the opening, which places the popup and puts a listener in
 * front of the toolkit's own. Choosing or cancelling moves the field back to focused, and that
 * state event closes the popup and restores the listener. Both classes must be initialized before
 * a component is created.
 */
#include "tev_popup_list.h"

#include "tev_array.h"
#include "tev_gfx.h"
#include "tev_string.h"
#include "tev_toolkit.h"

#include "mx_sections.h"

#include <algorithm>
#include <cstring>

namespace {

// The popup list's section.
constexpr int32_t kTag = 172;
// Index of the item shown as focused in the open popup, or -1 for none; SetHighlight keeps it
// equal to the popup's current item.
constexpr int32_t kHighlight = 176;
// Nonzero from the moment the list becomes active until ClosePopup, so it is already set while the
// posted opening is still waiting.
constexpr int32_t kOpen = 180;
// Four words, bytes 184 to 199, so the popup's handle follows at 200.
constexpr int32_t kPopupRect = 184;  // x, y, width, height
// TEV_NO_HANDLE while the list is being created or destroyed, which handleEvent takes as a sign to
// run only the class slots.
constexpr int32_t kPopup = 200;
// The popup's section, and the list section's item array and label.
constexpr int32_t kPopupTag = 208;
constexpr int32_t kOwner = 212;
// After creation the list and its popup name the same array here, so it must be freed just once.
constexpr int32_t kListItems = 160;
constexpr int32_t kListLabel = 168;

constexpr uint32_t kDisabledText = 0xFFDFDFDFu;

// The built-in arrow: 1 black, 2 white, 3 light grey.
constexpr uint8_t kArrow[81] = {
    3, 3, 3, 3, 3, 3, 3, 3, 1, 3, 2, 2, 2, 2, 2, 2, 2, 1, 3, 2, 2, 2, 2, 2, 2, 2, 1,
    3, 2, 1, 1, 1, 1, 1, 2, 1, 3, 2, 2, 1, 1, 1, 2, 2, 1, 3, 2, 2, 2, 1, 2, 2, 2, 1,
    3, 2, 2, 2, 2, 2, 2, 2, 1, 3, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

// The class record is read without a null test by the painting, sizing and event code, so it must
// outlive the last popup list.
MX_VMBSS(TevPopUpListClass*, g_listClass);
MX_VMBSS(TevPopUpClass*, g_popupClass);

int32_t Get(TevHandle handle, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getWord(handle, kTag, TEV_TAG_PULS, offset));
}

void Set(TevHandle handle, int32_t offset, int32_t value)
{
    TevRecord_setWord(handle, kTag, TEV_TAG_PULS, offset, static_cast<uint32_t>(value));
}

TevHandle PopupOf(TevHandle handle)
{
    return static_cast<TevHandle>(Get(handle, kPopup));
}

bool IsOpen(TevHandle handle)
{
    return Get(handle, kOpen) != 0;
}

bool RightToLeft()
{
    return TevDefaults_getLanguageDirection() != 0;
}

// Kind 2 follows the component's foreground and kind 3 its background; other kinds use the stored
// value. So {3, 0} paints in whatever background the component has now, while {1, 0xFF808080}
// stays fixed.
uint32_t Resolve(const TevColorSpec& spec, TevHandle handle)
{
    if (spec.kind == 2)
        return TevComponent_getForeground(handle);
    if (spec.kind == 3)
        return TevComponent_getBackground(handle);
    return spec.value;
}

// The top byte decides whether a colour is painted at all: 0x00000000, the default outer frame of
// a normal field, is skipped.
bool Drawn(uint32_t color)
{
    return (color >> 24) != 0;
}

// The side with the arrow gets the arrow width plus 3, the others 3: with the default width of 10,
// that is 13. Right-to-left moves the arrow to the left, as PaintField does.
void SetInsets(TevHandle handle)
{
    const int32_t arrow = g_listClass->arrowWidth + 3;
    if (RightToLeft())
        TevComponent_setInsets(handle, 3, arrow, 3, 3);
    else
        TevComponent_setInsets(handle, 3, 3, arrow, 3);
}

// The least height applies to the item alone, before the insets are added. With default insets, a
// largest item of 40 by 10 gives 40 + 3 + 13 = 56 by 12 + 3 + 3 = 18.
void ItemSize(TevHandle handle, int32_t* width, int32_t* height)
{
    TevList_getMaxMinimumSize(handle, width, height);
    *height = std::max(*height, g_listClass->minimumItemHeight);
    *width += TevComponent_getInsetLeft(handle) + TevComponent_getInsetRight(handle);
    *height += TevComponent_getInsetTop(handle) + TevComponent_getInsetBottom(handle);
}

TevRect ScreenRect()
{
    return {0, 0, TevScreen_getWidth(), TevScreen_getHeight()};
}

// The popup's content less its scroll bar.
TevRect PopupItemsRect(TevHandle popup)
{
    TevRect rect;
    TevPopUp_getContentRect(popup, &rect);
    const TevHandle bar = TevListBox_getScrollBar(popup);
    if (bar != TEV_NO_HANDLE && TevListBox_isScrollBarShown(popup)) {
        const int32_t barWidth = TevComponent_getWidth(bar);
        rect.width -= barWidth;
        // A bar on the left pushes the items to the right as well as narrowing them. Content at x
        // 10 and width 80 with a bar of 8 at x 10 becomes x 18 and width 72; a bar on the right
        // changes only the width.
        if (TevComponent_getX(bar) <= rect.x)
            rect.x += barWidth;
    }
    return rect;
}

// Draws straight to the screen's graphics with the whole screen as clip, because the popup can
// reach beyond the field's bounds.
void PaintPopupOnScreen(TevHandle popup)
{
    const int32_t graphics = TevScreen_getGraphics();
    TevGfx_beginUpdate();
    const TevRect screen = ScreenRect();
    TevGfx_setClip(graphics, &screen);
    TevComponent_paint(popup, graphics);
    TevGfx_endUpdate();
}

void SetHighlight(TevHandle handle, int32_t index)
{
    const TevHandle popup = PopupOf(handle);
    const int32_t old = Get(handle, kHighlight);
    // The stored index may be -1 or lie past the end if items have gone since, so it is checked
    // before the old item is reset.
    if (old >= 0 && old < TevList_getItemCount(handle))
        TevComponent_setState(TevList_getItem(handle, old), TEV_STATE_NORMAL);
    Set(handle, kHighlight, index);
    if (index != -1) {
        TevComponent_setState(TevList_getItem(handle, index), TEV_STATE_FOCUSED);
        const TevRect rect = PopupItemsRect(popup);
        TevList_scrollItemIntoView(popup, &rect, index);
    }
    // Also runs for -1, so that clearing the highlight leaves the popup without a current item.
    TevListBox_setCurrent(popup, index);
    TevComponent_requestRepaint(handle);
}

void ClosePopup(const TevEventRecord* event)
{
    const TevHandle handle = event->component;
    // In a state event p1 is the new state and p2 the old one. Only a step down from active with
    // the popup open goes on, so handleEvent can call this for any state event.
    if (!(event->p2 >= TEV_STATE_ACTIVE && event->p1 < TEV_STATE_ACTIVE && IsOpen(handle)))
        return;
    const TevHandle popup = PopupOf(handle);
    // Cleared before the popup's state changes: leaving active makes PopupHandleEvent set the
    // owner's state again, and with the flag at 0 this function does not run a second time.
    Set(handle, kOpen, 0);
    TevComponent_hide(popup);
    TevComponent_setState(popup, TEV_STATE_NORMAL);
    // Restored before the repaint request below, so that request goes to the earlier listener and
    // not to the popup's.
    TevToolkit_setListener(g_listClass->savedListener);
    const int32_t highlighted = Get(handle, kHighlight);
    if (highlighted >= 0 && highlighted < TevList_getItemCount(handle))
        TevComponent_setState(TevList_getItem(handle, highlighted), TEV_STATE_NORMAL);
    Set(handle, kHighlight, -1);
    TevListBox_setCurrent(popup, -1);
    TevComponent_requestRepaint(handle);
    // Sent on each close, whether or not another item was chosen; a receiver that cares must
    // compare the selection itself.
    TevEvent_notify(handle, TEV_NOTIFY_VALUE_CHANGED);
    // The default event handler holds back state changes that cross the active line, so the list's
    // own handling of this one happens here.
    TevList_defaultHandler(event);
    TevEvent_notify(handle, TEV_NOTIFY_EDITING_ENDED);
}

void PaintField(TevHandle handle, int32_t graphics)
{
    const int32_t x = TevComponent_getX(handle);
    const int32_t y = TevComponent_getY(handle);
    const int32_t w = TevComponent_getWidth(handle);
    const int32_t h = TevComponent_getHeight(handle);
    // An open list draws no field; handleEvent paints the popup in the same paint event instead.
    if (IsOpen(handle) || w < 1 || h < 1)
        return;
    const int32_t state = TevComponent_getState(handle);
    // Entry 0 of the group is the outer frame and entry 1 the inner one. States from focused up
    // use the focused pair.
    const TevColorSpec* group = state >= TEV_STATE_FOCUSED ? g_listClass->focused : g_listClass->normal;
    const uint32_t outer = Resolve(group[0], handle);
    const uint32_t inner = Resolve(group[1], handle);
    TevGfx_setStrokeStyle(graphics, 0);
    if (Drawn(outer)) {
        TevGfx_setColor(graphics, outer & 0x00FFFFFFu);
        // The three shapes nest without overlap. For w = 20 the outer frame runs from x to x + 19,
        // the inner from x + 1 to x + 18, and the fill covers x + 2 to x + 17.
        const TevRect frame = {x, y, w - 1, h - 1};
        TevGfx_drawRect(graphics, &frame);
    }
    if (w >= 4 && h >= 4 && Drawn(inner)) {
        TevGfx_setColor(graphics, inner & 0x00FFFFFFu);
        const TevRect frame = {x + 1, y + 1, w - 3, h - 3};
        TevGfx_drawRect(graphics, &frame);
    }
    const uint32_t background = TevComponent_getBackground(handle);
    if (w >= 5 && h >= 5 && Drawn(background)) {
        const TevRect fill = {x + 2, y + 2, w - 4, h - 4};
        TevGfx_setColor(graphics, background & 0x00FFFFFFu);
        TevGfx_fillRect(graphics, &fill);
    }
    // The border takes 3 pixels on each side, so at 6 or less nothing is left for the arrow or the
    // text.
    if (w <= 6 || h <= 6)
        return;
    // Kept so that the caller's clip can be put back after the arrow and again after the text,
    // since each narrows it.
    TevRect saved;
    TevGfx_getClip(graphics, &saved);
    const TevRect innerArea = {x + 3, y + 3, std::max(w - 6, 0), std::max(h - 6, 0)};
    TevGfx_clipRect(graphics, &innerArea);
    // At x 0 and width 60 the inner area starts at 3 and is 54 wide, so an arrow of 10 starts at 3
    // + 44 = 47. In a narrower area than the arrow, max keeps the start at the left edge.
    const int32_t arrowX = RightToLeft() ? innerArea.x
                                         : innerArea.x + std::max(innerArea.width - g_listClass->arrowWidth, 0);
    // An arrow image must hold arrowWidth times minimumItemHeight pixels, so changing either class
    // field requires an image of that size. Without an image the built-in 9 by 9 arrow is drawn
    // one pixel in.
    if (g_listClass->arrowImage)
        TevGfx_drawRGB(graphics, g_listClass->arrowImage, g_listClass->arrowWidth * g_listClass->minimumItemHeight,
                       g_listClass->arrowWidth, arrowX, innerArea.y, 1);
    else
        TevGfx_drawIcon9x9(graphics, kArrow, arrowX + 1, innerArea.y + 1);
    TevGfx_setClip(graphics, &saved);
    const int32_t selected = TevList_getSelectedIndex(handle);
    // Without a selection the field keeps just its frames, background and arrow; the clip has
    // already been restored.
    if (selected == -1)
        return;
    const int32_t left = TevComponent_getInsetLeft(handle);
    const int32_t top = TevComponent_getInsetTop(handle);
    const TevRect content = {x + left, y + top, w - left - TevComponent_getInsetRight(handle),
                             h - top - TevComponent_getInsetBottom(handle)};
    TevGfx_clipRect(graphics, &content);
    const uint32_t color = state == 0 ? kDisabledText : TevComponent_getForeground(handle);
    TevListItem_paintContent(TevList_getItem(handle, selected), graphics, &content, 0, 0, color);
    TevGfx_setClip(graphics, &saved);
}

// Changes the preferred size only; the minimum size stays as set at creation.
void Recompute(TevHandle handle)
{
    int32_t width = 0;
    int32_t height = 0;
    ItemSize(handle, &width, &height);
    TevComponent_setPreferredSize(handle, width, height);
}

// Looks up the class slot at each call, so a handler put into the class record later also serves
// lists that already exist.
int32_t KeyInactive(const TevKeyRecord* key)
{
    return g_listClass->keyHandler(key);
}

// While the popup is active it gets the keys, under its own handle, although the list is the
// component they were sent to. Otherwise the class's active handler answers, by default with 0.
int32_t KeyActive(const TevKeyRecord* key)
{
    const TevHandle popup = PopupOf(key->component);
    if (TevComponent_getState(popup) == TEV_STATE_ACTIVE) {
        const TevKeyRecord redirected = {popup, key->type, key->keyCode, key->extra};
        return TevComponent_dispatchKey(&redirected);
    }
    return g_listClass->activeKeyHandler(key);
}

int32_t PointerEntry(const TevPointerRecord* pointer)
{
    const TevHandle handle = pointer->component;
    const TevHandle popup = PopupOf(handle);
    if (TevComponent_getState(popup) == TEV_STATE_ACTIVE) {
        // Only the component and the coordinates change. With the popup stored at (20, 30), a
        // point (25, 47) is passed on as (5, 17).
        const TevPointerRecord redirected = {
            popup,
            {pointer->words[0], pointer->words[1], pointer->words[2] - Get(handle, kPopupRect),
             pointer->words[3] - Get(handle, kPopupRect + 4)}};
        return TevComponent_dispatchPointer(&redirected);
    }
    return g_listClass->pointerHandler(pointer);
}

int32_t ZeroKey(const TevKeyRecord*)
{
    return 0;
}

// ---- Popup ------------------------------------------------------------------------------

int32_t PopupHandleEvent(const TevEventRecord* event);
int32_t PopupDefaultHandler(const TevEventRecord* event);

int32_t PopupKey(const TevKeyRecord* key)
{
    return g_popupClass->keyHandler(key);
}

int32_t PopupPointer(const TevPointerRecord* pointer)
{
    return g_popupClass->pointerHandler(pointer);
}

void ChooseCurrent(TevHandle popup)
{
    const int32_t current = TevListBox_getCurrent(popup);
    if (current < 0)
        return;
    const TevHandle owner = TevPopUp_getOwner(popup);
    // Read before the selection changes, so the notification can tell a new choice from a repeated
    // one. It goes out in both cases, with was nonzero when the item was already selected.
    const int32_t was = TevList_isSelected(owner, current);
    if (!was)
        TevList_selectItem(owner, current, 1);
    TevEvent_notify3(owner, TEV_NOTIFY_CHOICE, current, 1, was);
}

int32_t PopupHandleEvent(const TevEventRecord* event)
{
    // This is how the popup closes itself: when it leaves active, the owner becomes focused, and
    // the owner's state event leads to ClosePopup.
    if (event->code == TEV_EVENT_STATE && event->p2 == TEV_STATE_ACTIVE && event->p1 <= TEV_STATE_FOCUSED)
        TevComponent_setState(TevPopUp_getOwner(event->component), TEV_STATE_FOCUSED);
    if (event->code >= 0 && event->code < TEV_LIST_BOX_EVENTS)
        return g_popupClass->handlers[event->code](event);
    return PopupDefaultHandler(event);
}

int32_t PopupDefaultHandler(const TevEventRecord* event)
{
    const TevHandle popup = event->component;
    switch (event->code) {
    case TEV_EVENT_STATE: TevComponent_requestRepaint(popup); return 0;
    case TEV_EVENT_PAINT: {
        TevListBox_paint(popup, event->p1, &g_popupClass->style, &g_popupClass->softKeys);
        const int32_t current = TevListBox_getCurrent(popup);
        // Bit 1 means there is an item before the current one and bit 2 one after it. Of three
        // items the first gives 2, the middle 3 and the last 1; a single item gives 0.
        int32_t arrows = 0;
        if (current >= 0) {
            if (current > 0)
                arrows |= 1;
            if (current < TevList_getItemCount(popup) - 1)
                arrows |= 2;
        }
        TevGfx_setArrowMask(arrows);
        TevGfx_setScrollIndicatorMask(0);
        if (TevScreen_getSoftKeyCount() > 0) {
            TevGfx_clearSoftKeyLabels();
            TevGfx_setSoftKeyLabel(g_popupClass->softKeys.labels[0].text, g_popupClass->softKeys.labels[0].length,
                                   1);
            TevGfx_showSoftKeyLabels();
        }
        return 0;
    }
    case TEV_LIST_ITEM_ADDED:
    case TEV_LIST_ITEM_REMOVED:
        // Only the event is sent here. PopupHandleEvent answers it by making the owner focused,
        // and if the list is open, ClosePopup then hides the popup and sets its state.
        if (TevComponent_getState(popup) == TEV_STATE_ACTIVE)
            TevComponent_sendEvent(popup, TEV_EVENT_STATE, TEV_STATE_NORMAL, TEV_STATE_ACTIVE, 0, 0);
        return 0;
    case TEV_LIST_BOX_CREATED:
    case TEV_LIST_BOX_DESTROYED: return 0;
    default: return TevListBox_defaultHandler(event);
    }
}

}  // namespace

// ---- Popup list ---------------------------------------------------------------------------

int32_t TevPopUpList_initializeClass(int32_t optionCount, const char* const* options)
{
    auto* record = static_cast<TevPopUpListClass*>(TevMem_allocPointer(sizeof(TevPopUpListClass)));
    if (!record)
        return -1;
    std::memset(static_cast<void*>(record), 0, sizeof(TevPopUpListClass));
    // Filling all the slots lets handleEvent call them without a null test; code that replaces one
    // must put in a callable handler.
    for (TevEventHandler& handler : record->handlers)
        handler = TevPopUpList_defaultEventHandler;
    record->keyHandler = TevComponent_defaultKeyFilter;
    record->activeKeyHandler = ZeroKey;
    record->pointerHandler = TevPopUpList_defaultPointerHandler;
    record->normal[0] = {1, 0x00000000u};
    record->normal[1] = {1, 0xFF000000u};
    record->focused[0] = {1, 0xFF000000u};
    record->focused[1] = {1, 0xFF808080u};
    // The option gives a normal field a black outer frame and an inner frame in the component's
    // own background. Null and unknown options are passed over.
    for (int32_t i = 0; i < optionCount; ++i)
        if (options[i] && std::strcmp(options[i], "style_doja") == 0) {
            record->normal[0] = {1, 0xFF000000u};
            record->normal[1] = {3, 0};
        }
    record->arrowImage = nullptr;
    record->arrowWidth = 10;
    record->minimumItemHeight = 12;
    // Published only once it is filled in; a failed allocation returns earlier and leaves the
    // pointer as it was.
    g_listClass = record;
    return 0;
}

int32_t TevPopUpList_finalizeClass()
{
    if (g_listClass)
        TevMem_freePointer(g_listClass);
    // Cleared so that a second call frees nothing.
    g_listClass = nullptr;
    return 0;
}

TevPopUpListClass* TevPopUpList_getClass()
{
    return g_listClass;
}

TevHandle TevPopUpList_create(int32_t style)
{
    TevHandle handle = TevMem_allocHandle(TEV_POPUP_LIST_SIZE);
    if (handle == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(handle));
    std::memset(record, 0, TEV_POPUP_LIST_SIZE);
    if (!TevList_init(handle, record, TevPopUpList_handleEvent, KeyInactive, KeyActive, PointerEntry, style,
                      TEV_POPUP_LIST_TYPE, 0, TEV_MARK_PLAIN)) {
        TevMem_unlockHandle(handle);
        TevMem_freeHandle(handle);
        return TEV_NO_HANDLE;
    }
    TevSetWordAt(record, kTag, TEV_TAG_PULS);
    // Must be in place before the created event below, since handleEvent reads it to see that
    // there is no popup yet.
    TevSetWordAt(record, kPopup, TEV_NO_HANDLE);
    TevSetWordAt(record, kHighlight, static_cast<uint32_t>(-1));
    TevSetWordAt(record, kOpen, 0);
    TevMem_unlockHandle(handle);
    SetInsets(handle);
    int32_t width = 0;
    int32_t height = 0;
    ItemSize(handle, &width, &height);
    TevComponent_setMinimumSizeQuiet(handle, width, height);
    TevComponent_setPreferredSizeQuiet(handle, width, height);
    TevComponent_sendEvent(handle, TEV_POPUP_LIST_CREATED, style, 0, 0, 0);
    // Worked out again because the class slot for the created event may have changed the items or
    // insets. The first pair was set through the quiet setters, this one is not.
    ItemSize(handle, &width, &height);
    TevComponent_setMinimumSize(handle, width, height);
    TevComponent_setPreferredSize(handle, width, height);
    const TevHandle popup = TevPopUp_create(style, handle);
    if (popup == TEV_NO_HANDLE) {
        // The list still owns its item array at this point, so TevList_fini may release it, unlike
        // in TevPopUpList_destroy.
        record = TevRecord_lockTagged(handle, kTag, TEV_TAG_PULS);
        TevList_fini(record);
        TevMem_unlockHandle(handle);
        TevMem_freeHandle(handle);
        return TEV_NO_HANDLE;
    }
    Set(handle, kPopup, static_cast<int32_t>(popup));
    // The popup shows the popup list's items: its own empty array goes.
    auto* popupRecord = static_cast<uint8_t*>(TevMem_lockHandle(popup));
    TevArray_free(TevWordAt(popupRecord, kListItems));
    TevMem_unlockHandle(popup);
    // Has to follow the free directly: until this call the popup's section still names the array
    // just released.
    TevList_shareItems(popup, handle);
    return handle;
}

void TevPopUpList_destroy(TevHandle handle)
{
    // The popup goes first and takes the shared items with it, so the handler of the destroyed
    // event must not touch the items any more.
    const TevHandle popup = PopupOf(handle);
    if (popup != TEV_NO_HANDLE)
        TevPopUp_destroy(popup);
    // With the handle gone, the destroyed event below runs just the class slot and does not reach
    // for the freed popup.
    Set(handle, kPopup, static_cast<int32_t>(TEV_NO_HANDLE));
    TevComponent_sendEvent(handle, TEV_POPUP_LIST_DESTROYED, 0, 0, 0, 0);
    uint8_t* record = TevRecord_lockTagged(handle, kTag, TEV_TAG_PULS);
    TevComponent_detachFromOwner(handle, record);
    TevSetWordAt(record, kTag, 0);
    // The items went with the popup; the label is the popup list's own.
    const TevHandle label = TevWordAt(record, kListLabel);
    if (label != TEV_NO_HANDLE)
        TevString_free(label);
    // Only the component part is finished here. TevList_fini would also deal with the items, which
    // are already freed.
    TevComponent_fini(record);
    TevMem_unlockHandle(handle);
    TevMem_freeHandle(handle);
}

TevHandle TevPopUpList_getPopup(TevHandle handle)
{
    return PopupOf(handle);
}

int32_t TevPopUpList_isOpen(TevHandle handle)
{
    return IsOpen(handle) ? 1 : 0;
}

int32_t TevPopUpList_handleEvent(const TevEventRecord* event)
{
    const TevHandle handle = event->component;
    const TevHandle popup = PopupOf(handle);
    const bool inRange = event->code >= 0 && event->code < TEV_POPUP_LIST_EVENTS;
    // Until the popup is made (creation), only the class slots run.
    if (popup == TEV_NO_HANDLE)
        return inRange ? g_listClass->handlers[event->code](event) : TevPopUpList_defaultEventHandler(event);
    if (event->code == TEV_EVENT_STATE && event->p1 >= TEV_STATE_ACTIVE && event->p2 <= TEV_STATE_FOCUSED &&
        !IsOpen(handle)) {
        // Set before anything else is called, so a further state event during the opening does not
        // start it twice.
        Set(handle, kOpen, 1);
        // Run here because the default event handler returns early for the step into active.
        TevList_defaultHandler(event);
        // The popup is placed and shown later, after this event is finished;
        // TevPopUpList_openPopup checks then that the list is still open.
        TevEvent_postInvokeLater(TevPopUpList_openPopup, handle);
        TevComponent_setState(popup, TEV_STATE_ACTIVE);
    }
    if (event->code == TEV_LIST_LABEL) {
        // In a label event p1 is the string's handle, or -1 for no label. The characters stay
        // locked until the popup's label has been set.
        if (event->p1 == -1) {
            TevList_setLabel(popup, nullptr, 0);
        } else {
            const TevHandle label = static_cast<TevHandle>(event->p1);
            const uint16_t* chars = TevString_lockChars(label);
            const int32_t count = TevString_getLength(label);
            TevList_setLabel(popup, chars, count);
            TevString_unlockChars(label);
        }
    }
    int32_t result = inRange ? g_listClass->handlers[event->code](event) : TevPopUpList_defaultEventHandler(event);
    // Painted after the list's own handler so that the popup lies on top, with the clip widened to
    // the screen because it may leave the list's bounds.
    if (event->code == TEV_EVENT_PAINT && IsOpen(handle)) {
        const TevRect screen = ScreenRect();
        TevGfx_setClip(event->p1, &screen);
        TevComponent_paint(popup, event->p1);
    }
    // The handler above may have changed the list's items, so the popup is given them again before
    // the item events are forwarded to it.
    TevList_shareItems(popup, handle);
    if ((event->code >= TEV_LIST_ITEM_ADDED && event->code <= TEV_LIST_ITEM_FONT) ||
        event->code == TEV_LIST_FIT_POLICY)
        TevComponent_sendEvent(popup, event->code, event->p1, event->p2, event->p3, event->p4);
    // Comes after the class slot, so a handler for the state event still finds the popup open.
    if (event->code == TEV_EVENT_STATE)
        ClosePopup(event);
    if (event->code != TEV_EVENT_PAINT) {
        // The popup takes the list's width and the height it needs for that width, up to the
        // screen: 400 needed on a screen of 240 gives 240. Paint events change no size and skip
        // this.
        const int32_t width = TevComponent_getWidth(handle);
        const int32_t height = std::min(TevComponent_getPreferredHeightForWidth(popup, width),
                                        TevScreen_getHeight());
        TevComponent_setPreferredSize(popup, width, height);
    }
    // The popup's place was worked out from the old bounds, so a resize closes it by way of the
    // focused state.
    if (event->code == TEV_EVENT_RESIZED && IsOpen(handle))
        TevComponent_setState(handle, TEV_STATE_FOCUSED);
    return result;
}

int32_t TevPopUpList_defaultEventHandler(const TevEventRecord* event)
{
    const TevHandle handle = event->component;
    switch (event->code) {
    case TEV_EVENT_FOREGROUND:
        if (PopupOf(handle) != TEV_NO_HANDLE)
            TevComponent_setForeground(PopupOf(handle), static_cast<uint32_t>(event->p1));
        return TevList_defaultHandler(event);
    case TEV_EVENT_BACKGROUND:
        if (PopupOf(handle) != TEV_NO_HANDLE)
            TevComponent_setBackground(PopupOf(handle), static_cast<uint32_t>(event->p1));
        return TevList_defaultHandler(event);
    case TEV_EVENT_STATE:
        // Steps across the active line, such as focused to active, stop here; handleEvent and
        // ClosePopup pass them to the list at the right moment. A step from normal to focused goes
        // straight on.
        if ((event->p1 >= TEV_STATE_ACTIVE) != (event->p2 >= TEV_STATE_ACTIVE))
            return 0;
        return TevList_defaultHandler(event);
    case TEV_EVENT_PAINT: PaintField(handle, event->p1); return 0;
    case TEV_EVENT_PREFERRED_HEIGHT_FOR_WIDTH: {
        int32_t width = 0;
        int32_t height = 0;
        TevList_getMaxMinimumSize(handle, &width, &height);
        // Items are measured at the width less both insets, never below 0. With default insets a
        // width of 100 leaves 84; a tallest item of 20 gives 20 + 6 = 26, and an empty list 12 + 6
        // = 18.
        const int32_t inner = std::max(
            event->p1 - TevComponent_getInsetLeft(handle) - TevComponent_getInsetRight(handle), 0);
        int32_t tallest = 0;
        for (int32_t i = 0; i < TevList_getItemCount(handle); ++i)
            tallest = std::max(tallest, TevListItem_getHeightForWidth(TevList_getItem(handle, i), inner));
        return std::max(tallest, g_listClass->minimumItemHeight) + TevComponent_getInsetTop(handle) +
               TevComponent_getInsetBottom(handle);
    }
    // The insets are set again because the side of the arrow depends on the language direction,
    // which may have changed.
    case TEV_EVENT_RELAYOUT_QUERY: SetInsets(handle); return TevList_defaultHandler(event);
    case TEV_LIST_ITEM_ADDED:
    // The popup closes before the list handles the change, so neither the highlight index nor the
    // popup's layout is left pointing at items that move.
    case TEV_LIST_ITEM_REMOVING: TevPopUpList_cancelPopup(handle); return TevList_defaultHandler(event);
    case TEV_LIST_ITEM_TEXT:
    case TEV_LIST_ITEM_IMAGE:
    case TEV_LIST_ITEM_OFFSCREEN:
    case TEV_LIST_ITEM_FONT:
    case TEV_LIST_FIT_POLICY: {
        TevPopUpList_cancelPopup(handle);
        const int32_t result = TevList_defaultHandler(event);
        // Measured after the list has taken in the new text, image, font or fit policy, since the
        // size depends on it.
        Recompute(handle);
        TevComponent_requestRepaint(handle);
        return result;
    }
    case TEV_POPUP_LIST_CREATED:
    case TEV_POPUP_LIST_DESTROYED: return 0;
    default: return TevList_defaultHandler(event);
    }
}

int32_t TevPopUpList_defaultPointerHandler(const TevPointerRecord* pointer)
{
    const TevHandle handle = pointer->component;
    if (pointer->words[0] == 2 && pointer->words[1] == 0 && TevComponent_getState(handle) == TEV_STATE_FOCUSED) {
        const int32_t x = pointer->words[2];
        const int32_t y = pointer->words[3];
        // Coordinates count from the component's own corner, so a width of 60 accepts 0 to 59.
        // Becoming active is all that is needed; handleEvent does the opening.
        if (x >= 0 && y >= 0 && x < TevComponent_getWidth(handle) && y < TevComponent_getHeight(handle))
            TevComponent_setState(handle, TEV_STATE_ACTIVE);
    }
    return 0;
}

void TevPopUpList_openPopup(const int32_t* record)
{
    const TevHandle handle = static_cast<TevHandle>(record[1]);
    // The call was posted earlier, and the list may have been closed before it ran.
    if (!IsOpen(handle))
        return;
    // Only one popup can be open, because the class has a single savedListener. A second opening
    // would save the popup listener as its own predecessor, and it would then call itself without
    // end.
    if (TevToolkit_getListener() == TevPopUpList_popupListener)
        TevError_raise(TEV_ERROR_ILLEGAL_STATE);
    g_listClass->savedListener = TevToolkit_getListener();
    TevToolkit_setListener(TevPopUpList_popupListener);
    if (TevScreen_getSoftKeyCount() > 0)
        TevGfx_clearSoftKeyLabels();
    const TevHandle popup = PopupOf(handle);
    int32_t x = std::max(TevComponent_getX(handle), 0);
    int32_t y = std::max(TevComponent_getY(handle), 0);
    const int32_t width = TevComponent_getPreferredWidth(popup);
    const int32_t height = TevComponent_getPreferredHeight(popup);
    // Pulls the popup back from the right and bottom edges: on a screen 240 high, y 200 and height
    // 100 give y 140.
    if (x + width > TevScreen_getWidth())
        x = TevScreen_getWidth() - width;
    if (y + height > TevScreen_getHeight())
        y = TevScreen_getHeight() - height;
    // PointerEntry reads this position to turn coordinates into the popup's own.
    Set(handle, kPopupRect, x);
    Set(handle, kPopupRect + 4, y);
    Set(handle, kPopupRect + 8, width);
    Set(handle, kPopupRect + 12, height);
    TevComponent_setSize(popup, width, height);
    TevComponent_setLocation(popup, x, y);
    // Starts at the selected item, else at the first; an empty list keeps -1, which SetHighlight
    // accepts.
    int32_t start = TevList_getSelectedIndex(handle);
    if (start == -1 && TevList_getItemCount(handle) > 0)
        start = 0;
    // Taken after the size and location are set, because it is computed from the popup's current
    // geometry.
    const TevRect rect = PopupItemsRect(popup);
    TevList_layoutItems(popup, &rect);
    const int32_t graphics = TevScreen_getGraphics();
    const TevRect screen = ScreenRect();
    TevGfx_setClip(graphics, &screen);
    TevGfx_beginUpdate();
    TevComponent_show(popup, graphics);
    TevGfx_endUpdate();
    SetHighlight(handle, start);
}

// Does not close by itself: the change to focused raises the state event from which handleEvent
// calls ClosePopup. For a closed list nothing happens, so callers need not check.
void TevPopUpList_cancelPopup(TevHandle handle)
{
    if (IsOpen(handle))
        TevComponent_setState(handle, TEV_STATE_FOCUSED);
}

int32_t TevPopUpList_popupListener(TevCallback callback, const TevNotification* notification)
{
    // In force only while a popup is open. Everything but repaints goes to the listener it
    // replaced.
    if (notification->code != TEV_NOTIFY_REPAINT)
        return g_listClass->savedListener(callback, notification);
    const TevHandle component = notification->component;
    const int32_t type = TevComponent_getType(component);
    if (type == TEV_POPUP_LIST_TYPE || type == TEV_POPUP_TYPE) {
        // A repaint of either the list or its popup draws the popup, so both are traced back to
        // the list, which holds the open flag.
        const TevHandle list = type == TEV_POPUP_LIST_TYPE ? component : TevPopUp_getOwner(component);
        const TevHandle popup = PopupOf(list);
        if (IsOpen(list) && TevComponent_getState(popup) >= TEV_STATE_ACTIVE)
            PaintPopupOnScreen(popup);
    }
    // The callback runs for repaints of any component, also when no popup was drawn; 1 is returned
    // in place of the earlier listener's answer.
    callback(reinterpret_cast<const int32_t*>(notification));
    return 1;
}

// ---- Popup --------------------------------------------------------------------------------

int32_t TevPopUp_initializeClass(int32_t, const char* const*)
{
    auto* record = static_cast<TevPopUpClass*>(TevMem_allocPointer(sizeof(TevPopUpClass)));
    if (!record)
        return -1;
    for (TevEventHandler& handler : record->handlers)
        handler = PopupDefaultHandler;
    record->keyHandler = TevPopUp_defaultKeyHandler;
    record->pointerHandler = TevPopUp_defaultPointerHandler;
    TevListBox_copyStyle(&record->style);
    TevListBox_initSoftKeys(&record->softKeys, 0);
    g_popupClass = record;
    return 0;
}

int32_t TevPopUp_finalizeClass()
{
    if (g_popupClass)
        TevMem_freePointer(g_popupClass);
    g_popupClass = nullptr;
    return 0;
}

TevHandle TevPopUp_create(int32_t style, TevHandle owner)
{
    TevHandle handle = TevMem_allocHandle(TEV_POPUP_SIZE);
    if (handle == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(handle));
    std::memset(record, 0, TEV_POPUP_SIZE);
    if (!TevListBox_initWithDefaults(handle, record, PopupHandleEvent, TevComponent_defaultKeyFilter, PopupKey,
                                     PopupPointer, style, TEV_POPUP_TYPE, 0, TEV_MARK_PLAIN, 1)) {
        TevMem_unlockHandle(handle);
        TevMem_freeHandle(handle);
        return TEV_NO_HANDLE;
    }
    TevSetWordAt(record, kPopupTag, TEV_TAG_POPN);
    // The owner is recorded before the created event is sent, so a handler can already ask for it.
    TevSetWordAt(record, kOwner, owner);
    TevMem_unlockHandle(handle);
    TevComponent_setFocusPolicyQuiet(handle, 1);
    TevComponent_sendEvent(handle, TEV_LIST_BOX_CREATED, style, 0, 0, 0);
    TevComponent_setOwner(TevListBox_getScrollBar(handle), handle);
    return handle;
}

void TevPopUp_destroy(TevHandle handle)
{
    // Sent while the record is still whole, so a handler can read the popup; the tag is cleared
    // only afterwards.
    TevComponent_sendEvent(handle, TEV_LIST_BOX_DESTROYED, 0, 0, 0, 0);
    uint8_t* record = TevRecord_lockTagged(handle, kPopupTag, TEV_TAG_POPN);
    TevListBox_detach(handle, record);
    TevSetWordAt(record, kPopupTag, 0);
    TevListBox_fini(record);
    TevMem_unlockHandle(handle);
    TevMem_freeHandle(handle);
}

TevHandle TevPopUp_getOwner(TevHandle handle)
{
    return static_cast<TevHandle>(TevRecord_getWord(handle, kPopupTag, TEV_TAG_POPN, kOwner));
}

void TevPopUp_getContentRect(TevHandle handle, TevRect* rect)
{
    const int32_t left = TevComponent_getInsetLeft(handle);
    const int32_t top = TevComponent_getInsetTop(handle);
    // Position and size come from the live component in its parent's coordinates. The sizes are
    // not held at 0, so insets wider than the bounds give a negative width.
    rect->x = TevComponent_getX(handle) + left;
    rect->y = TevComponent_getY(handle) + top;
    rect->width = TevComponent_getWidth(handle) - left - TevComponent_getInsetRight(handle);
    rect->height = TevComponent_getHeight(handle) - top - TevComponent_getInsetBottom(handle);
}

int32_t TevPopUp_defaultKeyHandler(const TevKeyRecord* key)
{
    const TevHandle popup = key->component;
    if (key->type == 3 && key->keyCode == 20) {
        // Must come before the state change: closing sets the popup's current item to -1, and
        // there would be nothing left to choose.
        ChooseCurrent(popup);
        TevComponent_setState(popup, TEV_STATE_NORMAL);
        return TevComponent_defaultActiveKeyHandler(key);
    }
    // Codes 21 to 23 stop here and never reach the list box. Only 21 closes the popup, without
    // choosing, and only on a screen with soft keys.
    if (key->type == 3 && key->keyCode >= 21 && key->keyCode <= 23) {
        if (key->keyCode == 21 && TevScreen_getSoftKeyCount() > 0)
            TevComponent_setState(popup, TEV_STATE_NORMAL);
        return 0;
    }
    return TevListBox_handleKey(key, &g_popupClass->softKeys);
}

int32_t TevPopUp_defaultPointerHandler(const TevPointerRecord* pointer)
{
    const TevHandle popup = pointer->component;
    if (pointer->words[0] == 2 && pointer->words[1] == 0 && TevComponent_getState(popup) == TEV_STATE_ACTIVE) {
        const int32_t index = TevListBox_itemAt(popup, pointer->words[2], pointer->words[3]);
        // An item is chosen only if it is already current; other hits go to the list box. The test
        // for -1 is needed because itemAt and getCurrent can both be -1 and would then compare
        // equal.
        if (index != -1 && index == TevListBox_getCurrent(popup)) {
            ChooseCurrent(popup);
            TevComponent_setState(popup, TEV_STATE_NORMAL);
            return 0;
        }
    }
    return TevListBox_handlePointer(pointer);
}
