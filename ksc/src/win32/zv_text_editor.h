// The text-editor peer's parts that its tests and the phone-number picker
// reach: the input-constraint rules, the text conversions, the state flags
// and the editor's window procedure.
#pragma once

#include "zv_native_peers.h"
#include "zv_peer_protocol.h"

#include <cstdint>
#include <string>

enum : int32_t {
    ZV_TEXT_BOX_TYPE = ZV_PEER_TYPE_TEXT_BOX,
    ZV_CONSTRAINT_ANY = 0,
    ZV_CONSTRAINT_NUMERIC = 2,
    ZV_CONSTRAINT_PHONENUMBER = 3,
    ZV_CONSTRAINT_DECIMAL = 5,
    // The editor's private messages.
    ZV_EDITOR_TAKE_FOCUS = 5121,
    ZV_EDITOR_REPAINT = 5131,
    ZV_EDITOR_RESUMED = 5171,
    ZV_EDITOR_PHONE_NUMBER = 1226,
    // The end-of-editing key: kind 3 with this code.
    ZV_EDITOR_END_KEY = static_cast<int32_t>(0x80000014u),
    // Appearance style of an editor that grows with its lines.
    ZV_EDITOR_GROWING_STYLE = 266,
};

// Whether typed character c may go in under the constraints, with the text
// after it being candidate (line breaks as line feeds).
bool ZvTextEditorAccepts(int32_t constraints, const std::u16string& candidate, char16_t c);
// Whether a whole text may stand in a box of these constraints: empty, or
// every unit one the constraints accept and, for NUMERIC and DECIMAL, a
// number as typing allows it.
bool ZvTextEditorAcceptsText(int32_t constraints, const std::u16string& text);
// Whether every unit of a composition result is one constraints accept.
bool ZvTextEditorAcceptsComposition(int32_t constraints, const std::u16string& result);
// Line feed -> carriage return + line feed; and back (a lone carriage
// return becomes a line feed too).
std::u16string ZvTextToEditText(const std::u16string& text);
std::u16string ZvEditTextToText(const std::u16string& text);
// The picker's number as the editor takes it: a leading "+" and the digits.
std::u16string ZvPhoneNumberDigits(const std::u16string& number);

LRESULT CALLBACK ZvTextEditorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The current text component (-1 when none) and editor window.
int32_t ZvTextEditorCurrentComponent();
HWND ZvTextEditorWindow();
// The text-box class hooks installed by creation.
int32_t ZvTextEditorOnTextBoxEvent(const ZvPeerEvent* event);
int32_t ZvTextEditorOnTextBoxKey(const ZvPeerKey* key);
// Copies the editor's text back into component (VM thread): at most the
// maximum size without splitting a surrogate pair, and only a text the
// constraints allow.
void ZvTextEditorCopyBack(HWND editor, int32_t component);
