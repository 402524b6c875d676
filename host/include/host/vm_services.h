// Services of the VM threads and of the run control that the host calls.
// Until the VM threads are built, src/vm_services_standin.cpp gives them
// their least working form: events are queued in-process and can be taken
// back one by one (KmStandIn_TakeEvent), and the application manager's
// window is looked up by its class.
#pragma once

#include <windows.h>

#include <string>

struct KmEvent {
    int type;  // 0 key, 1 pointer
    int kind;
    int a;     // key: key code; pointer: extra
    int b;     // key: character; pointer: x
    int c;     // pointer: y
};

// Queue one event for the VM execution thread; 1 when queued, 0 when not
// (kinds above 3 are refused).
int KmPostKeyEvent(int kind, int keyId, int character);
int KmPostPointerEvent(int kind, int extra, int x, int y);

// Stand-in only: the oldest queued event, removed; false when none is queued.
bool KmStandIn_TakeEvent(KmEvent* out);

// The application manager's main window (class "Moltra_AMS"), null when it
// does not run; AMS_PostMessage posts to it.
HWND AMS_GetWindow();
BOOL AMS_PostMessage(UINT message, WPARAM wParam, LPARAM lParam);

// Services of parts still to be built: each traces one line naming itself
// and returns its failure value.
HRESULT JvmMidletLoader_BeginTckLoop(const std::u16string& jadFile, DWORD domainId);
