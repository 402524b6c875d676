// The two VM threads of a MIDlet run, their receive loops, the control
// thread's one-shot timers and the listener that turns the control thread's
// notices into VM window messages.
#pragma once

#include "vm_control_command.h"

#include <windows.h>

#include <atomic>

// What the two threads hand their messages to: the control state machine
// and the execution side of a run. Installed before a run starts.
struct KJavaVmThreadHandlers {
    // Execution thread, mailbox 4: one command; 2 when the run is over.
    int (*execHandleCommand)(const VmControlCommand* command);
    // Control thread, mailbox 3: reset of the control state at the thread's
    // start and end, and the three message kinds. controlHandleCommand
    // answers 2 when the run has terminated.
    void (*controlReset)();
    int (*controlHandleCommand)(const VmControlCommand* command);
    void (*controlKeyEvent)(int action, int keyCode, int character);
    void (*controlOnTimer)(int timerId);
    // Nonzero while the program runs a test loop: the execution thread then
    // outlives the run and waits on its mailbox until it is ended.
    int (*testLoopMode)();
    // Posts the threads' notices to the program's VM window.
    BOOL (*postToVmWindow)(UINT message, WPARAM wParam, LPARAM lParam);
};
// Copies the table; null members are skipped (their messages are dropped).
void kjava_setVmThreadHandlers(const KJavaVmThreadHandlers& handlers);

// Run state read by the VM window and the graphics layer; written by the
// listener and by the thread start and end.
extern std::atomic<LONG> kjava_vmThreadRunning;  // the VM has started
extern std::atomic<LONG> kjava_vmThreadPaused;
// The execution thread's handle; the window suspends, resumes and
// prioritises it.
extern HANDLE kjava_vmExecThread;

// UI thread, at the start of a run: storage roots, the six mailboxes and the
// execution thread. 0, or -1 when the mailboxes or the thread could not be
// made (nothing runs then).
int kjava_startVmExecThread();
// UI thread, right after: lets the previous run's control thread end, starts
// a new one, waits until it is ready (or has ended) and posts the start
// command of (suiteId, midletId) to it.
void kjava_startVmControlThread(int suiteId, int midletId);
// UI thread, on the run's stop notice: ends the execution thread, closes the
// mailboxes (queued messages are dropped) and clears the run state.
void kjava_killVmThread();

DWORD WINAPI kjava_vmControlThreadProc(LPVOID);
DWORD WINAPI kjava_vmExecThreadProc(LPVOID);

// The control thread's listener: 1 resumed or started, 2 paused, 3 ended,
// 4 first frame ready; each may post its VM window message.
void kjava_vmStateCallback(int code);

// One-shot timer of the control thread: after ms its id (1 suspend time-out,
// 2 stop time-out) arrives in mailbox 3 as a kind-2 message. 1 when the
// timer exists, 0 when it could not be created.
enum : int { OV_TIMER_SUSPEND = 1, OV_TIMER_STOP = 2 };
int OVTimerStart(int ms, int id);
int kjava_startTimer(int ms, int id);
void CALLBACK OVTimerHandler(UINT timerId, UINT msg, DWORD_PTR id, DWORD_PTR, DWORD_PTR);
