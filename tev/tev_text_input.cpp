/*
 * Keeps the state of a text-input component in the TXIN section of its record: the text buffer,
 * its size limit, the caret, the input properties and the editor flag. Setters store a value first
 * and then send an event; the default event handler reacts by fixing the caret, asking for a
 * repaint or opening and closing the native editor. Text changes also go to the component's own
 * line-break manager, which must learn of each new buffer because the old one is freed. Editing
 * follows the interaction state: reaching the active state opens the editor through the installed
 * peer, and dropping below it closes the editor and notifies the program. The init function must
 * succeed before the rest is used, and the fini function releases what the record owns.
 */
#include "tev_text_input.h"

#include "tev_line_break.h"
#include "tev_string.h"
#include "tev_toolkit.h"

#include "utils/not_provided.h"
#include "utils/thread_check.h"

#include <climits>

namespace {

// Process configuration, set once by the program: not VM-side state.
TevTextEditorPeer g_editor{};

int32_t Field(TevHandle handle, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getWord(handle, TEV_SECTION_TXIN, TEV_TAG_TXIN, offset));
}

void SetField(TevHandle handle, int32_t offset, int32_t value)
{
    TevRecord_setWord(handle, TEV_SECTION_TXIN, TEV_TAG_TXIN, offset, static_cast<uint32_t>(value));
}

// Stores the value and sends {new, old} when it changed.
int32_t Change(TevHandle handle, int32_t offset, int32_t code, int32_t value)
{
    int32_t old = Field(handle, offset);
    if (old == value)
        return 0;
    // The store comes before the send, so a handler that reads the property back already sees the
    // new value. Setting editable from 1 to 0 sends {0, 1}; setting it to 0 again stops at the
    // comparison above and sends nothing.
    SetField(handle, offset, value);
    return TevComponent_sendEvent2(handle, code, value, old);
}

int32_t ChangeFlag(TevHandle handle, int32_t offset, int32_t code, int32_t value)
{
    // The check runs before the field is touched or an event is sent.
    TevError_checkFlag(value);
    return Change(handle, offset, code, value);
}

int32_t LengthOf(TevHandle text)
{
    // A component that has never been given text has no buffer, and that counts as length 0.
    return text == TEV_NO_HANDLE ? 0 : TevString_getLength(text);
}

// Hands the text to the line-break manager after every change of buffer or
// contents.
void TellLineBreaker(TevHandle handle, TevHandle text)
{
    TevLineBreak_setText(static_cast<TevHandle>(Field(handle, TEV_TXIN_LINE_BREAKER)), text);
}

// Copies the first count units of from into the empty buffer to.
void CopyInto(TevHandle to, TevHandle from, int32_t count)
{
    // The character pointer is used only between lock and unlock. The caller must keep count
    // within the length of the source.
    const uint16_t* chars = TevString_lockChars(from);
    TevStringBuffer_setChars(to, chars, count);
    TevString_unlockChars(from);
}

// Replaces the string field with a new one and frees the old.
void ReplaceString(TevHandle handle, int32_t offset, TevHandle string)
{
    // The field takes the new handle before the old string is freed, so the record does not name a
    // freed string. The new string must not be the one already stored, since that one is freed
    // here. The component owns the string from then on.
    auto old = static_cast<TevHandle>(Field(handle, offset));
    SetField(handle, offset, static_cast<int32_t>(string));
    if (old != TEV_NO_HANDLE)
        TevString_free(old);
}

// Works on the raw record, for use during teardown. Clearing the field makes a second call
// harmless.
void FreeString(uint8_t* record, int32_t offset)
{
    TevHandle string = TevWordAt(record, offset);
    if (string != TEV_NO_HANDLE)
        TevString_free(string);
    TevSetWordAt(record, offset, TEV_NO_HANDLE);
}

void OpenEditor(TevHandle component)
{
    THREAD_CHECK_VM_EXECUTION();
    // The flag goes up before the peer is called and also when no open hook is installed, so
    // leaving the active state later takes the closing path in either case.
    SetField(component, TEV_TXIN_EDITOR_OPEN, 1);
    if (g_editor.open)
        g_editor.open(component);
    else
        ReportNotProvided("tev", "ZvTextEditorOpen");
}

// Leaves the open flag alone; the caller clears it afterwards.
void CloseEditor(TevHandle component)
{
    THREAD_CHECK_VM_EXECUTION();
    if (g_editor.close)
        g_editor.close(component);
    else
        ReportNotProvided("tev", "ZvTextEditorClose");
}

}  // namespace

void TevTextInput_setEditorPeer(const TevTextEditorPeer& peer)
{
    // Replaces the whole set of hooks. A hook left empty is reported as not provided when it is
    // needed.
    g_editor = peer;
}

// ---- Life cycle -------------------------------------------------------------------------

int32_t TevTextInput_init(TevHandle handle, uint8_t* record, TevEventHandler eventHandler, TevKeyHandler keyHandler,
                          TevKeyHandler activeKeyHandler, TevPointerHandler pointerHandler, int32_t style,
                          int32_t type)
{
    // The line breaker is made first, so running out of memory here leaves the record untouched.
    // Answers 1 on success and 0 on failure.
    TevHandle lineBreaker = TevLineBreak_new();
    if (lineBreaker == TEV_NO_HANDLE)
        return 0;
    if (!TevComponent_init(handle, record, eventHandler, keyHandler, activeKeyHandler, pointerHandler, style,
                           type)) {
        // The record does not hold the line breaker yet, so the fini function could not find it
        // and it has to be freed here.
        TevLineBreak_free(lineBreaker);
        return 0;
    }
    TevSetWordAt(record, TEV_TXIN_TAG, TEV_TAG_TXIN);
    TevSetWordAt(record, TEV_TXIN_EDITABLE, 1);
    TevSetWordAt(record, TEV_TXIN_MAX_SIZE, TEV_NO_HANDLE);
    TevSetWordAt(record, TEV_TXIN_TEXT, TEV_NO_HANDLE);
    TevSetWordAt(record, TEV_TXIN_CONSTRAINTS, TEV_CONSTRAINTS_ANY);
    TevSetWordAt(record, TEV_TXIN_INPUT_MODE_TEXT, TEV_NO_HANDLE);
    TevSetWordAt(record, TEV_TXIN_CARET, 0);
    TevSetWordAt(record, TEV_TXIN_PASSWORD, 0);
    TevSetWordAt(record, TEV_TXIN_SENSITIVE, 0);
    TevSetWordAt(record, TEV_TXIN_PREDICTIVE, 1);
    TevSetWordAt(record, TEV_TXIN_CAPITAL_MODE, 0);
    TevSetWordAt(record, TEV_TXIN_ALLOWED_LINE_BREAK, 1);
    TevSetWordAt(record, TEV_TXIN_EDITOR_OPEN, 0);
    TevSetWordAt(record, TEV_TXIN_TITLE_TEXT, TEV_NO_HANDLE);
    TevSetWordAt(record, TEV_TXIN_LINE_BREAKER, lineBreaker);
    TevSetWordAt(record, 200, 0);
    return 1;
}

void TevTextInput_fini(TevHandle, uint8_t* record)
{
    // Teardown runs in the reverse direction of init: the strings and the line breaker go first,
    // then the tag is cleared, and the component part the section builds on is finished last.
    FreeString(record, TEV_TXIN_TEXT);
    FreeString(record, TEV_TXIN_INPUT_MODE_TEXT);
    FreeString(record, TEV_TXIN_TITLE_TEXT);
    TevHandle lineBreaker = TevWordAt(record, TEV_TXIN_LINE_BREAKER);
    if (lineBreaker != TEV_NO_HANDLE)
        TevLineBreak_free(lineBreaker);
    TevSetWordAt(record, TEV_TXIN_LINE_BREAKER, TEV_NO_HANDLE);
    TevSetWordAt(record, TEV_TXIN_TAG, 0);
    TevComponent_fini(record);
}

// ---- Text -------------------------------------------------------------------------------

int32_t TevTextInput_replaceChars(TevHandle handle, const uint16_t* chars, int32_t count)
{
    // Swaps the whole contents without sending an event. Answers 0 when a larger buffer cannot be
    // had, in which case the old text stays.
    int32_t maxSize = Field(handle, TEV_TXIN_MAX_SIZE);
    auto text = static_cast<TevHandle>(Field(handle, TEV_TXIN_TEXT));
    // A limit of -1 means unlimited. With a limit set, the buffer was already allocated at that
    // size by TevTextInput_applyMaxSize, so it is filled in place and must exist.
    if (maxSize != -1) {
        if (count > maxSize)
            TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
        if (text == TEV_NO_HANDLE)
            TevError_raise(TEV_ERROR_ILLEGAL_STATE);
        TevStringBuffer_setChars(text, chars, count);
    } else if (text == TEV_NO_HANDLE || TevStringBuffer_getCapacity(text) < count) {
        TevHandle buffer = TevStringBuffer_new(count);
        if (buffer == TEV_NO_HANDLE)
            return 0;
        TevStringBuffer_setChars(buffer, chars, count);
        ReplaceString(handle, TEV_TXIN_TEXT, buffer);
        text = buffer;
    } else {
        TevStringBuffer_setChars(text, chars, count);
    }
    // Needed in each branch: the handle may be new, and even with the same handle the contents
    // have changed.
    TellLineBreaker(handle, text);
    return 1;
}

int32_t TevTextInput_insertChars(TevHandle handle, const uint16_t* chars, int32_t count, int32_t position)
{
    if (count < 0)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    int32_t maxSize = Field(handle, TEV_TXIN_MAX_SIZE);
    auto text = static_cast<TevHandle>(Field(handle, TEV_TXIN_TEXT));
    int32_t length = LengthOf(text);
    // The sum is taken in 64 bits because it could wrap in 32. Length 2147483000 plus 1000 gives
    // 2147484000, above INT32_MAX, and is answered like a lack of memory.
    if (static_cast<int64_t>(length) + count > INT32_MAX)
        return 0;
    int32_t newLength = length + count;
    if (maxSize != -1) {
        // The limit applies to the resulting length. With 5 units stored and a limit of 8,
        // inserting 3 passes and inserting 4 raises the error.
        if (newLength > maxSize)
            TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
        if (text == TEV_NO_HANDLE)
            TevError_raise(TEV_ERROR_ILLEGAL_STATE);
    } else if (text == TEV_NO_HANDLE || TevStringBuffer_getCapacity(text) < newLength) {
        TevHandle buffer = TevStringBuffer_new(newLength);
        if (buffer == TEV_NO_HANDLE)
            return 0;
        // With no earlier text the new buffer stays empty and the insertion below supplies its
        // first contents.
        if (text != TEV_NO_HANDLE)
            CopyInto(buffer, text, length);
        ReplaceString(handle, TEV_TXIN_TEXT, buffer);
        text = buffer;
    }
    TevStringBuffer_insertChars(text, chars, count, position);
    TellLineBreaker(handle, text);
    return 1;
}

int32_t TevTextInput_setText(TevHandle handle, const uint16_t* chars, int32_t count)
{
    THREAD_CHECK_VM_EXECUTION();
    if (!TevTextInput_replaceChars(handle, chars, count))
        return -1;
    // The handle is read again because the replacement may have put a new buffer in the field. On
    // failure no event goes out.
    TevComponent_sendEvent(handle, TEV_TEXT_CHANGED, Field(handle, TEV_TXIN_TEXT), 0, 0, 0);
    return 0;
}

// The quiet form of TevTextInput_setText: no event is sent, so the caret adjustment and repaint in
// the default handler do not follow from this call.
int32_t TevTextInput_storeText(TevHandle handle, const uint16_t* chars, int32_t count)
{
    THREAD_CHECK_VM_EXECUTION();
    return TevTextInput_replaceChars(handle, chars, count) ? 0 : -1;
}

int32_t TevTextInput_insert(TevHandle handle, const uint16_t* chars, int32_t count, int32_t position)
{
    // Answers -1 and sends nothing when the insertion fails, leaving the stored text as it was.
    if (!TevTextInput_insertChars(handle, chars, count, position))
        return -1;
    TevComponent_sendEvent(handle, TEV_TEXT_CHANGED, Field(handle, TEV_TXIN_TEXT), 0, 0, 0);
    return 0;
}

int32_t TevTextInput_delete(TevHandle handle, int32_t offset, int32_t length)
{
    auto text = static_cast<TevHandle>(Field(handle, TEV_TXIN_TEXT));
    // A length of 0 leaves the buffer alone and is allowed even without text, yet the event below
    // is still sent.
    if (length != 0) {
        if (text == TEV_NO_HANDLE)
            TevError_raise(TEV_ERROR_ILLEGAL_STATE);
        TevStringBuffer_deleteChars(text, offset, length);
        TellLineBreaker(handle, text);
    }
    // Deletion works inside the existing buffer, so the handle read at the start is still the
    // current one.
    TevComponent_sendEvent(handle, TEV_TEXT_CHANGED, static_cast<int32_t>(text), 0, 0, 0);
    return 0;
}

TevHandle TevTextInput_getText(TevHandle handle)
{
    // The handle is the component's own live buffer, not a copy. A later change that needs a new
    // buffer, or a new size limit, frees it, so it should be fetched again after such calls.
    return static_cast<TevHandle>(Field(handle, TEV_TXIN_TEXT));
}

int32_t TevTextInput_getTextLength(TevHandle handle)
{
    return LengthOf(TevTextInput_getText(handle));
}

// Sets a limit without sending the size event, and answers the size in force. The answer -1 means
// that no limit was applied, either because -1 was passed or because there was no memory.
int32_t TevTextInput_applyMaxSize(TevHandle handle, int32_t size)
{
    if (size == -1)
        return -1;
    // Larger requests are cut down to the maximum before the comparison, so asking for more while
    // already at the maximum allocates nothing.
    int32_t clamped = size > TEV_TEXT_INPUT_MAX_LIMIT ? TEV_TEXT_INPUT_MAX_LIMIT : size;
    if (clamped == Field(handle, TEV_TXIN_MAX_SIZE))
        return clamped;
    // Allocated even when there is no text yet, since replacing and inserting under a limit expect
    // a buffer to exist. It is obtained before any field changes, so a failure leaves the
    // component as it was.
    TevHandle buffer = TevStringBuffer_new(clamped);
    if (buffer == TEV_NO_HANDLE)
        return -1;
    auto text = static_cast<TevHandle>(Field(handle, TEV_TXIN_TEXT));
    if (text != TEV_NO_HANDLE) {
        int32_t length = TevString_getLength(text);
        // Text beyond the new limit is dropped from the end: 10 units under a limit of 4 keep the
        // first 4.
        CopyInto(buffer, text, length < clamped ? length : clamped);
        TevComponent_requestRepaint(handle);
    }
    SetField(handle, TEV_TXIN_MAX_SIZE, clamped);
    ReplaceString(handle, TEV_TXIN_TEXT, buffer);
    TellLineBreaker(handle, buffer);
    return clamped;
}

int32_t TevTextInput_setMaxSize(TevHandle handle, int32_t size)
{
    // The value -1 is accepted and lifts the limit; anything below it is an error.
    if (size < -1)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    int32_t old = Field(handle, TEV_TXIN_MAX_SIZE);
    if (size == old)
        return size;
    int32_t result;
    if (size == -1) {
        // Unlimited again: the buffer stays and grows from its capacity.
        SetField(handle, TEV_TXIN_MAX_SIZE, -1);
        result = -1;
    } else {
        result = TevTextInput_applyMaxSize(handle, size);
        if (result == -1)
            return -1;  // no memory: the old size and text stay
    }
    // The result is compared, not the requested size: a request above the maximum, made when the
    // maximum is already set, changes nothing and sends no event.
    if (result != old)
        TevComponent_sendEvent2(handle, TEV_TEXT_MAX_SIZE_CHANGED, result, old);
    return result;
}

int32_t TevTextInput_getMaxSize(TevHandle handle)
{
    return Field(handle, TEV_TXIN_MAX_SIZE);
}

// ---- Properties ------------------------------------------------------------------------

int32_t TevTextInput_setConstraints(TevHandle handle, int32_t constraints)
{
    return Change(handle, TEV_TXIN_CONSTRAINTS, TEV_TEXT_CONSTRAINTS_CHANGED, constraints);
}

int32_t TevTextInput_getConstraints(TevHandle handle)
{
    return Field(handle, TEV_TXIN_CONSTRAINTS);
}

int32_t TevTextInput_setEditable(TevHandle handle, int32_t editable)
{
    return ChangeFlag(handle, TEV_TXIN_EDITABLE, TEV_TEXT_EDITABLE_CHANGED, editable);
}

int32_t TevTextInput_isEditable(TevHandle handle)
{
    return Field(handle, TEV_TXIN_EDITABLE);
}

int32_t TevTextInput_setPasswordMode(TevHandle handle, int32_t mode)
{
    return ChangeFlag(handle, TEV_TXIN_PASSWORD, TEV_TEXT_PASSWORD_MODE_CHANGED, mode);
}

int32_t TevTextInput_getPasswordMode(TevHandle handle)
{
    return Field(handle, TEV_TXIN_PASSWORD);
}

int32_t TevTextInput_setSensitiveMode(TevHandle handle, int32_t mode)
{
    return ChangeFlag(handle, TEV_TXIN_SENSITIVE, TEV_TEXT_SENSITIVE_MODE_CHANGED, mode);
}

int32_t TevTextInput_getSensitiveMode(TevHandle handle)
{
    return Field(handle, TEV_TXIN_SENSITIVE);
}

int32_t TevTextInput_setPredictiveMode(TevHandle handle, int32_t mode)
{
    return ChangeFlag(handle, TEV_TXIN_PREDICTIVE, TEV_TEXT_PREDICTIVE_MODE_CHANGED, mode);
}

int32_t TevTextInput_getPredictiveMode(TevHandle handle)
{
    return Field(handle, TEV_TXIN_PREDICTIVE);
}

int32_t TevTextInput_setAllowedLineBreak(TevHandle handle, int32_t allowed)
{
    return ChangeFlag(handle, TEV_TXIN_ALLOWED_LINE_BREAK, TEV_TEXT_ALLOWED_LINE_BREAK_CHANGED, allowed);
}

int32_t TevTextInput_getAllowedLineBreak(TevHandle handle)
{
    return Field(handle, TEV_TXIN_ALLOWED_LINE_BREAK);
}

int32_t TevTextInput_setCapitalMode(TevHandle handle, int32_t mode)
{
    // The unsigned cast checks both ends at once: -1 becomes 4294967295 and fails, so only 0, 1
    // and 2 pass.
    if (static_cast<uint32_t>(mode) > 2)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    return Change(handle, TEV_TXIN_CAPITAL_MODE, TEV_TEXT_CAPITAL_MODE_CHANGED, mode);
}

int32_t TevTextInput_getCapitalMode(TevHandle handle)
{
    return Field(handle, TEV_TXIN_CAPITAL_MODE);
}

int32_t TevTextInput_setInputModeText(TevHandle handle, const uint16_t* chars, int32_t count)
{
    // The new string is made before the old one is released, so a failure keeps the old value.
    // Unlike the flag setters, this sends its event even when the characters are the same.
    TevHandle string = TevString_new(chars, count);
    if (string == TEV_NO_HANDLE)
        return -1;
    ReplaceString(handle, TEV_TXIN_INPUT_MODE_TEXT, string);
    TevComponent_sendEvent(handle, TEV_TEXT_INPUT_MODE_TEXT_CHANGED, static_cast<int32_t>(string), 0, 0, 0);
    return 0;
}

TevHandle TevTextInput_getInputModeText(TevHandle handle)
{
    return static_cast<TevHandle>(Field(handle, TEV_TXIN_INPUT_MODE_TEXT));
}

int32_t TevTextInput_setTitleText(TevHandle handle, const uint16_t* chars, int32_t count)
{
    TevHandle string = TEV_NO_HANDLE;
    // A null pointer or a count of 0 clears the title: the field gets no handle, the old string is
    // freed, and the event carries TEV_NO_HANDLE.
    if (chars && count != 0) {
        string = TevString_new(chars, count);
        if (string == TEV_NO_HANDLE)
            return -1;
    }
    ReplaceString(handle, TEV_TXIN_TITLE_TEXT, string);
    TevComponent_sendEvent(handle, TEV_TEXT_TITLE_TEXT_CHANGED, static_cast<int32_t>(string), 0, 0, 0);
    return 0;
}

TevHandle TevTextInput_getTitleText(TevHandle handle)
{
    return static_cast<TevHandle>(Field(handle, TEV_TXIN_TITLE_TEXT));
}

void TevTextInput_setCaretPosition(TevHandle handle, int32_t position)
{
    // Stored as given and without an event. A position past the end is pulled back when the next
    // text-changed event reaches the default handler.
    SetField(handle, TEV_TXIN_CARET, position);
}

int32_t TevTextInput_getCaretPosition(TevHandle handle)
{
    return Field(handle, TEV_TXIN_CARET);
}

int32_t TevTextInput_isEditorOpen(TevHandle handle)
{
    // Not the same as being edited: when opening is deferred, the editing flag is already 1 while
    // this still answers 0.
    return Field(handle, TEV_TXIN_EDITOR_OPEN);
}

TevHandle TevTextInput_getLineBreaker(TevHandle handle)
{
    // The component keeps ownership and frees the line breaker in its fini function.
    return static_cast<TevHandle>(Field(handle, TEV_TXIN_LINE_BREAKER));
}

// ---- Events ------------------------------------------------------------------------------

int32_t TevTextInput_defaultEventHandler(const TevEventRecord* event)
{
    TevHandle handle = event->component;
    switch (event->code) {
    case TEV_EVENT_RESIZED:
        // A resize (a screen rotation too) ends the editing of an active
        // input and focuses a normal one.
        if (TevComponent_getFocusPolicy(handle) == 0)
            TevComponent_setState(handle, TEV_STATE_FOCUSED);
        return TevComponent_defaultHandler(event);
    case TEV_EVENT_STATE:
        // p1 is the new state and p2 the old one. The editor is handled before the component's own
        // default handler sees the event.
        TevTextInput_onStateChanged(handle, event->p1, event->p2);
        return TevComponent_defaultHandler(event);
    case TEV_TEXT_CHANGED: {
        // A text that never existed counts as empty.
        int32_t length = LengthOf(static_cast<TevHandle>(event->p1));
        // Keeps the caret inside a text that became shorter: caret 8 with a length of 5 moves to
        // 5, while caret 3 stays.
        if (Field(handle, TEV_TXIN_CARET) > length)
            SetField(handle, TEV_TXIN_CARET, length);
        TevComponent_requestRepaint(handle);
        return 0;
    }
    // The setters stored the value before sending, so there is nothing left to do. Answering here
    // also keeps these codes from the component's default handler.
    case TEV_TEXT_MAX_SIZE_CHANGED:
    case TEV_TEXT_CONSTRAINTS_CHANGED:
    case TEV_TEXT_INPUT_MODE_TEXT_CHANGED:
    case TEV_TEXT_EDITABLE_CHANGED:
    case TEV_TEXT_PASSWORD_MODE_CHANGED:
    case TEV_TEXT_SENSITIVE_MODE_CHANGED:
    case TEV_TEXT_PREDICTIVE_MODE_CHANGED:
    case TEV_TEXT_CAPITAL_MODE_CHANGED:
    case TEV_TEXT_TITLE_TEXT_CHANGED: return 0;
    default: return TevComponent_defaultHandler(event);
    }
}

void TevTextInput_onStateChanged(TevHandle handle, int32_t newState, int32_t oldState)
{
    // Inputs with focus policy 1 take no part in editing: neither the editor nor the notifications
    // below are touched.
    if (TevComponent_getFocusPolicy(handle) == 1)
        return;
    // Only crossing the active threshold counts. A move between two states on the same side of it
    // matches neither branch.
    if (oldState < TEV_STATE_ACTIVE && newState >= TEV_STATE_ACTIVE) {
        if (!TevTextInput_isEditable(handle))
            return;
        // Set before the editor is opened or its opening is posted, because the deferred call uses
        // this flag to tell whether the input is still being edited.
        TevComponent_setEditing(handle, 1);
        if (TevToolkit_getTextInputEditorMode() == 1)
            TevEvent_postInvokeLater(TevTextInput_openEditorLater, handle);
        else
            OpenEditor(handle);
        return;
    }
    if (oldState >= TEV_STATE_ACTIVE && newState < TEV_STATE_ACTIVE) {
        // The editor closes before the value-changed notification goes out. When a deferred
        // opening has not run yet, the flag is still 0 and there is no editor to close.
        if (Field(handle, TEV_TXIN_EDITOR_OPEN) == 1) {
            CloseEditor(handle);
            SetField(handle, TEV_TXIN_EDITOR_OPEN, 0);
        }
        if (TevComponent_isEditing(handle) == 1) {
            TevComponent_setEditing(handle, 0);
            TevEvent_notify(handle, TEV_NOTIFY_VALUE_CHANGED);
        }
        // Sent on each drop out of the active state, even for an input that was not editable; the
        // value-changed notification above needs editing to have begun.
        TevEvent_notify(handle, TEV_NOTIFY_EDITING_ENDED);
    }
}

void TevTextInput_openEditorLater(const int32_t* notification)
{
    // Word 1 of the notification holds the component handle that was given when the call was
    // posted.
    auto component = static_cast<TevHandle>(notification[1]);
    // Deactivated before the event came back: nothing to open.
    if (TevComponent_isEditing(component) == 1)
        OpenEditor(component);
}
