// Message boxes: modal windows of class "Dialog" titled with the caption, so
// that FindWindowW finds them and callers can subclass them. Headless, they
// wait for an answer through the control API, or take a scripted one.
#include "core/device_root.h"
#include "core/trace.h"
#include "core/utf.h"
#include "led/notification.h"
#include "user/box_script.h"
#include "user/control_paint.h"
#include "user/menu_bar.h"
#include "user/user_state.h"
#include "user/window_table.h"

#include <commctrl.h>
#include <wingdi.h>

#include <algorithm>

namespace platform::user {

namespace {

std::vector<int> ButtonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {};
    }
}

const char16_t* ButtonText(int id)
{
    switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"Abort";
    case IDRETRY: return u"Retry";
    case IDIGNORE: return u"Ignore";
    case IDYES: return u"Yes";
    case IDNO: return u"No";
    default: return u"";
    }
}

// The phone shows a box's buttons on its two soft keys when they fit there.
constexpr size_t kSoftKeys = 2;

// The box's soft-key bar, owned by the box as a window's bar is: each key
// gives its button's id, as the button would; a single button's box has
// its right key blank. Null for a box whose buttons do not fit.
HWND CreateSoftKeys(HWND box, const std::vector<int>& buttons)
{
    if (buttons.size() > kSoftKeys)
        return nullptr;
    const int barHeight = GetSystemMetrics(SM_CYMENU);
    HWND bar = CreateWindowExW(0, u"menu_worker", u"", WS_POPUP, 0, GetSystemMetrics(SM_CYSCREEN) - barHeight,
                               GetSystemMetrics(SM_CXSCREEN), barHeight, box, nullptr, nullptr, nullptr);
    if (!bar)
        return nullptr;
    std::vector<MenuBarButton> keys;
    for (int id : buttons)
        keys.push_back(MenuBarButton{id, TBSTATE_ENABLED, ButtonText(id)});
    while (keys.size() < kSoftKeys)
        keys.push_back(MenuBarButton{0, 0, u""});
    SetMenuBarButtons(bar, std::move(keys));
    ShowWindow(bar, SW_SHOWNA);
    return bar;
}

// The box as the screen shows it: the caption, the text, and the buttons
// along the bottom when they are not on the soft keys.
void PaintBox(HWND h)
{
    WindowInfo info;
    if (!WindowTable::Get(HwndValue(h), &info))
        return;
    PaintControl(h, [&](HDC dc, RECT rc) {
        SetTextColor(dc, RGB(0, 0, 0));
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        int line = std::max<int>(1, tm.tmHeight);
        RECT caption{4, 2, rc.right - 4, 2 + line};
        DrawTextW(dc, info.title.c_str(), int(info.title.size()), &caption, DT_SINGLELINE | DT_NOPREFIX);
        RECT body{4, 2 + line + 4, rc.right - 4, rc.bottom - line - 6};
        DrawTextW(dc, info.boxText.c_str(), int(info.boxText.size()), &body, DT_WORDBREAK | DT_NOPREFIX);
        std::vector<int> buttons = ButtonsOf(info.boxType);
        // One or two buttons are on the box's soft keys.
        int n = buttons.size() > kSoftKeys ? int(buttons.size()) : 0;
        for (int i = 0; i < n; ++i) {
            RECT cell{rc.right * i / n, rc.bottom - line - 4, rc.right * (i + 1) / n, rc.bottom - 2};
            const char16_t* t = ButtonText(buttons[size_t(i)]);
            DrawTextW(dc, t, -1, &cell, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        }
    });
}

INT_PTR CALLBACK BoxProc(HWND h, UINT m, WPARAM w, LPARAM)
{
    if (m == WM_INITDIALOG)
        return TRUE;
    if (m == WM_PAINT) {
        PaintBox(h);
        return TRUE;
    }
    if (m != WM_COMMAND)
        return FALSE;
    WindowInfo info;
    if (!WindowTable::Get(HwndValue(h), &info))
        return FALSE;
    int id = LOWORD(w);
    std::vector<int> buttons = ButtonsOf(info.boxType);
    // A box with a single OK button takes Cancel (the Back key) as OK.
    if (id == IDCANCEL && buttons.size() == 1)
        id = IDOK;
    if (std::find(buttons.begin(), buttons.end(), id) == buttons.end()) {
        core::TraceLine("MessageBoxW: the box has no button %d; ignored", id);
        return TRUE;
    }
    EndDialog(h, id);
    return TRUE;
}

}  // namespace

std::vector<int> BoxButtonsOfType(UINT type)
{
    return ButtonsOf(type);
}

bool BoxHasButton(UINT type, int id)
{
    std::vector<int> b = ButtonsOf(type);
    if (id == IDCANCEL && b.size() == 1)
        return true;
    return std::find(b.begin(), b.end(), id) != b.end();
}

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType)
{
    if (ButtonsOf(uType).empty()) {
        core::TraceUnsupported("MessageBoxW", "button set");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string text = lpText ? std::u16string(lpText) : std::u16string();
    std::u16string caption = lpCaption ? std::u16string(lpCaption) : std::u16string(u"Error");
    int screenW = GetSystemMetrics(SM_CXSCREEN);
    int screenH = GetSystemMetrics(SM_CYSCREEN);
    HWND box = CreateWindowExW(0, u"Dialog", caption.c_str(), WS_POPUP, 0, screenH / 3, screenW, screenH / 3,
                               IsWindow(hWnd) ? hWnd : nullptr, nullptr, nullptr, nullptr);
    if (!box)
        return 0;
    std::shared_ptr<Window> w = FindLocal(HwndValue(box));
    {
        std::lock_guard<std::mutex> guard(UserLock());
        w->isDialog = true;
        w->dlgProc = BoxProc;
    }
    WindowInfo info;
    info.boxType = uType;
    info.boxText = text;
    WindowTable::Update(HwndValue(box), Field::Box, info);
    SendMessageW(box, WM_INITDIALOG, 0, 0);

    // The input panel button hides while a box is up.
    HWND sip = FindWindowW(u"MS_SIPBUTTON", nullptr);
    bool sipVisible = sip && IsWindowVisible(sip);
    if (sipVisible)
        ShowWindow(sip, SW_HIDE);
    bool ownerEnabled = hWnd && IsWindow(hWnd) && IsWindowEnabled(hWnd);
    if (ownerEnabled)
        EnableWindow(hWnd, FALSE);
    ShowWindow(box, SW_SHOW);
    HWND softKeys = CreateSoftKeys(box, ButtonsOf(uType));

    int scripted = boxscript::Match(caption, text);
    if (scripted)
        PostMessageW(box, WM_COMMAND, WPARAM(scripted), 0);
    ModalLoop(&w->ended);

    INT_PTR result;
    {
        std::lock_guard<std::mutex> guard(UserLock());
        result = w->result;
    }
    if (softKeys)
        DestroyWindow(softKeys);
    if (IsWindow(box))
        DestroyWindow(box);
    if (ownerEnabled && IsWindow(hWnd))
        EnableWindow(hWnd, TRUE);
    if (sipVisible && IsWindow(sip))
        ShowWindow(sip, SW_SHOWNA);
    boxscript::Record(caption, text, uType, int(result));
    return int(result);
}

// The sound goes to the device's speaker model, which records it for the
// device tool and tests.
BOOL WINAPI MessageBeep(UINT uType)
{
    if (!sim::led::PlaySound(uType)) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}
