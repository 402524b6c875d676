/*
 * Creates the VM's main window, binds its messages to handlers and takes it down again.
 * VmWnd_FillMessageTable pairs each message with a handler, and the handlers share the single
 * VmWndState from VmWnd_State, whose lVmState decides how several of them act. Other code reaches
 * the window through VmWnd_PostMessage, which returns at once, or VmWnd_SendMessage, which waits
 * for the answer. An end through VmWnd_End posts WM_DESTROY, OnDestroy then ends the message loop,
 * and VmWnd_Leave destroys the window that is still there.
 */
#include "host/vm_window.h"

#include "gdi_gfx.h"
#include "host/ams_window.h"
#include "host/own_message_params.h"
#include "host/vm_msg_box.h"
#include "host/vm_run_control.h"
#include "host/vm_screen.h"
#include "host/vm_services.h"
#include "kjava_fs.h"
#include "ovms_list.h"
#include "utils/locale_mgr.h"
#include "utils/ov_dialog.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/test_hold.h"
#include "utils/thread_check.h"
#include "utils/trace_log.h"
#include "utils/wnd_msg_table.h"

#include <sipapi.h>
#include <winuser.h>

#include <cstring>
#include <mutex>
#include <set>

namespace {

const char16_t kClassName[] = u"Moltra_VM";
constexpr UINT kStrJava = 2522;

// Compares every byte, padding included, so one nonzero byte anywhere makes the record count as
// filled.
bool SuiteInfoIsZero(const OVMS_SuiteInfo& info)
{
    static const OVMS_SuiteInfo zero{};
    return std::memcmp(&info, &zero, sizeof info) == 0;
}

// A suite counts as running only if the state is not NONE and its record is filled. The handlers
// that write suite details to the registry ask this first and answer 0 without writing.
bool NoRunningSuite()
{
    const VmWndState& s = VmWnd_State();
    return s.lVmState == VM_VMSTATE_NONE || SuiteInfoIsZero(s.suiteInfo);
}

// Serves notifications that have a row in the message table but need nothing done.
LRESULT Zero(UINT, WPARAM, LPARAM)
{
    return 0;
}

LRESULT OnCreate(UINT, WPARAM, LPARAM)
{
    // This thread is the window's from now on: debug builds check that the
    // VM's side is never run here.
    ThreadCheck_Mark(ThreadRole::Window);
    VmWndState& s = VmWnd_State();
    // The starting value for VmWnd_CheckDisplaySize, which reports a rotation only when the mode
    // differs from the one stored here.
    s.screenOrientation = GetScreenRotationMode();
    s.activation = SHACTIVATEINFO{};
    // The shell reads the structure's size from this field, so it must be set before the first
    // WM_ACTIVATE or WM_SETTINGCHANGE hands the record over.
    s.activation.cbSize = sizeof(SHACTIVATEINFO);
    VmMsgBox_SetType(0);
    return 0;
}

// Runs for a real destruction as well as for the WM_DESTROY that VmWnd_End posts. In the posted
// case the window still exists afterwards, so nothing here may assume that its handle is gone.
LRESULT OnDestroy(UINT, WPARAM, LPARAM)
{
    VmWnd_State().ending = true;
    ThreadCheck_Mark(ThreadRole::None);
    // The suite list is closed here only if a MIDlet was started in this process.
    if (VmWnd_State().midletStartedInProcess)
        cOvmsList::Fini();
    // Makes the message loop end once the messages already posted have been taken.
    PostQuitMessage(0);
    return 0;
}

LRESULT OnActivate(UINT, WPARAM wParam, LPARAM lParam)
{
    HWND window = VmWnd_GetHandle();
    // The shell keeps its input-panel state in the activation record between calls, and
    // OnSettingChange passes the same one, so it lives in the shared state and not on the stack.
    if (VmMsgBox_GetType() == 0)
        SHHandleWMActivate(window, wParam, lParam, &VmWnd_State().activation, 0);
    // Activated, the window takes the keyboard focus unless one of its own
    // windows holds it already: a MIDlet brought to the front must not be
    // left without the focus (its soft-key bar is shown just before) and be
    // suspended at once.
    if (LOWORD(wParam) != WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != window && (focus == nullptr || !IsChild(window, focus)))
            SetFocus(window);
    }
    return 0;
}

LRESULT OnSettingChange(UINT, WPARAM wParam, LPARAM lParam)
{
    VmWndState& s = VmWnd_State();
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    if (SipGetInfo(&sip)) {
        const bool shown = (sip.fdwFlags & SIPF_ON) != 0;
        // Only the change from shown to hidden asks for a repaint, to restore the area that the
        // panel covered. sipShown remembers that it was up, so other setting changes with the
        // panel down cause no redraw.
        if (shown) {
            s.sipShown = true;
        } else if (s.sipShown) {
            GdiGfx_SetFramePending(true);
            InvalidateRect(VmWnd_GetHandle(), nullptr, FALSE);
            s.sipShown = false;
        }
    }
    // A rotation in another state is not lost: screenOrientation keeps the old mode, so the next
    // check made while running still finds the difference.
    if (s.lVmState == VM_VMSTATE_RUN)
        VmWnd_CheckDisplaySize();
    SHHandleWMSettingChange(VmWnd_GetHandle(), wParam, lParam, &s.activation);
    return 0;
}

LRESULT OnMainEventTextInput(UINT, WPARAM wParam, LPARAM)
{
    VmWndState& s = VmWnd_State();
    // Stored before anything else, as OnHotKey and OnCommand read it to decide whether input goes
    // to the native editor (mode 1) or to the VM.
    s.textInputMode = wParam;
    // Mode 2 suspends a running MIDlet. The request is posted, so the sender has its answer, the
    // mode itself, before the suspend is handled.
    if (wParam == 2 && s.lVmState == VM_VMSTATE_RUN)
        VmWnd_PostMessage(VM_CMD_SUSPEND_MIDLET, 0, 0);
    return static_cast<LRESULT>(wParam);
}

LRESULT OnVScroll(UINT, WPARAM wParam, LPARAM lParam)
{
    // Without a scroll bar window the message is dropped.
    if (HWND bar = ZvScrollBarGetWindow())
        SendMessageW(bar, WM_VSCROLL, wParam, lParam);
    return 0;
}

// wParam 4 is the scroll bar's request, any other the text component whose
// native editor comes (lParam 1) or goes (2).
LRESULT OnMainEventGui(UINT, WPARAM wParam, LPARAM lParam)
{
    THREAD_CHECK_WINDOW();
    return ZvNativePeersOnGuiEvent(VmWnd_GetHandle(), wParam, lParam);
}

LRESULT OnShowBtMsgBox(UINT, WPARAM wParam, LPARAM lParam)
{
    // The text must be one this process is showing (VmWnd_SendBtMsgBox);
    // any other value is no text of ours.
    if (!OwnMessageParam_Holds(WM_SHOW_BT_MSGBOX, wParam)) {
        TraceLog_PrintfA(TRACE_ERROR, "OnShowBtMsgBox", __LINE__, false, true,
                         "wParam 0x%08X was not queued by this process; the message is ignored",
                         static_cast<unsigned>(wParam));
        return 0;
    }
    return MoltraMessageBox(VmWnd_GetHandle(), reinterpret_cast<const WCHAR*>(wParam), LocaleMgr_LoadStr(kStrJava),
                            static_cast<UINT>(lParam));
}

LRESULT OnSetModalDialog(UINT, WPARAM wParam, LPARAM)
{
    // A wParam of 0 stores a null handle, so the same message both sets and clears the dialog.
    VmWnd_State().modalDialog = reinterpret_cast<HWND>(wParam);
    return 0;
}

LRESULT OnVmCmdGetState(UINT, WPARAM, LPARAM)
{
    return VmWnd_State().lVmState;
}

LRESULT OnVmCmdGetSpecialMode(UINT, WPARAM, LPARAM)
{
    return kjava_getSpecialMode();
}

LRESULT OnVmCmdSetSpecialMode(UINT, WPARAM wParam, LPARAM)
{
    const int mode = static_cast<int>(wParam);
    // The list is closed under the old mode and opened again under the new one, so the mode must
    // change between the two calls. Setting the mode already in force does nothing and leaves the
    // list open.
    if (mode != kjava_getSpecialMode()) {
        cOvmsList::Fini();
        kjava_setSpecialMode(mode);
        cOvmsList::Init();
    }
    return 0;
}

LRESULT OnVmCmdKillVmProcess(UINT, WPARAM, LPARAM)
{
    const LONG state = VmWnd_State().lVmState;
    // With a MIDlet active the stop is sent, not posted, so its handler has returned before the
    // manager is notified. In NONE or BF_STOP the window is destroyed at once, and OnDestroy runs
    // inside that call.
    if (state != VM_VMSTATE_NONE && state != VM_VMSTATE_BF_STOP)
        VmWnd_SendMessage(VM_CMD_STOP_MIDLET, 29, 16);
    else
        DestroyWindow(VmWnd_GetHandle());
    AMS_PostMessage(VM_NOTIFY_KILL_VM_PROCESS, 0, 0);
    return 1;
}

// A close request while a MIDlet runs goes the orderly way of the kill
// request, which stops the MIDlet before the window goes; without a MIDlet
// the window closes at once.
LRESULT OnClose(UINT msg, WPARAM wParam, LPARAM lParam)
{
    const LONG state = VmWnd_State().lVmState;
    if (state != VM_VMSTATE_NONE) {
        // The user closed the window: it must not stay behind, idle, over
        // the manager.
        VmWnd_State().closeRequested = true;
        // In BF_STOP only closeRequested is recorded and no kill request is posted. In either case
        // 0 is returned without the default procedure, which would destroy the window immediately.
        if (state != VM_VMSTATE_BF_STOP)
            VmWnd_PostMessage(VM_CMD_KILL_VM_PROCESS, 0, 0);
        return 0;
    }
    return DefWindowProcW(VmWnd_GetHandle(), msg, wParam, lParam);
}

LRESULT OnVmCmdGetRunningVendorSuiteClass(UINT, WPARAM, LPARAM)
{
    if (NoRunningSuite())
        return 0;
    const VmWndState& s = VmWnd_State();
    OVMS_MidletInfo midlet{};
    // A failed lookup ends the request with 0 before anything is written, so the registry keeps
    // its earlier value.
    if (ovms_getMidletInfo(s.suiteInfo.suiteId, s.runningMidletId, &midlet) != 0) {
        TraceLog_PrintfA(TRACE_ERROR, "OnVmCmdGetRunningVendorSuiteClass", __LINE__, false, true,
                         "ovms_getMidletInfo(%d, %d) failed", s.suiteInfo.suiteId, s.runningMidletId);
        return 0;
    }
    std::u16string vendor, name, className;
    // The fields are fixed-size arrays that may lack a terminator when full, so each read is
    // bounded: 64 bytes for vendor and name, 256 for the class.
    StringUtil::Utf8StringToWString(std::string(s.suiteInfo.vendor, strnlen(s.suiteInfo.vendor, 64)), vendor);
    StringUtil::Utf8StringToWString(std::string(s.suiteInfo.name, strnlen(s.suiteInfo.name, 64)), name);
    StringUtil::Utf8StringToWString(std::string(midlet.className, strnlen(midlet.className, 256)), className);
    // A message result carries only a number, so the text travels through the registry: vendor,
    // name and class, separated by tabs. The sender reads it after getting 1; 0 means that it was
    // not written.
    return RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kRunningVendorSuiteClass,
                              vendor + u"\t" + name + u"\t" + className, false)
               ? 1
               : 0;
}

LRESULT OnVmCmdGetRunningSuiteIdMidletIdSpecial(UINT, WPARAM, LPARAM)
{
    if (NoRunningSuite())
        return 0;
    const VmWndState& s = VmWnd_State();
    std::u16string text;
    // Suite 12, MIDlet 3 and special mode 0 give "12_3_0".
    StringUtil::FormatW(&text, u"%d_%d_%d", s.suiteInfo.suiteId, s.runningMidletId, kjava_getSpecialMode());
    return RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kSuiteIdMidletIdSpecial, text,
                              false)
               ? 1
               : 0;
}

LRESULT OnVmCmdGetRunningMidletSuiteInfo(UINT, WPARAM, LPARAM)
{
    if (NoRunningSuite())
        return 0;
    const OVMS_SuiteInfo& info = VmWnd_State().suiteInfo;
    // Writes the raw bytes of the structure, so whoever reads the value must use the same layout
    // and size; a change to OVMS_SuiteInfo changes this format too.
    return RegUtil::SetBinary(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kRunningMidletSuiteInfo,
                              reinterpret_cast<const BYTE*>(&info), sizeof info, false)
               ? 1
               : 0;
}

// One line of the message table: the message number, its name as text and the function that
// handles it.
struct Row {
    UINT id;
    const char* name;
    WndMsgHandler handler;
};

}  // namespace

VmWndState& VmWnd_State()
{
    // Made on first use and not freed, so code that still runs while the process exits can read
    // it.
    static VmWndState* state = new VmWndState;  // lives for the whole process
    return *state;
}

// Gives the live record, not a copy: a change made through the pointer is seen by every handler at
// once.
OVMS_SuiteInfo* GetRunningSuiteInfo()
{
    return &VmWnd_State().suiteInfo;
}

// VmWnd_Create hands this to cOvmsList as its source of the running ids. Both pointers are written
// without a test, so neither may be null.
void GetRunningIds(int* suiteId, int* midletId)
{
    *suiteId = VmWnd_State().suiteInfo.suiteId;
    *midletId = VmWnd_State().runningMidletId;
}

void VmWnd_CheckDisplaySize()
{
    VmWndState& s = VmWnd_State();
    const int orientation = GetScreenRotationMode();
    if (orientation == s.screenOrientation)
        return;
    // Stored before the VM is told, so a failed notice is only logged and not repeated until the
    // orientation changes again.
    s.screenOrientation = orientation;
    int layout[10];
    GetScreenLayout(layout, VmWnd_GetHandle());
    // Below the window's top and above the shell's menu bar.
    const int width = layout[0];
    // With layout[1] = 320, layout[3] = 26, layout[7] = 294 and layout[9] = 320 this gives 320 -
    // 26 - (320 - 294) = 268.
    const int height = layout[1] - layout[3] - (layout[9] - layout[7]);
    const int r = KmNotifyDisplaySizeChanged(width, height);
    if (r < 0)
        TraceLog_PrintfA(TRACE_ERROR, "VmWnd_CheckDisplaySize", __LINE__, false, false,
                         "Screen RunTime Rotation failed=%d\n", r);
}

void VmWnd_FillMessageTable()
{
    // A new message needs a row here to reach a handler of its own. Two messages may share one,
    // which then tells them apart by its first argument, as OnLButton does for press and lift.
    static const Row kRows[] = {
        {WM_CREATE, "WM_CREATE", OnCreate},
        {WM_PAINT, "WM_PAINT", OnPaint},
        {WM_DESTROY, "WM_DESTROY", OnDestroy},
        {WM_COMMAND, "WM_COMMAND", OnCommand},
        {WM_ACTIVATE, "WM_ACTIVATE", OnActivate},
        {WM_KILLFOCUS, "WM_KILLFOCUS", OnKillFocus},
        {WM_SETFOCUS, "WM_SETFOCUS", OnSetFocus},
        {WM_KEYDOWN, "WM_KEYDOWN", OnKeyDown},
        {WM_KEYUP, "WM_KEYUP", OnKeyUp},
        {WM_HOTKEY, "WM_HOTKEY", OnHotKey},
        {VM_CMD_KILL_VM_PROCESS, "VM_CMD_KILL_VM_PROCESS", OnVmCmdKillVmProcess},
        {WM_VSCROLL, "WM_VSCROLL", OnVScroll},
        {VM_CMD_START_MIDLET, "VM_CMD_START_MIDLET", OnVmCmdStartMidlet},
        {VM_CMD_STOP_MIDLET, "VM_CMD_STOP_MIDLET", OnVmCmdStopMidlet},
        {VM_CMD_SUSPEND_MIDLET, "VM_CMD_SUSPEND_MIDLET", OnVmCmdSuspendMidlet},
        {VM_CMD_RESUME_MIDLET, "VM_CMD_RESUME_MIDLET", OnVmCmdResumeMidlet},
        {VM_CMD_GET_STATE, "VM_CMD_GET_STATE", OnVmCmdGetState},
        {VM_CMD_GET_SPECIAL_MODE, "VM_CMD_GET_SPECIAL_MODE", OnVmCmdGetSpecialMode},
        {VM_CMD_SET_SPECIAL_MODE, "VM_CMD_SET_SPECIAL_MODE", OnVmCmdSetSpecialMode},
        {VM_CMD_GET_RUNNING_VENDOR_SUITE_CLASS, "VM_CMD_GET_RUNNING_VENDOR_SUITE_CLASS",
         OnVmCmdGetRunningVendorSuiteClass},
        {VM_CMD_GET_RUNNING_MIDLET_SUITE_INFO, "VM_CMD_GET_RUNNING_MIDLET_SUITE_INFO",
         OnVmCmdGetRunningMidletSuiteInfo},
        {VM_CMD_GET_RUNNING_SUITE_ID_MIDLET_ID_SPECIAL, "VM_CMD_GET_RUNNING_SUITE_ID_MIDLET_ID_SPECIAL",
         OnVmCmdGetRunningSuiteIdMidletIdSpecial},
        {VM_NOTIFY_START_MIDLET, "VM_NOTIFY_START_MIDLET", OnVmNotifyStartMidlet},
        {VM_NOTIFY_STOP_MIDLET, "VM_NOTIFY_STOP_MIDLET", OnVmNotifyStopMidlet},
        {VM_NOTIFY_SUSPEND_MIDLET, "VM_NOTIFY_SUSPEND_MIDLET", OnVmNotifySuspendMidlet},
        {VM_NOTIFY_RESUME_MIDLET, "VM_NOTIFY_RESUME_MIDLET", OnVmNotifyResumeMidlet},
        {VM_NOTIFY_APPDESTORYED, "VM_NOTIFY_APPDESTORYED", Zero},
        {VM_NOTIFY_VMPAINTREADY, "VM_NOTIFY_VMPAINTREADY", OnVmNotifyVmPaintReady},
        {VM_NOTIFY_APPSTARTED, "VM_NOTIFY_APPSTARTED", Zero},
        {WM_LBUTTONDOWN, "WM_LBUTTONDOWN", OnLButton},
        {WM_LBUTTONUP, "WM_LBUTTONUP", OnLButton},
        {WM_MOUSEMOVE, "WM_MOUSEMOVE", OnMouseMove},
        {MAIN_EVENT_GUI, "MAIN_EVENT_GUI", OnMainEventGui},
        {MAIN_EVENT_TEXT_INPUT, "MAIN_EVENT_TEXT_INPUT", OnMainEventTextInput},
        {WM_SETTINGCHANGE, "WM_SETTINGCHANGE", OnSettingChange},
        {WM_ERASEBKGND, "WM_ERASEBKGND", OnEraseBkgnd},
        {WM_SET_MODAL_DIALOG, "WM_SET_MODAL_DIALOG", OnSetModalDialog},
        {VM_COMMAND_LINE, "VM_COMMAND_LINE", OnVmCommandLine},
        {WM_SHOW_BT_MSGBOX, "WM_SHOW_BT_MSGBOX", OnShowBtMsgBox},
        // WM_CLOSE keeps its handler so that a running MIDlet is stopped
        // first; the names of the messages left to the default procedure
        // follow.
        {WM_CLOSE, "WM_CLOSE", OnClose},
    };
    for (const Row& r : kRows)
        WndMsgTable_Register(r.id, r.name, r.handler);
    WndMsgTable_RegisterDefaultNames();
}

ATOM VmWnd_RegisterClass(const char16_t* className)
{
    WNDCLASSW wc{};
    // Every window of this class gets its messages through MainWndProc, starting with those sent
    // during creation.
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = nullptr;
    // A stock object belongs to the system and must not be deleted.
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = className;
    return RegisterClassW(&wc);
}

bool VmWnd_Create()
{
    SHInitExtraControls();
    cOvmsList::SetRunningIdsSource(GetRunningIds);
    // Registration fails if the class name is already taken in this process, so a second call of
    // VmWnd_Create returns false here.
    if (VmWnd_RegisterClass(kClassName) == 0)
        return false;
    // Must come before CreateWindowExW: WM_CREATE is sent from inside that call, and OnCreate is
    // found only through the table that this function fills.
    MainWnd_SetTableFiller(VmWnd_FillMessageTable);
    // Created disabled and without the visible style, so the window takes no pen or key input
    // until it is enabled.
    HWND w = CreateWindowExW(0, kClassName, u"", WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    if (w == nullptr) {
        TraceLog_PrintfW(TRACE_NONE, nullptr, __LINE__, false, true, u"window creation failed");
        return false;
    }
    if (!VmWnd_State().tckLoop)
        ShowWindow(w, SW_HIDE);
    // Gives the manager the window's handle. It is posted only after creation succeeded, so a
    // failed start sends no such notice.
    AMS_PostMessage(VM_NOTIFY_CREATE_VM_PROCESS, reinterpret_cast<WPARAM>(w), 0);
    return true;
}

void VmWnd_End()
{
    // Set before the message goes out, so code that looks at the flag sees the end coming even
    // while WM_DESTROY still waits in the queue.
    VmWnd_State().ending = true;
    TestHold(kVmTestHoldScope, kVmTestHoldEnd);
    // Posting WM_DESTROY does not destroy the window; it only runs OnDestroy on the window's
    // thread, whichever thread calls this.
    VmWnd_PostMessage(WM_DESTROY, 0, 0);
}

void VmWnd_Leave()
{
    // Nothing reads the window's messages any more: it goes now, not with
    // the process, so that a start request finds no VM window rather than
    // one that drops it. Its WM_DESTROY was handled already (it ended the
    // loop) and is not handled again.
    WndMsgTable_Register(WM_DESTROY, "WM_DESTROY", nullptr);
    // Windows lets only the thread that created a window destroy it, so VmWnd_Leave has to run on
    // that thread.
    DestroyWindow(VmWnd_GetHandle());
    TestHold(kVmTestHoldScope, kVmTestHoldExit);
}

// The handler may run after the caller has moved on, so a pointer passed in wParam or lParam must
// stay valid until then.
BOOL VmWnd_PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessageW(MainWnd_GetHandle(), message, wParam, lParam);
}

// Returns only when the handler is done. On the window's own thread the handler is called
// directly, ahead of posted messages; another thread blocks until the window's thread takes the
// message.
LRESULT VmWnd_SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageW(MainWnd_GetHandle(), message, wParam, lParam);
}

HWND VmWnd_GetHandle()
{
    return MainWnd_GetHandle();
}
