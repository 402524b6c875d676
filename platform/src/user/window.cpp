// Windows of this process and the window functions that also reach other
// processes' windows through the device-wide table.
#include "core/device_root.h"
#include "core/trace.h"
#include "core/utf.h"
#include "user/message_socket.h"
#include "user/user_state.h"
#include "user/window_surface.h"
#include "user/window_table.h"

#include <windowsx.h>
#include <wingdi.h>

#include <algorithm>
#include <cstring>

namespace platform::user {

namespace {

// State behind the window functions of this process. The maps, the cursor and systemRegistered are
// read and written under UserLock. A window keeps its class through a shared_ptr, so replacing or
// erasing an entry in classes leaves existing windows intact. An atom maps to the lower-case name
// and not to the class, so a lookup by atom takes two steps.
struct Local {
    std::map<uint32_t, std::shared_ptr<Window>> windows;
    std::map<std::u16string, std::shared_ptr<WindowClass>> classes;  // key: lower case
    ATOM nextAtom = 0xC100;
    std::map<ATOM, std::u16string> atoms;
    bool systemRegistered = false;
    bool hookAdded = false;
    HCURSOR cursor = nullptr;
};

Local& L()
{
    // Allocated once and never deleted, so no static destructor takes the maps away from threads
    // still running at process exit. It takes no lock itself.
    static Local* l = new Local;
    return *l;
}

// Folds only A to Z, independent of the locale; every other character is compared as it stands.
std::u16string Lower(std::u16string_view s)
{
    std::u16string out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return out;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    return Lower(a) == Lower(b);
}

std::u16string Str(const char16_t* s)
{
    return s ? std::u16string(s, core::Length16(s)) : std::u16string();
}

int Metric(const char* key, int fallback)
{
    return int(device::ProfileInt(key, fallback));
}

// The flag keeps each later window creation from adding another hook. ResetLocalState leaves it
// set, so the one hook serves every later reset.
void AddResetHookOnce()
{
    if (L().hookAdded)
        return;
    L().hookAdded = true;
    device::AddResetHook([] { ResetLocalState(); });
}

// Screen position of a window's client origin.
POINT ClientOrigin(uint32_t hwnd)
{
    // A child's rect is relative to its parent's client area, so the origins add up until a window
    // without WS_CHILD, whose rect is already in screen coordinates. A child at (10, 20) in a
    // top-level window at (0, 26) gives (10, 46). The limit of 64 steps ends the walk should the
    // parent links form a ring.
    POINT p{0, 0};
    WindowInfo info;
    int guard = 0;
    while (hwnd && WindowTable::Get(hwnd, &info) && guard++ < 64) {
        p.x += info.rect.left;
        p.y += info.rect.top;
        if (!(info.style & WS_CHILD))
            break;
        hwnd = info.parent;
    }
    return p;
}

// The result is the caller's own copy, highest z first. SendDestroy and FinishDestroy rely on
// this, as the table changes while they walk the list.
std::vector<WindowInfo> ChildrenTopFirst(uint32_t parent)
{
    std::vector<WindowInfo> out;
    for (WindowInfo& info : WindowTable::All())
        if (info.parent == parent && (info.style & WS_CHILD))
            out.push_back(std::move(info));
    std::sort(out.begin(), out.end(), [](const WindowInfo& a, const WindowInfo& b) { return a.z > b.z; });
    return out;
}

// Owned windows are included, since CreateWindowExW records their owner in a separate field and
// leaves parent at 0.
std::vector<WindowInfo> TopLevelTopFirst()
{
    std::vector<WindowInfo> out;
    for (WindowInfo& info : WindowTable::All())
        if (!(info.style & WS_CHILD) && info.parent == 0)
            out.push_back(std::move(info));
    std::sort(out.begin(), out.end(), [](const WindowInfo& a, const WindowInfo& b) { return a.z > b.z; });
    return out;
}

// Sets the last error on failure, so callers can return their failure value at once. Functions
// that must not touch the last error ask WindowTable::Get directly.
bool GetInfo(HWND hWnd, WindowInfo* info)
{
    if (!WindowTable::Get(HwndValue(hWnd), info)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

// Clearing comes after setting, so a bit in both masks ends up cleared. Sends no message; callers
// that owe one, such as ShowWindow and EnableWindow, send it themselves.
void SetStyleBits(uint32_t hwnd, uint32_t set, uint32_t clear)
{
    WindowInfo info;
    if (!WindowTable::Get(hwnd, &info))
        return;
    info.style = (info.style | set) & ~clear;
    WindowTable::Update(hwnd, Field::Style, info);
}

// A window's soft-key bar: a menu bar that the window owns.
bool IsOwnedBar(const WindowInfo& info)
{
    return info.owner != 0 && !(info.style & WS_CHILD) && info.className == u"menu_worker";
}

// The shell shows a window's soft-key bar only while the window shows: the
// bars that a window owns go when it is hidden and come back with it.
void BarsFollowOwner(uint32_t owner, bool show)
{
    for (WindowInfo& bar : WindowTable::All()) {
        // Hiding takes only bars that are visible now, showing only those marked hiddenWithOwner.
        // A bar that its program hid earlier therefore gets no mark and stays hidden when the
        // owner returns.
        if (bar.owner != owner || !IsOwnedBar(bar) || (show ? !bar.hiddenWithOwner : !(bar.style & WS_VISIBLE)))
            continue;
        // SW_SHOWNA brings the bar back without activating it, so the foreground stays with the
        // owner.
        ShowWindow(ToHwnd(bar.hwnd), show ? SW_SHOWNA : SW_HIDE);
        // Written after ShowWindow, because hiding a bar through ShowWindow resets its mark to
        // false. In the other order the bar would not come back with its owner.
        bar.hiddenWithOwner = !show;
        WindowTable::Update(bar.hwnd, Field::HiddenWithOwner, bar);
    }
}

// The foreground changes in the table first, so handlers of both messages already see the new
// state. The old window hears of its loss before the new one hears of its gain. Activating the
// window that is already in front sends nothing and leaves the z-order alone.
void Activate(uint32_t hwnd)
{
    uint32_t prev = WindowTable::SetForeground(hwnd);
    if (prev == hwnd)
        return;
    WindowTable::BringToTop(hwnd);
    NotifyWindow(prev, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), LPARAM(hwnd));
    NotifyWindow(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), LPARAM(prev));
}

}  // namespace

// Masks the low bit, as a handle with it set names the same window. UserLock is not recursive, so
// callers must not hold it here. The returned pointer keeps the Window alive after the lock is
// released, even if the window is destroyed meanwhile.
std::shared_ptr<Window> FindLocal(uint32_t hwnd)
{
    std::lock_guard<std::mutex> guard(UserLock());
    auto it = L().windows.find(hwnd & ~1u);
    return it == L().windows.end() ? nullptr : it->second;
}

// Collects shared pointers under the lock so that the caller can work on the windows without it,
// calling procedures included.
std::vector<std::shared_ptr<Window>> LocalWindowsOfThread(DWORD tid)
{
    std::lock_guard<std::mutex> guard(UserLock());
    std::vector<std::shared_ptr<Window>> out;
    for (auto& [h, w] : L().windows)
        if (w->tid == tid)
            out.push_back(w);
    return out;
}

std::shared_ptr<WindowClass> FindClass(const char16_t* name)
{
    // Must come before the lock below, since it takes UserLock itself.
    RegisterSystemClasses();
    std::lock_guard<std::mutex> guard(UserLock());
    std::u16string key;
    // A name whose upper bits are zero is an atom from RegisterClassW. A null name takes this path
    // too, as atom 0, and finds no class because atoms start at 0xC100. System classes get no atom
    // and are found by name only.
    if (IS_INTRESOURCE(name)) {
        auto it = L().atoms.find(ATOM(reinterpret_cast<uintptr_t>(name)));
        if (it == L().atoms.end())
            return nullptr;
        key = it->second;
    } else {
        key = Lower(Str(name));
    }
    auto it = L().classes.find(key);
    return it == L().classes.end() ? nullptr : it->second;
}

void RegisterSystemClasses()
{
    {
        std::lock_guard<std::mutex> guard(UserLock());
        if (L().systemRegistered)
            return;
        // Set before the table is filled and never cleared, so the classes are built once per
        // process. ResetLocalState must therefore leave them in place.
        L().systemRegistered = true;
    }
    AddResetHookOnce();
    struct Sys {
        const char16_t* name;
        WNDPROC proc;
        // Becomes cbWndExtra. The 12 bytes of the Dialog class cover the three LONG slots at
        // offsets 0, 4 and 8.
        int extra;
    };
    const Sys table[] = {
        {u"Dialog", DialogClassProc, 12},    {u"EDIT", EditProc, 0},
        {u"STATIC", StaticProc, 0},          {u"BUTTON", ButtonProc, 0},
        {u"SCROLLBAR", ScrollBarProc, 0},    {u"LISTBOX", ListBoxProc, 0},
        {u"SysListView32", ListViewProc, 0}, {u"msctls_progress32", ProgressProc, 0},
        {u"msctls_updown32", UpDownProc, 0}, {u"menu_worker", MenuBarProc, 0},
    };
    for (const Sys& s : table) {
        auto c = std::make_shared<WindowClass>();
        c->name = s.name;
        c->system = true;
        c->wc.lpfnWndProc = s.proc;
        c->wc.cbWndExtra = s.extra;
        c->wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
        c->wc.lpszClassName = nullptr;
        // Taken anew for each class, so GetStockObject above runs without the lock.
        std::lock_guard<std::mutex> guard(UserLock());
        L().classes[Lower(s.name)] = c;
    }
}

LRESULT CallProc(uint32_t hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The local shared_ptr keeps the Window alive while its procedure runs, even when the
    // procedure destroys it. The lookup is made anew on each call, so a message to a window that
    // has gone returns 0. The lock is free again by the time the procedure runs, and it may call
    // any window function.
    std::shared_ptr<Window> w = FindLocal(hwnd);
    if (!w || !w->proc)
        return 0;
    return w->proc(ToHwnd(w->hwnd), msg, wParam, lParam);
}

void ResetLocalState()
{
    ResetLocalQueues();
    std::lock_guard<std::mutex> guard(UserLock());
    // The windows go without WM_DESTROY or WM_NCDESTROY; no procedure runs during a reset.
    L().windows.clear();
    // System classes stay because systemRegistered stays set and nothing would register them
    // again. nextAtom is not rewound either, so new classes get atoms different from those handed
    // out before.
    std::erase_if(L().classes, [](auto& kv) { return !kv.second->system; });
    L().atoms.clear();
    L().cursor = nullptr;
}

POINT WindowClientOrigin(uint32_t hwnd)
{
    return ClientOrigin(hwnd);
}

HCURSOR CurrentCursor()
{
    std::lock_guard<std::mutex> guard(UserLock());
    return L().cursor;
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

// ---- Classes -----------------------------------------------------------------------------

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc)
{
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Called before the lock is taken, as it locks for itself; it also makes the test for a system
    // class below meaningful.
    RegisterSystemClasses();
    std::u16string name = Str(wc->lpszClassName);
    std::lock_guard<std::mutex> guard(UserLock());
    std::u16string key = Lower(name);
    auto it = L().classes.find(key);
    // Only a class registered by a program blocks the name. A program may register over a system
    // class such as EDIT; windows created later get the new class, those that exist keep the old
    // one.
    if (it != L().classes.end() && !it->second->system) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    c->name = name;
    c->wc = *wc;
    // The caller's strings need not outlive this call, so neither pointer is kept. The class name
    // lives on in WindowClass::name.
    c->wc.lpszClassName = nullptr;
    c->wc.lpszMenuName = nullptr;
    L().classes[key] = c;
    ATOM atom = L().nextAtom++;
    L().atoms[atom] = key;
    return atom;
}

BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE)
{
    // Accepts a name or an atom. System classes are refused with the same error as unknown ones.
    std::shared_ptr<WindowClass> c = FindClass(lpClassName);
    if (!c || c->system) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(UserLock());
    for (auto& [h, w] : L().windows)
        if (w->cls == c) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    L().classes.erase(Lower(c->name));
    return TRUE;
}

BOOL WINAPI GetClassInfoW(HINSTANCE, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass)
{
    std::shared_ptr<WindowClass> c = FindClass(lpClassName);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (lpWndClass) {
        *lpWndClass = c->wc;
        // The stored pointer was cleared at registration, so the caller gets back the name or atom
        // it passed in.
        lpWndClass->lpszClassName = lpClassName;
    }
    return TRUE;
}

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount)
{
    WindowInfo info;
    if (!GetInfo(hWnd, &info))
        return 0;
    if (!lpClassName || nMaxCount <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Leaves room for the end mark: "STATIC" with nMaxCount 4 gives "STA" and returns 3. The table
    // supplies the name, so this works for any process's window.
    int n = std::min<int>(int(info.className.size()), nMaxCount - 1);
    std::memcpy(lpClassName, info.className.data(), size_t(n) * 2);
    lpClassName[n] = 0;
    return n;
}

// ---- Creation and destruction --------------------------------------------------------------

HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam)
{
    // Creation first checks class and parent, then fills in defaults, enters the window in the
    // shared table and the local map, and last runs the creation messages. Failures before the
    // entry leave nothing to undo.
    std::shared_ptr<WindowClass> cls = FindClass(lpClassName);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    uint32_t parent = HwndValue(hWndParent);
    WindowInfo parentInfo;
    if (parent && !WindowTable::Get(parent, &parentInfo)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if ((dwStyle & WS_CHILD) && !parent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // Top-level windows by default fill the work area, below the task bar.
    int screenW = GetSystemMetrics(SM_CXSCREEN);
    int screenH = GetSystemMetrics(SM_CYSCREEN);
    // Height of the task bar from the device profile, 26 if the profile does not give one.
    int task = Metric("taskbar.height", 26);
    // A default X also overrides Y, whatever was passed for it.
    if (X == CW_USEDEFAULT) {
        X = 0;
        Y = (dwStyle & WS_CHILD) ? 0 : task;
    }
    // A default width also overrides the height. On a screen 320 high with a task bar of 26, a
    // top-level window becomes 294 high and ends at the bottom edge.
    if (nWidth == CW_USEDEFAULT) {
        nWidth = (dwStyle & WS_CHILD) ? 0 : screenW;
        nHeight = (dwStyle & WS_CHILD) ? 0 : screenH - task;
    }
    AddResetHookOnce();
    // Messaging and the thread's queue are set up before the window enters the shared table, since
    // other processes can post to it from that moment on.
    transport::EnsureStarted();
    OwnQueue();

    WindowInfo info;
    info.pid = int32_t(GetCurrentProcessId());
    info.tid = int32_t(GetCurrentThreadId());
    // For a child, hMenu carries its control ID and hWndParent its parent. For a top-level window
    // the same parent argument becomes the owner, which positions and visibility walks do not
    // follow.
    if (dwStyle & WS_CHILD) {
        info.parent = parent;
        info.id = int32_t(reinterpret_cast<intptr_t>(hMenu));
    } else {
        info.owner = parent;
    }
    // Visibility is set after WM_CREATE, as on Windows.
    info.style = dwStyle & ~WS_VISIBLE;
    info.exStyle = dwExStyle;
    info.rect = RECT{X, Y, X + std::max(0, nWidth), Y + std::max(0, nHeight)};
    info.className = cls->name;
    info.title = Str(lpWindowName);
    if ((dwStyle & WS_CHILD)) {
        // Children go below their siblings, so GW_CHILD / GW_HWNDNEXT walk
        // them in creation order.
        uint32_t lowest = 0x80000000u;
        // Starting from 0x80000000, the first child gets z 0x7FFFFFFF, the second 0x7FFFFFFE and
        // so on, each below the ones before it.
        for (WindowInfo& sib : ChildrenTopFirst(parent))
            lowest = std::min(lowest, sib.z);
        info.z = lowest - 1;
    }
    // title is kept twice: here for this process's WM_GETTEXT, and in the table for other
    // processes. SetTitle keeps the two in step.
    auto w = std::make_shared<Window>();
    w->tid = GetCurrentThreadId();
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    w->instance = hInstance;
    w->title = Str(lpWindowName);
    // A negative cbWndExtra counts as none. The new bytes are zero, so GetWindowLongW reads 0
    // until the program stores something.
    w->extra.resize(size_t(std::max(0, cls->wc.cbWndExtra)));
    // Decided by class name, ignoring case; it makes GetWindowLongW and SetWindowLongW serve the
    // DWL_ offsets from the Window's own fields.
    w->isDialog = EqualNoCase(cls->name, u"Dialog");
    uint32_t h;
    {
        // Another process finds the window in the shared table at once and
        // may post to it before this call returns; its message's delivery
        // looks the window up under this lock, so it finds the window here
        // too rather than dropping the message.
        std::lock_guard<std::mutex> guard(UserLock());
        h = WindowTable::Add(info);
        if (h) {
            w->hwnd = h;
            L().windows[h] = w;
        }
    }
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Writes the z chosen above once more on its own, so the child has its place below its
    // siblings whatever order Add gave it.
    if (dwStyle & WS_CHILD)
        WindowTable::Update(h, Field::Z, info);
    // Carries the caller's original style, WS_VISIBLE included, though the window is not visible
    // yet. It lives on this stack frame, so a procedure must copy what it needs during WM_CREATE.
    CREATESTRUCTW cs{lpParam, hInstance, hMenu,         hWndParent,   nHeight,     nWidth,
                     Y,       X,         LONG(dwStyle), lpWindowName, lpClassName, dwExStyle};
    // The calling thread owns the window, so its procedure is called directly. An answer of -1
    // refuses the creation: the window is taken down in the normal way, and the procedure still
    // gets WM_DESTROY and WM_NCDESTROY.
    if (CallProc(h, WM_CREATE, 0, LPARAM(&cs)) == -1) {
        DestroyWindow(ToHwnd(h));
        SetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    if (!FindLocal(h))
        return nullptr;  // destroyed during WM_CREATE
    CallProc(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(nWidth, nHeight));
    CallProc(h, WM_MOVE, 0, MAKELPARAM(X, Y));
    // Goes through ShowWindow so that showing at creation has the same effects as showing later:
    // WM_SHOWWINDOW, a repaint and, for a top-level window, activation.
    if (dwStyle & WS_VISIBLE)
        ShowWindow(ToHwnd(h), SW_SHOW);
    return ToHwnd(h);
}

// A window that goes out of sight keeps neither the keyboard focus nor the
// foreground.
static void GiveUpInput(uint32_t h)
{
    // IsChild does not count a window as its own child, hence the separate comparison. The focus
    // is cleared in the table directly, so no WM_KILLFOCUS is sent from here.
    if (WindowTable::Focus() == h || IsChild(ToHwnd(h), ToHwnd(WindowTable::Focus())))
        WindowTable::SetFocusValue(0);
    if (WindowTable::Foreground() == h)
        WindowTable::SetForeground(0);
}

// First pass of destruction, parents before children, while every window of the tree can still be
// looked up. The children are listed only after the parent's WM_DESTROY, so those that its handler
// destroyed are not visited. Marking each child as destroying makes a DestroyWindow on it from a
// handler return at once instead of tearing it down twice.
static void SendDestroy(uint32_t h)
{
    CallProc(h, WM_DESTROY, 0, 0);
    for (const WindowInfo& child : ChildrenTopFirst(h)) {
        std::shared_ptr<Window> cw = FindLocal(child.hwnd);
        if (cw) {
            std::lock_guard<std::mutex> guard(UserLock());
            cw->destroying = true;
        }
        SendDestroy(child.hwnd);
    }
}

// Second pass, children before parents. WM_NCDESTROY must come before the removals, because
// CallProc finds the procedure through the local map. The shared_ptr w keeps the Window usable for
// the steps after that, and for other holders once the map entry is erased.
static void FinishDestroy(uint32_t h)
{
    for (const WindowInfo& child : ChildrenTopFirst(h))
        FinishDestroy(child.hwnd);
    CallProc(h, WM_NCDESTROY, 0, 0);
    std::shared_ptr<Window> w = FindLocal(h);
    if (w)
        KillTimersOfWindow(h, w->tid);
    WindowTable::Remove(h);
    DropWindowStore(h);
    std::lock_guard<std::mutex> guard(UserLock());
    if (w) {
        w->ended = true;  // a modal loop on it ends
        auto q = QueueOfThread(w->tid);
        if (q)
            WakeQueue(*q);
    }
    L().windows.erase(h);
}

BOOL WINAPI DestroyWindow(HWND hWnd)
{
    uint32_t h = HwndValue(hWnd);
    std::shared_ptr<Window> w = FindLocal(h);
    if (!w) {
        WindowInfo info;
        // Tells a window of another process, which exists but is not ours to destroy, from a
        // handle that names no window.
        SetLastError(WindowTable::Get(h, &info) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->tid != GetCurrentThreadId()) {
        // Only the thread that created a window destroys it.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(UserLock());
        // A handler that calls DestroyWindow again during WM_DESTROY lands here and gets TRUE; the
        // outer call finishes the work. Test and set share one lock.
        if (w->destroying)
            return TRUE;
        w->destroying = true;
    }
    // Hidden first, so nothing repaints it on the display while it goes.
    SetStyleBits(h, 0, WS_VISIBLE);
    GiveUpInput(h);
    // The two passes must not be merged: every window in the tree hears WM_DESTROY before the
    // first one is removed, so a parent can still reach its children's handles while handling it.
    SendDestroy(h);
    FinishDestroy(h);
    return TRUE;
}

// ---- Procedures ----------------------------------------------------------------------------

LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (!lpPrevWndFunc)
        return 0;
    return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

namespace {

// Updates both copies of the title. The info passed to the table is otherwise empty, so this
// relies on Update taking just the field it is told. The lock is released before the table is
// written.
void SetTitle(Window& w, const std::u16string& text)
{
    {
        std::lock_guard<std::mutex> guard(UserLock());
        w.title = text;
    }
    WindowInfo info;
    info.title = text;
    WindowTable::Update(w.hwnd, Field::Title, info);
}

// WM_GETTEXT: at most cap - 1 characters and the end mark; their count.
LRESULT CopyTitle(const Window& w, char16_t* buf, WPARAM cap)
{
    // A capacity of 0 has to be caught here, as cap - 1 would wrap around to a huge count.
    if (!buf || cap == 0)
        return 0;
    std::lock_guard<std::mutex> guard(UserLock());
    // "Hello" with cap 5 copies "Hell" and returns 4.
    size_t n = std::min<size_t>(w.title.size(), cap - 1);
    std::memcpy(buf, w.title.data(), n * 2);
    buf[n] = 0;
    return LRESULT(n);
}

}  // namespace

LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    uint32_t h = HwndValue(hWnd);
    // Windows of other processes and windows already destroyed get no default handling. The
    // shared_ptr keeps w valid through the cases below, even where they run other procedures.
    std::shared_ptr<Window> w = FindLocal(h);
    if (!w)
        return 0;
    switch (Msg) {
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    // Begins and ends painting without drawing, which validates the update region. Otherwise an
    // unhandled WM_PAINT would be generated again and again.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH br = w->cls->wc.hbrBackground;
        // Without a class brush the background is left alone, and 0 tells the caller that nothing
        // was erased.
        if (!br)
            return 0;
        RECT rc;
        GetClientRect(hWnd, &rc);
        FillRect(HDC(wParam), &rc, br);
        return 1;
    }
    case WM_SETTEXT: SetTitle(*w, Str(reinterpret_cast<const char16_t*>(lParam))); return TRUE;
    case WM_GETTEXT: return CopyTitle(*w, reinterpret_cast<char16_t*>(lParam), wParam);
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::mutex> guard(UserLock());
        return LRESULT(w->title.size());
    }
    case WM_SETFONT: {
        std::lock_guard<std::mutex> guard(UserLock());
        w->font = HFONT(wParam);
        return 0;
    }
    case WM_GETFONT: {
        std::lock_guard<std::mutex> guard(UserLock());
        return LRESULT(w->font);
    }
    case WM_ACTIVATE:
        // Takes the focus only if it lies outside this window. A dialog whose edit control already
        // has the focus keeps it there on activation.
        if (LOWORD(wParam) != WA_INACTIVE) {
            uint32_t focus = WindowTable::Focus();
            if (focus != h && !IsChild(hWnd, ToHwnd(focus)))
                SetFocus(hWnd);
        }
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: return LRESULT(GetStockObject(WHITE_BRUSH));
    case WM_NCLBUTTONDOWN:
        // lParam holds screen coordinates, which TrackScrollBar expects. The signed macros matter,
        // as a point may have negative coordinates.
        if (wParam == HTVSCROLL)
            TrackScrollBar(hWnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    default: return 0;
    }
}

// ---- State ---------------------------------------------------------------------------------

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    uint32_t h = HwndValue(hWnd);
    WindowInfo info;
    if (!GetInfo(hWnd, &info))
        return FALSE;
    // The return value is the earlier visibility, not success; a hidden window that is shown
    // returns FALSE.
    bool was = (info.style & WS_VISIBLE) != 0;
    // WS_VISIBLE passed as the command means "show".
    if (nCmdShow == int(WS_VISIBLE))
        nCmdShow = SW_SHOW;
    // Every command other than SW_HIDE shows the window; there is no minimized or maximized state
    // here.
    bool show = nCmdShow != SW_HIDE;
    if (IsOwnedBar(info)) {
        // A bar shown while its window is hidden waits for the window; one
        // its program hides stays hidden when the window comes back.
        info.hiddenWithOwner = show && !IsWindowVisible(ToHwnd(info.owner));
        WindowTable::Update(h, Field::HiddenWithOwner, info);
        // A waiting bar is treated as hidden from here on, so it gets no WM_SHOWWINDOW, no repaint
        // and no activation until BarsFollowOwner shows it.
        show = show && !info.hiddenWithOwner;
    }
    // Messages and repaints follow only a real change; showing a visible window again goes
    // straight to the activation below.
    if (show != was) {
        SetStyleBits(h, show ? WS_VISIBLE : 0, show ? 0 : WS_VISIBLE);
        NotifyWindow(h, WM_SHOWWINDOW, show, 0);
        if (show)
            InvalidateRect(hWnd, nullptr, TRUE);
        if (!(info.style & WS_CHILD)) {
            // Must follow the style change: each bar's own ShowWindow asks whether the owner is
            // visible, and would go on waiting if the owner still looked hidden.
            BarsFollowOwner(h, show);
            if (!show)
                GiveUpInput(h);
        }
    }
    bool topLevel = !(info.style & WS_CHILD);
    // Runs even if the window was already visible, so SW_SHOW on it brings it to the front.
    // Windows of other processes are shown but not activated.
    if (show && topLevel && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE &&
        info.pid == int32_t(GetCurrentProcessId()))
        Activate(h);
    return was ? TRUE : FALSE;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable)
{
    WindowInfo info;
    if (!GetInfo(hWnd, &info))
        return FALSE;
    bool wasDisabled = (info.style & WS_DISABLED) != 0;
    // True when the window is already in the wanted state: enabling one that is not disabled
    // compares false with false. Then no WM_ENABLE is sent. The result is whether it was disabled
    // before, not success.
    if (wasDisabled == !bEnable)
        return wasDisabled;
    uint32_t h = HwndValue(hWnd);
    SetStyleBits(h, bEnable ? 0 : WS_DISABLED, bEnable ? WS_DISABLED : 0);
    NotifyWindow(h, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL WINAPI IsWindow(HWND hWnd)
{
    return WindowTable::Get(HwndValue(hWnd), nullptr) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd)
{
    uint32_t h = HwndValue(hWnd);
    WindowInfo info;
    int guard = 0;
    // A child is visible only if every window up to its top-level one has WS_VISIBLE. Owners are
    // not consulted. A chain that breaks or exceeds 64 levels counts as hidden.
    while (h && WindowTable::Get(h, &info) && guard++ < 64) {
        if (!(info.style & WS_VISIBLE))
            return FALSE;
        if (!(info.style & WS_CHILD))
            return TRUE;
        h = info.parent;
    }
    return FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd)
{
    WindowInfo info;
    // Looks at the window's own bit only; a child of a disabled parent still counts as enabled.
    if (!WindowTable::Get(HwndValue(hWnd), &info))
        return FALSE;
    return (info.style & WS_DISABLED) ? FALSE : TRUE;
}

BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd)
{
    uint32_t p = HwndValue(hWndParent);
    uint32_t h = HwndValue(hWnd);
    WindowInfo info;
    int guard = 0;
    // Finds descendants at any depth. A window is not its own child, and the walk stops at the
    // first window without WS_CHILD, so owned windows do not count.
    while (h && WindowTable::Get(h, &info) && guard++ < 64) {
        if (!(info.style & WS_CHILD))
            return FALSE;
        if (info.parent == p)
            return TRUE;
        h = info.parent;
    }
    return FALSE;
}

// ---- Geometry ------------------------------------------------------------------------------

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags)
{
    uint32_t h = HwndValue(hWnd);
    WindowInfo info;
    if (!GetInfo(hWnd, &info))
        return FALSE;
    RECT old = info.rect;
    RECT r = old;
    // Moving keeps the size: (10, 10, 50, 30) moved to (100, 0) becomes (100, 0, 140, 20).
    // Resizing below then works from the new corner, with negative sizes taken as 0.
    if (!(uFlags & SWP_NOMOVE)) {
        r.right = X + (r.right - r.left);
        r.bottom = Y + (r.bottom - r.top);
        r.left = X;
        r.top = Y;
    }
    if (!(uFlags & SWP_NOSIZE)) {
        r.right = r.left + std::max(0, cx);
        r.bottom = r.top + std::max(0, cy);
    }
    bool moved = r.left != old.left || r.top != old.top;
    bool sized = (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
    info.rect = r;
    // Stored before any message goes out, so handlers that ask for the geometry get the new one.
    WindowTable::Update(h, Field::Rect, info);
    if (!(uFlags & SWP_NOZORDER)) {
        uint32_t after = HwndValue(hWndInsertAfter);
        // The special values are compared as raw handles, since HwndValue clears the low bit and
        // would turn HWND_BOTTOM, which is 1, into 0, the same as HWND_TOP.
        if (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST)
            WindowTable::BringToTop(h);
        else if (hWndInsertAfter == HWND_BOTTOM) {
            info.z = 1;
            WindowTable::Update(h, Field::Z, info);
        } else if (after && after != h) {
            // hWndInsertAfter precedes the window: ours goes just below it,
            // that is, directly above the one that was below it.
            WindowInfo a;
            if (WindowTable::Get(after, &a)) {
                // Two moves do it. With A as hWndInsertAfter and the order A, B, the first gives
                // window, A, B; the second lifts A over it again for A, window, B.
                WindowTable::PlaceAbove(h, after);  // h above after
                WindowTable::PlaceAbove(after, h);  // then after above h
            }
        }
    }
    // SW_SHOWNA shows the window without activating it.
    if (uFlags & SWP_SHOWWINDOW)
        ShowWindow(hWnd, SW_SHOWNA);
    if (uFlags & SWP_HIDEWINDOW)
        ShowWindow(hWnd, SW_HIDE);
    // Only windows of this process are told. WM_WINDOWPOSCHANGED goes out on every call, WM_MOVE
    // and WM_SIZE only if the position or size really changed.
    if (FindLocal(h)) {
        WINDOWPOS wp{hWnd,  hWndInsertAfter, int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top),
                     uFlags};
        SendMessageW(hWnd, WM_WINDOWPOSCHANGED, 0, LPARAM(&wp));
        if (moved)
            SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
        if (sized) {
            RECT client;
            // WM_SIZE reports the client area, which is smaller than the window's rect when it has
            // scroll bars.
            GetClientRect(hWnd, &client);
            SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
            if (!(uFlags & SWP_NOREDRAW))
                InvalidateRect(hWnd, nullptr, TRUE);
        }
    }
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint)
{
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                        SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    WindowInfo info;
    if (!GetInfo(hWnd, &info) || !lpRect)
        return FALSE;
    POINT o{0, 0};
    // Only a child's rect needs shifting to the screen, by its parent's origin; a top-level rect
    // already is in screen coordinates.
    if (info.style & WS_CHILD)
        o = ClientOrigin(info.parent);
    *lpRect = info.rect;
    OffsetRect(lpRect, o.x, o.y);
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect)
{
    WindowInfo info;
    if (!GetInfo(hWnd, &info) || !lpRect)
        return FALSE;
    int w = info.rect.right - info.rect.left;
    int h = info.rect.bottom - info.rect.top;
    // A scroll bar takes its strip off the right or bottom edge. The clamp keeps a window narrower
    // than its bar from getting a negative client size.
    if (info.style & WS_VSCROLL)
        w = std::max(0, w - GetSystemMetrics(SM_CXVSCROLL));
    if (info.style & WS_HSCROLL)
        h = std::max(0, h - GetSystemMetrics(SM_CYHSCROLL));
    *lpRect = RECT{0, 0, w, h};
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint)
{
    if (!IsWindow(hWnd) || !lpPoint) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    POINT o = ClientOrigin(HwndValue(hWnd));
    lpPoint->x += o.x;
    lpPoint->y += o.y;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint)
{
    if (!IsWindow(hWnd) || !lpPoint) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    POINT o = ClientOrigin(HwndValue(hWnd));
    lpPoint->x -= o.x;
    lpPoint->y -= o.y;
    return TRUE;
}

static uint32_t ChildAt(uint32_t parent, POINT screen)
{
    // Children lie in their parent's client area: its scroll bar is its own.
    RECT client{};
    // If the parent has gone meanwhile, client stays empty, no point lies in it, and the parent
    // itself is returned.
    GetClientRect(ToHwnd(parent), &client);
    const POINT origin = ClientOrigin(parent);
    OffsetRect(&client, origin.x, origin.y);
    if (!PtInRect(&client, screen))
        return parent;
    // The topmost visible child under the point wins, and the search goes on inside it, so the
    // result is the deepest one. Disabled children are hit as well.
    for (const WindowInfo& c : ChildrenTopFirst(parent)) {
        if (!(c.style & WS_VISIBLE))
            continue;
        RECT r;
        GetWindowRect(ToHwnd(c.hwnd), &r);
        if (PtInRect(&r, screen))
            return ChildAt(c.hwnd, screen);
    }
    return parent;
}

HWND WINAPI WindowFromPoint(POINT Point)
{
    for (const WindowInfo& t : TopLevelTopFirst()) {
        // Hidden windows and entries with a pid of 0 are passed over. A point that hits no other
        // window belongs to the desktop.
        if (!(t.style & WS_VISIBLE) || t.pid == 0)
            continue;
        if (PtInRect(&t.rect, Point))
            return ToHwnd(ChildAt(t.hwnd, Point));
    }
    return GetDesktopWindow();
}

// ---- Long values ---------------------------------------------------------------------------

LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex)
{
    uint32_t h = HwndValue(hWnd);
    WindowInfo info;
    if (!GetInfo(hWnd, &info))
        return 0;
    // These values live in the shared table and can be read for any process's window. Everything
    // after this switch needs the local Window.
    switch (nIndex) {
    case GWL_STYLE: return LONG(info.style);
    case GWL_EXSTYLE: return LONG(info.exStyle);
    case GWL_ID: return info.id;
    case GWL_HWNDPARENT: return LONG(info.parent ? info.parent : info.owner);
    default: break;
    }
    std::shared_ptr<Window> w = FindLocal(h);
    if (!w) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    std::lock_guard<std::mutex> guard(UserLock());
    switch (nIndex) {
    // Procedures and handles pass through a LONG here and in SetWindowLongW, which works only
    // where pointers have 32 bits.
    case GWL_WNDPROC: return LONG(w->proc);
    case GWL_USERDATA: return w->userData;
    case GWL_HINSTANCE: return LONG(w->instance);
    default: break;
    }
    // Matches the aligned offsets 0, 4 and 8. For dialogs these come from fields of Window, so the
    // extra bytes at the same offsets are not used.
    if (w->isDialog && nIndex >= 0 && nIndex <= DWL_USER && nIndex % 4 == 0) {
        if (nIndex == DWL_MSGRESULT)
            return w->msgResult;
        if (nIndex == DWL_DLGPROC)
            return LONG(w->dlgProc);
        return w->dlgUser;
    }
    // All four bytes must fit: with 12 extra bytes index 8 is the last one accepted, as 9 + 4
    // exceeds 12. memcpy allows offsets that are not aligned.
    if (nIndex >= 0 && size_t(nIndex) + 4 <= w->extra.size()) {
        LONG v;
        std::memcpy(&v, w->extra.data() + nIndex, 4);
        return v;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong)
{
    uint32_t h = HwndValue(hWnd);
    WindowInfo info;
    if (!GetInfo(hWnd, &info))
        return 0;
    if (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE || nIndex == GWL_ID) {
        LONG old = nIndex == GWL_STYLE ? LONG(info.style) : nIndex == GWL_EXSTYLE ? LONG(info.exStyle) : info.id;
        // All three fields are overwritten, but the Field passed to Update names the one to store.
        // The old value was saved beforehand. No message is sent and nothing is repainted.
        info.style = DWORD(dwNewLong);
        info.exStyle = DWORD(dwNewLong);
        info.id = dwNewLong;
        WindowTable::Update(h,
                            nIndex == GWL_STYLE     ? Field::Style
                            : nIndex == GWL_EXSTYLE ? Field::ExStyle
                                                    : Field::Id,
                            info);
        return old;
    }
    std::shared_ptr<Window> w = FindLocal(h);
    if (!w) {
        // Another process's procedure or data cannot be changed from here.
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    std::lock_guard<std::mutex> guard(UserLock());
    LONG old = 0;
    switch (nIndex) {
    case GWL_WNDPROC:
        old = LONG(w->proc);
        // Takes effect with the next message, as CallProc reads the procedure on each call. The
        // old one is returned so that a subclassing program can pass messages on with
        // CallWindowProcW.
        w->proc = reinterpret_cast<WNDPROC>(dwNewLong);
        return old;
    case GWL_USERDATA:
        old = w->userData;
        w->userData = dwNewLong;
        return old;
    default: break;
    }
    if (w->isDialog && nIndex >= 0 && nIndex <= DWL_USER && nIndex % 4 == 0) {
        // The swap moves the old result into old before the new one is stored.
        if (nIndex == DWL_MSGRESULT)
            std::swap(old, w->msgResult), w->msgResult = dwNewLong;
        else if (nIndex == DWL_DLGPROC) {
            old = LONG(w->dlgProc);
            w->dlgProc = reinterpret_cast<DLGPROC>(dwNewLong);
        } else {
            old = w->dlgUser;
            w->dlgUser = dwNewLong;
        }
        return old;
    }
    if (nIndex >= 0 && size_t(nIndex) + 4 <= w->extra.size()) {
        std::memcpy(&old, w->extra.data() + nIndex, 4);
        std::memcpy(w->extra.data() + nIndex, &dwNewLong, 4);
        return old;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

// ---- Text ----------------------------------------------------------------------------------

int WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString)
{
    uint32_t h = HwndValue(hWnd);
    // Sent as a message rather than stored directly, so that a control's own procedure can act on
    // the text. A null string becomes an empty one.
    if (FindLocal(h))
        return SendMessageW(hWnd, WM_SETTEXT, 0, LPARAM(lpString ? lpString : u"")) ? TRUE : FALSE;
    WindowInfo info;
    if (!GetInfo(hWnd, &info))
        return FALSE;
    core::TraceUnsupported("SetWindowTextW", "window of another process");
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount)
{
    uint32_t h = HwndValue(hWnd);
    if (!lpString || nMaxCount <= 0)
        return 0;
    // Asks the window's procedure, which may answer with something other than the stored title.
    if (FindLocal(h))
        return int(SendMessageW(hWnd, WM_GETTEXT, WPARAM(nMaxCount), LPARAM(lpString)));
    // Other processes' windows: the title kept in the window table.
    WindowInfo info;
    if (!GetInfo(hWnd, &info)) {
        // Leaves an empty string, so a caller that ignores the result does not read stale text.
        lpString[0] = 0;
        return 0;
    }
    int n = std::min<int>(int(info.title.size()), nMaxCount - 1);
    std::memcpy(lpString, info.title.data(), size_t(n) * 2);
    lpString[n] = 0;
    return n;
}

int WINAPI GetWindowTextLengthW(HWND hWnd)
{
    uint32_t h = HwndValue(hWnd);
    if (FindLocal(h))
        return int(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
    WindowInfo info;
    if (!GetInfo(hWnd, &info))
        return 0;
    return int(info.title.size());
}

// ---- Relations -----------------------------------------------------------------------------

HWND WINAPI GetParent(HWND hWnd)
{
    WindowInfo info;
    if (!GetInfo(hWnd, &info))
        return nullptr;
    return ToHwnd((info.style & WS_CHILD) ? info.parent : info.owner);
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd)
{
    WindowInfo info;
    if (!GetInfo(hWnd, &info))
        return nullptr;
    uint32_t h = HwndValue(hWnd);
    switch (uCmd) {
    case GW_CHILD: {
        auto kids = ChildrenTopFirst(h);
        return kids.empty() ? nullptr : ToHwnd(kids.front().hwnd);
    }
    case GW_OWNER: return ToHwnd(info.owner);
    case GW_HWNDFIRST:
    case GW_HWNDLAST:
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
        // Siblings are the children of the same parent, or all top-level windows for a window
        // without WS_CHILD. First means topmost.
        auto sibs = (info.style & WS_CHILD) ? ChildrenTopFirst(info.parent) : TopLevelTopFirst();
        if (sibs.empty())
            return nullptr;
        if (uCmd == GW_HWNDFIRST)
            return ToHwnd(sibs.front().hwnd);
        if (uCmd == GW_HWNDLAST)
            return ToHwnd(sibs.back().hwnd);
        // With siblings A, B, C from the top, B has C as next and A as previous. Past either end
        // the answer is null, without setting an error.
        for (size_t i = 0; i < sibs.size(); ++i) {
            if (sibs[i].hwnd != h)
                continue;
            if (uCmd == GW_HWNDNEXT)
                return i + 1 < sibs.size() ? ToHwnd(sibs[i + 1].hwnd) : nullptr;
            return i > 0 ? ToHwnd(sibs[i - 1].hwnd) : nullptr;
        }
        return nullptr;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

HWND WINAPI GetDesktopWindow()
{
    return ToHwnd(WindowTable::Desktop());
}

HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName)
{
    for (const WindowInfo& info : TopLevelTopFirst()) {
        // A null class or title matches everything. Classes compare without case, titles exactly.
        // The topmost match is returned, whether visible or not.
        if (lpClassName && !EqualNoCase(info.className, Str(lpClassName)))
            continue;
        if (lpWindowName && info.title != Str(lpWindowName))
            continue;
        return ToHwnd(info.hwnd);
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId)
{
    WindowInfo info;
    if (!GetInfo(hWnd, &info))
        return 0;
    if (lpdwProcessId)
        *lpdwProcessId = DWORD(info.pid);
    return DWORD(info.tid);
}

// ---- Focus and activation ------------------------------------------------------------------

HWND WINAPI GetForegroundWindow()
{
    return ToHwnd(WindowTable::Foreground());
}

BOOL WINAPI SetForegroundWindow(HWND hWnd)
{
    uint32_t h = HwndValue(hWnd);  // hwnd|1 names the same window
    if (!WindowTable::Get(h, nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Activate(h);
    return TRUE;
}

HWND WINAPI SetActiveWindow(HWND hWnd)
{
    // Read before the change, which overwrites it. A null result can also mean that the earlier
    // foreground window belonged to another thread.
    HWND prev = GetActiveWindow();
    if (!SetForegroundWindow(hWnd))
        return nullptr;
    return prev;
}

HWND WINAPI GetActiveWindow()
{
    uint32_t fg = WindowTable::Foreground();
    std::shared_ptr<Window> w = FindLocal(fg);
    // The foreground is shared by the whole device, but a thread sees it as active only if the
    // window is its own.
    return (w && w->tid == GetCurrentThreadId()) ? ToHwnd(fg) : nullptr;
}

HWND WINAPI SetFocus(HWND hWnd)
{
    uint32_t h = HwndValue(hWnd);
    // A null handle is allowed and takes the focus away from every window.
    if (h && !WindowTable::Get(h, nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    uint32_t prev = WindowTable::SetFocusValue(h);
    // The table already holds the new focus when the messages go out, the loser being told first.
    // Setting the same focus again sends nothing.
    if (prev != h) {
        NotifyWindow(prev, WM_KILLFOCUS, WPARAM(h), 0);
        NotifyWindow(h, WM_SETFOCUS, WPARAM(prev), 0);
    }
    return ToHwnd(prev);
}

HWND WINAPI GetFocus()
{
    uint32_t f = WindowTable::Focus();
    std::shared_ptr<Window> w = FindLocal(f);
    // As with the active window, focus held by another thread or process reads as null.
    return (w && w->tid == GetCurrentThreadId()) ? ToHwnd(f) : nullptr;
}

// The capture is kept per thread, as a bare handle: SetCapture neither checks it nor sends a
// message, and a null handle releases the capture.
static thread_local uint32_t tlsCapture = 0;
HWND WINAPI SetCapture(HWND hWnd)
{
    uint32_t prev = tlsCapture;
    tlsCapture = HwndValue(hWnd);
    return ToHwnd(prev);
}
BOOL WINAPI ReleaseCapture()
{
    tlsCapture = 0;
    return TRUE;
}
HWND WINAPI GetCapture()
{
    return ToHwnd(tlsCapture);
}

// ---- Cursors and icons ---------------------------------------------------------------------

HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName)
{
    uintptr_t id = reinterpret_cast<uintptr_t>(lpCursorName);
    // The two stock cursors are represented by their resource ID itself, so there is no cursor
    // object to load or free.
    if (!hInstance && (id == 32512 || id == 32514))
        return reinterpret_cast<HCURSOR>(id);
    core::TraceUnsupported("LoadCursorW", "only IDC_ARROW and IDC_WAIT");
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor)
{
    // One cursor is kept for the whole process, shared by its threads.
    std::lock_guard<std::mutex> guard(UserLock());
    HCURSOR old = L().cursor;
    L().cursor = hCursor;
    return old;
}

HICON WINAPI LoadIconW(HINSTANCE, LPCWSTR)
{
    core::TraceUnsupported("LoadIconW");
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}
