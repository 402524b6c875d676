// The window protocol between the application manager and the VM program:
// the message ids of the VM window, the run states it answers
// VM_CMD_GET_STATE with, and the start flags. The VM window, the VM threads
// that post its notices and the device tool that plays the manager all speak
// it, so the numbers are written here once.
#pragma once

#include <windows.h>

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

// The words of the trace line with which Moltra_VM refuses a start handed
// over to it while another MIDlet runs (the user is told in a box): the
// device tool's run reads the refusal from it.
constexpr const char* kVmStartRefusedTrace = "is not started: another MIDlet runs";

// Tests hold the VM program at two points of its end (utils/test_hold.h,
// scope kVmTestHoldScope): kVmTestHoldEnd, between its decision to end and
// its window's going, where a later start may hand its command line over;
// kVmTestHoldExit, after its window has gone and before the process ends,
// where a start finds no VM window but the program still runs.
constexpr const char16_t* kVmTestHoldScope = u"Moltra_VM";
constexpr const char16_t* kVmTestHoldEnd = u"End";
constexpr const char16_t* kVmTestHoldExit = u"Exit";
