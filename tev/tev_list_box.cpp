/*
 * Adds to the item list a current item, vertical scrolling with an optional scroll bar, a painted
 * frame and key and pointer handling. Events reach TevListBox_handleEvent first, which puts the
 * current index and child visibility right and then hands them to the subclass handler;
 * TevListBox_defaultHandler does the visible work. After a change the order is layout, then
 * reveal, then sizes, because revealing reads the item bounds and the shown flag that layout has
 * just written. No scroll offset is stored: scrolling moves the items themselves, and the offset
 * is read back as the content top less the first item's top.
 */
#include "tev_list_box.h"

#include "tev_scroll_bar.h"
#include "tev_state.h"
#include "tev_toolkit.h"

#include "mx_sections.h"

#include <cstring>

namespace {

// Byte offsets from the start of the record. The section begins at 172, where the list record ends
// (TEV_LIST_SIZE), so a larger list record would move all of these.
constexpr int32_t kTag = 172;
constexpr int32_t kSubclass = 176;
// Index of the current item, or -1 for none; it is separate from the list's selection.
constexpr int32_t kCurrent = 180;
constexpr int32_t kScrollBar = 184;
// Nonzero while the bar takes up room. Layout decides it, and painting, scrolling and visibility
// rely on it instead of working it out again.
constexpr int32_t kShown = 188;
// 1 shows the bar when the items overflow, 2 keeps it shown, and other values leave it out.
constexpr int32_t kPolicy = 192;
// 1 puts the bar on the side where lines of text end, other values on the side where they start;
// see BarOnRight.
constexpr int32_t kSide = 196;
constexpr int32_t kBarInsets = 200;  // four 16-bit values

// Set by TevListBox_initClass and freed by TevListBox_finiClass; list boxes take copies through
// TevListBox_copyStyle.
MX_VMBSS(TevListBoxStyle*, g_masterStyle);

const uint16_t kCancel[] = {'C', 'a', 'n', 'c', 'e', 'l'};
const uint16_t kEnd[] = {'E', 'n', 'd'};

const uint8_t kDownArrow[15] = {255, 255, 255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 255, 0, 0};
const uint8_t kUpArrow[15] = {0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 255, 255, 255, 255, 255};

// Handlers are kept in 32-bit record words, so this and Address round-trip a function only where
// its address fits in 32 bits.
template <typename Function>
Function FunctionAt(const uint8_t* record, int32_t offset)
{
    return reinterpret_cast<Function>(static_cast<uintptr_t>(TevWordAt(record, offset)));
}

template <typename Function>
uint32_t Address(Function function)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function));
}

int32_t Field(TevHandle handle, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getWord(handle, kTag, TEV_TAG_LTBX, offset));
}

void SetField(TevHandle handle, int32_t offset, int32_t value)
{
    TevRecord_setWord(handle, kTag, TEV_TAG_LTBX, offset, static_cast<uint32_t>(value));
}

struct BarInsets {
    int32_t top, left, right, bottom;
};

// Copies the four values while the record is locked, so the result stays valid after the unlock.
BarInsets GetBarInsets(TevHandle handle)
{
    const uint8_t* record = TevRecord_lockTagged(handle, kTag, TEV_TAG_LTBX);
    const auto* insets = reinterpret_cast<const int16_t*>(record + kBarInsets);
    BarInsets result = {insets[0], insets[1], insets[2], insets[3]};
    TevMem_unlockHandle(handle);
    return result;
}

// The rectangle is in the same coordinates as the component's own location and the item bounds, so
// they can be compared directly.
void Content(TevHandle handle, TevRect* rect)
{
    const uint8_t* record = TevRecord_lockTagged(handle, TEV_SECTION_COMP, TEV_TAG_COMP);
    TevComponent_getContentRect(record, rect);
    TevMem_unlockHandle(handle);
}

void Bounds(TevHandle handle, TevRect* rect)
{
    rect->x = TevComponent_getX(handle);
    rect->y = TevComponent_getY(handle);
    rect->width = TevComponent_getWidth(handle);
    rect->height = TevComponent_getHeight(handle);
}

// The side follows the language direction: with side 1 the bar is on the right in left-to-right
// text and on the left in right-to-left text, and with another side value the two swap.
bool BarOnRight(TevHandle handle)
{
    bool rtl = TevDefaults_getLanguageDirection() == 1;
    bool sideOne = Field(handle, kSide) == 1;
    return (rtl && !sideOne) || (!rtl && sideOne);
}

bool BarShown(TevHandle handle)
{
    return Field(handle, kScrollBar) != static_cast<int32_t>(TEV_NO_HANDLE) && Field(handle, kShown) != 0;
}

// Reads the handler and unlocks before calling it, so this lock is not held while the subclass
// runs.
int32_t PassOn(const TevEventRecord* event)
{
    const uint8_t* record = TevRecord_lockTagged(event->component, kTag, TEV_TAG_LTBX);
    auto subclass = FunctionAt<TevEventHandler>(record, kSubclass);
    TevMem_unlockHandle(event->component);
    return subclass(event);
}

// Extent of the items: the last item's bottom less the first's top.
int32_t Extent(TevHandle handle)
{
    int32_t count = TevList_getItemCount(handle);
    if (count < 1)
        return 0;
    TevRect first, last;
    TevList_getItemBounds(handle, 0, &first);
    TevList_getItemBounds(handle, count - 1, &last);
    // Both values move together when the items scroll, so the offset cancels out: a first top of
    // -20 and a last bottom of 100 give 120.
    int32_t extent = TevRect_bottom(&last) - first.y;
    return extent < 0 ? 0 : extent;
}

// Source 2 takes the component's foreground and source 3 its background. Arrows have no background
// source, so for them 3 falls through to the entry's own colour, as other sources do.
uint32_t EntryColor(const uint32_t* entry, uint32_t foreground, uint32_t background, bool arrow)
{
    if (entry[0] == 2)
        return foreground;
    if (entry[0] == 3 && !arrow)
        return background;
    return entry[1];
}

// The top byte is the opacity; zero means the part is left out, and callers mask that byte off
// before setting the colour.
bool Drawn(uint32_t color)
{
    return (color >> 24) != 0;
}

void ItemState(TevHandle handle, int32_t index, int32_t state)
{
    TevComponent_setState(TevList_getItem(handle, index), state);
}

void OnItemAdded(TevHandle handle, int32_t index)
{
    // Layout comes first, since revealing an item needs the bounds of the new arrangement.
    TevListBox_layout(handle);
    int32_t current = Field(handle, kCurrent);
    // The current index must keep naming the same item. An insertion after it changes nothing,
    // while one at or before it shifts it: with current 2 and an insertion at 1, current becomes
    // 3. An item inserted at 0 when there was no current item becomes current.
    if (current == -1 && index == 0)
        TevListBox_setCurrent(handle, 0);
    else if (current < index)
        TevListBox_revealCurrent(handle);
    else
        TevListBox_setCurrent(handle, current + 1);
    TevComponent_requestRepaint(handle);
    TevListBox_updateSizes(handle);
}

void OnCurrentChanged(TevHandle handle, int32_t newIndex, int32_t oldIndex)
{
    // In state 0 the items are left alone; TevListBox_handleEvent focuses the current item when
    // the list box leaves that state.
    if (TevComponent_getState(handle) != 0) {
        // After a removal the old index may lie past the end: with three items and current 2,
        // removing the last leaves a count of 2, and index 2 no longer names an item.
        if (oldIndex > -1 && oldIndex < TevList_getItemCount(handle))
            ItemState(handle, oldIndex, TEV_STATE_NORMAL);
        if (newIndex != -1)
            ItemState(handle, newIndex, TEV_STATE_FOCUSED);
    }
    TevListBox_revealCurrent(handle);
    TevComponent_requestRepaint(handle);
}

// Selects or toggles the item and posts the choice {index, new, old}.
void Choose(TevHandle handle, int32_t index)
{
    // Read before the selection changes, because the notification reports the old value. An
    // exclusive list is set to 1, not toggled, so callers must skip an already selected item there
    // or the reported new value would be 0.
    int32_t was = TevList_isSelected(handle, index);
    TevList_selectItem(handle, index, TevList_isMultiple(handle) ? !was : 1);
    TevEvent_notify3(handle, TEV_NOTIFY_CHOICE, index, !was, was);
}

}  // namespace

// ---- Class row 16 ----------------------------------------------------------------------

int32_t TevListBox_initClass(int32_t optionCount, const char* const* options)
{
    auto* style = static_cast<TevListBoxStyle*>(TevMem_allocPointer(sizeof(TevListBoxStyle)));
    if (!style)
        return -1;
    // Rows are for the normal, focused and active states; within a row come the outer frame, the
    // inner frame and the arrows, as {source, colour} pairs. The zero colour of the first entry
    // means that a normal list box has no outer frame.
    const TevListBoxStyle defaults = {{
        {{1, 0x00000000u}, {1, 0xFF000000u}, {1, 0xFF000000u}},
        {{1, 0xFF000000u}, {1, 0xFF808080u}, {1, 0xFF000000u}},
        {{1, 0xFF000000u}, {1, 0xFF808080u}, {1, 0xFF000000u}},
    }};
    *style = defaults;
    // Null options are skipped. The one recognised option gives the normal state an opaque black
    // outer frame and an inner frame in the component's background colour.
    for (int32_t i = 0; i < optionCount; ++i) {
        if (options[i] && std::strcmp(options[i], "style_doja") == 0) {
            style->rows[0][0][1] = 0xFF000000u;
            style->rows[0][1][0] = 3;
            style->rows[0][1][1] = 0;
        }
    }
    g_masterStyle = style;
    // Publishes the scroll function in the shared toolkit record, so it can be called from there
    // without naming the list box; finiClass withdraws it.
    g_tev.listBoxScrollTo = TevListBox_scrollTo;
    return 0;
}

// The null test covers a class whose style could not be allocated. Clearing the pointers keeps the
// freed style from being reached through them.
int32_t TevListBox_finiClass()
{
    if (g_masterStyle)
        TevMem_freePointer(g_masterStyle);
    g_masterStyle = nullptr;
    g_tev.listBoxScrollTo = nullptr;
    return 0;
}

// Needs a successful TevListBox_initClass first, since the master style is read without a null
// test.
void TevListBox_copyStyle(TevListBoxStyle* style)
{
    *style = *g_masterStyle;
}

void TevListBox_initSoftKeys(TevListBoxSoftKeys* softKeys, int32_t flag)
{
    // Added to 20 in TevListBox_handleKey, so 1 makes key code 21 the one that leaves the active
    // state.
    softKeys->leaveKey = 1;
    // The texts are static arrays without a terminator, so the lengths must match them: 6 and 3
    // characters. The other two labels are set to null and are skipped when painting.
    softKeys->labels[0].text = flag == 0 ? kCancel : kEnd;
    softKeys->labels[0].length = flag == 0 ? 6 : 3;
    for (int i = 1; i < 3; ++i) {
        softKeys->labels[i].text = nullptr;
        softKeys->labels[i].length = 0;
    }
}

// ---- Creation ---------------------------------------------------------------------------

int32_t TevListBox_init(TevHandle handle, uint8_t* record, TevEventHandler subclassHandler,
                        TevKeyHandler keyHandler, TevKeyHandler activeKeyHandler, TevPointerHandler pointerHandler,
                        int32_t style, int32_t type, int32_t multiple, int32_t itemAppearance,
                        int32_t withScrollBar, const int32_t* insets)
{
    // The list gets this class's handler as its subclass handler, and the caller's handler is kept
    // in this section. That puts TevListBox_handleEvent ahead of the real subclass. On failure the
    // list has already cleaned up after itself.
    if (!TevList_init(handle, record, TevListBox_handleEvent, keyHandler, activeKeyHandler, pointerHandler, style,
                      type, multiple, itemAppearance))
        return 0;
    // The whole section is filled in before the calls below that take the handle, so an event
    // raised by them would find usable fields.
    TevSetWordAt(record, kTag, TEV_TAG_LTBX);
    TevSetWordAt(record, kSubclass, Address(subclassHandler));
    TevSetWordAt(record, kCurrent, static_cast<uint32_t>(-1));
    TevSetWordAt(record, kScrollBar, TEV_NO_HANDLE);
    TevSetWordAt(record, kShown, 0);
    TevSetWordAt(record, kPolicy, 1);
    TevSetWordAt(record, kSide, 1);
    auto* barInsets = reinterpret_cast<int16_t*>(record + kBarInsets);
    for (int i = 0; i < 4; ++i)
        barInsets[i] = 1;
    TevComponent_setInsets(handle, insets[0], insets[1], insets[2], insets[3]);
    int32_t width, height;
    TevList_getMaxMinimumSize(handle, &width, &height);
    // Insets are ordered top, left, right, bottom, so the width takes elements 1 and 2 and the
    // height 0 and 3. With {3, 3, 3, 7} that adds 6 and 10.
    width += insets[1] + insets[2];
    height += insets[0] + insets[3];
    TevComponent_setMinimumSizeQuiet(handle, width, height);
    TevComponent_setPreferredSizeQuiet(handle, width, height);
    if (withScrollBar) {
        TevHandle bar = TevScrollBar_create(style);
        // Without the bar the creation fails as a whole: the section's tag is cleared and the list
        // is taken down, so the caller must not call TevListBox_fini as well.
        if (bar == TEV_NO_HANDLE) {
            TevSetWordAt(record, kTag, 0);
            TevList_fini(record);
            return 0;
        }
        TevSetWordAt(record, kScrollBar, bar);
    }
    return 1;
}

int32_t TevListBox_initWithDefaults(TevHandle handle, uint8_t* record, TevEventHandler subclassHandler,
                                    TevKeyHandler keyHandler, TevKeyHandler activeKeyHandler,
                                    TevPointerHandler pointerHandler, int32_t style, int32_t type, int32_t multiple,
                                    int32_t itemAppearance, int32_t withScrollBar)
{
    // Without a bar the scroll arrows need room under the content. In a box 40 high at y 0, a
    // bottom inset of 7 ends the content at 33 and puts the three arrow rows at 34 to 36, clear of
    // the two frame lines.
    const int32_t withoutBar[4] = {3, 3, 3, 7};
    const int32_t withBar[4] = {3, 3, 3, 3};
    return TevListBox_init(handle, record, subclassHandler, keyHandler, activeKeyHandler, pointerHandler, style,
                           type, multiple, itemAppearance, withScrollBar, withScrollBar ? withBar : withoutBar);
}

// Takes down in reverse order of creation: the bar, this section, then the list beneath. The bar
// belongs to the list box, and its owner link is cut before it is destroyed.
void TevListBox_fini(uint8_t* record)
{
    TevHandle bar = TevWordAt(record, kScrollBar);
    if (bar != TEV_NO_HANDLE) {
        TevComponent_setOwner(bar, TEV_NO_HANDLE);
        TevScrollBar_destroy(bar);
        TevSetWordAt(record, kScrollBar, TEV_NO_HANDLE);
    }
    TevSetWordAt(record, kTag, 0);
    TevList_fini(record);
}

void TevListBox_detach(TevHandle handle, uint8_t* record)
{
    TevComponent_detachFromOwner(handle, record);
}

// ---- Current item and scrolling -----------------------------------------------------

void TevListBox_setCurrent(TevHandle handle, int32_t index)
{
    // -1 is accepted and means no current item; an index equal to the count is already out of
    // range.
    if (index < -1 || index >= TevList_getItemCount(handle))
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    int32_t old = Field(handle, kCurrent);
    // An unchanged index sends no event, so nothing is revealed or repainted.
    if (old == index)
        return;
    // Stored before the event goes out, so handlers that read the current index see the new one.
    SetField(handle, kCurrent, index);
    TevComponent_sendEvent2(handle, TEV_LIST_BOX_CURRENT, index, old);
}

int32_t TevListBox_getCurrent(TevHandle handle)
{
    return Field(handle, kCurrent);
}

TevHandle TevListBox_getScrollBar(TevHandle handle)
{
    return static_cast<TevHandle>(Field(handle, kScrollBar));
}

// Reports the outcome of the last layout, so it can lag behind a policy change.
int32_t TevListBox_isScrollBarShown(TevHandle handle)
{
    return Field(handle, kShown);
}

// Stores the policy without a new layout; it takes effect the next time the list box is laid out.
void TevListBox_setScrollPolicy(TevHandle handle, int32_t policy)
{
    SetField(handle, kPolicy, policy);
}

void TevListBox_scrollTo(TevHandle handle, int32_t value)
{
    int32_t count = TevList_getItemCount(handle);
    if (!BarShown(handle) || count == 0)
        return;
    TevRect content;
    Content(handle, &content);
    TevRect first;
    TevList_getItemBounds(handle, 0, &first);
    // The value is how far the first item's top should lie above the content top. With the content
    // at 10, the first item at -20 and a value of 50, delta is 30 - 50 = -20 and the first item
    // ends at -40. The value is not limited here to the scrollable range.
    int32_t delta = (content.y - first.y) - value;
    // A value that matches where the items already are, such as the one TevListBox_revealCurrent
    // works out, moves nothing.
    if (delta == 0)
        return;
    int32_t x = content.x;
    // A bar on the left takes the first columns of the content, so the items start after it, as in
    // TevListBox_layout.
    if (!BarOnRight(handle))
        x += TevComponent_getWidth(TevListBox_getScrollBar(handle));
    for (int32_t i = 0; i < count; ++i) {
        TevHandle item = TevList_getItem(handle, i);
        TevComponent_setLocationQuiet(item, x, TevComponent_getY(item) + delta);
    }
}

void TevListBox_layout(TevHandle handle)
{
    TevRect content;
    Content(handle, &content);
    TevHandle bar = TevListBox_getScrollBar(handle);
    int32_t policy = Field(handle, kPolicy);
    // With no bar, or a policy other than 1 and 2, the items get the full content width.
    if (bar == TEV_NO_HANDLE || (policy != 1 && policy != 2)) {
        SetField(handle, kShown, 0);
        TevList_layoutItems(handle, &content);
        return;
    }
    // Starts with a range equal to one page, which leaves nothing to scroll; it is replaced below
    // when the items overflow.
    TevScrollBar_setMaxValue(bar, content.height);
    TevScrollBar_setPageSize(bar, content.height);
    BarInsets insets = GetBarInsets(handle);
    // The bar may reach past the content by its own insets. With content at x 3, 100 wide, insets
    // of 1 and a bar 5 wide, the area is 102 wide, a right-hand bar starts at 3 - 1 + 102 - 5 =
    // 99, and the items keep 95 pixels.
    int32_t areaWidth = content.width + insets.left + insets.right;
    int32_t areaHeight = content.height + insets.top + insets.bottom;
    if (areaWidth < 0)
        areaWidth = 0;
    if (areaHeight < 0)
        areaHeight = 0;
    int32_t barWidth = TevComponent_getPreferredWidth(bar);
    if (barWidth > areaWidth)
        barWidth = areaWidth;
    TevRect items = content;
    items.width = content.width - barWidth < 0 ? 0 : content.width - barWidth;
    int32_t barX;
    if (BarOnRight(handle)) {
        barX = content.x - insets.left + areaWidth - barWidth;
    } else {
        barX = content.x - insets.left;
        items.x = content.x + barWidth;
    }
    int32_t shown;
    if (policy == 2) {
        shown = 1;
        TevList_layoutItems(handle, &items);
        int32_t extent = Extent(handle);
        // Fewer than two items do not count as overflow, even if a single one is taller than the
        // content.
        if (TevList_getItemCount(handle) >= 2 && extent > items.height) {
            TevScrollBar_setMaxValue(bar, extent);
            TevScrollBar_setPageSize(bar, items.height);
        }
    } else {
        shown = 0;
        // Tries the full width first and gives up room for the bar only when the items do not fit
        // in height.
        TevList_layoutItems(handle, &content);
        if (TevList_getItemCount(handle) >= 2 && Extent(handle) > content.height) {
            TevList_layoutItems(handle, &items);
            // The extent is measured again because text wrapped to the narrower width can make the
            // items taller than in the first pass.
            TevScrollBar_setMaxValue(bar, Extent(handle));
            TevScrollBar_setPageSize(bar, items.height);
            shown = 1;
        }
    }
    // When the bar is not shown it keeps its old bounds, so code must test the flag and not the
    // bar's size.
    SetField(handle, kShown, shown);
    if (shown) {
        TevComponent_setSize(bar, barWidth, areaHeight);
        TevComponent_setLocation(bar, barX, content.y - insets.top);
    }
}

void TevListBox_revealCurrent(TevHandle handle)
{
    TevRect rect;
    Content(handle, &rect);
    bool shown = BarShown(handle);
    TevHandle bar = TevListBox_getScrollBar(handle);
    // Narrows the rectangle just as layout did, so the items are scrolled within the columns they
    // really occupy.
    if (shown) {
        int32_t barWidth = TevComponent_getWidth(bar);
        if (!BarOnRight(handle))
            rect.x += barWidth;
        rect.width = rect.width - barWidth < 0 ? 0 : rect.width - barWidth;
    }
    TevList_scrollItemIntoView(handle, &rect, Field(handle, kCurrent));
    if (shown) {
        int32_t value = 0;
        if (TevList_getItemCount(handle) > 0) {
            TevRect first;
            TevList_getItemBounds(handle, 0, &first);
            TevRect content;
            Content(handle, &content);
            // Turns the item positions back into a bar value: content at 3 and the first item at
            // -37 give 40. This keeps the bar in step after the items have moved; a first item
            // below the content top counts as 0.
            value = content.y - first.y;
        }
        TevScrollBar_setValue(bar, value < 0 ? 0 : value);
    }
}

// The largest item sizes plus the list box's own insets; the width of the scroll bar is not
// included.
void TevListBox_updateSizes(TevHandle handle)
{
    int32_t horizontal = TevComponent_getInsetLeft(handle) + TevComponent_getInsetRight(handle);
    int32_t vertical = TevComponent_getInsetTop(handle) + TevComponent_getInsetBottom(handle);
    int32_t width, height;
    TevList_getMaxMinimumSize(handle, &width, &height);
    TevComponent_setMinimumSize(handle, width + horizontal, height + vertical);
    TevList_getMaxPreferredSize(handle, &width, &height);
    TevComponent_setPreferredSize(handle, width + horizontal, height + vertical);
}

void TevListBox_updateVisibility(TevHandle handle, int32_t graphics)
{
    if (!TevComponent_isShown(handle))
        return;
    // Items count as visible only where the content overlaps the screen, so those scrolled out of
    // the content are hidden too.
    TevRect area = {0, 0, TevScreen_getWidth(), TevScreen_getHeight()};
    TevRect content;
    Content(handle, &content);
    TevRect_intersect(&area, &content);
    int32_t count = TevList_getItemCount(handle);
    for (int32_t i = 0; i < count; ++i) {
        TevHandle item = TevList_getItem(handle, i);
        TevRect bounds;
        TevList_getItemBounds(handle, i, &bounds);
        // The size tests matter because the content may lie wholly off the screen, leaving an
        // empty area to test against.
        if (area.width > 0 && area.height > 0 && TevRect_intersects(&bounds, &area))
            TevComponent_show(item, graphics);
        else
            TevComponent_hide(item);
    }
    TevHandle bar = TevListBox_getScrollBar(handle);
    if (bar != TEV_NO_HANDLE) {
        if (Field(handle, kShown))
            TevComponent_show(bar, graphics);
        else
            TevComponent_hide(bar);
    }
}

// The height of a row can only be asked of an item. An empty list therefore gets a temporary one,
// and its events run as usual: the current index goes to 0 and returns to -1 on removal.
int32_t TevListBox_getRowsHeight(TevHandle handle, int32_t rows)
{
    int32_t vertical = TevComponent_getInsetTop(handle) + TevComponent_getInsetBottom(handle);
    if (TevList_getItemCount(handle) > 0)
        return TevListItem_askLinesHeight(TevList_getItem(handle, 0), rows) + vertical;
    if (TevList_addItem(handle, 0) < 0) {
        TevError_raise(TEV_ERROR_NO_MEMORY);
    }
    int32_t height = TevListItem_askLinesHeight(TevList_getItem(handle, 0), rows) + vertical;
    TevList_removeItem(handle, 0);
    return height;
}

// ---- Events ----------------------------------------------------------------------------

int32_t TevListBox_handleEvent(const TevEventRecord* event)
{
    TevHandle handle = event->component;
    // Work done here comes before the subclass sees the event, and the event is then passed on
    // whatever its code.
    switch (event->code) {
    case TEV_EVENT_HIDDEN: {
        // The children are shown one by one during painting, so they must be hidden one by one
        // when the list box goes.
        for (int32_t i = 0; i < TevList_getItemCount(handle); ++i)
            TevComponent_hide(TevList_getItem(handle, i));
        TevHandle bar = TevListBox_getScrollBar(handle);
        if (bar != TEV_NO_HANDLE)
            TevComponent_hide(bar);
        break;
    }
    case TEV_EVENT_STATE: {
        int32_t current = Field(handle, kCurrent);
        // Leaving state 0 focuses the current item, which makes up for changes of the current
        // index while the list box was in that state.
        if (event->p2 == 0 && event->p1 != 0 && current != -1)
            ItemState(handle, current, TEV_STATE_FOCUSED);
        break;
    }
    // Visibility is brought up to date before the subclass handler gets the paint event.
    case TEV_EVENT_PAINT: TevListBox_updateVisibility(handle, event->p1); break;
    case TEV_LIST_ITEM_REMOVED: {
        int32_t current = Field(handle, kCurrent);
        // Keeps the index valid before the default handler uses it. With current 2, removing item
        // 1 or item 2 gives 1. With current 0 and items left, 0 stays and now names the following
        // item; once the list is empty it becomes -1.
        if (event->p1 <= current) {
            if (current > 0)
                TevListBox_setCurrent(handle, current - 1);
            else if (TevList_getItemCount(handle) == 0)
                TevListBox_setCurrent(handle, -1);
        }
        break;
    }
    default: break;
    }
    return PassOn(event);
}

int32_t TevListBox_defaultHandler(const TevEventRecord* event)
{
    TevHandle handle = event->component;
    switch (event->code) {
    case TEV_EVENT_MOVED:
    case TEV_EVENT_RESIZED:
        // Layout must precede the reveal, which reads the new item bounds and whether the bar is
        // shown.
        TevListBox_layout(handle);
        TevListBox_revealCurrent(handle);
        return 0;
    case TEV_EVENT_FONT:
    case TEV_LIST_ITEM_TEXT:
    case TEV_LIST_ITEM_IMAGE:
    case TEV_LIST_ITEM_OFFSCREEN:
    case TEV_LIST_ITEM_FONT:
    case TEV_LIST_FIT_POLICY:
        // These changes can alter the height or width of items, so the list box's own sizes are
        // renewed as well as the arrangement.
        TevListBox_layout(handle);
        TevListBox_revealCurrent(handle);
        TevListBox_updateSizes(handle);
        TevComponent_requestRepaint(handle);
        return 0;
    case TEV_EVENT_PREFERRED_HEIGHT_FOR_WIDTH: {
        // The items get the width less the side insets, not below 0, and their height is taken
        // without a cap. For a width of 100 with insets of 3 on both sides they are measured at
        // 94.
        int32_t width = event->p1 - TevComponent_getInsetLeft(handle) - TevComponent_getInsetRight(handle);
        return TevList_getItemsHeight(handle, width < 0 ? 0 : width, -1) + TevComponent_getInsetTop(handle) +
               TevComponent_getInsetBottom(handle);
    }
    case TEV_LIST_ITEM_ADDED: OnItemAdded(handle, event->p1); return 0;
    case TEV_LIST_ITEM_REMOVED: {
        int32_t current = Field(handle, kCurrent);
        // The item now at the current index may have just moved there and not be focused yet. A
        // state of focused or higher is left as it is.
        if (current >= 0) {
            TevHandle item = TevList_getItem(handle, current);
            if (TevComponent_getState(item) < TEV_STATE_FOCUSED)
                TevComponent_setState(item, TEV_STATE_FOCUSED);
        }
        TevListBox_layout(handle);
        TevListBox_revealCurrent(handle);
        TevComponent_requestRepaint(handle);
        TevListBox_updateSizes(handle);
        return 0;
    }
    case TEV_LIST_BOX_CURRENT: OnCurrentChanged(handle, event->p1, event->p2); return 0;
    case TEV_LIST_BOX_ROWS: return TevListBox_getRowsHeight(handle, event->p1);
    default: return TevList_defaultHandler(event);
    }
}

// ---- Painting ----------------------------------------------------------------------------

void TevListBox_paint(TevHandle handle, int32_t graphics, const TevListBoxStyle* style,
                      const TevListBoxSoftKeys* softKeys)
{
    TevRect bounds;
    Bounds(handle, &bounds);
    const uint8_t* record = TevRecord_lockTagged(handle, TEV_SECTION_COMP, TEV_TAG_COMP);
    int32_t frameWord = TevIntAt(record, TEV_COMP_FRAME);
    TevMem_unlockHandle(handle);
    // A frame word other than 1 stops the painting here, items included, as does an empty box.
    if (frameWord != 1 || bounds.width < 1 || bounds.height < 1)
        return;
    int32_t state = TevComponent_getState(handle);
    int32_t row = state == TEV_STATE_FOCUSED ? 1 : state == TEV_STATE_ACTIVE ? 2 : 0;
    uint32_t foreground = TevComponent_getForeground(handle);
    uint32_t background = TevComponent_getBackground(handle);
    uint32_t outer = EntryColor(style->rows[row][0], foreground, background, false);
    uint32_t inner = EntryColor(style->rows[row][1], foreground, background, false);
    uint32_t arrows = EntryColor(style->rows[row][2], foreground, background, true);

    TevGfx_setStrokeStyle(graphics, 0);
    if (Drawn(outer)) {
        TevGfx_setColor(graphics, outer & 0x00FFFFFFu);
        // Outlines are drawn one less than the size so that the last line falls inside the bounds;
        // the inner one starts a pixel further in and is two smaller again.
        const TevRect outline = {bounds.x, bounds.y, bounds.width - 1, bounds.height - 1};
        TevGfx_drawRect(graphics, &outline);
    }
    // The size tests keep the inner outline and the fill at a positive size: a box 4 wide gets an
    // inner outline 1 wide but no fill and no items.
    if (bounds.width > 3 && bounds.height > 3) {
        if (Drawn(inner)) {
            TevGfx_setColor(graphics, inner & 0x00FFFFFFu);
            const TevRect outline = {bounds.x + 1, bounds.y + 1, bounds.width - 3, bounds.height - 3};
            TevGfx_drawRect(graphics, &outline);
        }
        if (bounds.width > 4 && bounds.height > 4) {
            if (Drawn(background)) {
                TevGfx_setColor(graphics, background & 0x00FFFFFFu);
                const TevRect inside = {bounds.x + 2, bounds.y + 2, bounds.width - 4, bounds.height - 4};
                TevGfx_fillRect(graphics, &inside);
            }
            int32_t count = TevList_getItemCount(handle);
            // Arrows stand in for the scroll bar, so a list box that has one does not draw them,
            // even while the bar is not shown.
            if (TevListBox_getScrollBar(handle) == TEV_NO_HANDLE && Drawn(arrows) && count > 0) {
                TevRect content, first, last;
                Content(handle, &content);
                TevList_getItemBounds(handle, 0, &first);
                TevList_getItemBounds(handle, count - 1, &last);
                int32_t contentBottom = TevRect_bottom(&content);
                TevGfx_setColor(graphics, arrows & 0x00FFFFFFu);
                // The arrows are 5 wide, so offsets 1 and 7 leave a pixel between them. They lie
                // just below the content, in the room the larger bottom inset leaves.
                if (TevRect_bottom(&last) > contentBottom)
                    TevGfx_drawIcon5x3(graphics, kDownArrow, content.x + 1, contentBottom + 1);
                if (first.y < content.y)
                    TevGfx_drawIcon5x3(graphics, kUpArrow, content.x + 7, contentBottom + 1);
            }
            TevListBox_paintContent(handle, graphics);
        }
    }
    if (state == TEV_STATE_ACTIVE) {
        int32_t current = Field(handle, kCurrent);
        int32_t count = TevList_getItemCount(handle);
        int32_t mask = 0;
        // Bit 1 means that there is an item before the current one and bit 2 that there is one
        // after it. With three items the mask is 2, 3 and 1 for indexes 0, 1 and 2; a lone item
        // gives 0.
        if (current != -1)
            mask = (current > 0 ? 1 : 0) | (current < count - 1 ? 2 : 0);
        TevGfx_setArrowMask(mask);
        if (TevScreen_getSoftKeyCount() > 0 && TevComponent_getFocusPolicy(handle) == 0) {
            TevGfx_clearSoftKeyLabels();
            for (int32_t i = 0; i < 3; ++i) {
                // Label slots count from 1 while the array counts from 0; empty labels leave their
                // slot cleared.
                if (softKeys->labels[i].text && softKeys->labels[i].length > 0)
                    TevGfx_setSoftKeyLabel(softKeys->labels[i].text, softKeys->labels[i].length, i + 1);
            }
            TevGfx_showSoftKeyLabels();
        }
    }
}

void TevListBox_paintContent(TevHandle handle, int32_t graphics)
{
    TevRect entry;
    // The clip on entry is kept, both to limit the bar and to be put back at the end for the
    // caller.
    TevGfx_getClip(graphics, &entry);
    TevRect content;
    Content(handle, &content);
    if (content.width > 0 && content.height > 0)
        TevList_paintItems(handle, graphics, &content);
    if (BarShown(handle)) {
        TevHandle bar = TevListBox_getScrollBar(handle);
        // Starts again from the entry clip and not from whatever painting the items left, then
        // narrows it to the bar.
        TevRect clip = entry, barBounds;
        Bounds(bar, &barBounds);
        TevRect_intersect(&clip, &barBounds);
        TevGfx_setClip(graphics, &clip);
        TevComponent_paint(bar, graphics);
    }
    TevGfx_setClip(graphics, &entry);
}

// ---- Keys and pointer ----------------------------------------------------------------------

int32_t TevListBox_keyFilter(const TevKeyRecord* key)
{
    return TevComponent_defaultKeyFilter(key);
}

void TevListBox_selectCurrent(TevHandle handle)
{
    int32_t current = Field(handle, kCurrent);
    if (current < 0)
        return;
    // In an exclusive list a second pick of the selected item neither deselects it nor posts
    // another choice.
    if (!TevList_isMultiple(handle) && TevList_isSelected(handle, current))
        return;
    Choose(handle, current);
}

int32_t TevListBox_handleKey(const TevKeyRecord* key, const TevListBoxSoftKeys* softKeys)
{
    TevHandle handle = key->component;
    switch (key->keyCode) {
    case 17:
    case 19: {
        // Moving reacts to two key types, whereas the choosing and leaving keys below react to
        // type 3 alone.
        if (key->type != 2 && key->type != 3)
            return 0;
        int32_t current = Field(handle, kCurrent);
        if (current < 0)
            return 0;
        int32_t next = current;
        if (key->keyCode == 17 && current > 0)
            next = current - 1;
        else if (key->keyCode == 19 && current < TevList_getItemCount(handle) - 1)
            next = current + 1;
        // There is no wrap-around: at the first or last item the key changes nothing and 0 is
        // returned.
        if (next == current)
            return 0;
        TevListBox_setCurrent(handle, next);
        return TevComponent_getFocusPolicy(handle) == 1 ? 1 : 0;
    }
    case 20:
        if (key->type != 3)
            return 0;
        TevListBox_selectCurrent(handle);
        // In a multiple list on a screen with soft keys this key just toggles the item, and the
        // leave key ends the choosing. In other cases the default handler gets the key too.
        if (TevList_isMultiple(handle) && TevScreen_getSoftKeyCount() > 0)
            return 0;
        return TevComponent_defaultActiveKeyHandler(key);
    case 21:
    case 22:
    case 23:
        // Leaving by soft key needs focus policy 0, the same condition under which painting shows
        // the labels. It returns the list box to the focused state and keeps the selection.
        if (key->type == 3 && TevScreen_getSoftKeyCount() > 0 && TevComponent_getFocusPolicy(handle) == 0 &&
            key->keyCode == 20 + softKeys->leaveKey)
            TevComponent_setState(handle, TEV_STATE_FOCUSED);
        return 0;
    default: return 0;
    }
}

int32_t TevListBox_handlePointer(const TevPointerRecord* pointer)
{
    TevHandle handle = pointer->component;
    int32_t action = pointer->words[0];
    if (pointer->words[1] != 0)
        return 0;
    int32_t state = TevComponent_getState(handle);
    int32_t index = TevListBox_itemAt(handle, pointer->words[2], pointer->words[3]);
    // On a focused list box, action 0 only activates it and leaves the current item alone; once
    // active, it moves the current item to the one hit.
    if (action == 0) {
        if (state == TEV_STATE_FOCUSED)
            TevComponent_setState(handle, TEV_STATE_ACTIVE);
        else if (state == TEV_STATE_ACTIVE && index != -1)
            TevListBox_setCurrent(handle, index);
    } else if (action == 2 && state == TEV_STATE_ACTIVE) {
        // Action 2 chooses only if it lands on the current item, so going down on item 3 and
        // ending on item 4 chooses nothing. The last test skips an item already selected in an
        // exclusive list.
        if (index != -1 && index == Field(handle, kCurrent) &&
            (TevList_isMultiple(handle) || !TevList_isSelected(handle, index)))
            Choose(handle, index);
    }
    return 0;
}

int32_t TevListBox_itemAt(TevHandle handle, int32_t x, int32_t y)
{
    TevRect content;
    Content(handle, &content);
    // The point arrives relative to the list box, whereas content and item bounds use the
    // coordinates of its location.
    int32_t px = TevComponent_getX(handle) + x, py = TevComponent_getY(handle) + y;
    // Tested before the items, because items scrolled out of the content still have bounds that
    // could contain the point.
    if (!TevRect_containsPoint(&content, px, py))
        return -1;
    int32_t count = TevList_getItemCount(handle);
    for (int32_t i = 0; i < count; ++i) {
        TevRect bounds;
        TevList_getItemBounds(handle, i, &bounds);
        if (TevRect_containsPoint(&bounds, px, py))
            return i;
    }
    return -1;
}

// Passes a child's repaint request up to its owner, so that the owner is painted as a whole.
// Returns 1 for a repaint notification, even when there is no owner, and 0 for other codes.
int32_t TevListBox_childListener(TevCallback, const TevNotification* notification)
{
    if (notification->code != TEV_NOTIFY_REPAINT)
        return 0;
    TevHandle owner = TevComponent_getOwner(notification->component);
    if (owner != TEV_NO_HANDLE)
        TevComponent_requestRepaint(owner);
    return 1;
}
