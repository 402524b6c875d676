/*
 * Connects native controls to the toolkit in both directions through one constant table of plain
 * functions. Calls from the peers pass through thin wrappers that turn an int32_t into a TevHandle
 * and call the matching component, scroll bar or text function. Events travel the other way: a
 * setter stores the peer's handler in this file and puts a trampoline in the class slot, and the
 * trampoline converts the record and calls the handler. Handlers are kept per class and event
 * code, not per component, so the component number in the record tells a handler which control is
 * meant.
 */
#include "tev_peer_toolkit.h"

#include "tev_component.h"
#include "tev_event.h"
#include "tev_scroll_bar.h"
#include "tev_string.h"
#include "tev_text_box.h"
#include "tev_text_input.h"

namespace {

// The peers' handlers per event code of the scroll-bar class; one
// trampoline of the toolkit's own type calls them with the peers' record.
ZvPeerEventHandler g_scrollBarHandlers[TEV_SCROLL_BAR_EVENTS];

// The handle's bits travel as a signed number; FromPeer casts them back, so a record that goes out
// and returns names the same component.
ZvPeerEvent ToPeer(const TevEventRecord* event)
{
    return ZvPeerEvent{
        static_cast<int32_t>(event->component), event->code, event->p1, event->p2, event->p3, event->p4};
}

TevEventRecord FromPeer(const ZvPeerEvent* e)
{
    return TevEventRecord{static_cast<TevHandle>(e->component), e->code, e->p1, e->p2, e->p3, e->p4};
}

// One function serves all the codes, so it looks the handler up by event->code. A code outside the
// array or an empty entry goes to the class's default handler, as if no peer were there.
int32_t ScrollBarTrampoline(const TevEventRecord* event)
{
    if (event == nullptr)
        return 0;
    ZvPeerEventHandler handler = event->code >= 0 && event->code < TEV_SCROLL_BAR_EVENTS
                                     ? g_scrollBarHandlers[event->code]
                                     : nullptr;
    if (handler == nullptr)
        return TevScrollBar_defaultHandler(event);
    // The converted record lives on this stack frame, so a handler must not keep its address after
    // it returns.
    const ZvPeerEvent peer = ToPeer(event);
    return handler(&peer);
}

TevHandle Handle(int32_t component)
{
    return static_cast<TevHandle>(component);
}

int32_t GetType(int32_t c)
{
    return TevComponent_getType(Handle(c));
}
int32_t GetStyle(int32_t c)
{
    return TevComponent_getAppearanceStyle(Handle(c));
}
int32_t GetState(int32_t c)
{
    return TevComponent_getState(Handle(c));
}
void SetStateQuiet(int32_t c, int32_t state)
{
    TevComponent_setStateQuiet(Handle(c), state);
}
int32_t GetFocusPolicy(int32_t c)
{
    return TevComponent_getFocusPolicy(Handle(c));
}
void GetBounds(int32_t c, int32_t* x, int32_t* y, int32_t* width, int32_t* height)
{
    *x = TevComponent_getX(Handle(c));
    *y = TevComponent_getY(Handle(c));
    *width = TevComponent_getWidth(Handle(c));
    *height = TevComponent_getHeight(Handle(c));
}
// Fonts are porting-layer font addresses; -1 (no font) becomes 0.
int32_t GetFont(int32_t c)
{
    int32_t font = TevComponent_getFont(Handle(c));
    return font == -1 ? 0 : font;
}
uint32_t GetPeerData(int32_t c)
{
    return TevComponent_getPeerData(Handle(c));
}
void SetPeerData(int32_t c, uint32_t data)
{
    TevComponent_setPeerData(Handle(c), data);
}
void Notify(int32_t c, int32_t code, int32_t p1)
{
    TevEvent_notify1(Handle(c), code, p1);
}
// A code outside the array is ignored. The handler is stored before the trampoline is installed,
// so the first event through the slot already finds it. Passing null leaves the trampoline in
// place, which then falls back to the default handler.
void SetScrollBarHandler(int32_t code, ZvPeerEventHandler handler)
{
    if (code < 0 || code >= TEV_SCROLL_BAR_EVENTS)
        return;
    g_scrollBarHandlers[code] = handler;
    TevScrollBar_setEventHandler(code, ScrollBarTrampoline);
}
int32_t ScrollBarMax(int32_t c)
{
    return TevScrollBar_getMaxValue(Handle(c));
}
int32_t ScrollBarPage(int32_t c)
{
    return TevScrollBar_getPageSize(Handle(c));
}
void ScrollBarUpdate(int32_t c, int32_t value)
{
    TevScrollBar_updateValue(Handle(c), value);
}
// Calls the class's default handler directly and not the slot, so a peer's handler can delegate to
// it without being entered again through the trampoline.
int32_t ScrollBarDefaultEvent(const ZvPeerEvent* e)
{
    const TevEventRecord event = FromPeer(e);
    return TevScrollBar_defaultHandler(&event);
}

// The text box's slots as the editor replaces them.
ZvPeerEventHandler g_textBoxHandlers[TEV_TEXT_BOX_EVENTS];
// A single key handler for the text box class; null makes TextBoxKeyTrampoline use the default
// one.
ZvPeerKeyHandler g_textBoxKeyHandler = nullptr;

int32_t TextBoxTrampoline(const TevEventRecord* event)
{
    if (event == nullptr)
        return 0;
    ZvPeerEventHandler handler = event->code >= 0 && event->code < TEV_TEXT_BOX_EVENTS
                                     ? g_textBoxHandlers[event->code]
                                     : nullptr;
    if (handler == nullptr)
        return TevTextBox_defaultEventHandler(event);
    const ZvPeerEvent peer = ToPeer(event);
    return handler(&peer);
}

int32_t TextBoxKeyTrampoline(const TevKeyRecord* key)
{
    if (key == nullptr)
        return 0;
    if (g_textBoxKeyHandler == nullptr)
        return TevTextBox_defaultKeyHandler(key);
    const ZvPeerKey peer{static_cast<int32_t>(key->component), key->type, key->keyCode, key->extra};
    return g_textBoxKeyHandler(&peer);
}

void SetTextBoxHandler(int32_t code, ZvPeerEventHandler handler)
{
    if (code < 0 || code >= TEV_TEXT_BOX_EVENTS)
        return;
    g_textBoxHandlers[code] = handler;
    TevTextBox_setEventHandler(code, TextBoxTrampoline);
}
void SetTextBoxKeyHandler(ZvPeerKeyHandler handler)
{
    g_textBoxKeyHandler = handler;
    TevTextBox_setKeyHandler(TextBoxKeyTrampoline);
}
int32_t TextBoxDefaultEvent(const ZvPeerEvent* e)
{
    const TevEventRecord event = FromPeer(e);
    return TevTextBox_defaultEventHandler(&event);
}
int32_t TextBoxDefaultKey(const ZvPeerKey* k)
{
    const TevKeyRecord key{static_cast<TevHandle>(k->component), k->type, k->keyCode, k->extra};
    return TevTextBox_defaultKeyHandler(&key);
}
int32_t GetConstraints(int32_t c)
{
    return TevTextInput_getConstraints(Handle(c));
}
int32_t IsPassword(int32_t c)
{
    return TevTextInput_getPasswordMode(Handle(c));
}
int32_t IsEditable(int32_t c)
{
    return TevTextInput_isEditable(Handle(c));
}
int32_t GetMaxSize(int32_t c)
{
    return TevTextInput_getMaxSize(Handle(c));
}
int32_t GetCapitalMode(int32_t c)
{
    return TevTextInput_getCapitalMode(Handle(c));
}
// Copies up to capacity units of a toolkit string; its length.
int32_t CopyString(TevHandle string, int32_t length, uint16_t* out, int32_t capacity)
{
    // The full length is returned even when nothing is copied, so a caller can pass null to ask
    // for the size first.
    if (out == nullptr || capacity <= 0 || length <= 0)
        return length;
    // No terminator is written, and the result can exceed capacity: a string of 10 units with
    // capacity 4 copies 4 and returns 10.
    const uint16_t* chars = TevString_lockChars(string);
    if (chars != nullptr)
        for (int32_t i = 0; i < length && i < capacity; ++i)
            out[i] = chars[i];
    TevString_unlockChars(string);
    return length;
}
int32_t GetInputMode(int32_t c, char* out, int32_t capacity)
{
    if (capacity <= 0)
        return 0;
    // Terminated before the lookup, so the caller has an empty string also when there is no input
    // mode.
    out[0] = 0;
    TevHandle mode = TevTextInput_getInputModeText(Handle(c));
    if (mode == TEV_NO_HANDLE)
        return 0;
    // Zeroed so that the loop below reads defined units even if CopyString could lock no
    // characters.
    uint16_t units[64] = {};
    int32_t length = CopyString(mode, TevString_getLength(mode), units, 64);
    int32_t n = 0;
    // The bound n + 1 < capacity keeps room for the terminator: capacity 8 gives at most 7
    // characters. Units from 0x80 up become '?', and the result is the number written, not the
    // full length.
    for (; n < length && n < 64 && n + 1 < capacity; ++n)
        out[n] = units[n] < 0x80 ? static_cast<char>(units[n]) : '?';
    out[n] = 0;
    return n;
}
int32_t GetText(int32_t c, WCHAR* out, int32_t capacity)
{
    // No text object gives -1, which keeps it apart from an empty text with length 0.
    TevHandle text = TevTextInput_getText(Handle(c));
    if (text == TEV_NO_HANDLE)
        return -1;
    return CopyString(text, TevTextInput_getTextLength(Handle(c)), reinterpret_cast<uint16_t*>(out), capacity);
}
int32_t GetTextHandle(int32_t c)
{
    return static_cast<int32_t>(TevTextInput_getText(Handle(c)));
}
void StoreText(int32_t c, const WCHAR* text, int32_t length)
{
    TevTextInput_storeText(Handle(c), reinterpret_cast<const uint16_t*>(text), length);
}

// The entries are matched by position, so their order must be that of the ZvPeerToolkit fields.
// GetType, GetStyle and GetState share one signature, so swapping them would still compile and
// answer the wrong question.
const ZvPeerToolkit kTable = {
    GetType,
    GetStyle,
    GetState,
    SetStateQuiet,
    GetFocusPolicy,
    GetBounds,
    GetFont,
    GetPeerData,
    SetPeerData,
    Notify,
    SetScrollBarHandler,
    ScrollBarMax,
    ScrollBarPage,
    ScrollBarUpdate,
    ScrollBarDefaultEvent,
    SetTextBoxHandler,
    SetTextBoxKeyHandler,
    TextBoxDefaultEvent,
    TextBoxDefaultKey,
    GetConstraints,
    IsPassword,
    IsEditable,
    GetMaxSize,
    GetCapitalMode,
    GetInputMode,
    GetText,
    GetTextHandle,
    StoreText,
};

}  // namespace

const ZvPeerToolkit* TevPeerToolkit_table()
{
    return &kTable;
}
