// Control API of the shell (tests and the device tool): soft keys, the
// shell's event record, input panel, input method and gesture scripting.
//
//   platform::shell::control::PressSoftKey(0);   // left soft key of the foreground window
//   auto events = platform::shell::control::Events();  // "fullscreen 0x00010010 0x25", ...
#pragma once

#include <windows.h>
#include <winuser.h>

#include <string>
#include <vector>

namespace platform::shell::control {

// Presses the soft key (0 left, 1 right) of the menu bar of the window
// given, or of the foreground window: WM_COMMAND with the button's command,
// or WM_HOTKEY press and release when the owner took the key over. False
// when there is no such enabled key. A caller that checked a window first
// names it, so that a window coming to the front meanwhile is not pressed.
bool PressSoftKey(int index, HWND owner = nullptr);

// The labels of the soft keys PressSoftKey would press for the window (or
// the foreground window), left first, as the bar shows them; empty when it
// has no bar.
std::vector<std::u16string> SoftKeyLabels(HWND owner = nullptr);

// Lines of the shell's record, oldest first.
std::vector<std::string> Events();

void SetSipOn(bool on);
// The next composition result ImmGetCompositionStringW(GCS_RESULTSTR) gives.
void SetImeResult(const std::u16string& text);
// What SHRecognizeGesture returns next (GN_CONTEXTMENU for tap-and-hold),
// without watching the pen; used once.
void SetGestureResult(DWORD result);
// How long the pen stays down, still, before SHRecognizeGesture calls it a
// tap-and-hold.
DWORD TapAndHoldMs();
// Whether GAPI input is open in any process of the device.
bool GapiInputOpen();

}  // namespace platform::shell::control
