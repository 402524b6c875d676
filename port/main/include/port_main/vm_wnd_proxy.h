// The manager's side of the VM window protocol: finding (or starting) the
// VM program, the queries it answers and the run requests of the lists.
#pragma once

#include "ovms.h"

#include <windows.h>

HWND VmWndProxy_FindVmWindow();
LRESULT VmWndProxy_GetState();
bool VmWndProxy_IsRunning();
bool VmWndProxy_IsSpecialMode();
bool VmWndProxy_StopMidlet();
bool VmWndProxy_GetRunningSuiteInfo(OVMS_SuiteInfo* out);
bool VmWndProxy_GetRunningIds(int* suiteId, int* midletId, int* special);
void VmWndProxy_KillOnExit();
void VmWndProxy_Init(bool asynchronous, bool withLogo);
// True while a VM started by the manager has not shown its window yet.
bool VmWndProxy_LaunchPending();
// Handler of VM_NOTIFY_CREATE_VM_PROCESS: a VM window announced itself, so
// the last launch is no longer under way.
LRESULT VmWndProxy_OnVmCreated(UINT msg, WPARAM wParam, LPARAM lParam);
// Waits for the launcher thread of the last start, at the program's end.
void VmWndProxy_Fini();

// Handler of AMS_LIST_RUN_MIDLET (wParam suite index << 16 | MIDlet id).
LRESULT AMS_OnAmsListRunMidlet(UINT msg, WPARAM wParam, LPARAM lParam);
