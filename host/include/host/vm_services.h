// Services of the VM threads and of the run control that the host calls.
// Until the VM threads are built, src/vm_services_standin.cpp gives them
// their least working form: events are queued in-process and can be taken
// back one by one (KmStandIn_TakeEvent), and the application manager's
// window is looked up by its class.
#pragma once

#include <windows.h>

#include "ovms.h"

#include <string>
#include <vector>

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

// The screen as the VM window sees it: {screen width, screen height, 0,
// screen y of the window's client origin, screen width, screen height,
// desktop menu-bar rectangle left, top, right, bottom (empty without one)}.
void GetScreenLayout(int* layout, HWND window);
// Tells the VM its display changed size: 0, or -1 for a size below 1.
int KmNotifyDisplaySizeChanged(int width, int height);
// The native text editor of a MIDlet's text component, and the native scroll
// bar of its screens.
void ZvTextEditorCreate(void* component);
void ZvTextEditorDestroy(void* component);
HWND ZvScrollBarGetWindow();
// The editor window that last had the focus (null when none), and the reset
// of its focus, input-mode and composition state.
HWND ZvTextEditorGetFocusWindow();
void ZvTextEditorResetState();

// Registers the run's key table (27 entries) with the VM: 1 when taken.
struct KeyTableEntry;
int KmRegisterKeyTable(const KeyTableEntry* table, const void* extension);
// Asks the toolkit to redraw the current screen.
int KmPostGuiRefreshEvent();
// The device's direct key input, opened while the MIDlet has the focus.
void GxInput_Open();
void GxInput_Close();

// Test-run loader: the next test of a test loop (negative when there is none,
// E_FAIL while no loop is active), and the transient suite's record (1).
HRESULT JvmMidletLoader_NextTest();
int JvmMidletLoader_FillSuiteInfo(OVMS_SuiteInfo* record);
LRESULT ZvScrollBarOnGuiEvent(HWND vmWindow, UINT message, WPARAM wParam, LPARAM lParam);

// Stand-in only: the calls made to the services above since the last take,
// oldest first, as "name arg arg".
std::vector<std::string> VmStandIn_TakeCalls();
