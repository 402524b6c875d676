/*
 * Creates the manager's main window and decides who answers its messages. The window procedure
 * offers a message first to the install prompt or the lists, depending on the mode, and passes
 * what they leave to the table that AmsWnd_RegisterMessages fills. The handlers share one
 * AmsWindowState with the mode, window handles, saved cursor and open box. The installer thread
 * reports by posted messages, and its completion returns the window to list mode. Messages and
 * window class have to be registered before AmsWnd_Create, because WM_CREATE arrives during that
 * call.
 */
#include "port_main/ams_window.h"

#include "port_main/ams_command_line.h"
#include "port_main/ams_install_prompt.h"
#include "port_main/ams_list.h"
#include "port_main/cvo_image.h"
#include "port_main/ota_inst_thread.h"
#include "port_main/vm_wnd_proxy.h"
#include "utils/locale_mgr.h"
#include "utils/ov_dialog.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"
#include "vm_window_protocol.h"

#include <aygshell.h>
#include <wingdi.h>
#include <winuser.h>

#include <cstdarg>

namespace {

constexpr const char16_t* kClassName = u"Moltra_AMS";
constexpr WPARAM kDisplayReset = 0x3002;

// The low four bits of AMS_INST_COMPLETE's wParam. The installer thread sends 2 when the user
// wants the new suite started, 3 when there are lists to go back to and 4 when there are none.
enum InstallCompleteKind : WPARAM {
    INST_COMPLETE_LAUNCH = 2,
    INST_COMPLETE_BACK = 3,
    INST_COMPLETE_END = 4,
};

LRESULT Handled(UINT, WPARAM, LPARAM)
{
    return 1;
}

std::u16string ClassText(HWND w, bool className)
{
    char16_t buffer[128] = {};
    if (w != nullptr) {
        if (className)
            GetClassNameW(w, buffer, 128);
        else
            GetWindowTextW(w, buffer, 128);
    }
    return buffer;
}

void EndWaitCursor()
{
    AmsWindowState& s = AmsWnd_State();
    if (!s.busy)
        return;
    SetCursor(s.savedCursor);
    s.busy = false;
}

LRESULT OnCreate(UINT, WPARAM, LPARAM)
{
    return 0;
}

LRESULT OnDestroy(UINT, WPARAM, LPARAM)
{
    AmsList_Destroy();
    AmsWnd_State().mode = AMS_MODE_LIST;
    VmWndProxy_KillOnExit();
    PostQuitMessage(0);
    return 0;
}

LRESULT OnActivate(UINT, WPARAM wParam, LPARAM lParam)
{
    AmsWindowState& s = AmsWnd_State();
    SHACTIVATEINFO info{};
    info.cbSize = sizeof(info);
    SHHandleWMActivate(s.mainWindow, wParam, lParam, &info, 0);
    const int state = LOWORD(wParam);
    // When we lose the activation, lParam names the window that gains it, otherwise the one that
    // had it. It can be null.
    HWND other = reinterpret_cast<HWND>(lParam);
    HWND parent = other != nullptr ? GetParent(other) : nullptr;
    TraceLog_PrintfW(TRACE_INFO, "AMS_OnActivate", __LINE__, false, false, u"[AMS_OnActivate] WA_ACTIVE=%d ",
                     state == WA_ACTIVE ? 1 : 0);
    TraceLog_PrintfW(TRACE_INFO, "AMS_OnActivate", __LINE__, false, false,
                     u"prevClassName=%s, prevWindowText=%s \n", ClassText(other, true).c_str(),
                     ClassText(other, false).c_str());
    TraceLog_PrintfW(TRACE_INFO, "AMS_OnActivate", __LINE__, false, false,
                     u"prevParentClassName=%s, prevParentWindowText=%s \n", ClassText(parent, true).c_str(),
                     ClassText(parent, false).c_str());
    // The window that took the activation from us and is owned by us is the
    // box that a later command line closes first.
    if (other != nullptr && parent == s.mainWindow) {
        // Losing the activation to such a box records it, and getting it back clears the record.
        // OnVmStopMidlet reads the record before it raises the main window.
        if (state == WA_INACTIVE)
            s.openMessageBox = other;
        else
            s.openMessageBox = nullptr;
    }
    if (state == WA_ACTIVE && s.mode == AMS_MODE_LIST && AmsList_State().created)
        SetFocus(AmsList_State().lists[AmsList_State().view]);
    // In list mode a running VM's window goes in front of the manager. During an install that
    // would cover the prompt, so it is skipped.
    if (state == WA_ACTIVE && s.mode == AMS_MODE_LIST && VmWndProxy_IsRunning())
        AmsWnd_BringForward(VmWndProxy_FindVmWindow());
    return 0;
}

LRESULT OnSettingChange(UINT, WPARAM wParam, LPARAM)
{
    if (wParam != kDisplayReset)
        return 0;
    RECT r{};
    AmsWnd_WorkAreaRect(&r);
    MoveWindow(AmsWnd_State().mainWindow, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    AmsList_Layout();
    AmsInstall_Layout();
    return 0;
}

LRESULT OnListExit(UINT, WPARAM, LPARAM)
{
    PostMessageW(AmsWnd_State().mainWindow, WM_CLOSE, 0, 0);
    return 0;
}

LRESULT OnDlComplete(UINT, WPARAM, LPARAM)
{
    // The installer thread posts this just before it hands the JAR to the install core, even when
    // the JAR was a local file. The mode is still not the list mode, so the prompt keeps its first
    // claim on messages.
    AmsWnd_State().mode = AMS_MODE_INSTALL_DOWNLOADED;
    return 0;
}

LRESULT OnAnimation(UINT, WPARAM wParam, LPARAM)
{
    AmsWindowState& s = AmsWnd_State();
    // 5 begins the wait and 0 ends it; other values are ignored. Without the busy test a second 5
    // would save the wait cursor itself, and EndWaitCursor would restore that.
    if (wParam == 5 && !s.busy) {
        s.savedCursor = SetCursor(s.waitCursor);
        s.busy = true;
    } else if (wParam == 0) {
        EndWaitCursor();
    }
    return 0;
}

LRESULT OnLoadVmResult(UINT, WPARAM wParam, LPARAM)
{
    TraceLog_PrintfA(TRACE_INFO, "OnAmsLoadVmResult", __LINE__, false, false,
                     "OnAmsLoadVmResult(), bResult == %d\n", static_cast<int>(wParam));
    if (wParam == 0)
        AmsWnd_MessageBox(AMS_STR_VM_START_FAILED, MB_ICONEXCLAMATION);
    return 0;
}

LRESULT OnLoadVm(UINT, WPARAM, LPARAM)
{
    VmWndProxy_Init(false, true);
    return 0;
}

LRESULT OnGetSpecialMode(UINT, WPARAM, LPARAM)
{
    return AmsWnd_State().specialMode;
}

LRESULT OnVmKillProcess(UINT, WPARAM, LPARAM)
{
    AmsWindowState& s = AmsWnd_State();
    ShowWindow(s.mainWindow, SW_SHOW);
    // A VM that ends while an install asks its questions leaves the prompt
    // in charge of the keys.
    if (OtaInst_Current() == nullptr)
        s.mode = AMS_MODE_LIST;
    return 0;
}

LRESULT OnVmStartMidlet(UINT, WPARAM, LPARAM)
{
    AmsWindowState& s = AmsWnd_State();
    EndWaitCursor();
    // The manager makes way for the MIDlet in list mode. During an install the window carries the
    // prompt and stays visible.
    if (s.mode == AMS_MODE_LIST)
        ShowWindow(s.mainWindow, SW_HIDE);
    s.activationGuard = false;
    return 0;
}

UINT ExitStatusText(LONG status)
{
    switch (status) {
    case -1: return AMS_STR_EXIT_ERROR;
    case -2: return AMS_STR_EXIT_ABORTED;
    case -3: return AMS_STR_EXIT_OUT_OF_MEMORY;
    case -4: return AMS_STR_EXIT_NOT_FOUND;
    default: return 0;
    }
}

LRESULT OnVmStopMidlet(UINT, WPARAM wParam, LPARAM lParam)
{
    AmsWindowState& s = AmsWnd_State();
    HWND vm = VmWndProxy_FindVmWindow();
    // During an install the stop may be the one StopRunningCopy waits for. The prompt keeps the
    // window, so the list refresh and exit message below are skipped.
    if (s.mode != AMS_MODE_LIST) {
        AmsWnd_BringForward(s.mainWindow);
        // Null unless the installer thread is waiting. Without the signal that wait would last
        // until a 500 ms slice runs out and the VM is found idle or gone.
        if (HANDLE stopped = s.stopWaitEvent.load())
            SetEvent(stopped);
        if ((lParam & 0x4) != 0) {
            ShowWindow(s.mainWindow, SW_SHOW);
            if (vm != nullptr)
                ShowWindow(vm, SW_HIDE);
        }
        return 0;
    }
    EndWaitCursor();
    // Bit 0x1 closes the manager and wins over bit 0x4, which brings it back in place of the VM:
    // an lParam of 5 closes.
    if ((lParam & 0x1) != 0) {
        PostMessageW(s.mainWindow, WM_CLOSE, 0, 0);
    } else if ((lParam & 0x4) != 0) {
        s.mode = AMS_MODE_LIST;
        // A box or dialog that has closed is no open box, whatever the
        // activation that came back to us named.
        if (s.openMessageBox == nullptr || !IsWindow(s.openMessageBox)) {
            SetWindowPos(s.mainWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            ShowWindow(s.mainWindow, SW_SHOW);
        }
        if (vm != nullptr)
            ShowWindow(vm, SW_HIDE);
    }
    AMS_OnAmsListBegin(AMS_LIST_BEGIN, 0, 0);
    // The cast restores the sign that the unsigned wParam hides: 0xFFFFFFFE becomes -2 and gives
    // the aborted text. A result of 0 means no box.
    if (const UINT text = ExitStatusText(static_cast<LONG>(wParam)))
        AmsWnd_MessageBox(text, MB_OK);
    return 0;
}

LRESULT OnInstComplete(UINT, WPARAM wParam, LPARAM lParam)
{
    AmsWindowState& s = AmsWnd_State();
    // Waits for the installer thread to end and deletes it. This must come before OtaJob_Reset,
    // since the thread uses the fields cleared there without a lock.
    OtaInst_Release();
    OtaJob_Reset();
    s.mode = AMS_MODE_LIST;
    AmsInstall_Fini();
    // For a launch the high half of lParam is the suite's position in the reloaded list, not its
    // id, and the low half is 0xFFFF. Position 2 arrives as 0x2FFFF and is traced as 2 and 65535.
    TraceLog_PrintfA(TRACE_INFO, "AMS_OnAmsInstComplete", __LINE__, false, false,
                     "AMS_OnAmsInstComplete, suiteID=%d, midletID=%d\n", static_cast<int>(lParam >> 16),
                     static_cast<int>(lParam & 0xFFFF));
    switch (wParam & 15) {
    case INST_COMPLETE_LAUNCH: PostMessageW(s.mainWindow, AMS_LIST_BEGIN, 0x11, lParam); break;
    case INST_COMPLETE_BACK:
        SHNavigateBack(s.mainWindow);
        ShowWindow(s.mainWindow, SW_HIDE);
        // Bit 0x100 is set when an install succeeded or the run broke off half way. It is passed
        // on as bit 0: 0x103 posts 0x21 and 3 posts 0x20.
        PostMessageW(s.mainWindow, AMS_LIST_BEGIN, 0x20 | ((wParam & 0x100) != 0 ? 1 : 0), lParam);
        break;
    case INST_COMPLETE_END: PostMessageW(s.mainWindow, WM_DESTROY, 0, 0); break;
    default: break;
    }
    return 0;
}

LRESULT OnShowJavaLogo(UINT, WPARAM wParam, LPARAM)
{
    AmsWindowState& s = AmsWnd_State();
    if (wParam == 0) {
        if (s.logoWindow != nullptr) {
            // The static window does not own its picture.
            HANDLE picture = reinterpret_cast<HANDLE>(SendMessageW(s.logoWindow, STM_GETIMAGE, IMAGE_BITMAP, 0));
            // The picture had to be fetched before this call, which makes the window handle
            // invalid. The text version of the logo has none.
            DestroyWindow(s.logoWindow);
            if (picture != nullptr)
                DeleteObject(picture);
        }
        s.logoWindow = nullptr;
        return 0;
    }
    if (s.logoWindow != nullptr)
        return 0;
    if (HWND sip = FindWindowW(u"MS_SIPBUTTON", nullptr))
        ShowWindow(sip, SW_HIDE);
    SHFullScreen(s.mainWindow, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_SHOWSTARTICON);
    const int top = GetWorkAreaTop();
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN) - top;
    std::u16string dir;
    RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kMoltraDir, dir);
    CVOImage logo;
    HBITMAP picture = nullptr;
    // A canvas of the picture's own size is a plain copy. It is needed because logo frees its own
    // bitmap when this function returns, while the window goes on showing the picture.
    if (logo.LoadFromFile(dir + u"\\java_logo.png"))
        picture = logo.CenterOnCanvas(logo.Width(), logo.Height(), RGB(255, 255, 255));
    if (picture != nullptr) {
        s.logoWindow = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE | SS_BITMAP, 0, top, width, height,
                                       s.mainWindow, nullptr, nullptr, nullptr);
        if (s.logoWindow != nullptr)
            SendMessageW(s.logoWindow, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
    } else {
        s.logoWindow = CreateWindowExW(0, u"STATIC", u"Now loading", WS_POPUP | WS_VISIBLE | SS_CENTER, 0, top,
                                       width, height, s.mainWindow, nullptr, nullptr, nullptr);
    }
    if (s.logoWindow == nullptr)
        return 0;
    ShowWindow(s.logoWindow, SW_SHOW);
    UpdateWindow(s.logoWindow);
    SetWindowPos(s.logoWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return 0;
}

struct Row {
    UINT id;
    const char* name;
    WndMsgHandler handler;
};

}  // namespace

// The object is not deleted, so no static destructor can take it away from the installer thread,
// which uses it too. C++ lets just one thread create it.
AmsWindowState& AmsWnd_State()
{
    static AmsWindowState* state = new AmsWindowState;  // lives for the whole process
    return *state;
}

void AmsWnd_RegisterMessages()
{
    static const Row kRows[] = {
        {AMS_COMMAND_LINE, "AMS_COMMAND_LINE", AmsWnd_OnCommandLine},
        {AMS_LIST_BEGIN, "AMS_LIST_BEGIN", AMS_OnAmsListBegin},
        {AMS_LIST_RUN_MIDLET, "AMS_LIST_RUN_MIDLET", AMS_OnAmsListRunMidlet},
        {AMS_LIST_EXIT, "AMS_LIST_EXIT", OnListExit},
        {AMS_START_INSTALL, "AMS_START_INSTALL", AMS_OnStartInstall},
        {AMS_INST_COMPLETE, "AMS_INST_COMPLETE", OnInstComplete},
        {AMS_DL_COMPLETE, "AMS_DL_COMPLETE", OnDlComplete},
        {AMS_ANIMATION, "AMS_ANIMATION", OnAnimation},
        {AMS_LOAD_VM_RESULT, "AMS_LOAD_VM_RESULT", OnLoadVmResult},
        {AMS_LOAD_VM, "AMS_LOAD_VM", OnLoadVm},
        {AMS_SHOW_JAVA_LOGO, "AMS_SHOW_JAVA_LOGO", OnShowJavaLogo},
        {WM_CREATE, "WM_CREATE", OnCreate},
        {WM_DESTROY, "WM_DESTROY", OnDestroy},
        {WM_ACTIVATE, "WM_ACTIVATE", OnActivate},
        {WM_SETTINGCHANGE, "WM_SETTINGCHANGE", OnSettingChange},
        {VM_NOTIFY_CREATE_VM_PROCESS, "VM_NOTIFY_CREATE_VM_PROCESS", VmWndProxy_OnVmCreated},
        {VM_NOTIFY_SUSPEND_MIDLET, "VM_NOTIFY_SUSPEND_MIDLET", Handled},
        {VM_NOTIFY_RESUME_MIDLET, "VM_NOTIFY_RESUME_MIDLET", Handled},
        {VM_NOTIFY_START_MIDLET, "VM_NOTIFY_START_MIDLET", OnVmStartMidlet},
        {VM_NOTIFY_STOP_MIDLET, "VM_NOTIFY_STOP_MIDLET", OnVmStopMidlet},
        {VM_NOTIFY_KILL_VM_PROCESS, "VM_NOTIFY_KILL_VM_PROCESS", OnVmKillProcess},
        {AMS_CMD_GET_SPECIAL_MODE, "AMS_CMD_GET_SPECIAL_MODE", OnGetSpecialMode},
        // Names only: default processing, traced.
        {WM_CLOSE, "WM_CLOSE", nullptr},
        {WM_SETFOCUS, "WM_SETFOCUS", nullptr},
        {WM_KILLFOCUS, "WM_KILLFOCUS", nullptr},
        {WM_PAINT, "WM_PAINT", nullptr},
        {WM_ERASEBKGND, "WM_ERASEBKGND", nullptr},
        {WM_COMMAND, "WM_COMMAND", nullptr},
        {WM_KEYDOWN, "WM_KEYDOWN", nullptr},
        {WM_KEYUP, "WM_KEYUP", nullptr},
        {WM_HOTKEY, "WM_HOTKEY", nullptr},
    };
    for (const Row& r : kRows)
        WndMsgTable_Register(r.id, r.name, r.handler);
    WndMsgTable_RegisterDefaultNames();
    // The manager's boxes and dialogs speak the manager's numbers.
    OVDialog_SetMessageIds(AMS_DIALOG_NOTICE, AMS_CLOSE_MSGBOX);
    AmsWnd_State().waitCursor = LoadCursorW(nullptr, IDC_WAIT);
}

LRESULT CALLBACK AmsWnd_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Stored here because CreateWindowExW has not returned yet, while handlers that use the handle
    // can already be called.
    if (msg == WM_CREATE)
        AmsWnd_State().mainWindow = hwnd;
    // While an install runs the prompt claims its messages first, in list
    // mode the lists. The rest goes through the message table.
    LRESULT result = 0;
    // StartOtaInstall changes the mode before it sets up the prompt. Until the prompt is created,
    // messages go straight to the table, and the lists do not see them either.
    if (AmsWnd_State().mode != AMS_MODE_LIST && AmsInstall_Prompt().created) {
        if (AmsInstall_WndProc(hwnd, msg, wParam, lParam, &result))
            return result;
        // The one message still offered to the lists during an install, once the prompt has
        // declined it.
        if (msg == 1025 && AmsList_WndProc(hwnd, msg, wParam, lParam, &result))
            return result;
    } else if (AmsWnd_State().mode == AMS_MODE_LIST && AmsList_WndProc(hwnd, msg, wParam, lParam, &result)) {
        return result;
    }
    return MainWndProc(hwnd, msg, wParam, lParam);
}

ATOM AmsWnd_RegisterClass()
{
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = AmsWnd_WndProc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc);
}

// Right and bottom are edges, not sizes. A 240 by 320 screen with a top of 26 and a menu bar of 26
// gives 0, 26, 240, 294, so the window is 268 high.
void AmsWnd_WorkAreaRect(RECT* out)
{
    const int top = GetWorkAreaTop();
    out->left = 0;
    out->top = top;
    out->right = GetSystemMetrics(SM_CXSCREEN);
    out->bottom = GetSystemMetrics(SM_CYSCREEN) - GetDesktopMenuBarHeight();
}

HWND AmsWnd_Create()
{
    SHInitExtraControls();
    RECT r{};
    AmsWnd_WorkAreaRect(&r);
    return CreateWindowExW(0, kClassName, LocaleMgr_LoadStr(AMS_STR_CAPTION), WS_VISIBLE, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
}

// The arguments must match the placeholders of the string resource in type and order, as the
// compiler cannot check them. Strings go in as c_str(), not as string objects.
std::u16string AmsWnd_FormatStr(UINT id, ...)
{
    std::u16string out;
    va_list args;
    va_start(args, id);
    StringUtil::VFormatW(out, LocaleMgr_LoadStr(id), args);
    va_end(args);
    return out;
}

int AmsWnd_MessageBox(UINT textId, UINT type)
{
    return MoltraMessageBox(AmsWnd_State().mainWindow, LocaleMgr_LoadStr(textId),
                            LocaleMgr_LoadStr(AMS_STR_CAPTION), type);
}

// Null is accepted, so OnActivate can pass the result of VmWndProxy_FindVmWindow unchecked. A
// hidden window is shown before it gets the foreground.
void AmsWnd_BringForward(HWND window)
{
    if (window == nullptr)
        return;
    if (!IsWindowVisible(window))
        ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
}
