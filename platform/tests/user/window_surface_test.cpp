// What a window paints reaches the device display, and a screenshot gives
// the same pixels back.
#include "device_root.h"
#include "display/screen.h"
#include "user/control.h"

#include <windows.h>
#include <wingdi.h>
#include <winuser.h>

#include <gtest/gtest.h>

namespace {

struct Frame565 {
    BITMAPINFOHEADER h;
    DWORD masks[3];
};

TEST(WindowSurface, Rgb565FrameGoesToTheDisplayAndOutAsPngExactly)
{
    test_support::DeviceRoot root;
    // The VM window: visible, below the task bar.
    HWND w = CreateWindowExW(0, u"STATIC", u"vm", WS_POPUP | WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(w, nullptr);
    const int fw = 4, fh = 3;
    uint16_t frame[fh][fw] = {
        {0xF800, 0x07E0, 0x001F, 0xFFFF},
        {0x0000, 0x1234, 0xABCD, 0x8410},
        {0x0821, 0xF81F, 0x07FF, 0xFFE0},
    };
    Frame565 info{{40, fw, -fh, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0}, {0xF800, 0x07E0, 0x001F}};
    HDC dc = GetDC(w);
    // Placed so that it hangs over the right edge: clipped to the client area.
    EXPECT_EQ(SetDIBitsToDevice(dc, 238, 10, fw, fh, 0, 0, 0, fh, frame, reinterpret_cast<BITMAPINFO*>(&info),
                                DIB_RGB_COLORS),
              fh);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, fw, fh, 0, 0, 0, fh, frame, reinterpret_cast<BITMAPINFO*>(&info),
                                DIB_RGB_COLORS),
              fh);
    ReleaseDC(w, dc);

    sim::display::Frame screen = sim::display::ReadScreen();
    ASSERT_EQ(screen.width, 240);
    ASSERT_EQ(screen.height, 320);
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            EXPECT_EQ(screen.At(x, 26 + y), frame[y][x]) << x << "," << y;
            if (238 + x < 240) {
                EXPECT_EQ(screen.At(238 + x, 36 + y), frame[y][x]);
            }
        }

    std::string png = root.HostPath("shot.png");
    ASSERT_TRUE(platform::user::control::Screenshot(png));
    sim::display::Frame back;
    std::string error;
    ASSERT_TRUE(sim::display::LoadPng(png, &back, &error)) << error;
    EXPECT_EQ(back.pixels, sim::display::ReadScreen().pixels);

    // Hidden, the window leaves the display.
    ShowWindow(w, SW_HIDE);
    EXPECT_EQ(sim::display::ReadScreen().At(0, 26), 0xFFFF);
    DestroyWindow(w);
}

TEST(WindowSurface, ChildrenDrawIntoTheirTopLevelWindowAtTheirOffset)
{
    test_support::DeviceRoot root;
    HWND top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 10, 20, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 5, 7, 10, 10, top, nullptr, nullptr,
                                 nullptr);
    HDC dc = GetDC(child);
    // Drawing outside the child's client area is clipped away.
    RECT r{-5, 0, 2, 1};
    FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(child, dc);
    sim::display::Frame s = sim::display::ReadScreen();
    EXPECT_EQ(s.At(15, 27), 0x0000);
    EXPECT_EQ(s.At(16, 27), 0x0000);
    EXPECT_EQ(s.At(17, 27), 0xFFFF);
    EXPECT_EQ(s.At(14, 27), 0xFFFF);
    DestroyWindow(top);
}

}  // namespace
