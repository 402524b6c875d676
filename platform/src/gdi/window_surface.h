// What the window manager needs of GDI: device contexts over a window's part
// of its top-level backing store, and recomposing the display from the
// visible windows.
#pragma once

#include <windef.h>

#include <cstdint>

namespace platform::gdi {

// A DC that draws into the window's client area (clipped to it); clip, when
// given, narrows it further (client coordinates).
HDC CreateWindowDC(uint32_t hwnd, const RECT* clip);
bool IsWindowDC(HDC hdc);
// Releases the DC and shows what it drew on the display.
int ReleaseWindowDC(HDC hdc);
// Composes the display from the visible top-level windows' stores.
void RecomposeScreen();
// Forgets a destroyed window's backing store.
void DropWindowStore(uint32_t hwnd);

}  // namespace platform::gdi
