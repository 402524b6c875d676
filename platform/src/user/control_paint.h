// What the controls, the popup menu and the windows' scroll bars share of
// their painting: the frame of a paint, and the arrows.
#pragma once

#include <windows.h>
#include <wingdi.h>
#include <winuser.h>

#include <algorithm>

namespace platform::user {

// Paints a window: its background, then what draw(dc, client rectangle)
// puts there with the window's font and a transparent text background.
template <class Draw>
void PaintControl(HWND h, Draw draw, HBRUSH background = HBRUSH(GetStockObject(WHITE_BRUSH)))
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(h, &rc);
    FillRect(dc, &rc, background);
    HFONT font = HFONT(SendMessageW(h, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    draw(dc, rc);
    if (old)
        SelectObject(dc, old);
    EndPaint(h, &ps);
}

// One arrow head pointing vk's way, centred in r.
inline void Arrow(HDC dc, const RECT& r, UINT vk, HBRUSH brush)
{
    const int size = std::max(2, std::min(int(r.right - r.left), int(r.bottom - r.top)) / 3);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const int tip = size / 2;
    for (int i = 0; i < size; ++i) {  // i: the distance from the tip
        RECT line{};
        switch (vk) {
        case VK_UP: line = RECT{cx - i, cy - tip + i, cx + i + 1, cy - tip + i + 1}; break;
        case VK_DOWN: line = RECT{cx - i, cy + tip - i, cx + i + 1, cy + tip - i + 1}; break;
        case VK_LEFT: line = RECT{cx - tip + i, cy - i, cx - tip + i + 1, cy + i + 1}; break;
        default: line = RECT{cx + tip - i, cy - i, cx + tip - i + 1, cy + i + 1}; break;
        }
        FillRect(dc, &line, brush);
    }
}

}  // namespace platform::user
