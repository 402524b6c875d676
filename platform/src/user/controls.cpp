// Headless state models of the system controls: EDIT, BUTTON, STATIC,
// SCROLLBAR, LISTBOX, the progress bar and the up-down control. They answer
// the messages the system sends them and notify their parents as Windows does.
#include "core/trace.h"
#include "user/control_paint.h"
#include "user/user_state.h"

#include <commctrl.h>
#include <windowsx.h>
#include <wingdi.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::user {

namespace {

template <class T>
T* State(HWND h)
{
    std::shared_ptr<Window> w = FindLocal(HwndValue(h));
    if (!w)
        return nullptr;
    std::lock_guard<std::mutex> guard(UserLock());
    if (!w->control)
        w->control = std::make_unique<T>();
    return static_cast<T*>(w->control.get());
}

void Notify(HWND h, WORD code)
{
    HWND parent = GetParent(h);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), LPARAM(h));
}

LRESULT CopyOut(const std::u16string& text, WPARAM cap, LPARAM buf)
{
    auto* out = reinterpret_cast<char16_t*>(buf);
    if (!out || cap == 0)
        return 0;
    size_t n = std::min<size_t>(text.size(), cap - 1);
    std::memcpy(out, text.data(), n * 2);
    out[n] = 0;
    return LRESULT(n);
}

std::u16string Str(LPARAM p)
{
    auto* s = reinterpret_cast<const char16_t*>(p);
    if (!s)
        return {};
    size_t n = 0;
    while (s[n])
        ++n;
    return std::u16string(s, n);
}

DWORD Style(HWND h)
{
    return DWORD(GetWindowLongW(h, GWL_STYLE));
}

void PaintText(HWND h, const std::u16string& text, UINT format)
{
    PaintControl(h, [&](HDC dc, RECT rc) {
        if (!text.empty())
            DrawTextW(dc, text.c_str(), int(text.size()), &rc, format);
    });
}

bool Focused(HWND h)
{
    return GetFocus() == h;
}

// The dotted frame a control draws around what has the focus.
void FocusFrame(HDC dc, const RECT& r)
{
    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    for (int x = r.left; x < r.right; x += 2) {
        SetPixel(dc, x, r.top, ink);
        SetPixel(dc, x, r.bottom - 1, ink);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        SetPixel(dc, r.left, y, ink);
        SetPixel(dc, r.right - 1, y, ink);
    }
}

// Where a text drawn with format into r lands.
RECT TextPlace(HDC dc, const std::u16string& text, const RECT& r, UINT format)
{
    RECT ink = r;
    DrawTextW(dc, text.c_str(), int(text.size()), &ink, format | DT_CALCRECT);
    const int w = ink.right - ink.left, h = ink.bottom - ink.top;
    const int x = (format & DT_CENTER) ? r.left + (r.right - r.left - w) / 2 : r.left;
    const int y = (format & DT_VCENTER) ? r.top + (r.bottom - r.top - h) / 2 : r.top;
    return RECT{x, y, x + w, y + h};
}

// Focus and its loss repaint a control, which shows the focus.
void FocusChanged(HWND h, WORD notification)
{
    InvalidateRect(h, nullptr, TRUE);
    if (notification)
        Notify(h, notification);
}

// ---- EDIT ------------------------------------------------------------------------------------

struct Edit : ControlState {
    std::u16string text;
    int selStart = 0;
    int selEnd = 0;
    int limit = 0x7FFFFFFE;
    char16_t password = 0;
    bool passwordSet = false;
    DWORD inputMode = 0;
};

bool ReplaceSelection(HWND h, Edit& e, std::u16string insert, bool userTyping)
{
    int a = std::min(e.selStart, e.selEnd), b = std::max(e.selStart, e.selEnd);
    a = std::clamp(a, 0, int(e.text.size()));
    b = std::clamp(b, 0, int(e.text.size()));
    size_t after = e.text.size() - size_t(b - a);
    if (userTyping) {
        // The limit holds for what the user types; the rest is refused whole.
        const size_t room = after >= size_t(e.limit) ? 0 : size_t(e.limit) - after;
        size_t keep = std::min(insert.size(), room);
        // A high surrogate comes before its low one: it takes the last unit
        // of room only if the low one could follow, so the limit never
        // leaves half a pair.
        if (keep > 0 && keep == room && insert[keep - 1] >= 0xD800 && insert[keep - 1] <= 0xDBFF)
            --keep;
        if (keep < insert.size()) {
            insert.resize(keep);
            if (insert.empty()) {
                Notify(h, EN_MAXTEXT);
                return false;
            }
        }
    }
    if (insert.empty() && a == b)
        return false;
    e.text.replace(size_t(a), size_t(b - a), insert);
    e.selStart = e.selEnd = a + int(insert.size());
    return true;
}

// A focused one-line field shows its selection in the highlight colours,
// or its caret where nothing is selected.
void ShowSelection(HDC dc, const std::u16string& shown, const Edit& e)
{
    const int n = int(shown.size());
    const int a = std::clamp(std::min(e.selStart, e.selEnd), 0, n);
    const int b = std::clamp(std::max(e.selStart, e.selEnd), 0, n);
    auto x = [&](int i) {
        SIZE size{};
        GetTextExtentPoint32W(dc, shown.c_str(), i, &size);
        return int(size.cx);
    };
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    RECT band{x(a), 0, b > a ? x(b) : x(a) + 1, metrics.tmHeight};
    FillRect(dc, &band, HBRUSH(b > a ? COLOR_HIGHLIGHT + 1 : COLOR_WINDOWTEXT + 1));
    if (b > a) {
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        ExtTextOutW(dc, band.left, 0, 0, nullptr, shown.c_str() + a, UINT(b - a), nullptr);
    }
}

void PaintEdit(HWND h, const Edit& e, DWORD style)
{
    const std::u16string shown = e.password ? std::u16string(e.text.size(), e.password) : e.text;
    const bool oneLine = !(style & ES_MULTILINE);
    const bool focused = Focused(h);
    PaintControl(h, [&](HDC dc, RECT rc) {
        DrawTextW(dc, shown.c_str(), int(shown.size()), &rc,
                  (oneLine ? DT_SINGLELINE : DT_WORDBREAK) | DT_NOPREFIX);
        if (focused && oneLine)
            ShowSelection(dc, shown, e);
    });
}

// A character typed into the field: a backspace, a line break (multi-line
// fields only) or a printable character as the style lets it in.
void EditChar(HWND h, Edit& e, DWORD style, char16_t c)
{
    if (style & ES_READONLY)
        return;
    bool changed = false;
    if (c == 8) {
        if (e.selStart == e.selEnd && e.selStart > 0)
            e.selStart--;
        changed = ReplaceSelection(h, e, u"", true);
    } else if (c == u'\r') {
        if (!(style & ES_MULTILINE))
            return;
        changed = ReplaceSelection(h, e, u"\r\n", true);
    } else if (c >= 0x20) {
        if ((style & ES_NUMBER) && (c < u'0' || c > u'9'))
            return;
        if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
        if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        // The low half of a pair goes only behind its high half: when
        // the limit refused that, the low half is refused with it.
        const int at = std::clamp(std::min(e.selStart, e.selEnd), 0, int(e.text.size()));
        if (c >= 0xDC00 && c <= 0xDFFF &&
            (at == 0 || e.text[size_t(at) - 1] < 0xD800 || e.text[size_t(at) - 1] > 0xDBFF))
            return;
        changed = ReplaceSelection(h, e, std::u16string(1, c), true);
    }
    if (!changed)
        return;
    Notify(h, EN_UPDATE);
    Notify(h, EN_CHANGE);
    InvalidateRect(h, nullptr, TRUE);
}

// The caret keys and Delete.
void EditKey(HWND h, Edit& e, DWORD style, WPARAM vk)
{
    const int n = int(e.text.size());
    switch (vk) {
    case VK_LEFT: e.selStart = e.selEnd = std::max(0, std::min(e.selStart, e.selEnd) - 1); break;
    case VK_RIGHT: e.selStart = e.selEnd = std::min(n, std::max(e.selStart, e.selEnd) + 1); break;
    case VK_HOME: e.selStart = e.selEnd = 0; break;
    case VK_END: e.selStart = e.selEnd = n; break;
    case VK_DELETE:
        if (style & ES_READONLY)
            break;
        if (e.selStart == e.selEnd && e.selEnd < n)
            e.selEnd++;
        ReplaceSelection(h, e, u"", true);
        Notify(h, EN_CHANGE);
        break;
    default: return;
    }
    InvalidateRect(h, nullptr, TRUE);
}

// EM_SETSEL: a from -1 drops the selection, an end of -1 or past the text
// is the text's end.
void EditSetSel(HWND h, Edit& e, int a, int b)
{
    const int n = int(e.text.size());
    if (a == -1) {
        e.selStart = e.selEnd = std::max(e.selStart, e.selEnd);
        return;
    }
    if (b == -1 || b > n)
        b = n;
    e.selStart = std::clamp(a, 0, n);
    e.selEnd = std::clamp(b, 0, n);
    InvalidateRect(h, nullptr, TRUE);
}

LRESULT EditLineCount(const Edit& e)
{
    LRESULT lines = 1;
    for (size_t i = 0; i + 1 < e.text.size(); ++i)
        if (e.text[i] == u'\r' && e.text[i + 1] == u'\n')
            ++lines;
    return lines;
}

}  // namespace

LRESULT CALLBACK EditProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    Edit* e = State<Edit>(h);
    if (!e)
        return 0;
    DWORD style = Style(h);
    switch (m) {
    case WM_CREATE:
        e->text = Str(LPARAM(reinterpret_cast<CREATESTRUCTW*>(l)->lpszName));
        if (style & ES_PASSWORD)
            e->password = u'*';
        return 0;
    case WM_SETTEXT:
        e->text = Str(l);
        e->selStart = e->selEnd = 0;
        DefWindowProcW(h, m, w, l);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case WM_GETTEXT: return CopyOut(e->text, w, l);
    case WM_GETTEXTLENGTH: return LRESULT(e->text.size());
    case WM_CHAR: EditChar(h, *e, style, char16_t(w)); return 0;
    case WM_KEYDOWN: EditKey(h, *e, style, w); return 0;
    case EM_SETSEL: EditSetSel(h, *e, int(w), int(l)); return 0;
    case EM_GETSEL: {
        int a = std::min(e->selStart, e->selEnd), b = std::max(e->selStart, e->selEnd);
        if (w)
            *reinterpret_cast<DWORD*>(w) = DWORD(a);
        if (l)
            *reinterpret_cast<DWORD*>(l) = DWORD(b);
        return MAKELRESULT(a, b);
    }
    case EM_REPLACESEL:
        ReplaceSelection(h, *e, Str(l), false);
        Notify(h, EN_CHANGE);
        return 0;
    case EM_LIMITTEXT: e->limit = w == 0 || w > 0x7FFFFFFE ? 0x7FFFFFFE : int(w); return 0;
    case EM_GETLIMITTEXT: return e->limit;
    case EM_SETPASSWORDCHAR: e->password = char16_t(w); return 0;
    case EM_GETPASSWORDCHAR: return e->password;
    case EM_SETREADONLY:
        SetWindowLongW(h, GWL_STYLE, LONG(w ? (style | ES_READONLY) : (style & ~ES_READONLY)));
        return TRUE;
    case EM_SETINPUTMODE: e->inputMode = DWORD(l); return TRUE;
    case EM_GETINPUTMODE: return LRESULT(e->inputMode);
    case EM_SCROLLCARET: return TRUE;
    case EM_CANUNDO: return FALSE;
    case EM_GETLINECOUNT: return EditLineCount(*e);
    case WM_SETFOCUS: FocusChanged(h, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: FocusChanged(h, EN_KILLFOCUS); return 0;
    case WM_GETDLGCODE:
        // A one-line field leaves Up and Down to the dialog, which moves on.
        return DLGC_WANTCHARS | DLGC_HASSETSEL | ((style & ES_MULTILINE) ? DLGC_WANTARROWS : 0);
    case WM_SETCURSOR: return TRUE;
    case WM_LBUTTONDOWN: SetFocus(h); return 0;
    case WM_PAINT: PaintEdit(h, *e, style); return 0;
    default: return DefWindowProcW(h, m, w, l);
    }
}

// ---- BUTTON, STATIC ----------------------------------------------------------------------------

namespace {
struct Button : ControlState {
    UINT check = BST_UNCHECKED;
    bool spaceDown = false;  // the space bar went down while the button had the focus
};
struct Static : ControlState {
    HANDLE image = nullptr;
};

bool IsCheckBox(DWORD type)
{
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
}

std::u16string TextOf(HWND h)
{
    int n = GetWindowTextLengthW(h);
    std::u16string text(size_t(n), u'\0');
    GetWindowTextW(h, text.data(), n + 1);
    return text;
}

// A check box's square at the left of rc, with its mark when checked; what
// is left of rc for the label.
RECT DrawCheckSquare(HDC dc, const RECT& rc, bool checked)
{
    const int size = std::max(4, std::min(13, int(rc.bottom - rc.top) - 2));
    const int top = rc.top + (rc.bottom - rc.top - size) / 2;
    Rectangle(dc, rc.left + 1, top, rc.left + 1 + size, top + size);
    if (checked) {
        // A tick: down from the left third, then up to the top right.
        const int l = rc.left + 3, b = top + size - 3, r = rc.left + size - 2, mid = l + (size - 4) / 3;
        for (int x = l; x <= r; ++x) {
            const int y = x <= mid ? b - (mid - x) : b - (x - mid);
            RECT dot{x, y - 1, x + 1, y + 1};
            FillRect(dc, &dot, HBRUSH(GetStockObject(BLACK_BRUSH)));
        }
    }
    return RECT{rc.left + size + 5, rc.top, rc.right, rc.bottom};
}

void PaintButton(HWND h, const Button& b, DWORD type)
{
    const std::u16string text = TextOf(h);
    const bool focused = Focused(h);
    const UINT format = DT_SINGLELINE | DT_VCENTER | (IsCheckBox(type) ? 0 : DT_CENTER);
    PaintControl(h, [&](HDC dc, RECT rc) {
        RECT label = IsCheckBox(type) ? DrawCheckSquare(dc, rc, b.check == BST_CHECKED) : rc;
        DrawTextW(dc, text.c_str(), int(text.size()), &label, format);
        if (focused) {
            RECT frame = TextPlace(dc, text, label, format);
            InflateRect(&frame, 2, 1);
            IntersectRect(&frame, &frame, &rc);
            FocusFrame(dc, frame);
        }
    });
}

LRESULT DlgCodeOfButton(DWORD type)
{
    if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
    if (type == BS_PUSHBUTTON)
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    if (type == BS_DEFPUSHBUTTON)
        return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    return DLGC_BUTTON;
}
}  // namespace

LRESULT CALLBACK ButtonProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    Button* b = State<Button>(h);
    if (!b)
        return 0;
    DWORD type = Style(h) & BS_TYPEMASK;
    switch (m) {
    case BM_SETCHECK:
        b->check = UINT(w);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case BM_GETCHECK: return b->check;
    case WM_LBUTTONDOWN: SetFocus(h); return 0;
    case WM_KEYDOWN:
        if (w == VK_SPACE)
            b->spaceDown = true;
        return 0;
    case WM_KEYUP:
        // The space bar clicks the button as the pen does.
        if (w != VK_SPACE || !b->spaceDown)
            return 0;
        b->spaceDown = false;
        [[fallthrough]];
    case BM_CLICK:
    case WM_LBUTTONUP:
        if (type == BS_AUTOCHECKBOX)
            b->check = b->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        if (type == BS_AUTORADIOBUTTON)
            b->check = BST_CHECKED;
        InvalidateRect(h, nullptr, TRUE);
        Notify(h, BN_CLICKED);
        return 0;
    case WM_GETDLGCODE: return DlgCodeOfButton(type);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        b->spaceDown = false;
        // Only a button made to notify tells its parent of the focus.
        FocusChanged(h, (Style(h) & BS_NOTIFY) ? (m == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS) : 0);
        return 0;
    case WM_PAINT: PaintButton(h, *b, type); return 0;
    default: return DefWindowProcW(h, m, w, l);
    }
}

LRESULT CALLBACK StaticProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    Static* s = State<Static>(h);
    if (!s)
        return 0;
    switch (m) {
    case STM_SETIMAGE: {
        HANDLE old = s->image;
        s->image = HANDLE(l);
        InvalidateRect(h, nullptr, TRUE);
        return LRESULT(old);
    }
    case STM_GETIMAGE: return LRESULT(s->image);
    case WM_PAINT: {
        DWORD style = Style(h);
        if ((style & 0x1F) == SS_BITMAP && s->image) {
            // The bitmap is centred in the control.
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            BITMAP bm{};
            if (dc && GetObjectW(s->image, sizeof(bm), &bm)) {
                RECT rc;
                GetClientRect(h, &rc);
                HDC mem = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(mem, s->image);
                BitBlt(dc, (rc.right - bm.bmWidth) / 2, (rc.bottom - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight, mem,
                       0, 0, SRCCOPY);
                SelectObject(mem, old);
                DeleteDC(mem);
            }
            EndPaint(h, &ps);
            return 0;
        }
        const std::u16string text = TextOf(h);
        UINT align = (style & 3) == SS_CENTER ? DT_CENTER : (style & 3) == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        PaintText(h, text, align | DT_WORDBREAK);
        return 0;
    }
    default: return DefWindowProcW(h, m, w, l);
    }
}

// ---- SCROLLBAR -----------------------------------------------------------------------------

namespace {
struct ScrollBar : ControlState {
    SCROLLINFO si{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
};
}  // namespace

LRESULT CALLBACK ScrollBarProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    ScrollBar* s = State<ScrollBar>(h);
    if (!s)
        return 0;
    switch (m) {
    case SBM_SETSCROLLINFO: {
        auto* in = reinterpret_cast<const SCROLLINFO*>(l);
        if (!in)
            return 0;
        std::lock_guard<std::mutex> guard(UserLock());
        return ApplyScrollInfo(s->si, *in);
    }
    case SBM_GETSCROLLINFO: {
        auto* out = reinterpret_cast<SCROLLINFO*>(l);
        if (!out)
            return FALSE;
        std::lock_guard<std::mutex> guard(UserLock());
        ReadScrollInfo(s->si, out);
        return TRUE;
    }
    case SBM_SETPOS: {
        int old = s->si.nPos;
        SCROLLINFO in{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, int(w), 0};
        std::lock_guard<std::mutex> guard(UserLock());
        ApplyScrollInfo(s->si, in);
        return old;
    }
    case SBM_GETPOS: return s->si.nPos;
    case SBM_SETRANGE: {
        SCROLLINFO in{sizeof(SCROLLINFO), SIF_RANGE, int(w), int(l), 0, 0, 0};
        std::lock_guard<std::mutex> guard(UserLock());
        ApplyScrollInfo(s->si, in);
        return TRUE;
    }
    case SBM_GETRANGE:
        if (w)
            *reinterpret_cast<int*>(w) = s->si.nMin;
        if (l)
            *reinterpret_cast<int*>(l) = s->si.nMax;
        return TRUE;
    default: return DefWindowProcW(h, m, w, l);
    }
}

// ---- LISTBOX -------------------------------------------------------------------------------

namespace {
struct ListBox : ControlState {
    std::vector<std::pair<std::u16string, LPARAM>> items;
    int cur = -1;
    // The up-down control that took this list as its buddy with
    // UDS_ARROWKEYS: a spinner, whose arrows it turns.
    HWND spinner = nullptr;
};

// The keys that turn a spinner: Left and Right for a horizontal up-down
// control (the phone's spin box), Up and Down for a vertical one.
bool IsSpinKey(HWND upDown, WPARAM vk)
{
    if (DWORD(GetWindowLongW(upDown, GWL_STYLE)) & UDS_HORZ)
        return vk == VK_LEFT || vk == VK_RIGHT;
    return vk == VK_UP || vk == VK_DOWN;
}

LRESULT ListBoxKey(HWND h, ListBox& b, WPARAM vk)
{
    if (b.spinner && IsWindow(b.spinner)) {
        if (IsSpinKey(b.spinner, vk))
            SendMessageW(b.spinner, WM_KEYDOWN, vk, 0);
        return 0;
    }
    if ((vk != VK_UP && vk != VK_DOWN) || b.items.empty())
        return 0;
    const int next = std::clamp(b.cur + (vk == VK_UP ? -1 : 1), 0, int(b.items.size()) - 1);
    if (next == b.cur)
        return 0;
    b.cur = next;
    InvalidateRect(h, nullptr, TRUE);
    if (Style(h) & LBS_NOTIFY)
        Notify(h, LBN_SELCHANGE);
    return 0;
}

LRESULT DlgCodeOfListBox(const ListBox& b)
{
    // A spinner turned sideways leaves Up and Down to the dialog.
    if (b.spinner && IsWindow(b.spinner) && !IsSpinKey(b.spinner, VK_UP))
        return DLGC_WANTCHARS;
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

// LB_INSERTSTRING: puts the item at i, from 0 up to the count (the message
// maps -1 and a place past the end to the count first), and answers i;
// LB_ERR for a negative i. The current item stays.
LRESULT InsertItem(ListBox& b, int i, std::u16string text)
{
    if (i < 0)
        return LB_ERR;
    b.items.insert(b.items.begin() + i, {std::move(text), 0});
    if (b.cur >= i)
        b.cur++;
    return i;
}

// LB_DELETESTRING: the count left; deleting the current item leaves none.
LRESULT DeleteItem(ListBox& b, int i)
{
    if (i < 0 || i >= int(b.items.size()))
        return LB_ERR;
    b.items.erase(b.items.begin() + i);
    if (b.cur == i)
        b.cur = -1;
    else if (b.cur > i)
        b.cur--;
    return LRESULT(b.items.size());
}

// The list shows its current item; focused, in the highlight colours.
void PaintListBox(HWND h, const ListBox& b)
{
    const std::u16string text = b.cur >= 0 ? b.items[size_t(b.cur)].first : std::u16string();
    const bool focused = Focused(h);
    PaintControl(h, [&](HDC dc, RECT rc) {
        if (focused && b.cur >= 0) {
            FillRect(dc, &rc, HBRUSH(COLOR_HIGHLIGHT + 1));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else if (focused) {
            FocusFrame(dc, rc);
        }
        RECT label{rc.left + 2, rc.top, rc.right, rc.bottom};
        DrawTextW(dc, text.c_str(), int(text.size()), &label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    });
}
}  // namespace

LRESULT CALLBACK ListBoxProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    ListBox* b = State<ListBox>(h);
    if (!b)
        return 0;
    int n = int(b->items.size());
    int i = int(w);
    switch (m) {
    case LB_ADDSTRING: b->items.emplace_back(Str(l), 0); return n;
    case LB_INSERTSTRING: return InsertItem(*b, i == -1 || i > n ? n : i, Str(l));
    case LB_DELETESTRING: return DeleteItem(*b, i);
    case LB_RESETCONTENT:
        b->items.clear();
        b->cur = -1;
        return 0;
    case LB_GETCOUNT: return n;
    case LB_SETCURSEL:
        if (i < -1 || i >= n) {
            b->cur = -1;
            return LB_ERR;
        }
        b->cur = i;
        InvalidateRect(h, nullptr, TRUE);
        return i == -1 ? LB_ERR : i;
    case LB_GETCURSEL: return b->cur;
    case LB_GETTEXT:
        if (i < 0 || i >= n || !l)
            return LB_ERR;
        return CopyOut(b->items[size_t(i)].first, b->items[size_t(i)].first.size() + 1, l);
    case LB_GETTEXTLEN: return (i < 0 || i >= n) ? LB_ERR : LRESULT(b->items[size_t(i)].first.size());
    case LB_SETITEMDATA:
        if (i < 0 || i >= n)
            return LB_ERR;
        b->items[size_t(i)].second = l;
        return TRUE;
    case LB_GETITEMDATA: return (i < 0 || i >= n) ? LB_ERR : b->items[size_t(i)].second;
    case WM_KEYDOWN: return ListBoxKey(h, *b, w);
    case WM_LBUTTONDOWN: SetFocus(h); return 0;  // a tap on a spin box's text
    case WM_GETDLGCODE: return DlgCodeOfListBox(*b);
    case WM_SETFOCUS: FocusChanged(h, LBN_SETFOCUS); return 0;
    case WM_KILLFOCUS: FocusChanged(h, LBN_KILLFOCUS); return 0;
    case WM_PAINT: PaintListBox(h, *b); return 0;
    default: return DefWindowProcW(h, m, w, l);
    }
}

// ---- Progress bar, up-down -----------------------------------------------------------------

namespace {
struct Progress : ControlState {
    int lo = 0, hi = 100, pos = 0, step = 10;
};
struct UpDown : ControlState {
    HWND buddy = nullptr;
    int lo = 100, hi = 0, pos = 0;  // Windows' default range runs backwards
};
}  // namespace

LRESULT CALLBACK ProgressProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    Progress* p = State<Progress>(h);
    if (!p)
        return 0;
    auto setPos = [&](int v) {
        int old = p->pos;
        p->pos = std::clamp(v, std::min(p->lo, p->hi), std::max(p->lo, p->hi));
        if (old != p->pos)
            InvalidateRect(h, nullptr, FALSE);
        return old;
    };
    switch (m) {
    case PBM_SETRANGE: {
        LRESULT old = MAKELRESULT(p->lo, p->hi);
        p->lo = LOWORD(l);
        p->hi = HIWORD(l);
        setPos(p->pos);
        return old;
    }
    case PBM_SETRANGE32: {
        LRESULT old = MAKELRESULT(p->lo, p->hi);
        p->lo = int(w);
        p->hi = int(l);
        setPos(p->pos);
        return old;
    }
    case PBM_GETRANGE: return w ? p->lo : p->hi;
    case PBM_SETPOS: return setPos(int(w));
    case PBM_DELTAPOS: return setPos(p->pos + int(w));
    case PBM_SETSTEP: {
        int old = p->step;
        p->step = int(w);
        return old;
    }
    case PBM_STEPIT: return setPos(p->pos + p->step);
    case PBM_GETPOS: return p->pos;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        if (dc) {
            RECT rc;
            GetClientRect(h, &rc);
            FillRect(dc, &rc, HBRUSH(GetStockObject(WHITE_BRUSH)));
            int span = p->hi - p->lo;
            RECT done = rc;
            done.right = span ? rc.left + (rc.right - rc.left) * (p->pos - p->lo) / span : rc.left;
            FillRect(dc, &done, HBRUSH(COLOR_HIGHLIGHT + 1));
        }
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProcW(h, m, w, l);
    }
}

namespace {

bool IsListBox(HWND h)
{
    char16_t cls[32] = {};
    GetClassNameW(h, cls, 32);
    return std::u16string(cls) == u"LISTBOX";
}

// A list box of this process that an up-down control with UDS_ARROWKEYS
// takes as its buddy hands it the keys that turn it.
void BindSpinner(HWND upDown, HWND list, bool bind)
{
    if (!list || !IsListBox(list) || !FindLocal(HwndValue(list)))
        return;
    if (ListBox* b = State<ListBox>(list)) {
        if (bind)
            b->spinner = upDown;
        else if (b->spinner == upDown)
            b->spinner = nullptr;
    }
}

// Two buttons, the decreasing one left (or below); an arrow that cannot
// move the position further is grey.
void PaintUpDown(HWND h, const UpDown& u)
{
    const DWORD style = Style(h);
    const bool wrap = style & UDS_WRAP;
    const bool atMax = u.pos == std::max(u.lo, u.hi), atMin = u.pos == std::min(u.lo, u.hi);
    // Up and right move towards hi, which may lie below lo.
    const bool canUp = wrap || (u.hi >= u.lo ? !atMax : !atMin);
    const bool canDown = wrap || (u.hi >= u.lo ? !atMin : !atMax);
    auto ink = [](bool on) { return HBRUSH(GetStockObject(on ? BLACK_BRUSH : GRAY_BRUSH)); };
    PaintControl(
        h,
        [&](HDC dc, RECT rc) {
            if (style & UDS_HORZ) {
                const int mid = (rc.left + rc.right) / 2;
                Arrow(dc, RECT{rc.left, rc.top, mid, rc.bottom}, VK_LEFT, ink(canDown));
                Arrow(dc, RECT{mid, rc.top, rc.right, rc.bottom}, VK_RIGHT, ink(canUp));
            } else {
                const int mid = (rc.top + rc.bottom) / 2;
                Arrow(dc, RECT{rc.left, rc.top, rc.right, mid}, VK_UP, ink(canUp));
                Arrow(dc, RECT{rc.left, mid, rc.right, rc.bottom}, VK_DOWN, ink(canDown));
            }
        },
        HBRUSH(COLOR_BTNFACE + 1));
}

}  // namespace

namespace {

// Moves the position to v, kept in the range (or, with UDS_WRAP, wrapped
// round it); the buddy follows: a list box shows the item at it, any other
// window its number (UDS_SETBUDDYINT). The position before.
int SetUpDownPos(HWND h, UpDown& u, int v)
{
    const int lo = std::min(u.lo, u.hi), hi = std::max(u.lo, u.hi);
    if (Style(h) & UDS_WRAP) {
        if (v > hi)
            v = lo;
        if (v < lo)
            v = hi;
    }
    const int old = u.pos;
    u.pos = std::clamp(v, lo, hi);
    if (u.buddy && IsWindow(u.buddy)) {
        if (IsListBox(u.buddy))
            SendMessageW(u.buddy, LB_SETCURSEL, WPARAM(u.pos), 0);
        else if (Style(h) & UDS_SETBUDDYINT)
            SetDlgItemInt(GetParent(u.buddy), GetDlgCtrlID(u.buddy), UINT(u.pos), TRUE);
    }
    InvalidateRect(h, nullptr, TRUE);
    return old;
}

// One step up (towards hi, which may lie below lo) or down, as a key or an
// arrow turns it; the parent hears of the new position.
void Turn(HWND h, UpDown& u, bool up)
{
    SetUpDownPos(h, u, u.pos + (up == (u.hi >= u.lo) ? 1 : -1));
    if (HWND parent = GetParent(h))
        SendMessageW(parent, (Style(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, u.pos),
                     LPARAM(h));
}

// The pen going down on an arrow (the right or the upper one turns up)
// turns the spin box, which takes the focus as a tap on its text gives it.
void TapArrow(HWND h, UpDown& u, LPARAM l)
{
    RECT rc{};
    GetClientRect(h, &rc);
    const bool up = (Style(h) & UDS_HORZ) ? GET_X_LPARAM(l) >= rc.right / 2 : GET_Y_LPARAM(l) < rc.bottom / 2;
    if (u.buddy && IsWindow(u.buddy))
        SetFocus(u.buddy);
    Turn(h, u, up);
}

}  // namespace

LRESULT CALLBACK UpDownProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    UpDown* u = State<UpDown>(h);
    if (!u)
        return 0;
    switch (m) {
    case UDM_SETBUDDY: {
        HWND old = u->buddy;
        u->buddy = HWND(w);
        BindSpinner(h, old, false);
        if (Style(h) & UDS_ARROWKEYS)
            BindSpinner(h, u->buddy, true);
        SetUpDownPos(h, *u, u->pos);
        return LRESULT(old);
    }
    case UDM_GETBUDDY: return LRESULT(u->buddy);
    case UDM_SETRANGE:
        u->hi = short(LOWORD(l));
        u->lo = short(HIWORD(l));
        SetUpDownPos(h, *u, u->pos);
        return 0;
    case UDM_GETRANGE: return MAKELRESULT(u->hi, u->lo);
    case UDM_SETRANGE32:
        u->lo = int(w);
        u->hi = int(l);
        SetUpDownPos(h, *u, u->pos);
        return 0;
    case UDM_GETRANGE32:
        if (w)
            *reinterpret_cast<int*>(w) = u->lo;
        if (l)
            *reinterpret_cast<int*>(l) = u->hi;
        return 0;
    case UDM_SETPOS: return SetUpDownPos(h, *u, short(LOWORD(l)));
    case UDM_SETPOS32: return SetUpDownPos(h, *u, int(l));
    case UDM_GETPOS: return MAKELRESULT(u->pos, 0);
    case UDM_GETPOS32:
        if (w)
            *reinterpret_cast<BOOL*>(w) = FALSE;
        return u->pos;
    case WM_KEYDOWN:
        if (IsSpinKey(h, w))
            Turn(h, *u, w == VK_UP || w == VK_RIGHT);
        return 0;
    case WM_LBUTTONDOWN: TapArrow(h, *u, l); return 0;
    case WM_PAINT: PaintUpDown(h, *u); return 0;
    case WM_DESTROY: BindSpinner(h, u->buddy, false); return 0;
    default: return DefWindowProcW(h, m, w, l);
    }
}

}  // namespace platform::user

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX*)
{
    return TRUE;
}
void WINAPI InitCommonControls() {}
