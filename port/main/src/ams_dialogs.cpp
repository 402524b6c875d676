// What the manager's four dialogs share: the size texts, the scrolling of a
// dialog taller than the screen, and the opening of a dialog from a list
// command.
#include "port_main/ams_dialogs.h"

#include "ovfs.h"
#include "port_main/ams_list.h"
#include "port_main/ams_window.h"
#include "utils/soft_key_bar.h"
#include "utils/trace_log.h"

#include <aygshell.h>
#include <winuser.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Widens byte by byte, which is right only for ASCII such as the number texts below. The unsigned
// cast keeps a byte above 0x7F from being sign-extended.
std::u16string Ascii(const char* text)
{
    std::u16string out;
    for (; *text != '\0'; ++text)
        out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

constexpr int kBackKeyUp = 0x1000;
constexpr UINT kSettingChangeWorkArea = 0x3002;

}  // namespace

// Counts in decimal steps: 999 gives "999" and 1500 gives "1.5K". The unit is chosen before
// rounding, so 999999 reads "1000.0K".
std::u16string FormatStorageSize(uint64_t bytes)
{
    char text[32];
    const double value = static_cast<double>(bytes);
    if (bytes < 1000)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(bytes));
    else if (bytes < 1000000)
        std::snprintf(text, sizeof text, "%.1fK", value / 1000);
    else if (bytes < 1000000000)
        std::snprintf(text, sizeof text, "%.1fM", value / 1000000);
    else
        std::snprintf(text, sizeof text, "%.1fG", value / 1000000000);
    return Ascii(text);
}

// Unlike FormatStorageSize this counts in steps of 1024 and spells the unit out: 1 gives "1 byte",
// 1536 gives "1.500 KBytes".
std::u16string FormatByteSize(uint64_t bytes)
{
    char text[40];
    const double value = static_cast<double>(bytes);
    if (bytes <= 1)
        std::snprintf(text, sizeof text, "%d byte", static_cast<int>(bytes));
    else if (bytes < 1024)
        std::snprintf(text, sizeof text, "%d bytes", static_cast<int>(bytes));
    else if (bytes < 1048576)
        std::snprintf(text, sizeof text, "%.3f KBytes", value / 1024);
    else if (bytes < 1073741824)
        std::snprintf(text, sizeof text, "%.3f MBytes", value / 1048576);
    else
        std::snprintf(text, sizeof text, "%.3f GBytes", value / 1073741824);
    return Ascii(text);
}

uint64_t SuiteStorageUsed(const OVMS_SuiteInfo& suite)
{
    // The sum starts at a fixed 256 bytes, so a suite without any files still shows a size.
    uint64_t total = 256;
    for (const char* extension : {"jar", "jdx", "mss", "raw", "rs1", "rs2", "rs3"}) {
        // A ROM suite's code and resources stay in the ROM image; its data
        // files are in the storage as any suite's.
        const bool rom = suite.romFlag == 1 &&
                         (std::strcmp(extension, "jar") == 0 || std::strcmp(extension, "jdx") == 0 ||
                          std::strcmp(extension, "raw") == 0);
        char uri[96];
        std::snprintf(uri, sizeof uri, "%s/%d.%s", rom ? "rom://midlet" : "gfs://java", suite.suiteId, extension);
        OVFS_Stat stat{};
        if (ovfs_stat2(uri, &stat) == 0)
            total += stat.size;
    }
    return total;
}

// ---- CVScrollableDialogImpl ------------------------------------------------------------

CVScrollableDialogImpl::CVScrollableDialogImpl(UINT templateId, int margin) : OVDialog(templateId), margin_(margin)
{
}

// Needs hwnd_ to be set already. With backKeyToDialog the bar passes the Back key on to the dialog
// as WM_HOTKEY, which AmsDialogs_IsBackKeyUp recognises.
void CVScrollableDialogImpl::InitFullScreen(UINT softKeyBar, bool backKeyToDialog)
{
    SHINITDLGINFO init{};
    init.dwMask = SHIDIM_FLAGS;
    init.hDlg = hwnd_;
    init.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN;
    SHInitDialog(&init);
    SoftKeyBar_Create(&softKeyBar_, softKeyBar, GetModuleHandleW(nullptr), hwnd_);
    if (softKeyBar_ != nullptr && backKeyToDialog)
        SendMessageW(softKeyBar_, SHCMBM_OVERRIDEKEY, VK_ESCAPE,
                     MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
    // Comes last so that the work area's size replaces the full-screen size SHInitDialog gave the
    // dialog.
    FitToWorkArea();
}

void CVScrollableDialogImpl::FitToWorkArea()
{
    // The main window's place: the work area above the soft-key bar.
    RECT work{};
    AmsWnd_WorkAreaRect(&work);
    // A change of size brings WM_SIZE, through which rows that are already laid out are arranged
    // anew.
    MoveWindow(hwnd_, work.left, work.top, work.right - work.left, work.bottom - work.top, TRUE);
}

// Takes the rectangle around all direct children, hidden ones included, and adds the margin below
// it. Scrolled down by 40, a child whose bottom is now at 200 counts as 240.
void CVScrollableDialogImpl::MeasureContent()
{
    RECT all{};
    bool any = false;
    for (HWND child = GetWindow(hwnd_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r{};
        GetWindowRect(child, &r);
        AmsDialogs_ToClient(hwnd_, &r);
        // Child rectangles move with the scrolling: the content is measured
        // from its top.
        OffsetRect(&r, 0, pos_);
        if (!any)
            all = r;
        else
            UnionRect(&all, &all, &r);
        any = true;
    }
    all.bottom += margin_;
    content_ = all;
    UpdateScrollBar();
    // Set after UpdateScrollBar, which asks for a new layout itself when the bar changes the
    // width; from here on WM_SIZE may do so too.
    laidOut_ = true;
    ShowFocus();
}

// For a dialog that knows where its last row ends. The bottom is given as currently scrolled, so
// pos_ is added: 300 with pos_ 50 and margin 8 makes a height of 358.
void CVScrollableDialogImpl::MeasureContentTo(int bottom)
{
    content_ = RECT{0, 0, 0, bottom + pos_ + margin_};
    UpdateScrollBar();
    laidOut_ = true;
    ShowFocus();
}

void CVScrollableDialogImpl::ShowFocus()
{
    // The control that took the focus before the rows were laid out (when
    // the dialog opened) comes into view as one that takes it later.
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(hwnd_, focus))
        ScrollIntoView(focus);
}

void CVScrollableDialogImpl::UpdateScrollBar()
{
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int page = client.bottom - client.top;
    const int height = content_.bottom;
    const int top = std::max(0, height - page);
    // Content that became shorter may leave the position past its end. With height 500, page 300
    // and pos_ 250 the dialog goes back to 200 before the new range is set.
    if (pos_ > top)
        ScrollTo(top);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = height;
    info.nPage = static_cast<UINT>(std::max(page, 0));
    info.nPos = pos_;
    SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
    // A bar that showed now took its width from the client area, before the
    // rows were laid out: they are laid out again beside it.
    RECT now{};
    GetClientRect(hwnd_, &now);
    // Only a changed width asks for a new layout, so a further pass in which the bar stays as it
    // is ends the repetition. A bar that disappears counts as a change as well.
    if (now.right != client.right)
        Relayout();
}

// The one place that changes pos_, so the limits hold for every caller: the position stays between
// 0 and the content height less the page, or at 0 when everything fits.
void CVScrollableDialogImpl::ScrollTo(int pos)
{
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int top = std::max(0, static_cast<int>(content_.bottom - (client.bottom - client.top)));
    pos = std::clamp(pos, 0, top);
    if (pos == pos_)
        return;
    // Going from 40 to 100 gives -60, which moves the child windows up by 60. This is why
    // measuring has to add pos_ back. With scrollContents_ off only the position and the bar
    // change here.
    if (scrollContents_)
        ScrollWindowEx(hwnd_, 0, pos_ - pos, nullptr, nullptr, nullptr, nullptr,
                       SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    pos_ = pos;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    // Only the position is set; range and page stay as UpdateScrollBar left them.
    info.fMask = SIF_POS;
    info.nPos = pos_;
    SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
}

void CVScrollableDialogImpl::OnVScroll(int code, int thumb)
{
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int page = client.bottom - client.top;
    const int remaining = std::max(0, static_cast<int>(content_.bottom) - page - pos_);
    // A page of 300 gives a line of 30 and a page-down of 270, so a tenth of the old view stays
    // visible. The minimum of 1 keeps a very low window scrolling.
    const int line = std::max(1, page / 10);
    switch (code) {
    case SB_LINEUP: ScrollTo(pos_ - std::min(line, pos_)); break;
    case SB_LINEDOWN: ScrollTo(pos_ + std::min(line, remaining)); break;
    // Page-up is not the reverse of page-down: it goes straight to the top.
    case SB_PAGEUP: ScrollTo(0); break;
    case SB_PAGEDOWN: ScrollTo(pos_ + std::min(9 * line, remaining)); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollTo(thumb); break;
    default: break;
    }
}

void CVScrollableDialogImpl::ScrollIntoView(HWND child)
{
    RECT r = ChildRect(child);
    // The label just before a control in the dialog's order names it: the
    // two come into view together.
    HWND label = GetWindow(child, GW_HWNDPREV);
    if (label != nullptr && ClassIs(label, u"STATIC")) {
        const RECT named = ChildRect(label);
        UnionRect(&r, &r, &named);
    }
    RECT client{};
    GetClientRect(hwnd_, &client);
    // The rectangle is in client coordinates, so the overshoot is the distance to scroll. In a
    // client area 300 high a bottom at 350 adds 50 to pos_, and a top at -20 takes 20 off.
    if (r.top < 0)
        ScrollTo(pos_ + r.top);
    else if (r.bottom > client.bottom)
        ScrollTo(pos_ + (r.bottom - client.bottom));
}

// Expects the notify code and lParam of WM_COMMAND; a null control matches nothing. Buttons send
// BN_SETFOCUS only when they have the BS_NOTIFY style.
bool CVScrollableDialogImpl::OnFocusNotify(UINT notifyCode, LPARAM lParam)
{
    // The codes of the three classes overlap: each counts only from its own.
    static const struct {
        UINT code;
        const char16_t* className;
    } kTookFocus[] = {{EN_SETFOCUS, u"EDIT"}, {LBN_SETFOCUS, u"LISTBOX"}, {BN_SETFOCUS, u"BUTTON"}};
    HWND control = reinterpret_cast<HWND>(lParam);
    for (const auto& row : kTookFocus) {
        if (row.code == notifyCode && control != nullptr && ClassIs(control, row.className)) {
            ScrollIntoView(control);
            return true;
        }
    }
    return false;
}

RECT CVScrollableDialogImpl::ChildRect(HWND child) const
{
    RECT r{};
    GetWindowRect(child, &r);
    AmsDialogs_ToClient(hwnd_, &r);
    return r;
}

bool CVScrollableDialogImpl::ClassIs(HWND window, const char16_t* className)
{
    char16_t name[32] = {};
    GetClassNameW(window, name, 32);
    // The comparison is case-sensitive, so callers must spell the name as the system returns it.
    // If the call fails the buffer stays empty and no class name matches.
    return std::u16string(name) == className;
}

bool CVScrollableDialogImpl::OnScrollMessage(UINT msg, WPARAM wParam, LPARAM)
{
    switch (msg) {
    // The thumb position arrives in 16 bits, so dragging cannot reach beyond 32767.
    case WM_VSCROLL: OnVScroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam))); return true;
    case WM_SIZE:
        // Sizes that arrive while the dialog is still being set up are ignored, as there are no
        // measured rows yet.
        if (LaidOut())
            Relayout();
        return true;
    case WM_SETTINGCHANGE:
        if (wParam == kSettingChangeWorkArea)
            FitToWorkArea();
        return true;
    default: return false;
    }
}

// Created on first use and kept, so all callers share one handle that they must not delete;
// DestroySoftKeyBar frees it.
HFONT CVScrollableDialogImpl::DialogFont()
{
    if (font_ != nullptr)
        return font_;
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    LOGFONTW face{};
    // A positive height is that of the character cell: 96 dpi gives 17 and 192 dpi gives 34, both
    // rounded down.
    face.lfHeight = dpi * 13 / 72;
    std::memcpy(face.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    font_ = CreateFontIndirectW(&face);
    return font_;
}

// Also deletes the font, so it belongs at the dialog's end, when no control draws with it any
// more. The handles are cleared, so a second call does nothing.
void CVScrollableDialogImpl::DestroySoftKeyBar()
{
    // The bar belongs to the dialog but is not its child.
    if (softKeyBar_ != nullptr)
        DestroyWindow(softKeyBar_);
    softKeyBar_ = nullptr;
    if (font_ != nullptr)
        DeleteObject(font_);
    font_ = nullptr;
}

// ---- Opening ---------------------------------------------------------------------------

INT_PTR AmsDialogs_Run(UINT command, HWND listWindow, const OVMS_SuiteInfo* suite)
{
    // The active window owns the dialog and is disabled while it is open; the list stands in when
    // this thread has no active window.
    HWND parent = GetActiveWindow();
    if (parent == nullptr)
        parent = listWindow;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    switch (command) {
    case AMS_CMD_PROPERTIES: {
        // The two commands about a suite need its record and answer -1 without one, as an unknown
        // command does. The dialog objects can live on the stack because DoModal returns only
        // after the dialog has closed.
        if (suite == nullptr)
            return -1;
        cAppInfoDialog dialog(listWindow, *suite);
        return dialog.DoModal(instance, parent);
    }
    case AMS_CMD_PERMISSIONS: {
        if (suite == nullptr)
            return -1;
        cAppPermConfigDlg dialog(listWindow, *suite);
        return dialog.DoModal(instance, parent);
    }
    case AMS_CMD_RUNTIME_INFO: {
        cJavaInfoDialog dialog(listWindow);
        return dialog.DoModal(instance, parent);
    }
    case AMS_CMD_SETTINGS: {
        cJavaSettingsDialog dialog(listWindow);
        return dialog.DoModal(instance, parent);
    }
    default: return -1;
    }
}

bool AmsDialogs_IsBackKeyUp(UINT msg, LPARAM lParam)
{
    // Only the key's release counts, so one press of Back is acted on once.
    return msg == WM_HOTKEY && LOWORD(lParam) == kBackKeyUp && HIWORD(lParam) == VK_ESCAPE;
}

// Converts in place. A child scrolled above the top gets a negative top, which ScrollIntoView
// relies on.
void AmsDialogs_ToClient(HWND window, RECT* r)
{
    POINT corners[2] = {{r->left, r->top}, {r->right, r->bottom}};
    ScreenToClient(window, &corners[0]);
    ScreenToClient(window, &corners[1]);
    *r = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}
