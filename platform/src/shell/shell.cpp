// The device shell's functions: menu bars from resources, soft keys, full
// screen, activation helpers, Back-key hand-over, ShellExecuteEx.
#include "core/device_root.h"
#include "core/trace.h"
#include "core/utf.h"
#include "shell/control.h"
#include "shell/shell_events.h"
#include "user/menu_bar.h"
#include "user/user_state.h"
#include "user/window_table.h"

#include <aygshell.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

namespace platform::shell {

namespace {

// Pads handles to eight digits, so 0x10010 is recorded as 0x00010010 and lines in the record
// compare as text.
std::string Hex(const void* p)
{
    char b[16];
    std::snprintf(b, sizeof(b), "0x%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return b;
}

// Flags and message values are not padded: 37 becomes 0x25.
std::string HexV(unsigned long v)
{
    char b[16];
    std::snprintf(b, sizeof(b), "0x%lx", v);
    return b;
}

// Menu-bar resource (RCDATA): WORD menu id, WORD button count, then per
// button seven WORDs: image, command, state, style, string id, 0, sub-menu.
bool ButtonsFromResource(HINSTANCE inst, UINT id, std::vector<user::MenuBarButton>* out)
{
    // The size checks come before the first button is added, so a false return leaves the caller's
    // list as it was.
    HRSRC res = FindResourceW(inst, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!res)
        return false;
    HGLOBAL h = LoadResource(inst, res);
    const auto* data = static_cast<const uint8_t*>(h ? LockResource(h) : nullptr);
    DWORD size = SizeofResource(inst, res);
    if (!data || size < 4)
        return false;
    WORD count;
    std::memcpy(&count, data + 2, 2);
    // The header takes 4 bytes and each button 14, so two buttons need 32 bytes. The count comes
    // from the resource itself and must be checked before the loop reads by it.
    if (size_t(4) + size_t(count) * 14 > size) {
        core::TraceLine("SHCreateMenuBar: menu-bar resource %u is shorter than its %u buttons", id,
                        unsigned(count));
        return false;
    }
    for (WORD i = 0; i < count; ++i) {
        WORD f[7];
        // Copied out rather than read through a WORD pointer, so the data needs no alignment. Only
        // the command, the low byte of the state and the string id are used.
        std::memcpy(f, data + 4 + size_t(i) * 14, 14);
        user::MenuBarButton b;
        b.command = f[1];
        b.state = BYTE(f[2]);
        // A string id of 0, or one that does not load, leaves the label empty; the button is still
        // added and keeps its index.
        if (f[4]) {
            char16_t text[128];
            int n = LoadStringW(inst, f[4], text, 128);
            if (n > 0)
                b.text.assign(text, size_t(n));
        }
        out->push_back(b);
    }
    return true;
}

// Finds a window's bar through the device-wide window table, so the bar may belong to another
// process. The desktop's bar is kept apart and is looked up first; otherwise the first matching
// bar in the table is taken.
HWND BarOwnedBy(HWND owner)
{
    uint32_t o = user::HwndValue(owner);
    if (o && o == user::WindowTable::Desktop())
        return user::ToHwnd(user::WindowTable::DesktopMenuBar());
    for (const user::WindowInfo& i : user::WindowTable::All())
        if (i.className == u"menu_worker" && (i.owner == o || i.parent == o) && i.owner + i.parent != 0)
            return user::ToHwnd(i.hwnd);
    return nullptr;
}

}  // namespace

}  // namespace platform::shell

using namespace platform;
using namespace platform::shell;

// The buttons are read before the window is made, so a bad resource leaves no empty bar behind.
// hwndMB is filled in only on success.
BOOL WINAPI SHCreateMenuBar(SHMENUBARINFO* pmbi)
{
    if (!pmbi || pmbi->cbSize < sizeof(SHMENUBARINFO) || !IsWindow(pmbi->hwndParent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<user::MenuBarButton> buttons;
    if (!(pmbi->dwFlags & SHCMBF_EMPTYBAR)) {
        if (pmbi->dwFlags & SHCMBF_HMENU) {
            core::TraceUnsupported("SHCreateMenuBar", "SHCMBF_HMENU");
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (!ButtonsFromResource(pmbi->hInstRes, pmbi->nToolBarId, &buttons)) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return FALSE;
        }
    }
    // The bar sits along the bottom of the screen, owned by its window.
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    int barH = GetSystemMetrics(SM_CYMENU);
    // As a popup, the bar has hwndParent for its owner and takes screen coordinates: with a height
    // of 320 and a bar of 26 its top is at 294.
    HWND bar = CreateWindowExW(0, u"menu_worker", u"", WS_POPUP, 0, h - barH, w, barH, pmbi->hwndParent, nullptr,
                               pmbi->hInstRes, nullptr);
    if (!bar)
        return FALSE;
    user::SetMenuBarButtons(bar, std::move(buttons));
    // Shown without taking the activation from its window.
    if (!(pmbi->dwFlags & SHCMBF_HIDDEN))
        ShowWindow(bar, SW_SHOWNA);
    pmbi->hwndMB = bar;
    return TRUE;
}

HWND WINAPI SHFindMenuBar(HWND hwnd)
{
    return BarOwnedBy(hwnd);
}

// Works on a copy of the bar's buttons and stores the whole list back. uid is a position or a
// command id depending on bByIndex; by command, only the first matching button changes.
BOOL WINAPI SHEnableSoftkey(HWND hwndMenuBar, UINT uid, BOOL bByIndex, BOOL bEnable)
{
    std::vector<user::MenuBarButton> buttons = user::MenuBarButtons(hwndMenuBar);
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (bByIndex ? i != uid : buttons[i].command != int(uid))
            continue;
        if (bEnable)
            buttons[i].state |= TBSTATE_ENABLED;
        else
            buttons[i].state &= BYTE(~TBSTATE_ENABLED);
        user::SetMenuBarButtons(hwndMenuBar, buttons);
        // Storing the list is followed by a repaint request, so that the bar is drawn with the new
        // state.
        InvalidateRect(hwndMenuBar, nullptr, TRUE);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// Without SHIDIM_FLAGS in the mask dwFlags is not read: the dialog keeps its size and nothing is
// recorded.
BOOL WINAPI SHInitDialog(PSHINITDLGINFO pshidi)
{
    if (!pshidi || !IsWindow(pshidi->hDlg)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pshidi->dwMask & SHIDIM_FLAGS) {
        DWORD f = pshidi->dwFlags;
        RECT work;
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        if (f & (SHIDIF_FULLSCREENNOMENUBAR | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIZEDLG)) {
            // SHIDIF_FULLSCREENNOMENUBAR wins over the two other sizing flags. With a work area
            // ending at 320 and a 26-pixel bar, the dialog ends at 320 with that flag and at 294
            // without it.
            int bottom = (f & SHIDIF_FULLSCREENNOMENUBAR) ? work.bottom : work.bottom - GetSystemMetrics(SM_CYMENU);
            MoveWindow(pshidi->hDlg, work.left, work.top, work.right - work.left, bottom - work.top, TRUE);
        }
        RecordEvent("initdialog " + Hex(pshidi->hDlg) + " " + HexV(f));
    }
    return TRUE;
}

// Every request from a valid window is recorded, but only the input panel button's visibility is
// acted on. When both of its bits are set, showing wins because it is tested last. Success does
// not depend on that button existing.
BOOL WINAPI SHFullScreen(HWND hwndRequester, DWORD dwState)
{
    if (!IsWindow(hwndRequester)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RecordEvent("fullscreen " + Hex(hwndRequester) + " " + HexV(dwState));
    HWND sip = FindWindowW(u"MS_SIPBUTTON", nullptr);
    if (sip && (dwState & SHFS_HIDESIPBUTTON))
        ShowWindow(sip, SW_HIDE);
    if (sip && (dwState & SHFS_SHOWSIPBUTTON))
        ShowWindow(sip, SW_SHOWNA);
    return TRUE;
}

// The caller keeps one SHACTIVATEINFO per window between activations, since hwndLastFocus carries
// the focus from one call to the next.
BOOL WINAPI SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM, SHACTIVATEINFO* psai, DWORD)
{
    if (!psai || psai->cbSize < sizeof(SHACTIVATEINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Remembers the focus on the way out and gives it back on the way in.
    if (LOWORD(wParam) == WA_INACTIVE) {
        psai->hwndLastFocus = GetFocus();
        psai->fActive = 0;
    } else {
        psai->fActive = 1;
        // The remembered control may have been destroyed while the window was inactive, and only a
        // descendant of this window gets the focus back.
        if (psai->hwndLastFocus && IsWindow(psai->hwndLastFocus) && IsChild(hwnd, psai->hwndLastFocus))
            SetFocus(psai->hwndLastFocus);
    }
    return TRUE;
}

// A null psai is accepted here, unlike in SHHandleWMActivate, because the structure is only
// checked for its size.
BOOL WINAPI SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM, SHACTIVATEINFO* psai)
{
    if (psai && psai->cbSize < sizeof(SHACTIVATEINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // After a rotation the window fills the new work area.
    if (wParam == SETTINGCHANGE_RESET && IsWindow(hwnd)) {
        RECT work;
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // The bar's height is left free at the bottom, matching the place SHCreateMenuBar gives
        // the bar.
        MoveWindow(hwnd, work.left, work.top, work.right - work.left,
                   work.bottom - work.top - GetSystemMetrics(SM_CYMENU), TRUE);
    }
    return TRUE;
}

BOOL WINAPI SHInitExtraControls()
{
    return TRUE;
}

void WINAPI SHSendBackToFocusWindow(UINT uMsg, WPARAM wp, LPARAM lp)
{
    RecordEvent("back " + HexV(uMsg) + " " + HexV(wp) + " " + HexV(unsigned(lp)));
    // The Back key goes on to the window that has the focus.
    HWND focus = user::ToHwnd(user::WindowTable::Focus());
    // The focus window may be in another process. The message is posted, so the caller does not
    // wait for it to be handled; with no focus window it is only recorded.
    if (focus)
        PostMessageW(focus, uMsg, wp, lp);
}

// Returns FALSE when no other application has a suitable window; otherwise the result is that of
// SetForegroundWindow.
BOOL WINAPI SHNavigateBack(HWND hwnd)
{
    RecordEvent("navigateback " + Hex(hwnd));
    // The previous application is the next visible top-level window of
    // another process, in z-order.
    DWORD self = GetCurrentProcessId();
    uint32_t best = 0, bestZ = 0;
    for (const user::WindowInfo& i : user::WindowTable::All()) {
        if ((i.style & WS_CHILD) || !(i.style & WS_VISIBLE) || i.pid == 0 || DWORD(i.pid) == self)
            continue;
        // A menu bar is a popup and passes the top-level test above, but it is its owner that
        // should come forward.
        if (i.className == u"menu_worker")
            continue;
        // The greatest z is taken as the frontmost: of windows at 4 and 7, the one at 7 is chosen.
        if (i.z > bestZ)
            best = i.hwnd, bestZ = i.z;
    }
    if (!best)
        return FALSE;
    return SetForegroundWindow(user::ToHwnd(best));
}

BOOL WINAPI SHStopKeyRequest(DWORD a, DWORD b)
{
    RecordEvent("stopkey " + HexV(a) + " " + HexV(b));
    return TRUE;
}

BOOL WINAPI SHShowOutOfMemory(HWND hwndOwner, UINT grfFlags)
{
    RecordEvent("outofmemory " + Hex(hwndOwner) + " " + HexV(grfFlags));
    return TRUE;
}

BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* info)
{
    if (!info || info->cbSize < sizeof(SHELLEXECUTEINFOW) || !info->lpFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Nothing is run on this device: the request is recorded, and a URL
    // brings the browser window forward when one exists.
    std::string verb = info->lpVerb ? core::ToUtf8(info->lpVerb) : "open";
    std::string file = core::ToUtf8(info->lpFile);
    std::string params = info->lpParameters ? core::ToUtf8(info->lpParameters) : "";
    RecordEvent("shellexecute " + verb + " " + file + (params.empty() ? "" : " " + params));
    // A plain path has no "://" and is only recorded.
    if (file.find("://") != std::string::npos) {
        HWND browser = FindWindowW(u"IExplore", nullptr);
        if (browser)
            SetForegroundWindow(browser);
    }
    // Success is reported for every valid request, whether or not a browser window was found.
    // There is no process handle for the caller to wait on.
    info->hInstApp = reinterpret_cast<HINSTANCE>(33);  // > 32: success
    info->hProcess = nullptr;
    return TRUE;
}

// ---- Control API -----------------------------------------------------------------------------

namespace platform::shell::control {

// The owner is settled once at the start, so the bar that is found and the press both refer to the
// same window even if the foreground changes meanwhile.
bool PressSoftKey(int index, HWND owner)
{
    owner = owner ? owner : GetForegroundWindow();
    HWND bar = owner ? BarOwnedBy(owner) : nullptr;
    if (!bar)
        return false;
    if (user::IsLocalWindow(bar))
        return user::PressMenuBarButton(bar, owner, index);
    // Another program's bar: its buttons live in that program, which presses.
    return SendMessageW(bar, user::kMenuBarPress, WPARAM(index), LPARAM(owner)) != 0;
}

// The labels are read from the bar's title in the window table, so no message to the owning
// program is needed.
std::vector<std::u16string> SoftKeyLabels(HWND owner)
{
    owner = owner ? owner : GetForegroundWindow();
    HWND bar = owner ? BarOwnedBy(owner) : nullptr;
    user::WindowInfo info;
    if (!bar || !user::WindowTable::Get(user::HwndValue(bar), &info) || info.title.empty())
        return {};
    // Starting with one empty label keeps positions right: with | standing for the separator,
    // "|Menu" gives an empty left label and "Menu" on the right.
    std::vector<std::u16string> labels(1);
    for (char16_t c : info.title) {
        if (c == user::kSoftKeyLabelSeparator)
            labels.emplace_back();
        else
            labels.back() += c;
    }
    return labels;
}

std::vector<std::string> Events()
{
    // The qualified name is needed: a bare Events() would find this function and recurse.
    return platform::shell::Events();
}

// Writes the same setting as SipShowIM, which SipGetInfo reads.
void SetSipOn(bool on)
{
    device::ProfileSetInt("sip.on", on ? 1 : 0);
}

void SetImeResult(const std::u16string& text)
{
    // Hex code units: the profile is a line format.
    std::string hex;
    for (char16_t c : text) {
        char b[8];
        // The fixed width of four digits is what lets ImmGetCompositionStringW split the string
        // again: "Hi" is stored as 00480069.
        std::snprintf(b, sizeof(b), "%04x", unsigned(c));
        hex += b;
    }
    device::ProfileSet("ime.result", hex);
}

}  // namespace platform::shell::control
