// The frame of a control's painting, which the controls and the popup menu
// share.
#pragma once

#include <windows.h>
#include <wingdi.h>
#include <winuser.h>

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

}  // namespace platform::user
