// State of a menu bar window (class "menu_worker"), shared with the shell
// area that creates bars from resources and presses their soft keys.
#pragma once

#include <windows.h>
#include <winuser.h>

#include <string>
#include <vector>

namespace platform::user {

struct MenuBarButton {
    int command = 0;
    BYTE state = 4;  // TBSTATE_ENABLED
    std::u16string text;
};

constexpr UINT kShcmbmOverrideKey = WM_USER + 403;

void SetMenuBarButtons(HWND bar, std::vector<MenuBarButton> buttons);
std::vector<MenuBarButton> MenuBarButtons(HWND bar);
// How the bar's owner took a key over (SHCMBM_OVERRIDEKEY lParam), or 0.
LPARAM MenuBarOverride(HWND bar, UINT vk);

}  // namespace platform::user
