// Message queues of this process's threads: posted and sent messages, quit,
// paint and timer generation, and the cross-thread / cross-process send.
#include "core/trace.h"
#include "kernel/blocking.h"
#include "time/clock.h"
#include "user/message_socket.h"
#include "user/user_state.h"
#include "user/window_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>

namespace platform::user {

namespace {

struct Queues {
    std::map<DWORD, std::shared_ptr<ThreadQueue>> byTid;
    // Threads whose queue went with them. The system may still list such a
    // thread for a moment after it ended, so this, not /proc, decides.
    std::set<DWORD> ended;
    UINT_PTR nextThreadTimerId = 0x7F00;
};

Queues& TheQueues()
{
    static Queues* q = new Queues;
    return *q;
}

// A new thread may carry the id of one that ended: what that one left (its
// mark as ended, a queue made by posts it never read) goes, so posts made
// right after CreateThread wait in the new thread's queue.
void ForgetEndedThread(DWORD tid)
{
    std::lock_guard<std::mutex> guard(UserLock());
    TheQueues().ended.erase(tid);
    TheQueues().byTid.erase(tid);
}
[[maybe_unused]] const bool kForgetsEndedThreads = (kernel::AddThreadStartHook(&ForgetEndedThread), true);

thread_local int tlsInSend = 0;
// The posted message this thread took last (GetMessageTime), and the one
// it is dispatching (the gesture recogniser's pen-down).
thread_local MSG tlsLastTaken{};
thread_local MSG tlsDispatching{};

// TerminateThread and SuspendThread reach a thread waiting on its queue
// through this.
void InterruptWait(void* queue)
{
    std::lock_guard<std::mutex> guard(UserLock());
    static_cast<ThreadQueue*>(queue)->cv.notify_all();
}  // depth of messages from other threads being handled

bool ThreadOfThisProcess(DWORD tid)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%lu", static_cast<unsigned long>(tid));
    struct stat st {};
    return stat(path, &st) == 0;
}

// Process that a thread id of another process belongs to, or 0.
int32_t ProcessOfThread(DWORD tid)
{
    std::ifstream in("/proc/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Tgid:", 0) == 0)
            return std::atoi(line.c_str() + 5);
    return 0;
}

void CompleteLocked(const std::shared_ptr<SentMessage>& s, LRESULT result)
{
    s->result = result;
    s->done = true;
    auto it = TheQueues().byTid.find(s->senderTid);
    if (it != TheQueues().byTid.end())
        WakeQueue(*it->second);
}

void Complete(const std::shared_ptr<SentMessage>& s, LRESULT result)
{
    if (s->remotePid) {
        transport::Reply(s->remotePid, s->remoteId, result);
        return;
    }
    std::lock_guard<std::mutex> guard(UserLock());
    CompleteLocked(s, result);
}

// When a thread ends, its queue goes, and senders waiting on it get 0.
struct QueueGuard {
    DWORD tid = 0;
    ~QueueGuard()
    {
        if (!tid)
            return;
        std::vector<std::shared_ptr<SentMessage>> orphans;
        {
            std::lock_guard<std::mutex> guard(UserLock());
            auto it = TheQueues().byTid.find(tid);
            if (it == TheQueues().byTid.end())
                return;
            it->second->exited = true;
            orphans.assign(it->second->sent.begin(), it->second->sent.end());
            it->second->sent.clear();
            TheQueues().byTid.erase(it);
            TheQueues().ended.insert(tid);
        }
        for (auto& s : orphans)
            Complete(s, 0);
        for (auto& w : LocalWindowsOfThread(tid))
            DestroyWindow(ToHwnd(w->hwnd));
    }
};
thread_local QueueGuard tlsGuard;

bool InRange(UINT msg, UINT min, UINT max)
{
    if (min == 0 && max == 0)
        return true;
    return msg >= min && msg <= max;
}

bool MatchesWindow(uint32_t msgHwnd, HWND filter)
{
    if (!filter)
        return true;
    if (filter == reinterpret_cast<HWND>(-1))
        return msgHwnd == 0;
    uint32_t f = HwndValue(filter);
    if (msgHwnd == f)
        return true;
    // Messages of the filter window's children match too.
    return msgHwnd && IsChild(filter, ToHwnd(msgHwnd));
}

DWORD TickNow()
{
    return DWORD(TimerNowMs());
}

// The first posted message that matches (or the quit), taken when remove
// says so. Caller holds UserLock.
bool TakePosted(ThreadQueue& q, MSG* out, HWND filter, UINT min, UINT max, UINT remove)
{
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!InRange(it->message, min, max) || !MatchesWindow(HwndValue(it->hwnd), filter))
            continue;
        *out = *it;
        if (remove & PM_REMOVE) {
            q.posted.erase(it);
            NoteKey(out->message, out->wParam);
            tlsLastTaken = *out;
        }
        return true;
    }
    if (!q.quit || !InRange(WM_QUIT, min, max))
        return false;
    *out = MSG{nullptr, WM_QUIT, WPARAM(q.quitCode), 0, TickNow(), {0, 0}};
    if (remove & PM_REMOVE)
        q.quit = false;
    return true;
}

// WM_PAINT for an invalid window of the thread: it stays until the window
// is validated. Takes UserLock itself.
bool PendingPaint(const ThreadQueue& q, MSG* out, HWND filter)
{
    for (auto& w : LocalWindowsOfThread(q.tid)) {
        std::lock_guard<std::mutex> g(UserLock());
        if (!w->invalid || w->destroying || !MatchesWindow(w->hwnd, filter))
            continue;
        *out = MSG{ToHwnd(w->hwnd), WM_PAINT, 0, 0, TickNow(), {0, 0}};
        return true;
    }
    return false;
}

// WM_TIMER for a timer that is due; else *next is lowered to when the next
// one falls due. Caller holds UserLock.
bool DueTimer(ThreadQueue& q, MSG* out, HWND filter, UINT remove, uint64_t now, uint64_t* next)
{
    for (Timer& t : q.timers) {
        if (!MatchesWindow(t.hwnd, filter))
            continue;
        if (t.due <= now) {
            *out = MSG{ToHwnd(t.hwnd), WM_TIMER, t.id, LPARAM(t.proc), DWORD(now), {0, 0}};
            // Timers coalesce: one WM_TIMER however late we are.
            if (remove & PM_REMOVE)
                t.due = now + t.elapse;
            return true;
        }
        *next = std::min(*next, t.due);
    }
    return false;
}

// One step of message retrieval. Sent messages are handled on the way.
enum class Wait { No, Yes };
bool NextMessage(MSG* out, HWND filter, UINT min, UINT max, UINT remove, Wait wait, uint64_t deadline = UINT64_MAX)
{
    std::shared_ptr<ThreadQueue> q = OwnQueue();
    for (;;) {
        if (ServiceOneSent())
            continue;
        std::unique_lock<std::mutex> lock(UserLock());
        if (!q->sent.empty())
            continue;
        q->wakeFlag = false;  // everything queued until now is looked at below
        if (TakePosted(*q, out, filter, min, max, remove))
            return true;
        lock.unlock();
        if (InRange(WM_PAINT, min, max) && PendingPaint(*q, out, filter))
            return true;
        lock.lock();
        const uint64_t now = TimerNowMs();
        uint64_t next = deadline;
        if (InRange(WM_TIMER, min, max) && DueTimer(*q, out, filter, remove, now, &next))
            return true;
        if (wait == Wait::No || now >= deadline)
            return false;
        // Work that came while the lock was let go (the WM_PAINT look) was
        // signalled before this wait: look again instead of sleeping past it.
        if (q->wakeFlag)
            continue;
        {
            kernel::InterruptScope interruptible(InterruptWait, q.get());
            if (next == UINT64_MAX)
                q->cv.wait(lock);
            else
                q->cv.wait_for(lock, std::chrono::milliseconds(next - now));
        }
        lock.unlock();
        kernel::BlockingPoint();
    }
}

// Does the queue hold anything of the wake mask?
bool HasInput(ThreadQueue& q, DWORD mask)
{
    if ((mask & QS_SENDMESSAGE) && !q.sent.empty())
        return true;
    if ((mask & (QS_POSTMESSAGE | QS_INPUT | QS_HOTKEY)) && (!q.posted.empty() || q.quit))
        return true;
    if (mask & QS_TIMER) {
        uint64_t now = TimerNowMs();
        for (Timer& t : q.timers)
            if (t.due <= now)
                return true;
    }
    return false;
}

// Messages whose parameters are pointers: they cannot cross into another
// address space, so sending or posting them to another process is refused.
bool CarriesPointer(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_WINDOWPOSCHANGED: return lParam != 0;
    case WM_USER + 200:
    case WM_USER + 209:
    case WM_USER + 210:
        // The manager's and the VM's hand-over messages (1224, 1234) carry a
        // heap block in wParam, the VM's question (1233) a text: addresses
        // that mean something inside one process only.
        return wParam != 0;
    default: return false;
    }
}

bool RefusePointer(const char* api, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!CarriesPointer(msg, wParam, lParam))
        return false;
    core::TraceLine("%s: message %u carries a pointer and cannot go to another process", api, msg);
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
}

}  // namespace

void WakeQueue(ThreadQueue& q)
{
    q.wakeFlag = true;
    q.cv.notify_all();
    kernel::WakeThread(q.tid);
}

std::mutex& UserLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

uint64_t TimerNowMs()
{
    static bool hooked = [] {
        // When tests move the virtual clock, waiting threads look at their
        // timers again.
        time::AddClockAdvanceHook([] {
            std::lock_guard<std::mutex> guard(UserLock());
            for (auto& [tid, q] : TheQueues().byTid)
                WakeQueue(*q);
        });
        return true;
    }();
    (void)hooked;
    return time::NowMs();
}

MSG DispatchingMessage()
{
    return tlsDispatching;
}

std::shared_ptr<ThreadQueue> QueueOfThread(DWORD tid)
{
    // Caller holds UserLock or not: only the map is touched here.
    auto& map = TheQueues().byTid;
    auto it = map.find(tid);
    return it == map.end() ? nullptr : it->second;
}

static std::shared_ptr<ThreadQueue> QueueOfThreadCreateLocked(DWORD tid)
{
    auto& map = TheQueues().byTid;
    auto it = map.find(tid);
    if (it != map.end())
        return it->second;
    if (TheQueues().ended.count(tid) || !ThreadOfThisProcess(tid))
        return nullptr;
    auto q = std::make_shared<ThreadQueue>();
    q->tid = tid;
    map[tid] = q;
    return q;
}

std::shared_ptr<ThreadQueue> OwnQueue()
{
    DWORD tid = GetCurrentThreadId();
    tlsGuard.tid = tid;
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard<std::mutex> guard(UserLock());
        TheQueues().ended.erase(tid);  // a new thread with a reused id
        q = QueueOfThreadCreateLocked(tid);
    }
    transport::EnsureStarted();
    return q;
}

bool PostToLocalThread(DWORD tid, const MSG& msg)
{
    std::lock_guard<std::mutex> guard(UserLock());
    std::shared_ptr<ThreadQueue> q = QueueOfThreadCreateLocked(tid);
    if (!q || q->exited)
        return false;
    MSG m = msg;
    // Input from another process keeps the time it was made there.
    if (m.time == 0)
        m.time = TickNow();
    q->posted.push_back(m);
    WakeQueue(*q);
    return true;
}

bool QueueSentMessage(DWORD tid, std::shared_ptr<SentMessage> sent)
{
    std::lock_guard<std::mutex> guard(UserLock());
    std::shared_ptr<ThreadQueue> q = QueueOfThreadCreateLocked(tid);
    if (!q || q->exited)
        return false;
    q->sent.push_back(std::move(sent));
    WakeQueue(*q);
    return true;
}

void WakeThread(DWORD tid)
{
    std::lock_guard<std::mutex> guard(UserLock());
    if (auto q = QueueOfThread(tid))
        WakeQueue(*q);
}

bool ServiceOneSent()
{
    DWORD tid = GetCurrentThreadId();
    std::shared_ptr<SentMessage> s;
    {
        std::lock_guard<std::mutex> guard(UserLock());
        std::shared_ptr<ThreadQueue> q = QueueOfThread(tid);
        if (!q || q->sent.empty())
            return false;
        s = q->sent.front();
        q->sent.pop_front();
    }
    ++tlsInSend;
    LRESULT r = CallProc(s->hwnd, s->msg, s->wParam, s->lParam);
    --tlsInSend;
    // Notifications (no remote id, no local waiter) need no completion, but
    // completing them is harmless.
    Complete(s, r);
    return true;
}

void ResetLocalQueues()
{
    std::lock_guard<std::mutex> guard(UserLock());
    for (auto& [tid, q] : TheQueues().byTid) {
        q->posted.clear();
        q->timers.clear();
        q->quit = false;
        for (auto& s : q->sent)
            CompleteLocked(s, 0);
        q->sent.clear();
    }
}

// Sends to a window of another thread of this process and waits for the
// result, handling messages sent to us meanwhile.
LRESULT SendToLocalThread(DWORD tid, uint32_t hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> own = OwnQueue();
    auto s = std::make_shared<SentMessage>();
    s->hwnd = hwnd;
    s->msg = msg;
    s->wParam = wParam;
    s->lParam = lParam;
    s->senderTid = GetCurrentThreadId();
    if (!QueueSentMessage(tid, s))
        return 0;
    for (;;) {
        if (ServiceOneSent())
            continue;
        std::unique_lock<std::mutex> lock(UserLock());
        if (s->done)
            return s->result;
        if (!own->sent.empty())
            continue;
        {
            kernel::InterruptScope interruptible(InterruptWait, own.get());
            own->cv.wait(lock);
        }
        lock.unlock();
        kernel::BlockingPoint();
    }
}

void NotifyWindow(uint32_t hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd)
        return;
    if (std::shared_ptr<Window> w = FindLocal(hwnd)) {
        if (w->tid == GetCurrentThreadId()) {
            CallProc(hwnd, msg, wParam, lParam);
            return;
        }
        auto s = std::make_shared<SentMessage>();
        s->hwnd = hwnd;
        s->msg = msg;
        s->wParam = wParam;
        s->lParam = lParam;
        QueueSentMessage(w->tid, s);
        return;
    }
    WindowInfo info;
    if (WindowTable::Get(hwnd, &info) && info.pid != 0)
        transport::NotifyRemote(info.pid, hwnd, msg, wParam, lParam);
}

void ModalLoop(const bool* done, HWND dialog, ModalFilter filter)
{
    MSG m;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(UserLock());
            if (*done)
                return;
        }
        if (!NextMessage(&m, nullptr, 0, 0, PM_REMOVE, Wait::Yes))
            continue;
        if (m.message == WM_QUIT) {
            // The quit belongs to the outer loop: put it back and leave.
            PostQuitMessage(int(m.wParam));
            return;
        }
        if (dialog && filter && filter(dialog, &m))
            continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

UINT_PTR SetTimerImpl(HWND hWnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    uint32_t h = HwndValue(hWnd);
    DWORD tid = GetCurrentThreadId();
    if (h) {
        std::shared_ptr<Window> w = FindLocal(h);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        tid = w->tid;
    }
    if (elapse < 10)
        elapse = 10;
    if (!h)
        OwnQueue();
    std::lock_guard<std::mutex> guard(UserLock());
    std::shared_ptr<ThreadQueue> q = QueueOfThreadCreateLocked(tid);
    if (!q)
        return 0;
    if (!h) {
        // Thread timers get an id of their own unless they name an existing one.
        bool known = false;
        for (Timer& t : q->timers)
            if (t.hwnd == 0 && t.id == id)
                known = true;
        if (!known)
            id = TheQueues().nextThreadTimerId++;
    }
    for (Timer& t : q->timers) {
        if (t.hwnd == h && t.id == id) {
            t.elapse = elapse;
            t.proc = proc;
            t.due = TimerNowMs() + elapse;
            WakeQueue(*q);
            return id ? id : 1;
        }
    }
    q->timers.push_back(Timer{h, id, elapse, proc, TimerNowMs() + elapse});
    WakeQueue(*q);
    return id ? id : 1;
}

void KillTimersOfWindow(uint32_t hwnd, DWORD tid)
{
    std::lock_guard<std::mutex> guard(UserLock());
    if (auto q = QueueOfThread(tid))
        std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

LRESULT SendMessageImpl(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    uint32_t h = HwndValue(hWnd);
    if (std::shared_ptr<Window> w = FindLocal(h)) {
        if (w->tid == GetCurrentThreadId())
            return CallProc(h, Msg, wParam, lParam);
        return SendToLocalThread(w->tid, h, Msg, wParam, lParam);
    }
    WindowInfo info;
    if (!WindowTable::Get(h, &info)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (info.pid == 0)
        return 0;  // the shell's own windows ignore what we send them
    if (RefusePointer("SendMessageW", Msg, wParam, lParam))
        return 0;
    return transport::SendRemote(info.pid, h, Msg, wParam, lParam);
}

}  // namespace platform::user

using namespace platform::user;
namespace kernel = platform::kernel;

BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    kernel::BlockingPoint();
    NextMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE, Wait::Yes);
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    kernel::SuspensionPoint();
    return NextMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg, Wait::No) ? TRUE : FALSE;
}

BOOL WINAPI WaitMessage()
{
    std::shared_ptr<ThreadQueue> q = OwnQueue();
    MSG m;
    // Returns when something is there to be read, without reading it.
    return NextMessage(&m, nullptr, 0, 0, PM_NOREMOVE, Wait::Yes) ? TRUE : FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg)
{
    if (!lpMsg || lpMsg->message != WM_KEYDOWN)
        return FALSE;
    UINT vk = UINT(lpMsg->wParam);
    WCHAR ch = 0;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    if (vk >= '0' && vk <= '9')
        ch = WCHAR(vk);
    else if (vk >= 'A' && vk <= 'Z')
        ch = shift ? WCHAR(vk) : WCHAR(vk - 'A' + 'a');
    else if (vk == VK_SPACE)
        ch = u' ';
    else if (vk == VK_RETURN)
        ch = u'\r';
    else if (vk == VK_BACK)
        ch = 8;
    else if (vk == VK_TAB)
        ch = 9;
    else if (vk == VK_ESCAPE)
        ch = 27;
    if (!ch)
        return FALSE;
    MSG m = *lpMsg;
    m.message = WM_CHAR;
    m.wParam = ch;
    // The character comes next, before anything posted after the key.
    std::shared_ptr<ThreadQueue> q = OwnQueue();
    std::lock_guard<std::mutex> guard(UserLock());
    q->posted.push_front(m);
    return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* lpMsg)
{
    if (!lpMsg)
        return 0;
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, TickNow());
        return 0;
    }
    uint32_t h = HwndValue(lpMsg->hwnd);
    if (!h)
        return 0;
    std::shared_ptr<Window> w = FindLocal(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->tid != GetCurrentThreadId()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
    }
    const MSG outer = tlsDispatching;
    tlsDispatching = *lpMsg;
    LRESULT r = CallProc(h, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
    tlsDispatching = outer;
    if (lpMsg->message == WM_PAINT) {
        // A procedure that leaves the window invalid would get WM_PAINT for
        // ever; Windows validates it after the call too.
        std::lock_guard<std::mutex> guard(UserLock());
        w->invalid = false;
    }
    return r;
}

void WINAPI PostQuitMessage(int nExitCode)
{
    std::shared_ptr<ThreadQueue> q = OwnQueue();
    std::lock_guard<std::mutex> guard(UserLock());
    q->quit = true;
    q->quitCode = nExitCode;
    WakeQueue(*q);
}

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    kernel::SuspensionPoint();
    uint32_t h = HwndValue(hWnd);
    if (!h)
        return PostThreadMessageW(GetCurrentThreadId(), Msg, wParam, lParam);
    if (hWnd == HWND_BROADCAST) {
        for (const WindowInfo& info : WindowTable::All())
            if (info.parent == 0 && info.pid != 0 && info.hwnd != HwndValue(HWND_BROADCAST))
                PostMessageW(ToHwnd(info.hwnd), Msg, wParam, lParam);
        return TRUE;
    }
    if (std::shared_ptr<Window> w = FindLocal(h)) {
        MSG m{ToHwnd(h), Msg, wParam, lParam, 0, {0, 0}};
        if (!PostToLocalThread(w->tid, m)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        return TRUE;
    }
    WindowInfo info;
    if (!WindowTable::Get(h, &info)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (info.pid == 0)
        return TRUE;  // the shell's own windows ignore posts
    if (RefusePointer("PostMessageW", Msg, wParam, lParam))
        return FALSE;
    if (!transport::PostRemote(info.pid, h, Msg, wParam, lParam)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    MSG m{nullptr, Msg, wParam, lParam, 0, {0, 0}};
    if (PostToLocalThread(idThread, m))
        return TRUE;
    int32_t pid = ProcessOfThread(idThread);
    if (pid > 0 && pid != int32_t(getpid())) {
        if (RefusePointer("PostThreadMessageW", Msg, wParam, lParam))
            return FALSE;
        if (transport::PostThreadRemote(pid, idThread, Msg, wParam, lParam))
            return TRUE;
    }
    SetLastError(1444 /* ERROR_INVALID_THREAD_ID */);
    return FALSE;
}

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return SendMessageImpl(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI InSendMessage()
{
    return tlsInSend > 0 ? TRUE : FALSE;
}

DWORD WINAPI GetMessagePos()
{
    return 0;
}

LONG WINAPI GetMessageTime()
{
    return LONG(tlsLastTaken.message != 0 ? tlsLastTaken.time : TickNow());
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                       DWORD dwWakeMask)
{
    return MsgWaitForMultipleObjectsEx(nCount, pHandles, dwMilliseconds, dwWakeMask, fWaitAll ? 1 : 0);
}

DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds,
                                         DWORD dwWakeMask, DWORD dwFlags)
{
    kernel::BlockingPoint();
    std::shared_ptr<ThreadQueue> q = OwnQueue();
    uint64_t deadline = dwMilliseconds == INFINITE ? UINT64_MAX : TimerNowMs() + uint64_t(dwMilliseconds);
    if (nCount > 0) {
        // The kernel waits on the handles and on our queue together; timers
        // that fall due end a round so that the condition sees them.
        kernel::WaitMode mode = (dwFlags & 1) ? kernel::WaitMode::All : kernel::WaitMode::Any;
        auto input = [&] {
            std::lock_guard<std::mutex> guard(UserLock());
            return HasInput(*q, dwWakeMask);
        };
        for (;;) {
            uint64_t now = TimerNowMs();
            uint64_t until = deadline;
            if (dwWakeMask & QS_TIMER) {
                std::lock_guard<std::mutex> guard(UserLock());
                for (Timer& t : q->timers)
                    until = std::min(until, t.due);
            }
            DWORD slice = until == UINT64_MAX
                              ? INFINITE
                              : DWORD(std::min<uint64_t>(until > now ? until - now : 0, 0xFFFFFFFEu));
            DWORD r = kernel::WaitForObjectsOrCondition(nCount, pHandles, mode, slice, input);
            if (r == WAIT_TIMEOUT && TimerNowMs() < deadline)
                continue;
            return r;
        }
    }
    std::unique_lock<std::mutex> lock(UserLock());
    for (;;) {
        if (HasInput(*q, dwWakeMask))
            return WAIT_OBJECT_0 + nCount;
        uint64_t now = TimerNowMs();
        if (now >= deadline)
            return WAIT_TIMEOUT;
        uint64_t next = deadline;
        if (dwWakeMask & QS_TIMER)
            for (Timer& t : q->timers)
                next = std::min(next, t.due);
        {
            kernel::InterruptScope interruptible(InterruptWait, q.get());
            if (next == UINT64_MAX)
                q->cv.wait(lock);
            else if (next > now)
                q->cv.wait_for(lock, std::chrono::milliseconds(next - now));
        }
        lock.unlock();
        kernel::BlockingPoint();
        lock.lock();
    }
}

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    return SetTimerImpl(hWnd, nIDEvent, uElapse, lpTimerFunc);
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent)
{
    uint32_t h = HwndValue(hWnd);
    DWORD tid = GetCurrentThreadId();
    if (h) {
        std::shared_ptr<Window> w = FindLocal(h);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        tid = w->tid;
    }
    std::lock_guard<std::mutex> guard(UserLock());
    std::shared_ptr<ThreadQueue> q = QueueOfThread(tid);
    if (q) {
        size_t before = q->timers.size();
        std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == h && t.id == uIDEvent; });
        if (q->timers.size() != before) {
            // A WM_TIMER already taken from the queue is not recalled, as on Windows.
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
