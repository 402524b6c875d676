// Pointers that a process passes in wParam to its own main window (the VM
// window's 1233 and 1234, the manager's 1224). Any process on the device may
// post to such a window, so a handler reads or frees such a pointer only when
// this process registered it here.
#pragma once

#include <windows.h>

// Registers pointer as a parameter of message; returns it as a WPARAM.
WPARAM OwnMessageParam_Add(UINT message, const void* pointer);
// True when this process registered param for message.
bool OwnMessageParam_Holds(UINT message, WPARAM param);
// Forgets param; true when it was registered.
bool OwnMessageParam_Take(UINT message, WPARAM param);
