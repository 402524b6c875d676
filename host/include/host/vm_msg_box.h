// The VM window's system message box: which kind is up, finding and taking
// over its window, closing it with a chosen result. And the full-screen
// policy of the VM screen.
#pragma once

#include <windows.h>

#include <string>

int VmMsgBox_Show(HWND owner, int type, const std::u16string& text);
std::u16string VmMsgBox_GetCaption(int type);
int VmMsgBox_GetType();
int VmMsgBox_SetType(int type);  // returns the previous type
bool VmMsgBox_Attach(HWND vmWindow, HWND focusWindow);
bool VmMsgBox_Subclass(HWND vmWindow, HWND box);
HWND VmMsgBox_GetWindow();
void VmMsgBox_Reset();

// After the first start the bar shows whatever the MIDlet asks (policy 0);
// until then the request decides (policy 2), to which the restore goes back.
void FullScreenPolicy_Reset();
void FullScreenPolicy_RestoreProgramStart();
void FullScreenPolicy_SetRequested(int fullScreen);
int FullScreenPolicy_GetRequested();
bool FullScreenPolicy_IsSoftKeyBarShown();
bool FullScreenPolicy_IsFullScreen();
