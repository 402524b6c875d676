/*
 * Provides the part that all components share: a record behind a handle, with its position,
 * colors, state and handlers, linked with the others in one list from first to last. A setter with
 * an event stores the new value, releases the record and then calls the component's own event
 * handler with new and old values; a quiet setter just stores. Sizes are asked for through the
 * same handler, so a class can answer for itself and leave the rest to
 * TevComponent_defaultHandler. Keys go to one of two handlers depending on the state, and state
 * changes become notifications for the listener. A component must be linked by TevComponent_init
 * before use and unlinked by TevComponent_fini before its memory is freed.
 */
#include "tev_component.h"

#include "tev_state.h"
#include "tev_toolkit.h"

#include <initializer_list>

namespace {

// The largest value a signed 16-bit field can hold. Insets are read back with a sign, so 40000
// would return as -25536.
constexpr int32_t kInsetLimit = 32767;

uint8_t* Lock(TevHandle handle)
{
    return TevRecord_lockTagged(handle, TEV_SECTION_COMP, TEV_TAG_COMP);
}

uint32_t Word(TevHandle handle, int32_t offset)
{
    return TevRecord_getWord(handle, TEV_SECTION_COMP, TEV_TAG_COMP, offset);
}

int32_t Int(TevHandle handle, int32_t offset)
{
    return static_cast<int32_t>(Word(handle, offset));
}

void SetWord(TevHandle handle, int32_t offset, uint32_t value)
{
    TevRecord_setWord(handle, TEV_SECTION_COMP, TEV_TAG_COMP, offset, value);
}

uint32_t Byte(TevHandle handle, int32_t offset)
{
    return TevRecord_getU8(handle, TEV_SECTION_COMP, TEV_TAG_COMP, offset);
}

int32_t Inset(TevHandle handle, int32_t offset)
{
    return static_cast<int16_t>(TevRecord_getU16(handle, TEV_SECTION_COMP, TEV_TAG_COMP, offset));
}

// Handlers are kept in 32-bit words, so this relies on function addresses that fit; FunctionAt
// widens them again.
template <typename Function>
uint32_t Address(Function function)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function));
}

template <typename Function>
Function FunctionAt(const uint8_t* record, int32_t offset)
{
    return reinterpret_cast<Function>(static_cast<uintptr_t>(TevWordAt(record, offset)));
}

// Stores a word field and sends its change event; nothing for the current
// value.
int32_t ChangeWord(TevHandle handle, int32_t offset, int32_t code, uint32_t value)
{
    uint8_t* record = Lock(handle);
    uint32_t old = TevWordAt(record, offset);
    if (old == value) {
        TevMem_unlockHandle(handle);
        return 0;
    }
    TevSetWordAt(record, offset, value);
    // Released before the event, with the new value already stored. The handler may therefore read
    // the component or set it again, and setting the same value again ends at the comparison above
    // instead of looping.
    TevMem_unlockHandle(handle);
    return TevComponent_sendEvent2(handle, code, static_cast<int32_t>(value), static_cast<int32_t>(old));
}

// Works like ChangeWord on a single byte. The value is already narrowed here, so a caller that
// limits it has to check before the cast: 256 would arrive as 0.
int32_t ChangeByte(TevHandle handle, int32_t offset, int32_t code, uint8_t value)
{
    uint8_t* record = Lock(handle);
    uint8_t old = record[offset];
    if (old == value) {
        TevMem_unlockHandle(handle);
        return 0;
    }
    record[offset] = value;
    TevMem_unlockHandle(handle);
    return TevComponent_sendEvent2(handle, code, value, old);
}

// Stores a pair of words and sends the event {new pair, old pair} when
// either differs; negative values raise error 3.
int32_t ChangePair(TevHandle handle, int32_t offset, int32_t code, int32_t first, int32_t second, bool checkSign)
{
    uint8_t* record = Lock(handle);
    int32_t oldFirst = TevIntAt(record, offset);
    int32_t oldSecond = TevIntAt(record, offset + 4);
    if (oldFirst == first && oldSecond == second) {
        TevMem_unlockHandle(handle);
        return 0;
    }
    if (checkSign && (first < 0 || second < 0)) {
        // The lock is given back before the error is raised, and the stored pair is still the old
        // one. An unchanged pair has returned earlier, without a sign check.
        TevMem_unlockHandle(handle);
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    }
    TevSetWordAt(record, offset, static_cast<uint32_t>(first));
    TevSetWordAt(record, offset + 4, static_cast<uint32_t>(second));
    TevMem_unlockHandle(handle);
    return TevComponent_sendEvent(handle, code, first, second, oldFirst, oldSecond);
}

// The preferred or minimum size: compared with what the class answers, not
// with the stored words.
int32_t ChangeAskedSize(TevHandle handle, int32_t offset, int32_t widthQuery, int32_t heightQuery, int32_t code,
                        int32_t width, int32_t height)
{
    // If the class answers 80 by 20, asking for 80 by 20 stores nothing and sends nothing, even
    // when the stored words are 0. Otherwise the answers, not the stored words, travel as the old
    // size in the event.
    int32_t askedWidth = TevComponent_query(handle, widthQuery);
    int32_t askedHeight = TevComponent_query(handle, heightQuery);
    if (askedWidth == width && askedHeight == height)
        return 0;
    if (width < 0 || height < 0)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    TevRecord_setWordPair(handle, TEV_SECTION_COMP, TEV_TAG_COMP, offset, static_cast<uint32_t>(width), offset + 4,
                          static_cast<uint32_t>(height));
    return TevComponent_sendEvent(handle, code, width, height, askedWidth, askedHeight);
}

// Stores without comparing and without an event, so the class does not learn of the change.
// Locations and preferred sizes come in with the sign check off.
void SetPairQuiet(TevHandle handle, int32_t offset, int32_t first, int32_t second, bool checkSign)
{
    if (checkSign && (first < 0 || second < 0))
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    TevRecord_setWordPair(handle, TEV_SECTION_COMP, TEV_TAG_COMP, offset, static_cast<uint32_t>(first), offset + 4,
                          static_cast<uint32_t>(second));
}

// Serves the events that have no case of their own in the default handler, such as a new color or
// font, whose effect becomes visible with the next paint.
int32_t RepaintIfShown(TevHandle handle)
{
    TevComponent_requestRepaint(handle);
    return 0;
}

}  // namespace

// ---- Creation and destruction ------------------------------------------------------

int32_t TevComponent_init(TevHandle handle, uint8_t* record, TevEventHandler eventHandler, TevKeyHandler keyHandler,
                          TevKeyHandler activeKeyHandler, TevPointerHandler pointerHandler, int32_t style,
                          int32_t type)
{
    // The caller passes the record already locked. The fields are written one by one, so the
    // result does not depend on what the memory held before.
    TevDefaults* defaults = TevDefaults_get();
    TevSetWordAt(record, 0, TEV_TAG_COMP);
    TevSetWordAt(record, TEV_COMP_PREVIOUS, TEV_NO_HANDLE);
    TevSetWordAt(record, TEV_COMP_NEXT, TEV_NO_HANDLE);
    TevSetWordAt(record, TEV_COMP_EVENT_HANDLER, Address(eventHandler));
    TevSetWordAt(record, TEV_COMP_KEY_HANDLER, Address(keyHandler));
    TevSetWordAt(record, TEV_COMP_ACTIVE_KEY_HANDLER, Address(activeKeyHandler));
    TevSetWordAt(record, TEV_COMP_POINTER_HANDLER, Address(pointerHandler));
    TevSetWordAt(record, TEV_COMP_STYLE, static_cast<uint32_t>(style));
    record[TEV_COMP_TYPE] = static_cast<uint8_t>(type);
    record[TEV_COMP_FOCUS_POLICY] = 0;
    record[TEV_COMP_DIRECTION] = 0;
    record[35] = 0;
    TevSetWordAt(record, TEV_COMP_SHOWN, 0);
    TevSetWordAt(record, TEV_COMP_OWNER, TEV_NO_HANDLE);
    TevSetWordAt(record, TEV_COMP_LISTENER, 0);
    // Steps through the words from x to height, which have to stay next to each other in the
    // record.
    for (int32_t offset = TEV_COMP_X; offset <= TEV_COMP_HEIGHT; offset += 4)
        TevSetWordAt(record, offset, 0);
    TevSetWordAt(record, TEV_COMP_FOREGROUND, defaults->globalColors[1]);
    TevSetWordAt(record, TEV_COMP_BACKGROUND, defaults->globalColors[0]);
    // Each of these two word writes clears two of the 16-bit insets.
    TevSetWordAt(record, TEV_COMP_INSET_TOP, 0);
    TevSetWordAt(record, TEV_COMP_INSET_RIGHT, 0);
    TevSetWordAt(record, TEV_COMP_FRAME, 1);
    TevSetWordAt(record, TEV_COMP_STATE, TEV_STATE_NORMAL);
    TevSetWordAt(record, TEV_COMP_FONT, static_cast<uint32_t>(defaults->font));
    record[TEV_COMP_ALIGN_X] = 0;
    record[TEV_COMP_ALIGN_Y] = 0;
    // The start value follows the language direction; TEV_EVENT_RELAYOUT_QUERY sets it again when
    // the components are laid out anew.
    record[TEV_COMP_OVERFLOW_ALIGN] = defaults->languageDirection == 1 ? 1 : 0;
    record[TEV_COMP_VOVERFLOW_ALIGN] = 0;
    for (int32_t offset = TEV_COMP_PREFERRED_WIDTH; offset < TEV_COMP_SIZE; offset += 4)
        TevSetWordAt(record, offset, 0);

    // Appends the component at the end of the list. The new record is written directly, as the
    // caller holds its lock, while the former last one is reached through its handle.
    TevHandle last = defaults->lastComponent;
    if (last != TEV_NO_HANDLE) {
        SetWord(last, TEV_COMP_NEXT, handle);
        TevSetWordAt(record, TEV_COMP_PREVIOUS, last);
        defaults->lastComponent = handle;
    } else {
        // No last component but a first one means the list is broken, so linking stops here
        // instead of losing the existing chain.
        if (defaults->firstComponent != TEV_NO_HANDLE)
            TevError_raise(TEV_ERROR_ILLEGAL_STATE);
        defaults->firstComponent = handle;
        defaults->lastComponent = handle;
    }
    return 1;
}

// For components that are activated by the select key: it fills in TevComponent_defaultKeyFilter
// as the key handler for the states below active.
int32_t TevComponent_initDefault(TevHandle handle, uint8_t* record, TevEventHandler eventHandler,
                                 TevKeyHandler activeKeyHandler, TevPointerHandler pointerHandler, int32_t style,
                                 int32_t type)
{
    return TevComponent_init(handle, record, eventHandler, TevComponent_defaultKeyFilter, activeKeyHandler,
                             pointerHandler, style, type);
}

// Joins the two neighbors and moves the ends of the list where there is no neighbor; removing the
// sole component leaves both ends at TEV_NO_HANDLE. The record must still be locked, and freeing
// it is left to the caller.
void TevComponent_fini(uint8_t* record)
{
    TevDefaults* defaults = TevDefaults_get();
    TevHandle previous = TevWordAt(record, TEV_COMP_PREVIOUS);
    TevHandle next = TevWordAt(record, TEV_COMP_NEXT);
    if (previous == TEV_NO_HANDLE)
        defaults->firstComponent = next;
    else
        SetWord(previous, TEV_COMP_NEXT, next);
    if (next == TEV_NO_HANDLE)
        defaults->lastComponent = previous;
    else
        SetWord(next, TEV_COMP_PREVIOUS, previous);
    // Clearing the tag marks the record as no longer a component, so it comes after the links have
    // been read and repaired.
    TevSetWordAt(record, 0, 0);
}

void TevComponent_detachFromOwner(TevHandle handle, uint8_t* record)
{
    TevHandle owner = TevWordAt(record, TEV_COMP_OWNER);
    if (owner == TEV_NO_HANDLE || !g_tev.containerRemove)
        return;
    // The owner is locked without a tag check because it need not be a container: a command menu
    // owns its scroll bar this way. Just an owner with the container tag is asked to remove the
    // component, and that happens after its record is unlocked.
    auto* ownerRecord = static_cast<uint8_t*>(TevMem_lockHandle(owner));
    bool container = TevWordAt(ownerRecord, TEV_SECTION_BASE) == TEV_TAG_CTNR;
    TevMem_unlockHandle(owner);
    if (container)
        g_tev.containerRemove(owner, handle);
}

// ---- Getters ------------------------------------------------------------------------

int32_t TevComponent_getAppearanceStyle(TevHandle handle)
{
    return Int(handle, TEV_COMP_STYLE);
}

int32_t TevComponent_getType(TevHandle handle)
{
    return static_cast<int32_t>(Byte(handle, TEV_COMP_TYPE));
}

int32_t TevComponent_getFocusPolicy(TevHandle handle)
{
    return static_cast<int32_t>(Byte(handle, TEV_COMP_FOCUS_POLICY));
}

int32_t TevComponent_getDirection(TevHandle handle)
{
    return static_cast<int32_t>(Byte(handle, TEV_COMP_DIRECTION));
}

int32_t TevComponent_isShown(TevHandle handle)
{
    return Int(handle, TEV_COMP_SHOWN);
}

TevHandle TevComponent_getOwner(TevHandle handle)
{
    return Word(handle, TEV_COMP_OWNER);
}

TevListener TevComponent_getListener(TevHandle handle)
{
    return reinterpret_cast<TevListener>(static_cast<uintptr_t>(Word(handle, TEV_COMP_LISTENER)));
}

int32_t TevComponent_getX(TevHandle handle)
{
    return Int(handle, TEV_COMP_X);
}

int32_t TevComponent_getY(TevHandle handle)
{
    return Int(handle, TEV_COMP_Y);
}

int32_t TevComponent_getWidth(TevHandle handle)
{
    return Int(handle, TEV_COMP_WIDTH);
}

int32_t TevComponent_getHeight(TevHandle handle)
{
    return Int(handle, TEV_COMP_HEIGHT);
}

uint32_t TevComponent_getForeground(TevHandle handle)
{
    return Word(handle, TEV_COMP_FOREGROUND);
}

uint32_t TevComponent_getBackground(TevHandle handle)
{
    return Word(handle, TEV_COMP_BACKGROUND);
}

int32_t TevComponent_getInsetTop(TevHandle handle)
{
    // The four inset getters go through Inset, which extends the sign of the 16-bit field, in the
    // same way as TevComponent_getContentRect reads it.
    return Inset(handle, TEV_COMP_INSET_TOP);
}

int32_t TevComponent_getInsetLeft(TevHandle handle)
{
    return Inset(handle, TEV_COMP_INSET_LEFT);
}

int32_t TevComponent_getInsetRight(TevHandle handle)
{
    return Inset(handle, TEV_COMP_INSET_RIGHT);
}

int32_t TevComponent_getInsetBottom(TevHandle handle)
{
    return Inset(handle, TEV_COMP_INSET_BOTTOM);
}

int32_t TevComponent_getState(TevHandle handle)
{
    return Int(handle, TEV_COMP_STATE);
}

int32_t TevComponent_getFont(TevHandle handle)
{
    return Int(handle, TEV_COMP_FONT);
}

uint32_t TevComponent_getPeerData(TevHandle handle)
{
    return Word(handle, TEV_COMP_PEER_DATA);
}

int32_t TevComponent_isEditing(TevHandle handle)
{
    return Int(handle, TEV_COMP_EDITING);
}

// ---- Quiet setters --------------------------------------------------------------------

void TevComponent_setFocusPolicyQuiet(TevHandle handle, int32_t policy)
{
    TevError_checkFlag(policy);
    TevRecord_setU8(handle, TEV_SECTION_COMP, TEV_TAG_COMP, TEV_COMP_FOCUS_POLICY, static_cast<uint32_t>(policy));
}

void TevComponent_setLocationQuiet(TevHandle handle, int32_t x, int32_t y)
{
    SetPairQuiet(handle, TEV_COMP_X, x, y, false);
}

void TevComponent_setSizeQuiet(TevHandle handle, int32_t width, int32_t height)
{
    SetPairQuiet(handle, TEV_COMP_WIDTH, width, height, true);
}

void TevComponent_setPreferredSizeQuiet(TevHandle handle, int32_t width, int32_t height)
{
    SetPairQuiet(handle, TEV_COMP_PREFERRED_WIDTH, width, height, false);
}

void TevComponent_setMinimumSizeQuiet(TevHandle handle, int32_t width, int32_t height)
{
    SetPairQuiet(handle, TEV_COMP_MINIMUM_WIDTH, width, height, true);
}

void TevComponent_setInsets(TevHandle handle, int32_t top, int32_t left, int32_t right, int32_t bottom)
{
    for (int32_t inset : {top, left, right, bottom}) {
        // The unsigned comparison catches both ends at once, since -1 becomes a huge number. All
        // four values are tested before the record is locked, so one bad inset leaves the others
        // unchanged.
        if (static_cast<uint32_t>(inset) > kInsetLimit)
            TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    }
    uint8_t* record = Lock(handle);
    auto* insets = reinterpret_cast<uint16_t*>(record + TEV_COMP_INSET_TOP);
    insets[0] = static_cast<uint16_t>(top);
    insets[1] = static_cast<uint16_t>(left);
    insets[2] = static_cast<uint16_t>(right);
    insets[3] = static_cast<uint16_t>(bottom);
    TevMem_unlockHandle(handle);
}

// Skips TevComponent_onStateChanged, and with it the activation notifications and the repaint.
void TevComponent_setStateQuiet(TevHandle handle, int32_t state)
{
    SetWord(handle, TEV_COMP_STATE, static_cast<uint32_t>(state));
}

void TevComponent_setPeerData(TevHandle handle, uint32_t data)
{
    SetWord(handle, TEV_COMP_PEER_DATA, data);
}

void TevComponent_setEditing(TevHandle handle, int32_t editing)
{
    TevRecord_setFlag(handle, TEV_SECTION_COMP, TEV_TAG_COMP, TEV_COMP_EDITING, editing);
}

void TevComponent_setListener(TevHandle handle, TevListener listener)
{
    SetWord(handle, TEV_COMP_LISTENER, Address(listener));
}

void TevComponent_setOwner(TevHandle handle, TevHandle owner)
{
    uint8_t* record = Lock(handle);
    // An owned component cannot pass directly to another owner; the old one has to be cleared with
    // TEV_NO_HANDLE first.
    if (owner != TEV_NO_HANDLE && TevWordAt(record, TEV_COMP_OWNER) != TEV_NO_HANDLE) {
        TevMem_unlockHandle(handle);
        TevError_raise(TEV_ERROR_ILLEGAL_STATE);
    }
    TevSetWordAt(record, TEV_COMP_OWNER, owner);
    TevMem_unlockHandle(handle);
}

// ---- Setters with events ------------------------------------------------------------------

int32_t TevComponent_setForeground(TevHandle handle, uint32_t color)
{
    return ChangeWord(handle, TEV_COMP_FOREGROUND, TEV_EVENT_FOREGROUND, color);
}

int32_t TevComponent_setBackground(TevHandle handle, uint32_t color)
{
    return ChangeWord(handle, TEV_COMP_BACKGROUND, TEV_EVENT_BACKGROUND, color);
}

// The rest happens in the event: the default handler passes it to TevComponent_onStateChanged,
// which posts notifications or moves the state on.
int32_t TevComponent_setState(TevHandle handle, int32_t state)
{
    return ChangeWord(handle, TEV_COMP_STATE, TEV_EVENT_STATE, static_cast<uint32_t>(state));
}

int32_t TevComponent_setFont(TevHandle handle, int32_t font)
{
    // Refused before the comparison, so -1 never reaches the record through this setter.
    if (font == -1)
        TevError_raise(TEV_ERROR_ILLEGAL_HANDLE);
    return ChangeWord(handle, TEV_COMP_FONT, TEV_EVENT_FONT, static_cast<uint32_t>(font));
}

int32_t TevComponent_setAlignmentX(TevHandle handle, int32_t alignment)
{
    if (static_cast<uint32_t>(alignment) > 2)
        TevError_raise(TEV_ERROR_ILLEGAL_HANDLE);
    return ChangeByte(handle, TEV_COMP_ALIGN_X, TEV_EVENT_ALIGNMENT_X, static_cast<uint8_t>(alignment));
}

int32_t TevComponent_setOverflowAlignment(TevHandle handle, int32_t alignment)
{
    return ChangeByte(handle, TEV_COMP_OVERFLOW_ALIGN, TEV_EVENT_OVERFLOW_ALIGNMENT,
                      static_cast<uint8_t>(alignment));
}

// With policy 0 a focused component waits for the select key to become active; with policy 1 focus
// alone makes it active, as TevComponent_onStateChanged shows.
int32_t TevComponent_setFocusPolicy(TevHandle handle, int32_t policy)
{
    if (static_cast<uint32_t>(policy) > 1)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    return ChangeByte(handle, TEV_COMP_FOCUS_POLICY, TEV_EVENT_FOCUS_POLICY, static_cast<uint8_t>(policy));
}

int32_t TevComponent_setTruncateMode(TevHandle handle, int32_t mode)
{
    TevError_checkFlag(mode);
    return ChangeWord(handle, TEV_COMP_TRUNCATE, TEV_EVENT_TRUNCATE, static_cast<uint32_t>(mode));
}

// 0 follows the language, 2 is right to left and 1 is left to right;
// TevComponent_isRightToLeftDirection reads the value this way.
int32_t TevComponent_setDirection(TevHandle handle, int32_t direction)
{
    if (static_cast<uint32_t>(direction) > 2)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    return ChangeByte(handle, TEV_COMP_DIRECTION, TEV_EVENT_DIRECTION, static_cast<uint8_t>(direction));
}

// Negative positions are accepted here, unlike negative sizes in TevComponent_setSize.
int32_t TevComponent_setLocation(TevHandle handle, int32_t x, int32_t y)
{
    return ChangePair(handle, TEV_COMP_X, TEV_EVENT_MOVED, x, y, false);
}

int32_t TevComponent_setSize(TevHandle handle, int32_t width, int32_t height)
{
    return ChangePair(handle, TEV_COMP_WIDTH, TEV_EVENT_RESIZED, width, height, true);
}

int32_t TevComponent_setPreferredSize(TevHandle handle, int32_t width, int32_t height)
{
    return ChangeAskedSize(handle, TEV_COMP_PREFERRED_WIDTH, TEV_EVENT_PREFERRED_WIDTH, TEV_EVENT_PREFERRED_HEIGHT,
                           TEV_EVENT_PREFERRED_SIZE, width, height);
}

int32_t TevComponent_setMinimumSize(TevHandle handle, int32_t width, int32_t height)
{
    return ChangeAskedSize(handle, TEV_COMP_MINIMUM_WIDTH, TEV_EVENT_MINIMUM_WIDTH, TEV_EVENT_MINIMUM_HEIGHT,
                           TEV_EVENT_MINIMUM_SIZE, width, height);
}

// The size is unchanged and the event carries zeros, so a handler of TEV_EVENT_RESIZED has to read
// the size from the component and not from the parameters.
int32_t TevComponent_notifyScreenRotation(TevHandle handle)
{
    return TevComponent_sendEvent(handle, TEV_EVENT_RESIZED, 0, 0, 0, 0);
}

// ---- Queries, showing, painting, input ----------------------------------------------

int32_t TevComponent_getPreferredWidth(TevHandle handle)
{
    return TevComponent_query(handle, TEV_EVENT_PREFERRED_WIDTH);
}

int32_t TevComponent_getPreferredHeight(TevHandle handle)
{
    return TevComponent_query(handle, TEV_EVENT_PREFERRED_HEIGHT);
}

int32_t TevComponent_getMinimumWidth(TevHandle handle)
{
    return TevComponent_query(handle, TEV_EVENT_MINIMUM_WIDTH);
}

int32_t TevComponent_getMinimumHeight(TevHandle handle)
{
    return TevComponent_query(handle, TEV_EVENT_MINIMUM_HEIGHT);
}

// The default handler ignores the height and answers with the plain preferred width. A class whose
// width depends on its height has to handle this code itself.
int32_t TevComponent_getPreferredWidthForHeight(TevHandle handle, int32_t height)
{
    if (height < 0)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    return TevComponent_query1(handle, TEV_EVENT_PREFERRED_WIDTH_FOR_HEIGHT, height);
}

int32_t TevComponent_getPreferredHeightForWidth(TevHandle handle, int32_t width)
{
    if (width < 0)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    return TevComponent_query1(handle, TEV_EVENT_PREFERRED_HEIGHT_FOR_WIDTH, width);
}

void TevComponent_show(TevHandle handle, int32_t graphics)
{
    if (TevComponent_isShown(handle))
        return;
    // Set before the event, because TevComponent_requestRepaint drops requests from components
    // that are not shown, and a handler such as the command menu's asks for a repaint right here.
    SetWord(handle, TEV_COMP_SHOWN, 1);
    TevComponent_sendEvent(handle, TEV_EVENT_SHOWN, graphics, 0, 0, 0);
}

void TevComponent_hide(TevHandle handle)
{
    if (!TevComponent_isShown(handle))
        return;
    // Cleared before the event, so repaint requests made while the handler cleans up are dropped.
    SetWord(handle, TEV_COMP_SHOWN, 0);
    TevComponent_sendEvent(handle, TEV_EVENT_HIDDEN, 0, 0, 0, 0);
}

// A hidden component gets a code of its own, which a class can treat differently; the default
// handler turns it back into an ordinary paint.
void TevComponent_paint(TevHandle handle, int32_t graphics)
{
    int32_t code = TevComponent_isShown(handle) ? TEV_EVENT_PAINT : TEV_EVENT_PAINT_HIDDEN;
    TevComponent_sendEvent(handle, code, graphics, 0, 0, 0);
}

void TevComponent_requestRepaint(TevHandle handle)
{
    if (TevComponent_isShown(handle) == 1)
        TevEvent_notify(handle, TEV_NOTIFY_REPAINT);
}

int32_t TevComponent_dispatchKey(const TevKeyRecord* key)
{
    uint8_t* record = Lock(key->component);
    uint32_t state = TevWordAt(record, TEV_COMP_STATE);
    // From the active state on, keys go to the active handler alone and its result is returned as
    // it is.
    if (state >= TEV_STATE_ACTIVE) {
        auto active = FunctionAt<TevKeyHandler>(record, TEV_COMP_ACTIVE_KEY_HANDLER);
        // The record stays locked during the call, and the default active handler locks it again
        // through TevComponent_setState, so locks on one handle have to nest.
        int32_t result = active(key);
        TevMem_unlockHandle(key->component);
        return result;
    }
    auto filter = FunctionAt<TevKeyHandler>(record, TEV_COMP_KEY_HANDLER);
    int32_t result = filter(key);
    TevMem_unlockHandle(key->component);
    // A filter answers 1 for a key it has used up, 2 to make the component active, and anything
    // else to let the key pass. After a 2 the caller still gets 0, and the following keys go to
    // the active handler.
    if (result == 1)
        return 1;
    if (result == 2)
        TevComponent_setState(key->component, TEV_STATE_ACTIVE);
    return 0;
}

int32_t TevComponent_dispatchPointer(const TevPointerRecord* pointer)
{
    uint8_t* record = Lock(pointer->component);
    auto handler = FunctionAt<TevPointerHandler>(record, TEV_COMP_POINTER_HANDLER);
    // The handler's address has been copied out, so the record can be released before the call.
    TevMem_unlockHandle(pointer->component);
    return handler(pointer);
}

// Needs a locked record. At x 10 and width 100, left and right insets of 12 give x 22 and width
// 76. A width of 20 with the same insets would be -4 and becomes 0, while x still moves by the
// left inset.
void TevComponent_getContentRect(const uint8_t* record, TevRect* rect)
{
    const auto* insets = reinterpret_cast<const int16_t*>(record + TEV_COMP_INSET_TOP);
    int32_t top = insets[0], left = insets[1], right = insets[2], bottom = insets[3];
    int32_t width = TevIntAt(record, TEV_COMP_WIDTH) - left - right;
    int32_t height = TevIntAt(record, TEV_COMP_HEIGHT) - top - bottom;
    rect->x = TevIntAt(record, TEV_COMP_X) + left;
    rect->y = TevIntAt(record, TEV_COMP_Y) + top;
    rect->width = width < 0 ? 0 : width;
    rect->height = height < 0 ? 0 : height;
}

// ---- Events -------------------------------------------------------------------------

int32_t TevComponent_sendEvent(TevHandle handle, int32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t p4)
{
    // Reads the handler under a lock that is released before the call. The event record lives on
    // this stack frame, so a handler must copy what it wants to keep.
    auto handler = reinterpret_cast<TevEventHandler>(static_cast<uintptr_t>(Word(handle, TEV_COMP_EVENT_HANDLER)));
    const TevEventRecord event = {handle, code, p1, p2, p3, p4};
    return handler(&event);
}

// The answer is the handler's return value, so a class can compute it instead of storing it.
int32_t TevComponent_query(TevHandle handle, int32_t code)
{
    return TevComponent_sendEvent(handle, code, 0, 0, 0, 0);
}

int32_t TevComponent_query1(TevHandle handle, int32_t code, int32_t p1)
{
    return TevComponent_sendEvent(handle, code, p1, 0, 0, 0);
}

int32_t TevComponent_sendEvent2(TevHandle handle, int32_t code, int32_t p1, int32_t p2)
{
    return TevComponent_sendEvent(handle, code, p1, p2, 0, 0);
}

// Calls a handler chosen by the caller, not the one stored in the component. The digit in the name
// counts the arguments after the handler, and the parameters not given are 0.
int32_t TevEvent_call2(TevEventHandler handler, TevHandle component, int32_t code)
{
    const TevEventRecord event = {component, code, 0, 0, 0, 0};
    return handler(&event);
}

int32_t TevEvent_call3(TevEventHandler handler, TevHandle component, int32_t code, int32_t p1)
{
    const TevEventRecord event = {component, code, p1, 0, 0, 0};
    return handler(&event);
}

int32_t TevEvent_call4(TevEventHandler handler, TevHandle component, int32_t code, int32_t p1, int32_t p2)
{
    const TevEventRecord event = {component, code, p1, p2, 0, 0};
    return handler(&event);
}

int32_t TevEvent_call5(TevEventHandler handler, TevHandle component, int32_t code, int32_t p1, int32_t p2,
                       int32_t p3)
{
    const TevEventRecord event = {component, code, p1, p2, p3, 0};
    return handler(&event);
}

// The fallback for codes a class does not handle itself. Geometry, showing and painting need no
// action here, so they return 0 and ask for no repaint; a class that draws has to handle the paint
// event itself.
int32_t TevComponent_defaultHandler(const TevEventRecord* event)
{
    TevHandle handle = event->component;
    switch (event->code) {
    case TEV_EVENT_MOVED:
    case TEV_EVENT_RESIZED:
    case TEV_EVENT_PREFERRED_SIZE:
    case TEV_EVENT_MINIMUM_SIZE:
    case TEV_EVENT_SHOWN:
    case TEV_EVENT_PAINT:
    case TEV_EVENT_HIDDEN:
    case TEV_EVENT_RELAYOUT: return 0;
    case TEV_EVENT_STATE: TevComponent_onStateChanged(handle, event->p1, event->p2); return 0;
    // Asks again through the component's own handler instead of reading the stored word, so a
    // class that computes its preferred width is respected. The next case does the same for the
    // height.
    case TEV_EVENT_PREFERRED_WIDTH_FOR_HEIGHT: return TevComponent_query(handle, TEV_EVENT_PREFERRED_WIDTH);
    case TEV_EVENT_PREFERRED_HEIGHT_FOR_WIDTH: return TevComponent_query(handle, TEV_EVENT_PREFERRED_HEIGHT);
    case TEV_EVENT_PAINT_HIDDEN: TevComponent_sendEvent(handle, TEV_EVENT_PAINT, event->p1, 0, 0, 0); return 0;
    case TEV_EVENT_PREFERRED_WIDTH: return Int(handle, TEV_COMP_PREFERRED_WIDTH);
    case TEV_EVENT_PREFERRED_HEIGHT: return Int(handle, TEV_COMP_PREFERRED_HEIGHT);
    case TEV_EVENT_MINIMUM_WIDTH: return Int(handle, TEV_COMP_MINIMUM_WIDTH);
    case TEV_EVENT_MINIMUM_HEIGHT: return Int(handle, TEV_COMP_MINIMUM_HEIGHT);
    case TEV_EVENT_RELAYOUT_QUERY:
        // Adopts the current language direction first; the 1 then tells TevComponent_relayoutAll
        // to follow up with TEV_EVENT_RELAYOUT.
        TevComponent_setOverflowAlignment(handle, TevDefaults_getLanguageDirection() == 1 ? 1 : 0);
        return 1;
    default: return RepaintIfShown(handle);
    }
}

// The 2 makes TevComponent_dispatchKey activate the component. Other keys give 0 and leave the
// state alone.
int32_t TevComponent_defaultKeyFilter(const TevKeyRecord* key)
{
    return key->type == 3 && key->keyCode == 20 ? 2 : 0;
}

// The counterpart of the filter: select takes an active component back to focused. With policy 1
// this does not happen, because focus itself means active there.
int32_t TevComponent_defaultActiveKeyHandler(const TevKeyRecord* key)
{
    if (key->type == 3 && key->keyCode == 20 && TevComponent_getFocusPolicy(key->component) == 0)
        TevComponent_setState(key->component, TEV_STATE_FOCUSED);
    return 0;
}

// For a component that ignores keys. Used as the filter, its 0 neither uses up the key nor
// activates the component.
int32_t TevComponent_zeroKeyHandler(const TevKeyRecord*)
{
    return 0;
}

int32_t TevComponent_zeroPointerHandler(const TevPointerRecord*)
{
    return 0;
}

void TevComponent_onStateChanged(TevHandle handle, int32_t newState, int32_t oldState)
{
    // Policy 0 reports crossings of the active threshold: going from focused to active posts the
    // activation, and going back posts the deactivation. A change that stays on one side posts
    // neither.
    if (TevComponent_getFocusPolicy(handle) == 0) {
        if (oldState < TEV_STATE_ACTIVE && newState >= TEV_STATE_ACTIVE)
            TevEvent_notify(handle, TEV_NOTIFY_ACTIVATED);
        else if (oldState >= TEV_STATE_ACTIVE && newState < TEV_STATE_ACTIVE)
            TevEvent_notify(handle, TEV_NOTIFY_DEACTIVATED);
    } else if (oldState < TEV_STATE_FOCUSED && newState == TEV_STATE_FOCUSED) {
        // Focus turns into active at once. The nested event has the focused state as its old
        // state, so it does not come back here and the chain ends after one step.
        TevComponent_setState(handle, TEV_STATE_ACTIVE);
    }
    TevComponent_requestRepaint(handle);
}

void TevComponent_relayoutAll()
{
    TevHandle component = TevDefaults_get()->firstComponent;
    while (component != TEV_NO_HANDLE) {
        // The next handle is read before the handlers run, so the walk can go on even if a handler
        // unlinks the current component.
        TevHandle next = Word(component, TEV_COMP_NEXT);
        if (TevComponent_query(component, TEV_EVENT_RELAYOUT_QUERY) == 1)
            TevComponent_query(component, TEV_EVENT_RELAYOUT);
        component = next;
    }
}

bool TevComponent_isRightToLeftDirection(int32_t direction)
{
    // The two scales differ: a component uses 2 for right to left, the language setting uses 1.
    // Direction 1 is thus left to right even under a right-to-left language, and 0 takes over the
    // language's direction.
    if (direction != 0)
        return direction == 2;
    return TevDefaults_getLanguageDirection() == 1;
}

// Gives TevComponent_detachFromOwner the function that takes a child out of a container. While it
// is null, detaching leaves the owner untouched.
void TevComponent_setContainerRemove(TevContainerRemove remove)
{
    g_tev.containerRemove = remove;
}
