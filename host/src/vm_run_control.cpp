/*
 * Takes one MIDlet run at a time through start, suspend, resume and stop, as handlers of the VM
 * window's messages. A command handler puts lVmState into an in-between state and asks the VM to
 * act; a later notice settles the state, and commands that come too early are queued, deferred or
 * refused. Focus changes feed the same commands: losing the focus posts a suspend, and regaining
 * it asks the user whether to resume or stop. The stop notice releases what the run held, tells
 * the manager, and then starts a queued MIDlet, ends the program or leaves it idle under a watch
 * timer.
 */
#include "host/vm_run_control.h"

#include "gdi_gfx.h"
#include "host/ams_window.h"
#include "host/key_input.h"
#include "host/vm_msg_box.h"
#include "host/vm_screen.h"
#include "host/vm_services.h"
#include "host/vm_window.h"
#include "kjava_fs.h"
#include "kjava_vm_thread.h"
#include "mx_vm_start.h"
#include "ovms_list.h"
#include "ovms_vm.h"
#include "utils/locale_mgr.h"
#include "utils/not_provided.h"
#include "utils/ov_dialog.h"
#include "utils/reg_util.h"
#include "utils/soft_key_bar.h"
#include "utils/start_trace.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"
#include "utils/wnd_msg_table.h"
#include "zv_system.h"

#include <aygshell.h>
#include <winuser.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace {

constexpr UINT kStrResumeQuestion = 1211;
constexpr UINT kStrJavaQuestion = 1472;
constexpr UINT kStrJava = 2522;
constexpr UINT kStrStartFailed = 2528;
constexpr UINT kEditorResumeMessage = 5171;
constexpr UINT_PTR kBacklightTimer = 2;
constexpr UINT kBacklightPeriodMs = 2000;
constexpr UINT kStopWatchdogMs = 2000;
// How often an idle program started by the manager looks for it.
constexpr UINT kManagerWatchMs = 1000;
constexpr DWORD kSuspendTimeoutMs = 10000;
constexpr int kRunResultInvalidIds = -4;
constexpr int kScreenLandscape = 16;
// The stop flags: the manager is to close itself, to come to the front, to
// be told of the end of the run. The kill request's flag asks that the end
// go unreported (the stop key's sets it too, with "close").
constexpr DWORD kStopFlagClose = 0x01;
constexpr DWORD kStopFlagFront = 0x04;
constexpr DWORD kStopFlagNotify = 0x08;
constexpr DWORD kStopFlagKill = 0x10;
constexpr DWORD kStopNotifyClose = 0x01;
constexpr DWORD kStopNotifyFront = 0x04;
constexpr DWORD kStopNotifyFailed = 0x20;

// Null until VmRun_SetHooks; the helpers below test each hook and fall back when it is missing.
VmRunHooks g_hooks{};

void TraceMissingHook(const char* name)
{
    static std::mutex lock;
    static std::set<std::string> traced;
    std::lock_guard<std::mutex> guard(lock);
    // insert reports true for a new name alone, so a missing hook is reported once per process,
    // whichever thread meets it first.
    if (traced.insert(name).second)
        ReportNotProvided("VmRun", name);
}

uint32_t VmStatus()
{
    if (g_hooks.vmStatus)
        return g_hooks.vmStatus();
    TraceMissingHook("GetZvVmStatus");
    // 0 is below 20, so without the hook a suspend freezes the VM thread instead of asking the VM
    // to suspend itself.
    return 0;
}

int StartResult()
{
    if (g_hooks.startResult)
        return g_hooks.startResult();
    TraceMissingHook("kjava_vmStartResult");
    // A missing hook counts as a good start, so the end of the run is not taken for a failure on
    // its account.
    return MX_VM_START_OK;
}

void TerminateVm()
{
    if (g_hooks.terminateVm)
        g_hooks.terminateVm(1);
    else
        TraceMissingHook("KmVmTerminate");
}

bool SuspendAllowed()
{
    if (g_hooks.suspendAllowed)
        return g_hooks.suspendAllowed() != 0;
    TraceMissingHook("kjava_suspendAllowed");
    return true;
}

void CallMediaHook(void (*hook)(), const char* name)
{
    if (hook)
        hook();
    else
        TraceMissingHook(name);
}

HWND Window()
{
    return VmWnd_GetHandle();
}

// The window handle with bit 0 set also brings the window's owned windows forward.
void BringToFront()
{
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(Window()) | 1));
}

bool IsPortrait()
{
    return VmWnd_State().screenOrientation != kScreenLandscape;
}

std::u16string MidletName(const OVMS_SuiteInfo& info)
{
    std::u16string name;
    // The name may fill its whole array without a terminating zero, so strnlen bounds the read.
    StringUtil::Utf8StringToWString(std::string(info.name, strnlen(info.name, sizeof info.name)), name);
    return name;
}

// ---- Backlight and mouse action while a MIDlet runs in the foreground ----

void CALLBACK BacklightTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"EVT_SecUserActiveEvent");
    if (event == nullptr)
        return;
    // The pulse releases the threads waiting at this moment and leaves the event unsignalled, so
    // nothing has to reset it.
    PulseEvent(event);
    CloseHandle(event);
}

void StartBacklightTimer()
{
    if (RegUtil::GetSettingDword(SettingName::kBackLightAlways) == 1)
        SetTimer(Window(), kBacklightTimer, kBacklightPeriodMs, BacklightTimerProc);
}

void StopBacklightTimer()
{
    // Also called when no timer was set, as when the setting is off; KillTimer then just fails.
    KillTimer(Window(), kBacklightTimer);
}

// A program that the manager started stays resident for its next run; once
// the manager is gone (closed while its MIDlet ran, or ended otherwise) no
// run can come, so the idle program ends.
void CALLBACK ManagerWatchTimerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    VmWndState& s = VmWnd_State();
    // A tick of a timer that is no longer the recorded one stops that timer and must not touch the
    // current watch.
    if (id != s.managerWatchTimer) {
        KillTimer(nullptr, id);
        return;
    }
    if (s.lVmState != VM_VMSTATE_NONE) {
        // A new run; its end starts the watch again.
        KillTimer(nullptr, id);
        s.managerWatchTimer = 0;
        return;
    }
    if (FindWindowW(u"Moltra_AMS", nullptr) != nullptr)
        return;
    KillTimer(nullptr, id);
    s.managerWatchTimer = 0;
    TraceLog_PrintfA(TRACE_INFO, "ManagerWatchTimerProc", __LINE__, false, false,
                     "the manager is gone; the idle program ends\n");
    VmWnd_End();
}

void WatchManager()
{
    VmWndState& s = VmWnd_State();
    // A timer without a window gets its id from SetTimer, so the id is kept for comparison. If
    // SetTimer fails the field stays 0, and the next idle end tries again.
    if (s.managerWatchTimer == 0)
        s.managerWatchTimer = SetTimer(nullptr, 0, kManagerWatchMs, ManagerWatchTimerProc);
}

void CancelStopWatchdog()
{
    VmWndState& s = VmWnd_State();
    // KillTimer does not take back a WM_TIMER already in the queue, which is why the timer
    // procedure compares its id with this field too.
    if (s.stopWatchdogTimer != 0)
        KillTimer(nullptr, s.stopWatchdogTimer);
    s.stopWatchdogTimer = 0;
}

void SetForegroundActionMethod()
{
    VmWndState& s = VmWnd_State();
    DWORD saved = 0;
    // A value that cannot be read is saved as 0, and RestoreActionMethod then writes 0. Calls must
    // alternate with the restore: a second one in a row would save the MIDlet's own setting over
    // the device's.
    if (!RegUtil::GetDword(HKEY_LOCAL_MACHINE, kActionMethodKey, kActionMethodValue, &saved))
        saved = 0;
    s.savedActionMethod = saved;
    RegUtil::SetDword(HKEY_LOCAL_MACHINE, kActionMethodKey, kActionMethodValue, kActionMethodMidlet, true);
}

void RestoreActionMethod()
{
    RegUtil::SetDword(HKEY_LOCAL_MACHINE, kActionMethodKey, kActionMethodValue, VmWnd_State().savedActionMethod,
                      true);
}

void DestroyChildWindows()
{
    HWND child = GetWindow(Window(), GW_CHILD);
    while (child != nullptr) {
        // The sibling is fetched first, because a destroyed window can no longer lead to the next
        // one.
        HWND next = GetWindow(child, GW_HWNDNEXT);
        DestroyWindow(child);
        child = next;
    }
}

void Defer(UINT trigger, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The command waits in the main window's deferred list under the notice it depends on, such as
    // a suspend during a start under VM_NOTIFY_START_MIDLET.
    DeferredPostList::Add(MainWnd_DeferredPosts(), trigger, PostedMessage{Window(), msg, wParam, lParam});
}

// Focus-change kind: 0 the native editor is involved, 1 the focus comes
// back from elsewhere while the editor is active, 2 a system question box
// is up, 3 an ordinary change.
int FocusKind(bool gaining, HWND other)
{
    const VmWndState& s = VmWnd_State();
    // In mode 1 any loss of the focus is kind 0. A gain is kind 0 when it comes from the editor's
    // own window, and kind 1 when it comes from another window or from none.
    if (s.textInputMode == 1) {
        if (!gaining)
            return 0;
        return other != nullptr && other == ZvTextEditorGetFocusWindow() ? 0 : 1;
    }
    const int box = VmMsgBox_GetType();
    // No box (0) and the information box (4) count as an ordinary change; a yes/no box (1) gives
    // 2, so the focus it takes does not suspend the MIDlet.
    return box == 0 || box == 4 ? 3 : 2;
}

// ---- Wait cursor ----

struct WaitCursor {
    HCURSOR wait = nullptr;
    HCURSOR previous = nullptr;
    bool shown = false;
};
WaitCursor g_cursor;

}  // namespace

void VmRun_SetHooks(const VmRunHooks& hooks)
{
    // The whole set is replaced, so passing an empty VmRunHooks takes every hook out again.
    g_hooks = hooks;
}

namespace {

void TellStartFailed()
{
    MoltraMessageBox(Window(), LocaleMgr_LoadStr(kStrStartFailed), LocaleMgr_LoadStr(kStrJava), 0);
}

}  // namespace

void VmRun_EndFailedStart()
{
    // The user is told first, while the window that owns the box is still there.
    TellStartFailed();
    VmWnd_End();
}

void VmRun_ShowWaitCursor()
{
    // A second call must not save the wait cursor itself as the one to restore.
    if (g_cursor.shown)
        return;
    if (g_cursor.wait == nullptr)
        g_cursor.wait = LoadCursorW(nullptr, IDC_WAIT);
    g_cursor.previous = SetCursor(g_cursor.wait);
    g_cursor.shown = true;
}

void VmRun_RestoreWaitCursor()
{
    if (!g_cursor.shown)
        return;
    SetCursor(g_cursor.previous);
    g_cursor.shown = false;
}

bool VmRun_WaitCursorShown()
{
    return g_cursor.shown;
}

// ---- Start ----

void VmRun_QueueStart(int suiteId, int midletId, LPARAM flags, SameMidlet same)
{
    VmWndState& s = VmWnd_State();
    // The ids are compared together with the special mode, since a change of mode reopens the
    // suite list. A full match means the wanted MIDlet is already the current one, so it is
    // brought to the front and not stopped.
    if (suiteId == s.suiteInfo.suiteId && midletId == s.runningMidletId &&
        (flags & VM_START_SPECIAL) == kjava_getSpecialMode()) {
        BringToFront();
        // A MIDlet that has started is past opening what it listens on; run
        // again once it ends, it takes what it was asked to start for.
        if (same == SameMidlet::FrontAndRunAgain && s.lVmState != VM_VMSTATE_BF_RUN) {
            TraceLog_PrintfA(TRACE_INFO, "VmRun_QueueStart", __LINE__, false, true,
                             "suite %d MIDlet %d runs; it is started again when this run ends", suiteId, midletId);
            s.restartPending = true;
            s.nextSuiteId = suiteId;
            s.nextMidletId = midletId;
            s.nextStartFlags = flags;
        }
        return;
    }
    // The request is stored before the stop is posted; OnVmNotifyStopMidlet finds it and posts the
    // start. There is one slot, so a later request replaces an earlier one. The two zeros leave
    // the stop flags as they are.
    s.restartPending = true;
    s.nextSuiteId = suiteId;
    s.nextMidletId = midletId;
    s.nextStartFlags = flags;
    VmWnd_PostMessage(VM_CMD_STOP_MIDLET, 0, 0);
}

LRESULT OnVmCmdStartMidlet(UINT, WPARAM wParam, LPARAM lParam)
{
    VmWndState& s = VmWnd_State();
    s.screenOrientation = GetScreenRotationMode();
    // The low 16 bits are the suite and the high 16 the MIDlet: 0x00020005 is MIDlet 2 of suite 5,
    // and -1 gives suite 65535 and MIDlet -1.
    const int suiteId = static_cast<int>(wParam & 0xFFFF);
    // The MIDlet id is signed: a test loop's next start (wParam -1) asks for
    // MIDlet -1, which the loader's suite always passes.
    const int midletId = static_cast<int16_t>((wParam >> 16) & 0xFFFF);

    // A run in any state, even one that is stopping, is not started over; the request is queued
    // behind it.
    if (s.lVmState != VM_VMSTATE_NONE) {
        VmRun_QueueStart(suiteId, midletId, lParam, SameMidlet::Front);
        return 1;
    }

    // True from the second start in this process on; the first adds its steps to the trace as it
    // stands.
    if (s.midletStartedInProcess)
        StartTrace_Begin();
    StartTrace_Step("start request");
    s.runningMidletId = midletId;
    s.startFlags = lParam;
    // The list is closed before the mode changes and opened after it, so that it is not used
    // across two modes.
    if ((lParam & VM_START_SPECIAL) != kjava_getSpecialMode()) {
        cOvmsList::Fini();
        kjava_setSpecialMode(static_cast<int>(lParam & VM_START_SPECIAL));
        cOvmsList::Init();
    }

    s.restartPending = false;
    // The type alone does not prove that a window exists, because it is set before the box is
    // attached.
    if (VmMsgBox_GetType() != 0 && VmMsgBox_GetWindow() != nullptr) {
        DestroyWindow(VmMsgBox_GetWindow());
        VmMsgBox_Reset();
    }

    s.runResult = 0;
    // Set before the checks below: a run that ends while still in this state is what TakeRunEnd
    // counts as a failed start.
    s.lVmState = VM_VMSTATE_BF_RUN;
    cOvmsList::Init();

    bool known;
    // A test run takes its suite from the loader, and the suite id in wParam is not looked up.
    if (lParam & VM_START_TESTRUN) {
        known = JvmMidletLoader_FillSuiteInfo(&s.suiteInfo) == 1;
    } else {
        known = cOvmsList::GetSuiteInfo(suiteId, &s.suiteInfo);
    }
    // Only the upper bound is tested, so MIDlet -1 passes; with three MIDlets the highest id
    // accepted is 2.
    if (!known || midletId >= s.suiteInfo.midletCount) {
        TraceLog_PrintfA(TRACE_ERROR, "OnVmCmdStartMidlet", __LINE__, false, false, "Invalid suiteID = %d\n",
                         suiteId);
        s.runResult = kRunResultInvalidIds;
        // The failure goes through the ordinary stop notice, which does the clean-up and can pass
        // the -4 on to the manager.
        VmWnd_PostMessage(VM_NOTIFY_STOP_MIDLET, 0, 0);
        return 0;
    }

    StartTrace_Step("suite storage");
    VmRun_ShowWaitCursor();
    FullScreenPolicy_Reset();
    KeyInput_Reset();
    s.modalDialog = nullptr;

    // The execution thread comes first; the control thread is started only after this has
    // succeeded.
    if (kjava_startVmExecThread() != 0) {
        // Without its threads the run can never answer; end it as a start
        // that failed rather than wait for a notice that will not come.
        TraceLog_PrintfA(TRACE_ERROR, "OnVmCmdStartMidlet", __LINE__, false, false,
                         "kjava_startVmExecThread() failed\n");
        VmWnd_PostMessage(VM_NOTIFY_STOP_MIDLET, 0, 0);
        return 0;
    }
    s.midletStartedInProcess = true;
    kjava_startVmControlThread(s.suiteInfo.suiteId, midletId);

    EnableWindow(Window(), TRUE);
    SetWindowTextW(Window(), MidletName(s.suiteInfo).c_str());

    const int top = GetWorkAreaTop();
    // The window takes the screen below the bar at the top: on a 240 by 320 screen with a work
    // area top of 26 it is 240 by 294, placed at y 26.
    MoveWindow(Window(), 0, top, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - top, TRUE);
    ShowWindow(Window(), SW_SHOW);
    SoftKeyBar_Init(Window());
    SoftKeyBar_Show(true);
    BringToFront();
    GdiGfx_Create(Window());

    ZvTextEditorResetState();
    StartTrace_Step("VM threads and the MIDlet's window");
    return 1;
}

LRESULT OnVmNotifyStartMidlet(UINT, WPARAM, LPARAM)
{
    VmWndState& s = VmWnd_State();
    s.lVmState = VM_VMSTATE_RUN;
    StartTrace_Step("MIDlet started");
    KeyTable_Register(&s.suiteInfo);
    VmRun_RestoreWaitCursor();
    // The backlight timer and the action method belong to a MIDlet in the foreground, so they are
    // set here only with the focus.
    if (s.hasFocus) {
        StartBacklightTimer();
        SetForegroundActionMethod();
        SHFullScreen(Window(), SHFS_SHOWTASKBAR);
        SHFullScreen(Window(), SHFS_SHOWSIPBUTTON);
        SHFullScreen(Window(), SHFS_HIDESTARTICON);
        SetWindowTextW(Window(), MidletName(s.suiteInfo).c_str());
        AMS_PostMessage(VM_NOTIFY_START_MIDLET, 0, 0);
        SoftKeyBar_ForceShow(0);
        VmWnd_EnableRepaintTimer(true);
        InvalidateRect(Window(), nullptr, FALSE);
    } else {
        SoftKeyBar_ForceShow(0);
        // A MIDlet that started in the background is suspended at once. The state is already
        // VM_VMSTATE_RUN, which the suspend handler needs to act without deferring.
        VmWnd_PostMessage(VM_CMD_SUSPEND_MIDLET, 0, 0);
    }
    return 0;
}

LRESULT OnVmNotifyVmPaintReady(UINT, WPARAM, LPARAM)
{
    StartTrace_Step("VM ready to paint");
    // The cursor may go as soon as the VM can paint, before the start notice; the restore there
    // then finds nothing shown and returns.
    if (VmWnd_State().lVmState == VM_VMSTATE_BF_RUN)
        VmRun_RestoreWaitCursor();
    return 0;
}

// ---- Stop ----

LRESULT OnVmCmdStopMidlet(UINT, WPARAM wParam, LPARAM lParam)
{
    VmWndState& s = VmWnd_State();
    // wParam names the bits to clear and lParam the bits to set: 0x01 with wParam 0x01 and lParam
    // 0x08 becomes 0x08. Zero for both changes nothing.
    s.stopFlags = (s.stopFlags & ~static_cast<DWORD>(wParam)) | static_cast<DWORD>(lParam);
    if (s.lVmState == VM_VMSTATE_NONE)
        return 1;
    const bool alreadyStopping = s.lVmState == VM_VMSTATE_BF_STOP;
    // The VM has to be running to carry out its stop, so what a suspend halted is set going first:
    // the timer here and the thread below.
    resume_zv_vmTimer();
    VmWnd_EnableRepaintTimer(false);
    s.lVmState = VM_VMSTATE_BF_STOP;
    // This flag pairs each SuspendThread made by the window with one ResumeThread; a VM that
    // suspended itself is left to its own call.
    if (s.windowSuspendedVmThread) {
        ResumeThread(kjava_vmExecThread);
        s.windowSuspendedVmThread = false;
    }
    // The time-out counts from the first request of this stop; one left from
    // an earlier stop must not cut this one short.
    if (!alreadyStopping || s.stopWatchdogTimer == 0) {
        CancelStopWatchdog();
        s.stopWatchdogTimer = SetTimer(nullptr, 0, kStopWatchdogMs, StopWatchdogTimerProc);
    }
    // This only asks for the stop; the run is over when VM_NOTIFY_STOP_MIDLET arrives, and until
    // then the watchdog stands by.
    ovms_vm_stopMidlet();
    return 1;
}

void CALLBACK StopWatchdogTimerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    // A timer repeats until it is killed, and this one is meant to fire once.
    KillTimer(nullptr, id);
    VmWndState& s = VmWnd_State();
    // A late tick of an earlier stop must not terminate the present run.
    if (id != s.stopWatchdogTimer)
        return;
    s.stopWatchdogTimer = 0;
    if (s.lVmState == VM_VMSTATE_BF_STOP) {
        // A frozen thread could not react to the termination, so it is released first.
        if (s.windowSuspendedVmThread) {
            ResumeThread(kjava_vmExecThread);
            s.windowSuspendedVmThread = false;
        }
        TraceLog_PrintfA(TRACE_ERROR, "StopWatchdogTimerProc", __LINE__, false, false,
                         "MIDlet did not stop in time, terminating the VM\n");
        TerminateVm();
    } else if (s.lVmState == VM_VMSTATE_BF_SUSPEND || s.lVmState == VM_VMSTATE_SUSPEND) {
        // A suspend notice handled after the stop request has overwritten the stopping state; the
        // stop is asked for again instead of the VM being terminated.
        ovms_vm_stopMidlet();
    }
}

namespace {

// How a run ended, and what its end tells the manager.
struct RunEnd {
    bool close = false;
    bool front = false;
    bool notify = false;
    bool failed = false;
    bool fromAms = false;
    int startResult = MX_VM_START_OK;
};

// Reads the end of the run from the window's state before the state is
// cleared; the stop flags are used up.
RunEnd TakeRunEnd()
{
    VmWndState& s = VmWnd_State();
    RunEnd end;
    const DWORD flags = s.stopFlags;
    s.stopFlags = 0;
    // "Close" only with the notice it needs: a stop that asks for none (the
    // stop key's) brings the list back rather than ending the manager.
    constexpr DWORD kCloseWithNotice = kStopFlagClose | kStopFlagNotify;
    // 0x09 closes the manager, while 0x01 alone does not.
    end.close = (flags & kCloseWithNotice) == kCloseWithNotice;
    end.front = (flags & kStopFlagFront) != 0;
    end.notify = (flags & kStopFlagNotify) != 0;
    end.fromAms = (s.startFlags & VM_START_FROM_AMS) != 0;
    // The manager's run, however it ended, gives it the screen back; a kill
    // (its flag alone) is not reported, and a stop for a queued start leaves
    // the screen to the next run.
    constexpr DWORD kStopFlags = kStopFlagClose | kStopFlagFront | kStopFlagNotify | kStopFlagKill;
    // For a manager's run, flags of 0 still give front and notify; 0x10 alone gives neither, but
    // 0x14 gives both. A queued start leaves whatever the flags asked for.
    if (end.fromAms && !s.restartPending && (flags & kStopFlags) != kStopFlagKill)
        end.front = end.notify = true;
    // The state is still "before run" when no start notice and no stop request came. A stop asked
    // for during the start has changed it, so that alone is not a failure.
    end.failed = s.lVmState == VM_VMSTATE_BF_RUN;
    // The result is read before ReleaseRun ends the VM thread. A terminated run also counts as
    // failed here; the error box is withheld later.
    end.startResult = StartResult();
    if (end.startResult != MX_VM_START_OK)
        end.failed = true;
    return end;
}

// What the run held on the window's side and the VM's, given back.
void ReleaseRun()
{
    VmWndState& s = VmWnd_State();
    s.suiteInfo = OVMS_SuiteInfo{};
    // No MIDlet has the running id now, so a later request is not mistaken for one that is already
    // running.
    s.runningMidletId = -1;
    s.heldLift.reset();
    // Sent rather than posted, so the dialog has handled the message before the rest of the run is
    // taken down.
    if (s.modalDialog != nullptr)
        SendMessageW(s.modalDialog, WM_CLOSE_MSGBOX, 0, 0);
    CallMediaHook(g_hooks.resetMediaPauseCount, "media players' pause count");
    VmWnd_EnableRepaintTimer(false);
    VmRun_RestoreWaitCursor();
    s.lVmState = VM_VMSTATE_NONE;
    // The run has ended, so a watchdog still counting for it must not reach the next one.
    CancelStopWatchdog();
    StopBacklightTimer();
    RestoreActionMethod();
    kjava_killVmThread();
    // The thread it spoke of is gone; left set, it would make the next run's stop resume a thread
    // that was not suspended.
    s.windowSuspendedVmThread = false;
    cOvmsList::Fini();
    SoftKeyBar_Fini();
    GdiGfx_Destroy();
    DestroyChildWindows();
}

// Tells the manager of the end of its run; false when the program must not
// end on its own (it ends here after an error box). told: the error box was
// shown.
bool TellManager(const RunEnd& end, bool* told)
{
    // A failed run that brings the manager forward sends 0x04 + 0x20 = 0x24.
    const DWORD bits = (end.close ? kStopNotifyClose : 0) | (end.front ? kStopNotifyFront : 0) |
                       (end.failed ? kStopNotifyFailed : 0);
    if (end.startResult == MX_VM_START_OK) {
        // The run result travels only when the VM's start result is good; in the other cases below
        // the manager gets 0 and the bits.
        AMS_PostMessage(VM_NOTIFY_STOP_MIDLET, static_cast<WPARAM>(VmWnd_State().runResult),
                        static_cast<LPARAM>(bits));
        return true;
    }
    // A forced termination is no error to show the user, so it is reported to the manager without
    // a box.
    const bool error = end.startResult != MX_VM_START_TERMINATED;
    if (error) {
        TellStartFailed();
        *told = true;
    }
    AMS_PostMessage(VM_NOTIFY_STOP_MIDLET, 0, static_cast<LPARAM>(bits));
    if (!error)
        return true;
    // The program is ended here, and false tells the caller not to end it a second time.
    VmWnd_End();
    return false;
}

}  // namespace

LRESULT OnVmNotifyStopMidlet(UINT, WPARAM, LPARAM)
{
    VmWndState& s = VmWnd_State();
    // Must come before ReleaseRun, which clears the state that shows how the run ended.
    RunEnd end = TakeRunEnd();
    if (!end.fromAms)
        ShowWindow(Window(), SW_HIDE);
    ReleaseRun();

    // A manager's run leaves the program resident unless the test loop is on; any other run ends
    // it.
    bool exit = end.fromAms ? s.tckLoop : true;
    // A further test overrides the end of the program. The start is posted, so it is handled after
    // this handler has finished its clean-up.
    if (JvmMidletLoader_NextTest() >= 0) {
        VmWnd_PostMessage(VM_CMD_START_MIDLET, static_cast<WPARAM>(-1), s.startFlags);
        exit = false;
    }
    // A window the user closed goes with its MIDlet; the manager is told to
    // bring its list back.
    if (std::exchange(s.closeRequested, false) && !s.restartPending) {
        exit = true;
        end.notify = end.notify || end.fromAms;
        end.front = end.front || end.fromAms;
    }
    bool told = false;
    if (end.notify && !TellManager(end, &told))
        exit = false;
    // A run of the command line or of a push launch has no manager to tell:
    // the user learns of a failed start from the box before the program ends,
    // as a manager's run does (a forced stop is no failure to report).
    if (end.failed && !told && !end.fromAms && !s.tckLoop && !s.restartPending &&
        end.startResult != MX_VM_START_TERMINATED) {
        TraceLog_PrintfA(TRACE_ERROR, "OnVmNotifyStopMidlet", __LINE__, false, true,
                         "the MIDlet could not be started (run result %d, VM start result %d)", s.runResult,
                         end.startResult);
        TellStartFailed();
    }
    // A queued start comes before ending the program. The ids are packed as the start handler
    // unpacks them: suite 5 and MIDlet 2 make 0x00020005. That handler clears restartPending.
    if (s.restartPending) {
        DestroyChildWindows();
        VmWnd_PostMessage(VM_CMD_START_MIDLET,
                          static_cast<WPARAM>((s.nextSuiteId & 0xFFFF) | (s.nextMidletId << 16)), s.nextStartFlags);
    } else if (exit) {
        VmWnd_End();
    } else if (end.fromAms) {
        // The program now idles until the manager sends a new run, and the watch ends it if the
        // manager disappears.
        WatchManager();
    }
    return 0;
}

// ---- Suspend and resume ----

LRESULT OnVmCmdSuspendMidlet(UINT msg, WPARAM wParam, LPARAM lParam)
{
    VmWndState& s = VmWnd_State();
    if (!SuspendAllowed())
        return 1;
    const uint32_t status = VmStatus();
    // With either status the MIDlet is already destroyed, so there is nothing to suspend and the
    // state stays as it is.
    if (status == 23 || status == 4) {
        TraceLog_PrintfA(TRACE_ERROR, "OnVmCmdSuspendMidlet", __LINE__, false, false,
                         "GetZvVmStatus() is %d AppDestroyed\n", static_cast<int>(status));
        return 0;
    }
    if (s.lVmState == VM_VMSTATE_RUN) {
        s.lVmState = VM_VMSTATE_BF_SUSPEND;
        SetThreadPriority(kjava_vmExecThread, 3);
        CallMediaHook(g_hooks.suspendMedia, "tone sequencer and MIDI output suspend");
        // From 20 up the VM is asked to suspend itself, with a limit of ten seconds, and the state
        // waits for its notice. Below 20 the window freezes the thread, so it must set the final
        // state and post the notice in the VM's place.
        if (status >= 20) {
            ovms_vm_suspendMidlet(kSuspendTimeoutMs);
        } else {
            SuspendThread(kjava_vmExecThread);
            s.lVmState = VM_VMSTATE_SUSPEND;
            s.windowSuspendedVmThread = true;
            VmWnd_PostMessage(VM_NOTIFY_SUSPEND_MIDLET, 0, 0);
        }
        StopBacklightTimer();
        RestoreActionMethod();
        VmWnd_EnableRepaintTimer(false);
        // Without the focus, OnKillFocus has already dealt with the graphics and the key input.
        if (s.hasFocus) {
            GdiGfx_Suspend();
            GxInput_Close();
        }
        GdiGfx_SetFramePending(true);
        return 1;
    }
    TraceLog_PrintfA(TRACE_ERROR, "OnVmCmdSuspendMidlet", __LINE__, false, false,
                     "lVmState is not VM_VMSTATE_RUN, state=%d\n", static_cast<int>(s.lVmState));
    switch (s.lVmState) {
    case VM_VMSTATE_BF_RUN:
        TraceLog_PrintfA(TRACE_ERROR, "OnVmCmdSuspendMidlet", __LINE__, false, false,
                         "in VM_VMSTATE_BF_RUN we have to postpone it until VM_NOTIFY_START_MIDLET\n");
        // A start or a resume in progress will reach the running state, so the suspend is kept for
        // its notice. In the remaining states it is only logged and dropped.
        Defer(VM_NOTIFY_START_MIDLET, msg, wParam, lParam);
        break;
    case VM_VMSTATE_BF_RESUME: Defer(VM_NOTIFY_RESUME_MIDLET, msg, wParam, lParam); break;
    case VM_VMSTATE_BF_SUSPEND:
        TraceLog_PrintfA(TRACE_ERROR, "OnVmCmdSuspendMidlet", __LINE__, false, false,
                         "alreay in state VM_VMSTATE_BF_SUSPEND\n");
        break;
    case VM_VMSTATE_BF_STOP:
        TraceLog_PrintfA(TRACE_ERROR, "OnVmCmdSuspendMidlet", __LINE__, false, false,
                         "in VM_VMSTATE_BF_STOP state we cannot do suspend\n");
        break;
    default:
        TraceLog_PrintfA(TRACE_ERROR, "OnVmCmdSuspendMidlet", __LINE__, false, false, "\nstate=%d, do nothing\n",
                         static_cast<int>(s.lVmState));
        break;
    }
    return 0;
}

LRESULT OnVmNotifySuspendMidlet(UINT, WPARAM, LPARAM)
{
    SetThreadPriority(kjava_vmExecThread, 3);
    // Set whatever the state was, even stopping; StopWatchdogTimerProc allows for that.
    VmWnd_State().lVmState = VM_VMSTATE_SUSPEND;
    AMS_PostMessage(VM_NOTIFY_SUSPEND_MIDLET, 0, 0);
    suspend_zv_vmTimer();
    return 1;
}

LRESULT OnVmCmdResumeMidlet(UINT msg, WPARAM wParam, LPARAM lParam)
{
    VmWndState& s = VmWnd_State();
    if (s.lVmState == VM_VMSTATE_SUSPEND) {
        s.lVmState = VM_VMSTATE_BF_RESUME;
        if (HWND editor = ZvTextEditorGetFocusWindow())
            SendMessageW(editor, kEditorResumeMessage, 1, 0);
        // The resume must match the way of the suspend: a thread frozen by the window is released
        // and the notice posted for it, while a VM that suspended itself is asked to resume.
        if (s.windowSuspendedVmThread) {
            ResumeThread(kjava_vmExecThread);
            s.windowSuspendedVmThread = false;
            VmWnd_PostMessage(VM_NOTIFY_RESUME_MIDLET, 0, 0);
        } else {
            resume_zv_vmTimer();
            ovms_vm_resumeMidlet();
        }
        CallMediaHook(g_hooks.resumeMedia, "tone sequencer and MIDI output resume");
        return 1;
    }
    // A resume that overtakes a suspend in progress waits for the suspend notice; in any other
    // state it is dropped.
    if (s.lVmState == VM_VMSTATE_BF_SUSPEND)
        Defer(VM_NOTIFY_SUSPEND_MIDLET, msg, wParam, lParam);
    return 0;
}

LRESULT OnVmNotifyResumeMidlet(UINT, WPARAM, LPARAM)
{
    VmWndState& s = VmWnd_State();
    // A stop asked for during the resume must keep its state, or the watchdog would no longer
    // terminate a VM that hangs.
    if (s.lVmState != VM_VMSTATE_BF_STOP)
        s.lVmState = VM_VMSTATE_RUN;
    VmWnd_PostHeldLift();
    AMS_PostMessage(VM_NOTIFY_RESUME_MIDLET, 0, 0);
    if (IsPortrait())
        GdiGfx_Resume();
    StartBacklightTimer();
    SetForegroundActionMethod();
    ShowWindow(Window(), SW_SHOW);
    SoftKeyBar_ForceShow(0);
    BringToFront();
    VmWnd_CheckDisplaySize();
    GdiGfx_SetFramePending(true);
    // Called directly with the frame marked pending, so the window is painted before the repaint
    // timer starts.
    OnPaint(WM_PAINT, 0, 0);
    VmWnd_EnableRepaintTimer(true);
    SHFullScreen(Window(), SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_HIDESTARTICON);
    return 1;
}

// ---- Focus ----

LRESULT OnKillFocus(UINT, WPARAM wParam, LPARAM)
{
    VmWndState& s = VmWnd_State();
    HWND gaining = reinterpret_cast<HWND>(wParam);
    WCHAR className[260] = {};
    if (gaining != nullptr)
        GetClassNameW(gaining, className, 260);
    TraceLog_PrintfW(TRACE_INFO, "OnKillFocus", __LINE__, false, false, u"FocusWnd = \"%s\" \n", className);
    if (!s.hasFocus)
        return 0;
    const LONG oldState = s.lVmState;
    s.hasFocus = false;
    const int kind = FocusKind(false, gaining);
    if (kind == 3) {
        // Posted, so the suspend runs after the focus change is complete. The test loop keeps
        // running without the focus.
        if (kjava_vmThreadRunning.load() && s.lVmState == VM_VMSTATE_RUN && !s.tckLoop)
            VmWnd_PostMessage(VM_CMD_SUSPEND_MIDLET, 0, 0);
    } else if (kind == 2) {
        // The box belongs to the program, so the MIDlet is not suspended; the box is subclassed so
        // that messages can answer it.
        VmMsgBox_Attach(Window(), gaining);
    }
    if (!s.tckLoop && oldState == VM_VMSTATE_NONE)
        return 0;
    // When the editor takes the focus the MIDlet's screen stays in view, so drawing and key input
    // go on.
    if (kind != 0) {
        VmWnd_EnableRepaintTimer(false);
        if (IsPortrait())
            GdiGfx_Suspend();
        GxInput_Close();
    }
    return 0;
}

LRESULT OnSetFocus(UINT, WPARAM wParam, LPARAM)
{
    VmWndState& s = VmWnd_State();
    if (s.hasFocus)
        return 0;
    s.hasFocus = true;
    const int kind = FocusKind(true, reinterpret_cast<HWND>(wParam));
    if (kind == 3) {
        const uint32_t status = VmStatus();
        const LONG st = s.lVmState;
        // All three states mean that the MIDlet was, or is about to be, suspended, so the user is
        // asked before anything runs. Returning here leaves the graphics to the resume notice.
        if (kjava_vmThreadRunning.load() &&
            (st == VM_VMSTATE_SUSPEND || st == VM_VMSTATE_BF_SUSPEND || st == VM_VMSTATE_BF_RESUME) &&
            status != 4 && status != 23) {
            ShowResumeDialog();
            return 0;
        }
    } else if (kind == 0) {
        // The focus came back from the editor itself, which ends the text input.
        s.textInputMode = 0;
        KmPostGuiRefreshEvent();
    } else if (kind == 1) {
        SoftKeyBar_RefreshLabels();
        GdiGfx_SetFramePending(true);
        RepaintTimerProc(Window(), WM_TIMER, 1, 0);
        // The focus is handed on to the editor after a repaint. The loss this causes here is kind
        // 0, so it suspends nothing.
        SetFocus(ZvTextEditorGetFocusWindow());
        return 0;
    }
    // The test loop resumes drawing even between runs and in any orientation; an ordinary program
    // needs a run for it.
    if (s.tckLoop) {
        GdiGfx_Resume();
        VmWnd_EnableRepaintTimer(true);
        GdiGfx_SetFramePending(true);
        GxInput_Open();
    } else {
        if (s.lVmState == VM_VMSTATE_NONE)
            return 0;
        if (IsPortrait())
            GdiGfx_Resume();
        VmWnd_EnableRepaintTimer(true);
        GxInput_Open();
    }
    return 0;
}

LRESULT ShowResumeDialog()
{
    VmWndState& s = VmWnd_State();
    TraceLog_PrintfA(TRACE_INFO, "ShowResumeDialog", __LINE__, false, false, "[ShowResumeDialog] enter\n");
    static const OVMS_SuiteInfo zero{};
    if (std::memcmp(&s.suiteInfo, &zero, sizeof zero) == 0)
        TraceLog_PrintfA(TRACE_ERROR, "ShowResumeDialog", __LINE__, false, false, "Error: suiteInfo is empty\n");
    ShowWindow(Window(), SW_SHOW);
    std::u16string text;
    const std::u16string name = MidletName(s.suiteInfo);
    LocaleMgr_FormatStr(&text, kStrResumeQuestion, name.c_str());
    BringToFront();
    // An earlier question with the same caption is closed with 0, which is neither Yes nor No, so
    // its waiting call does nothing and the new box decides.
    if (HWND earlier = FindWindowW(u"Dialog", LocaleMgr_LoadStr(kStrJavaQuestion))) {
        PostMessageW(earlier, WM_CLOSE_MSGBOX, 0, 0);
        VmMsgBox_Reset();
    }
    // Waits for the answer while messages go on being handled. Type 1 makes the focus it takes
    // kind 2, so the question does not itself cause a suspend.
    const int answer = VmMsgBox_Show(Window(), 1, text);
    if (answer == IDYES) {
        GdiGfx_SetFramePending(true);
        HWND editor = ZvTextEditorGetFocusWindow();
        // Mode 1 is set before the editor gets the focus, so that the change counts as the
        // editor's. The resume is sent rather than posted, which puts it ahead of SetFocus.
        if (s.textInputMode == 2 && editor != nullptr) {
            s.textInputMode = 1;
            VmWnd_SendMessage(VM_CMD_RESUME_MIDLET, 0, 0);
            SetFocus(editor);
        } else {
            VmWnd_SendMessage(VM_CMD_RESUME_MIDLET, 0, 0);
        }
    } else if (answer == IDNO) {
        GdiGfx_SetFramePending(false);
        VmWnd_EnableRepaintTimer(false);
        // 12 is 0x04 + 0x08: the manager is told of the end and comes to the front, while the
        // other flags stay as they were.
        VmWnd_PostMessage(VM_CMD_STOP_MIDLET, 12, 12);
    }
    return 0;
}
