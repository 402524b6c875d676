/*
 * Shows the VM window's message boxes and keeps one record of the box on screen, so that the box
 * can be found, retitled and closed by message. VmMsgBox_Show writes the type before the box
 * opens; when the VM window then loses the focus, its handler attaches to the box by caption and
 * subclasses it, and the window procedure here turns messages into answers. The full-screen policy
 * at the end is separate state, held in atomics.
 */
#include "host/vm_msg_box.h"

#include "host/vm_window.h"
#include "utils/locale_mgr.h"
#include "utils/trace_log.h"

#include <winuser.h>

#include <atomic>

namespace {

constexpr UINT kStrQuestionCaption = 1472;
constexpr UINT kStrOkQuestionCaption = 1471;
constexpr UINT kStrJava = 2522;

struct BoxState {
    int type = 0;
    HWND boxWindow = nullptr;
    bool subclassed = false;
    WNDPROC previousProc = nullptr;
    int messageCount = 0;
};

BoxState g_box;  // user-interface thread only, except type

// 0 forces the normal screen, 1 forces full screen, and any other value follows g_requested.
std::atomic<int> g_policy{2};
std::atomic<int> g_requested{0};

UINT StyleOf(int type)
{
    switch (type) {
    case 1: return MB_YESNO | MB_ICONQUESTION;
    case 2: return MB_ICONQUESTION;
    case 4: return MB_ICONINFORMATION | MB_SETFOREGROUND;
    default: return MB_ICONQUESTION;
    }
}

LRESULT CALLBACK VmMsgBox_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    ++g_box.messageCount;
    const WNDPROC previous = g_box.previousProc;
    // wParam becomes the dialog's result: a close sent with 0 ends the box with neither IDYES nor
    // IDNO.
    if (msg == WM_CLOSE_MSGBOX)
        EndDialog(hwnd, static_cast<INT_PTR>(wParam));
    // A settings reset answers the yes/no box with Yes, as its button would.
    if (msg == WM_SETTINGCHANGE && wParam == SETTINGCHANGE_RESET && g_box.type == 1)
        PostMessageW(hwnd, WM_COMMAND, IDYES, 0);
    return previous != nullptr ? CallWindowProcW(previous, hwnd, msg, wParam, lParam)
                               : DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

std::u16string VmMsgBox_GetCaption(int type)
{
    switch (type) {
    case 1: return LocaleMgr_LoadStr(kStrQuestionCaption);
    case 2: return LocaleMgr_LoadStr(kStrOkQuestionCaption);
    case 4: return u"Java Information";
    default: return LocaleMgr_LoadStr(kStrJava);
    }
}

int VmMsgBox_Show(HWND owner, int type, const std::u16string& text)
{
    // A box shown while another is up keeps the first one's state and gives
    // it back when it closes, so the first box can still be found and closed.
    const BoxState outer = g_box;
    g_box = BoxState{};
    // The type must be set before MessageBoxW, which runs its own message loop: focus handlers
    // read it while the call is still waiting.
    g_box.type = type;
    const int r = MessageBoxW(owner, text.c_str(), VmMsgBox_GetCaption(type).c_str(), StyleOf(type));
    g_box = outer;
    return r;
}

int VmMsgBox_GetType()
{
    return g_box.type;
}

int VmMsgBox_SetType(int type)
{
    const int previous = g_box.type;
    g_box.type = type;
    return previous;
}

bool VmMsgBox_Attach(HWND vmWindow, HWND focusWindow)
{
    const std::u16string caption = VmMsgBox_GetCaption(g_box.type);
    HWND box = FindWindowW(u"Dialog", caption.c_str());
    // With no dialog of that caption, the window that took the focus is taken for the box.
    if (box == nullptr)
        box = focusWindow;
    if (box == nullptr)
        return false;
    WCHAR className[260] = {};
    if (GetClassNameW(box, className, 260) > 0)
        TraceLog_PrintfW(TRACE_NONE, nullptr, __LINE__, false, false, u"MsgBox Class = \"%s\"\n", className);
    g_box.boxWindow = box;
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(caption.c_str()));
    return VmMsgBox_Subclass(vmWindow, box);
}

bool VmMsgBox_Subclass(HWND, HWND box)
{
    // Subclassing twice would store VmMsgBox_WndProc as its own previous procedure, and it would
    // then call itself without end.
    if (g_box.subclassed)
        return false;
    g_box.subclassed = true;
    g_box.messageCount = 0;
    g_box.boxWindow = box;
    g_box.previousProc = reinterpret_cast<WNDPROC>(static_cast<LONG_PTR>(
        SetWindowLongW(box, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<LONG_PTR>(&VmMsgBox_WndProc)))));
    return true;
}

HWND VmMsgBox_GetWindow()
{
    return g_box.boxWindow;
}

void VmMsgBox_Reset()
{
    g_box.boxWindow = nullptr;
    g_box.subclassed = false;
}

void FullScreenPolicy_Reset()
{
    g_policy.store(0);
}
void FullScreenPolicy_RestoreProgramStart()
{
    g_policy.store(2);
}
void FullScreenPolicy_SetRequested(int fullScreen)
{
    g_requested.store(fullScreen);
}
int FullScreenPolicy_GetRequested()
{
    return g_requested.load();
}

bool FullScreenPolicy_IsSoftKeyBarShown()
{
    const int policy = g_policy.load();
    // With policy 2 and a request of 0 the bar is shown; with policy 0 it is shown whatever was
    // requested.
    return policy == 1 ? false : policy == 0 ? true : g_requested.load() == 0;
}

bool FullScreenPolicy_IsFullScreen()
{
    const int policy = g_policy.load();
    return policy == 1 ? true : policy == 0 ? false : g_requested.load() != 0;
}
