// The list view (report mode, single selection, as the system uses it: each
// row the item's picture from the small image list, then its text) and
// image lists (copies of the pictures added, one cell each).
#include "core/handle_map.h"
#include "core/trace.h"
#include "user/user_state.h"

#include <commctrl.h>
#include <windowsx.h>
#include <wingdi.h>

#include <algorithm>
#include <cstring>

namespace platform::user {

namespace {

// Implements the list view's window procedure and the image lists it draws pictures from. Each
// window's rows, column widths, styles and scroll position live in a ListView hung on its Window,
// which the procedure fetches through LV for each message. Clicks, arrow keys and state messages
// go through SetState, which stores the new state, tells the parent by WM_NOTIFY and asks for a
// repaint; painting then reads the rows from the first visible one down. Image lists are separate
// objects behind handles, guarded by a lock of their own, and the control keeps just the handle.
struct Item {
    std::vector<std::u16string> texts;  // per sub-item
    int image = 0;
    LPARAM param = 0;
    UINT state = 0;
};

// Message state of one list view window, owned by its Window through the control pointer. Painting
// uses the first text of each item across the full client width; the column widths are kept for
// the column messages.
struct ListView : ControlState {
    std::vector<Item> items;
    std::vector<int> columnWidths;
    DWORD exStyle = 0;
    // Index 1 is the LVSIL_SMALL list, the one that rows are measured and painted with; index 0
    // takes the other kinds. The control never destroys either list, so they stay the caller's.
    HIMAGELIST images[2] = {nullptr, nullptr};
    int top = 0;  // first visible row
};

// Finds the window's state and creates it on first use, so a message can arrive in any order. Null
// means that h has no local window. The lock covers just the lookup and creation; the returned
// pointer is borrowed from the Window and must not be kept beyond its life.
ListView* LV(HWND h)
{
    std::shared_ptr<Window> w = FindLocal(HwndValue(h));
    if (!w)
        return nullptr;
    std::lock_guard<std::mutex> guard(UserLock());
    if (!w->control)
        w->control = std::make_unique<ListView>();
    // The cast is unchecked: it relies on the control state of a window handled here having been
    // created as a ListView.
    return static_cast<ListView*>(w->control.get());
}

// Copies a null-terminated string; a null pointer gives an empty one, so callers need not test
// pszText.
std::u16string Str(const char16_t* s)
{
    if (!s)
        return {};
    size_t n = 0;
    while (s[n])
        ++n;
    return std::u16string(s, n);
}

// Row height: the font's or the small pictures' height, whichever is
// taller, plus a pixel above and below.
int RowHeight(HWND h)
{
    int pictureHeight = 0;
    if (ListView* lv = LV(h)) {
        int cx = 0;
        // A list that no longer exists counts as having no picture height, and the font alone
        // decides.
        if (lv->images[1] != nullptr && !ImageList_GetIconSize(lv->images[1], &cx, &pictureHeight))
            pictureHeight = 0;
    }
    HDC dc = GetDC(h);
    HFONT font = HFONT(SendMessageW(h, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    if (old)
        SelectObject(dc, old);
    ReleaseDC(h, dc);
    // With a 13 pixel font and 16 pixel pictures a row is 16 + 2 = 18. The result is a divisor in
    // LVM_ENSUREVISIBLE and LVM_HITTEST, so it must never be 0.
    return std::max<int>(1, std::max<int>(tm.tmHeight, pictureHeight) + 2);
}

// Sends synchronously: the parent's handler runs before this returns and may query the control.
// One structure serves both notifications, because NMITEMACTIVATE begins with the same fields as
// NMLISTVIEW. Its lParam stays 0, so a handler finds the row by iItem.
void NotifyParent(HWND h, UINT code, int item, UINT newState, UINT oldState)
{
    HWND parent = GetParent(h);
    if (!parent)
        return;
    NMITEMACTIVATE nm{};
    nm.hdr.hwndFrom = h;
    nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID(h));
    nm.hdr.code = code;
    nm.iItem = item;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = LVIF_STATE;
    SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, LPARAM(&nm));
}

// Changes the bits in mask to those in state, for row i or for all rows when i is -1. Callers
// check the index first. With single selection, moving the selection and focus from row 2 to row 5
// first takes row 2 from 3 to 0 and notifies, then takes row 5 from 0 to 3 and notifies.
void SetState(HWND h, ListView& lv, int i, UINT state, UINT mask)
{
    auto apply = [&](int k) {
        Item& it = lv.items[size_t(k)];
        UINT old = it.state;
        // Bits outside the mask survive: state 1 with mask 2 and new state 2 gives 3. The result
        // is stored before the parent hears of it, so a query from its handler sees the new state.
        it.state = (it.state & ~mask) | (state & mask);
        // An unchanged state sends nothing, so selecting the selected row again is silent.
        if (old != it.state)
            NotifyParent(h, LVN_ITEMCHANGED, k, it.state, old);
    };
    // Single selection: selecting one item deselects the others.
    bool single = GetWindowLongW(h, GWL_STYLE) & LVS_SINGLESEL;
    if ((mask & state & (LVIS_SELECTED | LVIS_FOCUSED)) && i >= 0)
        for (int k = 0; k < int(lv.items.size()); ++k) {
            if (k == i)
                continue;
            // Focus belongs to one row even when several may be selected, so it is cleared from
            // the others regardless of the style; the selection is cleared just under
            // LVS_SINGLESEL.
            UINT clear = mask & state & LVIS_FOCUSED;
            if (single)
                clear |= mask & state & LVIS_SELECTED;
            if (lv.items[size_t(k)].state & clear) {
                UINT old = lv.items[size_t(k)].state;
                lv.items[size_t(k)].state &= ~clear;
                NotifyParent(h, LVN_ITEMCHANGED, k, lv.items[size_t(k)].state, old);
            }
        }
    if (i == -1)
        for (int k = 0; k < int(lv.items.size()); ++k)
            apply(k);
    else
        apply(i);
    // The selection is drawn: a change shows at the next paint.
    InvalidateRect(h, nullptr, TRUE);
}

}  // namespace

// Also called directly by its own cases for hit tests and searches, so that mouse and keyboard
// input follow the same rules as the messages.
LRESULT CALLBACK ListViewProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    ListView* lv = LV(h);
    if (!lv)
        return 0;
    // The count on entry, against which the row cases check their index. They convert w to int
    // first, so WPARAM(-1) is seen as -1 and not as a huge row number.
    int n = int(lv->items.size());
    switch (m) {
    case LVM_INSERTCOLUMNW: {
        auto* c = reinterpret_cast<const LVCOLUMNW*>(l);
        if (!c)
            return -1;
        // An index past the end appends: with two columns, 9 becomes 2, and that is the position
        // returned.
        int at = std::clamp(int(w), 0, int(lv->columnWidths.size()));
        lv->columnWidths.insert(lv->columnWidths.begin() + at, (c->mask & LVCF_WIDTH) ? c->cx : 50);
        return at;
    }
    case LVM_DELETECOLUMN:
        if (int(w) < 0 || int(w) >= int(lv->columnWidths.size()))
            return FALSE;
        lv->columnWidths.erase(lv->columnWidths.begin() + int(w));
        return TRUE;
    case LVM_SETCOLUMNWIDTH: {
        if (int(w) < 0 || int(w) >= int(lv->columnWidths.size()))
            return FALSE;
        // The width travels in the low word and is sign-extended, so 0xFFFF becomes -1, which is
        // LVSCW_AUTOSIZE. Without the cast to short the automatic widths would never match.
        int cx = int(short(LOWORD(l)));
        if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) {
            // Both automatic widths become the full client width; no text is measured.
            RECT rc;
            GetClientRect(h, &rc);
            cx = rc.right;
        }
        lv->columnWidths[size_t(w)] = cx;
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
        return (int(w) < 0 || int(w) >= int(lv->columnWidths.size())) ? 0 : lv->columnWidths[size_t(w)];
    case LVM_GETSTRINGWIDTHW: {
        auto* s = reinterpret_cast<const char16_t*>(l);
        if (!s)
            return 0;
        HDC dc = GetDC(h);
        HFONT font = HFONT(SendMessageW(h, WM_GETFONT, 0, 0));
        HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
        SIZE size{0, 0};
        std::u16string text = Str(s);
        GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
        // The font belongs to the window, so it must be out of the device context before that is
        // released.
        if (old)
            SelectObject(dc, old);
        ReleaseDC(h, dc);
        return size.cx;
    }
    case LVM_INSERTITEMW: {
        auto* it = reinterpret_cast<const LVITEMW*>(l);
        if (!it || it->iSubItem != 0)
            return -1;
        Item item;
        // A text is stored even when none was given: painting reads texts[0] without a check, and
        // nothing shrinks the vector later.
        item.texts.push_back((it->mask & LVIF_TEXT) ? Str(it->pszText) : std::u16string());
        if (it->mask & LVIF_IMAGE)
            item.image = it->iImage;
        if (it->mask & LVIF_PARAM)
            item.param = it->lParam;
        // Written directly and not through SetState, so inserting sends no LVN_ITEMCHANGED.
        if (it->mask & LVIF_STATE)
            item.state = it->state & it->stateMask;
        // Positions outside the list are clamped: with 3 items, 100 becomes 3 and the row goes
        // last. Callers must use the returned index.
        int at = std::clamp(it->iItem, 0, n);
        lv->items.insert(lv->items.begin() + at, item);
        InvalidateRect(h, nullptr, TRUE);
        return at;
    }
    case LVM_DELETEITEM:
        if (int(w) < 0 || int(w) >= n)
            return FALSE;
        lv->items.erase(lv->items.begin() + int(w));
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case LVM_DELETEALLITEMS:
        lv->items.clear();
        lv->top = 0;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case LVM_GETITEMCOUNT: return n;
    case LVM_SETITEMTEXTW:
    case LVM_SETITEMW: {
        auto* it = reinterpret_cast<const LVITEMW*>(l);
        // LVM_SETITEMW names its row in the structure, LVM_SETITEMTEXTW in wParam. A null
        // structure turns into row -1 or is caught by the check that follows.
        int i = m == LVM_SETITEMW ? (it ? it->iItem : -1) : int(w);
        // The sub-item limit also bounds the resize below, which would otherwise grow to whatever
        // index the caller sent.
        if (!it || i < 0 || i >= n || it->iSubItem < 0 || it->iSubItem > 64)
            return FALSE;
        Item& item = lv->items[size_t(i)];
        if (m == LVM_SETITEMTEXTW || (it->mask & LVIF_TEXT)) {
            // Grows just as far as needed: a row with one text that gets sub-item 3 ends up with
            // four, of which 1 and 2 are empty.
            if (item.texts.size() <= size_t(it->iSubItem))
                item.texts.resize(size_t(it->iSubItem) + 1);
            item.texts[size_t(it->iSubItem)] = Str(it->pszText);
        }
        if (m == LVM_SETITEMW) {
            if (it->mask & LVIF_IMAGE)
                item.image = it->iImage;
            if (it->mask & LVIF_PARAM)
                item.param = it->lParam;
            if (it->mask & LVIF_STATE)
                SetState(h, *lv, i, it->state, it->stateMask);
        }
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case LVM_GETITEMTEXTW:
    case LVM_GETITEMW: {
        auto* it = reinterpret_cast<LVITEMW*>(l);
        int i = m == LVM_GETITEMW ? (it ? it->iItem : -1) : int(w);
        if (!it || i < 0 || i >= n || it->iSubItem < 0)
            return m == LVM_GETITEMW ? FALSE : 0;
        const Item& item = lv->items[size_t(i)];
        // A sub-item that was never set reads as empty text and is not an error.
        std::u16string text = size_t(it->iSubItem) < item.texts.size() ? item.texts[size_t(it->iSubItem)]
                                                                       : std::u16string();
        LRESULT copied = 0;
        if ((m == LVM_GETITEMTEXTW || (it->mask & LVIF_TEXT)) && it->pszText && it->cchTextMax > 0) {
            // Leaves room for the terminator: 10 characters into a buffer of 6 copies 5 and ends
            // with a zero. The byte count is k * 2 because a char16_t takes two bytes.
            size_t k = std::min<size_t>(text.size(), size_t(it->cchTextMax) - 1);
            std::memcpy(it->pszText, text.data(), k * 2);
            it->pszText[k] = 0;
            copied = LRESULT(k);
        }
        // The text message answers with the number of characters copied, without the terminator;
        // LVM_GETITEMW goes on to the other fields and answers TRUE.
        if (m == LVM_GETITEMTEXTW)
            return copied;
        if (it->mask & LVIF_IMAGE)
            it->iImage = item.image;
        if (it->mask & LVIF_PARAM)
            it->lParam = item.param;
        if (it->mask & LVIF_STATE)
            it->state = item.state & it->stateMask;
        return TRUE;
    }
    case LVM_SETITEMSTATE: {
        auto* it = reinterpret_cast<const LVITEMW*>(l);
        int i = int(w);
        // -1 is let through because SetState takes it as all rows.
        if (!it || i < -1 || i >= n)
            return FALSE;
        SetState(h, *lv, i, it->state, it->stateMask);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case LVM_GETITEMSTATE: return (int(w) < 0 || int(w) >= n) ? 0 : LRESULT(lv->items[size_t(w)].state & UINT(l));
    case LVM_GETNEXTITEM: {
        UINT flags = UINT(LOWORD(l));
        // The search starts after row w, so -1 starts at row 0. Each flag given must hold for the
        // row; with neither flag the next row is the answer.
        for (int i = int(w) + 1; i < n; ++i) {
            UINT st = lv->items[size_t(i)].state;
            if ((flags & LVNI_SELECTED) && !(st & LVIS_SELECTED))
                continue;
            if ((flags & LVNI_FOCUSED) && !(st & LVIS_FOCUSED))
                continue;
            return i;
        }
        return -1;
    }
    case LVM_ENSUREVISIBLE: {
        int i = int(w);
        if (i < 0 || i >= n)
            return FALSE;
        RECT rc;
        GetClientRect(h, &rc);
        // Counts whole rows, at least one: a client height of 100 with 18 pixel rows gives 5.
        // Bringing row 7 into view from top 0 then sets top to 7 - 5 + 1 = 3, which shows rows 3
        // to 7.
        int rows = std::max(1, int(rc.bottom) / RowHeight(h));
        if (i < lv->top)
            lv->top = i;
        if (i >= lv->top + rows)
            lv->top = i - rows + 1;
        return TRUE;
    }
    case LVM_HITTEST: {
        auto* hit = reinterpret_cast<LVHITTESTINFO*>(l);
        if (!hit)
            return -1;
        // The sign is tested before dividing, because -5 / 18 is 0 and would hit the top row. With
        // top at 3 and 18 pixel rows, y = 40 gives 3 + 2 = row 5.
        int row = hit->pt.y >= 0 ? lv->top + hit->pt.y / RowHeight(h) : -1;
        RECT rc;
        GetClientRect(h, &rc);
        if (row < 0 || row >= n || hit->pt.x < 0 || hit->pt.x >= rc.right) {
            hit->flags = LVHT_NOWHERE;
            hit->iItem = -1;
            return -1;
        }
        // The whole width of a row counts as its label, the picture included.
        hit->flags = LVHT_ONITEMLABEL;
        hit->iItem = row;
        return row;
    }
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(l);
        int i = int(w);
        if (!r || i < 0 || i >= n)
            return FALSE;
        RECT rc;
        GetClientRect(h, &rc);
        // The rectangle is relative to the first visible row: with top at 3 and 18 pixel rows, row
        // 5 spans 36 to 54. Rows scrolled off above get negative coordinates.
        int rh = RowHeight(h);
        *r = RECT{0, (i - lv->top) * rh, rc.right, (i - lv->top + 1) * rh};
        return TRUE;
    }
    case LVM_SETIMAGELIST: {
        int which = int(w) == LVSIL_SMALL ? 1 : 0;
        HIMAGELIST old = lv->images[which];
        lv->images[which] = HIMAGELIST(l);
        // The previous handle goes back to the caller, who still owns that list.
        return LRESULT(old);
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = lv->exStyle;
        // A zero mask means that all bits are replaced. Otherwise just the masked ones change:
        // 0x21 with mask 0x20 and value 0 becomes 0x01.
        DWORD mask = w ? DWORD(w) : 0xFFFFFFFF;
        lv->exStyle = (lv->exStyle & ~mask) | (DWORD(l) & mask);
        return LRESULT(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return LRESULT(lv->exStyle);
    case WM_LBUTTONDOWN: {
        LVHITTESTINFO hit{{GET_X_LPARAM(l), GET_Y_LPARAM(l)}, 0, -1};
        int i = int(ListViewProc(h, LVM_HITTEST, 0, LPARAM(&hit)));
        // Taken for a click on empty space too, which leaves the selection as it is.
        SetFocus(h);
        if (i >= 0)
            SetState(h, *lv, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        return 0;
    }
    case WM_LBUTTONDBLCLK:
    case WM_KEYDOWN: {
        // Return and a double click share the activation below, which acts on the first selected
        // row and not on the mouse position. Other keys besides Up and Down are swallowed here.
        if (m == WM_KEYDOWN && w != VK_RETURN) {
            if (w != VK_UP && w != VK_DOWN)
                return 0;
            // With no focused row this is -1, so Down goes to row 0.
            int cur = int(ListViewProc(h, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED));
            int next = std::clamp(cur + (w == VK_DOWN ? 1 : -1), 0, n - 1);
            if (n)
                SetState(h, *lv, next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            return 0;
        }
        int sel = int(ListViewProc(h, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
        if (sel >= 0)
            NotifyParent(h, LVN_ITEMACTIVATE, sel, lv->items[size_t(sel)].state, 0);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        if (dc) {
            RECT rc;
            GetClientRect(h, &rc);
            FillRect(dc, &rc, HBRUSH(GetStockObject(WHITE_BRUSH)));
            HFONT font = HFONT(SendMessageW(h, WM_GETFONT, 0, 0));
            HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
            SetBkMode(dc, TRANSPARENT);
            int rh = RowHeight(h);
            HIMAGELIST pictures = lv->images[1];
            int pictureWidth = 0, pictureHeight = 0;
            // If the list has gone since it was set, the rows are drawn without pictures and
            // without the indent for them.
            if (pictures == nullptr || !ImageList_GetIconSize(pictures, &pictureWidth, &pictureHeight))
                pictures = nullptr;
            // Two pixels on either side of the picture: 16 pixel pictures put the text at 20, no
            // pictures at 2.
            const int textLeft = pictures != nullptr ? 2 + pictureWidth + 2 : 2;
            // A row cut off by the lower edge is still drawn: with a height of 100 and 18 pixel
            // rows, the sixth starts at 90 and is painted in part.
            for (int i = lv->top; i < n && (i - lv->top) * rh < rc.bottom; ++i) {
                RECT row{0, (i - lv->top) * rh, rc.right, (i - lv->top + 1) * rh};
                const Item& item = lv->items[size_t(i)];
                bool sel = item.state & LVIS_SELECTED;
                // A system colour index plus one is a valid brush for FillRect; it is not an
                // object to delete.
                if (sel)
                    FillRect(dc, &row, HBRUSH(COLOR_HIGHLIGHT + 1));
                // A negative image index draws nothing but keeps the indent, so texts stay
                // aligned. The picture is centred: 16 pixels in an 18 pixel row start 1 below its
                // top.
                if (pictures != nullptr && item.image >= 0)
                    ImageList_Draw(pictures, item.image, dc, 2, row.top + (rh - pictureHeight) / 2, ILD_NORMAL);
                SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT));
                const std::u16string& t = item.texts[0];
                ExtTextOutW(dc, textLeft, row.top + 1, ETO_CLIPPED, &row, t.c_str(), UINT(t.size()), nullptr);
            }
            if (old)
                SelectObject(dc, old);
        }
        // Ends the paint cycle even when no device context was obtained.
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProcW(h, m, w, l);
    }
}

}  // namespace platform::user

// ---- Image lists ---------------------------------------------------------------------------

namespace {
// The cell size is positive and fixed at creation; CopyCells divides by the width. The list owns
// its bitmaps, so whatever takes one out must delete it.
struct ImageList {
    int cx = 0, cy = 0;
    UINT flags = 0;
    // Each picture is a bitmap of the list's own, a copy of its cell of the
    // bitmap added: the caller may delete what it added at once, as the
    // system allows.
    std::vector<HBITMAP> images;
};
// Guards the handle map and the lists in it. It is not recursive, so code that holds it must not
// call ImageList_GetIconSize or another function that takes it.
std::mutex g_imageLock;
platform::core::HandleMap<ImageList>& ImageLists()  // g_imageLock
{
    // Allocated once and never freed, so it outlasts static destruction at process exit.
    static auto* m = new platform::core::HandleMap<ImageList>(platform::core::HandleKind::ImageList);
    return *m;
}
// Call with g_imageLock held, and drop the pointer before releasing it: ImageList_Destroy may
// remove the list as soon as the lock is free.
ImageList* FindList(HIMAGELIST h)
{
    return ImageLists().Find(h);
}

// The cells of a bitmap (a strip of pictures cx wide, at least one) copied
// into bitmaps of their own.
std::vector<HBITMAP> CopyCells(HBITMAP source, int cx, int cy)
{
    std::vector<HBITMAP> cells;
    BITMAP info{};
    // A null handle, or one that GetObjectW does not describe as a bitmap, gives no cells, which
    // callers treat as failure.
    if (source == nullptr || GetObjectW(source, sizeof(info), &info) != int(sizeof(info)) || info.bmWidth <= 0)
        return cells;
    // A strip 64 wide with 16 pixel cells gives 4. One 40 wide gives 2 and its last 8 columns are
    // dropped; one 10 wide still gives 1.
    const int count = std::max(1, int(info.bmWidth) / cx);
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, source);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = cx;
    // The negative height makes the bitmap's rows run from top to bottom.
    bi.bmiHeader.biHeight = -cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    for (int i = 0; i < count; ++i) {
        void* bits = nullptr;
        HBITMAP cell = CreateDIBSection(to, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        // The cells made so far are still returned, so the result can be shorter than count.
        if (cell == nullptr)
            break;
        HGDIOBJ oldTo = SelectObject(to, cell);
        // White where the picture is smaller than the cell.
        RECT all{0, 0, cx, cy};
        FillRect(to, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
        BitBlt(to, 0, 0, cx, cy, from, i * cx, 0, SRCCOPY);
        // The cell must leave the device context before its new owner selects it into another one.
        SelectObject(to, oldTo);
        cells.push_back(cell);
    }
    SelectObject(from, oldFrom);
    DeleteDC(from);
    DeleteDC(to);
    return cells;
}
}  // namespace

HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int, int)
{
    if (cx <= 0 || cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_imageLock);
    const uint32_t h = ImageLists().Add(ImageList{cx, cy, flags, {}});
    if (!h)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return platform::core::HandleOf<HIMAGELIST>(h);
}

BOOL WINAPI ImageList_Destroy(HIMAGELIST himl)
{
    std::vector<HBITMAP> images;
    {
        std::lock_guard<std::mutex> guard(g_imageLock);
        ImageList* l = FindList(himl);
        if (!l)
            return FALSE;
        // The bitmaps are taken out before the list is removed, as their handles would be lost
        // with it. They are deleted after the lock is released.
        images.swap(l->images);
        ImageLists().Remove(himl);
    }
    for (HBITMAP image : images)
        DeleteObject(image);
    return TRUE;
}

int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP)
{
    int cx = 0, cy = 0;
    // Takes and releases the lock by itself, so it has to come before the guard below.
    if (!ImageList_GetIconSize(himl, &cx, &cy) || !hbmImage)
        return -1;
    std::vector<HBITMAP> cells = CopyCells(hbmImage, cx, cy);
    std::lock_guard<std::mutex> guard(g_imageLock);
    // Looked up again because the list may have been destroyed while the cells were copied without
    // the lock. In that case the copies have no owner and are deleted here.
    ImageList* l = FindList(himl);
    if (!l || cells.empty()) {
        for (HBITMAP cell : cells)
            DeleteObject(cell);
        return -1;
    }
    // The index of the first new picture: a strip of 2 added to a list of 3 returns 3 and fills
    // indices 3 and 4.
    const int first = int(l->images.size());
    l->images.insert(l->images.end(), cells.begin(), cells.end());
    return first;
}

int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF)
{
    // The mask colour is not used: ImageList_Draw copies each pixel of the cell.
    return ImageList_Add(himl, hbmImage, nullptr);
}

int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon)
{
    // Icons are pictures of the icon's own size; a bitmap given as an icon
    // is copied like one added.
    int cx = 0, cy = 0;
    if (!ImageList_GetIconSize(himl, &cx, &cy))
        return -1;
    std::vector<HBITMAP> cells = CopyCells(reinterpret_cast<HBITMAP>(hicon), cx, cy);
    if (cells.empty())
        return -1;
    // An icon fills one slot, so cells beyond the first are freed.
    for (size_t k = 1; k < cells.size(); ++k)
        DeleteObject(cells[k]);
    HBITMAP cell = cells[0];
    HBITMAP replaced = nullptr;
    int at = -1;
    {
        std::lock_guard<std::mutex> guard(g_imageLock);
        ImageList* l = FindList(himl);
        // -1 appends and returns the new index; a valid index swaps the picture in place, so the
        // other indices do not move.
        if (l && i == -1) {
            l->images.push_back(cell);
            at = int(l->images.size()) - 1;
        } else if (l && i >= 0 && i < int(l->images.size())) {
            replaced = l->images[size_t(i)];
            l->images[size_t(i)] = cell;
            at = i;
        }
    }
    // Frees whichever bitmap ended up without an owner: the new cell when no slot took it, else
    // the one it replaced. After an append that is null, and nothing is deleted.
    DeleteObject(at < 0 ? cell : replaced);
    return at;
}

BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i)
{
    std::vector<HBITMAP> removed;
    {
        std::lock_guard<std::mutex> guard(g_imageLock);
        ImageList* l = FindList(himl);
        if (!l)
            return FALSE;
        if (i == -1) {
            // Empties the list but keeps its handle and cell size usable.
            removed.swap(l->images);
        } else {
            if (i < 0 || i >= int(l->images.size()))
                return FALSE;
            removed.push_back(l->images[size_t(i)]);
            // Later pictures move down by one: removing 1 of 4 turns 2 and 3 into 1 and 2. List
            // view items keep the numbers they stored.
            l->images.erase(l->images.begin() + i);
        }
    }
    for (HBITMAP image : removed)
        DeleteObject(image);
    return TRUE;
}

BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy)
{
    std::lock_guard<std::mutex> guard(g_imageLock);
    ImageList* l = FindList(himl);
    if (!l || !cx || !cy)
        return FALSE;
    *cx = l->cx;
    *cy = l->cy;
    return TRUE;
}

BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT)
{
    // Held while drawing, so that a picture removed meanwhile is not drawn
    // from a deleted bitmap.
    std::lock_guard<std::mutex> guard(g_imageLock);
    ImageList* l = FindList(himl);
    if (!l || i < 0 || i >= int(l->images.size()))
        return FALSE;
    HDC from = CreateCompatibleDC(hdcDst);
    HGDIOBJ old = SelectObject(from, l->images[size_t(i)]);
    const BOOL drawn = BitBlt(hdcDst, x, y, l->cx, l->cy, from, 0, 0, SRCCOPY);
    // Deselected before the lock goes, because DeleteObject fails on a bitmap that is still
    // selected into a device context.
    SelectObject(from, old);
    DeleteDC(from);
    return drawn;
}

int WINAPI ImageList_GetImageCount(HIMAGELIST himl)
{
    std::lock_guard<std::mutex> guard(g_imageLock);
    ImageList* l = FindList(himl);
    // An unknown handle counts as an empty list.
    return l ? int(l->images.size()) : 0;
}
