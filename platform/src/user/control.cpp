#include "user/control.h"

#include "core/device_root.h"
#include "display/screen.h"
#include "user/box_script.h"
#include "user/popup_menu.h"
#include "user/user_state.h"
#include "user/window_surface.h"
#include "user/window_table.h"

#include <winreg.h>

#include <algorithm>
#include <mutex>

namespace platform::user::control {

namespace {

Node MakeNode(const WindowInfo& info, const std::vector<WindowInfo>& all)
{
    Node n;
    n.hwnd = ToHwnd(info.hwnd);
    n.pid = DWORD(info.pid);
    n.tid = DWORD(info.tid);
    n.className = info.className;
    n.title = info.title;
    n.style = info.style;
    n.id = info.id;
    GetWindowRect(n.hwnd, &n.rect);
    n.visible = IsWindowVisible(n.hwnd);
    n.enabled = !(info.style & WS_DISABLED);
    std::vector<WindowInfo> kids;
    for (const WindowInfo& c : all)
        if (c.parent == info.hwnd && (c.style & WS_CHILD))
            kids.push_back(c);
    std::sort(kids.begin(), kids.end(), [](auto& a, auto& b) { return a.z > b.z; });
    for (const WindowInfo& c : kids)
        n.children.push_back(MakeNode(c, all));
    return n;
}

// Scan codes the system reads from key messages.
UINT ScanCode(UINT vk)
{
    switch (vk) {
    case VK_SHIFT: return 0x47;
    case VK_PROCESSKEY: return 0x29;
    default: return 0;
    }
}

// Where keyboard input goes: the focus window of the device (of any
// process), or the foreground window when none has the focus; null when
// neither is there.
HWND KeyTarget()
{
    HWND target = ToHwnd(WindowTable::Focus());
    if (!target)
        target = ToHwnd(WindowTable::Foreground());
    return target && IsWindow(target) ? target : nullptr;
}

}  // namespace

std::vector<Node> WindowTree()
{
    std::vector<WindowInfo> all = WindowTable::All();
    std::vector<WindowInfo> tops;
    for (const WindowInfo& i : all)
        if (!(i.style & WS_CHILD))
            tops.push_back(i);
    std::sort(tops.begin(), tops.end(), [](auto& a, auto& b) { return a.z > b.z; });
    std::vector<Node> out;
    for (const WindowInfo& t : tops)
        out.push_back(MakeNode(t, all));
    return out;
}

std::vector<Box> OpenMessageBoxes()
{
    std::vector<Box> out;
    for (const WindowInfo& i : WindowTable::All())
        if (i.boxType || (i.className == u"Dialog" && !i.boxText.empty()))
            out.push_back(Box{ToHwnd(i.hwnd), i.title, i.boxText, i.boxType, 0});
    return out;
}

namespace {

// A box with controls of its own (a program's box) answers by its button
// controls; the system's boxes have none and answer by their type.
bool HasControls(HWND box)
{
    const uint32_t h = HwndValue(box);
    for (const WindowInfo& i : WindowTable::All())
        if (i.parent == h && (i.style & WS_CHILD))
            return true;
    return false;
}

HWND ButtonOf(HWND box, int id)
{
    HWND control = GetDlgItem(box, id);
    WindowInfo info;
    return control && WindowTable::Get(HwndValue(control), &info) && info.className == u"BUTTON" ? control
                                                                                                 : nullptr;
}

}  // namespace

std::vector<int> BoxButtons(HWND box)
{
    WindowInfo info;
    if (!WindowTable::Get(HwndValue(box), &info) || info.className != u"Dialog")
        return {};
    if (!HasControls(box))
        return BoxButtonsOfType(info.boxType);
    std::vector<int> ids;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (ButtonOf(box, GetDlgCtrlID(c)) == c)
            ids.push_back(GetDlgCtrlID(c));
    return ids;
}

bool AnswerMessageBox(HWND box, int id)
{
    WindowInfo info;
    if (!WindowTable::Get(HwndValue(box), &info) || info.className != u"Dialog")
        return false;
    if (HasControls(box)) {
        HWND button = ButtonOf(box, id);
        return button && PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button)) != FALSE;
    }
    if (!platform::user::BoxHasButton(info.boxType, id))
        return false;
    return PostMessageW(box, WM_COMMAND, WPARAM(id), 0) != FALSE;
}

void ScriptMessageBox(const std::u16string& captionPart, const std::u16string& textPart, int answer)
{
    boxscript::Add(captionPart, textPart, answer);
}

void ClearMessageBoxScript()
{
    boxscript::Clear();
}

std::vector<Box> MessageBoxHistory()
{
    std::vector<Box> out;
    for (auto& r : boxscript::History())
        out.push_back(Box{nullptr, r.caption, r.text, r.type, r.answer});
    return out;
}

bool PressDialogButton(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button)) != FALSE;
}

void ScriptPopupMenuChoice(UINT command)
{
    device::ProfileSetInt("ui.popup_choice", command);
}

bool InjectKey(UINT vk, KeyAction action)
{
    HWND target = KeyTarget();
    if (!target)
        return false;
    LPARAM down = LPARAM(1 | (ScanCode(vk) << 16));
    LPARAM up = LPARAM(down | (1u << 30) | (1u << 31));
    if (action == KeyAction::Release)
        return PostMessageW(target, WM_KEYUP, vk, up) != FALSE;
    if (!PostMessageW(target, WM_KEYDOWN, vk, down))
        return false;
    // A press that closed its window (Escape on a menu) was taken all the
    // same, though its release then finds the window gone.
    if (action == KeyAction::Click)
        PostMessageW(target, WM_KEYUP, vk, up);
    return true;
}

bool InjectChar(WCHAR ch)
{
    HWND target = KeyTarget();
    return target && PostMessageW(target, WM_CHAR, ch, 1);
}

bool InjectPen(PenAction action, int x, int y, HWND* taken)
{
    // The window the pen went down on keeps it until it is lifted, wherever
    // it moves, as the phone's touch screen captures the stylus; a popup
    // menu that tracks takes it wherever it lands (a tap outside cancels
    // the menu).
    static std::mutex lock;
    static HWND captured = nullptr;  // of this process's pen strokes, under lock
    std::lock_guard<std::mutex> guard(lock);
    HWND target = TrackingMenuWindow();
    if (!target && action != PenAction::Down && IsWindow(captured))
        target = captured;
    if (!target)
        target = WindowFromPoint(POINT{x, y});
    captured = action == PenAction::Up ? nullptr : target;
    WindowInfo info;
    // The shell's own windows (the desktop, the bar under a program's) take
    // no pen.
    if (!target || !WindowTable::Get(HwndValue(target), &info) || info.pid == 0)
        return false;
    if (taken)
        *taken = target;
    // Down on the window's scroll bar, the bar takes the stroke.
    if (action == PenAction::Down && IsOnScrollBar(target, POINT{x, y}))
        return PostMessageW(target, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(x, y)) != FALSE;
    POINT p{x, y};
    ScreenToClient(target, &p);
    UINT msg = action == PenAction::Down ? WM_LBUTTONDOWN : action == PenAction::Move ? WM_MOUSEMOVE : WM_LBUTTONUP;
    WPARAM keys = action == PenAction::Up ? 0 : 1 /* MK_LBUTTON */;
    return PostMessageW(target, msg, keys, MAKELPARAM(p.x, p.y)) != FALSE;
}

bool Screenshot(const std::string& path)
{
    // Reading the display composes it; the call made here also keeps the
    // window code, which hands the reader its composer, in every program
    // that takes screenshots (a static library's unused objects are left
    // out, and their initialisers with them).
    RecomposeScreen();
    return sim::display::SavePng(sim::display::ReadScreen(), path);
}

bool Rotate(int angle)
{
    if (angle != 0 && angle != 90 && angle != 180 && angle != 270)
        return false;
    int old = int(device::ProfileInt("screen.angle", 0));
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    if ((old / 90) % 2 != (angle / 90) % 2)
        std::swap(w, h);
    device::ProfileSetInt("screen.width", w);
    device::ProfileSetInt("screen.height", h);
    device::ProfileSetInt("screen.angle", angle);
    // The key is created one level at a time, as the device's registry does.
    HKEY key = HKEY_LOCAL_MACHINE;
    for (const char16_t* part : {u"System", u"GDI", u"Rotation"}) {
        HKEY next = nullptr;
        DWORD disposition = 0;
        LONG r = RegCreateKeyExW(key, part, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &next, &disposition);
        if (key != HKEY_LOCAL_MACHINE)
            RegCloseKey(key);
        if (r != ERROR_SUCCESS)
            return false;
        key = next;
    }
    DWORD value = DWORD(angle);
    LONG r = RegSetValueExW(key, u"Angle", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS)
        return false;
    // The shell's own windows follow the new size.
    int bar = GetSystemMetrics(SM_CYMENU);
    WindowInfo info;
    info.rect = RECT{0, 0, w, h};
    WindowTable::Update(WindowTable::Desktop(), Field::Rect, info);
    info.rect = RECT{0, h - bar, w, h};
    WindowTable::Update(WindowTable::DesktopMenuBar(), Field::Rect, info);
    info.rect = RECT{w / 2 - 24, h - bar, w / 2 + 24, h};
    WindowTable::Update(WindowTable::SipButton(), Field::Rect, info);
    for (const WindowInfo& t : WindowTable::All())
        if (!(t.style & WS_CHILD) && t.pid != 0)
            NotifyWindow(t.hwnd, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
    return true;
}

HCURSOR CursorShape()
{
    return CurrentCursor();
}

HWND FocusWindow()
{
    HWND focus = ToHwnd(WindowTable::Focus());
    return focus && IsWindow(focus) ? focus : nullptr;
}

}  // namespace platform::user::control
