// Dialogs from templates, modal loops, EndDialog and the dialog-item helpers.
#include "core/trace.h"
#include "core/utf.h"
#include "user/menu_bar.h"
#include "user/user_state.h"
#include "user/window_table.h"

#include <wingdi.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::user {

namespace {

// Dialog units to pixels with the base units of the dialog font (8 pt Tahoma
// at the device's 96 dpi: 6 x 13).
constexpr int kBaseX = 6;
constexpr int kBaseY = 13;

int DluX(int v)
{
    return v * kBaseX / 4;
}
int DluY(int v)
{
    return v * kBaseY / 8;
}

// Reads a dialog template within [p, end). Every read is checked.
class TemplateReader {
public:
    TemplateReader(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
    bool Ok() const { return ok_; }
    template <class T>
    T Read()
    {
        T v{};
        if (!Need(sizeof(T)))
            return v;
        std::memcpy(&v, p_, sizeof(T));
        p_ += sizeof(T);
        return v;
    }
    // sz_Or_Ord: 0 = none, 0xFFFF + ordinal, or a string.
    std::u16string ReadSzOrOrd(uint16_t* ordinal)
    {
        *ordinal = 0;
        uint16_t first = Read<uint16_t>();
        if (!ok_ || first == 0)
            return {};
        if (first == 0xFFFF) {
            *ordinal = Read<uint16_t>();
            return {};
        }
        std::u16string s(1, char16_t(first));
        for (;;) {
            uint16_t c = Read<uint16_t>();
            if (!ok_ || c == 0)
                break;
            s += char16_t(c);
        }
        return s;
    }
    std::u16string ReadString()
    {
        uint16_t ord;
        return ReadSzOrOrd(&ord);
    }
    void AlignDword(const uint8_t* base)
    {
        size_t off = size_t(p_ - base);
        size_t pad = (4 - off % 4) % 4;
        if (Need(pad))
            p_ += pad;
    }
    void Skip(size_t n)
    {
        if (Need(n))
            p_ += n;
    }

private:
    bool Need(size_t n)
    {
        if (!ok_ || size_t(end_ - p_) < n) {
            ok_ = false;
            return false;
        }
        return true;
    }
    const uint8_t* p_;
    const uint8_t* end_;
    bool ok_ = true;
};

const char16_t* AtomClass(uint16_t atom)
{
    switch (atom) {
    case 0x80: return u"BUTTON";
    case 0x81: return u"EDIT";
    case 0x82: return u"STATIC";
    case 0x83: return u"LISTBOX";
    case 0x84: return u"SCROLLBAR";
    default: return nullptr;
    }
}

// A control the dialog manager's keys reach: a visible, enabled tab stop
// (its own style: the dialog may not be shown yet).
bool IsTabStop(HWND c)
{
    const DWORD style = DWORD(GetWindowLongW(c, GWL_STYLE));
    return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Focus as the dialog manager gives it: an edit control's text is selected.
void FocusControl(HWND c)
{
    if (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(c, EM_SETSEL, 0, -1);
    SetFocus(c);
}

// Moves the focus to the next or previous tab stop; false when there is
// none other than the one that has it, so the key goes on to that window.
bool MoveFocus(HWND dlg, HWND from, bool previous)
{
    HWND to = GetNextDlgTabItem(dlg, from == dlg ? nullptr : from, previous);
    if (!to || to == from)
        return false;
    FocusControl(to);
    return true;
}

// The soft-key bar a dialog made for itself.
HWND BarOf(HWND dlg)
{
    const uint32_t d = HwndValue(dlg);
    for (const WindowInfo& i : WindowTable::All())
        if (i.className == u"menu_worker" && (i.owner == d || i.parent == d))
            return ToHwnd(i.hwnd);
    return nullptr;
}

// The keys the dialog manager takes before the focused control: a key the
// dialog's soft-key bar took over goes to the dialog as WM_HOTKEY, as the
// shell hands it on; Tab and Shift+Tab, and Up and Down where the control
// does not want the arrows, move the focus between the tab stops; the back
// key is Cancel.
bool TakeDialogKey(HWND dlg, const MSG& m)
{
    if (m.message != WM_KEYDOWN && m.message != WM_KEYUP)
        return false;
    const UINT vk = UINT(m.wParam);
    if (HWND bar = BarOf(dlg); bar && HIWORD(MenuBarOverride(bar, vk))) {
        PostMessageW(dlg, WM_HOTKEY, 0, MAKELPARAM(m.message == WM_KEYUP ? MOD_KEYUP : 0, vk));
        return true;
    }
    if (m.message != WM_KEYDOWN)
        return false;
    const LRESULT wants = SendMessageW(m.hwnd, WM_GETDLGCODE, m.wParam, LPARAM(&m));
    if (wants & DLGC_WANTMESSAGE)
        return false;
    switch (vk) {
    case VK_TAB: return !(wants & DLGC_WANTTAB) && MoveFocus(dlg, m.hwnd, GetKeyState(VK_SHIFT) < 0);
    case VK_UP:
    case VK_DOWN: return !(wants & DLGC_WANTARROWS) && MoveFocus(dlg, m.hwnd, vk == VK_UP);
    case VK_ESCAPE:
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(dlg, IDCANCEL)));
        return true;
    default: return false;
    }
}

// The focus stays among the dialog's controls: the one that had it when
// the dialog went inactive gets it back, else the first tab stop.
void OnActivate(HWND dlg, Window& w, WPARAM wParam)
{
    HWND focus = ToHwnd(WindowTable::Focus());
    const bool inside = focus && IsChild(dlg, focus);
    HWND saved;
    {
        std::lock_guard<std::mutex> guard(UserLock());
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (inside)
                w.focusSave = HwndValue(focus);
            return;
        }
        saved = ToHwnd(w.focusSave);
    }
    if (saved && IsChild(dlg, saved))
        SetFocus(saved);
    else if (inside)
        return;
    else if (HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE))
        FocusControl(first);
    else
        SetFocus(dlg);
}

// Builds the dialog and its controls; sends WM_INITDIALOG.
HWND CreateFromTemplate(HINSTANCE inst, const uint8_t* data, size_t size, HWND owner, DLGPROC proc, LPARAM param)
{
    // Templates handed over as bare pointers carry no size; they are read as
    // far as their own counts say, bounded by a generous limit.
    TemplateReader r(data, data + size);
    uint16_t sig0 = r.Read<uint16_t>();
    uint16_t sig1 = r.Read<uint16_t>();
    bool ex = sig0 == 1 && sig1 == 0xFFFF;
    DWORD style, exStyle;
    uint16_t count;
    int16_t x, y, cx, cy;
    if (ex) {
        r.Read<uint32_t>();  // help id
        exStyle = r.Read<uint32_t>();
        style = r.Read<uint32_t>();
    } else {
        TemplateReader again(data, data + size);
        style = again.Read<uint32_t>();
        exStyle = again.Read<uint32_t>();
        r = again;
    }
    count = r.Read<uint16_t>();
    x = r.Read<int16_t>();
    y = r.Read<int16_t>();
    cx = r.Read<int16_t>();
    cy = r.Read<int16_t>();
    uint16_t menuOrd, classOrd;
    r.ReadSzOrOrd(&menuOrd);
    std::u16string className = r.ReadSzOrOrd(&classOrd);
    std::u16string title = r.ReadString();
    if (style & DS_SETFONT) {
        r.Read<uint16_t>();  // point size
        if (ex) {
            r.Read<uint16_t>();  // weight
            r.Read<uint8_t>();   // italic
            r.Read<uint8_t>();   // charset
        }
        r.ReadString();  // face
    }
    if (!r.Ok() || count > 512) {
        core::TraceLine("dialog template: malformed header");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND dlg = CreateWindowExW(exStyle, className.empty() ? u"Dialog" : className.c_str(), title.c_str(),
                               (style & ~(WS_VISIBLE | WS_CHILD)) | WS_POPUP, DluX(x), DluY(y), DluX(cx), DluY(cy),
                               owner, nullptr, inst, nullptr);
    if (!dlg)
        return nullptr;
    std::shared_ptr<Window> w = FindLocal(HwndValue(dlg));
    {
        std::lock_guard<std::mutex> guard(UserLock());
        w->isDialog = true;
        w->dlgProc = proc;
    }
    for (uint16_t i = 0; i < count; ++i) {
        r.AlignDword(data);
        DWORD cs, cex;
        int id;
        if (ex) {
            r.Read<uint32_t>();  // help id
            cex = r.Read<uint32_t>();
            cs = r.Read<uint32_t>();
        } else {
            cs = r.Read<uint32_t>();
            cex = r.Read<uint32_t>();
        }
        int16_t ix = r.Read<int16_t>(), iy = r.Read<int16_t>();
        int16_t icx = r.Read<int16_t>(), icy = r.Read<int16_t>();
        id = ex ? int(r.Read<int32_t>()) : int(r.Read<uint16_t>());
        uint16_t atom, textOrd;
        std::u16string cls = r.ReadSzOrOrd(&atom);
        std::u16string text = r.ReadSzOrOrd(&textOrd);
        uint16_t extra = r.Read<uint16_t>();
        r.Skip(extra);
        if (!r.Ok()) {
            core::TraceLine("dialog template: item %u runs past the end", unsigned(i));
            DestroyWindow(dlg);
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        const char16_t* clsName = atom ? AtomClass(atom) : cls.c_str();
        if (!clsName) {
            core::TraceUnsupported("dialog template", "control class atom");
            continue;
        }
        if (!CreateWindowExW(cex, clsName, text.c_str(), cs | WS_CHILD, DluX(ix), DluY(iy), DluX(icx), DluY(icy),
                             dlg, reinterpret_cast<HMENU>(intptr_t(id)), inst, nullptr))
            core::TraceLine("dialog template: cannot create a control of class %s", core::ToUtf8(clsName).c_str());
    }
    HWND firstTab = GetNextDlgTabItem(dlg, nullptr, FALSE);
    if (!firstTab)
        firstTab = GetWindow(dlg, GW_CHILD);
    if (SendMessageW(dlg, WM_INITDIALOG, WPARAM(firstTab), param) && firstTab)
        FocusControl(firstTab);
    if (style & WS_VISIBLE)
        ShowWindow(dlg, SW_SHOW);
    return dlg;
}

bool TemplateFromResource(HINSTANCE inst, LPCWSTR name, const uint8_t** data, size_t* size)
{
    HRSRC res = FindResourceW(inst, name, MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (!res)
        return false;
    HGLOBAL h = LoadResource(inst, res);
    *data = static_cast<const uint8_t*>(h ? LockResource(h) : nullptr);
    *size = SizeofResource(inst, res);
    return *data != nullptr;
}

INT_PTR RunModal(HWND dlg, HWND owner)
{
    if (!dlg)
        return -1;
    std::shared_ptr<Window> w = FindLocal(HwndValue(dlg));
    if (!w)
        return -1;
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    // EndDialog from WM_INITDIALOG ends the dialog before it shows.
    bool ended;
    {
        std::lock_guard<std::mutex> guard(UserLock());
        ended = w->ended;
    }
    if (!ended)
        ShowWindow(dlg, SW_SHOW);
    ModalLoop(&w->ended, dlg, IsDialogMessageW);
    INT_PTR result;
    {
        std::lock_guard<std::mutex> guard(UserLock());
        result = w->result;
    }
    if (ownerWasEnabled)
        EnableWindow(owner, TRUE);
    if (IsWindow(dlg))
        DestroyWindow(dlg);
    if (owner && IsWindow(owner))
        SetForegroundWindow(owner);
    return result;
}

constexpr size_t kUnboundedTemplate = 64 * 1024;

}  // namespace

LRESULT CALLBACK DialogClassProc(HWND h, UINT m, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<Window> w = FindLocal(HwndValue(h));
    if (!w)
        return 0;
    DLGPROC proc;
    {
        std::lock_guard<std::mutex> guard(UserLock());
        proc = w->dlgProc;
        w->msgResult = 0;
    }
    if (proc) {
        INT_PTR r = proc(h, m, wParam, lParam);
        if (r) {
            // These return their value directly; the rest through DWL_MSGRESULT.
            if (m == WM_INITDIALOG || m == WM_CTLCOLOREDIT || m == WM_CTLCOLORSTATIC)
                return r;
            std::lock_guard<std::mutex> guard(UserLock());
            return w->msgResult;
        }
    }
    switch (m) {
    case WM_INITDIALOG: return TRUE;
    case WM_CLOSE: PostMessageW(h, WM_COMMAND, IDCANCEL, 0); return 0;
    case WM_ACTIVATE: OnActivate(h, *w, wParam); return 0;
    default: return DefWindowProcW(h, m, wParam, lParam);
    }
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam)
{
    if (!hDialogTemplate) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    HWND dlg = CreateFromTemplate(hInstance, reinterpret_cast<const uint8_t*>(hDialogTemplate), kUnboundedTemplate,
                                  hWndParent, lpDialogFunc, dwInitParam);
    return RunModal(dlg, hWndParent);
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam)
{
    const uint8_t* data;
    size_t size;
    if (!TemplateFromResource(hInstance, lpTemplateName, &data, &size))
        return -1;
    HWND dlg = CreateFromTemplate(hInstance, data, size, hWndParent, lpDialogFunc, dwInitParam);
    return RunModal(dlg, hWndParent);
}

HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam)
{
    if (!lpTemplate) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateFromTemplate(hInstance, reinterpret_cast<const uint8_t*>(lpTemplate), kUnboundedTemplate,
                              hWndParent, lpDialogFunc, dwInitParam);
}

HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam)
{
    const uint8_t* data;
    size_t size;
    if (!TemplateFromResource(hInstance, lpTemplateName, &data, &size))
        return nullptr;
    return CreateFromTemplate(hInstance, data, size, hWndParent, lpDialogFunc, dwInitParam);
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult)
{
    std::shared_ptr<Window> w = FindLocal(HwndValue(hDlg));
    if (!w || !w->isDialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(UserLock());
    w->ended = true;
    w->result = nResult;
    if (auto q = QueueOfThread(w->tid))
        WakeQueue(*q);
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    for (HWND c = GetWindow(hDlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetWindowLongW(c, GWL_ID) == nIDDlgItem)
            return c;
    SetLastError(1421 /* ERROR_CONTROL_ID_NOT_FOUND */);
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hWnd)
{
    return GetWindowLongW(hWnd, GWL_ID);
}

BOOL WINAPI SetDlgItemTextW(HWND hDlg, int id, LPCWSTR s)
{
    HWND c = GetDlgItem(hDlg, id);
    return c ? SetWindowTextW(c, s) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND hDlg, int id, LPWSTR s, int cchMax)
{
    HWND c = GetDlgItem(hDlg, id);
    if (!c) {
        if (s && cchMax > 0)
            s[0] = 0;
        return 0;
    }
    return UINT(GetWindowTextW(c, s, cchMax));
}

BOOL WINAPI SetDlgItemInt(HWND hDlg, int id, UINT v, BOOL bSigned)
{
    std::string text = bSigned ? std::to_string(int(v)) : std::to_string(v);
    return SetDlgItemTextW(hDlg, id, core::FromUtf8(text).c_str());
}

UINT WINAPI GetDlgItemInt(HWND hDlg, int id, BOOL* ok, BOOL bSigned)
{
    char16_t buf[32];
    GetDlgItemTextW(hDlg, id, buf, 32);
    std::string s = core::ToUtf8(buf);
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    bool good = !s.empty() && end && *end == 0 && (bSigned || v >= 0);
    if (ok)
        *ok = good;
    return good ? UINT(v) : 0;
}

LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int id, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    HWND c = GetDlgItem(hDlg, id);
    return c ? SendMessageW(c, Msg, wParam, lParam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND hDlg, int id, UINT uCheck)
{
    HWND c = GetDlgItem(hDlg, id);
    if (!c)
        return FALSE;
    SendMessageW(c, BM_SETCHECK, uCheck, 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int id)
{
    HWND c = GetDlgItem(hDlg, id);
    return c ? UINT(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return DialogClassProc(hDlg, Msg, wParam, lParam);
}

BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg)
{
    if (!lpMsg || !hDlg)
        return FALSE;
    if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd))
        return FALSE;
    // A key belongs to the control that has the focus when it is read, as
    // the device's input hands it out: one pressed before the focus moved
    // follows the focus.
    MSG m = *lpMsg;
    HWND focus = GetFocus();
    if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST && focus && (focus == hDlg || IsChild(hDlg, focus)))
        m.hwnd = focus;
    if (!TakeDialogKey(hDlg, m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return TRUE;
}

HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious)
{
    if (!IsWindow(hDlg)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::vector<HWND> all;
    for (HWND c = GetWindow(hDlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        all.push_back(c);
    const int n = int(all.size());
    // Without a control the search starts just outside the end it walks from,
    // and it wraps around as the dialog manager's does.
    const auto at = std::find(all.begin(), all.end(), hCtl);
    const int from = at != all.end() ? int(at - all.begin()) : bPrevious ? n : -1;
    for (int k = 1; k <= n; ++k) {
        const int i = ((from + (bPrevious ? -k : k)) % n + n) % n;
        if (IsTabStop(all[size_t(i)]))
            return all[size_t(i)];
    }
    return nullptr;
}
