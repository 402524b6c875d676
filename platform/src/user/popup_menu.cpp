// The shown popup menu: its window, layout and painting, and the modal loop
// that answers it with the keys and the pen.
#include "user/popup_menu.h"

#include "core/trace.h"
#include "user/control_paint.h"
#include "user/user_state.h"
#include "user/window_table.h"

#include <windowsx.h>
#include <wingdi.h>

#include <algorithm>

namespace platform::user {

namespace {

constexpr char16_t kClassName[] = u"PopupMenu";
constexpr int kBorder = 1;
constexpr int kMarkWidth = 14;  // room for the check mark left of the text
constexpr int kTextRight = 10;
constexpr int kRowPadding = 8;
constexpr int kSeparatorHeight = 7;

// The menu this thread tracks: one at a time, as on the phone.
struct Tracking {
    HWND window = nullptr;
    std::vector<PopupItem> items;
    std::vector<int> tops;  // item i spans [tops[i], tops[i + 1]) of the content
    int width = 0;
    int scroll = 0;  // content pixels above the window's top
    int selected = -1;
    bool penDown = false;  // the pen went down on the menu while it tracked
    bool done = false;
    UINT chosen = 0;
};
thread_local Tracking* tlsTracking = nullptr;

bool Choosable(const PopupItem& item)
{
    return !(item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP));
}

int ViewHeight(const Tracking& t)
{
    RECT rc{};
    GetClientRect(t.window, &rc);
    return rc.bottom - 2 * kBorder;
}

// The item's row in the window's client coordinates.
RECT ItemRect(const Tracking& t, int i)
{
    const int top = kBorder + t.tops[size_t(i)] - t.scroll;
    return RECT{kBorder, top, t.width - kBorder, top + t.tops[size_t(i) + 1] - t.tops[size_t(i)]};
}

// The item under a client point, -1 for none (the frame, or outside).
int ItemAt(const Tracking& t, POINT p)
{
    if (p.x < kBorder || p.x >= t.width - kBorder || p.y < kBorder || p.y >= kBorder + ViewHeight(t))
        return -1;
    for (size_t i = 0; i < t.items.size(); ++i) {
        RECT r = ItemRect(t, int(i));
        if (p.y >= r.top && p.y < r.bottom)
            return int(i);
    }
    return -1;
}

void Select(Tracking& t, int i)
{
    if (i == t.selected)
        return;
    t.selected = i;
    // The selection stays in view of a menu taller than the screen.
    const int top = t.tops[size_t(i)], bottom = t.tops[size_t(i) + 1];
    t.scroll = std::min(top, std::max(t.scroll, bottom - ViewHeight(t)));
    InvalidateRect(t.window, nullptr, TRUE);
}

// Moves the selection to the next item that can be chosen in the direction
// given, round the end of the menu.
void Move(Tracking& t, int step)
{
    const int n = int(t.items.size());
    int i = t.selected < 0 ? (step > 0 ? -1 : 0) : t.selected;
    for (int k = 0; k < n; ++k) {
        i = (i + step + n) % n;
        if (Choosable(t.items[size_t(i)])) {
            Select(t, i);
            return;
        }
    }
}

void Finish(Tracking& t, int chosen)
{
    t.done = true;
    t.chosen = chosen >= 0 ? UINT(t.items[size_t(chosen)].id) : 0;
}

void Key(Tracking& t, UINT vk)
{
    switch (vk) {
    case VK_UP: Move(t, -1); break;
    case VK_DOWN: Move(t, 1); break;
    case VK_RETURN:
        if (t.selected >= 0)
            Finish(t, t.selected);
        break;
    case VK_ESCAPE: Finish(t, -1); break;  // Escape is also the back key
    default: break;
    }
}

// A tap on an item chooses it (down and up on the menu); a tap outside the
// menu cancels it. An up alone (the end of the tap-and-hold that opened the
// menu) chooses nothing.
void Pen(Tracking& t, UINT msg, POINT p)
{
    const int i = ItemAt(t, p);
    const bool choosable = i >= 0 && Choosable(t.items[size_t(i)]);
    RECT client{0, 0, t.width, kBorder * 2 + ViewHeight(t)};
    if (msg == WM_LBUTTONDOWN && !PtInRect(&client, p)) {
        Finish(t, -1);
        return;
    }
    if (msg == WM_LBUTTONDOWN)
        t.penDown = true;
    if ((msg == WM_LBUTTONDOWN || msg == WM_MOUSEMOVE) && t.penDown && choosable)
        Select(t, i);
    if (msg == WM_LBUTTONUP) {
        if (t.penDown && choosable)
            Finish(t, i);
        t.penDown = false;
    }
}

// Keys and pen input of every window of this thread are the menu's while it
// tracks; false for a message that is not input.
bool TakeInput(Tracking& t, const MSG& m)
{
    if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) {
        if (m.message == WM_KEYDOWN)
            Key(t, UINT(m.wParam));
        return true;
    }
    if (m.message < WM_MOUSEFIRST || m.message > WM_MOUSELAST)
        return false;
    POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    if (m.hwnd && ClientToScreen(m.hwnd, &p) && ScreenToClient(t.window, &p))
        Pen(t, m.message, p);
    return true;
}

void DrawCheckMark(HDC dc, const RECT& row, COLORREF color)
{
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = SelectObject(dc, pen);
    const int x = row.left + 3, y = (row.top + row.bottom) / 2;
    for (int thick = 0; thick < 2; ++thick) {
        MoveToEx(dc, x, y - 1 + thick, nullptr);
        LineTo(dc, x + 3, y + 2 + thick);
        LineTo(dc, x + 9, y - 4 + thick);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

void PaintItem(HDC dc, const Tracking& t, int i)
{
    const PopupItem& item = t.items[size_t(i)];
    RECT row = ItemRect(t, i);
    if (item.flags & MF_SEPARATOR) {
        const int y = (row.top + row.bottom) / 2;
        RECT line{row.left + 2, y, row.right - 2, y + 1};
        FillRect(dc, &line, HBRUSH(GetStockObject(GRAY_BRUSH)));
        return;
    }
    COLORREF color = GetSysColor(COLOR_WINDOWTEXT);
    if (i == t.selected) {
        FillRect(dc, &row, HBRUSH(COLOR_HIGHLIGHT + 1));
        color = GetSysColor(COLOR_HIGHLIGHTTEXT);
    } else if (!Choosable(item)) {
        color = GetSysColor(COLOR_GRAYTEXT);
    }
    if (item.flags & MF_CHECKED)
        DrawCheckMark(dc, row, color);
    SetTextColor(dc, color);
    RECT text{row.left + kMarkWidth, row.top, row.right - kTextRight, row.bottom};
    DrawTextW(dc, item.text.c_str(), int(item.text.size()), &text, DT_SINGLELINE | DT_VCENTER);
}

// A black frame around the white rows.
void Paint(HWND h, const Tracking& t)
{
    PaintControl(
        h,
        [&](HDC dc, RECT rc) {
            InflateRect(&rc, -kBorder, -kBorder);
            FillRect(dc, &rc, HBRUSH(GetStockObject(WHITE_BRUSH)));
            IntersectClipRect(dc, rc.left, rc.top, rc.right, rc.bottom);
            for (size_t i = 0; i < t.items.size(); ++i)
                PaintItem(dc, t, int(i));
        },
        HBRUSH(GetStockObject(BLACK_BRUSH)));
}

LRESULT CALLBACK MenuProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    Tracking* t = tlsTracking;
    if (m == WM_PAINT && t && t->window == h) {
        Paint(h, *t);
        return 0;
    }
    if (m == WM_ERASEBKGND)
        return 1;
    return DefWindowProcW(h, m, w, l);
}

void RegisterMenuClass()
{
    WNDCLASSW wc{};
    if (GetClassInfoW(nullptr, kClassName, &wc))
        return;
    wc.lpfnWndProc = MenuProc;
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);  // a thread that registers it at the same moment leaves it as good
}

// Rows of the items in the system font: their tops, and the widest text.
void Layout(Tracking& t)
{
    HDC dc = CreateCompatibleDC(nullptr);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    int widest = 0, y = 0;
    for (const PopupItem& item : t.items) {
        t.tops.push_back(y);
        y += (item.flags & MF_SEPARATOR) ? kSeparatorHeight : int(tm.tmHeight) + kRowPadding;
        SIZE size{};
        GetTextExtentPoint32W(dc, item.text.c_str(), int(item.text.size()), &size);
        widest = std::max(widest, int(size.cx));
    }
    t.tops.push_back(y);
    DeleteDC(dc);
    t.width = 2 * kBorder + kMarkWidth + widest + kTextRight;
}

// Where a menu of `size` opens along one axis of the screen: at the point,
// centred on it or ending at it (align 0, 1, 2). One that would run off the
// screen opens to the other side of the point, and what still does not fit
// is moved in.
int Place(int at, int size, int screen, int align)
{
    int pos = align == 0 ? at : align == 1 ? at - size / 2 : at - size;
    if (align == 0 && pos + size > screen)
        pos = at - size;
    else if (align == 2 && pos < 0)
        pos = at;
    return std::clamp(pos, 0, std::max(0, screen - size));
}

HWND CreateMenuWindow(Tracking& t, UINT flags, int x, int y, HWND owner)
{
    RegisterMenuClass();
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    t.width = std::min(t.width, screenW);
    const int height = std::min(2 * kBorder + t.tops.back(), screenH);
    const int left = Place(x, t.width, screenW, (flags & TPM_RIGHTALIGN) ? 2 : (flags & TPM_CENTERALIGN) ? 1 : 0);
    const int top = Place(y, height, screenH, (flags & TPM_BOTTOMALIGN) ? 2 : (flags & TPM_VCENTERALIGN) ? 1 : 0);
    return CreateWindowExW(WS_EX_TOPMOST, kClassName, u"", WS_POPUP, left, top, t.width, height,
                           IsWindow(owner) ? owner : nullptr, nullptr, nullptr, nullptr);
}

// Runs until the menu is answered; the menu is cancelled when its window or
// its owner goes, or another window comes to the foreground.
void RunLoop(Tracking& t, HWND owner)
{
    const HWND foreground = GetForegroundWindow();
    MSG m;
    while (!t.done) {
        if (!GetMessageW(&m, nullptr, 0, 0)) {
            PostQuitMessage(int(m.wParam));  // the quit belongs to the outer loop
            break;
        }
        if (!TakeInput(t, m))
            DispatchMessageW(&m);
        if (!IsWindow(t.window) || (owner && !IsWindow(owner)) || GetForegroundWindow() != foreground)
            break;
    }
}

struct TrackingScope {
    explicit TrackingScope(Tracking* t) { tlsTracking = t; }
    ~TrackingScope() { tlsTracking = nullptr; }
};

}  // namespace

bool TrackShownMenu(const std::vector<PopupItem>& items, UINT flags, int x, int y, HWND owner, UINT* chosen)
{
    *chosen = 0;
    if (tlsTracking) {
        SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
        return false;
    }
    for (const PopupItem& item : items)
        if (item.flags & MF_POPUP) {
            core::TraceUnsupported("TrackPopupMenuEx", "a submenu in a shown menu");
            SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
            return false;
        }
    if (items.empty())
        return true;  // nothing to show or choose
    Tracking t;
    t.items = items;
    Layout(t);
    TrackingScope scope(&t);
    t.window = CreateMenuWindow(t, flags, x, y, owner);
    if (!t.window)
        return false;
    Move(t, 1);  // the first item that can be chosen
    // The focus first, so that the menu is answered by the keys from the
    // moment it shows; on top, without taking the foreground from its owner.
    HWND focus = ToHwnd(WindowTable::Focus());
    SetFocus(t.window);
    SetWindowPos(t.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    UpdateWindow(t.window);
    RunLoop(t, owner);
    if (WindowTable::Focus() == HwndValue(t.window) && IsWindow(focus))
        SetFocus(focus);
    if (IsWindow(t.window))
        DestroyWindow(t.window);
    *chosen = t.done ? t.chosen : 0;
    return true;
}

HWND TrackingMenuWindow()
{
    const uint32_t focus = WindowTable::Focus();
    WindowInfo info;
    if (!focus || !WindowTable::Get(focus, &info) || info.className != kClassName || !(info.style & WS_VISIBLE))
        return nullptr;
    return ToHwnd(focus);
}

bool PopupMenuItemRect(HWND menuWindow, int index, RECT* screen)
{
    const Tracking* t = tlsTracking;
    if (!t || t->window != menuWindow || index < 0 || index >= int(t->items.size()) || !screen)
        return false;
    RECT r = ItemRect(*t, index);
    if (r.top < kBorder || r.bottom > kBorder + ViewHeight(*t))
        return false;
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ClientToScreen(menuWindow, &corners[0]);
    ClientToScreen(menuWindow, &corners[1]);
    *screen = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return true;
}

}  // namespace platform::user
