// A window's own vertical scroll bar (WS_VSCROLL): shown once its range
// needs it, drawn at the window's right edge outside the client area, and
// worked with the pen as the phone's bar is: the arrows scroll a line, the
// track beside the thumb a page, and the thumb follows the pen. A bar with
// nothing to scroll (its content fits again, or never needed it) is drawn
// disabled, its track without a thumb, and a tap on it does nothing.
#include "user/control_paint.h"
#include "user/user_state.h"
#include "user/window_surface.h"

#include <windowsx.h>
#include <wingdi.h>

#include <algorithm>

namespace platform::user {

namespace {

constexpr int kMinThumb = 8;

enum class Part { LineUp, PageUp, Thumb, PageDown, LineDown, Disabled };

// Where the bar's parts lie, in the window's coordinates, for its state.
struct Bar {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    RECT strip{};   // the whole bar, right of the client area
    int arrow = 0;  // the height of each arrow button
    bool scrolls = false;
    RECT thumb{};    // empty when the bar cannot scroll
    int travel = 0;  // how far the thumb moves between the ends of the range
    int maxPos = 0;
};

bool CanScroll(const SCROLLINFO& si)
{
    return si.nMax - si.nMin + 1 > int(std::max<UINT>(si.nPage, 1));
}

bool HasBar(HWND h)
{
    return (DWORD(GetWindowLongW(h, GWL_STYLE)) & WS_VSCROLL) != 0;
}

// The bar's place, right of the client area and as high as it, in the
// window's coordinates; false for a window without its bar. By the window's
// style and place alone: its scroll state belongs to its own process, and
// the pen may come from another.
bool StripOf(HWND h, RECT* strip)
{
    RECT client{}, window{};
    if (!HasBar(h) || !GetClientRect(h, &client) || !GetWindowRect(h, &window))
        return false;
    *strip = RECT{client.right, 0, window.right - window.left, client.bottom};
    return true;
}

// False for a window without its bar.
bool LayOut(HWND h, Bar* b)
{
    if (!StripOf(h, &b->strip) || !GetScrollInfo(h, SB_VERT, &b->si))
        return false;
    const int height = b->strip.bottom;
    b->arrow = std::min<int>(b->strip.right - b->strip.left, height / 3);
    b->scrolls = CanScroll(b->si);
    if (!b->scrolls)
        return true;
    const int track = height - 2 * b->arrow;
    const int range = b->si.nMax - b->si.nMin + 1, page = int(b->si.nPage);
    const int length = std::clamp(page > 0 ? track * page / range : b->arrow, std::min(kMinThumb, track), track);
    b->maxPos = b->si.nMax - std::max(page - 1, 0);
    b->travel = track - length;
    const int span = b->maxPos - b->si.nMin;
    const int top = b->arrow + (span > 0 ? b->travel * (b->si.nPos - b->si.nMin) / span : 0);
    b->thumb = RECT{b->strip.left, top, b->strip.right, top + length};
    return true;
}

Part PartAt(const Bar& b, int y)
{
    if (!b.scrolls)
        return Part::Disabled;
    if (y < b.arrow)
        return Part::LineUp;
    if (y >= b.strip.bottom - b.arrow)
        return Part::LineDown;
    if (y < b.thumb.top)
        return Part::PageUp;
    return y < b.thumb.bottom ? Part::Thumb : Part::PageDown;
}

// The position that puts the thumb's top at y.
int PositionAt(const Bar& b, int y)
{
    if (b.travel <= 0)
        return b.si.nMin;
    const int span = b.maxPos - b.si.nMin;
    return std::clamp(b.si.nMin + ((y - b.arrow) * span + b.travel / 2) / b.travel, b.si.nMin, b.maxPos);
}

// A one-pixel outline just inside r.
void OutlineRect(HDC dc, const RECT& r, HBRUSH ink)
{
    const RECT sides[] = {{r.left, r.top, r.right, r.top + 1},
                          {r.left, r.bottom - 1, r.right, r.bottom},
                          {r.left, r.top, r.left + 1, r.bottom},
                          {r.right - 1, r.top, r.right, r.bottom}};
    for (const RECT& side : sides)
        FillRect(dc, &side, ink);
}

void SendScroll(HWND h, int code, int pos)
{
    SendMessageW(h, WM_VSCROLL, MAKEWPARAM(code, pos), 0);
}

// Where a pen message lies in the window's coordinates.
POINT PenIn(HWND h, const MSG& m)
{
    POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    if (m.hwnd != h && m.hwnd && ClientToScreen(m.hwnd, &p))
        ScreenToClient(h, &p);
    return p;
}

// The thread's next pen message; every other message is handled meanwhile.
// False once the window has gone, or at the quit, which is posted again for
// the outer loop.
bool NextPenMessage(HWND h, MSG* m)
{
    while (GetMessageW(m, nullptr, 0, 0)) {
        if (m->message >= WM_MOUSEFIRST && m->message <= WM_MOUSELAST)
            return true;
        TranslateMessage(m);
        DispatchMessageW(m);
        if (!IsWindow(h))
            return false;
    }
    PostQuitMessage(int(m->wParam));
    return false;
}

}  // namespace

void PaintScrollBar(HWND h)
{
    Bar b;
    if (!LayOut(h, &b))
        return;
    HDC dc = CreateFrameDC(HwndValue(h));
    if (!dc)
        return;
    HBRUSH ink = HBRUSH(GetStockObject(BLACK_BRUSH)), face = GetSysColorBrush(COLOR_BTNFACE);
    FillRect(dc, &b.strip, HBRUSH(GetStockObject(WHITE_BRUSH)));
    const RECT up{b.strip.left, 0, b.strip.right, b.arrow};
    const RECT down{b.strip.left, b.strip.bottom - b.arrow, b.strip.right, b.strip.bottom};
    for (const RECT& button : {up, b.thumb, down}) {
        if (IsRectEmpty(&button))
            continue;
        FillRect(dc, &button, face);
        OutlineRect(dc, button, ink);
    }
    // A disabled bar's arrows are grey, as a spin box's that cannot turn.
    HBRUSH arrows = b.scrolls ? ink : HBRUSH(GetStockObject(GRAY_BRUSH));
    Arrow(dc, up, VK_UP, arrows);
    Arrow(dc, down, VK_DOWN, arrows);
    ReleaseDC(h, dc);
}

void ScrollBarChanged(HWND h, BOOL redraw)
{
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    if (!HasBar(h) && GetScrollInfo(h, SB_VERT, &si) && CanScroll(si)) {
        // The bar takes its width from the client area, which the window
        // lays out again.
        SetWindowLongW(h, GWL_STYLE, LONG(DWORD(GetWindowLongW(h, GWL_STYLE)) | WS_VSCROLL));
        RECT client{};
        GetClientRect(h, &client);
        SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
        InvalidateRect(h, nullptr, TRUE);
    }
    if (redraw)
        PaintScrollBar(h);
}

bool IsOnScrollBar(HWND h, POINT screen)
{
    RECT strip{};
    return StripOf(h, &strip) && ScreenToClient(h, &screen) && PtInRect(&strip, screen) != FALSE;
}

void TrackScrollBar(HWND h, POINT screen)
{
    Bar b;
    if (!LayOut(h, &b) || !ScreenToClient(h, &screen) || !PtInRect(&b.strip, screen))
        return;
    static constexpr int kCodes[] = {SB_LINEUP, SB_PAGEUP, SB_THUMBTRACK, SB_PAGEDOWN, SB_LINEDOWN};
    const Part part = PartAt(b, screen.y);
    const int grab = screen.y - b.thumb.top;  // where the pen holds the thumb
    if (part != Part::Thumb && part != Part::Disabled)
        SendScroll(h, kCodes[int(part)], 0);
    // The bar holds the pen until it lifts, a disabled one too, so that no
    // part of the stroke reaches the window.
    MSG m;
    while (NextPenMessage(h, &m)) {
        if (part == Part::Thumb && m.message != WM_LBUTTONDOWN && LayOut(h, &b) && b.scrolls) {
            const int pos = PositionAt(b, PenIn(h, m).y - grab);
            const SCROLLINFO track{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, pos};
            SetScrollInfo(h, SB_VERT, &track, FALSE);
            SendScroll(h, m.message == WM_LBUTTONUP ? SB_THUMBPOSITION : SB_THUMBTRACK, pos);
        }
        if (m.message == WM_LBUTTONUP) {
            if (part != Part::Disabled)
                SendScroll(h, SB_ENDSCROLL, 0);
            return;
        }
    }
}

}  // namespace platform::user
