// Pop-up menus (shown by popup_menu.cpp, or answered at once by a preset of
// the control API) and the menu bar's state model: its buttons, their
// commands, states and texts, and the keys it takes over.
#include "core/device_root.h"
#include "core/handle_map.h"
#include "core/trace.h"
#include "user/control_paint.h"
#include "user/menu_bar.h"
#include "user/popup_menu.h"
#include "user/user_state.h"
#include "user/window_table.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

namespace platform::user {

namespace {

struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::u16string text;
};
struct Menu {
    std::vector<MenuItem> items;
};

std::mutex g_menuLock;
core::HandleMap<Menu>& Menus()  // g_menuLock
{
    static auto* m = new core::HandleMap<Menu>(core::HandleKind::Menu);
    return *m;
}

Menu* FindMenu(HMENU h)
{
    return Menus().Find(h);
}

MenuItem* FindItem(Menu& m, UINT idOrPos, UINT flags)
{
    if (flags & MF_BYPOSITION)
        return idOrPos < m.items.size() ? &m.items[idOrPos] : nullptr;
    for (MenuItem& it : m.items)
        if (!(it.flags & MF_POPUP) && it.id == idOrPos)
            return &it;
    return nullptr;
}

struct MenuBar : ControlState {
    std::vector<MenuBarButton> buttons;
    std::map<UINT, LPARAM> overrides;  // vk -> how it is taken over
    int penDownOn = -1;                // the soft key the pen went down on, -1 for none
};

MenuBar* Bar(HWND h)
{
    std::shared_ptr<Window> w = FindLocal(HwndValue(h));
    if (!w)
        return nullptr;
    std::lock_guard<std::mutex> guard(UserLock());
    if (!w->control)
        w->control = std::make_unique<MenuBar>();
    return static_cast<MenuBar*>(w->control.get());
}

// The bar's labels as its title, one after the other with the separator
// between them: the window table carries a title to every process, while
// the buttons stay in the bar's own (a user reads the keys by their labels,
// and so does the device tool).
void PublishLabels(HWND bar, const std::vector<MenuBarButton>& buttons)
{
    std::u16string labels;
    for (size_t i = 0; i < buttons.size(); ++i)
        labels += (i == 0 ? u"" : std::u16string(1, kSoftKeyLabelSeparator)) + buttons[i].text;
    DefWindowProcW(bar, WM_SETTEXT, 0, LPARAM(labels.c_str()));
}

}  // namespace

void SetMenuBarButtons(HWND bar, std::vector<MenuBarButton> buttons)
{
    if (MenuBar* b = Bar(bar)) {
        b->buttons = std::move(buttons);
        PublishLabels(bar, b->buttons);
    }
}

std::vector<MenuBarButton> MenuBarButtons(HWND bar)
{
    MenuBar* b = Bar(bar);
    return b ? b->buttons : std::vector<MenuBarButton>{};
}

LPARAM MenuBarOverride(HWND bar, UINT vk)
{
    MenuBar* b = Bar(bar);
    if (!b)
        return 0;
    auto it = b->overrides.find(vk);
    return it == b->overrides.end() ? 0 : it->second;
}

bool PressMenuBarButton(HWND bar, HWND owner, int index)
{
    std::vector<MenuBarButton> buttons = MenuBarButtons(bar);
    if (index < 0 || index >= int(buttons.size()) || !(buttons[size_t(index)].state & TBSTATE_ENABLED))
        return false;
    UINT vk = index == 0 ? VK_F1 : VK_F2;
    LPARAM how = MenuBarOverride(bar, vk);
    if (HIWORD(how)) {
        PostMessageW(owner, WM_HOTKEY, 0, MAKELPARAM(0, vk));
        PostMessageW(owner, WM_HOTKEY, 0, MAKELPARAM(MOD_KEYUP, vk));
        return true;
    }
    return PostMessageW(owner, WM_COMMAND, WPARAM(buttons[size_t(index)].command), LPARAM(bar)) != FALSE;
}

bool IsLocalWindow(HWND window)
{
    return FindLocal(HwndValue(window)) != nullptr;
}

namespace {

// TB_GETBUTTONINFOW and TB_SETBUTTONINFOW: the button by command, or by
// index with TBIF_BYINDEX.
LRESULT ButtonInfo(HWND h, MenuBar& b, UINT m, WPARAM w, TBBUTTONINFOW* info)
{
    if (!info || info->cbSize < sizeof(TBBUTTONINFOW))
        return -1;
    int index = -1;
    if (info->dwMask & TBIF_BYINDEX) {
        index = int(w) < int(b.buttons.size()) ? int(w) : -1;
    } else {
        for (size_t i = 0; i < b.buttons.size(); ++i)
            if (b.buttons[i].command == int(w))
                index = int(i);
    }
    if (index < 0)
        return -1;
    MenuBarButton& btn = b.buttons[size_t(index)];
    if (m == TB_GETBUTTONINFOW) {
        if (info->dwMask & TBIF_COMMAND)
            info->idCommand = btn.command;
        if (info->dwMask & TBIF_STATE)
            info->fsState = btn.state;
        if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0) {
            size_t n = std::min<size_t>(btn.text.size(), size_t(info->cchText) - 1);
            std::memcpy(info->pszText, btn.text.data(), n * 2);
            info->pszText[n] = 0;
        }
        return index;
    }
    if (info->dwMask & TBIF_COMMAND)
        btn.command = info->idCommand;
    if (info->dwMask & TBIF_STATE)
        btn.state = info->fsState;
    if ((info->dwMask & TBIF_TEXT) && info->pszText) {
        btn.text = info->pszText;
        PublishLabels(h, b.buttons);
    }
    InvalidateRect(h, nullptr, TRUE);
    return TRUE;
}

// The soft key under the pen (a point in the bar's client area), -1 for none.
int SoftKeyAt(HWND h, const MenuBar& b, LPARAM l)
{
    RECT rc{};
    GetClientRect(h, &rc);
    const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    if (b.buttons.empty() || !PtInRect(&rc, p))
        return -1;
    return p.x * int(b.buttons.size()) / rc.right;
}

// A tap on a soft key presses it, as the key does: the pen goes down on the
// key and lifts on it. A pen slid off the key, or a lift without its down
// (the end of a stroke that began elsewhere), presses nothing.
void PenOnBar(HWND h, MenuBar& b, UINT m, LPARAM l)
{
    const int key = SoftKeyAt(h, b, l);
    if (m == WM_LBUTTONDOWN) {
        b.penDownOn = key;
        return;
    }
    const int down = std::exchange(b.penDownOn, -1);
    WindowInfo info;
    if (key >= 0 && key == down && WindowTable::Get(HwndValue(h), &info))
        PressMenuBarButton(h, ToHwnd(info.owner ? info.owner : info.parent), key);
}

void PaintBar(HWND h, const MenuBar& b)
{
    PaintControl(
        h,
        [&](HDC dc, RECT rc) {
            const int n = int(b.buttons.size());
            for (int i = 0; i < n; ++i) {
                RECT cell{rc.right * i / n, 0, rc.right * (i + 1) / n, rc.bottom};
                const std::u16string& t = b.buttons[size_t(i)].text;
                DrawTextW(dc, t.c_str(), int(t.size()), &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            }
        },
        HBRUSH(COLOR_BTNFACE + 1));
}

}  // namespace

LRESULT CALLBACK MenuBarProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    MenuBar* b = Bar(h);
    if (!b)
        return 0;
    switch (m) {
    case TB_GETBUTTONINFOW:
    case TB_SETBUTTONINFOW: return ButtonInfo(h, *b, m, w, reinterpret_cast<TBBUTTONINFOW*>(l));
    case kMenuBarPress: return PressMenuBarButton(h, reinterpret_cast<HWND>(l), int(w)) ? 1 : 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: PenOnBar(h, *b, m, l); return 0;
    case kShcmbmOverrideKey:
        // lParam 0x30003 takes the key over (press and release as WM_HOTKEY),
        // 3 gives it back.
        if (HIWORD(l))
            b->overrides[UINT(w)] = l;
        else
            b->overrides.erase(UINT(w));
        return TRUE;
    case WM_PAINT: PaintBar(h, *b); return 0;
    case WM_SETTINGCHANGE:
        // The shell keeps a bar along the bottom of the screen: a display
        // reset (a turn of the screen) places it there again.
        if (w == SETTINGCHANGE_RESET) {
            const int height = GetSystemMetrics(SM_CYMENU);
            MoveWindow(h, 0, GetSystemMetrics(SM_CYSCREEN) - height, GetSystemMetrics(SM_CXSCREEN), height, TRUE);
        }
        return 0;
    default: return DefWindowProcW(h, m, w, l);
    }
}

bool MenuItemsOf(HMENU menu, std::vector<PopupItem>* items)
{
    std::lock_guard<std::mutex> guard(g_menuLock);
    Menu* m = FindMenu(menu);
    if (!m)
        return false;
    items->clear();
    for (const MenuItem& it : m->items)
        items->push_back(PopupItem{it.flags, it.id, it.text});
    return true;
}

namespace {

// The preset choice (profile key ui.popup_choice, set by scripts and tests)
// answers the next menu at once and is used once; a menu without one is
// shown. A grey or missing item cannot be chosen: the menu is cancelled.
// No command is 0: a device that holds "0" (how earlier versions cleared a
// used preset) has none.
std::optional<UINT> TakePresetChoice(HMENU menu)
{
    const UINT choice = UINT(device::ProfileInt("ui.popup_choice", 0));
    if (choice == 0)
        return std::nullopt;
    device::ProfileSet("ui.popup_choice", "");
    std::lock_guard<std::mutex> guard(g_menuLock);
    Menu* m = FindMenu(menu);
    MenuItem* it = m ? FindItem(*m, choice, MF_BYCOMMAND) : nullptr;
    if (!it || (it->flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)))
        return 0u;
    return choice;
}

}  // namespace

}  // namespace platform::user

using namespace platform;
using namespace platform::user;

HMENU WINAPI CreatePopupMenu()
{
    std::lock_guard<std::mutex> guard(g_menuLock);
    const uint32_t h = Menus().Add(Menu{});
    if (!h)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return core::HandleOf<HMENU>(h);
}

HMENU WINAPI CreateMenu()
{
    return CreatePopupMenu();
}

BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem)
{
    std::lock_guard<std::mutex> guard(g_menuLock);
    Menu* m = FindMenu(hMenu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem it;
    it.flags = uFlags;
    it.id = uIDNewItem;
    if (!(uFlags & MF_SEPARATOR) && lpNewItem)
        it.text = lpNewItem;
    m->items.push_back(it);
    return TRUE;
}

BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable)
{
    std::lock_guard<std::mutex> guard(g_menuLock);
    Menu* m = FindMenu(hMenu);
    MenuItem* it = m ? FindItem(*m, uIDEnableItem, uEnable) : nullptr;
    if (!it)
        return -1;
    UINT old = it->flags & (MF_GRAYED | MF_DISABLED);
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
    return BOOL(old);
}

BOOL WINAPI CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck)
{
    std::lock_guard<std::mutex> guard(g_menuLock);
    Menu* m = FindMenu(hMenu);
    MenuItem* it = m ? FindItem(*m, uIDCheckItem, uCheck) : nullptr;
    if (!it)
        return -1;
    UINT old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (uCheck & MF_CHECKED);
    return BOOL(old);
}

BOOL WINAPI DestroyMenu(HMENU hMenu)
{
    std::lock_guard<std::mutex> guard(g_menuLock);
    if (!Menus().Remove(hMenu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    return TRUE;
}

int WINAPI GetMenuItemCount(HMENU hMenu)
{
    std::lock_guard<std::mutex> guard(g_menuLock);
    Menu* m = FindMenu(hMenu);
    return m ? int(m->items.size()) : -1;
}

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos)
{
    std::lock_guard<std::mutex> guard(g_menuLock);
    Menu* m = FindMenu(hMenu);
    if (!m || nPos < 0 || nPos >= int(m->items.size()) || !(m->items[size_t(nPos)].flags & MF_POPUP))
        return nullptr;
    return reinterpret_cast<HMENU>(m->items[size_t(nPos)].id);
}

BOOL WINAPI TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPTPMPARAMS lptpm)
{
    {
        std::lock_guard<std::mutex> guard(g_menuLock);
        if (!FindMenu(hMenu)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
    }
    if (lptpm) {
        core::TraceUnsupported("TrackPopupMenuEx", "an excluded rectangle");
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    if (hwnd && !(uFlags & TPM_NONOTIFY))
        SendMessageW(hwnd, WM_INITMENUPOPUP, WPARAM(hMenu), 0);
    UINT choice = 0;
    std::vector<PopupItem> items;  // as the owner left them on WM_INITMENUPOPUP
    if (std::optional<UINT> preset = TakePresetChoice(hMenu))
        choice = *preset;
    else if (MenuItemsOf(hMenu, &items) && !TrackShownMenu(items, uFlags, x, y, hwnd, &choice))
        return FALSE;
    if (uFlags & TPM_RETURNCMD)
        return BOOL(choice);
    if (choice && hwnd)
        PostMessageW(hwnd, WM_COMMAND, choice, 0);
    return TRUE;
}
