#include "port_main/ams_install_prompt.h"

#include "port_main/ams_list.h"

#include "utils/locale_mgr.h"
#include "utils/soft_key_bar.h"
#include "utils/text_wrap_box.h"
#include "utils/trace_log.h"

#include <aygshell.h>
#include <commctrl.h>
#include <winuser.h>

#include <atomic>
#include <mutex>

namespace {

constexpr int kProgressBand = 24;
constexpr int kLeftKey = 1;   // command IDOK
constexpr int kRightKey = 2;  // command IDCANCEL
constexpr WORD kKeyUp = 0x1000;

// The text crosses from the installer thread to the UI thread.
std::mutex g_textLock;
std::atomic<AmsInstallWaitHook> g_waitHook{nullptr};

bool ProgressShown()
{
    const AmsInstallPrompt& p = AmsInstall_Prompt();
    return p.progress != nullptr && IsWindowVisible(p.progress);
}

// Stores an answer and wakes the installer. The event stays signalled until
// a wait consumes it; a wait that finds no answer stored waits again, so a
// signal whose answer a poll took ends no later wait.
void Answer(DWORD answer)
{
    AmsInstallPrompt& p = AmsInstall_Prompt();
    p.answer.store(answer);
    if (p.answerEvent != nullptr)
        SetEvent(p.answerEvent);
}

void Scroll(bool up)
{
    const AmsInstallPrompt& p = AmsInstall_Prompt();
    if (p.textView != nullptr)
        SendMessageW(p.textView, WM_VSCROLL, up ? SB_LINEUP : SB_LINEDOWN, 0);
}

void OnKeyUp(UINT key)
{
    switch (key) {
    case VK_UP: Scroll(true); break;
    case VK_DOWN: Scroll(false); break;
    case VK_F1: AmsInstall_OnOk(); break;
    case VK_F2:
    case VK_F4: AmsInstall_OnCancel(); break;
    default: break;
    }
}

}  // namespace

AmsInstallPrompt& AmsInstall_Prompt()
{
    static AmsInstallPrompt* prompt = new AmsInstallPrompt;  // lives for the whole process
    return *prompt;
}

void AmsInstall_Init(HWND owner)
{
    AmsInstallPrompt& p = AmsInstall_Prompt();
    if (p.created) {
        AmsInstall_Focus();
        return;
    }
    p.owner = owner;
    p.answer.store(0);
    p.flags.store(0);
    p.answerEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    p.answerMutex = CreateMutexW(nullptr, FALSE, nullptr);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    AmsList_DropSoftKeys();
    SoftKeyBar_Create(&p.softKeyBar, AMS_INSTALL_SOFTKEY_BAR, instance, owner);
    if (p.softKeyBar != nullptr) {
        // Shown without taking the activation from the window it serves.
        ShowWindow(p.softKeyBar, SW_SHOWNA);
        // The soft keys and the back key come to the window as hot keys.
        for (UINT vk : {VK_F1, VK_F2, VK_F4})
            SendMessageW(p.softKeyBar, SHCMBM_OVERRIDEKEY, vk,
                         MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
    }
    p.container = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, owner, nullptr, instance,
                                  nullptr);
    TextWrapBox::RegisterWindowClass(instance);
    p.textView = CreateWindowExW(0, u"DOIView", nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 0, 0,
                                 p.container, nullptr, instance, nullptr);
    p.progress = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 0, 0, 0, 0,
                                 p.container, nullptr, instance, nullptr);
    if (p.progress != nullptr)
        SendMessageW(p.progress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    AmsInstall_SetSoftKeys(0);
    p.created = true;
    p.band = kProgressBand;
    AmsInstall_Layout();
    // Over lists that are already there the prompt lies above them, so
    // that the pen reaches what the screen shows.
    AmsInstall_Focus();
}

void AmsInstall_Fini()
{
    TraceLog_PrintfA(TRACE_NONE, nullptr, __LINE__, false, false, "[AmsInstall_Fini] enter \n");
    AmsInstallPrompt& p = AmsInstall_Prompt();
    if (!p.created)
        return;
    p.answer.store(0);
    CloseHandle(p.answerEvent);
    CloseHandle(p.answerMutex);
    p.answerEvent = nullptr;
    p.answerMutex = nullptr;
    for (HWND* w : {&p.textView, &p.progress, &p.container, &p.softKeyBar}) {
        if (*w != nullptr)
            DestroyWindow(*w);
        *w = nullptr;
    }
    p.created = false;
}

void AmsInstall_SetText(const WCHAR* text, DWORD flags)
{
    AmsInstall_SetTextW(text != nullptr ? std::u16string(text) : std::u16string(), flags);
}

void AmsInstall_SetTextW(const std::u16string& text, DWORD flags)
{
    AmsInstallPrompt& p = AmsInstall_Prompt();
    if (p.created) {
        {
            std::lock_guard<std::mutex> lock(g_textLock);
            p.text = text;
        }
        SendMessageW(p.owner, AMS_INSTALL_SET_TEXT, 0, 0);
    }
    // Progress texts come many times with the keys they already show.
    if (flags != 0 && flags != p.flags.load())
        SendMessageW(p.owner, AMS_INSTALL_SET_KEYS, flags, 0);
}

void AmsInstall_RemoveKeys()
{
    AmsInstallPrompt& p = AmsInstall_Prompt();
    if (p.created && p.flags.load() != 0)
        SendMessageW(p.owner, AMS_INSTALL_SET_KEYS, 0, 0);
}

DWORD AmsInstall_WaitAnswer()
{
    AmsInstallPrompt& p = AmsInstall_Prompt();
    AmsInstall_ShowProgress(false);
    // Held for the whole wait: it marks the question as waiting. The UI
    // thread's look at the mark holds it for an instant, so the take waits
    // that instant out rather than going on without the mark.
    WaitForSingleObject(p.answerMutex, INFINITE);
    if (AmsInstallWaitHook hook = g_waitHook.load())
        hook();
    // An answer given before this call is already stored: the event only
    // wakes a wait, the store decides.
    DWORD answer = 0;
    while ((answer = p.answer.exchange(0)) == 0) {
        if (WaitForSingleObject(p.answerEvent, INFINITE) != WAIT_OBJECT_0)
            break;
    }
    ReleaseMutex(p.answerMutex);
    return answer;
}

void AmsInstall_SetWaitHook(AmsInstallWaitHook hook)
{
    g_waitHook.store(hook);
}

DWORD AmsInstall_PollAnswer()
{
    // The downloader asks before every read of 2 KB: with no answer stored
    // there is nothing for the UI thread to hand over, and a round trip to
    // it would cost more than the read. A key still queued there is seen by
    // the next poll, one read later.
    if (AmsInstall_Prompt().answer.load() == 0)
        return 0;
    MSG msg{};
    // The reply is posted to this thread: its queue must exist first.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    PostMessageW(AmsInstall_Prompt().owner, AMS_INSTALL_POLL, GetCurrentThreadId(), 0);
    if (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message == AMS_INSTALL_POLL_REPLY)
        return static_cast<DWORD>(msg.wParam);
    return 0;
}

DWORD AmsInstall_DefaultAnswer(DWORD flags)
{
    if (flags & AMS_INSTALL_CANCEL)
        return IDCANCEL;
    if (flags == AMS_INSTALL_OK)
        return IDOK;
    if (flags & AMS_INSTALL_NO)
        return IDNO;
    if (flags == AMS_INSTALL_YES)
        return IDYES;
    return IDCANCEL;
}

bool AmsInstall_QuestionWaits()
{
    HANDLE mutex = AmsInstall_Prompt().answerMutex;
    if (mutex == nullptr || WaitForSingleObject(mutex, 0) == WAIT_TIMEOUT)
        return mutex != nullptr;
    ReleaseMutex(mutex);
    return false;
}

void AmsInstall_AnswerDefault()
{
    if (AmsInstall_QuestionWaits())
        Answer(AmsInstall_DefaultAnswer(AmsInstall_Prompt().flags.load()));
}

void AmsInstall_SetProgress(int percent)
{
    const AmsInstallPrompt& p = AmsInstall_Prompt();
    if (p.progress != nullptr)
        SendMessageW(p.progress, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    AmsInstall_ShowProgress(true);
}

void AmsInstall_SetProgressRatio(int done, int total)
{
    int percent = 0;
    if (done > total && total > 0)
        percent = 100;
    else if (done >= 0 && total > 0)
        percent = static_cast<int>(static_cast<long long>(done) * 100 / total);
    AmsInstall_SetProgress(percent);
}

void AmsInstall_ShowProgress(bool show)
{
    AmsInstallPrompt& p = AmsInstall_Prompt();
    if (p.progress == nullptr || show == ProgressShown())
        return;
    p.band = show ? kProgressBand : 0;
    AmsInstall_Layout();
    ShowWindow(p.progress, show ? SW_SHOW : SW_HIDE);
}

void AmsInstall_Layout()
{
    const AmsInstallPrompt& p = AmsInstall_Prompt();
    // Without a prompt there is nothing to place, and no focus to take from
    // the lists (a turn of the screen lays both out).
    if (!p.created)
        return;
    RECT r{};
    GetClientRect(p.owner, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    MoveWindow(p.container, r.left, r.top, width, height, TRUE);
    MoveWindow(p.progress, r.left, 0, width, p.band, TRUE);
    MoveWindow(p.textView, r.left, p.band, width, height - p.band, TRUE);
    SetFocus(p.textView);
}

void AmsInstall_Focus()
{
    const AmsInstallPrompt& p = AmsInstall_Prompt();
    SetWindowPos(p.container, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetFocus(p.textView);
}

void AmsInstall_SetSoftKeys(DWORD flags)
{
    AmsInstallPrompt& p = AmsInstall_Prompt();
    p.flags.store(flags);
    const UINT left = (flags & AMS_INSTALL_YES)  ? UINT(AMS_STR_YES)
                      : (flags & AMS_INSTALL_OK) ? UINT(AMS_STR_OK)
                                                 : 0u;
    const UINT right = (flags & AMS_INSTALL_NO)       ? UINT(AMS_STR_NO)
                       : (flags & AMS_INSTALL_CANCEL) ? UINT(AMS_STR_CANCEL)
                                                      : 0u;
    SoftKeyBar_SetButtonText(&p.softKeyBar, kLeftKey, left != 0 ? LocaleMgr_LoadStr(left) : nullptr);
    SoftKeyBar_SetButtonText(&p.softKeyBar, kRightKey, right != 0 ? LocaleMgr_LoadStr(right) : nullptr);
    if (p.softKeyBar != nullptr) {
        ShowWindow(p.softKeyBar, SW_SHOWNA);
        UpdateWindow(p.softKeyBar);
    }
}

void AmsInstall_OnOk()
{
    const DWORD flags = AmsInstall_Prompt().flags.load();
    DWORD answer = 0;
    if (flags & AMS_INSTALL_OK)
        answer = IDOK;
    else if (flags & AMS_INSTALL_YES)
        answer = IDYES;
    else
        return;
    const AmsInstallPrompt& p = AmsInstall_Prompt();
    if (p.progress != nullptr)
        SendMessageW(p.progress, PBM_SETPOS, 0, 0);
    Answer(answer);
}

void AmsInstall_OnCancel()
{
    const DWORD flags = AmsInstall_Prompt().flags.load();
    if (flags & AMS_INSTALL_CANCEL)
        Answer(IDCANCEL);
    else if (flags & AMS_INSTALL_NO)
        Answer(IDNO);
}

bool AmsInstall_WndProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    AmsInstallPrompt& p = AmsInstall_Prompt();
    *result = 0;
    switch (msg) {
    case WM_KEYDOWN:
        if (wParam == VK_F4)
            AmsInstall_OnCancel();
        return true;
    case WM_KEYUP: OnKeyUp(static_cast<UINT>(wParam)); return true;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            TraceLog_PrintfA(TRACE_NONE, nullptr, __LINE__, false, false, "MidletList_OnCommand(%s)\n", "IDOK");
            AmsInstall_OnOk();
        } else if (LOWORD(wParam) == IDCANCEL) {
            TraceLog_PrintfA(TRACE_NONE, nullptr, __LINE__, false, false, "MidletList_OnCommand(%s)\n", "IDCANCEL");
            AmsInstall_OnCancel();
        }
        return true;
    case WM_HOTKEY:
        // A press and a release come for each soft key; the release acts.
        if (LOWORD(lParam) & kKeyUp)
            OnKeyUp(HIWORD(lParam));
        return true;
    case AMS_INSTALL_SET_TEXT: {
        std::u16string text;
        {
            std::lock_guard<std::mutex> lock(g_textLock);
            text = p.text;
        }
        if (p.textView != nullptr)
            SetWindowTextW(p.textView, text.c_str());
        return true;
    }
    case AMS_INSTALL_SET_KEYS: AmsInstall_SetSoftKeys(static_cast<DWORD>(wParam)); return true;
    case AMS_INSTALL_POLL:
        PostThreadMessageW(static_cast<DWORD>(wParam), AMS_INSTALL_POLL_REPLY, p.answer.exchange(0), 0);
        return true;
    default: return false;
    }
}
