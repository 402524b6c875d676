#include "kjava_vm_thread.h"

#include "kjava_fs.h"
#include "kjava_mbox.h"
#include "kjava_os.h"
#include "ovms_vm.h"
#include "vm_window_protocol.h"

#include "utils/thread_check.h"
#include "utils/trace_log.h"

#include <mmsystem.h>

std::atomic<LONG> kjava_vmThreadRunning{0};
std::atomic<LONG> kjava_vmThreadPaused{0};
HANDLE kjava_vmExecThread = nullptr;

namespace {

constexpr int kVmThreadPriority = THREAD_PRIORITY_NORMAL;
constexpr DWORD kPreviousControlEndWaitMs = 3000;
constexpr int kRunOver = 2;

KJavaVmThreadHandlers g_handlers{};

// The last run's control thread, kept until the next start: it resets the
// control state (and with it the listener) as it ends.
HANDLE g_controlThread = nullptr;

// The control thread's ready event. The starter closes it only once the
// thread has set it or has ended.
std::atomic<HANDLE> g_readyEvent{nullptr};

void SetReady()
{
    if (HANDLE event = g_readyEvent.load())
        SetEvent(event);
}

void Post(UINT message)
{
    if (g_handlers.postToVmWindow)
        g_handlers.postToVmWindow(message, 0, 0);
}

}  // namespace

void kjava_setVmThreadHandlers(const KJavaVmThreadHandlers& handlers)
{
    g_handlers = handlers;
}

// ---- Threads -------------------------------------------------------------------------

int kjava_startVmExecThread()
{
    kjava_createStorageRoots();
    kjava_vmThreadRunning.store(0);
    kjava_vmThreadPaused.store(0);
    if (kjava_mbox_createAll() != 0) {
        TraceLog_PrintfA(TRACE_ERROR, "kjava_startVmExecThread", __LINE__, false, false,
                         "mailboxes could not be created, err=%u\n", static_cast<unsigned>(GetLastError()));
        return -1;
    }
    if (kjava_vmExecThread) {
        // The previous run's thread has ended or is ending; only the handle goes.
        CloseHandle(kjava_vmExecThread);
        kjava_vmExecThread = nullptr;
    }
    HANDLE thread = kjava_createThread(kjava_vmExecThreadProc, nullptr, kVmThreadPriority, 0);
    if (!thread) {
        TraceLog_PrintfA(TRACE_ERROR, "kjava_startVmExecThread", __LINE__, false, false,
                         "CreateThread() failed, err=%u\n", static_cast<unsigned>(GetLastError()));
        kjava_mbox_closeAll();
        return -1;
    }
    kjava_vmExecThread = thread;
    kjava_resumeThread(thread);
    return 0;
}

void kjava_startVmControlThread(int suiteId, int midletId)
{
    // The previous control thread's last reset must not fall into this run
    // (it would clear the listener the start request records). It has left
    // its loop once its run ended or the mailboxes were closed.
    if (HANDLE previous = g_controlThread) {
        g_controlThread = nullptr;
        if (kjava_waitForObject(previous, kPreviousControlEndWaitMs) != 0)
            TraceLog_PrintfA(TRACE_ERROR, "kjava_startVmControlThread", __LINE__, false, false,
                             "previous control thread still running\n");
        CloseHandle(previous);
    }
    HANDLE readyEvent = kjava_createEvent();
    g_readyEvent.store(readyEvent);
    if (readyEvent)
        ResetEvent(readyEvent);

    HANDLE thread = kjava_createThread(kjava_vmControlThreadProc, nullptr, kVmThreadPriority, 0);
    if (thread) {
        kjava_resumeThread(thread);
        // The thread resets the control state before it is ready; the start
        // request goes only after that, however long a busy system takes to
        // run the new thread, or once the thread has ended.
        if (readyEvent) {
            HANDLE readyOrEnded[2] = {readyEvent, thread};
            WaitForMultipleObjects(2, readyOrEnded, FALSE, INFINITE);
        }
    } else {
        TraceLog_PrintfA(TRACE_ERROR, "kjava_startVmControlThread", __LINE__, false, false,
                         "CreateThread() failed, err=%u\n", static_cast<unsigned>(GetLastError()));
    }
    ovms_vm_startMidlet(suiteId, midletId, kjava_vmStateCallback);

    g_readyEvent.store(nullptr);
    if (readyEvent)
        CloseHandle(readyEvent);
    g_controlThread = thread;
}

void kjava_killVmThread()
{
    if (HANDLE thread = kjava_vmExecThread) {
        kjava_vmExecThread = nullptr;
        // Takes effect at the thread's next wait (normally on its empty
        // mailbox), never while it holds the VM event lock or a mailbox lock.
        TerminateThread(thread, 0);
        CloseHandle(thread);
    }
    kjava_mbox_closeAll();
    kjava_vmThreadRunning.store(0);
    kjava_vmThreadPaused.store(0);
}

DWORD WINAPI kjava_vmControlThreadProc(LPVOID)
{
    if (g_handlers.controlReset)
        g_handlers.controlReset();
    SetReady();
    for (;;) {
        VmMailboxMessage* message = nullptr;
        if (kjava_mbox_receive(KJAVA_MBOX_CONTROL, &message) != 0)
            break;  // mailboxes closed
        if (!message)
            continue;
        int answer = 0;
        switch (message->kind) {
        case VM_MSG_COMMAND:
            if (g_handlers.controlHandleCommand)
                answer = g_handlers.controlHandleCommand(VmMessageCommand(message));
            break;
        case VM_MSG_KEY:
            if (g_handlers.controlKeyEvent) {
                const VmKeyRequest* key = VmMessageKey(message);
                g_handlers.controlKeyEvent(key->action, key->keyCode, key->character);
            }
            break;
        case VM_MSG_TIMER:
            if (g_handlers.controlOnTimer)
                g_handlers.controlOnTimer(*VmMessageTimerId(message));
            break;
        default: break;
        }
        kjava_mbox_freeMessage(message);
        if (answer == kRunOver)
            break;
    }
    if (g_handlers.controlReset)
        g_handlers.controlReset();
    return 0;
}

DWORD WINAPI kjava_vmExecThreadProc(LPVOID)
{
    // Debug builds check that the window's side is never run from here.
    ThreadRoleScope role(ThreadRole::VmExecution);
    for (;;) {
        VmMailboxMessage* message = nullptr;
        if (kjava_mbox_receive(KJAVA_MBOX_EXEC, &message) != 0)
            return 0;  // mailboxes closed
        if (!message)
            continue;
        if (message->kind == VM_MSG_COMMAND && g_handlers.execHandleCommand) {
            int answer = g_handlers.execHandleCommand(VmMessageCommand(message));
            bool testLoop = g_handlers.testLoopMode && g_handlers.testLoopMode();
            if (answer == kRunOver && !testLoop) {
                kjava_mbox_freeMessage(message);
                return 0;
            }
        }
        kjava_mbox_freeMessage(message);
    }
}

// ---- Listener ------------------------------------------------------------------------------

void kjava_vmStateCallback(int code)
{
    switch (code) {
    case 1:
        kjava_vmThreadRunning.store(1);
        if (kjava_vmThreadPaused.exchange(0))
            Post(VM_NOTIFY_RESUME_MIDLET);
        break;
    case 2:
        kjava_vmThreadPaused.store(1);
        Post(VM_NOTIFY_SUSPEND_MIDLET);
        break;
    case 3:
        kjava_vmThreadRunning.store(0);
        kjava_vmThreadPaused.store(0);
        Post(VM_NOTIFY_STOP_MIDLET);
        break;
    case 4:
        kjava_vmThreadRunning.store(1);
        if (!kjava_vmThreadPaused.load())
            Post(VM_NOTIFY_START_MIDLET);
        break;
    default: break;
    }
}

// ---- Timers of the control thread -------------------------------------------------------------

int OVTimerStart(int ms, int id)
{
    UINT timer = timeSetEvent(static_cast<UINT>(ms), 10, OVTimerHandler, static_cast<DWORD_PTR>(id),
                              TIME_ONESHOT | TIME_CALLBACK_FUNCTION);
    TraceLog_PrintfA(TRACE_ERROR, "OVTimerStart", __LINE__, false, false, "SetTimer() creates uTimerID = %d \n",
                     static_cast<int>(timer));
    return timer ? 1 : 0;
}

int kjava_startTimer(int ms, int id)
{
    return OVTimerStart(ms, id);
}

void CALLBACK OVTimerHandler(UINT timerId, UINT, DWORD_PTR id, DWORD_PTR, DWORD_PTR)
{
    // A one-shot timer is gone once it has fired; the kill only makes sure.
    MMRESULT killed = timeKillEvent(timerId);
    TraceLog_PrintfA(TRACE_ERROR, "OVTimerHandler", __LINE__, false, false, "call KillTimer(%d), bRet = %d\n",
                     static_cast<int>(timerId), killed == TIMERR_NOERROR ? 1 : 0);
    VmMailboxMessage* message = nullptr;
    kjava_mbox_allocMessage(VM_MSG_TIMER, &message);
    if (!message)
        return;
    *VmMessageTimerId(message) = static_cast<int16_t>(id);
    kjava_mbox_post(KJAVA_MBOX_CONTROL, message);
}
