// Pointers that this process passes in wParam to its own VM window (message
// 1233 carries a question text, message 1234 a heap command line). Any
// process on the device may post to the VM window, so a handler reads or
// frees such a pointer only when this process registered it here.
#pragma once

#include <windows.h>

#include <string>

// Registers pointer as a parameter of message; returns it as a WPARAM.
WPARAM OwnMessageParam_Add(UINT message, const void* pointer);
// True when this process registered param for message.
bool OwnMessageParam_Holds(UINT message, WPARAM param);
// Forgets param; true when it was registered.
bool OwnMessageParam_Take(UINT message, WPARAM param);

// The wParam of message 1234 for commandLine: a heap string that the
// window's handler takes and deletes.
WPARAM VM_NewCommandLineParam(const std::u16string& commandLine);

// Asks the user through the VM window (message 1233) and returns the key
// chosen; the text stays registered while the window shows it.
LRESULT VmWnd_SendBtMsgBox(const WCHAR* text, UINT type);
