/*
 * Runs a full-screen list of commands on top of the list box: it draws a heading, turns keys and
 * taps into a choice or a back notification, and paints itself while shown. Being shown installs a
 * toolkit listener and keeps the previous one in the class record; being hidden puts that one
 * back, so the two events have to come in pairs. Key and pointer input meet in
 * TevCommandMenu_choose, which posts the result. On a screen without soft keys an extra close row
 * sits at index 0, so there a row index is one more than its command index. The class must be
 * initialized before a menu is created, because its record holds the handlers, labels and colors.
 */
#include "tev_command_menu.h"

#include "tev_gfx.h"
#include "tev_scroll_bar.h"
#include "tev_toolkit.h"

#include "mx_sections.h"

#include <cstring>

namespace {

constexpr int32_t kTag = 208;
constexpr int32_t kCloseInserted = 212;
constexpr int32_t kBarInsets = 200;  // the list box's four 16-bit scroll-bar insets
constexpr int32_t kMarginX = 12;

constexpr uint16_t kMenu[] = {'M', 'e', 'n', 'u'};
constexpr uint16_t kBack[] = {'B', 'a', 'c', 'k'};
constexpr uint16_t kClose[] = {'<', '<', ' ', 'C', 'l', 'o', 's', 'e', ' ', '>', '>'};

// Shared by all menus, and so is the single saved listener inside it; this is why OnShown refuses
// to install the menu listener twice.
MX_VMBSS(TevCommandMenuClass*, g_menuClass);

// Kind 1 carries its own color. Other kinds, such as the 2 set for heading and underline at
// initialization, fall back to the component's foreground.
uint32_t Resolve(const TevColorSpec& spec, TevHandle handle)
{
    return spec.kind == 1 ? spec.value : TevComponent_getForeground(handle);
}

// A zero top byte means "do not draw": 0x00123456 is skipped, 0xFF0000FF is drawn. Callers strip
// that byte before setting the color.
bool Drawn(uint32_t color)
{
    return (color >> 24) != 0;
}

bool CloseInserted(TevHandle handle)
{
    return TevRecord_getWord(handle, kTag, TEV_TAG_CMMN, kCloseInserted) != 0;
}

void SetCloseInserted(TevHandle handle, int32_t value)
{
    TevRecord_setWord(handle, kTag, TEV_TAG_CMMN, kCloseInserted, static_cast<uint32_t>(value));
}

// The flag makes this harmless to repeat. TevCommandMenu_choose may already have removed the row
// when OnHidden calls again, and a second removal at index 0 would take the first real command.
void RemoveCloseRow(TevHandle handle)
{
    if (!CloseInserted(handle))
        return;
    TevList_removeItem(handle, 0);
    SetCloseInserted(handle, 0);
}

void ShowSoftKeyLabels()
{
    const TevCommandMenuSoftKeys& keys = g_menuClass->softKeys;
    TevGfx_clearSoftKeyLabels();
    // Soft keys count from 1 and labels from 0. The leave key is used as an index without a range
    // check, so it has to name a real soft key; the choose key may be -1 and is checked below.
    const int32_t back = keys.keys.leaveKey;
    TevGfx_setSoftKeyLabel(keys.keys.labels[back - 1].text, keys.keys.labels[back - 1].length, back);
    if (keys.chooseKey >= 1 && keys.chooseKey <= 3)
        TevGfx_setSoftKeyLabel(keys.keys.labels[keys.chooseKey - 1].text,
                               keys.keys.labels[keys.chooseKey - 1].length, keys.chooseKey);
}

int32_t OnShown(TevHandle handle)
{
    // Saving the menu's own listener as the previous one would make it forward notifications to
    // itself without end, so this is refused before anything is changed.
    if (TevToolkit_getListener() == TevCommandMenu_listener)
        TevError_raise(TEV_ERROR_ILLEGAL_STATE);
    g_menuClass->savedListener = TevToolkit_getListener();
    TevToolkit_setListener(TevCommandMenu_listener);
    if (TevScreen_getSoftKeyCount() <= 0) {
        if (!CloseInserted(handle)) {
            if (TevList_addItem(handle, 0) < 0)
                TevError_raise(TEV_ERROR_NO_MEMORY);
            if (TevList_setItemText(handle, 0, g_menuClass->closeText, g_menuClass->closeLength) < 0)
                TevError_raise(TEV_ERROR_NO_MEMORY);
        }
        // The flag records that row 0 is not a command, so a later show does not insert a second
        // close row and RemoveCloseRow knows there is one to take out.
        SetCloseInserted(handle, 1);
        TevHandle close = TevList_getItem(handle, 0);
        // A kind other than 1 leaves the row's own color alone; the default background has kind 3
        // and is therefore not applied.
        if (g_menuClass->closeForeground.kind == 1)
            TevComponent_setForeground(close, g_menuClass->closeForeground.value);
        if (g_menuClass->closeBackground.kind == 1)
            TevComponent_setBackground(close, g_menuClass->closeBackground.value);
        TevListBox_setCurrent(handle, 0);
    } else {
        ShowSoftKeyLabels();
    }
    TevComponent_requestRepaint(handle);
    return 0;
}

// Undoes OnShown: the list gets back its plain command rows and the toolkit its former listener.
int32_t OnHidden(TevHandle handle)
{
    if (TevScreen_getSoftKeyCount() <= 0)
        RemoveCloseRow(handle);
    TevToolkit_setListener(g_menuClass->savedListener);
    return 0;
}

void Paint(TevHandle handle, int32_t graphics)
{
    const uint32_t heading = Resolve(g_menuClass->headingColor, handle);
    const uint32_t underline = Resolve(g_menuClass->underlineColor, handle);
    const int32_t x = TevComponent_getX(handle);
    const int32_t y = TevComponent_getY(handle);
    const uint32_t background = TevComponent_getBackground(handle);
    if (Drawn(background)) {
        const TevRect bounds = {x, y, TevComponent_getWidth(handle), TevComponent_getHeight(handle)};
        TevGfx_setColor(graphics, background & 0x00FFFFFFu);
        TevGfx_fillRect(graphics, &bounds);
    }
    // Centers the heading by the width stored in the class record: a menu 240 wide with a heading
    // of 40 starts it at 100. A heading wider than the menu starts at 0 instead of a negative
    // position.
    int32_t headingX = (TevComponent_getWidth(handle) - g_menuClass->headingWidth) / 2;
    if (headingX < 0)
        headingX = 0;
    const int32_t font = TevDefaults_getFont();
    if (Drawn(heading)) {
        TevGfx_setFont(graphics, font);
        TevGfx_setColor(graphics, heading & 0x00FFFFFFu);
        TevGfx_drawChars(graphics, g_menuClass->heading, g_menuClass->headingLength, headingX, y);
    }
    if (Drawn(underline)) {
        const int32_t lineY = y + TevGfx_getFontHeight(font);
        TevGfx_setColor(graphics, underline & 0x00FFFFFFu);
        TevGfx_setStrokeStyle(graphics, 0);
        TevGfx_drawLine(graphics, headingX, lineY, headingX + g_menuClass->headingWidth, lineY);
    }
    TevListBox_paintContent(handle, graphics);
    const int32_t current = TevListBox_getCurrent(handle);
    // Bit 1 says there is a row above the current one, bit 2 a row below. With five rows, row 0
    // gives 2, row 2 gives 3 and row 4 gives 1; a single row or no current row gives 0.
    int32_t arrows = 0;
    if (current >= 0) {
        if (current > 0)
            arrows |= 1;
        if (current < TevList_getItemCount(handle) - 1)
            arrows |= 2;
    }
    TevGfx_setArrowMask(arrows);
    TevGfx_setScrollIndicatorMask(0);
    if (TevScreen_getSoftKeyCount() > 0) {
        ShowSoftKeyLabels();
        TevGfx_showSoftKeyLabels();
    }
}

// Looks the handler up in the class record at each key, so a handler replaced there also takes
// effect for menus that already exist. PointerEntry does the same for the pointer.
int32_t KeyEntry(const TevKeyRecord* key)
{
    return g_menuClass->keyHandler(key);
}

int32_t PointerEntry(const TevPointerRecord* pointer)
{
    return g_menuClass->pointerHandler(pointer);
}

// Widens the clip to the whole screen and keeps the painting between begin and end of one update.
void PaintOnScreen(TevHandle component)
{
    const int32_t graphics = TevScreen_getGraphics();
    TevGfx_beginUpdate();
    const TevRect screen = {0, 0, TevScreen_getWidth(), TevScreen_getHeight()};
    TevGfx_setClip(graphics, &screen);
    TevComponent_paint(component, graphics);
    TevGfx_endUpdate();
}

// The owner is compared with TEV_NO_HANDLE first, because its type can be read only when there is
// an owner.
bool OwnedByMenu(TevHandle component)
{
    const TevHandle owner = TevComponent_getOwner(component);
    return owner != TEV_NO_HANDLE && TevComponent_getType(owner) == TEV_COMMAND_MENU_TYPE;
}

}  // namespace

int32_t TevCommandMenu_initializeClass(int32_t, const char* const*)
{
    auto* record = static_cast<TevCommandMenuClass*>(TevMem_allocPointer(sizeof(TevCommandMenuClass)));
    if (!record)
        return -1;
    std::memset(static_cast<void*>(record), 0, sizeof(TevCommandMenuClass));
    TevListBox_initSoftKeys(&record->softKeys.keys, 0);
    for (TevEventHandler& handler : record->handlers)
        handler = TevCommandMenu_defaultEventHandler;
    record->keyHandler = TevCommandMenu_defaultKeyHandler;
    record->pointerHandler = TevCommandMenu_defaultPointerHandler;
    record->heading = kMenu;
    record->headingLength = 4;
    // Measured once here and reused by Paint for centering and for the underline's length, so
    // heading, length and width have to be changed together.
    record->headingWidth = TevGfx_charsWidth(TevDefaults_getFont(), kMenu, 4);
    record->headingColor = {2, 0};
    record->underlineColor = {2, 0};
    record->softKeys.keys.leaveKey = 1;
    record->softKeys.keys.labels[0].text = kBack;
    record->softKeys.keys.labels[0].length = 4;
    record->softKeys.chooseKey = -1;
    record->closeText = kClose;
    record->closeLength = 11;
    record->closeForeground = {1, 0xFF0000FFu};
    record->closeBackground = {3, 0};
    // Published last: when the allocation fails the function has returned -1 and the global was
    // not touched.
    g_menuClass = record;
    return 0;
}

int32_t TevCommandMenu_finalizeClass()
{
    if (g_menuClass)
        TevMem_freePointer(g_menuClass);
    g_menuClass = nullptr;
    return 0;
}

TevCommandMenuClass* TevCommandMenu_getClass()
{
    return g_menuClass;
}

TevHandle TevCommandMenu_create(int32_t style)
{
    TevHandle handle = TevMem_allocHandle(TEV_COMMAND_MENU_SIZE);
    if (handle == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(handle));
    std::memset(record, 0, TEV_COMMAND_MENU_SIZE);
    const int32_t insets[4] = {TevGfx_getFontHeight(TevDefaults_getFont()) + 2, kMarginX, kMarginX, 0};
    if (!TevListBox_init(handle, record, TevCommandMenu_handleEvent, TevListBox_keyFilter, KeyEntry, PointerEntry,
                         style, TEV_COMMAND_MENU_TYPE, 0, TEV_MARK_NUMBER, 1, insets)) {
        // The failed record is unlocked and freed here, so the caller gets TEV_NO_HANDLE and has
        // nothing to release.
        TevMem_unlockHandle(handle);
        TevMem_freeHandle(handle);
        return TEV_NO_HANDLE;
    }
    TevSetWordAt(record, kTag, TEV_TAG_CMMN);
    TevSetWordAt(record, kCloseInserted, 0);
    auto* barInsets = reinterpret_cast<int16_t*>(record + kBarInsets);
    barInsets[0] = 0;
    barInsets[1] = kMarginX;
    barInsets[2] = kMarginX;
    barInsets[3] = 0;
    TevMem_unlockHandle(handle);
    TevComponent_setFocusPolicyQuiet(handle, 1);
    TevComponent_setSizeQuiet(handle, TevScreen_getWidth(), TevScreen_getHeight());
    TevComponent_sendEvent(handle, TEV_LIST_BOX_CREATED, style, 0, 0, 0);
    // The listener recognizes the scroll bar's repaints by this owner; without it OwnedByMenu
    // would answer false and they would go to the saved listener.
    TevComponent_setOwner(TevListBox_getScrollBar(handle), handle);
    return handle;
}

void TevCommandMenu_destroy(TevHandle handle)
{
    // Sent while the record and its tag are still whole, so a handler can read the menu one last
    // time. The record then stays locked until the list box has finished with it.
    TevComponent_sendEvent(handle, TEV_LIST_BOX_DESTROYED, 0, 0, 0, 0);
    uint8_t* record = TevRecord_lockTagged(handle, kTag, TEV_TAG_CMMN);
    TevListBox_detach(handle, record);
    TevSetWordAt(record, kTag, 0);
    TevListBox_fini(record);
    TevMem_unlockHandle(handle);
    TevMem_freeHandle(handle);
}

int32_t TevCommandMenu_handleEvent(const TevEventRecord* event)
{
    // The range check protects the table lookup; a code outside the table goes straight to the
    // default handler.
    if (event->code >= 0 && event->code < TEV_LIST_BOX_EVENTS)
        return g_menuClass->handlers[event->code](event);
    return TevCommandMenu_defaultEventHandler(event);
}

int32_t TevCommandMenu_defaultEventHandler(const TevEventRecord* event)
{
    switch (event->code) {
    case TEV_EVENT_SHOWN: return OnShown(event->component);
    case TEV_EVENT_PAINT: Paint(event->component, event->p1); return 0;
    case TEV_EVENT_HIDDEN: return OnHidden(event->component);
    // Answered here so that they do not reach the list box's default handler.
    case TEV_LIST_BOX_CREATED:
    case TEV_LIST_BOX_DESTROYED: return 0;
    default: return TevListBox_defaultHandler(event);
    }
}

// Expects a row index, not a command index. The earlier selection is read before the row is
// selected, since the notification reports it.
void TevCommandMenu_choose(TevHandle handle, int32_t index)
{
    const int32_t was = TevList_isSelected(handle, index);
    if (!was)
        TevList_selectItem(handle, index, 1);
    if (TevScreen_getSoftKeyCount() > 0) {
        TevEvent_notify3(handle, TEV_NOTIFY_CHOICE, index, 1, was);
        return;
    }
    // The close row goes before anything is posted, so the receiver finds the list holding
    // commands alone. Row 3 is then reported as command 2, and row 0, the close row itself, as
    // back.
    RemoveCloseRow(handle);
    if (index == 0)
        TevEvent_notify(handle, TEV_NOTIFY_BACK);
    else
        TevEvent_notify3(handle, TEV_NOTIFY_CHOICE, index - 1, 1, was);
}

int32_t TevCommandMenu_defaultKeyHandler(const TevKeyRecord* key)
{
    const TevHandle handle = key->component;
    if (key->type != 3)
        return TevListBox_handleKey(key, &g_menuClass->softKeys.keys);
    int32_t code = key->keyCode;
    // Codes 21 to 23 stand for soft keys 1 to 3. The leave key is tested first, and a choose key
    // of -1 gives 19, which no code in this range can match. A matching choose key continues as
    // select, code 20.
    if (code >= 21 && code <= 23) {
        if (code == 20 + g_menuClass->softKeys.keys.leaveKey) {
            if (TevScreen_getSoftKeyCount() > 0)
                TevEvent_notify(handle, TEV_NOTIFY_BACK);
            return 0;
        }
        if (code != 20 + g_menuClass->softKeys.chooseKey)
            return 0;
        code = 20;
    }
    if (code == 20) {
        const int32_t current = TevListBox_getCurrent(handle);
        if (current >= 0)
            TevCommandMenu_choose(handle, current);
        // Passes the original record, not the local code. A soft key therefore has no effect
        // there, and for select a menu stays active as long as its focus policy is the 1 set at
        // creation.
        return TevComponent_defaultActiveKeyHandler(key);
    }
    if (code >= 0 && code <= 9) {
        // Digit 1 means row 0, digit 9 row 8 and digit 0 row 9. Lists of more than ten rows ignore
        // digits. An inserted close row counts too, so there digit 1 closes.
        const int32_t index = code == 0 ? 9 : code - 1;
        const int32_t count = TevList_getItemCount(handle);
        if (count <= 10 && index < count)
            TevCommandMenu_choose(handle, index);
        return 0;
    }
    return TevListBox_handleKey(key, &g_menuClass->softKeys.keys);
}

int32_t TevCommandMenu_defaultPointerHandler(const TevPointerRecord* pointer)
{
    const TevHandle handle = pointer->component;
    if (pointer->words[0] == 2 && pointer->words[1] == 0 && TevComponent_getState(handle) == TEV_STATE_ACTIVE) {
        const int32_t index = TevListBox_itemAt(handle, pointer->words[2], pointer->words[3]);
        // A miss gives -1, which must not count as equal to the current row when there is none. A
        // tap on another row is left to the list box.
        if (index != -1 && index == TevListBox_getCurrent(handle)) {
            TevCommandMenu_choose(handle, index);
            return 0;
        }
    }
    return TevListBox_handlePointer(pointer);
}

int32_t TevCommandMenu_listener(TevCallback callback, const TevNotification* notification)
{
    if (notification->code == TEV_NOTIFY_REPAINT) {
        const TevHandle component = notification->component;
        const int32_t type = TevComponent_getType(component);
        if (type == TEV_COMMAND_MENU_TYPE || (type == TEV_SCROLL_BAR_TYPE && OwnedByMenu(component))) {
            PaintOnScreen(component);
            // The callback still gets the notification, after the painting is done. The result 1
            // marks it as handled, and the saved listener does not see it.
            callback(reinterpret_cast<const int32_t*>(notification));
            return 1;
        }
        // Reports a row's repaint as handled without drawing the row separately.
        if (type == TEV_LIST_ITEM_TYPE && OwnedByMenu(component))
            return 1;
    }
    return g_menuClass->savedListener(callback, notification);
}
