// What a MIDlet run takes from the program above the porting layer: the
// program host's window-side services. (The VM wrapper's start and run
// control are in the same link group and are called directly, through
// km_service.h and mx_vm_start.h.) The program that owns the VM threads
// installs the tables before its first run; the control state machine and the
// execution side call through them. A missing entry is traced by name and
// answers its failure value, so a program that forgot one sees it at once.
#pragma once

#include "vm_control_command.h"

#include "mx_vm_start.h"

#include <windows.h>

struct OVMS_SuiteInfo;

// Handler of a window message of the VM window, run on its UI thread.
typedef LRESULT (*KveWindowMessageHandler)(UINT message, WPARAM wParam, LPARAM lParam);

// Each table below is one service of the program host. A slot the program
// leaves null is filled, when the tables are installed, with a stand-in that
// traces the missing entry by name ("[kve]<slot> not provided") and answers
// the failure value given with the slot; callers therefore call every slot
// as it is, and a test installs only what it needs.

// ---- Program host ----
struct KveProgramHost {
    // 1 (re)arms the window's 50 ms repaint timer, 0 kills it.
    void (*enableRepaintTimer)(int on);
    // The transient suite's launch block from the test-run loader: 1 on
    // success, with the run's protection domain in *domainId. Missing: 0.
    int (*prepareLaunch)(ZVT_MIDP_Application* app, int* domainId);
    void (*finishLaunch)(ZVT_MIDP_Application* app);
    // The running suite's trust value (above 0: trusted). Missing: 0.
    DWORD (*runningSuiteTrust)();
    // Posts to the application manager's window; dropped when none runs.
    // Missing: FALSE.
    BOOL (*postToManager)(UINT message, WPARAM wParam, LPARAM lParam);
    // Posts to the program's own VM window (run notices, window commands).
    // Missing: FALSE.
    BOOL (*postToVmWindow)(UINT message, WPARAM wParam, LPARAM lParam);
    // The test-run loader's lookup of the transient suite: 65535 when the
    // names are those of the loaded descriptor, else -1 (also when missing).
    int (*findTransientSuiteId)(const char* suiteName, const char* vendor);
    // Missing: 0 (no button).
    int (*messageBox)(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);
    // Nonzero while the program runs a test loop. Missing: 0.
    int (*testLoopMode)();
    // The running suite's record (all zero when none runs). Missing: null.
    const OVMS_SuiteInfo* (*runningSuiteInfo)();
};

// ---- Program host: the VM window's screen, full-screen policy and soft keys ----
struct KveScreenServices {
    // Missing: null (no window).
    HWND (*vmWindow)();
    // The MIDlet's full-screen request, and what the policy makes of it.
    // Missing: 0 (not full-screen, no bar shown).
    void (*fullScreenSetRequested)(int fullScreen);
    int (*fullScreenGetRequested)();
    int (*fullScreenIsFullScreen)();
    int (*fullScreenIsSoftKeyBarShown)();
    void (*softKeyBarShow)(int show);
    // Label of soft key 401 or 402, unless the bar is locked.
    void (*softKeyBarSetKeyUnlessLocked)(int buttonId, const WCHAR* label);
    // The GameCanvas key-state bits of the keys held or pressed since the
    // previous call. Missing: 0.
    int (*gameKeyStates)();
};

// ---- VM window, for the platform requests and the porting layer's messages ----
struct KveWindowMessages {
    // Registers a window message of the VM window by name (the same name
    // constant gives the same id): its id, or 0xFFFFFFFF when none is left
    // (also when missing).
    UINT (*registerWindowMessage)(const char* name, KveWindowMessageHandler handler);
    // Switches the trace of a registered message on (1) or off (0); false
    // for an unknown id (also when missing).
    bool (*setWindowMessageTraced)(UINT message, int traced);
    // Sends to the VM window and waits until its thread has answered.
    // Missing: 0.
    LRESULT (*sendToVmWindow)(UINT message, WPARAM wParam, LPARAM lParam);
    // The VM window's VM state (VM_VMSTATE_RUN while a MIDlet runs); the
    // window itself is KveScreenServices::vmWindow. Missing: VM_VMSTATE_NONE.
    LONG (*vmWindowState)();
    // Messages other programs post by a device-wide id: enters the id (from
    // RegisterWindowMessageW) with its name and handler unless the VM
    // window's table has it already.
    void (*enterWindowMessage)(UINT message, const char* name, KveWindowMessageHandler handler);
};

// ---- Program host: what the native UI peers use of the soft-key bar ----
struct KveSoftKeyBar {
    // Missing: 0.
    int (*softKeyBarHeight)();
    // 1 keeps the Java side's labels off the keys, 0 lets them on again.
    void (*softKeyBarSetLocked)(int locked);
    // Label and command of key 401 or 402; an empty label disables the key.
    // Missing: 0.
    int (*softKeyBarSetKey)(int buttonId, int command, const WCHAR* label);
    // takeOver 1: the key's presses and releases reach the focus window.
    // Missing: 0.
    LRESULT (*softKeyBarOverrideKey)(UINT virtualKey, int takeOver);
    // Command of button 401 / 402, or of the soft key VK_F1 / VK_F2; -1 else
    // (also when missing).
    int (*softKeyBarCommandById)(int buttonId);
    int (*softKeyBarCommandByKey)(UINT virtualKey);
    // Height of the desktop's menu bar. Missing: 0.
    int (*desktopMenuBarHeight)();
};

// ---- Program host: the Bluetooth layer's questions and the test loop's partner ----
struct KveBluetoothQuestions {
    // Shows the question in the VM window's message box with the style and
    // waits for the user: the button (6 Yes). Missing: 0 (no answer).
    LRESULT (*btMessageBox)(const WCHAR* text, UINT type);
    // The test loop's Bluetooth partner: 12 hexadecimal characters, or ""
    // (also when missing).
    const char* (*btTestPartner)();
};

// ---- Suite storage ----
struct KveSuiteStorage {
    // Install work carried out in the VM process (commands 9 and 10).
    // Missing: -1.
    int (*dispatchInstall)(const VmControlCommand* command);
};

struct KveRunServices {
    KveProgramHost host;
    KveScreenServices screen;
    KveWindowMessages windowMessages;
    KveSoftKeyBar softKeys;
    KveBluetoothQuestions bluetooth;
    KveSuiteStorage storage;
};

// Copies the tables; null slots get their "not provided" stand-ins.
void kve_setRunServices(const KveRunServices& services);
// Every slot is set (with the stand-ins until the program installs its own).
const KveRunServices& kve_runServices();
// The VM window (screen.vmWindow): null when none runs or none is provided.
HWND kve_vmWindow();

// Registers the control state machine and the execution side with the two
// VM threads (kjava_setVmThreadHandlers); the test-loop flag is read through
// the run services.
void kve_installVmThreadHandlers();
