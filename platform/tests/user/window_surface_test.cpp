// What a window paints reaches the device display, and a screenshot gives
// the same pixels back.
#include "user/window_surface.h"
#include "core/device_root.h"
#include "device_root.h"
#include "display/screen.h"
#include "user/control.h"
#include "wait_until.h"

#include <windows.h>
#include <wingdi.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

void Fill(HWND w, COLORREF colour)
{
    HDC dc = GetDC(w);
    RECT r;
    GetClientRect(w, &r);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    ReleaseDC(w, dc);
}

HWND Popup(int x, int y, int width, int height)
{
    return CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr,
                           nullptr);
}

TEST(WindowSurface, OverlappingWindowsShowTheTopmostPixel)
{
    test_support::DeviceRoot root;
    // Bottom to top: a wide one, one over its middle, one hanging off the
    // screen's bottom right corner.
    HWND wide = Popup(0, 40, 200, 100);
    HWND middle = Popup(50, 60, 40, 40);
    HWND corner = Popup(180, 300, 100, 100);
    Fill(wide, RGB(255, 0, 0));
    Fill(middle, RGB(0, 0, 255));
    Fill(corner, RGB(0, 255, 0));
    SetWindowPos(wide, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(middle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(corner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    const struct {
        int x, y;
        uint16_t shown;
    } cases[] = {
        {0, 40, 0xF800},  {49, 70, 0xF800},   {50, 60, 0x001F},   {89, 99, 0x001F},
        {90, 99, 0xF800}, {199, 139, 0xF800}, {200, 139, 0xFFFF}, {0, 39, 0xFFFF},
        {0, 140, 0xFFFF}, {180, 300, 0x07E0}, {239, 319, 0x07E0}, {179, 319, 0xFFFF},
    };
    sim::display::Frame s = sim::display::ReadScreen();
    for (const auto& c : cases)
        EXPECT_EQ(s.At(c.x, c.y), c.shown) << c.x << "," << c.y;
    // The wide one raised hides the middle one.
    SetWindowPos(wide, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(sim::display::ReadScreen().At(50, 60), 0xF800);
    for (HWND w : {wide, middle, corner})
        DestroyWindow(w);
}

// A window whose paint fills its client area with the colour in its user
// data.
LRESULT CALLBACK FillingProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_PAINT)
        return DefWindowProcW(w, msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    HBRUSH brush = CreateSolidBrush(COLORREF(GetWindowLongW(w, GWL_USERDATA)));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    EndPaint(w, &ps);
    return 0;
}

TEST(WindowSurface, EveryPaintIsOnTheDisplayWhenItIsRead)
{
    test_support::DeviceRoot root;
    WNDCLASSW wc{};
    wc.lpfnWndProc = FillingProc;
    wc.lpszClassName = u"FillingWindow";
    RegisterClassW(&wc);
    HWND top = CreateWindowExW(0, u"FillingWindow", u"", WS_POPUP | WS_VISIBLE, 0, 26, 240, 200, nullptr, nullptr,
                               nullptr, nullptr);
    HWND left = CreateWindowExW(0, u"FillingWindow", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 50, top, nullptr,
                                nullptr, nullptr);
    HWND right = CreateWindowExW(0, u"FillingWindow", u"", WS_CHILD | WS_VISIBLE, 120, 0, 100, 50, top, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(right, nullptr);
    SetWindowLongW(top, GWL_USERDATA, LONG(RGB(255, 255, 255)));
    SetWindowLongW(left, GWL_USERDATA, LONG(RGB(255, 0, 0)));
    SetWindowLongW(right, GWL_USERDATA, LONG(RGB(0, 0, 255)));
    auto drain = [] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    };
    drain();
    EXPECT_EQ(sim::display::ReadScreen().At(0, 26), 0xF800);
    EXPECT_EQ(sim::display::ReadScreen().At(120, 26), 0x001F);

    // Both children repainted by the loop.
    SetWindowLongW(left, GWL_USERDATA, LONG(RGB(0, 255, 0)));
    SetWindowLongW(right, GWL_USERDATA, LONG(RGB(0, 0, 0)));
    InvalidateRect(left, nullptr, FALSE);
    InvalidateRect(right, nullptr, FALSE);
    drain();
    EXPECT_EQ(sim::display::ReadScreen().At(0, 26), 0x07E0);
    EXPECT_EQ(sim::display::ReadScreen().At(120, 26), 0x0000);

    // A paint made at once.
    SetWindowLongW(left, GWL_USERDATA, LONG(RGB(255, 0, 255)));
    InvalidateRect(left, nullptr, FALSE);
    UpdateWindow(left);
    EXPECT_EQ(sim::display::ReadScreen().At(0, 26), 0xF81F);

    // A paint made by another thread.
    InvalidateRect(left, nullptr, FALSE);
    std::thread painter([left] {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(left, &ps);
        RECT r{0, 0, 10, 10};
        FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
        EndPaint(left, &ps);
    });
    painter.join();
    EXPECT_EQ(sim::display::ReadScreen().At(0, 26), 0x0000);

    // Grown, the window paints its whole new area (its store is made again
    // at the new size).
    SetWindowLongW(top, GWL_USERDATA, LONG(RGB(0, 255, 0)));
    MoveWindow(top, 0, 26, 240, 260, TRUE);
    drain();
    EXPECT_EQ(sim::display::ReadScreen().At(239, 26 + 259), 0x07E0);
    DestroyWindow(top);
    EXPECT_EQ(sim::display::ReadScreen().At(239, 26 + 259), 0xFFFF);
}

// A copy of a frame held midway: its top half already drawn, it goes on
// once the screenshot taken meanwhile waits for it, or has been taken.
// Blits after it go through.
struct HeldCopy {
    HDC dc = nullptr;
    RECT topHalf{};
    HANDLE midway = nullptr;
    HANDLE readerWaitsOrDone = nullptr;
    std::atomic<bool> held{false};
};
HeldCopy g_held;

void HoldTheCopyMidway(platform::user::StoreHookPoint point)
{
    if (point == platform::user::StoreHookPoint::ReadWaitsForBlit) {
        SetEvent(g_held.readerWaitsOrDone);
        return;
    }
    if (g_held.held.exchange(true))
        return;
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(g_held.dc, &g_held.topHalf, blue);
    DeleteObject(blue);
    SetEvent(g_held.midway);
    WaitForSingleObject(g_held.readerWaitsOrDone, test_support::kWaitBoundMs);
}

// The VM window copies each frame in one blit; a screenshot taken while a
// copy runs shows the frame before it or the frame after it, never the top
// of one over the bottom of the other, also when another thread's blit into
// the same window (a child's) came and went meanwhile.
TEST(WindowSurface, AScreenshotDuringAFramesCopyShowsOneFrame)
{
    test_support::DeviceRoot root;
    HWND w = Popup(0, 26, 240, 294);
    HWND child = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 4, 3, w, nullptr, nullptr,
                                 nullptr);
    std::vector<uint16_t> blue(size_t(240) * 294, 0x001F);
    Frame565 info{{40, 240, -294, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0}, {0xF800, 0x07E0, 0x001F}};
    platform::user::SetStoreTestHook(&HoldTheCopyMidway);
    for (const bool childBlits : {false, true}) {
        SCOPED_TRACE(childBlits ? "a child's blit meanwhile" : "the copy alone");
        Fill(w, RGB(255, 0, 0));
        g_held.dc = GetDC(w);
        g_held.topHalf = RECT{0, 0, 240, 147};
        g_held.midway = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_held.readerWaitsOrDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_held.held = false;
        std::thread copy([&] {
            SetDIBitsToDevice(g_held.dc, 0, 0, 240, 294, 0, 0, 0, 294, blue.data(),
                              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
        });
        ASSERT_EQ(WaitForSingleObject(g_held.midway, test_support::kWaitBoundMs), WAIT_OBJECT_0);
        if (childBlits)
            std::thread([&] {
                HDC dc = GetDC(child);
                SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 0, 3, blue.data(), reinterpret_cast<BITMAPINFO*>(&info),
                                  DIB_RGB_COLORS);
                ReleaseDC(child, dc);
            }).join();
        const sim::display::Frame shot = sim::display::ReadScreen();
        SetEvent(g_held.readerWaitsOrDone);
        copy.join();

        EXPECT_EQ(shot.At(0, 26), 0x001F);
        EXPECT_EQ(shot.At(239, 26 + 293), 0x001F);
        ReleaseDC(w, g_held.dc);
        CloseHandle(g_held.midway);
        CloseHandle(g_held.readerWaitsOrDone);
    }
    platform::user::SetStoreTestHook(nullptr);
    DestroyWindow(w);
}

TEST(WindowSurface, AWindowOfAFreshDeviceDrawsOnAFullDisk)
{
    // The window table and the surfaces stand for RAM: a full device disk
    // must not leave a program without windows.
    test_support::DeviceRoot root;
    platform::device::ProfileSet("disk.full", "1");
    HWND w = CreateWindowExW(0, u"STATIC", u"full", WS_POPUP | WS_VISIBLE, 0, 26, 240, 100, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    HDC dc = GetDC(w);
    RECT r{0, 0, 10, 10};
    FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(w, dc);
    EXPECT_EQ(sim::display::ReadScreen().At(0, 26), 0x0000);
    EXPECT_EQ(FindWindowW(nullptr, u"full"), w);
    platform::device::ProfileSet("disk.full", "0");
    DestroyWindow(w);
}

}  // namespace
