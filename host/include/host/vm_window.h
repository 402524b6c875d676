// The VM program's main window: the message protocol with the application
// manager, the window-side state its handlers share, and the calls other
// threads use to reach the window.
#pragma once

#include <windows.h>
#include <aygshell.h>

#include "ovms.h"
#include "ovms_list.h"

#include <string>

enum VmWndMessage : UINT {
    VM_NOTIFY_CREATE_VM_PROCESS = 1124,
    VM_CMD_KILL_VM_PROCESS = 1125,
    VM_NOTIFY_KILL_VM_PROCESS = 1126,
    VM_CMD_START_MIDLET = 1127,
    VM_NOTIFY_START_MIDLET = 1128,
    VM_CMD_SUSPEND_MIDLET = 1129,
    VM_NOTIFY_SUSPEND_MIDLET = 1130,
    VM_CMD_RESUME_MIDLET = 1131,
    VM_NOTIFY_RESUME_MIDLET = 1132,
    VM_CMD_STOP_MIDLET = 1133,
    VM_NOTIFY_STOP_MIDLET = 1134,
    VM_CMD_GET_STATE = 1135,
    AMS_CMD_GET_SPECIAL_MODE = 1136,
    VM_CMD_GET_SPECIAL_MODE = 1137,
    VM_CMD_SET_SPECIAL_MODE = 1138,
    VM_CMD_GET_RUNNING_VENDOR_SUITE_CLASS = 1139,
    VM_CMD_GET_RUNNING_SUITE_ID_MIDLET_ID_SPECIAL = 1140,
    VM_CMD_GET_RUNNING_MIDLET_SUITE_INFO = 1141,
    MAIN_EVENT_GUI = 1224,
    MAIN_EVENT_TEXT_INPUT = 1225,
    VM_NOTIFY_APPSTARTED = 1227,
    VM_NOTIFY_APPDESTORYED = 1228,
    VM_NOTIFY_VMPAINTREADY = 1229,
    WM_SET_MODAL_DIALOG = 1230,
    WM_CLOSE_MSGBOX = 1231,
    WM_SHOW_BT_MSGBOX = 1233,
    VM_COMMAND_LINE = 1234,
};

enum VmState : LONG {
    VM_VMSTATE_NONE = 0,
    VM_VMSTATE_RUN = 1,
    VM_VMSTATE_SUSPEND = 2,
    VM_VMSTATE_BF_RUN = 3,
    VM_VMSTATE_BF_RESUME = 4,
    VM_VMSTATE_BF_SUSPEND = 5,
    VM_VMSTATE_BF_STOP = 6,
};

// Start flags (lParam of VM_CMD_START_MIDLET).
constexpr LPARAM VM_START_SPECIAL = 1;
constexpr LPARAM VM_START_FROM_AMS = 2;
constexpr LPARAM VM_START_TESTRUN = 8;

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
};
VmWndState& VmWnd_State();

// The running suite's record and ids (the MIDlet id is -1 before the first
// start). The window answers the suite list's VmWnd_IsRunningMidlet with them.
OVMS_SuiteInfo* GetRunningSuiteInfo();
void GetRunningIds(int* suiteId, int* midletId);

// After a change of the screen's orientation, tells the VM the size its
// display now has (below the window's top, above the shell's menu bar).
void VmWnd_CheckDisplaySize();
// The screen as the VM window sees it: {screen width, screen height, 0,
// screen y of the window's client origin, screen width, screen height,
// desktop menu-bar rectangle left, top, right, bottom (empty without one)}.
void GetScreenLayout(int* layout, HWND window);

ATOM VmWnd_RegisterClass(const char16_t* className);
bool VmWnd_Create();
BOOL VmWnd_PostMessage(UINT message, WPARAM wParam, LPARAM lParam);
LRESULT VmWnd_SendMessage(UINT message, WPARAM wParam, LPARAM lParam);
HWND VmWnd_GetHandle();

// Fills the window-message table with the VM window's entries (WM_CREATE).
void VmWnd_FillMessageTable();

// Command line of message 1234 (own start or a second start).
LRESULT OnVmCommandLine(UINT message, WPARAM wParam, LPARAM lParam);
void VM_HandleDuplicateInstance(const std::u16string& commandLine);
// The Bluetooth partner of a test loop: empty or 12 characters.
const char* VM_GetBtPartner();
