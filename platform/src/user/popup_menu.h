// The popup menu that TrackPopupMenuEx shows when no preset answers it: a
// window of its own above everything else, answered with the keys (Up, Down,
// the action key, Escape) and the pen, as the phone's menus are.
#pragma once

#include <windows.h>
#include <winuser.h>

#include <string>
#include <vector>

namespace platform::user {

struct PopupItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::u16string text;
};

// The items of a menu as they stand now (menu.cpp); false for a handle that
// is no menu.
bool MenuItemsOf(HMENU menu, std::vector<PopupItem>* items);

// Shows the items at the screen point (x, y) placed by the TPM_ alignment
// flags and kept inside the screen, and runs the menu's own loop on the
// calling thread until an item is chosen (*chosen its id) or the menu is
// cancelled (*chosen 0). While it runs the menu window holds the device's
// focus, so the keys reach it, and it takes the pen wherever it lands. False
// with the last error set when this thread already tracks a menu or the menu
// cannot be shown.
bool TrackShownMenu(const std::vector<PopupItem>& items, UINT flags, int x, int y, HWND owner, UINT* chosen);

// The popup menu window that tracks on the device (of any process) when it
// holds the device's focus, else null: the window that takes the pen.
HWND TrackingMenuWindow();

// Screen rectangle of item `index` of the menu this thread tracks in
// `menuWindow`; false when it tracks none there or the item is out of view.
bool PopupMenuItemRect(HWND menuWindow, int index, RECT* screen);

}  // namespace platform::user
