// Process-local state of the window manager: window classes, this process's
// windows (procedure, user data, update region, control state) and the
// message queues of its threads. One lock guards all of it; window procedures
// are always called with the lock released.
#pragma once

#include <windows.h>
#include <winuser.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::user {

std::mutex& UserLock();

inline uint32_t HwndValue(HWND h)
{
    return uint32_t(reinterpret_cast<uintptr_t>(h)) & ~1u;
}
inline HWND ToHwnd(uint32_t v)
{
    return reinterpret_cast<HWND>(uintptr_t(v));
}

struct WindowClass {
    std::u16string name;
    WNDCLASSW wc{};
    bool system = false;
};

// Per-control state models (edit text, list-view items, ...).
struct ControlState {
    virtual ~ControlState() = default;
};

struct Window {
    uint32_t hwnd = 0;
    DWORD tid = 0;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    LONG userData = 0;
    HINSTANCE instance = nullptr;
    std::vector<uint8_t> extra;
    std::u16string title;
    bool invalid = false;
    bool erase = false;
    RECT update{};
    HFONT font = nullptr;
    SCROLLINFO vscroll{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
    SCROLLINFO hscroll{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
    std::unique_ptr<ControlState> control;
    bool destroying = false;
    // Dialogs.
    bool isDialog = false;
    DLGPROC dlgProc = nullptr;
    LONG msgResult = 0;
    LONG dlgUser = 0;
    bool ended = false;
    INT_PTR result = 0;
    uint32_t focusSave = 0;  // the control that had the focus when the dialog went inactive
};

// Looks up a window of this process (nullptr for other processes' windows).
std::shared_ptr<Window> FindLocal(uint32_t hwnd);
std::vector<std::shared_ptr<Window>> LocalWindowsOfThread(DWORD tid);
std::shared_ptr<WindowClass> FindClass(const char16_t* name);
void RegisterSystemClasses();

// A message sent to a window of another thread, waiting for its reply.
struct SentMessage {
    uint32_t hwnd = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    DWORD senderTid = 0;
    // From another process: reply by datagram.
    int32_t remotePid = 0;
    uint32_t remoteId = 0;
};

struct Timer {
    uint32_t hwnd = 0;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    uint64_t due = 0;
};

struct ThreadQueue {
    DWORD tid = 0;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    bool exited = false;
    bool wakeFlag = false;  // set by WakeQueue, cleared when a wait looks at the queue
    std::condition_variable cv;
};

// Wakes the queue's thread wherever it waits: on the queue, or in a kernel
// wait together with its queue (MsgWaitForMultipleObjects). Caller holds UserLock.
void WakeQueue(ThreadQueue& q);

// The queue of a thread of this process (created when needed); nullptr when
// the thread does not belong to this process.
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD tid);
std::shared_ptr<ThreadQueue> OwnQueue();
// Adds a posted message to a thread of this process; false when the thread is gone.
bool PostToLocalThread(DWORD tid, const MSG& msg);
// Queues a sent message to a thread of this process (from the message socket).
bool QueueSentMessage(DWORD tid, std::shared_ptr<SentMessage> sent);
// Wakes the thread's waits after a change of its windows' state.
void WakeThread(DWORD tid);
// Runs the window procedure (dialog procedures included).
LRESULT CallProc(uint32_t hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Milliseconds of the clock that timers follow.
uint64_t TimerNowMs();
// The message the calling thread is dispatching (DispatchMessageW; time
// stamped where it was made), the innermost one when dispatches nest, or
// an empty one outside every dispatch.
MSG DispatchingMessage();
// Handles one pending sent message of the calling thread; false if none.
bool ServiceOneSent();
// Forgets everything of the previous device (tests).
void ResetLocalState();

LRESULT SendMessageImpl(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendToLocalThread(DWORD tid, uint32_t hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Delivers a message as sent, without waiting for another thread's result
// (activation and focus changes).
void NotifyWindow(uint32_t hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
UINT_PTR SetTimerImpl(HWND hWnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
void KillTimersOfWindow(uint32_t hwnd, DWORD tid);
void ResetLocalQueues();
void NoteKey(UINT msg, WPARAM vk);
int ApplyScrollInfo(SCROLLINFO& si, const SCROLLINFO& in);
void ReadScrollInfo(const SCROLLINFO& si, SCROLLINFO* out);
POINT WindowClientOrigin(uint32_t hwnd);

// The message boxes (message_box.cpp): the answers a box of the type shows
// as buttons, in their order; whether it takes the answer (a one-button box
// also takes IDCANCEL, as Escape ends it).
std::vector<int> BoxButtonsOfType(UINT type);
bool BoxHasButton(UINT type, int id);
// The windows' own vertical scroll bars (scroll_bar.cpp). A window whose
// range came to exceed its page shows its bar (WS_VSCROLL, and WM_SIZE for
// the narrower client area), as SetScrollInfo does; with redraw the bar is
// drawn again. A bar with nothing to scroll is drawn disabled: its track,
// no thumb.
void ScrollBarChanged(HWND h, BOOL redraw);
void PaintScrollBar(HWND h);
// Whether the pen at a screen point lies on the window's bar (a window of
// any process).
bool IsOnScrollBar(HWND h, POINT screen);
// The pen went down on the window's bar at a screen point: the window gets
// WM_VSCROLL as the pen works the bar, until it lifts (SB_ENDSCROLL). A
// disabled bar takes the stroke and sends nothing.
void TrackScrollBar(HWND h, POINT screen);
HCURSOR CurrentCursor();

// Pumps the calling thread's messages until *done is true (modal loops);
// a dialog's loop hands each message to its filter first (IsDialogMessageW,
// as the dialog manager's own loop takes them), and a message the filter
// took is not dispatched. The filter is passed in so that a program that
// pumps messages links no dialog manager.
using ModalFilter = BOOL(WINAPI*)(HWND, LPMSG);
void ModalLoop(const bool* done, HWND dialog = nullptr, ModalFilter filter = nullptr);

// Default procedures of the system classes.
LRESULT CALLBACK DialogClassProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ScrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK MenuBarProc(HWND, UINT, WPARAM, LPARAM);

}  // namespace platform::user
