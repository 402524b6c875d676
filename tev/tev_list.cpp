/*
 * Implements lists whose rows are components themselves, with text, an optional icon and a mark. A
 * list keeps its items in an array; a change to an item goes to the item as an event, whose
 * default handler updates its size where needed and reports most changes to the owning list.
 * Index, selection and fit policy are held on both sides, so the list functions update both.
 * TevList_layoutItems sets the bounds that scrolling and painting later read.
 * TevListItem_initClass must run before items are created, because their event handling reads
 * g_itemClass.
 */
#include "tev_list.h"

#include "tev_array.h"
#include "tev_line_break.h"
#include "tev_string.h"
#include "tev_toolkit.h"

#include "mx_sections.h"

#include <cstring>
#include <initializer_list>

namespace {

// List section.
constexpr int32_t kListTag = 140;
// The subclass's event handler, stored as a 32-bit address and called by TevList_handleEvent.
constexpr int32_t kListSubclass = 144;
// The mark kind given to each new item.
constexpr int32_t kListAppearance = 148;
constexpr int32_t kListMultiple = 152;
// The selected index, or -1 for none. In a multiple-choice list it is the lowest selected index,
// and insertion, removal and selection all keep it so.
constexpr int32_t kListSelected = 156;
constexpr int32_t kListItems = 160;
constexpr int32_t kListFitPolicy = 164;
constexpr int32_t kListLabel = 168;

// Item section.
constexpr int32_t kItemTag = 140;
// A copy of the item's position in the list's array; the list renumbers items after inserting and
// removing.
constexpr int32_t kItemIndex = 144;
constexpr int32_t kItemSelected = 148;
constexpr int32_t kItemText = 152;
constexpr int32_t kItemLines = 156;
// The four bytes at 160 to 163 share one word, so they need the byte accessors: SetItemInt at one
// of them would overwrite its neighbours.
constexpr int32_t kItemMark = 160;       // byte
constexpr int32_t kItemFitPolicy = 161;  // byte
// 1 left, 2 right; with any other value the painting follows the language direction.
constexpr int32_t kItemAlignment = 162;  // byte
constexpr int32_t kItemImageKind = 163;  // byte
constexpr int32_t kItemImage = 164;

// The height cache in the component's class words.
constexpr int32_t kCacheValid = TEV_COMP_CLASS_WORDS;
// The cache holds one answer only, so asking with another width replaces it.
constexpr int32_t kCacheWidth = TEV_COMP_CLASS_WORDS + 4;
constexpr int32_t kCacheHeight = TEV_COMP_CLASS_WORDS + 8;

// The 9-pixel mark plus one pixel on each side, since it is drawn at an offset of 1.
constexpr int32_t kMarkColumn = 11;
constexpr uint32_t kDisabledText = 0xFFDFDFDFu;

// One class record shared by all items: colours, numbering rules and handlers.
MX_VMBSS(TevListItemClass*, g_itemClass);

// The built-in marks: 1 black, 2 white, 3 silver, 4 grey, 0 transparent.
const uint8_t kCheckClear[81] = {
    1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 2, 2, 2, 2, 2, 2, 2, 3, 1, 2, 2, 2, 2, 2, 2, 2, 3,
    1, 2, 2, 2, 2, 2, 2, 2, 3, 1, 2, 2, 2, 2, 2, 2, 2, 3, 1, 2, 2, 2, 2, 2, 2, 2, 3,
    1, 2, 2, 2, 2, 2, 2, 2, 3, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
};
const uint8_t kCheckTicked[81] = {
    1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 2, 2, 2, 2, 2, 2, 2, 3, 1, 2, 2, 2, 2, 2, 1, 2, 3,
    1, 2, 2, 2, 2, 1, 1, 2, 3, 1, 2, 1, 2, 1, 1, 2, 2, 3, 1, 2, 1, 1, 1, 2, 2, 2, 3,
    1, 2, 2, 1, 2, 2, 2, 2, 3, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
};
const uint8_t kRadioClear[81] = {
    0, 0, 0, 4, 4, 4, 0, 0, 0, 0, 4, 4, 2, 2, 2, 4, 3, 0, 0, 4, 2, 2, 2, 2, 2, 3, 0,
    4, 2, 2, 2, 2, 2, 2, 2, 3, 4, 2, 2, 2, 2, 2, 2, 2, 3, 4, 2, 2, 2, 2, 2, 2, 2, 3,
    0, 4, 2, 2, 2, 2, 2, 3, 0, 0, 3, 3, 2, 2, 2, 3, 3, 0, 0, 0, 0, 3, 3, 3, 0, 0, 0,
};
const uint8_t kRadioSelected[81] = {
    0, 0, 0, 4, 4, 4, 0, 0, 0, 0, 4, 4, 2, 2, 2, 4, 3, 0, 0, 4, 2, 2, 2, 2, 2, 3, 0,
    4, 2, 2, 1, 1, 1, 2, 2, 3, 4, 2, 2, 1, 1, 1, 2, 2, 3, 4, 2, 2, 1, 1, 1, 2, 2, 3,
    0, 4, 2, 2, 2, 2, 2, 3, 0, 0, 3, 3, 2, 2, 2, 3, 3, 0, 0, 0, 0, 3, 3, 3, 0, 0, 0,
};

// The inverse of Address. The pair works only where code addresses fit in 32 bits.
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

// Tests the alpha byte. New items of a list get background 0, which is not drawn, so the list
// shows through.
bool Drawn(uint32_t color)
{
    return (color >> 24) != 0;
}

// ---- Field access ----

int32_t ListInt(TevHandle list, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getWord(list, kListTag, TEV_TAG_LIST, offset));
}

void SetListInt(TevHandle list, int32_t offset, int32_t value)
{
    TevRecord_setWord(list, kListTag, TEV_TAG_LIST, offset, static_cast<uint32_t>(value));
}

TevHandle Items(TevHandle list)
{
    return static_cast<TevHandle>(ListInt(list, kListItems));
}

int32_t ItemInt(TevHandle item, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getWord(item, kItemTag, TEV_TAG_LTIM, offset));
}

void SetItemInt(TevHandle item, int32_t offset, int32_t value)
{
    TevRecord_setWord(item, kItemTag, TEV_TAG_LTIM, offset, static_cast<uint32_t>(value));
}

int32_t ItemByte(TevHandle item, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getU8(item, kItemTag, TEV_TAG_LTIM, offset));
}

void SetItemByte(TevHandle item, int32_t offset, int32_t value)
{
    TevRecord_setU8(item, kItemTag, TEV_TAG_LTIM, offset, static_cast<uint32_t>(value));
}

int32_t CompInt(TevHandle handle, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getWord(handle, TEV_SECTION_COMP, TEV_TAG_COMP, offset));
}

void SetCompInt(TevHandle handle, int32_t offset, int32_t value)
{
    TevRecord_setWord(handle, TEV_SECTION_COMP, TEV_TAG_COMP, offset, static_cast<uint32_t>(value));
}

void Bounds(TevHandle handle, TevRect* rect)
{
    rect->x = TevComponent_getX(handle);
    rect->y = TevComponent_getY(handle);
    rect->width = TevComponent_getWidth(handle);
    rect->height = TevComponent_getHeight(handle);
}

void ContentRect(TevHandle handle, TevRect* rect)
{
    const uint8_t* record = TevRecord_lockTagged(handle, TEV_SECTION_COMP, TEV_TAG_COMP);
    TevComponent_getContentRect(record, rect);
    TevMem_unlockHandle(handle);
}

// ---- Items ----

void IconSize(TevHandle item, int32_t* width, int32_t* height)
{
    // An item without an icon counts as 0 by 0, so callers can add the size without asking first.
    int32_t image = ItemInt(item, kItemImage);
    if (image == -1) {
        *width = 0;
        *height = 0;
        return;
    }
    if (ItemByte(item, kItemImageKind) == 0) {
        *width = TevGfx_getImageWidth(image);
        *height = TevGfx_getImageHeight(image);
    } else {
        *width = TevToolkit_callHook23(image);
        *height = TevToolkit_callHook24(image);
    }
}

int32_t TruncateMode(TevHandle item)
{
    return CompInt(item, TEV_COMP_TRUNCATE);
}

// Policy 1 wraps and 2 does not; 0 leaves it to the component's truncate mode, where 0 means
// wrapping.
bool Wraps(TevHandle item)
{
    int32_t fit = ItemByte(item, kItemFitPolicy);
    return fit == 1 || (fit == 0 && TruncateMode(item) == 0);
}

bool RightToLeft(TevHandle handle)
{
    return TevComponent_isRightToLeftDirection(TevComponent_getDirection(handle));
}

int32_t HorizontalInsets(TevHandle item)
{
    return TevComponent_getInsetLeft(item) + TevComponent_getInsetRight(item);
}

int32_t VerticalInsets(TevHandle item)
{
    return TevComponent_getInsetTop(item) + TevComponent_getInsetBottom(item);
}

// Lines of the text from start broken at width, or at its line feeds only
// for a width of -1.
int32_t CountLines(int32_t font, TevHandle text, int32_t start, int32_t width)
{
    int32_t lines = 0;
    int32_t length = TevString_getLength(text);
    while (start < length) {
        int32_t count = width == -1 ? TevGfx_fitLine(font, text, start, 0x3FFFFFFF, 0, 1)
                                    : TevGfx_fitLineForced(font, text, start, width);
        // Stops on a fit of nothing, which would otherwise loop forever at the same start.
        if (count <= 0)
            break;
        start += count;
        ++lines;
    }
    return lines;
}

void UpdatePreferredSize(TevHandle item)
{
    int32_t width, height;
    TevListItem_getPreferredSize(item, &width, &height);
    TevComponent_setPreferredSize(item, width, height);
}

// An item without an owner reports to nobody.
void SendToOwner(TevHandle item, int32_t code, int32_t p1, int32_t p2, int32_t p3)
{
    TevHandle owner = TevComponent_getOwner(item);
    if (owner != TEV_NO_HANDLE)
        TevComponent_sendEvent(owner, code, p1, p2, p3, 0);
}

// Clearing the flag is enough: width and height are read only while it is set.
void ClearCache(TevHandle item)
{
    SetCompInt(item, kCacheValid, 0);
}

// Setting an icon of kind (0 image, 1 offscreen).
void SetIcon(TevHandle item, int32_t kind, int32_t icon)
{
    int32_t currentKind = ItemByte(item, kItemImageKind);
    int32_t current = ItemInt(item, kItemImage);
    if (currentKind == kind && current == icon)
        return;
    // Changing the kind with an icon present is reported as two steps. Going from image 5 to
    // offscreen 7 sends TEV_ITEM_IMAGE with -1 and 5, then TEV_ITEM_OFFSCREEN with 7 and -1.
    if (currentKind != kind) {
        if (current != -1) {
            SetItemInt(item, kItemImage, -1);
            TevComponent_sendEvent2(item, currentKind == 0 ? TEV_ITEM_IMAGE : TEV_ITEM_OFFSCREEN, -1, current);
            current = -1;
        }
        // The kind changes only while no icon is stored, so a handler cannot see an icon number
        // paired with the wrong kind.
        SetItemByte(item, kItemImageKind, kind);
        // Reached when the caller only wanted the icon gone: the removal has already been reported
        // above.
        if (current == icon)
            return;
    }
    SetItemInt(item, kItemImage, icon);
    // Wrapped before the event, because the first line gives up room for the icon.
    TevListItem_rewrap(item);
    TevComponent_sendEvent2(item, kind == 0 ? TEV_ITEM_IMAGE : TEV_ITEM_OFFSCREEN, icon, current);
}

// Colour by a class entry {source, colour} with the given meanings of
// sources 2 to 6 (the others keep `unchanged`).
struct ColorInputs {
    uint32_t foreground;
    uint32_t ownBackground;
    uint32_t textBeforeFocus;
    uint32_t chosenBackground;
    uint32_t ownerBackground;
};

// Source 1 takes the literal colour in entry[1]. Sources 2 to 6 count only where `known` allows
// them, so `known` needs seven elements, indexed by source. Anything else returns `unchanged`.
uint32_t ChooseColor(const uint32_t* entry, const bool* known, const ColorInputs& in, uint32_t unchanged)
{
    uint32_t source = entry[0];
    if (source == 1)
        return entry[1];
    if (source >= 2 && source <= 6 && known[source]) {
        switch (source) {
        case 2: return in.foreground;
        case 3: return in.ownBackground;
        case 4: return in.textBeforeFocus;
        case 5: return in.chosenBackground;
        default: return in.ownerBackground;
        }
    }
    return unchanged;
}

}  // namespace

// ---- Item class (row 14) ------------------------------------------------------------

int32_t TevListItem_initClass(int32_t optionCount, const char* const* options)
{
    auto* record = static_cast<TevListItemClass*>(TevMem_allocPointer(sizeof(TevListItemClass)));
    if (!record)
        return -1;
    for (TevEventHandler& handler : record->handlers)
        handler = TevListItem_defaultHandler;
    record->activeKeyHandler = TevComponent_defaultActiveKeyHandler;
    record->pointerHandler = TevComponent_zeroPointerHandler;
    // Style 1 draws the focus frame with stroke style 1; 3 would draw none.
    record->frameStyle = 1;
    // Source 4 is neither literal nor the foreground, so the frame takes the colour of the text.
    record->frame[0] = 4;
    // TevListItem_paint does not know source 4 for focused text nor 5 for the focused background,
    // so by default focus leaves both colours alone and shows through the frame only.
    record->focusedText[0] = 4;
    record->focusedBackground[0] = 5;
    // Sources 2 and 3 are likewise unknown in these two places, so by default selecting a plain or
    // numbered item does not change its colours.
    record->selectedText[0] = 2;
    record->selectedBackground[0] = 3;
    // Numbers appear only in lists of at most 10 items, unless numberAlways is set.
    record->numberingLimit = 10;
    record->numberAlways = 0;
    for (int32_t i = 0; i < optionCount; ++i) {
        if (options[i] && std::strcmp(options[i], "style_doja") == 0) {
            // With this option selection gets a literal grey background, and the first nine items
            // are numbered however long the list is.
            record->selectedBackground[0] = 1;
            record->selectedBackground[1] = 0xFFC0C0C0u;
            record->numberingLimit = 9;
            record->numberAlways = 1;
        }
    }
    g_itemClass = record;
    return 0;
}

int32_t TevListItem_finiClass()
{
    if (g_itemClass)
        TevMem_freePointer(g_itemClass);
    g_itemClass = nullptr;
    return 0;
}

TevListItemClass* TevListItem_getClass()
{
    return g_itemClass;
}

// ---- Lists ------------------------------------------------------------------------

int32_t TevList_init(TevHandle handle, uint8_t* record, TevEventHandler subclassHandler, TevKeyHandler keyHandler,
                     TevKeyHandler activeKeyHandler, TevPointerHandler pointerHandler, int32_t style, int32_t type,
                     int32_t multiple, int32_t itemAppearance)
{
    // TevList_handleEvent is registered with the component and the subclass's handler kept in the
    // record, so the list sees events before its subclass.
    TevComponent_init(handle, record, TevList_handleEvent, keyHandler, activeKeyHandler, pointerHandler, style,
                      type);
    TevHandle items = TevArray_new();
    // Unlike most functions here, this one returns 1 for success and 0 for failure. The component
    // section is undone, and the handle stays with the caller.
    if (items == TEV_NO_HANDLE) {
        TevComponent_fini(record);
        return 0;
    }
    TevSetWordAt(record, kListTag, TEV_TAG_LIST);
    TevSetWordAt(record, kListSubclass, Address(subclassHandler));
    TevSetWordAt(record, kListAppearance, static_cast<uint32_t>(itemAppearance));
    TevSetWordAt(record, kListMultiple, static_cast<uint32_t>(multiple));
    TevSetWordAt(record, kListSelected, static_cast<uint32_t>(-1));
    TevSetWordAt(record, kListItems, items);
    TevSetWordAt(record, kListFitPolicy, 0);
    TevSetWordAt(record, kListLabel, TEV_NO_HANDLE);
    return 1;
}

// Works on a record the caller has locked, and leaves unlocking and freeing the handle to the
// caller.
void TevList_fini(uint8_t* record)
{
    TevHandle items = TevWordAt(record, kListItems);
    // The array is not shortened in this loop; it is freed as a whole once its items are gone.
    for (int32_t i = TevArray_getCount(items) - 1; i >= 0; --i)
        TevListItem_destroy(TevArray_get(items, i));
    TevArray_free(items);
    TevHandle label = TevWordAt(record, kListLabel);
    if (label != TEV_NO_HANDLE)
        TevString_free(label);
    TevSetWordAt(record, kListLabel, TEV_NO_HANDLE);
    TevSetWordAt(record, kListTag, 0);
    TevComponent_fini(record);
}

int32_t TevList_handleEvent(const TevEventRecord* event)
{
    TevHandle list = event->component;
    if (event->code == TEV_EVENT_STATE) {
        int32_t newState = event->p1, oldState = event->p2;
        // Only a change to or from state 0 reaches the items. A list going from one nonzero state
        // to another leaves them alone.
        if (newState == 0 || oldState == 0) {
            TevHandle items = Items(list);
            // Items become disabled with the list, but on its return they get the normal state and
            // not the list's own.
            for (int32_t i = 0; i < TevArray_getCount(items); ++i)
                TevComponent_setState(TevArray_get(items, i), newState == 0 ? 0 : TEV_STATE_NORMAL);
        }
    }
    const uint8_t* record = TevRecord_lockTagged(list, kListTag, TEV_TAG_LIST);
    auto subclass = FunctionAt<TevEventHandler>(record, kListSubclass);
    // Unlocked before the call, so that the subclass does not run with the record locked.
    TevMem_unlockHandle(list);
    return subclass(event);
}

int32_t TevList_defaultHandler(const TevEventRecord* event)
{
    TevHandle list = event->component;
    switch (event->code) {
    case TEV_LIST_ITEM_ADDED:
    case TEV_LIST_ITEM_REMOVING: return 0;
    // TevList_insertItem copies the list's foreground once, so a later change has to be handed on
    // to the existing items.
    case TEV_EVENT_FOREGROUND: {
        TevHandle items = Items(list);
        for (int32_t i = 0; i < TevArray_getCount(items); ++i)
            TevComponent_setForeground(TevArray_get(items, i), static_cast<uint32_t>(event->p1));
        TevComponent_requestRepaint(list);
        return 0;
    }
    case TEV_LIST_ITEM_SELECTION: TevComponent_requestRepaint(list); return 0;
    default: return TevComponent_defaultHandler(event);
    }
}

int32_t TevList_getItemCount(TevHandle list)
{
    return TevArray_getCount(Items(list));
}

// Raises an error for an index outside the list. The functions that address an item by index rely
// on this check.
TevHandle TevList_getItem(TevHandle list, int32_t index)
{
    TevHandle items = Items(list);
    if (index < 0 || index >= TevArray_getCount(items))
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    return TevArray_get(items, index);
}

// An index equal to the count appends. No list event is sent; TevList_addItem adds that.
int32_t TevList_insertItem(TevHandle list, int32_t index)
{
    TevHandle items = Items(list);
    int32_t count = TevArray_getCount(items);
    if (index < 0 || index > count)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    TevHandle item = TevListItem_create(TevComponent_getAppearanceStyle(list), ListInt(list, kListAppearance));
    if (item == TEV_NO_HANDLE)
        return -1;
    // The item gets its owner, policy, index and colours before it enters the array, so the list
    // does not hold a half-prepared item.
    TevComponent_setOwner(item, list);
    TevListItem_setFitPolicy(item, ListInt(list, kListFitPolicy));
    TevListItem_setIndex(item, index);
    TevComponent_setForeground(item, TevComponent_getForeground(list));
    TevComponent_setBackground(item, 0);
    if (TevArray_insert(items, item, index) < 0) {
        TevListItem_destroy(item);
        return -1;
    }
    // The selection follows its item: with index 2 selected, inserting at 1 makes it 3.
    int32_t selected = ListInt(list, kListSelected);
    if (selected != -1 && selected >= index)
        SetListInt(list, kListSelected, selected + 1);
    // count is still the old count, which is now the last index. With three items and an insertion
    // at 1, items 2 and 3 are renumbered.
    for (int32_t i = index + 1; i <= count; ++i)
        TevListItem_setIndex(TevArray_get(items, i), i);
    return 0;
}

int32_t TevList_addItem(TevHandle list, int32_t index)
{
    if (TevList_insertItem(list, index) < 0)
        return -1;
    TevComponent_sendEvent(list, TEV_LIST_ITEM_ADDED, index, 0, 0, 0);
    return 0;
}

void TevList_removeItem(TevHandle list, int32_t index)
{
    TevHandle items = Items(list);
    if (index < 0 || index >= TevArray_getCount(items))
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    // Sent while the item still exists, so a handler can read it. The second event below comes
    // when indexes and selection are settled again.
    TevComponent_sendEvent(list, TEV_LIST_ITEM_REMOVING, index, 0, 0, 0);
    TevListItem_destroy(TevArray_get(items, index));
    TevArray_removeAt(items, index);
    int32_t selected = ListInt(list, kListSelected);
    // index now names the item that followed, so the search starts there. Lower items need no
    // look, because the stored index was the lowest selected one.
    if (selected == index)
        SetListInt(list, kListSelected, ListInt(list, kListMultiple) ? TevList_nextSelected(items, index) : -1);
    else if (selected > index)
        SetListInt(list, kListSelected, selected - 1);
    // The following items have moved down by one place and get their new indexes.
    for (int32_t i = index; i < TevArray_getCount(items); ++i)
        TevListItem_setIndex(TevArray_get(items, i), i);
    TevComponent_sendEvent(list, TEV_LIST_ITEM_REMOVED, index, 0, 0, 0);
}

int32_t TevList_setItemText(TevHandle list, int32_t index, const uint16_t* chars, int32_t count)
{
    return TevListItem_setText(TevList_getItem(list, index), chars, count);
}

void TevList_setItemImage(TevHandle list, int32_t index, int32_t image)
{
    TevListItem_setImage(TevList_getItem(list, index), image);
}

void TevList_setItemOffscreen(TevHandle list, int32_t index, int32_t offscreen)
{
    TevListItem_setOffscreen(TevList_getItem(list, index), offscreen);
}

void TevList_setItemFont(TevHandle list, int32_t index, int32_t font)
{
    TevComponent_setFont(TevList_getItem(list, index), font);
}

// Keeps the list's index and the item's own flag in step. Setting the flag through
// TevListItem_setSelected alone would leave the list's index behind.
void TevList_setSelected(TevHandle list, int32_t index, int32_t selected, int32_t withEvents)
{
    TevHandle item = TevList_getItem(list, index);
    // Reduced to 0 or 1, so that the comparison with the stored flag works for any nonzero value.
    selected = selected ? 1 : 0;
    if (TevListItem_isSelected(item) == selected)
        return;
    int32_t current = ListInt(list, kListSelected);
    bool multiple = ListInt(list, kListMultiple) != 0;
    if (selected) {
        if (current == -1) {
            SetListInt(list, kListSelected, index);
        } else if (multiple) {
            // Keeps the lowest index: with 4 stored, selecting 2 stores 2 and selecting 6 leaves
            // 4.
            SetListInt(list, kListSelected, current < index ? current : index);
        } else {
            // Single choice: the old item is deselected first, so its event comes before that of
            // the new one. The call sets the stored index to -1, and the next line fills it again.
            TevList_setSelected(list, current, 0, withEvents);
            SetListInt(list, kListSelected, index);
        }
    } else if (!multiple) {
        SetListInt(list, kListSelected, -1);
    } else if (index == current) {
        // Starts after index, because this item's own flag is still set at this point.
        SetListInt(list, kListSelected, TevList_nextSelected(Items(list), index + 1));
    }
    // The flag changes last, so a handler of the selection event already reads the new state from
    // TevList_getSelectedIndex.
    if (withEvents)
        TevListItem_setSelected(item, selected);
    else
        TevListItem_setSelectedQuiet(item, selected);
}

void TevList_selectItem(TevHandle list, int32_t index, int32_t selected)
{
    TevList_setSelected(list, index, selected, 1);
}

int32_t TevList_isMultiple(TevHandle list)
{
    return ListInt(list, kListMultiple);
}

int32_t TevList_isSelected(TevHandle list, int32_t index)
{
    return TevListItem_isSelected(TevList_getItem(list, index));
}

int32_t TevList_getSelectedIndex(TevHandle list)
{
    return ListInt(list, kListSelected);
}

// Takes the item array and not the list. A negative start counts as 0, and a start past the end
// gives -1.
int32_t TevList_nextSelected(TevHandle items, int32_t start)
{
    int32_t count = TevArray_getCount(items);
    for (int32_t i = start < 0 ? 0 : start; i < count; ++i) {
        if (TevListItem_isSelected(TevArray_get(items, i)))
            return i;
    }
    return -1;
}

int32_t TevList_setFitPolicyQuiet(TevHandle list, int32_t policy, int32_t withItemEvents)
{
    // The cast turns negative policies into large numbers, so a single comparison keeps 0 to 2.
    if (static_cast<uint32_t>(policy) > 2)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    if (ListInt(list, kListFitPolicy) == policy)
        return 0;
    SetListInt(list, kListFitPolicy, policy);
    TevHandle items = Items(list);
    for (int32_t i = 0; i < TevArray_getCount(items); ++i) {
        if (withItemEvents)
            TevListItem_setFitPolicy(TevArray_get(items, i), policy);
        else
            TevListItem_setFitPolicyQuiet(TevArray_get(items, i), policy);
    }
    // 1 tells the caller that the policy changed and that the list's own event is still to be
    // sent.
    return 1;
}

void TevList_setFitPolicy(TevHandle list, int32_t policy)
{
    // Read beforehand, since the event carries the old policy as well.
    int32_t old = ListInt(list, kListFitPolicy);
    if (TevList_setFitPolicyQuiet(list, policy, 1))
        TevComponent_sendEvent2(list, TEV_LIST_FIT_POLICY, policy, old);
}

int32_t TevList_getFitPolicy(TevHandle list)
{
    return ListInt(list, kListFitPolicy);
}

int32_t TevList_setLabel(TevHandle list, const uint16_t* chars, int32_t count)
{
    TevHandle label = TEV_NO_HANDLE;
    // A null pointer or a count below 1 removes the label.
    if (chars && count > 0) {
        // Made before the old label is touched, so a failure leaves the list as it was.
        label = TevString_new(chars, count);
        if (label == TEV_NO_HANDLE)
            return -1;
    }
    TevHandle old = static_cast<TevHandle>(ListInt(list, kListLabel));
    SetListInt(list, kListLabel, static_cast<int32_t>(label));
    if (old != TEV_NO_HANDLE)
        TevString_free(old);
    TevComponent_sendEvent(list, TEV_LIST_LABEL, static_cast<int32_t>(label), 0, 0, 0);
    return 0;
}

TevHandle TevList_getLabel(TevHandle list)
{
    return static_cast<TevHandle>(ListInt(list, kListLabel));
}

// Copies the handle of the item array, not the items, so both lists then work on the same items.
// The other words are copied as they stand: a later selection through one list does not update the
// index stored in the other.
void TevList_shareItems(TevHandle list, TevHandle source)
{
    for (int32_t offset : {kListAppearance, kListMultiple, kListSelected, kListItems, kListFitPolicy})
        SetListInt(list, offset, ListInt(source, offset));
}

void TevList_layoutItems(TevHandle list, const TevRect* rect)
{
    TevHandle items = Items(list);
    int32_t y = rect->y;
    for (int32_t i = 0; i < TevArray_getCount(items); ++i) {
        TevHandle item = TevArray_get(items, i);
        int32_t height = TevComponent_getPreferredHeightForWidth(item, rect->width);
        // No item becomes taller than the rectangle, so a whole item can be brought into view. The
        // positions may still run past its lower edge.
        if (height > rect->height)
            height = rect->height;
        // A change of size makes the item wrap its text again through the resize event.
        TevComponent_setSize(item, rect->width, height);
        TevComponent_setLocation(item, rect->x, y);
        // Items stack without gaps: from y 20, heights 15 and 30 give tops 20 and 35, and the next
        // item would start at 65.
        y += height;
    }
}

void TevList_scrollItemIntoView(TevHandle list, const TevRect* rect, int32_t index)
{
    TevHandle items = Items(list);
    int32_t count = TevArray_getCount(items);
    if (count == 0)
        return;
    int32_t firstTop = TevComponent_getY(TevArray_get(items, 0));
    int32_t shift = 0;
    // -1 scrolls back to the start by putting the first item at the top.
    if (index == -1) {
        shift = rect->y - firstTop;
    } else {
        TevRect bounds;
        Bounds(TevList_getItem(list, index), &bounds);
        if (!TevRect_containsRect(rect, &bounds)) {
            // An item below is lifted until the bottoms meet, one above is lowered until the tops
            // meet. In a rectangle from 0 to 100, an item from 110 to 130 gives a shift of -30.
            if (bounds.y >= rect->y)
                shift = TevRect_bottom(rect) - TevRect_bottom(&bounds);
            else
                shift = rect->y - bounds.y;
        }
    }
    // Limits the shift so that no gap opens above the first item.
    if (firstTop + shift > rect->y)
        shift = rect->y - firstTop;
    // All items move by the same amount, so the layout between them is kept.
    for (int32_t i = 0; i < count; ++i) {
        TevHandle item = TevArray_get(items, i);
        TevComponent_setLocation(item, rect->x, TevComponent_getY(item) + shift);
    }
}

void TevList_paintItems(TevHandle list, int32_t graphics, const TevRect* rect)
{
    TevRect entry;
    TevGfx_getClip(graphics, &entry);
    // Items are drawn only where the caller's clip and the list's rectangle overlap.
    TevRect area = entry;
    TevRect_intersect(&area, rect);
    TevHandle items = Items(list);
    for (int32_t i = 0; i < TevArray_getCount(items); ++i) {
        TevHandle item = TevArray_get(items, i);
        TevRect bounds;
        Bounds(item, &bounds);
        if (area.width <= 0 || area.height <= 0 || !TevRect_intersects(&bounds, &area))
            continue;
        TevRect_intersect(&bounds, &area);
        // Each item is clipped to its own visible part, so it cannot draw over its neighbours.
        TevGfx_setClip(graphics, &bounds);
        TevComponent_paint(item, graphics);
    }
    // The caller's clip comes back unchanged.
    TevGfx_setClip(graphics, &entry);
}

// The width is that of the widest item, but the height is the sum of all items.
void TevList_getMaxPreferredSize(TevHandle list, int32_t* width, int32_t* height)
{
    TevHandle items = Items(list);
    *width = 0;
    *height = 0;
    for (int32_t i = 0; i < TevArray_getCount(items); ++i) {
        TevHandle item = TevArray_get(items, i);
        int32_t w = TevComponent_getPreferredWidth(item);
        if (w > *width)
            *width = w;
        *height += TevComponent_getPreferredHeight(item);
    }
}

// Here both values are maxima, enough for the most demanding single item and not for the whole
// list.
void TevList_getMaxMinimumSize(TevHandle list, int32_t* width, int32_t* height)
{
    TevHandle items = Items(list);
    *width = 0;
    *height = 0;
    for (int32_t i = 0; i < TevArray_getCount(items); ++i) {
        TevHandle item = TevArray_get(items, i);
        int32_t w = TevComponent_getMinimumWidth(item);
        int32_t h = TevComponent_getMinimumHeight(item);
        if (w > *width)
            *width = w;
        if (h > *height)
            *height = h;
    }
}

int32_t TevList_getItemsHeight(TevHandle list, int32_t width, int32_t cap)
{
    TevHandle items = Items(list);
    int32_t total = 0;
    for (int32_t i = 0; i < TevArray_getCount(items); ++i) {
        int32_t height = TevComponent_getPreferredHeightForWidth(TevArray_get(items, i), width);
        // Passing the height of the layout rectangle as cap gives the total that
        // TevList_layoutItems uses; -1 means no cap. Heights 15 and 30 with a cap of 20 give 35.
        total += cap != -1 && height > cap ? cap : height;
    }
    return total;
}

void TevList_getItemBounds(TevHandle list, int32_t index, TevRect* bounds)
{
    Bounds(TevList_getItem(list, index), bounds);
}

// ---- Items --------------------------------------------------------------------------

TevHandle TevListItem_create(int32_t style, int32_t markKind)
{
    if (static_cast<uint32_t>(markKind) > 3)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    // Allocated before the item, so that a failure of either leaves nothing behind.
    TevHandle lines = TevLineBreak_new();
    if (lines == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    TevHandle item = TevMem_allocHandle(TEV_LIST_ITEM_SIZE);
    if (item == TEV_NO_HANDLE) {
        TevLineBreak_free(lines);
        return TEV_NO_HANDLE;
    }
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(item));
    std::memset(record, 0, TEV_LIST_ITEM_SIZE);
    TevComponent_initDefault(item, record, TevListItem_handleEvent, TevListItem_forwardKey,
                             TevListItem_forwardPointer, style, TEV_LIST_ITEM_TYPE);
    TevSetWordAt(record, kItemTag, TEV_TAG_LTIM);
    TevSetWordAt(record, kItemIndex, 0);
    TevSetWordAt(record, kItemSelected, 0);
    TevSetWordAt(record, kItemText, TEV_NO_HANDLE);
    TevSetWordAt(record, kItemLines, lines);
    record[kItemMark] = static_cast<uint8_t>(markKind);
    record[kItemFitPolicy] = 0;
    // Neither 1 nor 2, so the text is aligned by the language direction.
    record[kItemAlignment] = 3;
    record[kItemImageKind] = 0;
    TevSetWordAt(record, kItemImage, TEV_NO_HANDLE);
    int32_t font = TevIntAt(record, TEV_COMP_FONT);
    TevMem_unlockHandle(item);
    TevLineBreak_setFont(lines, font);

    // Check and radio marks get their column as an inset on the leading side, so the measuring and
    // content code need not treat it separately. Numbers get no inset; their width is taken off
    // wherever text is measured.
    int32_t column = markKind == TEV_MARK_CHECK || markKind == TEV_MARK_RADIO ? kMarkColumn : 0;
    if (RightToLeft(item))
        TevComponent_setInsets(item, 0, 0, column, 0);
    else
        TevComponent_setInsets(item, 0, column, 0, 0);
    int32_t width, height;
    TevListItem_getInitialSize(item, &width, &height);
    // Set quietly, because the created event has not been sent yet.
    TevComponent_setMinimumSizeQuiet(item, width, height);
    TevComponent_setPreferredSizeQuiet(item, width, height);
    TevComponent_setFocusPolicyQuiet(item, 1);
    TevComponent_sendEvent(item, TEV_ITEM_CREATED, style, 0, 0, 0);
    return item;
}

void TevListItem_destroy(TevHandle item)
{
    // Sent while text, icon and manager are still in place.
    TevComponent_sendEvent(item, TEV_ITEM_DESTROYED, 0, 0, 0, 0);
    uint8_t* record = TevRecord_lockTagged(item, kItemTag, TEV_TAG_LTIM);
    TevComponent_detachFromOwner(item, record);
    // Freed before the text, which its lines refer to.
    TevLineBreak_free(TevWordAt(record, kItemLines));
    TevSetWordAt(record, kItemTag, 0);
    TevHandle text = TevWordAt(record, kItemText);
    if (text != TEV_NO_HANDLE)
        TevString_free(text);
    TevComponent_fini(record);
    TevMem_unlockHandle(item);
    TevMem_freeHandle(item);
}

int32_t TevListItem_handleEvent(const TevEventRecord* event)
{
    TevHandle item = event->component;
    int32_t code = event->code;
    switch (code) {
    // These events change the measured height, so the cache is dropped before the handler below
    // measures again. A resize needs no clearing, because the cache also compares the width.
    case TEV_EVENT_FONT:
    case TEV_ITEM_TEXT:
    case TEV_ITEM_IMAGE:
    case TEV_ITEM_OFFSCREEN:
    case TEV_ITEM_FIT_POLICY: ClearCache(item); break;
    default: break;
    }
    if (code == TEV_EVENT_RESIZED)
        TevListItem_rewrap(item);
    // The manager must have the new font before the handler causes any drawing.
    if (code == TEV_EVENT_FONT)
        TevLineBreak_setFont(static_cast<TevHandle>(ItemInt(item, kItemLines)), event->p1);
    // Codes beyond the table go to the default handler and do not index outside it.
    TevEventHandler handler = code >= 0 && code < TEV_LIST_ITEM_EVENTS ? g_itemClass->handlers[code]
                                                                       : TevListItem_defaultHandler;
    int32_t result = handler(event);
    // Comes after the handler, because the default one may swap the insets and the line widths are
    // derived from them.
    if (code == TEV_EVENT_RELAYOUT_QUERY)
        TevListItem_rewrap(item);
    return result;
}

int32_t TevListItem_defaultHandler(const TevEventRecord* event)
{
    TevHandle item = event->component;
    switch (event->code) {
    case TEV_EVENT_FONT:
        // The preferred size is brought up to date before the owner hears of the change, so a new
        // layout in the list reads the right numbers.
        UpdatePreferredSize(item);
        SendToOwner(item, TEV_LIST_ITEM_FONT, ItemInt(item, kItemIndex), event->p1, event->p2);
        TevComponent_requestRepaint(item);
        return 0;
    case TEV_EVENT_PAINT: TevListItem_paint(item, event->p1); return 0;
    case TEV_EVENT_PREFERRED_HEIGHT_FOR_WIDTH: return TevListItem_getHeightForWidth(item, event->p1);
    case TEV_EVENT_RELAYOUT_QUERY: TevListItem_mirrorInsets(item); return TevComponent_defaultHandler(event);
    case TEV_ITEM_CREATED:
    case TEV_ITEM_DESTROYED:
    case TEV_ITEM_INDEX: return 0;
    case TEV_ITEM_TEXT:
        UpdatePreferredSize(item);
        SendToOwner(item, TEV_LIST_ITEM_TEXT, ItemInt(item, kItemIndex), ItemInt(item, kItemText), 0);
        TevComponent_requestRepaint(item);
        return 0;
    case TEV_ITEM_IMAGE:
    case TEV_ITEM_OFFSCREEN:
        UpdatePreferredSize(item);
        SendToOwner(item, event->code == TEV_ITEM_IMAGE ? TEV_LIST_ITEM_IMAGE : TEV_LIST_ITEM_OFFSCREEN,
                    ItemInt(item, kItemIndex), event->p1, event->p2);
        TevComponent_requestRepaint(item);
        return 0;
    case TEV_ITEM_SELECTED:
        SendToOwner(item, TEV_LIST_ITEM_SELECTION, ItemInt(item, kItemIndex), event->p1, event->p2);
        TevComponent_requestRepaint(item);
        return 0;
    // Not passed on to the owner: TevList_setFitPolicy sends one event for the list as a whole.
    case TEV_ITEM_FIT_POLICY:
        UpdatePreferredSize(item);
        TevComponent_requestRepaint(item);
        return 0;
    case TEV_ITEM_LINES_HEIGHT:
        // Each line is counted as a row with its own vertical insets: 3 lines at font height 12
        // and insets 2 give 42.
        return (VerticalInsets(item) + TevGfx_getFontHeight(TevComponent_getFont(item))) * event->p1;
    default: return TevComponent_defaultHandler(event);
    }
}

// The handler is looked up in the class at each call, so replacing it there also affects items
// that already exist.
int32_t TevListItem_forwardKey(const TevKeyRecord* key)
{
    return g_itemClass->activeKeyHandler(key);
}

int32_t TevListItem_forwardPointer(const TevPointerRecord* pointer)
{
    return g_itemClass->pointerHandler(pointer);
}

int32_t TevListItem_setText(TevHandle item, const uint16_t* chars, int32_t count)
{
    // On failure the old text stays and no event is sent.
    TevHandle text = TevString_new(chars, count);
    if (text == TEV_NO_HANDLE)
        return -1;
    TevHandle old = static_cast<TevHandle>(ItemInt(item, kItemText));
    SetItemInt(item, kItemText, static_cast<int32_t>(text));
    // The manager moves to the new text before the old one is freed.
    TevLineBreak_setText(static_cast<TevHandle>(ItemInt(item, kItemLines)), text);
    if (old != TEV_NO_HANDLE)
        TevString_free(old);
    TevListItem_rewrap(item);
    // The old string is already freed here, so handlers may use the second value only as a number,
    // not to read text.
    TevComponent_sendEvent2(item, TEV_ITEM_TEXT, static_cast<int32_t>(text), static_cast<int32_t>(old));
    return 0;
}

TevHandle TevListItem_getText(TevHandle item)
{
    return static_cast<TevHandle>(ItemInt(item, kItemText));
}

void TevListItem_setIndex(TevHandle item, int32_t index)
{
    if (index < 0)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    int32_t old = ItemInt(item, kItemIndex);
    // A new item starts with index 0, so inserting at the front sends no index event for it.
    if (old == index)
        return;
    SetItemInt(item, kItemIndex, index);
    TevComponent_sendEvent2(item, TEV_ITEM_INDEX, index, old);
}

int32_t TevListItem_getIndex(TevHandle item)
{
    return ItemInt(item, kItemIndex);
}

void TevListItem_setImage(TevHandle item, int32_t image)
{
    SetIcon(item, 0, image);
}

void TevListItem_setOffscreen(TevHandle item, int32_t offscreen)
{
    SetIcon(item, 1, offscreen);
}

// Compares the raw values, so callers pass exactly 0 or 1.
void TevListItem_setSelected(TevHandle item, int32_t selected)
{
    int32_t old = ItemInt(item, kItemSelected);
    if (old == selected)
        return;
    SetItemInt(item, kItemSelected, selected);
    TevComponent_sendEvent2(item, TEV_ITEM_SELECTED, selected, old);
}

void TevListItem_setSelectedQuiet(TevHandle item, int32_t selected)
{
    SetItemInt(item, kItemSelected, selected);
}

int32_t TevListItem_isSelected(TevHandle item)
{
    return ItemInt(item, kItemSelected);
}

void TevListItem_setFitPolicy(TevHandle item, int32_t policy)
{
    int32_t old = ItemByte(item, kItemFitPolicy);
    if (old == policy)
        return;
    TevListItem_setFitPolicyQuiet(item, policy);
    TevComponent_sendEvent2(item, TEV_ITEM_FIT_POLICY, policy, old);
}

void TevListItem_setFitPolicyQuiet(TevHandle item, int32_t policy)
{
    if (static_cast<uint32_t>(policy) > 2)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    SetItemByte(item, kItemFitPolicy, policy);
    // Quiet leaves out only the event; the lines still have to follow the new policy.
    TevListItem_rewrap(item);
}

int32_t TevListItem_askLinesHeight(TevHandle item, int32_t lines)
{
    if (lines < 0)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    // Sent as a query, so a handler placed in the class table can give another height.
    return TevComponent_query1(item, TEV_ITEM_LINES_HEIGHT, lines);
}

// Measures "00." to "99." and keeps the widest, so every numbered item reserves the same column
// and the texts line up whatever digit is drawn.
int32_t TevListItem_getNumberWidth(int32_t font)
{
    int32_t widest = 0;
    for (uint16_t digit = '0'; digit <= '9'; ++digit) {
        const uint16_t label[3] = {digit, digit, '.'};
        int32_t width = TevGfx_charsWidth(font, label, 3);
        if (width > widest)
            widest = width;
    }
    return widest;
}

void TevListItem_getInitialSize(TevHandle item, int32_t* width, int32_t* height)
{
    int32_t font = TevComponent_getFont(item);
    // The smallest useful item has room for one wide letter.
    const uint16_t letter = 'W';
    *width = HorizontalInsets(item) + TevGfx_charsWidth(font, &letter, 1);
    *height = VerticalInsets(item) + TevGfx_getFontHeight(font);
    int32_t mark = ItemByte(item, kItemMark);
    // The mark has to fit even when the font is lower than 11 pixels.
    if ((mark == TEV_MARK_CHECK || mark == TEV_MARK_RADIO) && *height < VerticalInsets(item) + kMarkColumn)
        *height = VerticalInsets(item) + kMarkColumn;
}

void TevListItem_getPreferredSize(TevHandle item, int32_t* width, int32_t* height)
{
    int32_t font = TevComponent_getFont(item);
    int32_t fontHeight = TevGfx_getFontHeight(font);
    int32_t mark = ItemByte(item, kItemMark);
    int32_t horizontal = HorizontalInsets(item), vertical = VerticalInsets(item);
    int32_t iconWidth, iconHeight;
    IconSize(item, &iconWidth, &iconHeight);

    // The text broken only at its own line feeds.
    TevHandle text = TevListItem_getText(item);
    // lines starts at 1, so an item without text is still one line high.
    int32_t firstWidth = 0, widest = 0, lines = 1;
    if (text != TEV_NO_HANDLE && TevString_getLength(text) > 0) {
        int32_t length = TevString_getLength(text);
        int32_t start = 0;
        lines = 0;
        while (start < length) {
            // The huge width never runs out in practice, so lines end only at line feeds.
            int32_t count = TevGfx_fitLine(font, text, start, 0x3FFFFFFF, 0, 1);
            if (count <= 0)
                break;
            int32_t w = TevGfx_substringWidth(font, text, start, count);
            if (lines == 0)
                firstWidth = w;
            if (w > widest)
                widest = w;
            start += count;
            ++lines;
        }
    }

    int32_t w = iconWidth + horizontal;
    int32_t h = iconHeight + vertical;
    // One pixel separates the icon from the text. The test looks at icon and insets together, so
    // insets alone bring the pixel as well.
    if (w > 0 && widest > 0)
        w += 1;
    int32_t numberWidth = mark == TEV_MARK_NUMBER ? TevListItem_getNumberWidth(font) : 0;
    w += numberWidth;
    if (h < fontHeight + vertical)
        h = fontHeight + vertical;
    if (Wraps(item)) {
        int32_t byLines = widest + horizontal + numberWidth;
        // The first line shares its row with the icon, while later lines have the full width. With
        // an icon 20 wide, no insets, a first line of 30 and a widest line of 60, it is 51 against
        // 60, so 60 wins.
        w = w + firstWidth > byLines ? w + firstWidth : byLines;
        // The first line is already in h: an icon 20 high with three lines of height 12 gives 20 +
        // 24 = 44.
        int32_t more = (lines - 1) * fontHeight;
        h += more > 0 ? more : 0;
    } else {
        // Without wrapping only the first line is shown, so the later lines add neither width nor
        // height.
        w += firstWidth;
    }
    if ((mark == TEV_MARK_CHECK || mark == TEV_MARK_RADIO) && h < vertical + kMarkColumn)
        h = vertical + kMarkColumn;
    *width = w;
    *height = h;
}

int32_t TevListItem_getHeightForWidth(TevHandle item, int32_t width)
{
    const uint8_t* record = TevRecord_lockTagged(item, TEV_SECTION_COMP, TEV_TAG_COMP);
    // Both the flag and the width must match; an answer for another width is of no use.
    bool cached = TevIntAt(record, kCacheValid) != 0 && TevIntAt(record, kCacheWidth) == width;
    int32_t cachedHeight = TevIntAt(record, kCacheHeight);
    TevMem_unlockHandle(item);
    if (cached)
        return cachedHeight;

    int32_t answer;
    // With at least the preferred width nothing has to wrap further, so the preferred height
    // holds.
    if (width >= TevComponent_getPreferredWidth(item)) {
        answer = TevComponent_getPreferredHeight(item);
    } else {
        int32_t font = TevComponent_getFont(item);
        int32_t fontHeight = TevGfx_getFontHeight(font);
        int32_t mark = ItemByte(item, kItemMark);
        int32_t iconWidth, iconHeight;
        IconSize(item, &iconWidth, &iconHeight);
        int32_t h = fontHeight > iconHeight ? fontHeight : iconHeight;
        TevHandle text = TevListItem_getText(item);
        if (Wraps(item) && text != TEV_NO_HANDLE && TevString_getLength(text) > 0) {
            int32_t t = width - HorizontalInsets(item) -
                        (mark == TEV_MARK_NUMBER ? TevListItem_getNumberWidth(font) : 0);
            // Insets and number column can exceed a small width; a negative rest would not be a
            // line width.
            if (t < 0)
                t = 0;
            if (ItemInt(item, kItemImage) != -1) {
                // The first line has only the room beside the icon, less the pixel between them.
                int32_t first = TevGfx_fitLine(font, text, 0, t - iconWidth - 1, 0, 1);
                if (first <= 0) {
                    first = 0;
                    // Nothing fits beside the icon, so the text starts beneath it. With icon
                    // height 16 and font height 12, three lines then give 16 + 36 = 52; if the
                    // first line fits and two remain, it is 16 + 24 = 40.
                    h = iconHeight;
                }
                h += CountLines(font, text, first, t) * fontHeight;
            } else {
                h = CountLines(font, text, 0, t) * fontHeight;
            }
        }
        if ((mark == TEV_MARK_CHECK || mark == TEV_MARK_RADIO) && h < kMarkColumn)
            h = kMarkColumn;
        answer = h + VerticalInsets(item);
    }
    // Stays valid until ClearCache is called for one of the events that change the content.
    SetCompInt(item, kCacheValid, 1);
    SetCompInt(item, kCacheWidth, width);
    SetCompInt(item, kCacheHeight, answer);
    return answer;
}

void TevListItem_mirrorInsets(TevHandle item)
{
    int32_t left = TevComponent_getInsetLeft(item), right = TevComponent_getInsetRight(item);
    // The larger inset is taken as the mark column, whichever side it is on now. Calling this
    // twice therefore gives the same result: 11 and 0 become 0 and 11 for right to left and stay
    // so.
    int32_t larger = left > right ? left : right, smaller = left > right ? right : left;
    if (RightToLeft(item))
        TevComponent_setInsets(item, 0, smaller, larger, 0);
    else
        TevComponent_setInsets(item, 0, larger, smaller, 0);
}

void TevListItem_rewrap(TevHandle item)
{
    TevHandle lines = static_cast<TevHandle>(ItemInt(item, kItemLines));
    if (!Wraps(item)) {
        // A single width of -1 breaks at line feeds only.
        const int32_t unlimited = -1;
        TevLineBreak_setWidths(lines, &unlimited, 1);
        return;
    }
    int32_t w = TevComponent_getWidth(item) - HorizontalInsets(item);
    if (ItemByte(item, kItemMark) == TEV_MARK_NUMBER)
        w -= TevListItem_getNumberWidth(TevComponent_getFont(item));
    int32_t iconWidth, iconHeight;
    IconSize(item, &iconWidth, &iconHeight);
    // The first line gives up the icon's width and one pixel: a content width of 100 and an icon
    // of 20 give widths {79, 100}.
    int32_t first = w - iconWidth - (ItemInt(item, kItemImage) != -1 ? 1 : 0);
    // Clamped at 0, because TevLineBreak_setWidths raises an error for a negative value among
    // several widths.
    const int32_t widths[2] = {first < 0 ? 0 : first, w < 0 ? 0 : w};
    TevLineBreak_setWidths(lines, widths, 2);
}

void TevListItem_paint(TevHandle item, int32_t graphics)
{
    TevRect bounds;
    Bounds(item, &bounds);
    if (CompInt(item, TEV_COMP_FRAME) != 1 || bounds.width < 1 || bounds.height < 1)
        return;
    const TevListItemClass* cls = g_itemClass;
    int32_t state = TevComponent_getState(item);
    uint32_t foreground = TevComponent_getForeground(item);
    uint32_t background = TevComponent_getBackground(item);
    TevHandle owner = TevComponent_getOwner(item);
    // Without an owner, the item's own background stands in for the owner's.
    ColorInputs in = {foreground, background, 0, 0,
                      owner != TEV_NO_HANDLE ? TevComponent_getBackground(owner) : background};
    uint32_t text = state == 0 ? kDisabledText : foreground;
    uint32_t fill = background;
    int32_t mark = ItemByte(item, kItemMark);
    bool selected = ItemInt(item, kItemSelected) != 0;
    // Check and radio items show their selection in the mark, so the selection colours apply only
    // to plain and numbered ones.
    if (selected && (mark == TEV_MARK_PLAIN || mark == TEV_MARK_NUMBER)) {
        const bool textKnown[7] = {false, false, false, true, false, false, true};
        const bool fillKnown[7] = {false, false, true, false, false, false, true};
        uint32_t newText = ChooseColor(cls->selectedText, textKnown, in, text);
        fill = ChooseColor(cls->selectedBackground, fillKnown, in, fill);
        text = newText;
    }
    // An item looks focused only while its list is the active component; an item without an owner
    // needs only its own state.
    bool focused = state > 1 && (owner == TEV_NO_HANDLE || TevComponent_getState(owner) == TEV_STATE_ACTIVE);
    if (focused) {
        // The focus colours can refer back to what selection has just chosen, so these inputs are
        // filled in only now.
        in.textBeforeFocus = text;
        in.chosenBackground = fill;
        const bool textKnown[7] = {false, false, true, true, false, true, true};
        const bool fillKnown[7] = {false, false, true, true, true, false, true};
        uint32_t newText = ChooseColor(cls->focusedText, textKnown, in, text);
        fill = ChooseColor(cls->focusedBackground, fillKnown, in, fill);
        text = newText;
    }
    if (Drawn(fill)) {
        TevGfx_setColor(graphics, fill & 0x00FFFFFFu);
        TevGfx_fillRect(graphics, &bounds);
    }
    if (mark == TEV_MARK_CHECK || mark == TEV_MARK_RADIO) {
        // For right to left the mark sits in the right inset: bounds at 0, width 100 and inset 11
        // give x 89, and the mark is drawn at 90.
        int32_t x = RightToLeft(item) ? bounds.x + bounds.width - TevComponent_getInsetRight(item) : bounds.x;
        const uint8_t* bitmap = mark == TEV_MARK_CHECK ? (selected ? kCheckTicked : kCheckClear)
                                                       : (selected ? kRadioSelected : kRadioClear);
        TevGfx_drawIcon9x9(graphics, bitmap, x + 1, bounds.y + 1);
    }
    TevListItem_paintInContent(item, graphics, 0, 0, text);
    if (focused && cls->frameStyle != 3) {
        // Source 1 is a literal colour, 2 the item's foreground; all others use the text colour
        // chosen above.
        uint32_t frame = cls->frame[0] == 1 ? cls->frame[1] : cls->frame[0] == 2 ? foreground : text;
        TevRect content;
        ContentRect(item, &content);
        if (Drawn(frame) && content.width > 0 && content.height > 0) {
            TevGfx_setColor(graphics, frame & 0x00FFFFFFu);
            TevGfx_setStrokeStyle(graphics, cls->frameStyle == 1 ? 1 : 0);
            const TevRect outline = {content.x, content.y, content.width - 1, content.height - 1};
            TevGfx_drawRect(graphics, &outline);
            // Set back to 0, so that later drawing does not inherit the frame's stroke.
            TevGfx_setStrokeStyle(graphics, 0);
        }
    }
}

// The offsets shift only the content, not the background or the mark.
void TevListItem_paintInContent(TevHandle item, int32_t graphics, int32_t dx, int32_t dy, uint32_t color)
{
    TevRect content;
    ContentRect(item, &content);
    TevListItem_paintContent(item, graphics, &content, dx, dy, color);
}

void TevListItem_paintContent(TevHandle item, int32_t graphics, const TevRect* rect, int32_t dx, int32_t dy,
                              uint32_t color)
{
    TevRect area = {rect->x + dx, rect->y + dy, rect->width, rect->height};
    if (area.width < 1 || area.height < 1)
        return;
    // Saved here and set back at the end, since drawing is clipped to the shifted area in between.
    TevRect entry;
    TevGfx_getClip(graphics, &entry);
    TevGfx_clipRect(graphics, &area);
    int32_t font = TevComponent_getFont(item);
    int32_t fontHeight = TevGfx_getFontHeight(font);
    TevGfx_setFont(graphics, font);
    TevGfx_setColor(graphics, color & 0x00FFFFFFu);
    bool rtl = RightToLeft(item);

    if (ItemByte(item, kItemMark) == TEV_MARK_NUMBER) {
        const TevListItemClass* cls = g_itemClass;
        TevHandle owner = TevComponent_getOwner(item);
        int32_t count = owner != TEV_NO_HANDLE ? TevList_getItemCount(owner) : 0;
        int32_t index = ItemInt(item, kItemIndex);
        // With the default limit of 10, a list of 10 items is numbered and a list of 11 shows no
        // numbers. With numberAlways the list may be longer, but indexes at or above the limit
        // stay without a number.
        if (Drawn(color) && (count <= cls->numberingLimit || cls->numberAlways) &&
            index <= cls->numberingLimit - 1) {
            // Index 0 gives '1', index 8 gives '9', and the tenth item gets '0'.
            uint16_t digit = index < 9 ? static_cast<uint16_t>('1' + index) : uint16_t{'0'};
            uint16_t label[2] = {digit, '.'};
            if (rtl) {
                // Drawn from left to right, the point has to come first to end up on the text's
                // side of the digit.
                label[0] = '.';
                label[1] = digit;
            }
            int32_t x = rtl ? area.x + area.width - TevGfx_charsWidth(font, label, 2) : area.x;
            TevGfx_drawChars(graphics, label, 2, x, area.y);
        }
        // The column is taken off even when no number was drawn. TevListItem_rewrap subtracts the
        // same width, so the lines fit what is left.
        int32_t numberWidth = TevListItem_getNumberWidth(font);
        if (!rtl)
            area.x += numberWidth;
        area.width -= numberWidth;
    }

    int32_t image = ItemInt(item, kItemImage);
    int32_t iconWidth = 0, iconHeight = 0;
    if (image != -1) {
        IconSize(item, &iconWidth, &iconHeight);
        int32_t x = rtl ? area.x + area.width - iconWidth : area.x;
        if (ItemByte(item, kItemImageKind) == 0)
            TevGfx_drawImage(graphics, image, x, area.y, 0);
        else
            TevGfx_drawOffScreen(graphics, image, x, area.y, 0);
    }

    TevHandle text = TevListItem_getText(item);
    if (Drawn(color) && text != TEV_NO_HANDLE) {
        TevHandle lines = static_cast<TevHandle>(ItemInt(item, kItemLines));
        int32_t alignment = ItemByte(item, kItemAlignment);
        const TevLineBreakStyle style = {1, alignment == 1 || alignment == 2 ? alignment : -1, 0, 0, 0, 0};
        int32_t beside = image != -1 ? iconWidth + 1 : 0;
        int32_t besideX = rtl ? area.x : area.x + beside;
        // Lowers the first line so that its bottom meets the icon's: icon height 20 and font
        // height 12 give 8.
        int32_t lowered = image != -1 && iconHeight > fontHeight ? iconHeight - fontHeight : 0;
        int32_t bottom = area.y + area.height;
        if (!Wraps(item)) {
            const TevRect line = {besideX, area.y + lowered, area.width, fontHeight};
            TevLineBreak_paintLines(lines, graphics, &line, 0, 0, &style);
        } else if (image == -1) {
            TevLineBreak_paint(lines, graphics, &area, &style);
        } else {
            int32_t first[3] = {-1, 0, 0};
            TevLineBreak_getLine(lines, 0, first);
            if (first[2] <= 0) {
                const TevRect below = {area.x, area.y + iconHeight, area.width, bottom - area.y - iconHeight};
                TevLineBreak_paintLines(lines, graphics, &below, 1, -1, &style);
            } else {
                const TevRect line = {besideX, area.y + lowered, area.width - beside, fontHeight};
                TevLineBreak_paintLines(lines, graphics, &line, 0, 0, &style);
                // Directly under the first row: with icon 20 and font 12 this is area.y + 8 + 12,
                // level with the icon's lower edge, so the rest can use the full width.
                int32_t top = area.y + lowered + fontHeight;
                const TevRect rest = {area.x, top, area.width, bottom - top};
                TevLineBreak_paintLines(lines, graphics, &rest, 1, -1, &style);
            }
        }
    }
    TevGfx_setClip(graphics, &entry);
}
