// The VM program's main window: the window-side state its handlers share,
// and the calls other threads use to reach the window. The message protocol
// with the application manager is in vm_window_protocol.h.
#pragma once

#include <windows.h>
#include <aygshell.h>

#include "ovms.h"
#include "ovms_list.h"
#include "vm_window_protocol.h"

#include <optional>
#include <string>

// Window-side values, owned by the user-interface thread; the run control
// moves lVmState and fills suiteInfo and the running MIDlet id.
struct VmWndState {
    LONG lVmState = VM_VMSTATE_NONE;
    DWORD stopFlags = 0;
    OVMS_SuiteInfo suiteInfo{};
    int runningMidletId = -1;
    bool midletStartedInProcess = false;
    bool tckLoop = false;
    WPARAM textInputMode = 0;
    HWND modalDialog = nullptr;
    int screenOrientation = 17;
    bool sipShown = false;
    // A pen stroke began on the Canvas and has not ended yet.
    bool penDown = false;
    // The VM took the press of the last stroke.
    bool penPressTaken = false;
    // The lift (its lParam) of a stroke whose press the VM took, refused by
    // the paused VM: posted at the resume, or before the next stroke.
    std::optional<LPARAM> heldLift;
    SHACTIVATEINFO activation{};
    // Run control: the request being served and the one queued behind it.
    LPARAM startFlags = 0;
    int runResult = 0;
    bool hasFocus = false;
    bool restartPending = false;
    int nextSuiteId = 0;
    int nextMidletId = 0;
    LPARAM nextStartFlags = 0;
    // The window suspended the VM execution thread itself (before the
    // MIDlet's application events had started) and resumes it itself.
    bool windowSuspendedVmThread = false;
    DWORD savedActionMethod = 0;
    // The stop time-out of the stop request being served (0: none).
    UINT_PTR stopWatchdogTimer = 0;
    // The window was closed while a MIDlet ran: it goes once the MIDlet has
    // stopped.
    bool closeRequested = false;
    // Idle after a run of the manager's: watches for the manager's end
    // (0: not watching).
    UINT_PTR managerWatchTimer = 0;
    // The program has decided to end (its window is going): a command line
    // handed over now is left for the start that sent it, which runs it
    // itself once this process has ended.
    bool ending = false;
};
VmWndState& VmWnd_State();

// The running suite's record and ids (the MIDlet id is -1 before the first
// start). The window answers the suite list's VmWnd_IsRunningMidlet with them.
OVMS_SuiteInfo* GetRunningSuiteInfo();
void GetRunningIds(int* suiteId, int* midletId);

// After a change of the screen's orientation, tells the VM the size its
// display now has (below the window's top, above the shell's menu bar).
void VmWnd_CheckDisplaySize();

ATOM VmWnd_RegisterClass(const char16_t* className);
bool VmWnd_Create();
BOOL VmWnd_PostMessage(UINT message, WPARAM wParam, LPARAM lParam);
// Ends the program: marks it ending and posts WM_DESTROY to the window.
void VmWnd_End();
// After the message loop: destroys the window, if it is still there,
// without handling its WM_DESTROY a second time.
void VmWnd_Leave();
LRESULT VmWnd_SendMessage(UINT message, WPARAM wParam, LPARAM lParam);
HWND VmWnd_GetHandle();

// Fills the window-message table with the VM window's entries (WM_CREATE).
void VmWnd_FillMessageTable();

// Command line of message 1234 (own start or a second start).
LRESULT OnVmCommandLine(UINT message, WPARAM wParam, LPARAM lParam);
void VM_HandleDuplicateInstance(const std::u16string& commandLine);
// The Bluetooth partner of a test loop: empty or 12 characters.
const char* VM_GetBtPartner();
