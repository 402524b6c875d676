// The text input: the abstract base of the editable text components. It
// holds the text (a string buffer), the maximum size and the MIDP input
// properties (constraints, password, sensitive and predictive modes,
// capital mode, line breaks, input-mode and title texts), the caret, and a
// line-break manager that its subclass lays the text out with. It paints
// nothing and handles no keys; it decides when the native editor of the
// porting layer is opened over the component (on activation, through an
// invoke-later notification) and closed again (on deactivation, with the
// edited text copied back).
//
// Record: the COMP section, then the TXIN section at 140 (fields below),
// then the subclass's section at 204.
//
// VM execution thread only.
#pragma once

#include "tev_component.h"
#include "tev_event.h"
#include "tev_mem.h"
#include "zv_peer_protocol.h"

#include <cstdint>

enum : int32_t {
    TEV_SECTION_TXIN = 140,
    TEV_TEXT_INPUT_SIZE = 204,  // the record up to the subclass's section
    TEV_TEXT_INPUT_MAX_LIMIT = 65535,
};

// Byte offsets of the TXIN section's fields (from the record start).
enum TevTextInputField : int32_t {
    TEV_TXIN_TAG = 140,
    TEV_TXIN_EDITABLE = 144,
    TEV_TXIN_MAX_SIZE = 148,  // -1: unlimited
    TEV_TXIN_TEXT = 152,      // string buffer, -1 before the first text
    TEV_TXIN_CONSTRAINTS = 156,
    TEV_TXIN_INPUT_MODE_TEXT = 160,
    TEV_TXIN_CARET = 164,
    TEV_TXIN_PASSWORD = 168,
    TEV_TXIN_SENSITIVE = 172,
    TEV_TXIN_PREDICTIVE = 176,
    TEV_TXIN_CAPITAL_MODE = 180,
    TEV_TXIN_ALLOWED_LINE_BREAK = 184,
    TEV_TXIN_EDITOR_OPEN = 188,
    TEV_TXIN_TITLE_TEXT = 192,
    TEV_TXIN_LINE_BREAKER = 196,
    // 200: spare, zero
};

// The events of the text components (to the component's own handler).
enum TevTextEvent : int32_t {
    TEV_TEXT_CHANGED = ZV_PEER_TEXT_CHANGED,  // text handle
    TEV_TEXT_MAX_SIZE_CHANGED = 30,           // new, old
    TEV_TEXT_CONSTRAINTS_CHANGED = 31,
    TEV_TEXT_INPUT_MODE_TEXT_CHANGED = 32,  // new string handle
    TEV_TEXT_EDITABLE_CHANGED = 33,
    TEV_TEXT_PASSWORD_MODE_CHANGED = 34,
    TEV_TEXT_SENSITIVE_MODE_CHANGED = 35,
    TEV_TEXT_PREDICTIVE_MODE_CHANGED = 36,
    TEV_TEXT_CAPITAL_MODE_CHANGED = 37,
    TEV_TEXT_ALLOWED_LINE_BREAK_CHANGED = 38,
    TEV_TEXT_TITLE_TEXT_CHANGED = ZV_PEER_TEXT_LAST_PROPERTY,  // new string handle
};

// The stored MIDP constraint codes.
enum TevTextConstraints : int32_t {
    TEV_CONSTRAINTS_ANY = 0,
    TEV_CONSTRAINTS_EMAILADDR = 1,
    TEV_CONSTRAINTS_NUMERIC = 2,
    TEV_CONSTRAINTS_PHONENUMBER = 3,
    TEV_CONSTRAINTS_URL = 4,
    TEV_CONSTRAINTS_DECIMAL = 5,
};

// ---- The native editor --------------------------------------------------------------

// The porting layer's editor as the text input asks for it: open has the
// window thread create the editor over the component; close copies the
// edited text back into the component (TevTextInput_storeText) and has the
// window thread destroy the editor. The program installs them before its
// first run (process configuration, not VM-side state); a missing entry is
// traced as not provided and does nothing.
struct TevTextEditorPeer {
    void (*open)(TevHandle component);
    void (*close)(TevHandle component);
};
void TevTextInput_setEditorPeer(const TevTextEditorPeer& peer);

// ---- Life cycle (called by the subclass) ---------------------------------------------

// Creates the line-break manager, runs TevComponent_init and writes the
// TXIN section: 1, or 0 when the manager could not be made.
int32_t TevTextInput_init(TevHandle handle, uint8_t* record, TevEventHandler eventHandler, TevKeyHandler keyHandler,
                          TevKeyHandler activeKeyHandler, TevPointerHandler pointerHandler, int32_t style,
                          int32_t type);
// Frees the strings and the line-break manager, clears the tag, finishes
// the component part. record is the locked record of handle.
void TevTextInput_fini(TevHandle handle, uint8_t* record);

// ---- Text (0, or -1 when there is no memory) -------------------------------------------

int32_t TevTextInput_setText(TevHandle handle, const uint16_t* chars, int32_t count);
// The same replacement without the text-changed event (the editor's copy back).
int32_t TevTextInput_storeText(TevHandle handle, const uint16_t* chars, int32_t count);
int32_t TevTextInput_insert(TevHandle handle, const uint16_t* chars, int32_t count, int32_t position);
int32_t TevTextInput_delete(TevHandle handle, int32_t offset, int32_t length);
// The string buffer, or TEV_NO_HANDLE before the first text.
TevHandle TevTextInput_getText(TevHandle handle);
// The text's length, 0 before the first text.
int32_t TevTextInput_getTextLength(TevHandle handle);
// The resulting maximum size, or -1 when the new buffer could not be made.
// -1 makes the size unlimited again; a size below -1 raises error 3.
int32_t TevTextInput_setMaxSize(TevHandle handle, int32_t size);
int32_t TevTextInput_getMaxSize(TevHandle handle);

// The steps behind them: 1, or 0 when there is no memory.
int32_t TevTextInput_replaceChars(TevHandle handle, const uint16_t* chars, int32_t count);
int32_t TevTextInput_insertChars(TevHandle handle, const uint16_t* chars, int32_t count, int32_t position);
// size clamped to 65535, or -1 (nothing changed) for -1 or no memory.
int32_t TevTextInput_applyMaxSize(TevHandle handle, int32_t size);

// ---- Properties (setters send their event when the value changes) ------------------

int32_t TevTextInput_setConstraints(TevHandle handle, int32_t constraints);
int32_t TevTextInput_getConstraints(TevHandle handle);
// Flags: a value other than 0 or 1 raises error 3.
int32_t TevTextInput_setEditable(TevHandle handle, int32_t editable);
int32_t TevTextInput_isEditable(TevHandle handle);
int32_t TevTextInput_setPasswordMode(TevHandle handle, int32_t mode);
int32_t TevTextInput_getPasswordMode(TevHandle handle);
int32_t TevTextInput_setSensitiveMode(TevHandle handle, int32_t mode);
int32_t TevTextInput_getSensitiveMode(TevHandle handle);
int32_t TevTextInput_setPredictiveMode(TevHandle handle, int32_t mode);
int32_t TevTextInput_getPredictiveMode(TevHandle handle);
int32_t TevTextInput_setAllowedLineBreak(TevHandle handle, int32_t allowed);
int32_t TevTextInput_getAllowedLineBreak(TevHandle handle);
// 0 none, 1 each word, 2 each sentence; anything else raises error 3.
int32_t TevTextInput_setCapitalMode(TevHandle handle, int32_t mode);
int32_t TevTextInput_getCapitalMode(TevHandle handle);
// Always sends its event; null chars with count 0 give an empty string.
// 0, or -1 when there is no memory (the old string stays).
int32_t TevTextInput_setInputModeText(TevHandle handle, const uint16_t* chars, int32_t count);
TevHandle TevTextInput_getInputModeText(TevHandle handle);
// Null chars or count 0 clear the title (TEV_NO_HANDLE). 0 or -1.
int32_t TevTextInput_setTitleText(TevHandle handle, const uint16_t* chars, int32_t count);
TevHandle TevTextInput_getTitleText(TevHandle handle);
// Stored as it is, without an event.
void TevTextInput_setCaretPosition(TevHandle handle, int32_t position);
int32_t TevTextInput_getCaretPosition(TevHandle handle);
// 1 while the native editor is open over the component.
int32_t TevTextInput_isEditorOpen(TevHandle handle);
TevHandle TevTextInput_getLineBreaker(TevHandle handle);

// ---- Events ------------------------------------------------------------------------

// The text input's part of a text component's event chain.
int32_t TevTextInput_defaultEventHandler(const TevEventRecord* event);
// Opens or closes the native editor for a change of state.
void TevTextInput_onStateChanged(TevHandle handle, int32_t newState, int32_t oldState);
// The callback of the invoke-later notification that opens the editor.
void TevTextInput_openEditorLater(const int32_t* notification);
