// Run control of the VM window: the handlers that start, suspend, resume and
// stop a MIDlet, follow the VM control thread's notices, clean up at the end
// of a run and suspend the MIDlet when the window loses the focus.
#pragma once

#include <windows.h>

#include <cstdint>

// What the run control reads of and asks from the VM side beyond the VM
// threads and the command builders. The program installs them before its
// first run; a missing entry traces one line naming it and answers as noted.
struct VmRunHooks {
    // Last VM or application event code of the run (0 when missing).
    uint32_t (*vmStatus)();
    // What the VM start returned for the last run that reached it (0 when missing).
    int (*startResult)();
    // Forces the running VM to stop; the VM start then returns -11 (-1 when missing).
    int (*terminateVm)(int vmId);
    // Nonzero while the porting layer allows a suspend (1 when missing).
    int (*suspendAllowed)();
    // Tone sequencer and MIDI output, and the media players' pause count
    // (nothing when missing).
    void (*suspendMedia)();
    void (*resumeMedia)();
    void (*resetMediaPauseCount)();
};
// Copies the table; null members are unprovided.
void VmRun_SetHooks(const VmRunHooks& hooks);

// Window-message handlers (message, wParam, lParam).
LRESULT OnVmCmdStartMidlet(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnVmCmdStopMidlet(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnVmCmdSuspendMidlet(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnVmCmdResumeMidlet(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnVmNotifyStartMidlet(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnVmNotifyStopMidlet(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnVmNotifySuspendMidlet(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnVmNotifyResumeMidlet(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnVmNotifyVmPaintReady(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnKillFocus(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnSetFocus(UINT msg, WPARAM wParam, LPARAM lParam);

// The resume question after the focus came back to a suspended MIDlet.
LRESULT ShowResumeDialog();
// Thread timer of the user-interface thread, 2000 ms after a stop request.
void CALLBACK StopWatchdogTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

// A start asked for while a run goes on (lVmState not VM_VMSTATE_NONE).
// Another MIDlet, or the same one in the other storage mode, is queued and
// the running one is stopped; it starts when the run has ended. The running
// MIDlet itself is brought to the front, and with FrontAndRunAgain (a push
// start: the MIDlet does not listen for what it is started for) also queued
// to run again once it ends, unless it is still starting.
enum class SameMidlet { Front, FrontAndRunAgain };
void VmRun_QueueStart(int suiteId, int midletId, LPARAM flags, SameMidlet same);

// A program started to run a MIDlet of its command line, whose start could
// not even begin: tells the user with the program's box that the Java
// application could not be started, then ends the program (exit code 0).
void VmRun_EndFailedStart();

// Wait cursor while a MIDlet starts; restored at the process's end too.
void VmRun_ShowWaitCursor();
void VmRun_RestoreWaitCursor();
bool VmRun_WaitCursorShown();

// Registry place of the mouse action value that is 4001 while a MIDlet
// runs in the foreground.
constexpr const char16_t* kActionMethodKey = u"System\\State\\Quendal\\Mouse";
constexpr const char16_t* kActionMethodValue = u"ActionMethod";
constexpr DWORD kActionMethodMidlet = 4001;
