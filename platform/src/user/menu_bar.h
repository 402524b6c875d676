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
// Sent to a bar to press button wParam (index) for its owner lParam, in the
// bar's own process: another process cannot read the bar's buttons.
constexpr UINT kMenuBarPress = WM_USER + 404;

// A bar's title is its buttons' labels, this between each two, so that
// another process reads them (a label never holds a tab).
constexpr char16_t kSoftKeyLabelSeparator = u'\t';

// Sets the buttons and the title that carries their labels.
void SetMenuBarButtons(HWND bar, std::vector<MenuBarButton> buttons);
std::vector<MenuBarButton> MenuBarButtons(HWND bar);
// How the bar's owner took a key over (SHCMBM_OVERRIDEKEY lParam), or 0.
LPARAM MenuBarOverride(HWND bar, UINT vk);
// Presses button index of a bar of this process as the user would: the
// owner gets WM_HOTKEY press and release for a key it took over, else the
// button's WM_COMMAND. False for a missing or disabled button.
bool PressMenuBarButton(HWND bar, HWND owner, int index);
// True when the window belongs to this process.
bool IsLocalWindow(HWND window);

}  // namespace platform::user
