/*
 * Implements a confirmation dialog made of a title, a message, one of two radio lists and a scroll
 * bar, and reports the user's choice as a notification. Each dialog's state is a block of 32-bit
 * words behind a handle, read and written by offset. Handlers, client insets and scroll bar
 * settings sit in one class record shared by all dialogs, which must exist before a dialog is
 * used. Moves, resizes and scrolling mark the layout stale, and the next paint lays the parts out
 * again. Keys and pointer input go to the visible list or scroll the content.
 */
#include "tev_confirm.h"

#include "tev_list.h"
#include "tev_list_box.h"
#include "tev_radio_button.h"
#include "tev_scroll_bar.h"
#include "tev_string.h"
#include "tev_title.h"
#include "tev_toolkit.h"

#include "mx_sections.h"

#include <algorithm>
#include <cstring>

namespace {

// Byte offsets of the dialog's words inside its record. Each word takes four bytes, so a new field
// would go at 260 and kRecordSize would grow with it. kChoiceTexts spans 192 to 215, one string
// handle for each of the six slots.
constexpr int32_t kTag = TEV_SECTION_BASE;
constexpr int32_t kOffset = 144;
constexpr int32_t kLayoutValid = 148;
constexpr int32_t kDialogType = 152;
constexpr int32_t kPermissionIndex = 156;
// One bit per choice slot, numbered like kShownSlots: 0x01 is slot 0, 0x08 is slot 3, 0x20 is slot
// 5. TevConfirm_answer counts these bits to turn a selected item into an answer, so their order
// must match the order of the list items.
constexpr int32_t kAnswerMask = 160;
// The mode code set by the caller. It is also the code sent with the answer for slot 4 and with
// both answers of the native dialog.
constexpr int32_t kInitialMode = 164;
constexpr int32_t kModes = 168;
constexpr int32_t kChoiceCount = 172;
constexpr int32_t kTitle = 176;
constexpr int32_t kMessage = 180;
constexpr int32_t kTextOk = 184;
constexpr int32_t kTextCancel = 188;
constexpr int32_t kChoiceTexts = 192;  // six words
constexpr int32_t kChoiceList = 216;
constexpr int32_t kExclusiveList = 220;
constexpr int32_t kContentHeight = 224;
constexpr int32_t kOkKey = 228;
constexpr int32_t kCancelKey = 232;
// Set when a pointer event of type 0 lands on the list, and cleared after two later events of type
// 1 or 2, which kReleaseCount counts. While it is set, the list keeps receiving types 1, 2 and 7
// even when the pointer has left it.
constexpr int32_t kPressedInside = 236;
constexpr int32_t kWasInside = 240;
constexpr int32_t kReleaseCount = 244;
constexpr int32_t kScrollBar = 248;
constexpr int32_t kScrollBarShown = 252;
// Which choice slots the choice list shows, one bit per slot; the list
// always shows them in slot order, so a slot's item is the number of shown
// slots before it.
constexpr int32_t kShownSlots = 256;
constexpr int32_t kRecordSize = 260;

constexpr int32_t kStyleTitle = 273;
constexpr int32_t kStyleList = 261;

constexpr int32_t kKeyLeft = 16;
constexpr int32_t kKeyUp = 17;
constexpr int32_t kKeyRight = 18;
constexpr int32_t kKeyDown = 19;
// Added to a key position from 1 to 3 to give the soft key's code: with the default OK position 1
// the code is 21, with the default cancel position 2 it is 22.
constexpr int32_t kSoftKeyBase = 20;

const char16_t kDefaultTitle[] = u"Use network?";
// Texts of the six items a new dialog starts with. They are put straight into the list items and
// not into the kChoiceTexts words, so once TevConfirm_setInteractionModes rebuilds the list, a
// slot shows only what TevConfirm_setChoiceText stored for it.
const char16_t* const kDefaultChoices[TEV_CONFIRM_CHOICES] = {
    u"Allow and don't ask again",
    u"Allow for this session",
    u"No for this session",
    u"Allow and ask me next time",
    u"Not now",
    u"Never",
};

MX_VMBSS(TevConfirmClass*, g_confirmClass);

uint8_t* Lock(TevHandle dialog)
{
    return TevRecord_lockTagged(dialog, kTag, TEV_TAG_CONF);
}

int32_t Field(TevHandle dialog, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getWord(dialog, kTag, TEV_TAG_CONF, offset));
}

void SetField(TevHandle dialog, int32_t offset, int32_t value)
{
    TevRecord_setWord(dialog, kTag, TEV_TAG_CONF, offset, static_cast<uint32_t>(value));
}

const uint16_t* Utf16(const char16_t* text)
{
    return reinterpret_cast<const uint16_t*>(text);
}

int32_t Length(const char16_t* text)
{
    int32_t count = 0;
    while (text[count])
        ++count;
    return count;
}

TevRect Bounds(TevHandle component)
{
    return {TevComponent_getX(component), TevComponent_getY(component), TevComponent_getWidth(component),
            TevComponent_getHeight(component)};
}

// Type 0 uses the choice list, and types 1 and 2 use the exclusive list. Type 1 never shows its
// list, so callers that paint, show or send keys to the list check for type 1 themselves.
TevHandle ActiveList(TevHandle dialog)
{
    return Field(dialog, Field(dialog, kDialogType) == 0 ? kChoiceList : kExclusiveList);
}

bool HasSoftKeys()
{
    return TevScreen_getSoftKeyCount() > 0;
}

// Makes the next paint run TevConfirm_layout again. A repaint request alone would draw the parts
// at their old positions, because the paint skips the layout while kLayoutValid is set.
void Invalidate(TevHandle dialog)
{
    SetField(dialog, kLayoutValid, 0);
    TevComponent_requestRepaint(dialog);
}

// Replaces the string at offset with a new one; -1 without memory.
int32_t ReplaceString(TevHandle dialog, int32_t offset, const uint16_t* chars, int32_t count, bool nullIsNone)
{
    TevHandle string = TEV_NO_HANDLE;
    // With nullIsNone, null characters remove the text and leave no handle in the field. Without
    // it, a string object is made even for null, which is how the choice texts are stored.
    if (chars || !nullIsNone) {
        string = TevString_new(chars, count);
        if (string == TEV_NO_HANDLE)
            return -1;
    }
    // The old string is freed only after the new one exists and is in the field. A failed
    // allocation therefore leaves the former text in place, and the field never names a freed
    // string.
    const TevHandle old = Field(dialog, offset);
    SetField(dialog, offset, static_cast<int32_t>(string));
    if (old != TEV_NO_HANDLE)
        TevString_free(old);
    return 0;
}

// Takes the locked record, unlike ReplaceString, which takes the dialog handle. The field is
// cleared before the string is freed, and a field without a string is left alone.
void FreeString(uint8_t* record, int32_t offset)
{
    const TevHandle string = TevWordAt(record, offset);
    TevSetWordAt(record, offset, TEV_NO_HANDLE);
    if (string != TEV_NO_HANDLE)
        TevString_free(string);
}

// The list item's text from a Tev string; a missing string is an empty text.
int32_t SetItemFromString(TevHandle list, int32_t index, TevHandle string)
{
    if (string == TEV_NO_HANDLE)
        return TevList_setItemText(list, index, nullptr, 0);
    const int32_t length = TevString_getLength(string);
    // The characters stay locked until the list has handled the call, so the pointer holds for its
    // whole length. The result is kept aside so that the unlock also happens on failure.
    const uint16_t* chars = TevString_lockChars(string);
    const int32_t result = TevList_setItemText(list, index, chars, length);
    TevString_unlockChars(string);
    return result;
}

// Puts the OK and cancel texts on the screen's soft keys at the positions held in kOkKey and
// kCancelKey. All labels are cleared first, so one left at a former position disappears. The
// cancel label is set only for types 1 and 2, the types whose cancel key sends a notification.
// Without soft keys nothing happens.
void RefreshLabels(TevHandle dialog)
{
    if (!HasSoftKeys())
        return;
    TevGfx_clearSoftKeyLabels();
    const auto label = [](TevHandle string, int32_t position) {
        if (string == TEV_NO_HANDLE) {
            TevGfx_setSoftKeyLabel(nullptr, 0, position);
            return;
        }
        const int32_t length = TevString_getLength(string);
        TevGfx_setSoftKeyLabel(TevString_lockChars(string), length, position);
        TevString_unlockChars(string);
    };
    label(Field(dialog, kTextOk), Field(dialog, kOkKey));
    const int32_t type = Field(dialog, kDialogType);
    if (type == 1 || type == 2)
        label(Field(dialog, kTextCancel), Field(dialog, kCancelKey));
}

// The viewport: the bounds below the title.
TevRect Viewport(TevHandle dialog)
{
    TevRect rect = Bounds(dialog);
    const int32_t titleHeight = TevComponent_getHeight(Field(dialog, kTitle));
    rect.y += titleHeight;
    // A title as tall as the dialog leaves an empty viewport rather than one of negative height.
    rect.height = std::max(rect.height - titleHeight, 0);
    return rect;
}

void RevealList(TevHandle dialog, bool down)
{
    const TevRect viewport = Viewport(dialog);
    const TevHandle list = ActiveList(dialog);
    const int32_t listY = TevComponent_getY(list);
    const int32_t listBottom = listY + TevComponent_getHeight(list);
    const int32_t old = Field(dialog, kOffset);
    int32_t offset = old;
    if (down) {
        // Scrolls just far enough to bring the list's lower edge to the viewport's. With the
        // viewport ending at 200, the list ending at 230 and an offset of 40, the new offset is
        // 70. There is no upper limit here; TevConfirm_layout applies it when it places the list.
        if (listBottom > TevRect_bottom(&viewport))
            offset += listBottom - TevRect_bottom(&viewport);
    } else if (offset >= listY) {
        offset = listY;
    }
    if (offset == old)
        return;
    SetField(dialog, kOffset, offset);
    Invalidate(dialog);
}

void MessageExtent(TevHandle dialog, int32_t width, int32_t* outWidth, int32_t* outHeight)
{
    const TevHandle message = Field(dialog, kMessage);
    *outWidth = 0;
    *outHeight = 0;
    if (message != TEV_NO_HANDLE)
        TevGfx_measureWrapped(TevComponent_getFont(dialog), message, width, outWidth, outHeight);
}

// Dialogs are created with this function and PointerHandler rather than with the class's handlers
// themselves. The class record is read on each call, so replacing a handler there also changes
// dialogs that already exist.
int32_t ActiveKeyHandler(const TevKeyRecord* key)
{
    return g_confirmClass->keyHandler(key);
}

int32_t PointerHandler(const TevPointerRecord* pointer)
{
    return g_confirmClass->pointerHandler(pointer);
}

// Stores the new size as minimum and preferred size, then sizes the title and the active list to
// fit it. The title must come first, because the list may only take the height the title leaves.
// Positions are not set here; the stale layout mark leaves them to the next paint.
void RelayoutOnResize(TevHandle dialog, int32_t width, int32_t height)
{
    TevComponent_setMinimumSizeQuiet(dialog, width, height);
    TevComponent_setPreferredSizeQuiet(dialog, width, height);
    const TevHandle title = Field(dialog, kTitle);
    const int32_t titleHeight = std::min(TevComponent_getPreferredHeightForWidth(title, width), height);
    TevComponent_setSize(title, width, titleHeight);
    const TevHandle list = ActiveList(dialog);
    const int32_t listWidth = std::min(TevComponent_getPreferredWidth(list),
                                       width - g_confirmClass->insetLeft - g_confirmClass->insetRight);
    const int32_t listHeight = std::min(TevComponent_getPreferredHeightForWidth(list, listWidth),
                                        height - TevComponent_getHeight(title));
    TevComponent_setSize(list, listWidth, listHeight);
    Invalidate(dialog);
}

// Maps a slot to the event sent when its text changes. Slots 1, 2 and 3 share the session event,
// so a handler cannot tell from the code alone which of them changed.
int32_t ChoiceEvent(int32_t slot)
{
    switch (slot) {
    case 0: return TEV_CONFIRM_TEXT_BLANKET;
    case 4: return TEV_CONFIRM_TEXT_NOT_NOW;
    case 5: return TEV_CONFIRM_TEXT_NEVER;
    default: return TEV_CONFIRM_TEXT_SESSION;
    }
}

}  // namespace

// Creates the class record that every dialog shares and points each event code at the default
// handler, so that single entries can be replaced later. Show mode 1 brings up the scroll bar only
// when the content does not fit, and side 1 puts it on the right in left-to-right languages.
// Returns -1 without memory.
int32_t TevConfirm_initializeClass(int32_t, const char* const*)
{
    auto* confirmClass = static_cast<TevConfirmClass*>(TevMem_allocPointer(sizeof(TevConfirmClass)));
    if (!confirmClass)
        return -1;
    for (TevEventHandler& handler : confirmClass->handlers)
        handler = TevConfirm_defaultEventHandler;
    confirmClass->keyHandler = TevConfirm_defaultKeyHandler;
    confirmClass->pointerHandler = TevConfirm_defaultPointerHandler;
    confirmClass->scrollBarShowMode = 1;
    confirmClass->scrollBarSide = 1;
    g_confirmClass = confirmClass;
    return 0;
}

int32_t TevConfirm_finalizeClass()
{
    if (g_confirmClass)
        TevMem_freePointer(g_confirmClass);
    g_confirmClass = nullptr;
    return 0;
}

TevConfirmClass* TevConfirm_getClass()
{
    return g_confirmClass;
}

// Builds the dialog in two stages: first the record with its base component, then the children,
// each tried only if the one before it succeeded. Returns no handle for another style or when any
// step fails, after undoing what was made. The finished dialog takes the screen's size as its
// minimum and preferred size.
TevHandle TevConfirm_create(int32_t style)
{
    if (style != TEV_CONFIRM_STYLE)
        return TEV_NO_HANDLE;
    const TevHandle dialog = TevMem_allocHandle(kRecordSize);
    if (dialog == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(dialog));
    std::memset(record, 0, kRecordSize);
    if (TevComponent_initDefault(dialog, record, TevConfirm_handleEvent, ActiveKeyHandler, PointerHandler, style,
                                 TEV_CONFIRM_TYPE) != 1) {
        TevMem_unlockHandle(dialog);
        TevMem_freeHandle(dialog);
        return TEV_NO_HANDLE;
    }
    // The tag has to be written before the first SetField below, since Field and SetField reach
    // the record through tagged access.
    TevSetWordAt(record, kTag, TEV_TAG_CONF);
    TevSetWordAt(record, kPermissionIndex, static_cast<uint32_t>(-1));
    TevSetWordAt(record, kAnswerMask, 32);
    TevSetWordAt(record, kInitialMode, 4);
    TevSetWordAt(record, kModes, 4);
    TevSetWordAt(record, kChoiceCount, TEV_CONFIRM_CHOICES);
    // The handle fields get the no-handle value explicitly, because the later checks compare with
    // TEV_NO_HANDLE and not with the zero left by memset.
    for (int32_t offset : {kTitle, kMessage, kTextOk, kTextCancel, kChoiceList, kExclusiveList, kScrollBar})
        TevSetWordAt(record, offset, TEV_NO_HANDLE);
    for (int32_t slot = 0; slot < TEV_CONFIRM_CHOICES; ++slot)
        TevSetWordAt(record, kChoiceTexts + 4 * slot, TEV_NO_HANDLE);
    TevSetWordAt(record, kOkKey, 1);
    TevSetWordAt(record, kCancelKey, 2);
    TevSetWordAt(record, kShownSlots, 0x3F);
    TevMem_unlockHandle(dialog);

    bool made = false;
    const TevHandle title = TevTitle_create(kStyleTitle);
    TevHandle choices = TEV_NO_HANDLE;
    TevHandle exclusive = TEV_NO_HANDLE;
    TevHandle scrollBar = TEV_NO_HANDLE;
    if (title != TEV_NO_HANDLE) {
        SetField(dialog, kTitle, static_cast<int32_t>(title));
        if (TevTitle_setText(title, Utf16(kDefaultTitle), Length(kDefaultTitle)) == 0) {
            TevComponent_setOwner(title, dialog);
            TevComponent_setListener(title, TevListBox_childListener);
            choices = TevRadioButton_create(kStyleList);
        }
    }
    if (choices != TEV_NO_HANDLE) {
        SetField(dialog, kChoiceList, static_cast<int32_t>(choices));
        bool items = true;
        for (int32_t i = 0; i < TEV_CONFIRM_CHOICES && items; ++i)
            items = TevList_addItem(choices, i) == 0 &&
                    TevList_setItemText(choices, i, Utf16(kDefaultChoices[i]), Length(kDefaultChoices[i])) == 0;
        if (items)
            exclusive = TevRadioButton_create(kStyleList);
    }
    if (exclusive != TEV_NO_HANDLE) {
        SetField(dialog, kExclusiveList, static_cast<int32_t>(exclusive));
        if (TevList_addItem(exclusive, 0) == 0 && TevList_addItem(exclusive, 1) == 0)
            scrollBar = TevScrollBar_create(TEV_CONFIRM_STYLE);
    }
    if (scrollBar != TEV_NO_HANDLE) {
        SetField(dialog, kScrollBar, static_cast<int32_t>(scrollBar));
        SetField(dialog, kAnswerMask, 0);
        made = true;
    }
    // Undoes a partly built dialog, newest child first. The scroll bar is not among them, because
    // it is the last to be made and its success is what sets the flag. The tag is cleared before
    // the base is closed and the record freed.
    if (!made) {
        if (exclusive != TEV_NO_HANDLE)
            TevRadioButton_destroy(exclusive);
        if (choices != TEV_NO_HANDLE)
            TevRadioButton_destroy(choices);
        if (title != TEV_NO_HANDLE)
            TevTitle_destroy(title);
        record = Lock(dialog);
        TevSetWordAt(record, kTag, 0);
        TevComponent_fini(record);
        TevMem_unlockHandle(dialog);
        TevMem_freeHandle(dialog);
        return TEV_NO_HANDLE;
    }
    for (TevHandle list : {choices, exclusive}) {
        TevComponent_setFocusPolicy(list, 1);
        TevComponent_setOwner(list, dialog);
        TevComponent_setListener(list, TevListBox_childListener);
    }
    TevComponent_setFocusPolicyQuiet(dialog, 1);
    TevComponent_setInsets(dialog, 0, 0, 0, 0);
    const int32_t width = TevScreen_getWidth();
    const int32_t height = TevScreen_getHeight();
    TevComponent_setMinimumSizeQuiet(dialog, width, height);
    TevComponent_setPreferredSizeQuiet(dialog, width, height);
    // Sent once the child handles are in the record, so a class handler for this event can already
    // reach the title, both lists and the scroll bar.
    TevComponent_sendEvent(dialog, TEV_CONFIRM_CREATED, style, 0, 0, 0);
    TevComponent_setOwner(scrollBar, dialog);
    return dialog;
}

// Takes the dialog apart in a fixed order: the event goes out while all parts still exist, then
// the dialog leaves its owner, then the children go, then the strings, and last the base and the
// record. The handle must not be used afterwards.
void TevConfirm_destroy(TevHandle dialog)
{
    uint8_t* record = Lock(dialog);
    TevMem_unlockHandle(dialog);
    TevComponent_sendEvent(dialog, TEV_CONFIRM_DESTROYED, 0, 0, 0, 0);
    record = Lock(dialog);
    TevComponent_detachFromOwner(dialog, record);
    const TevHandle scrollBar = TevWordAt(record, kScrollBar);
    const TevHandle choices = TevWordAt(record, kChoiceList);
    const TevHandle exclusive = TevWordAt(record, kExclusiveList);
    const TevHandle title = TevWordAt(record, kTitle);
    // The child handles are copied out and cleared under the lock, and the lock is dropped before
    // the children are destroyed. Code that runs during their destruction then finds no handle in
    // the dialog to a child that is already gone.
    TevSetWordAt(record, kScrollBar, TEV_NO_HANDLE);
    TevSetWordAt(record, kChoiceList, TEV_NO_HANDLE);
    TevSetWordAt(record, kExclusiveList, TEV_NO_HANDLE);
    TevSetWordAt(record, kTitle, TEV_NO_HANDLE);
    TevMem_unlockHandle(dialog);
    TevComponent_setOwner(scrollBar, TEV_NO_HANDLE);
    TevScrollBar_destroy(scrollBar);
    TevRadioButton_destroy(choices);
    TevRadioButton_destroy(exclusive);
    TevTitle_destroy(title);
    record = Lock(dialog);
    FreeString(record, kMessage);
    FreeString(record, kTextOk);
    FreeString(record, kTextCancel);
    for (int32_t slot = 0; slot < TEV_CONFIRM_CHOICES; ++slot)
        FreeString(record, kChoiceTexts + 4 * slot);
    TevSetWordAt(record, kTag, 0);
    TevComponent_fini(record);
    TevMem_unlockHandle(dialog);
    TevMem_freeHandle(dialog);
}

// The text is kept by the title component and not by the dialog. When it cannot be stored the
// result is -1 and no event is sent; otherwise the event carries the handle of the title's text.
int32_t TevConfirm_setTitle(TevHandle dialog, const uint16_t* chars, int32_t count)
{
    const TevHandle title = Field(dialog, kTitle);
    if (TevTitle_setText(title, chars, count) != 0)
        return -1;
    TevComponent_sendEvent(dialog, TEV_CONFIRM_TITLE, static_cast<int32_t>(TevTitle_getText(title)), 0, 0, 0);
    return 0;
}

int32_t TevConfirm_setMessage(TevHandle dialog, const uint16_t* chars, int32_t count)
{
    if (ReplaceString(dialog, kMessage, chars, count, true) != 0)
        return -1;
    TevComponent_sendEvent(dialog, TEV_CONFIRM_MESSAGE, Field(dialog, kMessage), 0, 0, 0);
    return 0;
}

int32_t TevConfirm_setTextOk(TevHandle dialog, const uint16_t* chars, int32_t count)
{
    if (ReplaceString(dialog, kTextOk, chars, count, true) != 0)
        return -1;
    TevComponent_sendEvent(dialog, TEV_CONFIRM_TEXT_OK, Field(dialog, kTextOk), 0, 0, 0);
    return 0;
}

int32_t TevConfirm_setTextCancel(TevHandle dialog, const uint16_t* chars, int32_t count)
{
    if (ReplaceString(dialog, kTextCancel, chars, count, true) != 0)
        return -1;
    TevComponent_sendEvent(dialog, TEV_CONFIRM_TEXT_CANCEL, Field(dialog, kTextCancel), 0, 0, 0);
    return 0;
}

// Stores the text even when the list does not show the slot, so that a later
// TevConfirm_setInteractionModes can use it. Returns -1 without memory or when the list item
// cannot be updated; in the second case the new text is already stored but no event has been sent.
int32_t TevConfirm_setChoiceText(TevHandle dialog, int32_t slot, const uint16_t* chars, int32_t count)
{
    // The unsigned comparison also catches negative slots, which turn into very large numbers.
    if (static_cast<uint32_t>(slot) >= TEV_CONFIRM_CHOICES)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    const int32_t offset = kChoiceTexts + 4 * slot;
    if (ReplaceString(dialog, offset, chars, count, false) != 0)
        return -1;
    const TevHandle string = Field(dialog, offset);
    // The item that shows this slot in the current list, if any.
    const uint32_t shown = static_cast<uint32_t>(Field(dialog, kShownSlots));
    if (shown & (1u << slot)) {
        // Counts the shown slots below this one. With slots 0, 3, 4 and 5 shown the mask is 0x39;
        // for slot 4 the lower bits are 0x39 & 0x0F = 0x09, which has two bits set, so the text
        // belongs to item 2.
        const int32_t item = __builtin_popcount(shown & ((1u << slot) - 1));
        if (SetItemFromString(Field(dialog, kChoiceList), item, string) != 0)
            return -1;
    }
    TevComponent_sendEvent(dialog, ChoiceEvent(slot), static_cast<int32_t>(string), 0, 0, 0);
    return 0;
}

int32_t TevConfirm_setTextExclusiveChoices(TevHandle dialog, const uint16_t* charsA, int32_t countA,
                                           const uint16_t* charsB, int32_t countB)
{
    const TevHandle list = Field(dialog, kExclusiveList);
    int32_t result = TevList_setItemText(list, 0, charsA, countA);
    if (result == 0)
        result = TevList_setItemText(list, 1, charsB, countB);
    if (result == 0)
        TevList_selectItem(list, 0, 1);
    // Sent with the dialog's minimum size, which the default handler takes as the new size, so the
    // active list is measured again with its new texts. It goes out after a failure too, because
    // the first text may have changed by then.
    TevComponent_sendEvent(dialog, TEV_EVENT_RESIZED, TevComponent_getMinimumWidth(dialog),
                           TevComponent_getMinimumHeight(dialog), 0, 0);
    return result == 0 ? 0 : -1;
}

// Only stores the position. The label moves the next time RefreshLabels runs, which happens when
// the dialog is shown or one of its texts changes, while the key handler uses the new position at
// once.
void TevConfirm_setOkKeyPos(TevHandle dialog, int32_t position)
{
    if (position < 1 || position > 3)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    SetField(dialog, kOkKey, position);
}

void TevConfirm_setCancelKeyPos(TevHandle dialog, int32_t position)
{
    if (position < 1 || position > 3)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    SetField(dialog, kCancelKey, position);
}

// Stores the type without an event, a repaint or a switch of the visible list. The type decides
// which list is active, so it belongs before the dialog is shown: the shown event then brings up
// the matching list and labels.
void TevConfirm_setDialogType(TevHandle dialog, int32_t type)
{
    if (static_cast<uint32_t>(type) > 2)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    SetField(dialog, kDialogType, type);
}

int32_t TevConfirm_getDialogType(TevHandle dialog)
{
    return Field(dialog, kDialogType);
}

// The index is passed on when the native dialog is drawn. The event carries the new and the old
// value and is left out when nothing changes.
void TevConfirm_setPermissionIndex(TevHandle dialog, int32_t index)
{
    const int32_t old = Field(dialog, kPermissionIndex);
    if (old == index)
        return;
    SetField(dialog, kPermissionIndex, index);
    TevComponent_sendEvent2(dialog, TEV_CONFIRM_PERMISSION_INDEX, index, old);
}

// Writes the colour without asking for a repaint. The top byte works as a switch in
// TevConfirm_paint: a colour such as 0x00FF0000 draws no message at all, while any other top byte
// draws with the lower 24 bits.
void TevConfirm_setForegroundColor(TevHandle dialog, uint32_t color)
{
    uint8_t* record = Lock(dialog);
    TevSetWordAt(record, TEV_COMP_FOREGROUND, color);
    TevMem_unlockHandle(dialog);
}

void TevConfirm_setBackgroundColor(TevHandle dialog, uint32_t color)
{
    uint8_t* record = Lock(dialog);
    TevSetWordAt(record, TEV_COMP_BACKGROUND, color);
    TevMem_unlockHandle(dialog);
}

// Rebuilds the choice list for a mode mask in which bits 1, 2, 4 and 8 bring in slots 0, 1, 3 and
// 5. Slot 4 is always there and slot 2 never is. A mask equal to the current one changes nothing.
// For mask 13 the slots go in as 5, 4, 3, 0, each at the front, so the list reads 0, 3, 4, 5.
int32_t TevConfirm_setInteractionModes(TevHandle dialog, int32_t mask)
{
    if (Field(dialog, kModes) == mask)
        return 0;
    const TevHandle list = Field(dialog, kChoiceList);
    const int32_t count = Field(dialog, kChoiceCount);
    for (int32_t i = 0; i < count; ++i)
        TevList_removeItem(list, 0);
    SetField(dialog, kChoiceCount, 0);
    SetField(dialog, kShownSlots, 0);
    // Built from the bottom up, so the list reads slots 0, 1, 3, 4, 5.
    const struct {
        int32_t modeBit;  // 0: always
        int32_t slot;
    } kOrder[] = {{8, 5}, {0, 4}, {4, 3}, {2, 1}, {1, 0}};
    int32_t made = 0;
    for (const auto& entry : kOrder) {
        if (entry.modeBit != 0 && !(mask & entry.modeBit))
            continue;
        if (TevList_addItem(list, 0) != 0)
            return -1;
        ++made;
        // The count and the slot mask are updated after each added item, so they agree with the
        // list even if a later step fails. The next rebuild relies on the count to remove exactly
        // the items present. kModes is written only at the end, so trying the failed mask again
        // does a full rebuild.
        SetField(dialog, kChoiceCount, made);
        SetField(dialog, kShownSlots, Field(dialog, kShownSlots) | (1 << entry.slot));
        if (SetItemFromString(list, 0, Field(dialog, kChoiceTexts + 4 * entry.slot)) != 0)
            return -1;
    }
    // Slots 4 and 5 are always marked, even when mode 8 is off and slot 5 is not in the list. That
    // shifts no other item, because slot 5 comes last in the count made by TevConfirm_answer.
    int32_t answers = 0x30;
    if (mask & 4)
        answers |= 0x08;
    if (mask & 2)
        answers |= 0x02;
    if (mask & 1)
        answers |= 0x01;
    SetField(dialog, kAnswerMask, answers);
    SetField(dialog, kModes, mask);
    TevComponent_sendEvent(dialog, TEV_EVENT_RESIZED, TevComponent_getMinimumWidth(dialog),
                           TevComponent_getMinimumHeight(dialog), 0, 0);
    TevComponent_sendEvent2(dialog, TEV_CONFIRM_MODES, mask, 0);
    return 0;
}

int32_t TevConfirm_getInteractionModes(TevHandle dialog)
{
    return Field(dialog, kModes);
}

// Selects the list item that belongs to a mode code by counting the offered modes before it. With
// modes 5 and code 4, mode 1 is counted and mode 2 is not offered, so item 1 is selected. A code
// that is not offered selects item 0 but is stored all the same. The current item, as opposed to
// the selected one, goes to the first.
void TevConfirm_setInitialInteractionMode(TevHandle dialog, int32_t code)
{
    const int32_t modes = Field(dialog, kModes);
    int32_t index = 0;
    bool stopped = false;
    if (modes & 1) {
        if (code == 1)
            stopped = true;
        else
            ++index;
    }
    if (!stopped && (modes & 2)) {
        if (code == 2)
            stopped = true;
        else
            ++index;
    }
    if (!stopped && (modes & 4) && code == 4)
        stopped = true;
    if (!stopped)
        index = 0;
    SetField(dialog, kInitialMode, code);
    const TevHandle list = Field(dialog, kChoiceList);
    TevList_selectItem(list, index, 1);
    TevListBox_setCurrent(list, 0);
}

int32_t TevConfirm_getInitialInteractionMode(TevHandle dialog)
{
    return Field(dialog, kInitialMode);
}

int32_t TevConfirm_getAnswerMask(TevHandle dialog)
{
    return Field(dialog, kAnswerMask);
}

TevHandle TevConfirm_getChoiceList(TevHandle dialog)
{
    return Field(dialog, kChoiceList);
}

TevHandle TevConfirm_getExclusiveList(TevHandle dialog)
{
    return Field(dialog, kExclusiveList);
}

TevHandle TevConfirm_getTitleComponent(TevHandle dialog)
{
    return Field(dialog, kTitle);
}

int32_t TevConfirm_getScrollOffset(TevHandle dialog)
{
    return Field(dialog, kOffset);
}

int32_t TevConfirm_isScrollBarShown(TevHandle dialog)
{
    return Field(dialog, kScrollBarShown);
}

// These insets apply to all dialogs and are separate from each component's own insets. Nothing is
// laid out again here; an open dialog picks them up with its next layout.
void TevConfirm_setClientInsets(int32_t top, int32_t left, int32_t right, int32_t bottom)
{
    g_confirmClass->insetTop = top;
    g_confirmClass->insetLeft = left;
    g_confirmClass->insetRight = right;
    g_confirmClass->insetBottom = bottom;
}

// Mode 1 shows the bar when the message and list do not fit, mode 2 shows it always and mode 3
// never.
void TevConfirm_setScrollBarShowMode(int32_t mode)
{
    if (mode < 1 || mode > 3)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    g_confirmClass->scrollBarShowMode = mode;
}

void TevConfirm_setScrollbarVPos(int32_t position)
{
    if (position < 1 || position > 2)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    g_confirmClass->scrollBarSide = position;
}

namespace {

int32_t NativeDialogPaint(const TevEventRecord* event)
{
    // Key -1 means that there is no key: the dialog is only drawn, and the result is not needed.
    TevConfirm_drawNativeDialog(event->component, -1);
    return 0;
}

}  // namespace

// Switches painting and key handling to the native drawing for every dialog, including those
// already created, because both are looked up in the class record on each call. Pointer handling
// stays as it was. The class must have been initialized.
void TevConfirm_setNativeDialogEvtHandler()
{
    g_confirmClass->keyHandler = TevConfirm_nativeDialogKeyHandler;
    g_confirmClass->handlers[TEV_EVENT_PAINT] = NativeDialogPaint;
}

// Sends the user's choice. Types 1 and 2 report the selected index of the exclusive list; type 0
// reports an allowed flag and a code.
void TevConfirm_answer(TevHandle dialog)
{
    const int32_t type = Field(dialog, kDialogType);
    if (type == 1 || type == 2) {
        TevEvent_notify2(dialog, TEV_CONFIRM_EXCLUSIVE, TevList_getSelectedIndex(Field(dialog, kExclusiveList)), 0);
        return;
    }
    const int32_t mask = Field(dialog, kAnswerMask);
    const int32_t initial = Field(dialog, kInitialMode);
    const struct {
        int32_t bit, allowed, code;
    } kEntries[] = {{0x01, 1, 1}, {0x02, 1, 2}, {0x08, 1, 4}, {0x10, 0, initial}, {0x20, 0, 8}};
    const int32_t selected = TevList_getSelectedIndex(Field(dialog, kChoiceList));
    int32_t allowed = 0;
    int32_t code = 4;
    int32_t index = 0;
    // Walks the offered answers in list order until it reaches the selected item. With mask 0x39
    // and item 1 selected, 0x01 is item 0, 0x02 is skipped and 0x08 is item 1, so the answer is
    // allowed with code 4. When no entry matches, 0 and code 4 are sent.
    for (const auto& entry : kEntries) {
        if (!(mask & entry.bit))
            continue;
        if (index == selected) {
            allowed = entry.allowed;
            code = entry.code;
            break;
        }
        ++index;
    }
    TevEvent_notify2(dialog, TEV_CONFIRM_ANSWER, allowed, code);
}

// Moves the content by delta pixels within its limits and gives or takes the list's focus
// depending on whether it is in view. Focus decides where the arrow keys go:
// TevConfirm_defaultKeyHandler offers them to the list only while it is focused, and otherwise
// they scroll the message.
void TevConfirm_scrollBy(TevHandle dialog, int32_t delta)
{
    const TevRect viewport = Viewport(dialog);
    const int32_t titleHeight = TevComponent_getHeight(Field(dialog, kTitle));
    const TevHandle list = ActiveList(dialog);
    const int32_t old = Field(dialog, kOffset);
    // The list's Y is already moved up by the old offset, so adding the offset back gives its
    // unscrolled place. With offset 30, Y 150, height 90, a viewport of 180, a title of 20 and no
    // bottom inset, the limit is 30 + 150 + 90 - 180 - 20 = 70.
    const int32_t largest = std::max(old + TevComponent_getY(list) + TevComponent_getHeight(list) -
                                         viewport.height - titleHeight + g_confirmClass->insetBottom,
                                     0);
    const int32_t offset = std::clamp(old + delta, 0, largest);
    if (offset == old)
        return;
    SetField(dialog, kOffset, offset);
    // The list component itself moves only at the next layout, so its new place is worked out here
    // to test whether it will be in view.
    TevRect moved = Bounds(list);
    moved.y -= offset - old;
    const bool meets = TevRect_intersects(&moved, &viewport);
    if (meets) {
        RevealList(dialog, offset > old);
        // A list that is already focused, or in a higher state, keeps its state; setting it to
        // focused again would lower a higher one.
        if (TevComponent_getState(list) >= TEV_STATE_FOCUSED) {
            Invalidate(dialog);
            return;
        }
    }
    TevComponent_setState(list, meets ? TEV_STATE_FOCUSED : TEV_STATE_NORMAL);
    Invalidate(dialog);
}

// Places the title, the optional scroll bar, the message space and the list, and brings the scroll
// offset into range. The title keeps the height it got from the last resize. Runs from the paint
// when the layout is stale, and directly for a relayout query.
void TevConfirm_layout(TevHandle dialog)
{
    const TevConfirmClass& cls = *g_confirmClass;
    TevRect r = Bounds(dialog);
    const TevHandle title = Field(dialog, kTitle);
    TevComponent_setLocation(title, r.x, r.y);
    const int32_t titleHeight = TevComponent_getHeight(title);
    r.y += titleHeight;
    r.height = std::max(r.height - titleHeight, 0);
    r.x += cls.insetLeft;
    r.width -= cls.insetLeft + cls.insetRight;

    const int32_t type = Field(dialog, kDialogType);
    const TevHandle list = ActiveList(dialog);
    const TevHandle scrollBar = Field(dialog, kScrollBar);
    int32_t messageWidth, messageHeight;
    MessageExtent(dialog, r.width, &messageWidth, &messageHeight);
    int32_t listWidth = std::min(TevComponent_getPreferredWidth(list), r.width);
    int32_t listHeight = std::min(TevComponent_getPreferredHeightForWidth(list, listWidth), r.height);
    const bool showBar = cls.scrollBarShowMode == 2 ||
                         (cls.scrollBarShowMode == 1 && listHeight + messageHeight > r.height);
    if (showBar) {
        const int32_t barWidth = std::min(TevComponent_getPreferredWidth(scrollBar), r.width);
        r.width -= barWidth;
        const bool rightToLeft = TevDefaults_getLanguageDirection() != 0;
        int32_t barX;
        if ((!rightToLeft && cls.scrollBarSide == 1) || (rightToLeft && cls.scrollBarSide == 2)) {
            // The bar sits flush with the dialog's right edge, outside the right inset. For a
            // dialog 240 wide at x 0 with side insets of 4 and a bar of 10, the content width is
            // 232 - 10 = 222 and the bar starts at 4 + 222 + 4 = 230.
            barX = r.x + r.width + cls.insetRight;
        } else {
            barX = TevComponent_getX(dialog);
            r.x += barWidth;
        }
        // The bar has narrowed the content, so the text may wrap into more lines. Message and list
        // are measured again, or the scroll range and the list's position would be based on the
        // old width.
        MessageExtent(dialog, r.width, &messageWidth, &messageHeight);
        listWidth = std::min(TevComponent_getPreferredWidth(list), r.width);
        listHeight = std::min(TevComponent_getPreferredHeightForWidth(list, listWidth), r.height);
        TevScrollBar_setMaxValue(scrollBar, messageHeight + listHeight);
        TevScrollBar_setPageSize(scrollBar, r.height);
        SetField(dialog, kScrollBarShown, 1);
        TevComponent_setSize(scrollBar, barWidth, r.height);
        TevComponent_setLocation(scrollBar, barX, r.y);
    } else {
        SetField(dialog, kScrollBarShown, 0);
        TevComponent_hide(scrollBar);
    }
    if (type == 1)
        return;
    TevComponent_setSize(list, listWidth, listHeight);
    const int32_t listX = TevDefaults_getLanguageDirection() != 0 ? r.x + r.width - listWidth : r.x;
    const int32_t content = cls.insetTop + messageHeight + listHeight + cls.insetBottom;
    int32_t offset = Field(dialog, kOffset);
    // Keeps the offset between 0 and the part of the content that does not fit. For content of 250
    // in a height of 180 an offset of 80 becomes 70. This must come before the scroll bar value
    // and the list position, which both use the result.
    if (content <= r.height)
        offset = 0;
    else if (offset > content - r.height)
        offset = content - r.height;
    if (showBar)
        TevScrollBar_setValue(scrollBar, offset);
    TevComponent_setLocation(list, listX, r.y + cls.insetTop + messageHeight - offset);
    SetField(dialog, kOffset, offset);
    SetField(dialog, kContentHeight, content);
    const TevRect listRect = Bounds(list);
    if (TevRect_intersects(&listRect, &r)) {
        if (TevComponent_getState(list) < TEV_STATE_FOCUSED)
            TevComponent_setState(list, TEV_STATE_FOCUSED);
    } else {
        TevComponent_setState(list, TEV_STATE_NORMAL);
    }
}

void TevConfirm_paint(TevHandle dialog, int32_t graphics)
{
    // The layout must run before anything is drawn, since it sets the list's position, the scroll
    // offset and whether the bar is shown, all of which are read below.
    if (Field(dialog, kLayoutValid) == 0)
        TevConfirm_layout(dialog);
    SetField(dialog, kLayoutValid, 1);
    TevRect saved;
    TevGfx_getClip(graphics, &saved);
    const TevHandle title = Field(dialog, kTitle);
    const TevRect bounds = Bounds(dialog);
    TevComponent_setLocationQuiet(title, bounds.x, bounds.y);
    const TevRect titleRect = Bounds(title);
    TevGfx_clipRect(graphics, &titleRect);
    TevComponent_paint(title, graphics);
    // Clipping to a child narrows the current clip, so the saved clip is put back after each part;
    // otherwise the next one would be cut to the title's rectangle.
    TevGfx_setClip(graphics, &saved);

    const TevRect viewport = Viewport(dialog);
    const uint32_t background = TevComponent_getBackground(dialog);
    if ((background >> 24) != 0) {
        TevGfx_setColor(graphics, background & 0x00FFFFFFu);
        TevGfx_fillRect(graphics, &viewport);
    }
    // Starts from the component's own insets, which TevConfirm_create sets to zero. The class's
    // client insets are applied further down, where the message is drawn. After both, the text
    // width has to match the one TevConfirm_layout measured, or the message would wrap differently
    // and no longer fit the space above the list.
    TevRect content = {viewport.x + TevComponent_getInsetLeft(dialog),
                       viewport.y + TevComponent_getInsetTop(dialog),
                       viewport.width - TevComponent_getInsetLeft(dialog) - TevComponent_getInsetRight(dialog),
                       viewport.height - TevComponent_getInsetTop(dialog) - TevComponent_getInsetBottom(dialog)};
    if (Field(dialog, kScrollBarShown)) {
        const TevHandle scrollBar = Field(dialog, kScrollBar);
        const TevRect barRect = Bounds(scrollBar);
        TevGfx_clipRect(graphics, &barRect);
        TevComponent_paint(scrollBar, graphics);
        TevGfx_setClip(graphics, &saved);
        content.width -= barRect.width;
        // A bar at the dialog's left edge pushes the content to the right; a bar on the right only
        // makes it narrower.
        if (barRect.x <= bounds.x)
            content.x += barRect.width;
    }
    TevGfx_clipRect(graphics, &content);
    const uint32_t foreground = TevComponent_getForeground(dialog);
    const TevHandle message = Field(dialog, kMessage);
    const TevConfirmClass& cls = *g_confirmClass;
    if ((foreground >> 24) != 0 && message != TEV_NO_HANDLE) {
        TevGfx_setColor(graphics, foreground & 0x00FFFFFFu);
        TevGfx_setStrokeStyle(graphics, 0);
        TevGfx_setFont(graphics, TevComponent_getFont(dialog));
        TevGfx_drawWrappedByDirection(graphics, message, content.x + cls.insetLeft,
                                      content.y - Field(dialog, kOffset) + cls.insetTop,
                                      content.width - cls.insetLeft - cls.insetRight);
    }
    const int32_t type = Field(dialog, kDialogType);
    const TevHandle list = ActiveList(dialog);
    if (type != 1) {
        TevRect clip;
        TevGfx_getClip(graphics, &clip);
        const TevRect listRect = Bounds(list);
        TevGfx_clipRect(graphics, &listRect);
        TevComponent_paint(list, graphics);
        TevGfx_setClip(graphics, &clip);
    }
    TevGfx_setClip(graphics, &saved);
    if (!HasSoftKeys())
        return;
    const int32_t offset = Field(dialog, kOffset);
    const int32_t position[4] = {0, offset, bounds.width, bounds.height - TevComponent_getHeight(title)};
    TevGfx_setScrollGeometry(position, bounds.width, Field(dialog, kContentHeight));
    // Bit 1 stands for content hidden above and bit 2 for content hidden below. With offset 30, a
    // list ending at 240, no bottom inset and a dialog ending at 200, both bits are set and the
    // mask is 3.
    int32_t indicators = offset >= 1 ? 1 : 0;
    if (TevComponent_getY(list) + TevComponent_getHeight(list) + cls.insetBottom > TevRect_bottom(&bounds))
        indicators |= 2;
    TevGfx_setScrollIndicatorMask(indicators);
    int32_t arrows = 0;
    if (type != 1) {
        // The arrows show whether the current item has neighbours. In a list of four, item 0 gives
        // 2, item 2 gives 3 and item 3 gives 1. Without a current item no arrow is set.
        const int32_t current = TevListBox_getCurrent(list);
        if (current >= 0) {
            if (current > 0)
                arrows |= 1;
            if (current < TevList_getItemCount(list) - 1)
                arrows |= 2;
        }
    }
    TevGfx_setArrowMask(arrows);
    TevGfx_showSoftKeyLabels();
}

// Draws the whole dialog through the platform's confirm body on the screen's own graphics and
// returns that call's answer for the key. Key -1 only draws, after resetting soft key labels,
// indicators and arrows. Title and message are passed together or not at all: if one is missing,
// both go as null with length 0.
int32_t TevConfirm_drawNativeDialog(TevHandle dialog, int32_t key)
{
    const int32_t graphics = TevScreen_getGraphics();
    const TevRect bounds = Bounds(dialog);
    const TevHandle message = Field(dialog, kMessage);
    const TevHandle titleText = TevTitle_getText(Field(dialog, kTitle));
    const bool texts = message != TEV_NO_HANDLE && titleText != TEV_NO_HANDLE;
    TevGfx_setStrokeStyle(graphics, 0);
    TevGfx_setFont(graphics, TevComponent_getFont(dialog));
    TevGfx_setClip(graphics, &bounds);
    if (key == -1) {
        if (HasSoftKeys())
            TevGfx_clearSoftKeyLabels();
        TevGfx_setScrollIndicatorMask(0);
        TevGfx_setArrowMask(0);
        TevGfx_showSoftKeyLabels();
    }
    TevGfx_beginUpdate();
    TevGfx_setColor(graphics, TevComponent_getBackground(dialog) & 0x00FFFFFFu);
    TevGfx_fillRect(graphics, &bounds);
    const uint16_t* titleChars = texts ? TevString_lockChars(titleText) : nullptr;
    const uint16_t* messageChars = texts ? TevString_lockChars(message) : nullptr;
    const int32_t answer = TevGfx_drawConfirmBody(graphics, Field(dialog, kPermissionIndex), key, titleChars,
                                                  texts ? TevString_getLength(titleText) : 0, messageChars,
                                                  texts ? TevString_getLength(message) : 0);
    // Both strings must stay locked until the body has been drawn, since it works on their
    // characters directly.
    if (texts) {
        TevString_unlockChars(message);
        TevString_unlockChars(titleText);
    }
    TevGfx_endUpdate();
    return answer;
}

int32_t TevConfirm_handleEvent(const TevEventRecord* event)
{
    // The code is used as an index into the handler table, so it is checked against both ends
    // first. Codes outside the table, and events that arrive without a class record, go to the
    // default handler.
    if (event->code >= 0 && event->code < TEV_CONFIRM_EVENTS && g_confirmClass)
        return g_confirmClass->handlers[event->code](event);
    return TevConfirm_defaultEventHandler(event);
}

int32_t TevConfirm_defaultEventHandler(const TevEventRecord* event)
{
    const TevHandle dialog = event->component;
    switch (event->code) {
    case TEV_EVENT_MOVED: Invalidate(dialog); return 0;
    case TEV_EVENT_RESIZED: RelayoutOnResize(dialog, event->p1, event->p2); return 0;
    case TEV_EVENT_PAINT: TevConfirm_paint(dialog, event->p1); return 0;
    // Each showing starts from the top, with the first item current, offset 0 and a stale layout.
    // The scroll bar is shown here only if the last layout wanted it.
    case TEV_EVENT_SHOWN: {
        TevComponent_show(Field(dialog, kTitle), event->p1);
        if (Field(dialog, kDialogType) != 1) {
            const TevHandle list = ActiveList(dialog);
            TevComponent_show(list, event->p1);
            TevListBox_setCurrent(list, 0);
        }
        if (Field(dialog, kScrollBarShown))
            TevComponent_show(Field(dialog, kScrollBar), event->p1);
        SetField(dialog, kOffset, 0);
        SetField(dialog, kLayoutValid, 0);
        RefreshLabels(dialog);
        return TevComponent_defaultHandler(event);
    }
    case TEV_EVENT_HIDDEN: {
        TevComponent_hide(Field(dialog, kScrollBar));
        const TevHandle list = ActiveList(dialog);
        // The list drops its focus before it is hidden, so keys that still reach the dialog are
        // not forwarded to it.
        TevComponent_setState(list, TEV_STATE_NORMAL);
        TevComponent_hide(list);
        TevComponent_hide(Field(dialog, kTitle));
        return TevComponent_defaultHandler(event);
    }
    case TEV_EVENT_RELAYOUT_QUERY:
        RelayoutOnResize(dialog, TevComponent_getWidth(dialog), TevComponent_getHeight(dialog));
        TevConfirm_layout(dialog);
        TevComponent_defaultHandler(event);
        return 1;
    case TEV_CONFIRM_CREATED:
    case TEV_CONFIRM_DESTROYED:
    case TEV_CONFIRM_PERMISSION_INDEX:
    case 33:
    case TEV_CONFIRM_MODES: return 0;
    case TEV_CONFIRM_MESSAGE:
    case TEV_CONFIRM_TEXT_OK:
    case TEV_CONFIRM_TEXT_BLANKET:
    case 37:
    case TEV_CONFIRM_TEXT_SESSION:
    case TEV_CONFIRM_TEXT_NOT_NOW:
    case TEV_CONFIRM_TEXT_NEVER:
    case TEV_CONFIRM_TITLE:
    case TEV_CONFIRM_TEXT_CANCEL: RefreshLabels(dialog); return 0;
    default: return TevComponent_defaultHandler(event);
    }
}

// Handles the two soft keys first, then offers the key to the focused list, and last uses arrow
// keys for scrolling. The OK key is tested before the cancel key, so it wins if both have the same
// position. In a type 0 dialog the cancel key is swallowed without a notification.
int32_t TevConfirm_defaultKeyHandler(const TevKeyRecord* key)
{
    const TevHandle dialog = key->component;
    const int32_t type = Field(dialog, kDialogType);
    if (key->type == 3 && key->keyCode == kSoftKeyBase + Field(dialog, kOkKey)) {
        TevConfirm_answer(dialog);
        return 0;
    }
    if (key->type == 3 && key->keyCode == kSoftKeyBase + Field(dialog, kCancelKey)) {
        if (type == 1 || type == 2)
            TevEvent_notify1(dialog, TEV_CONFIRM_CANCEL, 0);
        return 0;
    }
    bool took = false;
    if (type != 1) {
        const TevHandle list = ActiveList(dialog);
        if (TevComponent_getState(list) >= TEV_STATE_FOCUSED) {
            const TevKeyRecord forwarded = {list, key->type, key->keyCode, key->extra};
            // Bit 0 of the result says whether the list used the key. A used key must not scroll
            // by a step as well; it only brings the matching end of the list into view.
            took = (TevComponent_dispatchKey(&forwarded) & 1) != 0;
        }
    }
    if (key->type != 2 && key->type != 3)
        return 0;
    if (!took) {
        if (key->keyCode == kKeyUp)
            TevConfirm_scrollBy(dialog, -TEV_CONFIRM_SCROLL_STEP);
        else if (key->keyCode == kKeyDown)
            TevConfirm_scrollBy(dialog, TEV_CONFIRM_SCROLL_STEP);
    } else if (key->keyCode == kKeyLeft || key->keyCode == kKeyDown) {
        RevealList(dialog, true);
    } else if (key->keyCode == kKeyUp || key->keyCode == kKeyRight) {
        RevealList(dialog, false);
    }
    return 0;
}

// Redraws the native dialog with the key and turns the result into a notification: 16 sends
// allowed, 32 sends not allowed, both with the initial mode as the code. With any other result the
// dialog stays open without an answer, and keys of types other than 2 and 3 are ignored.
int32_t TevConfirm_nativeDialogKeyHandler(const TevKeyRecord* key)
{
    if (key->type != 2 && key->type != 3)
        return 0;
    const TevHandle dialog = key->component;
    const int32_t answer = TevConfirm_drawNativeDialog(dialog, key->keyCode);
    if (answer == 16)
        TevEvent_notify2(dialog, TEV_CONFIRM_ANSWER, 1, Field(dialog, kInitialMode));
    else if (answer == 32)
        TevEvent_notify2(dialog, TEV_CONFIRM_ANSWER, 0, Field(dialog, kInitialMode));
    return 0;
}

// Passes pointer events to the active list in the list's own coordinates. Records whose second
// word is not zero are ignored. The last known inside state is kept between calls, so crossing the
// list's edge can be reported.
int32_t TevConfirm_defaultPointerHandler(const TevPointerRecord* pointer)
{
    if (pointer->words[1] != 0)
        return 0;
    const TevHandle dialog = pointer->component;
    const TevHandle list = ActiveList(dialog);
    const TevRect viewport = Viewport(dialog);
    const TevRect listRect = Bounds(list);
    const int32_t x = pointer->words[2];
    const int32_t y = pointer->words[3];
    // The point must lie in both rectangles, because a scrolled list can reach under the title or
    // below the dialog, where it cannot be seen.
    const bool inside = TevRect_containsPoint(&viewport, x, y) && TevRect_containsPoint(&listRect, x, y);
    const auto pass = [&](int32_t type) {
        // Makes the point relative to the list: with the list at 4, 150, a pointer at 10, 160
        // becomes 6, 10.
        const TevPointerRecord forwarded = {list, {type, 0, x - listRect.x, y - listRect.y}};
        TevComponent_dispatchPointer(&forwarded);
    };
    // Type 5 is sent when the pointer comes onto the list and type 6 when it leaves, ahead of the
    // event that revealed the change.
    if (inside != (Field(dialog, kWasInside) != 0))
        pass(inside ? 5 : 6);
    const int32_t type = pointer->words[0];
    const bool pressed = Field(dialog, kPressedInside) != 0;
    if (type == 0 && inside) {
        if (TevComponent_getState(list) < TEV_STATE_FOCUSED)
            TevComponent_setState(list, TEV_STATE_FOCUSED);
        SetField(dialog, kPressedInside, 1);
        SetField(dialog, kReleaseCount, 0);
        pass(0);
    } else if ((type == 1 || type == 2) && pressed) {
        pass(type);
        const int32_t count = Field(dialog, kReleaseCount) + 1;
        // A press ends only after two events of type 1 or 2, so the second one still reaches the
        // list after the first. A new press sets the count back to 0.
        if (count >= 2) {
            SetField(dialog, kPressedInside, 0);
            SetField(dialog, kReleaseCount, 0);
        } else {
            SetField(dialog, kReleaseCount, count);
        }
    } else if ((type == 3 && inside) || (type == 7 && pressed)) {
        pass(type);
    }
    SetField(dialog, kWasInside, inside ? 1 : 0);
    return 0;
}
