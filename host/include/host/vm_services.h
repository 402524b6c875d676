// Services of the VM side and of the porting layer that the host calls.
// Input, key table, display-size and refresh events go to the VM through
// its service API (km_service.h). The porting layer's editor and scroll-bar
// peers are not built yet: src/vm_services_standin.cpp gives
// them their least form and hands their calls to an observer the tests set.
#pragma once

#include <windows.h>

#include "km_service.h"
#include "ovms.h"

#include <string>
#include <vector>

// Test-run loader (host/jvm_midlet_loader.h): begins a test loop with its
// first test; negative when that cannot be loaded.
HRESULT JvmMidletLoader_BeginTckLoop(const std::u16string& jadFile, DWORD domainId);

// The native text editor of a MIDlet's text component, and the native scroll
// bar of its screens.
void ZvTextEditorCreate(void* component);
void ZvTextEditorDestroy(void* component);
HWND ZvScrollBarGetWindow();
// The editor window that last had the focus (null when none), and the reset
// of its focus, input-mode and composition state.
HWND ZvTextEditorGetFocusWindow();
void ZvTextEditorResetState();

// Test-run loader: the next test of a test loop (negative when there is none,
// E_FAIL while no loop is active), and the transient suite's record (1).
HRESULT JvmMidletLoader_NextTest();
int JvmMidletLoader_FillSuiteInfo(OVMS_SuiteInfo* record);
LRESULT ZvScrollBarOnGuiEvent(HWND vmWindow, UINT message, WPARAM wParam, LPARAM lParam);

// Stand-in only: while an observer is set, each call of the editor
// and scroll-bar peers above reaches it as "name arg arg", on
// the calling thread. Null (the program's state) keeps nothing.
using VmStandInCallObserver = void (*)(const char* call);
void VmStandIn_SetCallObserver(VmStandInCallObserver observer);
