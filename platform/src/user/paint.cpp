// Update regions, WM_PAINT and the device contexts of windows.
#include "core/trace.h"
#include "user/user_state.h"
#include "user/window_surface.h"
#include "user/window_table.h"

#include <wingdi.h>

#include <algorithm>
#include <cstring>

namespace platform::user {
namespace {

// Invalidates one window of this process; wakes its thread so that WM_PAINT
// is generated.
bool InvalidateLocal(uint32_t h, const RECT* rect, BOOL erase)
{
    // The shared_ptr keeps the Window object alive through this call even if the window is dropped
    // elsewhere meanwhile.
    std::shared_ptr<Window> w = FindLocal(h);
    if (!w)
        return false;
    RECT client;
    GetClientRect(ToHwnd(h), &client);
    RECT r = client;
    // Without a rectangle the whole client area is taken; with one, only its part inside the
    // client area, so the stored region never reaches beyond it.
    if (rect)
        IntersectRect(&r, rect, &client);
    {
        std::lock_guard<std::mutex> guard(UserLock());
        // The region is one bounding box: {0,0,10,10} joined with {50,50,60,60} becomes
        // {0,0,60,60}. While the window is valid, update may still hold the last region, so it is
        // replaced and not joined.
        if (w->invalid)
            UnionRect(&w->update, &w->update, &r);
        else
            w->update = r;
        w->invalid = true;
        // An erase request sticks: a later call without erase does not withdraw it. It lasts until
        // BeginPaint or a full validation clears it.
        if (erase)
            w->erase = true;
    }
    // Woken after the lock is released, so the window's thread need not wait for this one.
    WakeThread(w->tid);
    return true;
}

}  // namespace
}  // namespace platform::user

using namespace platform;
using namespace platform::user;

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase)
{
    uint32_t h = HwndValue(hWnd);
    if (!h) {
        // NULL means every window; ours are the ones we can repaint.
        for (const WindowInfo& info : WindowTable::All())
            if (info.pid == int32_t(GetCurrentProcessId()))
                InvalidateLocal(info.hwnd, nullptr, bErase);
        return TRUE;
    }
    if (InvalidateLocal(h, lpRect, bErase))
        return TRUE;
    // The local attempt failed, so the handle is either unknown to the table or belongs to another
    // process; the two cases give different errors.
    if (!WindowTable::Get(h, nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    core::TraceUnsupported("InvalidateRect", "window of another process");
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect)
{
    std::shared_ptr<Window> w = FindLocal(HwndValue(hWnd));
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(UserLock());
    if (!lpRect) {
        w->invalid = false;
        w->erase = false;
        return TRUE;
    }
    // A rectangle that covers the whole update region validates the window;
    // a partial one keeps it invalid (the region stays its bounding box).
    RECT r = w->update;
    // With an update of {10,10,50,50}, the rectangle {0,0,60,60} validates the window, while
    // {0,0,60,30} changes nothing.
    if (lpRect->left <= r.left && lpRect->top <= r.top && lpRect->right >= r.right && lpRect->bottom >= r.bottom) {
        w->invalid = false;
        w->erase = false;
    }
    return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL)
{
    std::shared_ptr<Window> w = FindLocal(HwndValue(hWnd));
    if (!w)
        return FALSE;
    std::lock_guard<std::mutex> guard(UserLock());
    // Validation clears only the flags and leaves the old rectangle in update, so the flag decides
    // whether it counts.
    if (lpRect)
        *lpRect = w->invalid ? w->update : RECT{0, 0, 0, 0};
    return w->invalid ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND hWnd)
{
    uint32_t h = HwndValue(hWnd);
    std::shared_ptr<Window> w = FindLocal(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The flag is copied out under the lock and the message sent after it is released: the handler
    // normally calls BeginPaint, which takes the same non-recursive mutex.
    bool invalid;
    {
        std::lock_guard<std::mutex> guard(UserLock());
        invalid = w->invalid;
    }
    if (invalid)
        SendMessageW(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint)
{
    uint32_t h = HwndValue(hWnd);
    std::shared_ptr<Window> w = FindLocal(h);
    if (!w || !lpPaint) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    RECT update;
    bool erase;
    {
        std::lock_guard<std::mutex> guard(UserLock());
        // A valid window can still hold an old rectangle; painting it without an invalidation
        // gives an empty rcPaint.
        if (!w->invalid)
            w->update = RECT{0, 0, 0, 0};
        update = w->update;
        erase = w->erase;
        // Cleared before anything is painted, so an invalidation that arrives during the erase or
        // the painting marks the window again and is not lost.
        w->invalid = false;
        w->erase = false;
    }
    std::memset(lpPaint, 0, sizeof(*lpPaint));
    // The frame first, as the window's painting is its client area only.
    PaintScrollBar(hWnd);
    HDC dc = CreateWindowDC(h, &update);
    lpPaint->hdc = dc;
    lpPaint->rcPaint = update;
    lpPaint->fErase = FALSE;
    // fErase tells the caller whether the background is still to be erased: it is TRUE only when
    // an erase was due and the WM_ERASEBKGND handler returned 0.
    if (erase && dc)
        lpPaint->fErase = SendMessageW(hWnd, WM_ERASEBKGND, WPARAM(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* lpPaint)
{
    if (!lpPaint || !lpPaint->hdc)
        return TRUE;
    ReleaseWindowDC(lpPaint->hdc);
    return TRUE;
}

HDC WINAPI GetDC(HWND hWnd)
{
    uint32_t h = HwndValue(hWnd);
    // A null window skips the lookup and goes to CreateWindowDC as 0.
    if (h && !FindLocal(h)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return CreateWindowDC(h, nullptr);
}

HDC WINAPI GetWindowDC(HWND hWnd)
{
    return GetDC(hWnd);
}

int WINAPI ReleaseDC(HWND, HDC hDC)
{
    if (!IsWindowDC(hDC))
        return 0;
    return ReleaseWindowDC(hDC);
}

int WINAPI ScrollWindowEx(HWND hWnd, int dx, int dy, const RECT* prcScroll, const RECT* prcClip, HRGN,
                          LPRECT prcUpdate, UINT flags)
{
    // The headless display keeps no pixels worth moving between paints of a
    // child; the scrolled area is repainted instead, which looks the same.
    std::shared_ptr<Window> w = FindLocal(HwndValue(hWnd));
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;  // ERROR
    }
    RECT r;
    GetClientRect(hWnd, &r);
    // Both rectangles narrow the client area in turn: a client of {0,0,100,200}, a scroll of
    // {0,20,100,200} and a clip of {0,0,100,50} leave {0,20,100,50}.
    if (prcScroll)
        IntersectRect(&r, &r, prcScroll);
    if (prcClip)
        IntersectRect(&r, &r, prcClip);
    if (prcUpdate)
        *prcUpdate = r;
    if (flags & SW_SCROLLCHILDREN) {
        // SWP_NOZORDER leaves the sibling order alone, which this walk relies on to reach each
        // child once.
        for (HWND c = GetWindow(hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            RECT cr;
            GetWindowRect(c, &cr);
            POINT p{cr.left, cr.top};
            // SetWindowPos takes a child's place in its parent's client coordinates, while
            // GetWindowRect gives the screen's. A child at (10,40) scrolled by dy -16 goes to
            // (10,24).
            ScreenToClient(hWnd, &p);
            SetWindowPos(c, nullptr, p.x + dx, p.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            // A child draws into its parent's store: at its new place it paints again.
            InvalidateRect(c, nullptr, TRUE);
        }
    }
    if (flags & SW_INVALIDATE)
        InvalidateRect(hWnd, &r, (flags & SW_ERASE) ? TRUE : FALSE);
    return 2;  // SIMPLEREGION
}

// ---- Scroll bars of windows (WS_VSCROLL) and scroll-bar controls ----------------------------

namespace {
// The caller holds UserLock while it uses the result, which points into the Window. SB_CTL must be
// handled earlier, as any value but SB_HORZ gives the vertical bar.
SCROLLINFO* BarOf(Window& w, int nBar)
{
    return nBar == SB_HORZ ? &w.hscroll : &w.vscroll;
}

void Clamp(SCROLLINFO& si)
{
    // The last position is the one that shows the final page: nMax 99 with nPage 10 gives 90.
    int maxPos = si.nMax - std::max(0, int(si.nPage) - 1);
    if (si.nPos > maxPos)
        si.nPos = maxPos;
    // The lower bound is applied last, so it wins when the page exceeds the range: 0 to 4 with
    // page 10 gives maxPos -5, and the position ends at 0.
    if (si.nPos < si.nMin)
        si.nPos = si.nMin;
}
}  // namespace

namespace platform::user {
// Scroll-bar state used both by window bars and by the SCROLLBAR control.
int ApplyScrollInfo(SCROLLINFO& si, const SCROLLINFO& in)
{
    if (in.fMask & SIF_RANGE) {
        si.nMin = in.nMin;
        si.nMax = in.nMax;
    }
    if (in.fMask & SIF_PAGE)
        si.nPage = in.nPage;
    if (in.fMask & SIF_POS)
        si.nPos = in.nPos;
    if (in.fMask & SIF_TRACKPOS)
        si.nTrackPos = in.nTrackPos;
    // Clamped once all fields are in, so a position set together with a range is judged by the new
    // range. nTrackPos is kept as given.
    Clamp(si);
    return si.nPos;
}
void ReadScrollInfo(const SCROLLINFO& si, SCROLLINFO* out)
{
    // The caller's mask picks the fields; the others in out stay untouched.
    UINT mask = out->fMask;
    if (mask & SIF_RANGE) {
        out->nMin = si.nMin;
        out->nMax = si.nMax;
    }
    if (mask & SIF_PAGE)
        out->nPage = si.nPage;
    if (mask & SIF_POS)
        out->nPos = si.nPos;
    if (mask & SIF_TRACKPOS)
        out->nTrackPos = si.nTrackPos;
}
}  // namespace platform::user

int WINAPI SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw)
{
    if (!lpsi)
        return 0;
    if (nBar == SB_CTL)
        return int(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, LPARAM(lpsi)));
    std::shared_ptr<Window> w = FindLocal(HwndValue(hwnd));
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    int pos;
    {
        std::lock_guard<std::mutex> guard(UserLock());
        pos = ApplyScrollInfo(*BarOf(*w, nBar), *lpsi);
    }
    // Called outside the lock, since painting the bar reads its state through GetScrollInfo, which
    // locks again. ScrollBarChanged deals with the vertical bar alone.
    if (nBar == SB_VERT)
        ScrollBarChanged(hwnd, redraw);
    return pos;
}

BOOL WINAPI GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi)
{
    if (!lpsi)
        return FALSE;
    if (nBar == SB_CTL)
        return SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, LPARAM(lpsi)) ? TRUE : FALSE;
    std::shared_ptr<Window> w = FindLocal(HwndValue(hwnd));
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(UserLock());
    ReadScrollInfo(*BarOf(*w, nBar), lpsi);
    return TRUE;
}

int WINAPI SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw)
{
    // The zero position stands as the result when the read fails.
    SCROLLINFO old{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(hWnd, nBar, &old);
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, nPos, 0};
    SetScrollInfo(hWnd, nBar, &si, bRedraw);
    return old.nPos;
}

int WINAPI GetScrollPos(HWND hWnd, int nBar)
{
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(hWnd, nBar, &si);
    return si.nPos;
}

BOOL WINAPI SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw)
{
    // Page and position are not in the mask, but the position is still clamped: 80 in a range cut
    // to 0 to 50 without a page becomes 50.
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, nMinPos, nMaxPos, 0, 0, 0};
    SetScrollInfo(hWnd, nBar, &si, bRedraw);
    return TRUE;
}
