// The Bluetooth utility library ("bthutil.dll"): the radio mode. Programs
// load the library and bind its two functions by ordinal.
#pragma once

#include <windef.h>

#define BTH_POWER_OFF 0
#define BTH_CONNECTABLE 1
#define BTH_DISCOVERABLE 2

#define BTHUTIL_ORDINAL_SETMODE 1
#define BTHUTIL_ORDINAL_GETMODE 2

// The named event that is set when the stack runs after the radio was
// switched on (it is reset when the radio goes off).
#define BTH_NAMEDEVENT_STACK_INITED u"system/events/bluetooth/StackInitialized"

// 0 or a Win32 error code.
typedef int(WINAPI* PFN_BTHSETMODE)(DWORD dwMode);
typedef int(WINAPI* PFN_BTHGETMODE)(DWORD* pdwMode);
