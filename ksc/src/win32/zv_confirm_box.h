// The yes/no confirmation box the toolkit draws through its last platform
// hook: a title line, a wrapped message and the buttons "NO" and "YES" with a
// focus frame, drawn straight into a graphics context's target.
//
// VM execution thread only.
#pragma once

#include "zv_font.h"

#include <windows.h>

#include <cstdint>

// Box events: the toolkit's key codes plus the reset it sends on opening.
enum : int32_t {
    ZV_CONFIRM_RESET = -1,
    ZV_CONFIRM_KEY_LEFT = 16,    // focus "NO"
    ZV_CONFIRM_KEY_RIGHT = 18,   // focus "YES"
    ZV_CONFIRM_KEY_SELECT = 20,  // choose the focused button
    ZV_CONFIRM_YES = 16,
    ZV_CONFIRM_NO = 32,
};

// Steps the selection by the event and draws the whole box into the
// context's clip rectangle, which is the same after the call. 16 when the
// select key chose "YES", 32 when it chose "NO", 0 otherwise. The reset
// fences the VM's key input (KmFenceKeyInput): keys queued before the box
// opened, and the rest of a key held down then, never reach it.
int ZvConfirmBoxUpdate(int graphics, int unused, int event, const WCHAR* title, int titleLength,
                       const WCHAR* message, int messageLength);

// Characters of the line that starts at chars[start] in chars[0..end): up to
// and with the first line feed, as many as fit maxWidth, and at least one;
// -1 when start >= end. Lines break between any two characters.
int ZvTextGetLineLength(const ZvFont* font, const WCHAR* chars, int end, int start, int maxWidth);
