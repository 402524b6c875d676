// The soft-key bar of the VM window: the shell menu bar whose two keys
// (button ids 401 left, 402 right) carry the labels and command codes the
// running MIDlet puts on them. The message boxes use the same helpers for
// their own bars.
#pragma once

#include <windows.h>

constexpr int kSoftKeyLeft = 401;
constexpr int kSoftKeyRight = 402;
constexpr UINT kVmSoftKeyBarMenu = 203;

// A shell menu bar from the menu-bar resource menuId of instance; *out and
// the result are the bar, 0 on failure.
HWND SoftKeyBar_Create(HWND* out, UINT menuId, HINSTANCE instance, HWND parent);
// A non-empty text shows and enables the key; null or empty shows a blank,
// disabled key. True when the bar took it.
bool SoftKeyBar_SetButtonText(HWND* bar, int buttonId, const WCHAR* text);
// Whether the bar reports the key enabled; false when the query fails.
bool SoftKeyBar_IsKeyEnabled(HWND* bar, int buttonId);

HWND SoftKeyBar_Init(HWND vmWindow);
void SoftKeyBar_Fini();
HWND SoftKeyBar_GetWindow();
void SoftKeyBar_Show(bool show);
void SoftKeyBar_ForceShow(int ignored);
// Ids other than 401 and 402 are ignored (the id is returned).
int SoftKeyBar_SetKey(int buttonId, int command, const WCHAR* label);
// SoftKeyBar_SetKey(buttonId, buttonId, label) unless the keys are locked.
void SoftKeyBar_SetKeyUnlessLocked(int buttonId, const WCHAR* label);
void SoftKeyBar_SetLocked(int mode);
void SoftKeyBar_RefreshLabels();
void SoftKeyBar_EnableKey(int buttonId, bool enable);
// Command code of 401 or 402, -1 for other ids.
int SoftKeyBar_GetCommandById(int buttonId);
// Command code of the left (VK_F1) or right (VK_F2) soft key, -1 for other keys.
int SoftKeyBar_GetCommandByKey(UINT virtualKey);
int SoftKeyBar_GetHeight();
// takeOver: presses and releases reach the owner as WM_HOTKEY, the key's
// default action is suppressed; otherwise the key goes back to the shell.
LRESULT SoftKeyBar_OverrideKey(UINT virtualKey, bool takeOver);
